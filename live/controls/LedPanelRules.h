// The LED panel's rules that need no view: the controls and texts of each of its eight modes,
// the segment of a stored stream path or alarm-output duration and back, the IR highlight and
// the high-intensity warning test. The panel applies them; tests check them as tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace livecontrols {

enum LedMode : int {
    kLedLevel = 0,
    kLedShutter = 1,
    kLedIR = 2,
    kLedStreamPath = 3,
    kLedPresets = 4,
    kLedAlarmOutDuration = 5,
    kLedProfile = 6,
    kLedResolution = 7,
};
enum : int { kLedPanelId = 900, kIROffTag = 100, kIRNormalTag = 101, kIREnhancedTag = 102 };

// The device facts the modes read.
struct LedDevice {
    int webServerID = 0;
    int supportStreamPath = 0;
    int hybridLikeNVRStreamPath = 0;
    std::string resList;  // "," separated
};

struct LedModeLayout {
    bool slider = false, ledSwitch = false, irButtons = false, segments = false;
    bool momentary = false;
    double sliderMin = 0, sliderMax = 0;
    std::string leftImage, rightImage;
    std::vector<std::string> titles;  // segment titles (modes 3, 4, 7)
    std::vector<std::string> images;  // segment images (mode 5)
    bool operator==(const LedModeLayout&) const = default;
};
LedModeLayout ledModeLayout(int mode, const LedDevice& device);

// Three stream-path segments (sub, live, record) rather than two.
bool threeStreamPaths(const LedDevice& device);
// The segment of a stored stream path, and the value to store back when it had to be corrected.
struct PathSegment {
    int segment = 0;
    std::optional<int> corrected;
    bool operator==(const PathSegment&) const = default;
};
PathSegment streamPathSegment(int storedPath, bool three);
int streamPathFromSegment(int segment, bool three);

// Alarm-output durations by segment: 3, 5, 10, 20, 30, 255 (no limit).
int alarmOutDurationForSegment(int segment);  // -1 outside 0..5
int segmentForAlarmOutDuration(int seconds);  // -1 for another value
const char* alarmOutImage(int segment, bool pressed);

// The channel's enhance threshold; 0 stands for 5.
inline int irEnhanceThreshold(int flag22) { return flag22 == 0 ? 5 : flag22; }
// Which IR button is highlighted: off when the IR-off flag is set, else enhanced above the
// threshold, else normal.
int irHighlightTag(bool irOff, int intensity, int threshold);
// The warning is needed when the threshold is below the intensity chosen and the light is not
// already above the threshold.
bool irAlertNeeded(int threshold, int chosenIntensity, int currentIntensity);

// Resolution segments: the entries of resList upper-cased; selected: the entry whose code is the
// current resolution, -1 when none.
std::vector<std::string> resolutionTitles(const std::string& resList);

}  // namespace livecontrols
