// A tile's touch rules: the decisions as tables, then the same rules through real tiles of an
// area in a window, touched by synthetic fingers, with the alerts the tiles raise answered.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "tests/decode/view/ViewTestSupport.h"

using namespace decode;
using view_test::FakeLiveView;
using view_test::FakePadTile;

namespace {

// Each row fills only the RecordSelectInput fields its case needs, so the defaults are tested too:
// the H.265 row expected to pass leaves h265HardwareDecode unset. The rows fall into three groups,
// since mayStartRecording applies different checks to a single device, to a sub-item of a
// multi-device view and to a tablet.
TEST(TileTouchRules, RecordSelectPermission) {
    DeviceEntry device, byChannel, recorder;
    byChannel.isLoginMode = 2;
    recorder.isDVRServer = 1;
    LiveState plain, lost, denied, granted, textLost;
    // Mask bits count from 0 and channels from 1, so 0x2, which is bit 1, marks channel 2, the
    // channel nearly every row asks about.
    lost.vlossMask = 0x2;
    denied.denyMask = 0x2;
    granted.coverSuppress[0] = 1;
    // With chMapKind 2 the lost channels are read from the text list. "1,2" refuses channel 2 and
    // lets channel 3 through.
    textLost.chMapKind = 2;
    textLost.vlossText = "1,2";
    // The sub-items differ in one respect each: loggedOut differs from loggedIn only in its first
    // flag, and camera has 1 instead of 2 as its second value. That second value decides whether
    // the loss lists count: the same lost state refuses the recorder channel and lets the camera
    // record.
    MultiSubEntry loggedIn{true, 2, 1, &recorder}, loggedOut{false, 2, 1, &recorder}, camera{true, 1, 1, &device};

    struct Row {
        const char* name;
        RecordSelectInput in;
        bool may;
    } rows[] = {
        {"plain channel", {.entry = &device, .state = &plain, .channel = 2}, true},
        {"lost by mask", {.entry = &device, .state = &lost, .channel = 2}, false},
        {"lost by text list", {.entry = &device, .state = &textLost, .channel = 2}, false},
        {"mask ignored for a text map", {.entry = &device, .state = &textLost, .channel = 3}, true},
        {"restricted", {.entry = &device, .state = &denied, .channel = 2}, false},
        {"video_over", {.entry = &device, .state = &plain, .channel = 2, .osdStatus = kOsdVideoOver}, false},
        {"covered without grant", {.entry = &device, .state = &plain, .channel = 2, .osdStatus = kOsdCovered}, false},
        {"covered with grant", {.entry = &device, .state = &granted, .channel = 2, .osdStatus = kOsdCovered}, true},
        {"connection failure alone", {.entry = &device, .state = &plain, .channel = 2, .osdStatus = kOsdConnectFailed},
         true},
        {"by channel, H.264", {.entry = &byChannel, .state = &plain, .channel = 2, .streamFmt = 1}, true},
        {"by channel, H.265 in hardware", {.entry = &byChannel, .state = &plain, .channel = 2, .streamFmt = 4}, true},
        {"by channel, H.265 without",
         {.entry = &byChannel, .state = &plain, .channel = 2, .streamFmt = 4, .h265HardwareDecode = false},
         false},
        {"by channel, MJPEG", {.entry = &byChannel, .state = &plain, .channel = 2, .streamFmt = 3}, false},
        {"multi: no sub-item", {.multiView = true, .streamFmt = 1}, false},
        {"multi: logged out", {.multiView = true, .sub = &loggedOut, .state = &plain, .channel = 2, .streamFmt = 1},
         false},
        {"multi: recorder channel", {.multiView = true, .sub = &loggedIn, .state = &plain, .channel = 2, .streamFmt = 1},
         true},
        {"multi: recorder channel lost",
         {.multiView = true, .sub = &loggedIn, .state = &lost, .channel = 2, .streamFmt = 1},
         false},
        {"multi: recorder connection failed",
         {.multiView = true, .sub = &loggedIn, .state = &plain, .channel = 2, .osdStatus = kOsdConnectFailed,
          .streamFmt = 1},
         false},
        {"multi: camera ignores the lists",
         {.multiView = true, .sub = &camera, .state = &lost, .channel = 2, .streamFmt = 1},
         true},
        {"multi: MPEG-4", {.multiView = true, .sub = &loggedIn, .state = &plain, .channel = 2, .streamFmt = 2}, false},
        {"tablet may", {.isPad = true}, true},
        {"tablet cannot", {.isPad = true, .padCantRecord = true}, false},
    };
    // The row's name goes into the failure message, because the line number is the same for every
    // row.
    for (const Row& r : rows) EXPECT_EQ(r.may, mayStartRecording(r.in)) << r.name;
}

// These are the decisions behind the touch tests further down, checked as plain functions with no
// window or tiles, so a failure here points at a rule and not at the delivery of touches.
TEST(TileTouchRules, RoutesAudioCutsAndZoomTitle) {
    // The order of the checks matters. The add icon passes a touch on even in a paged view, where
    // a single finger would otherwise be kept. Once a touch is kept, canShow alone decides whether
    // a tap is armed as well. In remove mode only a tile with skipRemove ignores the touch.
    struct RouteRow {
        const char* name;
        int icon;
        bool paged;
        int touches;
        bool canShow, removeMode, skipRemove;
        TouchRoute route;
    } routes[] = {
        {"add icon", kIconAddChannel, true, 1, true, false, false, TouchRoute::PassOn},
        {"paged, one finger, video", kIconNone, true, 1, true, false, false, TouchRoute::KeepAndArmTap},
        {"paged, one finger, no video", kIconNone, true, 1, false, false, false, TouchRoute::Keep},
        {"paged, two fingers", kIconNone, true, 2, true, false, false, TouchRoute::PassOn},
        {"not paged", kIconLoggedOut, false, 1, true, false, false, TouchRoute::PassOn},
        {"remove mode, skipped tile", kIconNone, false, 1, true, true, true, TouchRoute::Ignore},
        {"remove mode, other tile", kIconNone, false, 1, true, true, false, TouchRoute::PassOn},
    };
    for (const RouteRow& r : routes)
        EXPECT_EQ(r.route, tileTouchRoute(r.icon, r.paged, r.touches, r.canShow, r.removeMode, r.skipRemove)) << r.name;

    // The first argument says whether the tile's channel is the active one, the second whether the
    // tablet tile holds the audio. When the channel is not active the second makes no difference,
    // so both of those calls give the same result. TabletAudioMarkMovesTheAudio runs the same four
    // combinations through a real tile.
    EXPECT_EQ(PadAudioTouch::ReleaseAudio, padAudioTouch(true, true));
    EXPECT_EQ(PadAudioTouch::TakeAudioView, padAudioTouch(true, false));
    EXPECT_EQ(PadAudioTouch::TakeAudioAndSelectChannel, padAudioTouch(false, true));
    EXPECT_EQ(PadAudioTouch::TakeAudioAndSelectChannel, padAudioTouch(false, false));

    // The sizes are one cell of splits into 2, 4, 6, 9, 12 and 16. Where the two counts differ,
    // portrait puts the larger one down the height and landscape across the width: six cells of
    // 320 x 240 are 2 across and 3 down, 160 x 80 each, while six cells of 480 x 320 are 3 across
    // and 2 down, 160 x 160 each.
    CutSizes portrait{{320, 120}, {160, 120}, {160, 80}, {320 / 3.0, 80}, {320 / 3.0, 60}, {80, 60}};
    CutSizes landscape{{240, 320}, {240, 160}, {160, 160}, {160, 320 / 3.0}, {120, 320 / 3.0}, {120, 80}};
    EXPECT_EQ(portrait, cutSizesFor({320, 240}, true));
    EXPECT_EQ(landscape, cutSizesFor({480, 320}, false));

    DeviceEntry entry;
    DeviceEntry recorder;
    recorder.isDVRServer = 1;
    recorder.bShowTitle = 1;
    recorder.hasCameraTable = true;
    // Names are indexed from 0 and channels from 1. Cell 0 of map holds channel 3, which gives
    // cameraNames[2], "Yard". The list "2,5" starts with channel 2, whose name is empty, so the
    // title falls back to "CH2".
    recorder.cameraNames = {"Gate", "", "Yard"};
    LiveState map;
    map.chMapKind = 1;
    map.cellChannels[0] = 3;
    LiveState list;
    list.chMapKind = 2;
    list.chListText = "2,5";
    EXPECT_EQ("Yard", singleZoomTitle(recorder, map));
    EXPECT_EQ("CH2", singleZoomTitle(recorder, list)) << "an empty camera name";
    EXPECT_EQ("", singleZoomTitle(entry, map)) << "not a recorder";
    EXPECT_EQ("", singleZoomTitle(recorder, LiveState{})) << "no channel map";

    // The title keeps 5 points from each side of the picture and starts 22 above its bottom edge:
    // x is 10 + 5 = 15, the width 300 - 10 = 290 and y is 40 + 180 - 22 = 198.
    EXPECT_EQ((kit::Rect{15, 40 + 180 - 22, 290, 20}), zoomTitleFrame({10, 40, 300, 180}, false, true, 44));
    EXPECT_EQ((kit::Rect{10 + 32, 198, 290, 20}), zoomTitleFrame({10, 40, 300, 180}, true, true, 44))
        << "notched landscape, picture left of half the status bar";
    // Half of the 44 point status bar is 22. A picture starting at x = 30 is already past that, so
    // the inset is the usual 5 and not the 32 used for the picture at x = 10.
    EXPECT_EQ((kit::Rect{30 + 5, 198, 290, 20}), zoomTitleFrame({30, 40, 300, 180}, true, true, 44));

    // Either condition is enough: the switch flag allows panning even with 0 sub-items, and
    // without the flag it takes more than one. A null state refuses whatever the count, here 4.
    LiveState switching;
    switching.switchFlag = true;
    switching.chMapKind = 1;
    EXPECT_TRUE(zoomPanAllowed(&switching, 0));
    EXPECT_FALSE(zoomPanAllowed(&map, 1)) << "no switch flag, one sub-item";
    EXPECT_TRUE(zoomPanAllowed(&map, 2));
    EXPECT_FALSE(zoomPanAllowed(nullptr, 4)) << "nothing shown alone";
}

// The live view controller as a responder: records what tiles pass to it.
class RecordingResponder : public kit::Responder {
public:
    // Calls in the order they arrive. The overrides only record, so a test can compare the whole
    // sequence and also see which phases were held back by a tile.
    std::vector<std::string> got;
    void touchesBegan(const kit::TouchSet&, const kit::Event&) override { got.push_back("began"); }
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override { got.push_back("moved"); }
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override { got.push_back("ended"); }
};

// The area's tiles with fingers, and the live view controller as their touches' responder.
struct TouchArea : view_test::TiledArea {
    kit::SyntheticTouches fingers{*window, &clock};
    RecordingResponder controller;

    // Touches can leave a tile by two ways, which the tests tell apart: those handed to the live
    // view's responder land in controller.got, those climbing the view chain are counted in
    // holder->began. A touch the tile keeps shows up in neither.
    explicit TouchArea(VideoEnvironment env = {}) : TiledArea(env) { live->responder = &controller; }
    kit::Point centre(int i) const { return tile(i)->center(); }
    // Answered alerts stay in live->presented, so this returns the latest one raised even after
    // its button was chosen. It is null when nothing was presented or when the last thing
    // presented is not an alert.
    kit::AlertController* lastAlert() const {
        return live->presented.empty() ? nullptr : dynamic_cast<kit::AlertController*>(live->presented.back().get());
    }
};

// Tile 1 shows channel 2: started and stopped hold the tile's index, counted from 0, while the
// loss value 0x2 is the mask bit of channel 2. The icon column is the mark's picture after the
// tap, so a refused start must also leave it at "live_record".
TEST(TileTouches, RecordSelectMarkStartsAndStopsRecording) {
    struct Row {
        const char* name;
        bool selectMode;
        bool recording;
        uint8_t osd;
        uint16_t vloss;
        std::vector<int> started, stopped;
        const char* icon;
    } rows[] = {
        {"starts a free channel", true, false, 0, 0, {1}, {}, "live_record_r"},
        {"stops a recording channel", true, true, 0, 0, {}, {1}, "live_record"},
        {"lost channel does not start", true, false, 0, 0x2, {}, {}, "live_record"},
        {"covered channel does not start", true, false, kOsdCovered, 0, {}, {}, "live_record"},
        {"outside select mode nothing happens", false, true, 0, 0, {}, {}, "live_record_r"},
    };
    for (const Row& r : rows) {
        TouchArea t;
        t.area->bShowSelectMode = r.selectMode;
        t.records[1].record = r.recording;
        t.records[1].osdStatus = r.osd;
        t.live->state.vlossMask = r.vloss;
        // The record is filled in before the mark is put on, because the mark takes its first
        // picture from it. The last row shows this: its tap does nothing, yet the mark reads
        // "live_record_r".
        t.tile(1)->setIconView(kIconRecordSelect);
        ASSERT_NE(nullptr, t.tile(1)->iconView());
        EXPECT_EQ(t.area.get(), t.tile(1)->iconView()->superview()) << r.name << ": the mark lies on the area";
        EXPECT_DOUBLE_EQ(0.4, t.tile(1)->alpha());
        t.fingers.tap(t.centre(1));
        EXPECT_EQ(r.started, t.live->started) << r.name;
        EXPECT_EQ(r.stopped, t.live->stopped) << r.name;
        EXPECT_EQ(r.icon, t.tile(1)->iconView()->image().name()) << r.name;
        EXPECT_TRUE(t.controller.got.empty()) << r.name << ": a marked tile keeps its touches";
        EXPECT_EQ(0, t.holder->began) << r.name;
    }
}

// The limit is checked before the choice between starting and stopping. Channel 2's record is
// already running, so the tap would normally stop it, but with 16 recordings reported it only
// raises the alert.
TEST(TileTouches, SixteenRecordingChannelsOnlyRaiseTheAlert) {
    TouchArea t;
    t.area->bShowSelectMode = true;
    t.records[2].record = 1;
    t.live->recording = 16;
    t.tile(2)->setIconView(kIconRecordSelect);
    t.fingers.tap(t.centre(2));
    EXPECT_TRUE(t.live->stopped.empty());
    EXPECT_TRUE(t.live->started.empty());
    kit::AlertController* alert = t.lastAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("It exceeds maximum of record channel number!", alert->message());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_EQ("OK", alert->actions()[0]->title());
    EXPECT_TRUE(alert->chooseAction("OK"));

    t.live->recording = 15;  // one under the limit: the touch stops the recording
    t.fingers.tap(t.centre(2));
    EXPECT_EQ(std::vector<int>{2}, t.live->stopped);
    // Still the one alert from the first tap, as answering it does not take it off the list.
    EXPECT_EQ(1u, t.live->presented.size());
}

TEST(TileTouches, RemoveMarkAsksAndReportsTheAnswer) {
    TouchArea t;
    t.tile(3)->setIconView(kIconRemove);
    EXPECT_DOUBLE_EQ(0.2, t.tile(3)->alpha());
    // The mark lies on the area, so its frame is in the same coordinates as the tile frames and
    // can be tapped directly.
    kit::Rect icon = t.tile(3)->iconView()->frame();
    // Inside the tile but outside the icon: nothing, and the touch is not passed on.
    t.fingers.tap({t.tile(3)->frame().x() + 4, t.tile(3)->frame().y() + 4});
    EXPECT_TRUE(t.live->presented.empty());
    EXPECT_TRUE(t.controller.got.empty());
    EXPECT_EQ(0, t.holder->began);

    struct Row {
        const char* button;
        bool cancel;
    } answers[] = {{"Yes", false}, {"No", true}};
    for (const Row& r : answers) {
        t.fingers.tap({icon.x() + icon.width() / 2, icon.y() + icon.height() / 2});
        kit::AlertController* alert = t.lastAlert();
        ASSERT_NE(nullptr, alert) << r.button;
        EXPECT_EQ("Are you sure you want to remove the device?", alert->message());
        ASSERT_EQ(2u, alert->actions().size());
        EXPECT_EQ(kit::AlertAction::Style::Default, alert->actions()[0]->style());
        EXPECT_EQ(kit::AlertAction::Style::Cancel, alert->actions()[1]->style());
        EXPECT_TRUE(alert->chooseAction(r.button));
        // The answer is looked for only after the main loop has drained, so that a report posted
        // to the loop is counted as well.
        kit::RunLoop::main().runUntilIdle();
        ASSERT_FALSE(t.live->alertClicks.empty());
        // The second value tells whether the cancel button was chosen: "Yes" reports false and
        // "No" reports true.
        EXPECT_EQ(std::make_pair(304, r.cancel), t.live->alertClicks.back()) << r.button;
    }
    // Tile 3 is reported as channel 4, counted from 1, once per question. It is there for "No" as
    // well as "Yes", so a reader of editChannels must also look at the answer.
    EXPECT_EQ((std::vector<int>{4, 4}), t.live->editChannels);

    t.tile(3)->resetIconView();
    EXPECT_DOUBLE_EQ(1, t.tile(3)->alpha());
    EXPECT_EQ(nullptr, t.tile(3)->iconView());
}

// The limit for a tap is 20 points on each axis, not in a straight line: a move of (20, -20) is
// about 28 points long and still switches, while (21, 0) does not. In a paged view the beginning
// of a touch stays with the tile, moves go on to the live view at once, and the end goes on only
// when it did not count as a tap.
TEST(TileTouches, TapOnAPagedSplitShowsTheChannelAlone) {
    struct Row {
        const char* name;
        bool paged;
        kit::Point moveBy;
        uint16_t vloss;
        bool removeMode, skipRemove;
        std::vector<int> switched;
        std::vector<std::string> toController;
        int toParent;
    } rows[] = {
        {"tap", true, {0, 0}, 0, false, false, {1}, {}, 0},
        {"ends 20 points away (the move is passed on)", true, {20, -20}, 0, false, false, {1}, {"moved"}, 0},
        {"ends 21 points away", true, {21, 0}, 0, false, false, {}, {"moved", "ended"}, 0},
        {"lost channel stays with the tile", true, {0, 0}, 0x2, false, false, {}, {"ended"}, 0},
        {"not paged: up the chain", false, {0, 0}, 0, false, false, {}, {}, 1},
        {"remove mode skips the tile", false, {0, 0}, 0, true, true, {}, {}, 0},
    };
    for (const Row& r : rows) {
        TouchArea t;
        t.live->scrollBack = r.paged;
        t.live->state.vlossMask = r.vloss;
        t.area->bShowRemoveMode = r.removeMode;
        t.tile(1)->bSkipRemove = r.skipRemove;
        kit::Point from = t.centre(1);
        t.fingers.down(1, from);
        // A move is sent only for a real offset. Otherwise the plain tap would also record "moved"
        // in the controller.
        if (r.moveBy.x != 0 || r.moveBy.y != 0) t.fingers.move(1, {from.x + r.moveBy.x, from.y + r.moveBy.y});
        t.fingers.up(1);
        EXPECT_EQ(r.switched, t.live->switchedTo) << r.name;
        EXPECT_EQ(r.toController, t.controller.got) << r.name;
        EXPECT_EQ(r.toParent, t.holder->began) << r.name;
    }
}

// Tile 1's channel is 2, so activeCH 2 means the tapped tile's own channel. If it plays, the tap
// clears activeCH and gives up audioView. If it is active but not held, only the view is taken and
// no command is needed. For another channel activeCH stays 1, and the change to channel 2 shows
// only in the command and the relay.
TEST(TileTouches, TabletAudioMarkMovesTheAudio) {
    struct Row {
        const char* name;
        int activeCH;
        bool holds;
        int activeAfter;
        bool holdsAfter;
        size_t commands;
        int relays;
    } rows[] = {
        {"playing channel: audio off", 2, true, 0, false, 0, 0},
        {"active channel of another tile", 2, false, 2, true, 0, 0},
        {"other channel, held", 1, true, 1, true, 1, 1},
        {"other channel, not held", 1, false, 1, true, 1, 1},
    };
    for (const Row& r : rows) {
        VideoEnvironment env;
        env.isPad = true;
        TouchArea t(env);
        auto pad = std::make_shared<FakePadTile>();
        t.area->setPadTile(pad);
        pad->activeCH = r.activeCH;
        if (r.holds) t.live->audioView = pad;
        t.tile(1)->setIconView(kIconAudio);
        // The mark reads "on" only when both hold: the channel is active and the tablet tile has
        // the audio. That is why audioView is set before the mark is put on.
        EXPECT_EQ(r.holds && r.activeCH == 2 ? "pad_audio_on" : "pad_audio_off", t.tile(1)->iconView()->image().name())
            << r.name;
        t.fingers.tap(t.centre(1));
        EXPECT_EQ(r.activeAfter, pad->activeCH) << r.name;
        EXPECT_EQ(r.holdsAfter, t.live->audioView == pad) << r.name;
        // This has to be an ASSERT, as the pair is read from audioCommands[0] below.
        ASSERT_EQ(r.commands, t.live->audioCommands.size()) << r.name;
        if (r.commands) {
            EXPECT_EQ(std::make_pair(2, true), t.live->audioCommands[0]) << r.name;
        }
        EXPECT_EQ(r.relays, pad->audioRelays) << r.name;
        // The audio selection is switched exactly once per tap, whatever the tap did to the audio
        // itself.
        EXPECT_EQ(1, pad->audioSelectSwitches) << r.name;
    }
}

// The three tiles cover one outcome each: tile 0 is refused through cantRecordIndexes, tile 1 is
// already recording and is stopped, tile 2 is started. Starting goes through the live view but
// stopping through the tablet tile, so live->stopped must stay empty.
TEST(TileTouches, TabletRecordSelectAsksTheTabletTile) {
    VideoEnvironment env;
    env.isPad = true;
    TouchArea t(env);
    auto pad = std::make_shared<FakePadTile>();
    t.area->setPadTile(pad);
    t.area->bShowSelectMode = true;
    pad->cantRecordIndexes = {0};
    t.records[1].record = 1;
    for (int i : {0, 1, 2}) t.tile(i)->setIconView(kIconRecordSelect);
    for (int i : {0, 1, 2}) t.fingers.tap(t.centre(i));
    EXPECT_EQ(std::vector<int>{2}, t.live->started) << "tile 0 cannot record";
    EXPECT_EQ(std::vector<int>{1}, pad->stopped) << "the tablet tile stops its own recording";
    EXPECT_TRUE(t.live->stopped.empty());
}

// The view is paged, so without the add icon a single finger would be kept by the tile. With it
// the route is PassOn, and a tap beside the icon reaches the live view complete, with both its
// beginning and its end.
TEST(TileTouches, AddIconSwallowsTheTap) {
    TouchArea t;
    t.live->scrollBack = true;
    t.tile(0)->setIconView(kIconAddChannel);
    EXPECT_DOUBLE_EQ(1, t.tile(0)->alpha());
    // Unlike the record mark, which lies on the area above a faded tile, this icon belongs to the
    // tile, which stays fully opaque.
    EXPECT_EQ(t.tile(0), t.tile(0)->iconView()->superview());
    // On the icon: its recogniser takes the tap, so the live view never sees it end.
    t.fingers.tap(t.centre(0));
    // Only the end is checked. Whether the beginning arrived is left open, which is why the record
    // is cleared before the second tap.
    EXPECT_EQ(0, std::count(t.controller.got.begin(), t.controller.got.end(), "ended"));
    t.controller.got.clear();
    t.fingers.tap({4, 4});  // beside it: on to the live view
    EXPECT_EQ((std::vector<std::string>{"began", "ended"}), t.controller.got);
}

}  // namespace
