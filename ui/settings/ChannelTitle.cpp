/*
 * Holds the rules a channel title passes through, from typing to storage. Text is filtered as it
 * is typed, cut to length, checked again, joined into the upload request and finally written to
 * the device entry. The functions keep no state between calls; only storeChannelTitle changes
 * anything outside itself.
 */
#include "ui/settings/ChannelTitle.h"

#include <cstdlib>
#include <cstring>

#include "app/AddrItem.h"
#include "kit/Localized.h"

namespace settings {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string channelTitleCaption(int channel) { return "CH" + std::to_string(channel); }

bool isModernSystem(std::string_view version) { return std::atoi(std::string(version).c_str()) >= 13; }

bool titleEditAccepted(std::string_view candidate, bool modernSystem) {
    if (candidate.find_first_of("&<>") != std::string_view::npos) return false;
    return characterCount(candidate) <= (modernSystem ? kTitleMaxTypedCharacters : kTitleMaxCharacters);
}

// Counts only bytes that start a UTF-8 character, so the cut falls where the 13th begins and never
// inside one. Thirteen 3-byte characters are cut at byte 36.
std::optional<std::string> titleCut(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (continuation(static_cast<unsigned char>(text[i]))) continue;
        if (characters++ == kTitleMaxCharacters) return std::string(text.substr(0, i));
    }
    return std::nullopt;
}

bool titleValid(std::string_view title) {
    const size_t n = characterCount(title);
    return n >= 1 && n <= kTitleMaxCharacters;
}

std::string invalidFieldText(const std::string& field) {
    std::string text = kit::localized("The %@ is invalid!");
    const size_t at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, "<" + kit::localized(field) + ">");
    return text;
}

std::string titleUploadRequest(int channel, const std::string& title, size_t fontLength) {
    return std::to_string(channel) + "&" + title + "&ch" + std::to_string(channel) + "_L&" + std::to_string(fontLength);
}

// Edits a copy of the table and then swaps it in, leaving the old table unwritten. Channels count
// from 1, so channel 1 is row 0; numbers outside the table are ignored.
void storeChannelTitle(AddrItem& entry, int channel, const std::string& title) {
    if (channel < 1 || channel > app::kDVRCameraRows) return;
    auto table = app::newDVRCameraTable();
    if (const auto old = entry.pDVRCamera()) *table = *old;
    app::_tagDVRCamera& row = (*table)[size_t(channel - 1)];
    std::memset(row.title, 0, sizeof row.title);
    std::memcpy(row.title, title.data(), std::min(title.size(), sizeof row.title - 1));
    row.changed = 1;
    entry.setPDVRCamera(std::move(table));
}

}  // namespace settings
