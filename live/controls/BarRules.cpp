/*
 * Turns plain facts about a device, a window or a list string into values that the bar and panels
 * apply. The functions keep no state and touch no view, so the same input gives the same result in
 * any order of calls. Callers chain some of them: the tag of a button from splitButtons goes into
 * splitTap, and the page count from channelPaging goes into channelArrows.
 */
#include "live/controls/BarRules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace livecontrols {

namespace {

constexpr int kLiteCamera = 0xFFFD;

bool jpegStreamFamily(int webServerID) { return webServerID >= 1 && webServerID <= 16 && webServerID != 3; }

// Leading integer of a list item, as the device writes it: blanks, a sign, digits; 0 when none.
long long leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        value = value * 10 + (s[i] - '0');
        // Checked after each digit, so value cannot overflow however long the item is:
        // "99999999999" stops early and gives INT_MAX, or INT_MIN after a minus sign.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return negative ? -value : value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

BarEnables initialBarEnables(const BarDevice& d) {
    BarEnables e;
    e.snapshot = true;
    e.ptz = d.bPTZFunctionPermit || (d.recorder && d.frameRateCtrl);
    // Returns before the family and disk checks, so a full disk does not turn Record off in a
    // multi-device view.
    if (d.multiView) {
        e.record = true;
        e.split = e.channel = d.subItemCount != 1;
        e.audio = false;
        return e;
    }
    // Tested ahead of the lite camera, so a full disk turns Record off there whatever
    // bPermitRecord says.
    if (jpegStreamFamily(d.webServerID) || d.bDiskFull) {
        e.record = false;
    } else if (d.webServerID == kLiteCamera) {
        e.record = d.bPermitRecord;
    } else {
        e.record = true;
    }
    e.split = d.recorder && d.isLoginMode != 1 && d.webServerID != 31;
    e.channel = d.recorder && d.webServerID != 31;
    e.audio = d.avOption != 1;
    return e;
}

const char* recordImage(int recMode) {
    switch (recMode) {
    case 0: return "live_record";
    case 1: return "live_record_r";
    case 2: return "live_record_g";
    default: return nullptr;
    }
}

ButtonImages channelImages(int chMode) {
    switch (chMode) {
    case 1: return {"live_mic", "live_mic_g"};
    case 2: return {"speaker_b", "speaker_b"};
    default: return {"live_ch", "live_ch_g"};
    }
}

bool cameraCanTalk(const AudioButtonInput& in) {
    // A valid capability decides alone and the family list below is not reached. Within it a valid
    // function list wins, and capAudioOut is not read.
    if (in.capValid) {
        if (in.functionListValid) return in.functionList.find("audioout") != std::string::npos;
        return in.capAudioOut != 0;
    }
    switch (in.webServerID) {
    case 23: case 32: case 35: case 79: case 83: return true;
    default: return false;
    }
}

AudioButtonStyle audioButtonStyle(const AudioButtonInput& in) {
    AudioButtonStyle s;
    if (!in.hasDevice) return s;
    s.applies = true;
    if (in.recorder) {
        s.single = false;
    } else if (in.webServerID == kLiteCamera) {
        s.single = !in.enabled;
    } else {
        // Panel style here takes all three: user level 0, a channel record and a camera that can
        // talk.
        s.single = in.userLevelID != 0 || !in.hasChannelRecord || !cameraCanTalk(in);
    }
    if (s.single) {
        s.images = {"live_audio2", "live_audio2_g"};
        s.imageInset = -2;
        s.selected = in.enabled && in.bAudioOn;
    } else {
        s.images = {"live_audio", "live_audio_g"};
    }
    return s;
}

std::vector<SplitButton> splitButtons(const SplitInput& in) {
    // Stays 0 when no source below applies, which leaves just the 4-tile button. A given entry
    // wins over the current one, and that over the multi-device counts.
    int n = 0;
    bool sixAllowed = true;
    if (in.entryGiven) {
        n = in.entryVideoSupportCH;
        sixAllowed = in.entryLoginMode == 2;
    } else if (in.hasCurrentEntry) {
        n = in.currentVideoSupportCH;
        sixAllowed = in.currentLoginMode == 2;
    } else if (in.multiView) {
        n = in.bScrollBack ? in.subItemCount : in.groupCount;
    }
    const bool landscape = !in.portrait;
    std::string four = "4ch";
    // Changes the picture only; the tag stays 1018.
    if (in.phone && n == 2 && !in.bScrollBack) four = landscape ? "2ch2" : "2ch";
    std::vector<SplitButton> out{{1018, four}};
    const bool keyless = !in.entryGiven && in.hasCurrentEntry && in.layoutsByKey;
    // The thresholds add up. With six allowed and keyless false, 8 channels give 4, 6 and 9 tiles,
    // 12 channels add the 12, 16 channels give 4, 6, 9 and 16 without the 12, and 20 give all
    // five.
    if (n >= 5 && sixAllowed && !keyless) out.push_back({200, landscape ? "6ch2" : "6ch"});
    if (n >= 7) out.push_back({1019, "9ch"});
    if (((n >= 10 && n <= 12) || n > 16) && !keyless) out.push_back({203, landscape ? "12ch2" : "12ch"});
    if (n >= 13) out.push_back({1020, "16ch"});
    if (!in.entryGiven && in.hasCurrentEntry && in.currentLoginMode != 0 && !in.currentWiFiNVR) {
        out.push_back({66, "full_sequence"});
    }
    return out;
}

SplitTap splitTap(int tag, bool phoneWiFiNVRTwoChannels) {
    if (tag == 66) return {SplitTap::StartSequence};
    if (tag == 204) return {SplitTap::Nothing};
    return {SplitTap::Send, phoneWiFiNVRTwoChannels ? 1021 : tag};
}

TalkChannels parseTalkChannels(std::string_view list) {
    TalkChannels out;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        if (equalsIgnoringCase(item, "local")) {
            out.recorderButton = true;
        } else if (long long value = leadingInteger(item); value > 0) {
            out.channels.push_back(static_cast<int>(value));
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

ChannelPaging channelPaging(int buttons, double windowWidth, double pageLength, bool tabletLandscape) {
    constexpr double kButton = 44;
    ChannelPaging p;
    if (tabletLandscape) {
        p.perPage = 16;
        p.gap = pageLength > 768 ? 15 : 12;
    } else {
        p.perPage = windowWidth > 375 ? 8 : windowWidth > 320 ? 7 : 6;
        p.gap = windowWidth > 375 ? 8 : windowWidth > 320 ? 7 : 6;
    }
    // Spreads a page's buttons between its two gaps, in whole points from 48 to 53. For a
    // 320-point window and page: (320 - 12 - 44) / 5 = 52.8, so 52.
    p.pitch = std::clamp(std::floor((pageLength - 2 * p.gap - kButton) / (p.perPage - 1)), 48.0, 53.0);
    const int n = std::max(0, buttons);
    // Rounds up, and no buttons still make one page: 13 buttons at 6 a page give (13 + 5) / 6 = 3.
    p.totalLevel = std::max(1, (n + p.perPage - 1) / p.perPage);
    for (int i = 0; i < n; ++i) p.along.push_back((i / p.perPage) * pageLength + p.gap + (i % p.perPage) * p.pitch);
    return p;
}

ChannelArrows channelArrows(int level, int totalLevel, double pageLength) {
    constexpr double kArrow = 10, kInset = 5;
    const double start = level * pageLength;
    ChannelArrows a;
    a.previous = level > 0 ? start + kInset : -kInset - kArrow;
    // With 320-point pages, level 1 of 3 gives previous 325 and next 625. Level 2, the last, also
    // gives next 640 - 15 = 625, which lies on the page before and so out of sight.
    a.next = (level < totalLevel - 1 ? start + pageLength : start) - kInset - kArrow;
    return a;
}

}  // namespace livecontrols
