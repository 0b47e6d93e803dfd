// Fuzzes the record search's reply handling: the status line, the body check and the login,
// day/minute/disk and event-minute parsers, then the minute words of every stored hour text.
// Input: 1 byte choosing the request (login, record query, disk query, event query), then the
// whole reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "playback/engine/objects/DeviceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr int kRequests[][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 0}};
    const auto& request = kRequests[data[0] % 4];
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    CGICommand_iPhone cmd;
    _tagZKV_PBCGIInfo info;
    info.iCGICatagoryID = request[0];
    info.iCGIActionID = request[1];
    info.parameter.eventRecord_info.channel = 64;
    cmd.cmdInfo = info;
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    _tagZKV_PBLoginInfo login;
    _tagZKV_PBHDDInfo hdd{};
    std::optional<std::string> minutes;
    PBReturnData out = request[0] == 0   ? PBReturnData(&login)
                       : request[0] == 2 ? PBReturnData(&minutes)
                       : request[1] == 2 ? PBReturnData(&hdd)
                                         : PBReturnData(record.get());
    const int status = cmd.handleReply(reply, info, out);
    if (status > 1 || status < -63) __builtin_trap();
    if (minutes && minutes->size() != kPBEventMinuteTextSize) __builtin_trap();
    for (const _tagZKV_PBRecordCH& ch : record->ch) {
        for (const auto& hour : ch.hours) {
            if (strnlen(hour, kPBHourTextSize) >= kPBHourTextSize) __builtin_trap();
            pbMinuteWords(hour);
        }
    }
    return 0;
}
