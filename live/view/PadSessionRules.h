// The decisions of a tablet tile's session as plain functions over plain values: what a live
// client event does to the tile and its entry, which layout a skip-CGI login starts with, the
// split of a per-channel device, whether a logout may start, and the stream-path swap of a
// lightweight camera's resolution switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace liveview::pad {

// View statuses of a tile (iViewStatus).
enum ViewStatus : int {
    kFree = 0,
    kLoggingIn = 1,
    kLive = 2,
    kLiveHidden = 3,
    kLoginFailed = 4,
    kLoggingOut = 5,
    kLost = 6,
    kReloginPending = 7,
};

// Icon overlay codes (iconStatus).
enum IconCode : uint8_t {
    kIconNone = 0,
    kIconFail = 1,
    kIconAudio = 2,
    kIconDelete = 8,
    kIconReload = 16,
    kIconAddCamera = 32,
};

// The main-thread step an event leads to.
enum class EventStep { None, LoginOK, ReloginMessage, LogoutEnd, ReloginForLite };

// What an event handler reads: the event, the tile and its entry.
struct EventInput {
    int code = 0;
    int data = 0;        // event -1: RTSP status; event -3: the audio/video option byte
    bool hasData = false;
    int status = kFree;  // the tile's view status
    bool hidden = false;
    bool testRelogin = false;
    int nattRetCode = 0;           // the tile's tunnel result
    uint64_t remainingTime = 0;    // the tile's relay seconds left
    bool jpegStream = false;
    bool lite = false;             // web-server id 0xFFFD
    int deviceKind = 0;
    int connectMethod = 0;
    int nattUsingMethod = 0;
    int rtspProtocol = 0;
    int rtspHandShakeRet = 0;
    int postTunnelRet = 0;
    bool supportAudioMute = false;
    int avOption = 1;
};

// What it does. Fields left empty are not written; "IfZero" fields are written only while the
// entry's value is still 0 (the login thread waits on them).
struct EventOutcome {
    bool handled = false;          // a code the tile acts on
    std::optional<int> status;     // the tile's new view status
    bool statusUnderLock = false;  // written under the live view's lockThreadSync
    std::optional<int> networkRet;
    std::optional<int> handShakeIfZero;
    std::optional<int> postTunnelIfZero;
    std::optional<int> postTunnel;
    std::optional<int> getTunnel;
    std::optional<int> loginState;
    std::optional<int> avOption;
    bool audioOff = false;          // isAudioOn = 0
    bool clearTestRelogin = false;
    EventStep step = EventStep::None;
};

EventOutcome eventOutcome(const EventInput& in);

// The relay is nearly used up or the tunnel ended the session: a drop ends it instead of
// relogging.
bool dropEndsSession(int deviceKind, int nattRetCode, int connectMethod, int nattUsingMethod, uint64_t remaining);

// The layout a skip-CGI login starts with: 0 one picture, 2 split by channel.
struct SkipCGIEntry {
    bool recorder = false;
    int webServerID = 0;
    int channels = 1;
    uint16_t productShortName = 0;
    bool indepLogin = false;
};
int skipCGIDisplayMode(const SkipCGIEntry& e);

// The split of a device whose channels stream separately: cells and display mask.
struct Split {
    int cells;
    uint32_t mask;
};
Split splitForChannels(int channels);

// Whether a logout may start in `status`.
bool logoutValid(int status, bool jpegStream);

// The stream-path swap of a lightweight camera's resolution switch, in place in the login
// record's path buffer of `size` bytes: every "stream0" becomes "stream1" (streamPath 0) while
// the entry's streamPath is 2 or 3, else every "stream1" becomes "stream0" (streamPath 2) while
// it is not 2. Reads at most `size` bytes; the names have the same length, so the terminating
// NUL stays where it was. A path without a NUL in its buffer is left alone (Unterminated).
enum class LiteSwap { Empty, Swapped, NoMatch, Unterminated };
struct LiteSwapResult {
    LiteSwap kind;
    int streamPath;  // the entry's new streamPath when Swapped
};
LiteSwapResult swapLiteStreamPath(char* path, size_t size, int streamPath);

}  // namespace liveview::pad
