// Firmware-upgrade tracking against scripted device replies (tools/devsim), on a manual clock so
// that the paced polls take no real time; its pure rules as tables; the device clock; and the
// firmware-upgrade race on loopback.
#include <gtest/gtest.h>

#include <cstring>

#include "app/FirmwareUpgrade.h"
#include "app/LoginSideTasks.h"
#include "device/CGIRecords.h"
#include "session_support.h"
#include "side_tasks_support.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;
using testsupport::makeEntry;
using ZKV::_tagZKV_UpGradeFW;

namespace {

// ---------------------------------------------------------------------------------------------
// Pure rules.

TEST(FirmwareRules, InstallationProgressAsATable) {
    // Each case fills a record, runs computeInstallProgress once and checks the bar and the stage
    // base. With a total, the finished items count in full and the current one in part: total 4,
    // index 2, value 50 gives 25 + 12.5 = 37. In the half mode the installation owns only the
    // second half of the bar, so the same reply gives 50 + 18.75 = 68.
    struct Case {
        const char* name;
        bool half;
        int32_t total, index, value, percent;
        const char* step;          // the reply's step name
        const char* lastStep;      // seen on an earlier pass
        // Used when the reply has no total but names its steps. A new name moves the base on by 25
        // points, and the value adds its share of the next 25: base 50 with value 40 gives 60. In
        // the half mode this is halved and added to 50, so base 25 with value 0 gives 62.
        int32_t stageBase;
        // Matters for the rows whose index lies outside 1..total: those expect the old progress to
        // stay, 61 and 7 here.
        int32_t progressBefore;
        int32_t expected;
        int32_t expectedStageBase;
    } cases[] = {
        {"upgrade after a full download", true, 4, 2, 50, 100, "kernel", "", 0, 50, 68, 0},
        {"busy device, same reply", false, 4, 2, 50, 100, "kernel", "", 0, 0, 37, 0},
        {"first item, nothing done yet", true, 4, 1, 0, 100, "kernel", "", 0, 50, 50, 0},
        {"last item complete", true, 4, 4, 100, 100, "kernel", "", 0, 50, 100, 0},
        {"index beyond total leaves it", true, 4, 5, 50, 100, "kernel", "", 0, 61, 61, 0},
        {"index 0 leaves it", false, 3, 0, 50, 100, "kernel", "", 0, 7, 7, 0},
        {"named steps: first name", true, 0, 0, 40, 100, "kernel", "", 0, 50, 55, 0},
        {"named steps: same name", true, 0, 0, 80, 100, "kernel", "kernel", 0, 55, 60, 0},
        {"named steps: next name, 12.5 points", true, 0, 0, 0, 100, "rootfs", "kernel", 0, 60, 62, 25},
        {"named steps, busy device: 25 points", false, 0, 0, 0, 0, "rootfs", "kernel", 25, 0, 50, 50},
        {"named steps, busy device, with value", false, 0, 0, 40, 0, "rootfs", "rootfs", 50, 0, 60, 50},
        {"hostile numbers stay in range", false, 1, 1, 2147483647, 2147483647, "x", "", 0, 0, 2147483647, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _tagZKV_UpGradeFW fw{};
        fw.iTotal = c.total;
        fw.iIndex = c.index;
        fw.iItemValue = c.value;
        fw.iPercent = c.percent;
        fw.iStageBase = c.stageBase;
        fw.iProgress = c.progressBefore;
        // The step names go into fixed char arrays; snprintf bounded by sizeof cuts a long name
        // and still terminates it.
        std::snprintf(fw.chItemName, sizeof fw.chItemName, "%s", c.step);
        std::snprintf(fw.chLastItemName, sizeof fw.chLastItemName, "%s", c.lastStep);
        app::computeInstallProgress(fw, c.half);
        EXPECT_EQ(fw.iProgress, c.expected);
        EXPECT_EQ(fw.iStageBase, c.expectedStageBase);
        // Without a total the function has to store the step name in the record, because the next
        // pass finds a change of step by comparing against chLastItemName.
        if (c.total < 1) {
            EXPECT_STREQ(fw.chLastItemName, c.step);
        }
    }
}

// Maps the device's status text to what one polling pass does next. A missing status is no
// failure, it just waits for the next poll. The -100 and -101 set here are what finishReport later
// turns into a silent end or a failure message.
TEST(FirmwareRules, LastFirmwareStatusesAsATable) {
    struct Case {
        const char* status;
        app::PassEnd end;
        // No value means that the status itself brings no result. UpgradeFinish is such a case: it
        // ends the tracking, and the run against the simulator further down finishes with iResult
        // 1.
        std::optional<int32_t> result;
        bool redraw;
    } cases[] = {
        {nullptr, app::PassEnd::pause, std::nullopt, false},
        {"LastFirmwareAvailable", app::PassEnd::end, -100, false},
        {"IsLastFirmware", app::PassEnd::end, -100, false},
        {"CheckFail", app::PassEnd::end, -101, false},
        {"DownloadFail", app::PassEnd::end, -101, false},
        {"UpgradeFinish", app::PassEnd::end, std::nullopt, false},
        {"Downloading", app::PassEnd::pause, std::nullopt, true},
        {"CheckFailed", app::PassEnd::pause, std::nullopt, true},  // exact texts only
    };
    for (const Case& c : cases) {
        // The null row needs a label of its own, so that a failure names the case.
        SCOPED_TRACE(c.status ? c.status : "(none)");
        const app::LastFirmwareStep step = app::lastFirmwareStep(c.status);
        EXPECT_EQ(step.end, c.end);
        EXPECT_EQ(step.result, c.result);
        EXPECT_EQ(step.redraw, c.redraw);
    }
}

// The device's disk list: "Disk A" (hdd1) and "Disk B" (hdd2).
void listTwoDisks(ZKV::_tagZKV_NVRHDDInfo& disks) {
    // iCount bounds the valid rows; rows at or past it must not be looked at, which the disk table
    // checks with a third, uncounted row.
    disks.iCount = 2;
    std::snprintf(disks.row[0].chName, 32, "Disk A");
    std::snprintf(disks.row[0].chID, 32, "hdd1");
    std::snprintf(disks.row[1].chName, 32, "Disk B");
    std::snprintf(disks.row[1].chID, 32, "hdd2");
}

// Checks which text the list shows while a disk is cleaned. States 0 and 1 end the tracking, the
// others pause until the next poll. States 6 and 7 carry a disk and a percentage, and need both to
// give a text.
TEST(FirmwareRules, DiskCleanStatesAsATable) {
    ZKV::_tagZKV_NVRHDDInfo disks{};
    listTwoDisks(disks);
    // A lookup that ran past iCount would turn "hdd3" into "Hidden". The row with detail "hdd3"
    // expects "Format hdd3 45%" instead, so the search has to stop after two rows.
    std::snprintf(disks.row[2].chName, 32, "Hidden");  // beyond iCount
    std::snprintf(disks.row[2].chID, 32, "hdd3");
    struct Case {
        int status;
        const char* detail;
        int progress;
        // Decides how the detail is read. With 98 it is a disk ID that is looked up in the list,
        // so "hdd2" becomes "Disk B"; with 100 it is a bare number that gets the prefix "HDD", so
        // "2" becomes "HDD2", though the list is passed in as well.
        uint16_t id;
        app::PassEnd end;
        // No value means there is nothing to show for this pass, as for state 6 with an empty
        // detail or with a progress of 0.
        std::optional<std::string> text;
    } cases[] = {
        {0, "", 0, 98, app::PassEnd::end, std::nullopt},
        {1, "", 0, 98, app::PassEnd::end, std::nullopt},
        {2, "hdd1", 0, 98, app::PassEnd::pause, std::nullopt},
        {3, "", 0, 98, app::PassEnd::pause, "Progress"},
        {4, "", 0, 98, app::PassEnd::pause, "Formatting"},
        {5, "", 0, 98, app::PassEnd::pause, "Scanning"},
        {6, "hdd2", 45, 98, app::PassEnd::pause, "Format Disk B 45%"},
        {7, "hdd1", 5, 98, app::PassEnd::pause, "Scan Disk A 5%"},
        {6, "hdd3", 45, 98, app::PassEnd::pause, "Format hdd3 45%"},  // no listed disk: as it came
        {6, "2", 45, 100, app::PassEnd::pause, "Format HDD2 45%"},
        {7, "2", 99, 100, app::PassEnd::pause, "Scan HDD2 99%"},
        {6, "", 45, 100, app::PassEnd::pause, std::nullopt},
        {6, "2", 0, 100, app::PassEnd::pause, std::nullopt},
        {9, "", 0, 100, app::PassEnd::pause, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.detail);
        const app::DiskCleanStep step = app::diskCleanStep(c.status, c.detail, c.progress, c.id, &disks);
        EXPECT_EQ(step.end, c.end);
        EXPECT_EQ(step.text, c.text);
    }
}

// Checks how a finished tracking is reported from mode, result and last status. In the upgrade
// rows the result alone picks the message. In the check rows (mode 14) a negative result means
// failure whatever the status says, and a result of 1 leaves the decision to the status.
TEST(FirmwareRules, FinishReportsAsATable) {
    struct Case {
        const char* name;
        int mode;
        int32_t result;
        // Unlike in lastFirmwareStep, a status with a tail counts here: "Downloading 20%" leads to
        // an offer just as "LastFirmwareAvailable" does.
        const char* status;
        // An alert and an offer exclude each other in these rows. The upgrade rows all clear the
        // marks; of the check rows only "latest" and "device busy" do, so an offer or a failed
        // check leaves them standing.
        bool alert, offer, clearMarks;
        const char* message;
    } cases[] = {
        {"upgrade done", 30, 1, "Finish", true, false, true,
         "The device firmware has been upgraded successfully and is booting.\nPlease try again later!"},
        {"upgrade failed", 31, -101, "DownloadFail", true, false, true, "Upgrade firmware failed!"},
        {"nothing to upgrade", 30, -100, "IsLastFirmware", false, false, true, ""},
        {"no connection", 30, -1, nullptr, false, false, true, ""},
        {"other failure", 30, -6, nullptr, true, false, true, "An exception occured... Please try later."},
        {"check failed", 14, -6, nullptr, true, false, false, "Failed to get information... Please try later."},
        {"check timed out", 14, -101, "Ready", true, false, false, "Failed to get information... Please try later."},
        {"check offers", 14, 1, "LastFirmwareAvailable", false, true, false, ""},
        {"device downloads already", 14, 1, "Downloading 20%", false, true, false, ""},
        {"latest", 14, 1, "IsLastFirmware", true, false, true, "Your firmware version is the latest."},
        {"server check failed", 14, 1, "CheckFail", true, false, false,
         "Failed to check version with server... Please try later."},
        {"device busy", 14, 1, "Upgrading", true, false, true, "Upgrading device firmware... Please try later."},
        {"no status", 14, 1, nullptr, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _tagZKV_UpGradeFW fw{};
        // Selects the LastFirmware kind of tracking, which reports its end. The record at the
        // bottom of this test leaves the flag at 0 and expects no alert.
        fw.bLastFirmware = 1;
        fw.iUpgradeMode = c.mode;
        fw.iResult = c.result;
        // The cast only fits the literal to the field's type. The text is still read-only, so
        // finishReport may read the status but must not write through it.
        fw.lastFirmware.pStatus = const_cast<char*>(c.status);
        const app::FinishReport r = app::finishReport(fw);
        EXPECT_EQ(r.alert, c.alert);
        EXPECT_EQ(r.offer, c.offer);
        EXPECT_EQ(r.clearMarks, c.clearMarks);
        EXPECT_EQ(r.messageKey, c.message);
        // Only mode 14 is a version check, so this flag has to follow the mode whatever the result
        // or status is.
        EXPECT_EQ(r.endsCheck, c.mode == 14);
    }
    _tagZKV_UpGradeFW busy{};
    busy.iUpgradeMode = 0;
    EXPECT_FALSE(app::finishReport(busy).alert) << "Firmware.cgi trackings end silently";
}

// The first three rows use one instant, 2024-02-29 23:30:00 UTC. An offset of 60 carries it over
// midnight into March 1 00:30, and -300 takes it back to 18:30 on the 29th. The last two rows
// cross the turn of the year in both directions.
TEST(FirmwareRules, DeviceClockIsUtcShiftedByTheDeviceOffset) {
    struct Case {
        int64_t utc;
        // In minutes, positive to the east: 330 moves 23:59:59 on December 31 to 05:29:59 on
        // January 1.
        int32_t offset;
        app::DeviceClock expected;
    } cases[] = {
        {1709249400, 0, {2024, 2, 29, 23, 30, 0}},
        {1709249400, 60, {2024, 3, 1, 0, 30, 0}},        // east of UTC: later
        {1709249400, -300, {2024, 2, 29, 18, 30, 0}},    // west of UTC: earlier
        {1704067199, 330, {2024, 1, 1, 5, 29, 59}},
        {1704067200, -1, {2023, 12, 31, 23, 59, 0}},
    };
    for (const Case& c : cases) {
        const app::DeviceClock d = app::deviceClock(c.utc, c.offset);
        // The tuples compare all six fields in one expectation, and the streamed inputs tell which
        // row failed.
        EXPECT_EQ(std::make_tuple(d.year, d.month, d.day, d.hour, d.minute, d.second),
                  std::make_tuple(c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                  c.expected.minute, c.expected.second))
            << c.utc << " " << c.offset;
    }
}

// ---------------------------------------------------------------------------------------------
// Tracking against the simulated device.

class Tracking : public ::testing::Test {
protected:
    // Works off whatever an earlier test left on the main run loop, so that no late callback falls
    // into this one.
    Tracking() { kit::RunLoop::main().runUntilIdle(); }
    // The destructor body runs before the members are destroyed, so callbacks still queued here
    // find the session, the screen and the trackers alive.
    ~Tracking() override { kit::RunLoop::main().runUntilIdle(); }

    // An entry of the list, reached directly at the simulator, with a fresh record.
    std::shared_ptr<AddrItem> entry(const testsupport::DevSim& sim, uint8_t lastFirmware, int mode) {
        auto item = makeEntry(0, "127.0.0.1", sim.port());
        // 1 stands for the direct way. With a way already chosen the requests go straight to the
        // simulator; the upgrade test that wants the race sets this back to 0.
        item->connectMethod = 1;
        item->fwUpgrding = true;
        // Set beforehand so that a test can see whether the finish step cleared it.
        item->fwMark = 1;
        auto record = app::newUpGradeFWRecord();
        // 0 tracks through Firmware.cgi and ends without a message, 1 tracks through
        // LastFirmware.cgi and reports the end.
        record->bLastFirmware = lastFirmware;
        // The tests here use 30 for an upgrade that first sends a start request, 31 for a device
        // that is already upgrading and is only polled, and 42 for a disk clean.
        record->iUpgradeMode = mode;
        item->setPUpGradeFW(record);
        screen->entries.push_back(item);
        return item;
    }
    bool runToEnd(const std::shared_ptr<AddrItem>& item) {
        // The end has two marks, the record taken off the entry and fwUpgrding cleared, and both
        // must be seen. Passing the manual clock lets the paced polls go on; a false return means
        // the tracking did not end, so callers assert on it.
        return testsupport::driveUntil([&] { return !item->pUpGradeFW() && !item->fwUpgrding; }, &clock);
    }
    // The row's progress values; the first redraws may come before or after the first poll, so
    // a leading 0 is dropped.
    std::vector<int32_t> progress() {
        std::vector<int32_t> p = screen->progress;
        if (!p.empty() && p.front() == 0) p.erase(p.begin());
        return p;
    }
    std::vector<std::string> queries(const testsupport::DevSim& sim) {
        std::vector<std::string> out;
        // Keeps just the method and target, "GET /path?query". If the marker is absent, find
        // returns npos and substr keeps the whole request.
        for (const std::string& r : sim.captured()) out.push_back(r.substr(0, r.find(" HTTP/1.1")));
        return out;
    }

    // Put in force by each test once its simulator runs (the simulator's fixture sleeps on the
    // program clock while it starts and stops).
    compat::ManualClock clock;
    // The order of these members matters: the screen needs the directory's path, and the trackers
    // are built from the session and the screen. Destruction runs in reverse, so the trackers go
    // before what they were given.
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    // No tunnel is passed here, so these tests cover the direct way only; UpgradeRace supplies a
    // scripted one.
    DeviceSession session{sessionHost, nullptr};
    std::shared_ptr<testsupport::SideHost> screen = std::make_shared<testsupport::SideHost>(dir.path());
    LoginSideTasks sideTasks{session, screen};
    FirmwareUpgrade upgrade{session, screen, sideTasks};
};

// An upgrade through Firmware.cgi: the download fills the first half of the bar, the
// installation the second; the start request goes through the upgrade race of the engine.
TEST_F(Tracking, FirmwareUpgradeProgressFromDownloadToInstallation) {
    // The download percentages are halved: 20, 60 and 100 become 10, 30 and 50. The installation
    // goes on from there: item 1 of 4 at 0 stays at 50, item 2 at 50 gives 68, item 4 at 100 gives
    // 100. The repeated 20 and the second 50 add no entry to the progress list.
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/supervisor/Firmware.cgi", "query_contains": "upgrade_all", "body_lines": ["0", "OK"]},
      {"path": "/cgi-bin/supervisor/Firmware.cgi", "query_contains": "get_download_percent", "responses": [
        {"body_lines": ["0", "OK", "percent=20"]}, {"body_lines": ["0", "OK", "percent=20"]},
        {"body_lines": ["0", "OK", "percent=60"]}, {"body_lines": ["0", "OK", "percent=100"]}]},
      {"path": "/cgi-bin/supervisor/Firmware.cgi", "query_contains": "information=progress", "responses": [
        {"body_lines": ["0", "OK", "total=4", "index=1", "kernel=0"]},
        {"body_lines": ["0", "OK", "total=4", "index=2", "kernel=50"]},
        {"body_lines": ["0", "OK", "total=4", "index=4", "kernel=100"]}]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Declared after the simulator, so it is destroyed first and the simulator shuts down on the
    // normal clock again. Swapping the two lines would put the simulator's own sleeps on a clock
    // that nobody advances.
    compat::ScopedClock manual(clock);
    auto item = entry(sim, 0, 30);
    item->connectMethod = 0;  // no way chosen yet: the start request races
    // The race refuses to start for an entry without this flag.
    item->isUpgradeFW = 1;
    upgrade.startAutoUpgradeFWThread(item);
    ASSERT_TRUE(runToEnd(item)) << sim.log();

    EXPECT_EQ(progress(), (std::vector<int32_t>{10, 30, 50, 68, 100}));
    const std::vector<std::string> seen = queries(sim);
    // Asserted before the indexing below. The eight requests are one start, four download polls (1
    // to 4) and three installation polls (5 to 7).
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0], "GET /cgi-bin/supervisor/Firmware.cgi?action=auto_upgrade&command=upgrade_all");
    EXPECT_EQ(seen[1], "GET /cgi-bin/supervisor/Firmware.cgi?action=auto_upgrade&command=get_download_percent");
    EXPECT_EQ(seen[5], "GET /cgi-bin/supervisor/Firmware.cgi?action=get&information=progress");
    EXPECT_EQ(item->connectMethod, 1) << "the direct socket of the start request won";
    EXPECT_EQ(item->isUpgradeFW, 0);
    EXPECT_TRUE(screen->alerts.empty()) << "Firmware.cgi trackings end without a message";
    EXPECT_EQ(screen->removed.size(), 0u);
}

// A reported percentage of -1 is the device's own verdict and ends the tracking at once. A failed
// request is forgiven once, and a good reply in between starts the count again: 20, error, 40,
// error, error takes five polls and still shows 10 and 20.
TEST_F(Tracking, FirmwareFailuresAsATable) {
    struct Case {
        const char* name;
        std::string responses;
        std::vector<int32_t> progress;
        size_t polls;
    } cases[] = {
        {"download failure ends at once",
         R"({"body_lines": ["0", "OK", "percent=40"]}, {"body_lines": ["0", "OK", "percent=-1"]})", {20}, 2},
        {"one failure is retried, two in a row end",
         R"({"body_lines": ["0", "OK", "percent=20"]}, {"status": 500, "body": "x"},
            {"body_lines": ["0", "OK", "percent=40"]}, {"status": 500, "body": "x"}, {"status": 500, "body": "x"})",
         {10, 20}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/cgi-bin/supervisor/Firmware.cgi", "responses": [)" +
                                c.responses + "]}]}}");
        ASSERT_TRUE(sim.ok()) << sim.error();
        // The clock and the simulator both live for one turn of the loop, so the next case starts
        // its simulator on the normal clock.
        compat::ScopedClock manual(clock);
        // The screen belongs to the fixture and outlives a case; without clearing it, the values
        // of the first case would be compared again in the second.
        screen->entries.clear();
        screen->progress.clear();
        auto item = entry(sim, 0, 31);  // the device already upgrades: no start request
        upgrade.startAutoUpgradeFWThread(item);
        ASSERT_TRUE(runToEnd(item));
        EXPECT_EQ(progress(), c.progress);
        EXPECT_EQ(sim.captured().size(), c.polls);
        EXPECT_TRUE(screen->alerts.empty());
    }
}

// Runs upgrades through LastFirmware.cgi to their end and checks the message, the result and the
// cleanup. In the first case the middle reply has a version but no status, which must count as
// "ask again" and not as an end.
TEST_F(Tracking, LastFirmwareUpgradeEndsAsATable) {
    struct Case {
        const char* name;
        std::string statuses;
        const char* alert;  // null: none
        // 0 means that the result is not checked for this case, not that the record holds 0.
        int32_t result;
    } cases[] = {
        {"finished", R"({"body_lines": ["0", "OK", "Status=Downloading"]}, {"body_lines": ["0", "OK", "Version=2"]},
                        {"body_lines": ["0", "OK", "Status=UpgradeFinish"]})",
         "The device firmware has been upgraded successfully and is booting.\nPlease try again later!", 1},
        {"nothing to upgrade", R"({"body_lines": ["0", "OK", "Status=IsLastFirmware"]})", nullptr, -100},
        {"download failed", R"({"body_lines": ["0", "OK", "Status=DownloadFail"]})", "Upgrade firmware failed!", -101},
        {"device error", R"({"status": 500, "body": "x"})", "An exception occured... Please try later.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start request has a route of its own, so the scripted responses are used up by the
        // status polls alone.
        testsupport::DevSim sim(R"({"http": {"routes": [
          {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "query_contains": "action=upgrade", "body_lines": ["0", "OK"]},
          {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "responses": [)" +
                                c.statuses + "]}]}}");
        ASSERT_TRUE(sim.ok()) << sim.error();
        compat::ScopedClock manual(clock);
        screen->entries.clear();
        screen->alerts.clear();
        auto item = entry(sim, 1, 30);
        item->isUpgradeFW = 1;
        // Put in place so that the check after the run can show that the finish step lets go of
        // the current entry.
        screen->current = item;
        // The finish step reads the result before freeing the record: keep a reference.
        std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
        upgrade.startAutoUpgradeFWThread(item);
        ASSERT_TRUE(runToEnd(item));
        if (c.result != 0) {
            EXPECT_EQ(record->iResult, c.result);
        }
        const std::vector<std::string> alerts = screen->alertMessages();
        if (c.alert) {
            // Comparing the whole list also catches a message that is shown twice.
            EXPECT_EQ(alerts, std::vector<std::string>{c.alert});
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        EXPECT_EQ(item->fwMark, 0) << "the mark goes after any LastFirmware upgrade";
        EXPECT_EQ(screen->current, nullptr);
        EXPECT_EQ(queries(sim).front(), "GET /cgi-bin/supervisor/LastFirmware.cgi?action=upgrade");
    }
}

// The version check finds newer firmware (the device's firmware time changes once the check
// ran), the prompt is accepted, and the same record continues as an upgrade.
TEST_F(Tracking, VersionCheckOffersAndTheAcceptedUpgradeIsTracked) {
    // The first status read gives the firmware time to compare with, 100. After the check request
    // an available version with the same time is still the old answer and is passed over; only
    // Time=200 leads to the prompt. The last two replies serve the upgrade that follows.
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "query_contains": "action=check", "body_lines": ["0", "OK"]},
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "query_contains": "action=upgrade", "body_lines": ["0", "OK"]},
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "responses": [
        {"body_lines": ["0", "OK", "Status=Ready", "Time=100"]},
        {"body_lines": ["0", "OK", "Status=LastFirmwareAvailable", "Version=2.0.1", "Time=100"]},
        {"body_lines": ["0", "OK", "Status=LastFirmwareAvailable", "Version=2.0.1", "Time=200"]},
        {"body_lines": ["0", "OK", "Status=Downloading"]},
        {"body_lines": ["0", "OK", "Status=Finish"]}]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    // Takes index 0, so that the check of index 1 shows that the index picks the entry.
    auto other = makeEntry(0, "127.0.0.1", 1);
    screen->entries.push_back(other);
    auto item = makeEntry(0, "127.0.0.1", sim.port());
    item->connectMethod = 1;
    item->fwMark = 1;
    screen->entries.push_back(item);

    // With two entries, 2 is the first index out of range. It must leave the screen untouched, so
    // this comes before the real check.
    upgrade.checkDeviceFirmare(2);  // beyond the list: nothing
    EXPECT_FALSE(screen->networkBusy);
    upgrade.checkDeviceFirmare(1);
    // Set within the call itself, before the run loop has been driven. It is cleared again by the
    // time the prompt appears.
    EXPECT_TRUE(screen->networkBusy);
    EXPECT_EQ(screen->current, item);
    ASSERT_TRUE(testsupport::driveUntil([&] { return !screen->upgradePrompts.empty(); }, &clock));
    EXPECT_FALSE(screen->networkBusy);
    EXPECT_TRUE(upgrade.bCheckUpgradeFWAlert);
    // An assertion, because the next line reads through the record.
    ASSERT_NE(item->pUpGradeFW(), nullptr) << "the record stays for the answer";
    EXPECT_STREQ(item->pUpGradeFW()->chTargetVersion, "2.0.1");
    EXPECT_TRUE(screen->alerts.empty());

    upgrade.handleFinishChceckUpgradeFW(true);
    // Accepting sets the flag; this entry was made without it, and the upgrade that follows
    // depends on it.
    EXPECT_EQ(item->isUpgradeFW, 1);
    ASSERT_TRUE(runToEnd(item));
    EXPECT_EQ(screen->alertMessages(),
              std::vector<std::string>{
                  "The device firmware has been upgraded successfully and is booting.\nPlease try again later!"});
    const std::vector<std::string> seen = queries(sim);
    // Status, check, two statuses, then the upgrade request at index 4 and two more statuses. Both
    // halves run on the same entry, so the requests form one sequence.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1], "GET /cgi-bin/supervisor/LastFirmware.cgi?action=check");
    EXPECT_EQ(seen[4], "GET /cgi-bin/supervisor/LastFirmware.cgi?action=upgrade");
    EXPECT_EQ(item->fwMark, 0);
}

// The first status read already says that the device is downloading, so that one reply supplies
// both the offer and the version 3.0. Declining must leave nothing behind: no record, no current
// entry, no open prompt.
TEST_F(Tracking, VersionCheckDeclinedFreesTheRecord) {
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "body_lines": ["0", "OK", "Status=Downloading 20%", "Version=3.0"]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    auto item = makeEntry(0, "127.0.0.1", sim.port());
    item->connectMethod = 1;
    screen->entries.push_back(item);
    upgrade.checkDeviceFirmare(0);
    ASSERT_TRUE(testsupport::driveUntil([&] { return !screen->upgradePrompts.empty(); }, &clock));
    EXPECT_EQ(sim.captured().size(), 1u) << "a device that downloads already is offered at once, without a check";
    EXPECT_STREQ(item->pUpGradeFW()->chTargetVersion, "3.0");
    upgrade.handleFinishChceckUpgradeFW(false);
    EXPECT_EQ(item->pUpGradeFW(), nullptr);
    EXPECT_EQ(screen->current, nullptr);
    EXPECT_FALSE(upgrade.bCheckUpgradeFWAlert);
}

// A check whose device never changes its firmware time gives up after 30 s of the program
// clock, about one status read a second.
TEST_F(Tracking, VersionCheckGivesUpAfterThirtySeconds) {
    // Time stays at 100 in every status reply, so the tracker has no sign that the check has run
    // and can only stop by its time limit.
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "query_contains": "action=check", "body_lines": ["0", "OK"]},
      {"path": "/cgi-bin/supervisor/LastFirmware.cgi", "body_lines": ["0", "OK", "Status=Ready", "Time=100"]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    auto item = makeEntry(0, "127.0.0.1", sim.port());
    item->connectMethod = 1;
    screen->entries.push_back(item);
    const compat::Nanos start = clock.now();
    upgrade.checkDeviceFirmare(0);
    ASSERT_TRUE(testsupport::driveUntil([&] { return !screen->alerts.empty(); }, &clock, std::chrono::seconds(30)));
    EXPECT_EQ(screen->alertMessages(), std::vector<std::string>{"Failed to get information... Please try later."});
    // The cast drops fractions of a second. The upper bounds leave a few seconds for the last
    // pause and for the steps in which the clock is moved.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
    EXPECT_GE(elapsed, 30);
    EXPECT_LE(elapsed, 33);
    // The type is unsigned: with fewer than two requests the difference would wrap to a huge
    // number, which the upper bound then rejects.
    const size_t reads = sim.captured().size() - 2;  // less the first read and the check
    EXPECT_GE(reads, 28u);
    EXPECT_LE(reads, 33u);
    EXPECT_EQ(item->pUpGradeFW(), nullptr);
    EXPECT_EQ(screen->current, nullptr);
}

// Follows a disk clean from the first state to "ready". The device reports "hdd2" and the user
// sees "Disk B". Two equal replies give one text, so an unchanged state is not shown again.
TEST_F(Tracking, DiskCleanShowsTheDiskByItsNameUntilReady) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/Login.cgi", "responses": [
      {"body_lines": ["0", "OK", "hdd-status=progress"]},
      {"body_lines": ["0", "OK", "hdd-status=formatting"]},
      {"body_lines": ["0", "OK", "hdd-status=format-progress 1 hdd2 45"]},
      {"body_lines": ["0", "OK", "hdd-status=format-progress 1 hdd2 45"]},
      {"body_lines": ["0", "OK", "hdd-status=ready"]}]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    auto item = entry(sim, 0, 42);
    // 98 makes the tracker look the disk up in the list, as in the table of states above.
    item->webServerID = 98;
    // Allocated with new because the record takes the pointer below; the test does not delete it.
    auto* disks = new ZKV::_tagZKV_NVRHDDInfo{};
    listTwoDisks(*disks);
    item->pUpGradeFW()->pHDDInfo = disks;
    upgrade.startAutoUpgradeFWThread(item);
    ASSERT_TRUE(runToEnd(item));
    std::vector<std::string> texts = screen->diskTexts;
    // Empty texts are dropped, so that the comparison covers just the visible states and their
    // order.
    texts.erase(std::remove(texts.begin(), texts.end(), ""), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Progress", "Formatting", "Format Disk B 45%"}));
    EXPECT_EQ(sim.captured().size(), 5u);
    EXPECT_TRUE(screen->alerts.empty());
}

// Stops a running tracking in three ways. A deleted entry is taken off the list by the tracker,
// unless a logo download is under way, which then does the removal. Cancelling ends the tracking
// and keeps the entry.
TEST_F(Tracking, DeletionAndCancellationStopTrackingAsATable) {
    struct Case {
        const char* name;
        bool deleted, logoDownloading, cancel;
        bool removed;
    } cases[] = {
        {"deleted entry is removed", true, false, false, true},
        {"deleted during its logo download: the download removes it", true, true, false, false},
        {"cancelled in the background: kept", false, false, true, false},
    };
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/supervisor/Firmware.cgi", "body_lines": ["0", "OK", "percent=20"]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->entries.clear();
        screen->removed.clear();
        // The flag belongs to the tracker and not to the entry, so it would carry over from one
        // case to the next.
        upgrade.bCancelUpGradeFW = false;
        auto item = entry(sim, 0, 31);
        item->isLOGODownload = c.logoDownloading;
        // The counter runs on over the cases, so each one measures from its own starting value.
        const int reloads = screen->reloads;
        upgrade.startAutoUpgradeFWThread(item);
        // Waits for at least two more redraws, so that the deletion or cancellation meets a
        // tracking that is already running and not one about to start.
        ASSERT_TRUE(testsupport::driveUntil([&] { return screen->reloads > reloads + 1; }, &clock));
        if (c.deleted) item->deleteFlag = 1;
        if (c.cancel) upgrade.bCancelUpGradeFW = true;
        ASSERT_TRUE(runToEnd(item));
        EXPECT_EQ(screen->removed.size(), c.removed ? 1u : 0u);
        EXPECT_LE(sim.captured().size(), 3u) << "tracking stops within a pause";
        // One simulator serves all the cases; the limit of three requests holds per case only if
        // the captures are emptied in between.
        sim.clearCaptured();
    }
}

// The notice depends on the record alone: with a disk list attached the device is clearing a disk,
// without one it is upgrading. No request is made, so the entry needs no simulator.
TEST_F(Tracking, StatusNoticeNamesWhatTheDeviceIsBusyWith) {
    auto item = makeEntry(0, "127.0.0.1", 1);
    item->setPUpGradeFW(app::newUpGradeFWRecord());
    upgrade.openAutoUpgradeStatusAlert(item);
    item->pUpGradeFW()->pHDDInfo = new ZKV::_tagZKV_NVRHDDInfo{};
    upgrade.openAutoUpgradeStatusAlert(item);
    EXPECT_EQ(screen->alertMessages(), (std::vector<std::string>{"Upgrading device firmware... Please try later.",
                                                                 "Clearing device HDD... Please try later."}));
}

// ---------------------------------------------------------------------------------------------
// Device clock.

TEST_F(Tracking, DeviceClockIsSetToItsLocalTime) {
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/cgi-bin/user/Config.cgi", "body_lines": ["0", "OK", "network.sntp.gmt=1", "network.sntp.gmtoffset=-300"]},
      {"path": "/cgi-bin/supervisor/Time.cgi", "body_lines": ["0", "OK"]}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ScopedClock manual(clock);
    // The device reports an offset of -300 minutes, so the expected request carries 18:30 on the
    // same day.
    clock.setWall(compat::WallTime(std::chrono::seconds(1709249400)));  // 2024-02-29 23:30:00 UTC
    auto item = makeEntry(0, "127.0.0.1", sim.port());
    item->connectMethod = 1;
    upgrade.startSyncServerTimeThread(item);
    // The manual clock is not passed to this wait, unlike in the other tests: the expected
    // second=0 needs the time to stand still between setting it and sending the request.
    ASSERT_TRUE(testsupport::driveUntil([&] { return sim.captured().size() >= 2; }));
    const std::vector<std::string> seen = queries(sim);
    // The offset has to be read before the time can be set, so the order of the two requests is
    // part of the check.
    EXPECT_EQ(seen[0], "GET /cgi-bin/user/Config.cgi?action=get&category=Network.SNTP.*");
    EXPECT_EQ(seen[1], "GET /cgi-bin/supervisor/Time.cgi?action=set&year=2024&month=2&day=29&hour=18&minute=30&second=0");
}

// ---------------------------------------------------------------------------------------------
// The firmware-upgrade race.

class UpgradeRace : public ::testing::Test {
protected:
    // Plays the search for a device's LAN address. With lanPort 0 the search fails; otherwise it
    // rewrites the entry's login address and port and returns true, which tells the race to try
    // again there.
    struct Host : testsupport::TestHost {
        bool handleConnectionFail(const std::shared_ptr<AddrItem>& item) override {
            ++directedSearches;
            if (lanPort == 0) return false;
            item->setLoginIpAddress("127.0.0.1");
            item->loginPort = lanPort.load();
            return true;
        }
        // Atomic because the test sets the port while the race's worker thread may call the
        // handler above.
        std::atomic<int> lanPort{0}, directedSearches{0};
    };

    std::shared_ptr<AddrItem> upgrading(uint8_t kind) {
        auto item = makeEntry(kind, "127.0.0.1", listener.port());
        // The flag and the race record below are both conditions for starting the race; the second
        // test takes each away in turn.
        item->isUpgradeFW = 1;
        auto record = app::newUpGradeFWRecord();
        record->pConSocket = new app::_tagConSocket();
        item->setPUpGradeFW(record);
        return item;
    }
    // Dereferences both pointers unchecked, so it may be called only while the entry still has its
    // record and the record its race part.
    app::_tagConSocket& race(const std::shared_ptr<AddrItem>& item) { return *item->pUpGradeFW()->pConSocket; }

    // Serves as the LAN device and as the tunnel's local end, so either way leads to a socket that
    // really connects.
    testsupport::Listener listener;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{host, tunnel};
};

// The LAN address is tried first and the tunnel is the fallback, which is why "LAN address found"
// expects 2 although its tunnel would work too. Kind 0 is a plain address entry and gets no tunnel
// even when one is ready.
TEST_F(UpgradeRace, LanAddressByMacThenTunnel) {
    tunnel->port = listener.port();
    struct Case {
        const char* name;
        uint8_t kind;
        bool lanFound;
        int tunnelResult;
        // 2 is the LAN address and 3 the tunnel. 0 also means that the wait returns no descriptor.
        uint8_t expectedMethod;  // 0: no socket
    } cases[] = {
        {"LAN address found", 1, true, 1, 2},
        {"no LAN address: the tunnel", 1, false, 1, 3},
        {"no LAN address, tunnel fails", 1, false, 0, 0},
        {"address entry: no tunnel", 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->lanPort = c.lanFound ? listener.port() : 0;
        tunnel->result = c.tunnelResult;
        auto item = upgrading(c.kind);
        ASSERT_TRUE(session.createSocketForAutoFWWithThread(item));
        const int fd = session.waitAutoFWSocket(item);
        EXPECT_EQ(fd >= 0, c.expectedMethod != 0);
        // The descriptor from the wait belongs to the caller, which has to close it.
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(item->connectMethod, c.expectedMethod);
        EXPECT_EQ(race(item).bNattRun, 0);
        // A socket that was handed out must no longer be listed in the record, or a later cleanup
        // could close the same descriptor number twice.
        EXPECT_EQ(race(item).localSocket, -1);
        EXPECT_EQ(race(item).nattSocket, -1);
    }
}

// The first part takes away one condition at a time and puts it back, so each refusal has a single
// cause. The second part lets the direct socket win while the tunnel is still connecting.
TEST_F(UpgradeRace, RefusesWithoutAnUpgradeAndCleansUpAfterADirectWinner) {
    auto item = upgrading(1);
    item->isUpgradeFW = 0;
    EXPECT_FALSE(session.createSocketForAutoFWWithThread(item));
    // With no worker started, the wait must return -1 and not block.
    EXPECT_EQ(session.waitAutoFWSocket(item), -1);
    item->isUpgradeFW = 1;
    item->deleteFlag = 1;
    EXPECT_FALSE(session.createSocketForAutoFWWithThread(item));
    item->deleteFlag = 0;
    item->setPUpGradeFW(app::newUpGradeFWRecord());  // no race record
    EXPECT_FALSE(session.createSocketForAutoFWWithThread(item));

    // The caller's direct socket won while the tunnel was connecting: the tunnel's socket and
    // tunnel are closed by the worker.
    const size_t descriptors = testsupport::openDescriptorCount();
    item = upgrading(1);
    tunnel->port = listener.port();
    tunnel->result = 1;
    {
        // The worker reads this flag on its own thread, hence the lock. The braces release it
        // before the worker starts and needs it.
        std::lock_guard guard(tunnel->lock);
        tunnel->hold = true;
    }
    ASSERT_TRUE(session.createSocketForAutoFWWithThread(item));
    EXPECT_FALSE(session.createSocketForAutoFWWithThread(item)) << "one worker per record";
    // Makes sure that the worker is inside the tunnel's connect before the direct way is declared
    // the winner; otherwise it could see the result before it had anything to clean up.
    ASSERT_TRUE(testsupport::driveUntil([&] { return tunnel->connects == 1; }));
    // Stands for the caller's own direct socket having connected.
    item->connectMethod = 1;
    EXPECT_EQ(session.waitAutoFWSocket(item), -1) << "a running worker is not waited for";
    tunnel->release();
    ASSERT_TRUE(testsupport::driveUntil([&] { return race(item).bNattRun == 0 && tunnel->closes == 1; }));
    EXPECT_EQ(race(item).nattSocket, -1);
    ASSERT_TRUE(testsupport::driveUntil([&] { return session.runningWorkers() == 0; }));
    // Polled instead of compared once, since a descriptor may be closed a moment after the worker
    // has ended.
    EXPECT_TRUE(testsupport::driveUntil([&] { return testsupport::openDescriptorCount() == descriptors; }));
}

// An entry that stops upgrading while the worker runs still ends the worker's run (the
// tracking waits for it), and what it connected is closed.
TEST_F(UpgradeRace, WorkerEndsWhenTheUpgradeEndsMeanwhile) {
    // Taken before anything connects, so the last check can show that every descriptor opened by
    // the race is closed again.
    const size_t descriptors = testsupport::openDescriptorCount();
    auto item = upgrading(1);
    tunnel->port = listener.port();
    {
        std::lock_guard guard(tunnel->lock);
        tunnel->hold = true;
    }
    ASSERT_TRUE(session.createSocketForAutoFWWithThread(item));
    // The test's own reference keeps the race part readable after the entry has dropped the
    // record. The helper race() cannot be used from then on, as it goes through the entry.
    std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    // Both changes are made while the tunnel is held, so the worker comes back from its connect to
    // an entry that no longer upgrades.
    item->isUpgradeFW = 0;
    item->setPUpGradeFW(nullptr);  // the finish step freed it: the worker still holds it
    tunnel->release();
    // The worker must reset this mark on the early way out too, or a tracking that waits for it
    // would not go on.
    ASSERT_TRUE(testsupport::driveUntil([&] { return record->pConSocket->bNattRun == 0; }));
    EXPECT_EQ(record->pConSocket->nattSocket, -1);
    ASSERT_TRUE(testsupport::driveUntil([&] { return session.runningWorkers() == 0; }));
    // Gives up the test's reference, so that the record does not outlive the descriptor count
    // below.
    record.reset();
    EXPECT_TRUE(testsupport::driveUntil([&] { return testsupport::openDescriptorCount() == descriptors; }));
}

}  // namespace
