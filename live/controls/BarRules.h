// The rules of the phone's bottom bar and of the split and channel panels that do not need a
// view: which buttons a device gets enabled, which image a button shows in each mode, which
// split layouts fit a channel count and what a tap on one sends, and how the device's list of
// talk channels becomes buttons. The panels apply them; tests check them as tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace livecontrols {

// Bottom-bar button tags.
enum : int {
    kBarSnapshot = 1,
    kBarRecord = 3,
    kBarSplit = 5,
    kBarChannel = 7,
    kBarAudio = 9,
    kBarPTZ = 11,
    kBarPlayback = 13,
};

// What the first layout of a login knows about the device shown.
struct BarDevice {
    bool multiView = false;    // a multi-device view
    int subItemCount = 0;      // its sub-entries
    bool recorder = false;     // isDVRServer
    int webServerID = 0;
    int isLoginMode = 0;
    int avOption = 0;
    bool bDiskFull = false;
    bool bPermitRecord = true;  // read for the lightweight camera only
    bool bPTZFunctionPermit = false;
    bool frameRateCtrl = false;  // the recorder's frame-rate-control flag
};

struct BarEnables {
    bool snapshot = false, record = false, split = false, channel = false, audio = false, ptz = false;
    bool operator==(const BarEnables&) const = default;
};

BarEnables initialBarEnables(const BarDevice& device);

// Record button image for `recMode` (0 idle, 1 recording, 2 selecting); null for another mode,
// which keeps the image shown.
const char* recordImage(int recMode);

struct ButtonImages {
    const char* normal;
    const char* selected;
};
// Channel button: 0 channel list, 1 talk-channel chooser, 2 talk running.
ButtonImages channelImages(int chMode);

// What decides the Audio button's style after its enabled state is set.
struct AudioButtonInput {
    bool hasDevice = false;  // the live view has a current device entry
    bool recorder = false;
    int webServerID = 0;
    int userLevelID = 0;
    bool hasChannelRecord = false;
    bool capValid = false;
    bool functionListValid = false;  // capability flag 36
    std::string functionList;        // "capability.mobile.icon"
    int capAudioOut = 0;             // "capability.audio.output.channel"
    bool enabled = false;
    bool bAudioOn = false;
};
struct AudioButtonStyle {
    bool applies = false;  // false: no device entry, the style stays as it is
    bool single = false;   // single (listen toggle) rather than panel style
    bool selected = false;
    ButtonImages images{nullptr, nullptr};
    int imageInset = 0;  // -2 on all sides in single style
};
AudioButtonStyle audioButtonStyle(const AudioButtonInput& in);
// The channel shown can talk: by its function list or the capability's audio outputs, else by
// the device family.
bool cameraCanTalk(const AudioButtonInput& in);

// Split panel (`CutPanelView`).
struct SplitInput {
    bool phone = true;
    bool portrait = true;
    bool entryGiven = false;  // the tablet passes the entry of its selected tile
    int entryVideoSupportCH = 0;
    int entryLoginMode = 0;
    bool hasCurrentEntry = false;
    int currentVideoSupportCH = 0;
    int currentLoginMode = 0;
    bool currentWiFiNVR = false;  // bWiFiNVR of the entry offered
    // The current entry changes its layout by remote key, which has no 6- or 12-tile key (only
    // 4, 9 and 16): those layouts are not offered.
    bool layoutsByKey = false;
    bool multiView = false;
    int subItemCount = 0;
    bool bScrollBack = false;
    int groupCount = 0;
};
struct SplitButton {
    int tag;  // the cut code sent
    std::string image;
    bool operator==(const SplitButton&) const = default;
};
std::vector<SplitButton> splitButtons(const SplitInput& in);

struct SplitTap {
    enum Kind { Send, StartSequence, Nothing } kind;
    int params = 0;  // action 2's parameter for Send
    bool operator==(const SplitTap&) const = default;
};
// `phoneWiFiNVRTwoChannels`: a phone whose current entry is a Wi-Fi recorder with two channels.
SplitTap splitTap(int tag, bool phoneWiFiNVRTwoChannels);

// The talk-channel list of a recorder ("local" for its own output, then channel numbers).
struct TalkChannels {
    bool recorderButton = false;
    std::vector<int> channels;  // in list order
    bool operator==(const TalkChannels&) const = default;
};
TalkChannels parseTalkChannels(std::string_view capText8);

// Channel panel (`CHPanelView`) pages: `buttons` 44-point buttons in a row (a talk-mode
// recorder button counted, first) over pages `pageLength` points long. Each page starts at its
// own edge: buttons at `gap` from it, `pitch` apart; both chosen by the window's width.
struct ChannelPaging {
    int perPage = 6;
    int totalLevel = 1;
    double gap = 6, pitch = 53;
    std::vector<double> along;  // each button's leading edge on the panel's axis
    bool operator==(const ChannelPaging&) const = default;
};
// `windowWidth`: the phone window's shorter side; `tabletLandscape` takes 16 a page.
ChannelPaging channelPaging(int buttons, double windowWidth, double pageLength, bool tabletLandscape = false);
// The page arrows' leading edges on the panel's axis (content coordinates, 10-point arrows):
// previous 5 points inside the current page's leading edge (before the first page on the
// first), next 5 points inside its trailing edge (inside the page before on the last).
struct ChannelArrows {
    double previous = 0, next = 0;
    bool operator==(const ChannelArrows&) const = default;
};
ChannelArrows channelArrows(int level, int totalLevel, double pageLength);

}  // namespace livecontrols
