// The live view's information panel opens the system log of the recorder it shows, through the
// home screen's sub-screen host, against the simulated recorder; going back brings the stream
// the log stopped back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "home_live_support.h"
#include "live/controls/InformationPanelView.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/SystemlogViewController.h"

namespace {

using homelive::Program;
using homelive::pumpUntil;

// The bundled per-channel recorder streaming ffmpeg's test picture, with the system log of the
// bundled recorder-syslog scenario; "" when ffmpeg fails.
std::string recorderWithLog(const apptest::TempDir& dir) {
    // The clip goes into the test's own folder, so it has to stay on disk for as long as the
    // simulated recorder streams from it.
    const std::string clip = dir / "clip.h264";
    if (!homelive::makeClip(clip, "testsrc", 640, 360, 2)) return "";
    auto scenario = compat::parseJson(homelive::perChannelRecorderScenario({clip}));
    compat::JsonValue log = homelive::bundledScenario("recorder-syslog.json");
    if (!scenario || !scenario->asObject() || !log.asObject()) return "";
    // A reference into the parsed scenario, not a copy: what the next line puts in it is part of
    // what writeJson returns.
    auto& http = *(*scenario->asObject())["http"].asObject();
    http["syslog"] = *(*(*log.asObject())["http"].asObject())["syslog"].asObject();
    return compat::writeJson(*scenario);
}

// Picks the captured request targets that begin with `prefix`, in the order of capture. The target
// lies between the first two spaces: in "GET /a HTTP/1.1" `from` is 4 and the target "/a".
std::vector<std::string> targets(const testsupport::DevSim& device, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& request : device.captured()) {
        const size_t from = request.find(' ') + 1;
        const std::string target = request.substr(from, request.find(' ', from) - from);
        if (target.rfind(prefix, 0) == 0) out.push_back(target);
    }
    return out;
}

TEST(SystemLogOpener, TheInformationPanelOpensTheRecordersSystemLog) {
    compat::LogCapture quiet;
    apptest::TempDir dir;
    const std::string scenario = recorderWithLog(dir);
    ASSERT_FALSE(scenario.empty());
    testsupport::DevSim device(scenario);
    ASSERT_TRUE(device.ok()) << device.error();
    homelive::writeAddressBook(dir, {{"5D3C0A10-0000-4000-8000-00000000DE31", "Simulated recorder", device.port()}},
                               false);
    Program program(dir);
    VideoViewController* live = program.openLive([](VideoViewController& v) { return v.myView->bGetFirstImage; });
    ASSERT_TRUE(live) << device.log();

    // The panel is built and shown while the loop runs, so its button can be tapped only after
    // this wait.
    live->toggleInfoPanel(false);
    ASSERT_TRUE(pumpUntil([&] { return live->infoPanel && live->bInfoPanelShow(); }, 5));
    ASSERT_TRUE(program.tapOn(live->infoPanel->btnSystemLog()));
    analytics::SystemlogViewController* log = nullptr;
    // The top screen is looked up anew on each pass: the cast gives null until the log screen is
    // on top. The wait then goes on until its request is over and rows have arrived, because the
    // counts below are read from both.
    ASSERT_TRUE(pumpUntil(
        [&] {
            log = dynamic_cast<analytics::SystemlogViewController*>(program.navigation->topViewController());
            return log && !log->bNetworkAction && !log->items.empty();
        },
        20));
    EXPECT_TRUE(live->bOpenSystemLog());
    EXPECT_EQ(log->curItem, program.home->list().front());
    EXPECT_EQ(log->items.size(), size_t(log->pageCount));
    // Exact counts, so a repeated request fails the test. Log.cgi may be asked once, for as many
    // rows as one page holds.
    EXPECT_EQ(targets(device, "/cgi-bin/supervisor/NVR.cgi").size(), 2u);
    EXPECT_EQ(targets(device, "/cgi-bin/supervisor/Log.cgi"),
              std::vector<std::string>{"/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=latest&log_type=ALL"
                                       "&log_num=" +
                                       std::to_string(log->pageCount)});

    // The flag must drop once the live view is back on top. The login state and the end of the
    // relogin come later, with the loop, and the live view is closed only after them.
    program.navigation->popViewController(false);
    ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() == live; }, 5));
    EXPECT_FALSE(live->bOpenSystemLog());
    auto entry = program.home->list().front();
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 5 && !live->getReloginStatus(); }, 20));
    EXPECT_TRUE(program.closeLive());
}

}  // namespace
