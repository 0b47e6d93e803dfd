// The playback engine's interface: record layout, session ids and slots, the refusals of
// ZKVPB_DL_Add and ZKVPB_VideoCutter, the control lock's time-out, a session that logs in to
// devsim's recorder, and create/destroy cycles that leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "playback/engine/ZKVPB.h"
#include "EngineTestSupport.h"
#include "playback/engine/ZKVPBEngine.h"
#include "tests/support/DevSim.h"
#include "tests/support/ProcessUse.h"

namespace {

// ZKVPB_DL_Add compares the size its caller passes with 1648, so a field added, removed or
// realigned in these records breaks callers. These asserts turn such a change into a compile
// error.
static_assert(sizeof(tagZKVPB_Init) == 80);
static_assert(sizeof(tagZKVPB_DL) == 1648);
static_assert(sizeof(_tagZKVPB_GetThumbnail) == 1064);
static_assert(sizeof(tagZKVPB_Cutter) == 800);

// Each test gets its own created and initialised engine. TearDown looks at handle.engine first
// because ZKVPB_Destroy clears that pointer, so a test may destroy the handle itself.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZKVPB_Create(&handle), 1);
        tagZKVPB_Init init{};
        init.flags = 0x1FE0000;
        ASSERT_EQ(ZKVPB_Initial(&handle, &init), 1);
    }
    void TearDown() override {
        if (handle.engine) ZKVPB_Destroy(&handle);
    }

    // A block for a recorder on `port`, channels "1,2".
    tagZKVPB_DL block(int port = 1) { return enginetest::recorderBlock(port); }

    ZKVPB_HANDLE handle;
};

// Two id ranges map onto slots 1 to 32: 101..132 give id - 100, and 201..216 give id - 184. So 117
// and 201 both name slot 17. The table tests both edges of each range, and everything outside them
// gives -1.
TEST(EngineIds, SessionIdsMapToSlots) {
    struct Case {
        int id, slot;
    } const cases[] = {{100, -1}, {101, 1}, {116, 16}, {117, 17}, {132, 32}, {133, -1}, {200, -1},
                       {201, 17}, {216, 32}, {217, -1}, {0, -1},  {-5, -1}};
    for (const Case& c : cases) EXPECT_EQ(ZKVPB::slotOfId(c.id), c.slot) << c.id;
}

TEST_F(Engine, AddRefusesBadBlocksBeforeTouchingTheDevice) {
    compat::LogCapture log;
    tagZKVPB_DL dl = block();
    int id = 101;
    dl.ch = nullptr;
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, 1647, 2), 0) << "a null channel text first, whatever the size";
    // The null channel and the wrong size both answer 0, so only the missing size message proves
    // that the channel text was checked first.
    EXPECT_FALSE(log.contains("pParam3"));
    dl.ch = "1";
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, 1647, 2), 0);
    EXPECT_TRUE(log.contains("ZKVPB, pParam3(1647) != sizeof(tagZKVPB_DL)(1648) !!"));
    // These are the nearest ids outside the two valid ranges. They answer -1, unlike the 0 of a
    // refused block.
    for (int bad : {100, 133, 200, 217}) {
        id = bad;
        EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), -1) << bad;
    }
    id = 101;
    std::strcpy(dl.EndTime, dl.StartTime);
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 0) << "an empty range";
    std::strcpy(dl.EndTime, "2024-01-02 04:04:05");
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 0) << "a range text in another form";
    // Stop answers 0 for an empty slot, which shows that none of the refused adds left a session
    // in slot 1.
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 0) << "nothing was added";
}

// A bad id answers -1 in all three DL calls, but a valid id with an empty slot differs by call:
// Control and Stop give 0, while AVControl gives 1. Callers therefore can't read 1 from AVControl
// as proof that a session exists.
TEST_F(Engine, SessionsOfEmptyOrBadSlots) {
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 100, 0, 0, 0), -1);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 0, 0, 0), 0);
    EXPECT_EQ(ZKVPB_DL_AVControl(&handle, 133, 3, 0, 0), -1);
    EXPECT_EQ(ZKVPB_DL_AVControl(&handle, 101, 3, 0, 0), 1);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 99), -1);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 0);
    EXPECT_EQ(ZKVPB_Stop(&handle, 17), 0);
    EXPECT_EQ(ZKVPB_Stop(&handle, 0), 0);
    EXPECT_EQ(ZKVPB_Stop(&handle, 19), 0);
    EXPECT_EQ(ZKVPB_GetThreadCount(&handle), 0);
}

// Parameter checks come before the choice of writer: clip.avi gives -1 with MinDisk 0, but -2 with
// MinDisk 1. The extension match is case-sensitive and needs at least one character before it.
TEST_F(Engine, CutterRules) {
    struct Case {
        const char* name;
        const char* out;
        const char* start;
        const char* end;
        int minDisk;
        int result;
    } const cases[] = {
        {"five characters ending .mp4", "a.mp4", "", "", 1, -1},
        {".mp4 alone", ".mp4", "", "", 1, -2},
        {"upper-case extension", "clip.MP4", "", "", 1, -2},
        {"another extension", "clip.mkv", "", "", 1, -2},
        {"start without end", "clip.mov", "2024 01 02 03 04 05", "", 1, -1},
        {"MinDisk 0", "clip.avi", "", "", 0, -1},
        {"start and end", "clip.mov", "2024 01 02 03 04 05", "2024 01 02 03 05 05", 1, -1},
        {"recording copy has no writer", "clip.zkv", "", "", 1, -2},
        {"AVI has no writer", "clip.avi", "", "", 1, -2},
    };
    compat::LogCapture log;
    for (const Case& c : cases) {
        tagZKVPB_Cutter cut{};
        // The source doesn't exist, so a request that passes every check still ends in -1 when the
        // open fails. That is the same code as a parameter error, which is why the log is examined
        // after the loop.
        std::strcpy(cut.ZKVFile, "/nonexistent/source.zkv");
        cut.chan = 1;
        std::strcpy(cut.OutFile, c.out);
        std::strcpy(cut.Time[0], c.start);
        std::strcpy(cut.Time[1], c.end);
        cut.MinDisk = c.minDisk;
        cut.MaxSingleFile = 100;
        EXPECT_EQ(ZKVPB_VideoCutter(&handle, &cut), c.result) << c.name;
    }
    EXPECT_TRUE(log.contains("[ZKVPB] param error! "));
    EXPECT_TRUE(log.contains("[ZKVPB] Output format only support zkv, avi, mov or mp4!!"));
    EXPECT_TRUE(log.contains("cannot open /nonexistent/source.zkv")) << "a valid request reached the source";
    EXPECT_EQ(ZKVPB_VideoCutter(&handle, nullptr), -1);
}

// The first login is answered with status 216 and the next with 200, so one test can see a failed
// add followed by a good one. Port 0 leaves the choice of a free port to the system, and tests
// read it from sim.port().
const char* kRecorderScenario = R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
    "http": {"routes": []},
    "recorder": {"user": "admin", "password": "admin123", "product": {"Product-ID": "DVR16"},
                 "video_sources": 12, "overrides": {"/Login.cgi": [{"status": 216}, {"status": 200, "body": "Product-ID=DVR16\nVideo-NbrOfSources=12\n"}]}}})";

TEST_F(Engine, AddLogsInAndSharesSlotsBetweenIdRanges) {
    testsupport::DevSim sim(kRecorderScenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    tagZKVPB_DL dl = block(sim.port());
    int id = 117;
    // Status 216 reaches the caller as -16.
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), -16) << "the device's status comes back";
    EXPECT_EQ(dl.video_NbrOfSources, -7) << "a failed add leaves the block";
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 117), 0) << "a failed add leaves the slot empty";

    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
    EXPECT_EQ(dl.video_NbrOfSources, 12);
    // Two logins, then the download's three requests (device information, video, download).
    ASSERT_TRUE(sim.waitForCaptured(5));
    // The count is taken only after all five requests have arrived. Taken earlier, a late download
    // request would raise it and look like traffic from the repeated adds below.
    const size_t logins = sim.captured().size();
    id = 201;
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << "201 names the occupied slot 17";
    id = 117;
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1);
    // Adding to an occupied slot answers 1, just as a real add does, so the unchanged request
    // count is what tells them apart.
    EXPECT_EQ(sim.captured().size(), logins) << "an occupied slot adds nothing";
    EXPECT_EQ(ZKVPB_DL_AVControl(&handle, 201, 1, 0, 0), 1);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 201), 1);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 117), 0) << "stopped through the other id";
}

TEST_F(Engine, CannedLoginReplyNeedsNoDevice) {
    // The recorder answers the download request only: the login is the canned reply.
    testsupport::DevSim sim(kRecorderScenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    tagZKVPB_DL dl = block(sim.port());
    // Content-Length 21 is the exact body length, counting the final newline. If the add logged in
    // over the network instead, the scenario's first login answer, 216, would make it fail.
    dl.loginReply = "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\nVideo-NbrOfSources=6\n";
    int id = 101;
    EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1);
    EXPECT_EQ(dl.video_NbrOfSources, 6);
    EXPECT_EQ(sim.captured().size(), 1u) << "only the download request reached the recorder";
}

TEST_F(Engine, ControlAnswersMinusOneWhenTheSessionLockTimesOut) {
    testsupport::DevSim sim(kRecorderScenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    tagZKVPB_DL dl = block(sim.port());
    dl.loginReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    int id = 101;
    ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1);
    // The slot owns the session. This raw pointer is good only until the session is stopped or the
    // engine destroyed.
    CZKVcLoadPlayback* session = handle.engine->slots[1].get();
    ASSERT_NE(session, nullptr);

    // The manual clock is installed after the add, so that only the lock wait depends on it and
    // the network work before it runs on ordinary time.
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    // A successful wait with a zero time-out takes the event without blocking. The session then
    // stays locked until SetEvent.
    ASSERT_EQ(WaitForSingleObject(session->m_hLockEvent, 0), WAIT_OBJECT_0) << "another control holds the session";
    // Cleared here so that finding it true later proves the timed-out control set it.
    ZKVPB::displayRestart = false;
    // 99 is none of the results expected from the control, so it marks a call that hasn't
    // returned.
    std::atomic<int> result{99};
    std::thread control([&] { result = ZKVPB_DL_Control(&handle, 101, 0, 0, 0); });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    // The clock may move only once the control is waiting, or its deadline would be counted from
    // the later time. 29999 ms leaves it 1 ms short of the 30 s limit, and the next 2 ms bring it
    // to 30001.
    clock.advance(std::chrono::milliseconds(29999));
    EXPECT_EQ(result.load(), 99) << "still waiting before 30 s";
    clock.advance(std::chrono::milliseconds(2));
    control.join();
    EXPECT_EQ(result.load(), -1) << "a time-out is a failure, not success";
    EXPECT_TRUE(ZKVPB::displayRestart.load()) << "the display clock is reset either way";
    SetEvent(session->m_hLockEvent);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 0, 0, 0), 0) << "with the lock free the session answers";
}

// A control waiting on one session (its lock held by a control stuck in a network wait) does
// not hold up a control of another session.
TEST_F(Engine, AControlWaitingOnOneSessionLeavesTheOthersFree) {
    testsupport::DevSim sim(kRecorderScenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    tagZKVPB_DL dl = block(sim.port());
    dl.loginReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Ids 101 and 102 give slots 1 and 2, two sessions with separate locks.
    for (int id : {101, 102}) ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << id;
    CZKVcLoadPlayback* stuck = handle.engine->slots[ZKVPB::slotOfId(101)].get();
    ASSERT_NE(stuck, nullptr);

    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    ASSERT_EQ(WaitForSingleObject(stuck->m_hLockEvent, 0), WAIT_OBJECT_0);
    std::atomic<int> first{99}, second{99};
    std::thread waiting([&] { first = ZKVPB_DL_Control(&handle, 101, 0, 0, 0); });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    std::thread other([&] { second = ZKVPB_DL_Control(&handle, 102, 0, 0, 0); });
    // This limit uses real time because the manual clock stands still. If the second control were
    // blocked, the test would fail after 10 s rather than hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (second == 99 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(second.load(), 0) << "the other session answered while the first one waits";
    EXPECT_EQ(first.load(), 99);
    // Passing the 30 s limit is what ends the first control, so this must come before the join,
    // which would otherwise never return.
    clock.advance(std::chrono::seconds(31));
    waiting.join();
    other.join();
    EXPECT_EQ(first.load(), -1);
    // The lock is handed back before TearDown destroys the session.
    SetEvent(stuck->m_hLockEvent);
}

TEST(EngineLife, ManyCreateDestroyCyclesLeaveNothing) {
    compat::LogCapture log;  // keeps the cycles' lines off the console
    // The baseline is taken after the log capture exists and before the first engine, so any
    // difference at the end comes from the cycles.
    const size_t descriptors = testsupport::openDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        ZKVPB_HANDLE handle;
        ASSERT_EQ(ZKVPB_Create(&handle), 1);
        tagZKVPB_Init init{};
        // Odd cycles initialise with another OEM type, so both settings go through create and
        // destroy.
        if (i % 2) init.oemtype = 3;
        ASSERT_EQ(ZKVPB_Initial(&handle, &init), 1);
        ASSERT_EQ(ZKVPB_Destroy(&handle), 1);
        ASSERT_EQ(handle.engine, nullptr);
    }
    // The OEM type is set without a handle and outlives the engines. Resetting it keeps the last
    // cycle's 3 from reaching later tests.
    ZKV::ZKV_SetOemType(0);
    EXPECT_EQ(testsupport::openDescriptorCount(), descriptors);
    EXPECT_TRUE(log.contains("[PB] Exit out."));
    ZKVPB_HANDLE empty;
    // A handle that was never created is refused with 0 by both calls, even when the init record
    // is null.
    EXPECT_EQ(ZKVPB_Destroy(&empty), 0);
    EXPECT_EQ(ZKVPB_Initial(&empty, nullptr), 0);
}

}  // namespace
