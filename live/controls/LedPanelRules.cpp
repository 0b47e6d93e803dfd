/*
 * Turns a mode number and a few device facts into a plain description of the controls to show, and
 * converts stored values to segment indexes and back. Nothing here keeps state or touches a view:
 * the panel asks for a layout when a mode opens and uses the conversions when it shows or stores a
 * choice. The duration and picture tables share one index, the segment number, so their order must
 * stay the same.
 */
#include "live/controls/LedPanelRules.h"

#include <cctype>

namespace livecontrols {

namespace {
constexpr int kLiteCamera = 0xFFFD;
constexpr int kNVRFamily = 98;
constexpr int kDurations[] = {3, 5, 10, 20, 30, 255};
const char* const kDurationImages[] = {"alarmout-03s", "alarmout-05s", "alarmout-10s",
                                       "alarmout-20s", "alarmout-30s", "alarmout-00s"};
const char* const kDurationPressed[] = {"alarmout-03s-p", "alarmout-05s-p", "alarmout-10s-p",
                                        "alarmout-20s-p", "alarmout-30s-p", "alarmout-00s-p"};
}  // namespace

bool threeStreamPaths(const LedDevice& d) {
    return (d.webServerID == kNVRFamily && d.supportStreamPath == 2) || d.hybridLikeNVRStreamPath == 1;
}

// Blank items are kept, so "a,,b" gives three titles and a trailing comma gives a blank last one.
// The panel splits the same list in the same way, because a segment index must mean the same entry
// in both.
std::vector<std::string> resolutionTitles(const std::string& resList) {
    std::vector<std::string> out;
    if (resList.empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t end = resList.find(',', start);
        std::string item = resList.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // toupper is undefined for negative char values, hence the step through unsigned char.
        for (char& c : item) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.push_back(item);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

LedModeLayout ledModeLayout(int mode, const LedDevice& device) {
    LedModeLayout l;
    switch (mode) {
    case kLedLevel:
        l.slider = l.ledSwitch = true;
        l.sliderMax = 100;
        l.leftImage = "led_off";
        l.rightImage = "led_on";
        break;
    case kLedShutter:
        l.slider = true;
        l.sliderMax = 2;
        l.leftImage = "shutter_min";
        l.rightImage = "shutter_max";
        break;
    case kLedIR: l.irButtons = true; break;
    case kLedStreamPath:
        l.segments = true;
        if (threeStreamPaths(device))
            l.titles = {"Sub Stream", "Live Stream", "Record Stream"};
        else if (device.webServerID == kLiteCamera)
            l.titles = {"LQ", "HQ"};
        else
            l.titles = {"Sub Stream", "Record Stream"};
        break;
    case kLedPresets:
        l.segments = l.momentary = true;
        for (int i = 1; i <= 6; ++i) l.titles.push_back(std::to_string(i));
        break;
    case kLedAlarmOutDuration:
        l.segments = true;
        l.images.assign(std::begin(kDurationImages), std::end(kDurationImages));
        break;
    // No titles yet: the panel inserts these segments in setCompoValue, where it reads the profile
    // count.
    case kLedProfile: l.segments = true; break;
    case kLedResolution:
        l.segments = true;
        l.titles = resolutionTitles(device.resList);
        break;
    default: break;
    }
    return l;
}

// With three segments, path and index are equal, and a value outside 0..2 becomes 1. With two,
// path 2 is segment 1, while a stored 1 gives segment 0 and 0 to write back.
PathSegment streamPathSegment(int v, bool three) {
    if (three) {
        if (v >= 0 && v <= 2) return {v, std::nullopt};
        return {1, 1};
    }
    if (v == 0) return {0, std::nullopt};
    if (v == 2) return {1, std::nullopt};
    return {0, 0};
}

int streamPathFromSegment(int segment, bool three) {
    if (segment == 0) return 0;
    if (segment == 2) return 2;
    return three ? 1 : 2;
}

int alarmOutDurationForSegment(int segment) { return segment >= 0 && segment < 6 ? kDurations[segment] : -1; }

int segmentForAlarmOutDuration(int seconds) {
    for (int i = 0; i < 6; ++i)
        if (kDurations[i] == seconds) return i;
    return -1;
}

const char* alarmOutImage(int segment, bool pressed) {
    if (segment < 0 || segment >= 6) return nullptr;
    return pressed ? kDurationPressed[segment] : kDurationImages[segment];
}

int irHighlightTag(bool irOff, int intensity, int threshold) {
    if (irOff) return kIROffTag;
    return intensity > threshold ? kIREnhancedTag : kIRNormalTag;
}

// With threshold 5 and choice 10, a current 5 needs the warning and a current 6 does not.
bool irAlertNeeded(int threshold, int chosen, int current) { return threshold < chosen && threshold >= current; }

}  // namespace livecontrols
