// Fuzzes the reply path of the device requests: the status mapping and download checks of a
// whole reply, ParseCGIData over the body for the login, machine and capability records (both
// capability modes, so the image-settings menu is built too) and the other dispatcher paths.
// Input: 4 bytes of request facts, then the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "device/CGICommand.h"
#include "device/CGIReply.h"

using namespace ZKV;

namespace {

struct Request {
    int category, action;
};
constexpr Request kRequests[] = {
    {0, 0},  {1, 13}, {10, 0}, {10, 45}, {2, 7},  {15, 0}, {32, 0}, {35, 63},
    {16, 26}, {35, 37}, {32, 58}, {42, 0}, {8, 100}, {3, 90}, {13, 0}, {27, 3},
};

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
    cmd.cmdInfo.iCGICatagoryID = req.category;
    cmd.cmdInfo.iCGIActionID = req.action;
    cmd.cmdInfo.wWebServerID = server;
    cmd.cmdInfo.bHybridDVR = (flags & 32) != 0;
    cmd.cmdInfo.deniedZirk = (flags & 64) != 0;
    cmd.cmdInfo.videoFmt = data[3];
    cmd.cmdInfo.parameter.cmd.subChannel = sub;
    cmd.cmdInfo.parameter.eventCount_info.timeType = flags >> 7;
    cmd.recString = reply;

    switch (req.category) {
    case 0: {
        _tagZKV_LOGINCGI login{};
        cmd.ParseCGIData(&login);
        freeLoginRecord(&login);
        break;
    }
    case 1: {
        _tagZKV_MACHINECGI machine{};
        cmd.ParseCGIData(&machine);
        break;
    }
    case 10: {
        auto cap = std::make_unique<_tagZKV_Capability>();
        cap->wZirkChannels = 0xffff;
        cmd.ParseCGIData(cap.get());
        // The menu keys again, as a later reply of the same channel would bring them.
        for (size_t start = 0; start < reply.size();) {
            size_t end = reply.find('\n', start);
            if (end == std::string::npos) end = reply.size();
            std::string line = reply.substr(start, end - start);
            size_t eq = line.find('=');
            if (eq != std::string::npos && eq < 2048 && line.size() - eq < 2048)
                cmd.ParseCapabilityCGI2(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), cap.get());
            start = end + 1;
        }
        freeCapabilityRecord(cap.get());
        break;
    }
    case 2: case 16: case 35: {
        if (req.action == 63) {
            _tagZKV_CGIRet ret{};
            cmd.ParseCGIData(&ret);
            delete[] ret.pRetText;
        } else {
            char* text = nullptr;
            cmd.ParseCGIData(&text);
            delete[] text;
        }
        break;
    }
    case 8: {
        char days[kRecordDayTextSize] = {};
        cmd.ParseCGIData(days);
        break;
    }
    default: {
        int32_t words[2] = {0, 0};
        cmd.ParseCGIData(words);
        break;
    }
    }
    return 0;
}
