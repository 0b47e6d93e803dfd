// Fuzzes the reply path of the device requests: the status mapping and download checks of a
// whole reply, then ParseCGIData over the body into the record the request's caller would pass
// (device::ReplyRecord), for every category and action with a parser: login, machine,
// capability (both modes, so the image-settings menu is built too), configuration, analytics,
// rules, logs, recording searches, status, disks, firmware, accounts, outputs, doors, Wi-Fi,
// search, clock and badge. The record is dumped and freed, so leaks and stray pointers show;
// the body is read as a plate entry too (the settings form reads those lines from the device).
// Input: 4 bytes of request facts, then the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/CGICommand.h"
#include "device/CGIReply.h"
#include "device/CGIReplyHolder.h"
#include "ui/settings/PlateEntry.h"

using namespace ZKV;

namespace {

struct Request {
    int category, action;
};
// The first sixteen keep their places so older seeds still reach the same parser.
constexpr Request kRequests[] = {
    {0, 0},   {1, 13},  {10, 0},  {10, 45}, {2, 7},   {15, 0},  {32, 0},  {35, 63}, {16, 26}, {35, 37},
    {32, 58}, {42, 0},  {8, 100}, {3, 90},  {13, 0},  {27, 3},  {3, 3},   {3, 8},   {3, 6},   {3, 26},
    {3, 45},  {3, 49},  {3, 52},  {3, 54},  {3, 64},  {3, 66},  {3, 70},  {3, 74},  {3, 75},  {3, 80},
    {3, 83},  {3, 87},  {3, 88},  {3, 91},  {3, 95},  {3, 96},  {5, 11},  {8, 15},  {8, 16},  {8, 17},
    {8, 36},  {8, 51},  {12, 0},  {16, 0},  {18, 0},  {22, 0},  {25, 37}, {27, 0},  {28, 50}, {28, 51},
    {29, 0},  {30, 0},  {31, 0},  {32, 17}, {32, 37}, {41, 0},  {41, 17}, {41, 37}, {34, 37}, {34, 1},
    {35, 13}, {35, 17}, {35, 50}, {38, 0},  {39, 0},  {40, 0},
};

// Disk tables the system log may name disks from.
const _tagZKV_HDDPHYInfo& diskTable() {
    static const _tagZKV_HDDPHYInfo table = [] {
        _tagZKV_HDDPHYInfo t{};
        t.iTotalNum = 2;
        std::strcpy(t.row[0].chName, "hdd0");
        std::strcpy(t.row[0].chID, "WD-1-A");
        std::strcpy(t.row[1].chName, "hdd1");
        std::strcpy(t.row[1].chID, "WD-2");
        t.row[1].iIndex = 1;
        return t;
    }();
    return table;
}
const _tagZKV_NVRHDDInfo& diskNames() {
    static const _tagZKV_NVRHDDInfo names = [] {
        _tagZKV_NVRHDDInfo n{};
        n.iCount = 2;
        std::strcpy(n.row[0].chName, "Internal 1");
        std::strcpy(n.row[0].chID, "WD-1");
        std::strcpy(n.row[1].chName, "External 2");
        std::strcpy(n.row[1].chID, "WD-2");
        return n;
    }();
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const Request req = kRequests[data[0] % std::size(kRequests)];
    const uint8_t flags = data[1];
    const int sub = data[2] % 70;
    const uint16_t server = flags & 1 ? 98 : flags & 2 ? 65533 : data[3];
    std::string reply(reinterpret_cast<const char*>(data + 4), size - 4);

    device::mapReplyStatus({reply, req.category, req.action, (flags & 4) != 0, static_cast<uint8_t>(flags >> 6),
                            (flags & 8) != 0, server});
    device::checkDownloadHeader(reply, (flags & 16) != 0, flags >> 6);

    CGICommand cmd;
    auto& info = cmd.cmdInfo;
    info.iCGICatagoryID = req.category;
    info.iCGIActionID = req.action;
    info.wWebServerID = server;
    info.bHybridDVR = (flags & 32) != 0;
    info.deniedZirk = (flags & 64) != 0;
    info.videoFmt = data[3];
    info.parameter.cmd.subChannel = sub;
    info.parameter.eventCount_info.timeType = data[2] % 3;
    info.parameter.eventLog_info.aiFlag = flags >> 7;
    std::strcpy(info.parameter.DDNS.hostname, "Power");
    static char ruleName[] = "Motion";
    auto& rule = info.parameter.rule_info;
    rule.cmdIdx = static_cast<uint8_t>(1 + data[2] % 5);
    rule.type = static_cast<uint8_t>(1 + data[3] % 4);
    rule.templateIdx = static_cast<uint8_t>(data[3] % 8);
    rule.ruleIdx = static_cast<uint8_t>(data[2] % 8);
    rule.pName = ruleName;
    cmd.recString = reply;

    device::ReplyRecord record(info);
    if (req.category == 10) static_cast<_tagZKV_Capability*>(record.get())->wZirkChannels = 0xffff;
    if ((req.category == 8 && req.action == 17) || req.category == 30) {
        auto* page = static_cast<_tagZKV_EventLogList*>(record.get());
        if (flags & 16) {
            page->pHDDPhy = &diskTable();
            page->pHDDName = &diskNames();
        }
    }
    cmd.ParseCGIData(record.get());

    if (req.category == 10) {
        // The menu keys again, as a later reply of the same channel would bring them.
        auto* cap = static_cast<_tagZKV_Capability*>(record.get());
        for (size_t start = 0; start < reply.size();) {
            size_t end = reply.find('\n', start);
            if (end == std::string::npos) end = reply.size();
            std::string line = reply.substr(start, end - start);
            size_t eq = line.find('=');
            if (eq != std::string::npos && eq < 2048 && line.size() - eq < 2048)
                cmd.ParseCapabilityCGI2(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), cap);
            start = end + 1;
        }
    }
    // Walks every node and text the reply left in the record.
    (void)record.dump();
    // A plate list's line, as the settings form reads it into its plate-entry page.
    (void)settings::parsePlateEntry(reply);
    return 0;
}
