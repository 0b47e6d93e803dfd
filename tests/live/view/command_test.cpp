// The dispatcher and the command workers of a live view: the SET_PARAMETER lines that reach the
// live client, exactly one worker per CGI command, the follow-ups on the test clock, the busy
// state of several commands in flight and the one alert of finishCmdThread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "app/DeviceLogin.h"
#include "compat/Clock.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live_view_support.h"
#include "tests/kit/test_peers.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
using testpeers::eventually;

namespace {

// A simulated device at the sender: records each request block and answers from a script.
struct FakeDevice {
    // Worker threads run the sender while the test thread reads the records, so both sides take
    // this lock. Tests set hold and results without it only before the first command is sent.
    std::mutex lock;
    std::vector<ZKV::_tagZKV_CGIInfo> sent;
    std::vector<int64_t> sentAt;  // the one clock, ms
    std::vector<int> results;     // answers in order; 1 once they run out
    std::string text;             // reply text of a -18
    bool hold = false;            // requests wait until released
    std::condition_variable released;

    // The returned lambda captures this, so the device has to outlive the workers that call it.
    // TearDown ensures that by waiting for them before the fixture's members are destroyed.
    liveview::CommandSender sender() {
        return [this](ZKV::_tagZKV_CGIInfo& info, std::string& reply) {
            std::unique_lock guard(lock);
            // Recorded before the wait below, so a held request already shows in count() and a
            // test can tell that a worker has reached the device.
            sent.push_back(info);
            sentAt.push_back(compat::nowMs());
            // Waiting gives up the mutex, which lets further workers record their requests while
            // earlier ones are held. When hold is false the call returns without unlocking.
            released.wait(guard, [this] { return !hold; });
            int result = 1;
            // Requests that are not held keep the lock from push_back to here, so request n reads
            // results[n - 1]: with {-58}, the first gets -58 and the second gets 1. Requests held
            // together would read the size reached by the time they wake.
            if (sent.size() <= results.size()) result = results[sent.size() - 1];
            if (result == -18) reply = text;
            return result;
        };
    }
    // Takes the lock itself, and std::mutex is not recursive, so tests call this before they lock
    // the device to inspect its records.
    size_t count() {
        std::lock_guard guard(lock);
        return sent.size();
    }
    void release() {
        {
            // Clearing hold under the lock keeps a worker from testing the old value and then
            // going to sleep after the notification has passed.
            std::lock_guard guard(lock);
            hold = false;
        }
        released.notify_all();
    }
};

// Fixture with one camera selected in a view whose CGI sender is the fake device. Commands are
// sent on the test thread, workers block or finish in the device, and their finishing runs when
// the test drains the main loop.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        view = makeCapturingView(host, table);
        view->setCommandSender(device.sender());
        item = makeDevice("cam", 0);
        view->setCurAddrItem(item);
    }
    void TearDown() override {
        // Released first because a test that stops at a failed assertion may leave a request held,
        // and the wait below would then run out.
        device.release();
        EXPECT_TRUE(view->waitCommandsIdle(10s));
        kit::RunLoop::main().runUntilIdle();
    }
    // Runs the main loop until the workers have ended and posted their finishing.
    void settle() {
        // A failed ASSERT here returns from settle() only; the calling test carries on with its
        // next line.
        ASSERT_TRUE(eventually([&] { return view->commandsInFlight() == 0 || workersDone(); }));
        ASSERT_TRUE(view->waitCommandsIdle(10s));
        kit::RunLoop::main().runUntilIdle();
    }
    // The zero timeout makes this a poll that does not block.
    bool workersDone() { return view->waitCommandsIdle(0s); }
    void recorderChannel(int channel) { showRecorderChannel(*view, *item, channel); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
    FakeDevice device;
};

TEST_F(Commands, SessionCommandsGoAsSetParameterLines) {
    item->bFrameCtrlFlag = 1;
    item->bFrameCtrlOff = 1;
    item->streamPath = 1;
    // Command 43 is sent below with zero as its second argument, so the 3 expected in its video_ch
    // line comes from the record.
    view->liveInfoRecord(1)->curChannel = 3;
    view->sendDeviceCommand(44, 15, 0, false, false, false);
    view->sendDeviceCommand(44, 20, 0, false, false, false);
    view->sendDeviceCommand(43, 0, 0, false, false, false);
    view->sendDeviceCommand(46, 0, 0, false, false, false);
    view->sendDeviceCommand(7, 1018, 0, false, false, false);
    // With bFrameCtrlOff at 1 the same command asks for ON; at 0 it asks for OFF.
    item->bFrameCtrlOff = 0;
    view->sendDeviceCommand(7, 1018, 0, false, false, false);
    const std::vector<Line> expected{{1, "resolution", "hd1080p"}, {1, "profile", "1"},   {1, "video_ch", "3"},
                                     {1, "video_source", "PC"},    {1, "FrameRateCtrl", "ON"}, {1, "FrameRateCtrl", "OFF"}};
    EXPECT_EQ(takeLines(), expected);
    EXPECT_EQ(device.count(), 0u);
    // The last action and index are noted even when a command goes out as a session line and
    // starts no worker.
    EXPECT_EQ(view->iCmdActionID.load(), 7);
    EXPECT_EQ(view->iCmdIndex.load(), 1018);
}

TEST_F(Commands, RefusedWhileRotatingAndIgnoredByTheTabletGrid) {
    view->bSeqTimerRun = true;
    view->bRotating = true;
    view->sendDeviceCommand(44, 15, 0, false, false, false);
    // The refusal comes before any state changes: the sequence keeps running and the action ID
    // stays 0.
    EXPECT_TRUE(view->bSeqTimerRun);
    EXPECT_EQ(view->iCmdActionID.load(), 0);
    view->bRotating = false;

    view->sendDeviceCommand(44, 0, 0, false, true, false);  // a sequence tick keeps the sequence
    EXPECT_TRUE(view->bSeqTimerRun);
    view->sendDeviceCommand(44, 0, 0, false, false, false);  // sends nothing, still stops it
    EXPECT_FALSE(view->bSeqTimerRun);

    // Both routes are tried on the tablet: 44 would be a session line and 21 a CGI request.
    // Neither may leave the view.
    host->pad = true;
    view->sendDeviceCommand(44, 15, 0, false, false, false);
    view->sendDeviceCommand(21, 5, 0, false, false, false);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(view->commandsInFlight(), 0);
    EXPECT_EQ(device.count(), 0u);
}

TEST_F(Commands, PTZWithoutAChannelRecordStartsNoWorker) {
    view->setCurAddrItem(nullptr);
    view->sendDeviceCommand(7, 54, 0, false, false, false);
    EXPECT_EQ(view->commandsInFlight(), 0);
    // With no worker there is no finishing to clear the busy flag, so it must not be set on this
    // path.
    EXPECT_FALSE(view->bProcessCmd);
    EXPECT_TRUE(view->waitCommandsIdle(0s));
    EXPECT_EQ(device.count(), 0u);
}

TEST_F(Commands, OneWorkerPerCGICommandAndBusyUntilTheLastEnds) {
    device.hold = true;
    view->sendDeviceCommand(21, 5, 0, false, false, false);
    view->sendDeviceCommand(25, 1, 0, false, false, false);
    // Both commands are counted by the time the calls return, so the busy state does not depend on
    // how soon the threads start.
    EXPECT_EQ(view->commandsInFlight(), 2);
    EXPECT_TRUE(view->bProcessCmd);
    // The first request is still held when the second arrives, which shows that the two workers
    // run side by side.
    ASSERT_TRUE(eventually([&] { return device.count() == 2; }));
    device.release();
    ASSERT_TRUE(view->waitCommandsIdle(10s));
    // The busy state is cleared by the finishing posted to the main loop, so waiting for the
    // threads alone is not enough.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->commandsInFlight(), 0);
    EXPECT_FALSE(view->bProcessCmd);
    // 25 then the LED key follow-up: the LED auto flag was clear.
    EXPECT_EQ(device.count(), 3u);
    EXPECT_TRUE(view->commandMessages.empty());
    auto record = view->liveInfoRecord(1);
    // Successful commands are written back to the channel's record: the intensity 5 is the value
    // sent with command 21.
    EXPECT_EQ(record->capability.ch[0].irMode, 0);
    EXPECT_EQ(record->capability.ch[0].irIntensity, 5);
    EXPECT_EQ(record->capability.ch[0].bLEDAuto, 1);
}

TEST_F(Commands, SerialStopIsRepeatedTwiceTwoTenthsApart) {
    kit::TestClock clock;
    recorderChannel(3);
    view->sendDeviceCommand(7, 47, 0, false, false, false);
    // Waiting for the clock's waiter matters: if time moved before the worker began its pause, the
    // pause would start at the later time and this advance would not end it.
    ASSERT_TRUE(eventually([&] { return device.count() == 1 && clock.clock().waiterCount() == 1; }));
    clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return device.count() == 2 && clock.clock().waiterCount() == 1; }));
    clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return device.count() == 3; }));
    settle();
    std::lock_guard guard(device.lock);
    // The send times come from the same clock the test advances, so the gaps are exactly 200 ms
    // however slowly the threads run.
    EXPECT_EQ(device.sentAt[1] - device.sentAt[0], 200);
    EXPECT_EQ(device.sentAt[2] - device.sentAt[1], 200);
    for (const auto& info : device.sent) {
        EXPECT_EQ(info.iCGICatagoryID, 2);
        EXPECT_EQ(info.parameter.cmd.commandIndex, 47);
        EXPECT_EQ(info.parameter.cmd.subChannel, 3);
    }
    // The first repeat, sent[1], carries turbo set to 1.
    EXPECT_EQ(device.sent[1].parameter.cmd.turbo, 1);
}

// Each case sends one command and checks the message its result produces. A -18 shows the device's
// own text, or the general error when that text is empty; -60 is silent, like 1.
TEST_F(Commands, ResultsAndTheirMessages) {
    struct Case {
        const char* name;
        std::vector<int> results;
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"success", {1}, "", {}},
        {"-60 counts as success", {-60}, "", {}},
        {"device refusal with text", {-18}, "Disk busy", {"Disk busy"}},
        {"device refusal without text", {-18}, "", {"Command sending error!"}},
        {"forbidden", {-63}, "", {"Forbidden!"}},
        {"push video", {-27}, "", {"This function is not supported when Push Video is on!"}},
        {"other", {-7}, "", {"Command sending error!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(device.lock);
            // Emptying the list also restarts the script, since answers are picked by the number
            // of requests recorded.
            device.sent.clear();
            device.results = c.results;
            device.text = c.text;
        }
        view->commandMessages.clear();
        view->sendDeviceCommand(21, 5, 0, false, false, false);
        settle();
        EXPECT_EQ(view->commandMessages, c.messages);
        EXPECT_FALSE(view->bProcessCmd);
        // An alert still showing suppresses the next message, so without this reset the cases
        // after the first failure would record none.
        view->bBaseAlertShow = false;
        view->baseAlert.reset();
    }
}

TEST_F(Commands, OneAlertAtATime) {
    // Both commands get the same refusal, so the expected message does not depend on which worker
    // reaches the device first.
    device.results = {-63, -63};
    view->sendDeviceCommand(21, 5, 0, false, false, false);
    view->sendDeviceCommand(22, 307, 0, false, false, false);
    settle();
    EXPECT_EQ(view->commandMessages, std::vector<std::string>{"Forbidden!"});
    EXPECT_TRUE(view->bBaseAlertShow);
}

TEST_F(Commands, PictureClickRunsItsSecondPassAfterOneSecond) {
    kit::TestClock clock;
    recorderChannel(2);
    view->sendDeviceCommand(7, 62, 1, false, false, false);
    ASSERT_TRUE(eventually([&] { return device.count() == 1 && clock.clock().waiterCount() == 1; }));
    // The second request is sent only after this pause; until then the worker sits on the test
    // clock with one request recorded.
    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return device.count() == 2; }));
    settle();
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.sent[0].iCGIActionID, 5);
    // The passes are different requests: action 5 first, then action 7 carrying the clicked index
    // 62.
    EXPECT_EQ(device.sent[1].iCGIActionID, 7);
    EXPECT_EQ(device.sent[1].parameter.cmd.commandIndex, 62);
    EXPECT_EQ(device.sentAt[1] - device.sentAt[0], 1000);
}

TEST_F(Commands, AutoMoveStopRefusedWith58IsSentAgain) {
    kit::TestClock clock;
    recorderChannel(1);
    // Only the first answer is scripted. The repeated stop gets the default 1, which ends the
    // worker without another advance of the clock.
    device.results = {-58};
    view->xAMSpeed = 40;
    view->sendDeviceCommand(7, 47, 0, false, false, true);
    ASSERT_TRUE(eventually([&] { return device.count() == 1 && clock.clock().waiterCount() == 1; }));
    clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return device.count() == 2; }));
    settle();
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.sent[1].parameter.cmd.autoMoveOn, 1);
    // The repeated stop still carries the auto-move speed set on the view, not a zeroed one.
    EXPECT_EQ(device.sent[1].parameter.cmd.xSpeed, 40);
    EXPECT_FALSE(view->bProcessCmd);
}

}  // namespace

namespace {

// The feature bar the view owns: laid out for the shown camera's function list when the login
// asks, its clicks go through the dispatcher to a command worker.
TEST_F(Commands, FeatureBarLaysOutAndReachesTheDispatcher) {
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        auto& row = record->capability.ch[0];
        row.bMobileIcon = 1;  // flag 36: the function list is valid
        const char list[] = "autopan,z+,preset";
        // sizeof counts the terminating zero, so 18 bytes are allocated and copied for the 17
        // characters.
        row.pMobileIcon = new char[sizeof list];
        std::memcpy(row.pMobileIcon, list, sizeof list);
    }
    view->bPTZFunctionPermit = true;
    view->updatePTZButtonPosition();
    auto bar = view->featureBar();
    ASSERT_TRUE(bar);
    // The order is part of the check. Tag 24, clicked below, arrives at the device as command
    // index 24.
    EXPECT_EQ(bar->tags(), (std::vector<int>{1011, 24, 30, 1000}));
    bar->ButtonClicked(24);
    settle();
    ASSERT_EQ(device.count(), 1u);
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.sent[0].iCGIActionID, 7);
    EXPECT_EQ(device.sent[0].parameter.cmd.commandIndex, 24);
}

}  // namespace

namespace {

// The auto-move steps of a drag go through the serial cmdQueue: while the device holds the
// first request no other is sent; then they reach it in order, faster each time, the stop last.
TEST_F(Commands, AutoMoveStepsRunOneAtATimeInOrderStopLast) {
    recorderChannel(1);
    device.hold = true;
    using livecontrols::GestureCall;
    // The first argument of each call reaches the device as commandIndex and the second as xSpeed,
    // which is how the loop below recognises the steps.
    view->runGestureCalls({GestureCall::queued(1, 10, 0, 1), GestureCall::queued(1, 20, 0, 2),
                           GestureCall::queued(1, 30, 5, 3), GestureCall::queued(47, 30, 5, 0)});
    ASSERT_TRUE(eventually([&] { return device.count() == 1; }));
    // The running operation still counts: one blocked in the device and three behind it make four.
    EXPECT_EQ(view->cmdQueue().operationCount(), 4u);
    EXPECT_EQ(device.count(), 1u);
    device.release();
    // The queue is drained before settle(), because a step still queued could send after the
    // workers had been found idle.
    ASSERT_TRUE(view->cmdQueue().waitUntilAllOperationsAreFinished(10s));
    settle();
    std::lock_guard guard(device.lock);
    // The three steps in order, then only the stop (which the worker repeats as the device wants).
    ASSERT_GE(device.sent.size(), 4u);
    const int speeds[] = {10, 20, 30};
    // The loop covers repeats as well, so a movement step arriving after the stop would fail the
    // test.
    for (size_t i = 0; i < device.sent.size(); ++i) {
        const auto& cmd = device.sent[i].parameter.cmd;
        EXPECT_EQ(device.sent[i].iCGIActionID, 7) << i;
        EXPECT_EQ(cmd.autoMoveOn, 1) << i;
        if (i < 3) {
            EXPECT_EQ(cmd.commandIndex, 1) << i;
            EXPECT_EQ(cmd.xSpeed, speeds[i]) << i;
        } else {
            EXPECT_EQ(cmd.commandIndex, 47) << i;
        }
    }
}

}  // namespace

namespace {

// A finger dragged on the picture of a camera that can auto-move: a command at each 40-point
// step, in order and faster each time, reaches the device through cmdQueue; the stop comes last.
TEST_F(Commands, AutoMoveDragReachesTheDeviceStepByStepStopLast) {
    recorderChannel(1);
    item->loginState = app::login::KORVEL_STATE_PLAYING;
    // The flag is written by byte offset, so this line and the check of byte 43 depend on the
    // channel structure's layout.
    reinterpret_cast<uint8_t*>(&view->liveInfoRecord(1)->capability.ch[0])[42] = 1;  // auto move supported
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    window->setRootViewController(view);
    window->makeKeyAndVisible();
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(view->myView);
    // The picture area is set by hand; its width of 320 is the divisor in the expected speeds.
    view->myView->rectImage = kit::Rect{0, 0, 320, 180};
    // Touches are given in window coordinates, so the picture's rectangle is converted before the
    // drag points are taken from it.
    const kit::Rect picture = view->myView->convertRectTo(view->myView->rectImage, window.get());
    view->bPTZFunctionPermit = true;
    view->setBPTZSwipeOn(true);
    kit::SyntheticTouches fingers(*window);
    // The finger travels 240 points at constant height, which is six steps of 40.
    fingers.drag({picture.x() + 10, picture.y() + 90}, {picture.x() + 250, picture.y() + 90}, 0.6, 12);
    ASSERT_TRUE(view->cmdQueue().waitUntilAllOperationsAreFinished(10s));
    settle();
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&view->liveInfoRecord(1)->capability.ch[0])[43], 1) << "auto move on";
    {
        std::lock_guard guard(device.lock);
        // Fractions are cut off: step 1 gives 255 x 40 / 320 = 31.875, sent as 31, and step 6
        // gives 191.25, sent as 191.
        const int speeds[] = {31, 63, 95, 127, 159, 191};  // 255 x 40k / 320
        ASSERT_GE(device.sent.size(), 7u);
        for (size_t i = 0; i < device.sent.size(); ++i) {
            const auto& cmd = device.sent[i].parameter.cmd;
            EXPECT_EQ(cmd.autoMoveOn, 1) << i;
            if (i < 6) {
                EXPECT_EQ(cmd.commandIndex, 54) << i;
                EXPECT_EQ(cmd.xSpeed, speeds[i]) << i;
            } else {
                EXPECT_EQ(cmd.commandIndex, 47) << i;
            }
        }
    }
    // The window is local to the test while the fixture keeps the view for TearDown, so the two
    // are separated before the window goes.
    window->setRootViewController(nullptr);
}

}  // namespace
