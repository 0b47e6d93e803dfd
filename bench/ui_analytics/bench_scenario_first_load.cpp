// The scenario screen's first load from a simulated camera answering at once, through the real
// request dispatcher: 40 templates, 200 rules, 30 schedules and catalogues of 10 groups of 20
// entries. The time until the rules show (rules, schedules and addresses read), until the
// background load (templates with their property lines, events, actions) ends, and the process's
// peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "bench/support/peak_memory.h"
#include "bench/support/screen_runs.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/ScenarioViewController.h"

namespace {

// 40 templates with 5 rules each make the 200 rules; 10 groups with 20 entries each make 200
// entries in either catalogue.
constexpr int kTemplates = 40, kRulesPerTemplate = 5, kTimers = 30, kGroups = 10, kEntries = 20;

// Group and entry names are built from the word and count from 0: "Event" gives group "Event0"
// with entries "Event0-0" to "Event0-19". The rules in scenario() name entries in this form, so a
// change of the pattern must be made there too.
std::string catalogue(const std::string& word) {
    std::string out = "[";
    for (int g = 0; g < kGroups; ++g) {
        out += std::string(g ? "," : "") + R"J({"group": ")J" + word + std::to_string(g) + R"J(", "entries": [)J";
        for (int e = 0; e < kEntries; ++e)
            out += std::string(e ? "," : "") + R"J({"name": ")J" + word + std::to_string(g) + "-" + std::to_string(e) +
                   R"J(", "properties": [{"name": "Level", "kind": "Bar", "define": "1:10"}]})J";
        out += "]}";
    }
    return out + "]";
}

// Builds the three lists separately and joins them with the two catalogues at the end. Templates,
// rules and timers are numbered from 1, unlike the catalogue's groups and entries.
std::string scenario() {
    std::string templates, rules, timers;
    for (int t = 1; t <= kTemplates; ++t) {
        const std::string n = std::to_string(t);
        // The text holds a closing parenthesis right before a quote, after #T1, which would end a
        // plain R"(...)" string; the J delimiter prevents that.
        templates += std::string(t > 1 ? "," : "") + R"J({"index": )J" + n + R"J(, "max": 8, "text": "Rule )J" + n +
                     R"J(: when (event,#E1) occurs, do (action,#A1) during (schedule,#T1)", "properties": {"E1": "All", "A1": "All", "T1": "All"}})J";
        // Rule numbers restart at 1 for each template, so a rule is told apart by template and
        // number together. The comma depends on the whole string being empty, not on r, because
        // rule 1 of template 2 follows rule 5 of template 1.
        for (int r = 1; r <= kRulesPerTemplate; ++r)
            rules += std::string(rules.empty() ? "" : ",") + R"J({"template": )J" + n + R"J(, "rule": )J" + std::to_string(r) +
                     R"J(, "name": "Rule )J" + n + "." + std::to_string(r) +
                     R"J(", "parts": {"E1": [{"entry": "Event0-1"}], "A1": [{"entry": "Action1-2"}], "T1": 1}})J";
    }
    for (int i = 1; i <= kTimers; ++i)
        timers += std::string(i > 1 ? "," : "") + R"J({"index": )J" + std::to_string(i) + R"J(, "name": "Schedule )J" +
                  std::to_string(i) + R"J(", "style": "Weekly", "days": ["ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff"]})J";
    return R"J({"listeners": [{"name": "http", "protocol": "http"}],
               "http": {"auth": {"user": "admin", "password": "admin123"},
                        "rules": {"templates": [)J" + templates + R"J(], "rules": [)J" + rules + R"J(], "timers": [)J" + timers +
           R"J(], "events": )J" + catalogue("Event") + R"J(, "actions": )J" + catalogue("Action") +
           R"J(, "emails": ["a@example.com", "b@example.com"]}}})J";
}

// Hands requests and tasks to the one DeviceSession that all iterations share. Only a reference is
// kept, so the session must outlive every host.
class BenchHost final : public analytics::ScenarioHost {
public:
    explicit BenchHost(DeviceSession& session) : session_(session) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                         void* ret) override {
        return session_.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session_.startTask(std::move(work)); }

private:
    DeviceSession& session_;
};

void BM_ScenarioFirstLoad(benchmark::State& state) {
    compat::LogCapture quiet;
    testsupport::DevSim device(scenario());
    // The return is needed because SkipWithError does not end the function by itself.
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    DeviceSession session{std::make_shared<testsupport::TestHost>(), nullptr};
    double rulesShown = 0, loaded = 0;
    for (auto _ : state) {
        // Host, entry and screen are made with the timer stopped, so the measured span begins at
        // the view's loading.
        state.PauseTiming();
        auto host = std::make_shared<BenchHost>(session);
        auto entry = testsupport::makeEntry(0, "127.0.0.1", device.port());
        entry->setPassword("admin123");
        auto screen = kit::make<analytics::ScenarioViewController>(host, 0);
        screen->curItem = entry;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        (void)screen->view();  // the list starts its load when its view loads
        // Starts the load by hand only if view() left the screen idle and without rules. A load
        // already running is not started twice, and with none running the loop below would end
        // before it began.
        if (screen->isIdle() && !screen->getRuleList()) screen->loadData(true);
        bool shown = false;
        while (!screen->isIdle()) {
            benchsupport::turnMainLoop();
            // The rule list is there before the background load ends, so the first turn that finds
            // it gives the rules' time while the loop goes on until the screen is idle.
            if (!shown && screen->getRuleList()) {
                shown = true;
                rulesShown += benchsupport::msSince(start);
            }
        }
        loaded += benchsupport::msSince(start);
        // Idle alone does not prove success: a load that gave up also ends the loop. Actions and
        // templates must both be present for the run to count.
        if (!screen->getAction() || !screen->getTemplate()) state.SkipWithError("the load did not end");

        // Both times have been read by now, so dropping the screen adds nothing to the counters.
        benchsupport::dropScreen(state, session, screen);
    }
    // The sums cover all iterations: five loads of 80 ms add up to 400 and are reported as 400 / 5
    // = 80. The peak memory is a single figure for the process and is not divided.
    const double n = static_cast<double>(state.iterations());
    state.counters["rules_shown_ms"] = rulesShown / n;
    state.counters["loaded_ms"] = loaded / n;
    state.counters["peak_rss_kb"] = static_cast<double>(benchsupport::peakResidentKB());
}
// The count is fixed, so the library does not pick its own number of loads.
BENCHMARK(BM_ScenarioFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
