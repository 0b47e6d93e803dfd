// The login's own cost: from the tap (doLoginAction) until the live client reports the RTSP
// handshake, with the simulated device answering every request at once. What remains is the
// login's requests, the stream start and the main-loop hops; the login's polls are shortened
// to 1 ms so that none of them stands in for device time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/DeviceSession.h"
#include "app/FirmwareUpgrade.h"
#include "app/LiveStreamStart.h"
#include "app/LoginReplies.h"
#include "app/LoginSideTasks.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "tests/app/login_support.h"
#include "tests/support/DevSim.h"

namespace {

void BM_TapToLiveLogin(benchmark::State& state) {
    compat::LogCapture quiet;
    testsupport::DevSim sim(testsupport::readFile(std::string(VM_DEVSIM_SCENARIOS "/login-dvr.json")));
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    auto sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    LoginRepliesHost repliesHost;
    LoginReplies replies{session, repliesHost};
    auto host = std::make_shared<testsupport::TestLoginHost>();
    testsupport::TestStreamHost streamHost{host};
    LiveStreamStart stream{session, streamHost};
    auto sideHost = std::make_shared<SideTasksHost>();
    LoginSideTasks sideTasks{session, sideHost};
    FirmwareUpgrade firmware{session, sideHost, sideTasks};
    DeviceLogin login{session, host};
    auto limits = testsupport::shortLimits();
    limits.earlierSession.period = std::chrono::milliseconds(1);
    login.setLimits(limits);
    login.setParts({&replies, &stream, &sideTasks, &firmware, nullptr});

    for (auto _ : state) {
        auto entry = testsupport::makeEntry(0, "127.0.0.1", sim.port());
        entry->setPassword("admin123");
        entry->webServerID = 65534;  // identified before: no camera probe
        login.setCurLoginItem(entry);
        login.doLoginAction(false, false);
        bool done = testsupport::pumpUntil([&] { return entry->rtspHandShakeRet != 0; });
        state.PauseTiming();
        if (!done || entry->rtspHandShakeRet != 1) state.SkipWithError("no handshake");
        testsupport::pumpUntil([&] { return !login.bLoginThreadRun && session.runningWorkers() == 0; });
        const auto logouts = [&] {
            auto seen = host->view->eventsSeen();
            return std::count(seen.begin(), seen.end(), ZKV_CALLBACK_LOGOUT);
        };
        const auto before = logouts();
        Live_Logout(1, 0);
        testsupport::pumpUntil([&] { return logouts() > before; }, std::chrono::seconds(5));
        entry->loginState = 0;
        sim.clearCaptured();
        state.ResumeTiming();
        if (!done) break;
    }
    testsupport::pumpUntil([&] { return session.runningWorkers() == 0; });
    testsupport::retireView(host->view);
}
BENCHMARK(BM_TapToLiveLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
