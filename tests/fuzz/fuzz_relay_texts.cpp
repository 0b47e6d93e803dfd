// The relay panel's item texts as a device's capability reply leaves them (kind, channel and
// name fields, not always terminated) and its status lists, through the item-state rule and
// the page layout: nothing may read past a field, and the state must follow the rule's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/CGIReplyRecords.h"
#include "live/controls/RelayPanelRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Records are cut at '\n'; the first line is the status (local list, camera list, at '|'),
    // each later line one item: kind, channel and name at '|'.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= input.size() && lines.size() < 64;) {
        const size_t end = std::min(input.find('\n', at), input.size());
        lines.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    // Field n of a line cut at '|', empty when the line has fewer.
    auto part = [](const std::string& line, int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) {
            at = line.find('|', at);
            if (at == std::string::npos) return std::string();
            ++at;
        }
        return line.substr(at, line.find('|', at) - at);
    };

    livecontrols::RelayStatus status;
    status.alarmOutList = part(lines[0], 0);
    status.cameraAlarmOutList = part(lines[0], 1);
    uint32_t mask = 0;
    for (size_t i = 0; i < size && i < 4; ++i) mask = mask << 8 | data[i];
    status.alarmOutMask = mask;
    status.cameraAlarmOutMask = ~mask;
    status.listMode = size && (data[0] & 1) ? 2 : 0;

    // The reply's fixed fields are filled to the brim: a kind or channel of its field's length
    // has no terminating NUL.
    std::vector<ZKV::_tagZKV_AlarmItem> records(lines.size() - 1);
    std::vector<std::string> names(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        ZKV::_tagZKV_AlarmItem& a = records[i];
        std::memset(&a, 0, sizeof a);
        const std::string kind = part(lines[i + 1], 0), channel = part(lines[i + 1], 1);
        std::memcpy(a.chInterface, kind.data(), std::min(kind.size(), sizeof a.chInterface));
        std::memcpy(a.chChannel, channel.data(), std::min(channel.size(), sizeof a.chChannel));
        names[i] = part(lines[i + 1], 2);
        a.pName = names[i].data();
        a.pNext = i + 1 < records.size() ? &records[i + 1] : nullptr;
    }

    const std::vector<livecontrols::RelayItem> items = livecontrols::relayItems(records.empty() ? nullptr : records.data());
    if (items.size() != records.size()) std::abort();
    for (size_t i = 0; i < items.size(); ++i) {
        const livecontrols::RelayItem& item = items[i];
        if (item.kind.size() > sizeof records[i].chInterface || item.channel.size() > sizeof records[i].chChannel) std::abort();
        const bool on = livecontrols::relayItemOn(item.kind, item.channel, status);
        const int channel = livecontrols::relayChannel(item.channel);
        if (on && status.listMode != 2 && (channel < 1 || channel > 16)) std::abort();
        const int param = livecontrols::relaySwitchParameter(int(i), on ? 1 : 0);
        if (param != int(i) + (on ? 0 : 256)) std::abort();
        const kit::Rect button = livecontrols::relayButtonFrame(int(i), 320);
        if (button.minX() < 0 || int(button.minX() / 320) != int(i) / livecontrols::kRelayItemsPerPage) std::abort();
    }
    const int pages = livecontrols::relayTotalLevel(int(items.size()));
    if (pages < 1 || pages * livecontrols::kRelayItemsPerPage < int(items.size())) std::abort();
    return 0;
}
