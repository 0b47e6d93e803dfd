// The live view's touch handling on the video as a state machine (`iPTZTouchStatus`): touches
// in, the commands they give out as plain records (dispatcher sends, operations queued on
// `cmdQueue`, the lightweight camera's PTZ words). The view feeds it touches in picture
// coordinates and the facts about the channel shown, and runs the records. Main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace livecontrols {

struct TouchPoint {
    double x = 0, y = 0;
};

// What the touch code reads about the device and channel shown.
struct GestureContext {
    double pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    bool ptzGesture = true;     // application setting "ptzgesture"
    bool deviceReady = true;    // logged in and playing, not in zoom mode
    bool bPTZFunctionPermit = false;
    bool multiView = false;
    bool dvrLayout = false;     // the record has `bDVRLayout` and a non-zero `listMode`
    bool liteCamera = false;    // web-server id 0xFFFD
    bool recorder = false;
    bool reducedPtz = false;    // `server_ptz_reduced`
    bool ptzSwipe = false;      // the PTZ bar's swipe mode
    bool recSelectMode = false;  // the bottom bar selects record channels
    bool hasChannelRecord = true;
    bool capValid = false;
    bool ptzCGIValid = false;
    // Channel capability row.
    bool holdChannel = false;     // press-and-hold PTZ (flag 48, or a hybrid recorder's channel)
    bool autoMoveSupport = false;  // flag 42
    bool autoMoveOn = false;       // flag 43; set by the first auto-move drag
    bool onvifPtz = false;         // flag 55
    bool networkCameraChannel = false;  // flag 47
    bool flag57 = false;
    bool pan = false, tilt = false;
    bool hotPoint = false, opticalZoom = false;
    bool dptzOn = false, eptz = false, eptzZoomOn = false;
    bool focusZoneOn = false;
    int focusColumns = 0, focusRows = 0, currentFocusZone = -1;
    int recorderPtzType = 0;  // the channel's PTZ type in the recorder's data
    int curAnimationView = 0;
    bool bAnimation = false;
    bool bRotating = false;
    int swipeRule = 0;  // 0 no page swipe, 1 next only, 2 both ways
    bool touchOverPanel = false;  // on the bottom bar, the split panel or a value picker
    // Tiles of the page shown, for a tap without PTZ: their count and size, the channel (1-based,
    // 0 none) and the OSD status of each, and what says whether a channel can be opened.
    int displayMode = 1;
    bool portrait = true;
    double tileWidth = 0, tileHeight = 0;
    std::vector<int> tileChannels;
    std::vector<int> tileOsdStatus;
    int videoSupportCH = 0;
    int listMode = 0;
    std::vector<int> vlossList, blockedList;  // channel numbers, read when `listMode` is 2
    unsigned vlossMask = 0, blockedMask = 0;  // bit n - 1 for channel n up to 16
    // A multi-device view's sub items, by tile index.
    struct SubItem {
        bool bLogined = false;
        int channel = 1;  // `subCH` on a recorder, else 1
        bool channelValid = true;
    };
    std::vector<SubItem> subItems;
    int pageLayoutCode = 0;  // the layout code of the page shown, sent by a three-finger tap
};

// Which page swipes (actions 201 / 202) a released horizontal swipe may send: 0 none, 1 next
// only, 2 both ways.
struct SwipeFacts {
    bool multiView = false;
    int displayMode = 1, groupCount = 0;  // tiles shown; tiles of the multi-device group
    int isLoginMode = 0, videoSupportCH = 0, listMode = 0;
    int webServerID = 0, wProductShortName = 0, serverSpecialType = 0;
    bool multiLogin = false;  // `server_multi_login` of the id
    int viewFlag = 0;
};
int swipeRule(const SwipeFacts& f);

struct GestureCall {
    enum Kind {
        Send,   // sendDeviceCommand: action, params, from, vibration
        Queue,  // cmdThread: on cmdQueue with a CmdParamsObj (action 7, gesture, auto move)
        Lite,   // sendKorvelLitePtzCmd:
    } kind;
    int action = 0;
    int params = 0;
    bool from = false, vibration = false;
    int xSpeed = 0, ySpeed = 0, autoMoveIndex = 0;
    std::string word;
    bool operator==(const GestureCall&) const = default;

    static GestureCall sent(int action, int params, bool from, bool vibration) {
        return {Send, action, params, from, vibration, 0, 0, 0, {}};
    }
    // An auto-move step (or, with direction 47 and index 0, its stop) for `cmdQueue`.
    static GestureCall queued(int dir, int xSpeed, int ySpeed, int index) {
        return {Queue, 7, dir, true, false, xSpeed, ySpeed, index, {}};
    }
    static GestureCall lite(std::string word) { return {Lite, 0, 0, false, false, 0, 0, 0, std::move(word)}; }
};

class TouchGesture {
public:
    static constexpr int kSwipeStep = 30;
    static constexpr int kHoldStep = 40;
    static constexpr int kTapSlop = 10;
    static constexpr int kMaxSpeed = 192;

    explicit TouchGesture(GestureContext ctx) : ctx_(std::move(ctx)) {}
    GestureContext& context() { return ctx_; }

    void touchesBegan(const std::vector<TouchPoint>& touches, int tapCount);
    void touchesMoved(const std::vector<TouchPoint>& touches);
    void touchesEnded(const std::vector<TouchPoint>& touches);
    void touchesCancelled();
    // Run by the owner 1.0 s after a tap armed it (`singleClickArmed`).
    void handleSingleClick();

    int iPTZTouchStatus() const { return state_; }
    int viewCommand() const { return viewCommand_; }
    int iAutoMoveIndex() const { return autoMoveIndex_; }
    bool bJoystickCmd() const { return joystick_; }
    bool singleClickArmed() const { return clickArmed_; }
    // Where the touch began and where it is (or ended), in picture coordinates.
    TouchPoint startPosition() const { return start_; }
    TouchPoint endPosition() const { return end_; }
    const std::vector<GestureCall>& calls() const { return calls_; }
    // The calls given out since the last take, handed to the owner to run.
    std::vector<GestureCall> takeCalls() { return std::exchange(calls_, {}); }

    // Direction code of a move by (dx, dy) from the start; `right`/`down` give the signs.
    static int direction(double dx, double dy, bool right, bool down);
    // A tile's channel (1-based) may be opened: on the device, no video loss, not blocked, and
    // its tile shows no covert / oversized / failed mark (`osd`), by `ctx`'s lists or masks.
    static bool channelOpenable(const GestureContext& ctx, int channel, int osd);

private:
    enum Style { Plain, Hold, AutoMove };
    bool insidePicture(const TouchPoint& p) const;
    void send(int action, int params, bool from, bool vibration);
    void sendStop();
    void queueStop();
    void handleStopGesturePTZ();
    void swipeTest(double dx, double dy, bool right);
    void holdMove(int dir);
    void endDrag();
    void openTile();

    GestureContext ctx_;
    int state_ = 0;
    int iGesturePtzCmdIndex_ = -1;
    bool onVifPtz_ = false;
    bool joystick_ = false;
    bool rememberedTouch_ = false;
    bool clickArmed_ = false;
    int bucketX_ = 0, bucketY_ = 0;
    int autoMoveIndex_ = 0;
    int viewCommand_ = -1;
    double pinchDistance_ = 0;
    TouchPoint start_, end_;
    std::vector<GestureCall> calls_;
};

}  // namespace livecontrols
