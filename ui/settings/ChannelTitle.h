// The rules of a recorder channel's title editor: what may be typed, what Apply accepts, the
// request text of the font upload and title set, and where an accepted title is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "compat/helpers.h"

class AddrItem;

namespace settings {

constexpr size_t kTitleMaxCharacters = 12;
// While typing on systems from version 13 on, longer text is let in and cut afterwards.
constexpr size_t kTitleMaxTypedCharacters = 99;

// "CH%d": the editor's title and a channel without a title.
std::string channelTitleCaption(int channel);
using compat::characterCount;
// System version `version` ("16.4") is 13 or later.
bool isModernSystem(std::string_view version);
// A candidate text of the title field while typing: at most 12 characters (99 on modern systems)
// and none of "&", "<", ">".
bool titleEditAccepted(std::string_view candidate, bool modernSystem);
// The first 12 characters of a longer text; none when it is not longer.
std::optional<std::string> titleCut(std::string_view text);
// Apply takes 1 to 12 characters.
bool titleValid(std::string_view title);
// The localised "The %@ is invalid!" naming the localised field in angle brackets.
std::string invalidFieldText(const std::string& field);
// "%d&%@&ch%d_L&%d": the channel, the title, the font file's name and the bitmap's length.
std::string titleUploadRequest(int channel, const std::string& title, size_t fontLength);
// The title the device took: its row of the entry's title table (made when missing) holds it,
// marked changed.
void storeChannelTitle(AddrItem& entry, int channel, const std::string& title);

}  // namespace settings
