// A device's scenario replies at 2 MB: the rule list and an event catalogue parsed into the
// chains the scenario screens hold, then freed by their holders. Time per reply and the
// process's peak resident memory after the runs.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/peak_memory.h"
#include "device/CGICommand.h"
#include "ui/analytics/ScenarioModel.h"

namespace {

constexpr size_t kReplySize = 2 << 20;

// Rules of about 200 bytes: name, switch, deletable, an event, actions and a schedule.
std::string ruleListReply() {
    std::string body = "0\nOK\n";
    for (int i = 0; body.size() < kReplySize; ++i) {
        const std::string key = "Template.T" + std::to_string(i / 200 + 1) + ".R" + std::to_string(i % 200 + 1) + ".";
        body += key + "Name=Rule " + std::to_string(i) + ";0\n" + key + "Enable=ON\n" + key + "Deletable=YES\n" + key +
                "E1=Motion;CH1(Front door)\n" + key + "A1=Push,Mail;x;(Office)\n" + key + "T1=Nights\n";
    }
    return body;
}

// The device layer skips values of 2 KB or more, so a 2 MB catalogue is 180 groups whose entry
// lines (about 1.9 KB each) come round again: a repeated group keeps its first entry and takes
// the new ones behind it.
std::string catalogueReply() {
    constexpr int kGroups = 180;
    std::string body = "0\nOK\nEvent.Items=";
    for (int g = 0; g < kGroups; ++g) body += (g ? ",G" : "G") + std::to_string(g) + ";g";
    body += "\n";
    for (int line = 0; body.size() < kReplySize; ++line) {
        std::string entries;
        for (int j = 0; entries.size() < 1900; ++j) entries += (j ? ",CH" : "CH") + std::to_string(j) + ";Cam";
        body += "Event.G" + std::to_string(line % kGroups) + "=" + entries + "\n";
    }
    return body;
}

template <class Holder> void parseReply(benchmark::State& state, const std::string& body, uint8_t type) {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 29;
    info.parameter.rule_info.cmdIdx = uint8_t(type == 1 ? 1 : 2);
    info.parameter.rule_info.type = type;
    size_t nodes = 0;
    for (auto _ : state) {
        typename Holder::pointer head = nullptr;
        CGICommand cmd;
        cmd.cmdInfo = info;
        cmd.recString = body;
        if (cmd.ParseCGIData(&head) != 1) state.SkipWithError("reply not parsed");
        Holder chain(head);
        nodes = 0;
        for (auto* n = chain.get(); n; n = n->pNext) ++nodes;
        if (!nodes) state.SkipWithError("nothing parsed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["top_nodes"] = double(nodes);
    state.counters["peak_rss_kB"] = double(benchsupport::peakResidentKB());
}

void BM_ScenarioRuleList(benchmark::State& state) {
    static const std::string body = ruleListReply();
    parseReply<analytics::RuleList>(state, body, 1);
}

void BM_ScenarioEventCatalogue(benchmark::State& state) {
    static const std::string body = catalogueReply();
    parseReply<analytics::CatalogueList>(state, body, 2);
}

BENCHMARK(BM_ScenarioRuleList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScenarioEventCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace
