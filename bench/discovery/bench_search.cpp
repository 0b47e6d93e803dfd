// One combined LAN search (operation 224) answered by 100 simulated devices in a network
// namespace (never the host's network): every device recorded; wall time and the client's
// CPU time per search. Skipped where namespaces cannot be made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "discovery/SearchDeviceController.h"
#include "lan_namespaces.h"
#include "tests/support/DevSim.h"

namespace {

std::string hundredDevices() {
    std::string list = "[";
    for (int i = 0; i < 100; ++i) {
        char one[256];
        std::snprintf(one, sizeof one,
                      R"(%s{"form": "%s", "mac": "00:11:22:00:01:%02x", "ip": "10.215.1.%d", "port": 80, "type_id": 160})",
                      i ? "," : "", i % 2 ? "framed" : "legacy", i, i + 1);
        list += one;
    }
    return list + "]";
}

void BM_SearchHundredDevices(benchmark::State& state) {
    peers::LanNamespaces net;
    if (!net.ok()) {
        state.SkipWithError(net.reason().c_str());
        return;
    }
    net.enterLan();
    auto sim = std::make_unique<testsupport::DevSim>(
        R"({"listeners": [{"name": "discovery", "protocol": "discovery", "port": 7777}], "discovery": {"devices": )" +
            hundredDevices() + "}}",
        std::map<std::string, std::string>{}, "0.0.0.0");
    net.enterClient();
    if (!sim->ok()) {
        state.SkipWithError(sim->error().c_str());
        return;
    }
    SearchDeviceController controller;
    int found = 0;
    for (auto _ : state) found = controller.Search(100, 224);
    state.counters["devices"] = found;
    if (found != 100) state.SkipWithError("not every device was recorded");
    net.leave();
    sim.reset();
}
BENCHMARK(BM_SearchHundredDevices)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
