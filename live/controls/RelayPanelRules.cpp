/*
 * Maps the device's relay list and streamed status to what the panel shows and sends. Items are
 * copied out of the linked list first, then each one's kind and channel text select a bit or a
 * list entry. Layout works on 0-based positions in one long strip of pages, so buttons, labels and
 * arrows share the same page arithmetic.
 */
#include "live/controls/RelayPanelRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "decode/view/TileTouchRules.h"
#include "device/CGIReplyRecords.h"

namespace livecontrols {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

bool outputOn(int channel, uint32_t mask, std::string_view list, int listMode) {
    // In list mode the masks are not read at all. Otherwise the range test rejects the 0 that
    // relayChannel() gives for unreadable text and keeps the shift within 0 to 15: channel 3 tests
    // mask value 4.
    if (listMode == 2) return decode::channelListHas(list, channel);
    return channel >= 1 && channel <= 16 && (mask >> (channel - 1) & 1u) != 0;
}

// A fixed-size text field of a record, up to its first NUL.
std::string_view field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

}  // namespace

std::vector<RelayItem> relayItems(const ZKV::_tagZKV_AlarmItem* head) {
    std::vector<RelayItem> items;
    for (const ZKV::_tagZKV_AlarmItem* a = head; a; a = a->pNext) {
        RelayItem item;
        item.kind = field(a->chInterface, sizeof a->chInterface);
        item.channel = field(a->chChannel, sizeof a->chChannel);
        // A null name leaves the item's name empty; the item itself stays, since positions must
        // match the list order.
        if (a->pName) item.name = a->pName;
        item.state = a->bFlag;
        items.push_back(std::move(item));
    }
    return items;
}

int relayChannel(std::string_view text) {
    // As a "CH%d" scan reads it: the two letters, blanks, a sign, digits.
    if (text.substr(0, 2) != "CH") return 0;
    size_t pos = 2;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    // from_chars takes a minus but no plus, so the plus is skipped by hand. "CH +12" gives 12,
    // "CH5x" gives 5, and a number too large for int gives 0.
    if (pos < text.size() && text[pos] == '+') ++pos;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (error != std::errc()) return 0;
    return value;
}

bool relayItemOn(std::string_view kind, std::string_view channelText, const RelayStatus& s) {
    const int channel = relayChannel(channelText);
    if (startsWithNoCase(kind, "Local")) return outputOn(channel, s.alarmOutMask, s.alarmOutList, s.listMode);
    if (startsWithNoCase(kind, "Camera"))
        return outputOn(channel, s.cameraAlarmOutMask, s.cameraAlarmOutList, s.listMode);
    return false;
}

int relaySwitchParameter(int position, uint8_t state) { return state == 0 ? position + 256 : position; }

int relayTotalLevel(int items) {
    if (items <= kRelayItemsPerPage) return 1;
    // Rounds up: 9 items give (9 + 3) / 4 = 3 pages.
    return (items + kRelayItemsPerPage - 1) / kRelayItemsPerPage;
}

kit::Rect relayButtonFrame(int position, double pageWidth) {
    const double quarter = pageWidth / kRelayItemsPerPage;
    const int page = position / kRelayItemsPerPage, slot = position % kRelayItemsPerPage;
    // Centred in a quarter of its page: position 5 on 320-wide pages is page 1, slot 1, so x = 320
    // + 80 + 18 = 418.
    return {page * pageWidth + slot * quarter + (quarter - kRelayButtonSize) / 2, 5, kRelayButtonSize,
            kRelayButtonSize};
}

kit::Rect relayLabelFrame(int position, double pageWidth) {
    const double quarter = pageWidth / kRelayItemsPerPage;
    const int page = position / kRelayItemsPerPage, slot = position % kRelayItemsPerPage;
    // Spans the whole quarter, so it shares the button's centre: position 5 runs from 400 to 480,
    // centre 440.
    return {page * pageWidth + slot * quarter, 39, quarter, 20};
}

RelayArrows relayArrows(int level, int totalLevel, double pageWidth, double panelHeight) {
    RelayArrows a;
    const double pageLeft = level * pageWidth;
    // On the first page the arrow sits at -16, just outside the visible area; on page 1 of
    // 320-wide pages it sits at 320.
    a.left = {level >= 1 ? pageLeft : pageLeft - kRelayArrowWidth, 0, kRelayArrowWidth, panelHeight};
    a.right = {pageLeft + pageWidth - kRelayArrowWidth, 0, kRelayArrowWidth, panelHeight};
    a.rightHidden = level >= totalLevel - 1;
    return a;
}

}  // namespace livecontrols
