// Arbitrary bytes as the face and plate screen's entry texts: the lines of a list or log page
// ("&"-joined pairs) and what the rows, the plate search, the swipe-delete question, the log
// cursor and the device clock make of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceListRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace analytics;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The input is a page: one entry a line; the first line also serves as the search text.
    const std::vector<std::string> lines = splitText(text, '\n');
    const std::string& search = lines.front();

    for (const std::string& entry : lines) {
        for (const auto& [key, value] : entryPairs(entry))
            if (key.find('&') != std::string_view::npos || value.find('&') != std::string_view::npos ||
                key.find('=') != std::string_view::npos || value.find('=') != std::string_view::npos)
                std::abort();
        const std::string time = faceLogTimeText(entryValue(entry, "Timestamp").value_or(""));
        if (!time.empty() && time.size() < 19) std::abort();
        (void)faceLogNameColor(entryValue(entry, "List").value_or(""));
        (void)faceLogEventIcon(entryValue(entry, "EventType").value_or(""));
        if (const auto prompt = deletePrompt(entry))
            if (prompt->uid.empty() || prompt->uid.find('&') != std::string::npos) std::abort();
        FaceLogQueryState state;
        state.queryAction = 2;
        state.lastEventID = entryValue(entry, "EventID").value_or("");
        state.filter = entry;
        const ZKV::_tagZKV_REQ_EventLog q = faceLogQuery(state);
        if (q.chArray[sizeof q.chArray - 1] != 0) std::abort();
        if (const auto clock = parseDeviceClock(entry))
            if (clock->wMonth < 1 || clock->wMonth > 12 || clock->wHour > 23) std::abort();
    }
    const std::vector<std::string> kept = filterPlates(lines, search);
    if (kept.size() > lines.size()) std::abort();
    for (const std::string& e : kept)
        if (entryValue(e, "Plate").value_or("").find(search) == std::string::npos) std::abort();
    return 0;
}
