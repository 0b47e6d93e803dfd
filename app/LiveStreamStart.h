// The start of a device's live stream, the second half of the login thread: which stream to ask
// for (path, codec, audio, channels), the live client's login record, the frame pacer, and the
// call of Live_Login with the wait for the RTSP handshake; also the channel-by-channel login of
// recorders that serve one channel per session, RTSP playback in the live view and the one retry
// of an entry marked for skipping the CGI login.
//
// The decisions are pure functions of the entry and the login's context, tested as tables; the
// session loop (LiveStreamStart) runs on the login thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PlaybackSeam.h"
#include "live/client/live_client.h"
#include "stream/legacy/StreamInterfaces.h"

class AddrItem;
class DeviceSession;
class LiveViewLink;
class LoginTileLink;
class MultiItem;
class MultiSubItem;
using AddrItemPtr = std::shared_ptr<AddrItem>;

namespace live {
class TimeStreamController;
}

namespace ZKV {
// The login record of the JPEG stream controller (Play:withCallback:), copied from the live
// login record.
struct _tagZKVJPG_CHANNEL {
    int32_t nChannelNo;  // the login number
    char chIpAddr[64];
    char chPort[8];  // HTTP port as text
    char chUserName[32];
    char chPassword[32];
};
static_assert(sizeof(_tagZKVJPG_CHANNEL) == 140);

// A request of the JPEG stream controller (CGIRequest:).
struct _tagZKVJPG_Request {
    int32_t kind;        // 0 picture settings, 1 remote key
    int32_t resolution;  // kind 0: 5 "QVGA", else "VGA"
    int32_t quality;     // kind 0: 0 or 1 "HIGH", 2 "NORMAL", else "BASIC"
    int32_t key;         // kind 1: remote key code
};
static_assert(sizeof(_tagZKVJPG_Request) == 16);
}  // namespace ZKV

// Who is logged in and from where: the login thread's argument and what it reads of the live
// view and the home screen at the start.
struct LiveStreamContext {
    std::shared_ptr<MultiSubItem> subItem;    // one channel of a multi-device view, or null
    std::shared_ptr<MultiItem> curMultiItem;  // the live view's current multi view, or null
    std::shared_ptr<LoginTileLink> tile;      // one tile of the tablet's live panel, or null
    int tilePushCH = 0;                       // the tile's pushCH
    const RTSPPBInfo* rtspPlayback = nullptr;  // RTSP playback in the live view, or null
    bool isPad = false;                       // isPadModel
    int livePushChannel = 0;                  // the channel a push notification asked for
    bool ptzUnread = true;                    // the PTZ protocol was not learned from the capability
    bool titlesUnread = true;                 // the recorder's titles were not read
    bool dccsDevice = false;                  // the capability names a DCCS device
};

// The stream chosen for the entry.
struct LiveStreamChoice {
    std::string path;            // empty: the client builds a default path from the codec
    uint8_t videoCodec = 255;    // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 255 not known
    uint8_t audioMode = 1;       // 1 video only, 3 video with audio
    uint8_t channelPath = 0;     // 1: the recorder logs in channel by channel
    int pushCH = 1;              // the channel a single-device view opens on
    int thermalProfileIndex = -1;  // for the live view's thermalProfileIndex; -1 leaves it
};

// The stream choice. Writes the entry's isNeedDisplayOSD, isNeedDrawBoardline, isLoginMode,
// videoSupportCH, resolution, audioActiveCH, cgiAction and bLoginUpdateDB as it decides, and the
// sub-item's profileIndex, loginResolution, singleResolution and singleStreamPath.
LiveStreamChoice chooseLiveStream(AddrItem& entry, const LiveStreamContext& context);

// The record's defaults at the start of each login pass: sockets -1, codec 255, socket type 1,
// the cache in bytes, the channels of the context and the cloud account (`cloudAccount` is the
// signed-in account's name or empty).
void resetLiveLoginInfo(live_login_info& info, const AddrItem& entry, const LiveStreamContext& context,
                        const std::string& cloudAccount, int cacheSize2);

// What the record's completion decided besides the record.
struct LiveLoginPlan {
    int splitCount = 0;  // the first view's split count for the login channel's live record; 0 none
};

// Completes the record from the choice and the entry: credentials (cut to 31 bytes), address,
// codec default, channel mask and list. The entry's fields are read only.
LiveLoginPlan completeLiveLoginInfo(live_login_info& info, const AddrItem& entry, const LiveStreamContext& context,
                                    const LiveStreamChoice& choice);

// The frame pacer's attachment for the entry's first channel.
struct PacerAttach {
    bool use = false;
    int cutMode = 0;
    uint16_t serverID = 0;
    int multiLogin = 0;
};
PacerAttach pacerAttachFor(const AddrItem& entry, const LiveStreamContext& context);

// The per-pass preparation: the tunnel's local address (`tunnelLocalPort`, used for entries
// reached by tunnel), the deferred CGI bits, rtspProtocol and the record's tunnel mode and frame
// control.
void prepareLivePass(live_login_info& info, AddrItem& entry, const LiveStreamContext& context, bool firstPass,
                     int tunnelLocalPort);

// RTSP playback: the record's path, mask and flags, the entry's cgiAction, and the playback
// state; `playedChannels` receives the channel numbers of the request's videoCH. False when the
// play time cannot be read (nothing is changed then).
bool planRtspPlayback(live_login_info& info, AddrItem& entry, const RTSPPBInfo& request, RTSPPBState& state,
                      std::vector<int>& playedChannels);

// The callbacks of the live view for Live_Login: the record of the normal case and the video
// callback that replaces its video slot with the frame pacer; JPEG-stream devices get the legacy
// stream library's record (GetJpegBitstream, audio, CallError).
struct LiveCallbackSet {
    live_callbacks callbacks{};
    live_video_callback getBitstreamForTimeCtrl = nullptr;
    tagStreamCallbacks jpegCallbacks{};
};

// What the stream start uses of the live view, the home screen and the application delegate.
// Every operation has a harmless default.
class LiveStreamHost {
public:
    virtual ~LiveStreamHost() = default;
    // The delegate's frame pacer (pTimeStampCtrl), or null.
    virtual live::TimeStreamController* pTimeStampCtrl() { return nullptr; }
    // JpegStreamController: creates one, keeps it as jpegStreamController of the tile (tablet;
    // null on the phone) or of the live view (phone) and calls Play:withCallback:. Non-zero:
    // started.
    virtual int playJpegStream(const ZKV::_tagZKVJPG_CHANNEL& info, const tagStreamCallbacks& callbacks,
                               const std::shared_ptr<LoginTileLink>& tile) {
        return 0;
    }
    // CGIRequest: of the JPEG stream controller of the tile (tablet) or of the live view (phone);
    // blocks until the device answers. False without a controller.
    virtual bool requestJpegStream(const ZKV::_tagZKVJPG_Request& request, const std::shared_ptr<LoginTileLink>& tile) {
        return false;
    }
    // The live view (videoController), or null before the first login.
    virtual std::shared_ptr<LiveViewLink> videoController() { return nullptr; }
    // Runs `fn` on the main thread without waiting.
    virtual void postToMain(std::function<void()> fn) { fn(); }
};

// The login thread's flags that the stream start reads and changes.
struct LoginThreadState {
    bool streamWithheld = false;  // the login sequence decided not to start a stream
    bool socketFromRace = false;  // the thread started the connect race and holds lockGetConnect
    bool loggedIn = false;        // a session of this run completed its handshake
    bool firstSkipRetry = true;   // the one retry of a skip-CGI entry is still available
};

enum class LiveStreamResult {
    Failed,        // no session or JPEG stream started
    Started,       // a session (or a JPEG stream) runs
    RestartLogin,  // the skip-CGI retry: run the whole login again on the normal path
};

// The session loop. The session and the host outlive it.
class LiveStreamStart {
public:
    LiveStreamStart(DeviceSession& session, LiveStreamHost& host) : session_(session), host_(host) {}

    // Chooses the stream, completes `info` (defaults given by resetLiveLoginInfo; a pre-connected
    // socket in info.spare_input_socket belongs to the client after the call) and logs in,
    // waiting for the handshake each pass. On RestartLogin a race socket has been released:
    // `state.socketFromRace` is then false and the entry's lockGetConnect unlocked.
    LiveStreamResult startLiveStream(const AddrItemPtr& entry, const LiveStreamContext& context, live_login_info& info,
                                     LiveCallbackSet& callbacks, LoginThreadState& state);

    // After a JPEG stream started: the camera's pictures become QVGA at the entry's quality.
    bool setJpegPictureSettings(const AddrItem& entry, const std::shared_ptr<LoginTileLink>& tile);

private:
    DeviceSession& session_;
    LiveStreamHost& host_;
};
