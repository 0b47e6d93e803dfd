/*
 * Parses and rebuilds comma-separated channel lists without keeping any state. One parser judges
 * each item, so reading a list and adding to it accept the same texts.
 */
#include "playback/screens/PBChannelTable.h"

#include <algorithm>

std::optional<int> pbChannelFromText(std::string_view text) {
    // Two characters cap the value at 99, so the sum cannot overflow; "05" passes as 5.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 64) return std::nullopt;
    return value;
}

std::vector<int> pbPlayedChannels(const std::optional<std::string>& chStrVal) {
    std::vector<int> out;
    if (!chStrVal) return out;
    std::string_view list = *chStrVal;
    size_t pos = 0;
    // The bound lets a trailing empty item reach the parser, which refuses it; "1,,70,2" yields 1
    // and 2.
    while (pos <= list.size()) {
        size_t comma = std::min(list.find(',', pos), list.size());
        if (auto ch = pbChannelFromText(list.substr(pos, comma - pos)))
            if (std::find(out.begin(), out.end(), *ch) == out.end()) out.push_back(*ch);
        pos = comma + 1;
    }
    return out;
}

std::vector<int> pbChannelSlots(const std::vector<int>& channels, int videoChCount, bool is16CutMode) {
    const size_t cells = videoChCount < 2 ? 1 : is16CutMode ? size_t(std::min(videoChCount, 64)) : 4;
    std::vector<int> slots(cells, 0);
    for (size_t i = 0; i < channels.size() && i < cells; ++i) slots[i] = channels[i];
    return slots;
}

std::optional<std::string> pbChStrValAdding(const std::optional<std::string>& chStrVal, std::string_view text) {
    const std::optional<int> ch = pbChannelFromText(text);
    if (!ch) return std::nullopt;
    if (!chStrVal || chStrVal->empty()) return std::to_string(*ch);
    const std::vector<int> listed = pbPlayedChannels(chStrVal);
    // Numbers are compared, not text, so adding "05" to "1,5" leaves the list as it is.
    if (std::find(listed.begin(), listed.end(), *ch) != listed.end()) return chStrVal;
    return *chStrVal + "," + std::to_string(*ch);
}
