// Parsing long replies into linked records: a mail list, a rule's references and an event's
// properties with lookups by name, at 64 KB and at 1 MB. The bytes per second stay level from
// one size to the other when parsing is linear.
#include <string>

#include <benchmark/benchmark.h>

#include "device/CGICommand.h"
#include "device/CGIReplyHolder.h"

using namespace ZKV;

namespace {

// Adds whole lines until the size is reached, so the body may run over by less than one line. Each
// address has its own index, so no key repeats.
std::string mailReply(size_t size) {
    std::string body = "0\nOK\n";
    for (int i = 0; body.size() < size; ++i) body += "Account.EmailAddr." + std::to_string(i) + "=a@b.c\n";
    return body;
}

std::string ruleReply(size_t size) {
    std::string body = "0\nOK\nTemplate.T1.R1.Name=Door\n";
    for (int i = 0; body.size() < size; ++i) body += "Template.T1.R1.A" + std::to_string(i) + "=x\n";
    return body;
}

std::string propertyReply(size_t size) {
    std::string items = "Motion.Items=";
    for (int i = 0; i < 900; ++i) items += "p" + std::to_string(i) + ",";
    std::string body = "0\nOK\n";
    for (int i = 0; body.size() < size; ++i) {
        if (i % 200 == 0) body += items + "\n";
        body += "Motion.p" + std::to_string(i % 900) + ".Bar=(1)\n";
    }
    return body;
}

void BM_LongReply(benchmark::State& state, std::string (*make)(size_t), int category, int action, uint8_t cmdIdx,
                  uint8_t type) {
    const std::string body = make(static_cast<size_t>(state.range(0)));
    // Matches the "Motion." prefix that propertyReply writes. It is static and writable because
    // pName keeps a plain pointer to it.
    static char name[] = "Motion";
    _tagZKV_CGIInfo info{};
    info.iCGICatagoryID = category;
    info.iCGIActionID = action;
    info.parameter.rule_info.cmdIdx = cmdIdx;
    info.parameter.rule_info.type = type;
    info.parameter.rule_info.pName = name;
    for (auto _ : state) {
        // A new record for each pass, so nothing piles up from the one before; making and
        // destroying it is timed along with the parsing.
        device::ReplyRecord record(info);
        CGICommand cmd;
        cmd.cmdInfo = info;
        cmd.recString = body;
        benchmark::DoNotOptimize(cmd.ParseCGIData(record.get()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

BENCHMARK_CAPTURE(BM_LongReply, mail, mailReply, 3, 49, 0, 0)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongReply, rule_references, ruleReply, 29, 0, 1, 1)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
// Shares category 29 and action 0 with the rule case above; only cmdIdx and type tell the two
// apart.
BENCHMARK_CAPTURE(BM_LongReply, properties, propertyReply, 29, 0, 3, 2)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
