// The timeline screen's played channels (`chStrVal`, "1,2,5") and the channel grid's cells
// (`chNums`, 0 = empty cell). A channel text is a decimal number 1..64: anything else is
// refused, so one bad item never hides the channels listed after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The channel a text names, or none for text that is not a plain decimal 1..64.
std::optional<int> pbChannelFromText(std::string_view text);
// The channels of a list in order, refused items passed over, each channel once.
std::vector<int> pbPlayedChannels(const std::optional<std::string>& chStrVal);
// The grid's cells for the channels: one for a single-channel device, `videoChCount` in 16-cut
// mode, else four; channels fill the cells in order, those without a free cell are not shown.
std::vector<int> pbChannelSlots(const std::vector<int>& channels, int videoChCount, bool is16CutMode);
// `chStrVal` after adding the channel text to the grid: unchanged when already listed, none when
// the text is refused (nothing is stored).
std::optional<std::string> pbChStrValAdding(const std::optional<std::string>& chStrVal, std::string_view text);
