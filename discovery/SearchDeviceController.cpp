/*
 * Keeps one heap array of found-device records and hands searches and set commands to an engine
 * object created on first use. A search fills either that array, reused while the requested count
 * stays the same, or a buffer owned by the caller. Record texts are separate allocations, so they
 * are released before the array is cleared, replaced or freed. The attribute methods work on those
 * texts and therefore need an earlier search into the array.
 */
#include "discovery/SearchDeviceController.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "compat/Log.h"

namespace discovery {

void sortByAddress(SearchDeviceRecord* records, int count) {
    for (int i = 0; i < count; ++i) {
        if (!records[i].ip[0]) continue;
        for (int j = i + 1; j < count; ++j) {
            if (records[j].ip[0] && std::strcmp(records[j].ip, records[i].ip) < 0) std::swap(records[i], records[j]);
        }
    }
}

// The match is case-sensitive and takes the first occurrence. For DHCP="0" the pattern is 6
// characters long, so the value runs from 6 up to the quote at 7. An empty value gives an empty
// string, which differs from none.
std::optional<std::string> quotedValue(std::string_view text, std::string_view name) {
    const std::string pattern = std::string(name) + "=\"";
    const size_t at = text.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + pattern.size();
    const size_t close = text.find('"', from);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(from, close - from));
}

}  // namespace discovery

namespace {
// getDeviceValueForKey indexes this directly, so the order is part of its interface: key 0 is
// IPAddress, key 8 SerialNumber. A new entry also needs the limit of 8 there raised.
constexpr const char* kCameraKeys[] = {"IPAddress", "WEBPort", "MacAddress", "DHCP",        "Netmask",
                                       "Gateway",   "DNS1",    "DNS2",       "SerialNumber"};
}

SearchDeviceController::~SearchDeviceController() {
    freeDeviceData();
    std::free(pData_);
    vm_log("SearchDeviceController dealloc");
}

// Releases the texts but keeps the array for reuse. Zeroing dataCount_ makes a second call do
// nothing.
void SearchDeviceController::freeDeviceData() {
    if (!pData_) return;
    for (int i = 0; i < dataCount_ && i < cntData_; ++i) freeRecordText(pData_[i]);
    dataCount_ = 0;
}

// With realCount_ at 0 the attribute methods refuse any index until the next search.
void SearchDeviceController::resetCount() {
    freeDeviceData();
    realCount_ = 0;
}

int SearchDeviceController::Search(int count, int operation, const char* mac, SearchDeviceRecord* buffer) {
    if (count < 1) return realCount_ = 0;
    if (!pSearchObj_) {
        pSearchObj_ = std::make_unique<CDeviceSearch>();
        pSearchObj_->bSearchXml = 1;
    }
    SearchDeviceRecord* records = buffer;
    if (buffer) {
        // Text pointers still in the caller's buffer are overwritten here, so the caller must free
        // them beforehand.
        std::memset(buffer, 0, sizeof(SearchDeviceRecord) * static_cast<size_t>(count));
    } else if (pData_ && cntData_ == count) {
        // The texts go first: the memset would wipe the only pointers to them.
        freeDeviceData();
        std::memset(pData_, 0, sizeof(SearchDeviceRecord) * static_cast<size_t>(count));
        records = pData_;
    } else {
        freeDeviceData();
        std::free(pData_);
        pData_ = static_cast<SearchDeviceRecord*>(std::calloc(static_cast<size_t>(count), sizeof(SearchDeviceRecord)));
        // After a failed allocation the capacity is 0, so the next search tries to allocate again.
        cntData_ = pData_ ? count : 0;
        realCount_ = 0;
        if (!pData_) return 0;
        records = pData_;
    }
    // Written after the clearing above, which would have erased it.
    if (count == 1 && mac) copyField(records[0].mac, mac);
    realCount_ = pSearchObj_->Search(records, count, operation);
    if (!buffer) dataCount_ = realCount_;
    if (operation == 224 && realCount_ > 1 && !buffer) {
        for (int i = 0; i < realCount_; ++i) {
            SearchDeviceRecord& r = pData_[i];
            if (!r.xml || !r.text) continue;
            // The address from the text must be in `ip` before the sort, which looks at nothing
            // else. One longer than 31 characters is ignored, not cut.
            if (auto ip = discovery::quotedValue(r.text, "IPAddress"); ip && ip->size() <= 31) copyField(r.ip, *ip);
        }
        discovery::sortByAddress(pData_, realCount_);
    }
    return realCount_;
}

int SearchDeviceController::setBrocast(int operation, SearchDeviceRecord* record) {
    if (!pSearchObj_) {
        pSearchObj_ = std::make_unique<CDeviceSearch>();
        pSearchObj_->bSearchXml = 1;
    }
    return pSearchObj_->SetDevice(record, operation);
}

// The upper bits are dropped: 273 is 0x111, its low byte is 17, and the result is "IPCAM (PTZ
// DOME)".
std::string SearchDeviceController::deviceNameFromSearchID(int typeId) {
    switch (typeId & 0xFF) {
    case 1:
    case 50:
    case 58: return "Video Server";
    case 17: return "IPCAM (PTZ DOME)";
    case 18: return "IPCAM (FIXED DOME)";
    case 32:
    case 33:
    case 35: return "IPCAM (FIXED)";
    case 64: return "CMOS Video Server";
    case 68:
    case 69:
    case 70: return "IP CAMERA";
    case 74: return "Wireless Video Server";
    case 83: return "DVR(4CH)";
    case 85: return "DVR(8CH)";
    case 87: return "DVR(16CH)";
    case 88: return "DVR(36CH)";
    case 89: return "9CH Video Server";
    case 113:
    case 114:
    case 115: return "4CH NETWORK DVR";
    case 119: return "16CH NETWORK DMR";
    case 160: return "NVR";
    case 161: return "SWITCH";
    default: return "Unknown";
    }
}

std::optional<std::string> SearchDeviceController::getDeviceValueForKey(int index, int key) const {
    if (index < 0 || index >= realCount_ || !pData_ || key < 0 || key > 8) return std::nullopt;
    const SearchDeviceRecord& r = pData_[index];
    if (!r.xml || !r.text) return std::nullopt;
    return discovery::quotedValue(r.text, kCameraKeys[key]);
}

// Edits are made on a copy, so an early false leaves the record's text as it was. addressChanged
// is only ever set to 1 here, so the caller must initialise it.
bool SearchDeviceController::setDeviceValueForKey(int index, const SearchDeviceRecord& applied, int& addressChanged) {
    if (index < 0 || index >= realCount_ || !pData_) return false;
    SearchDeviceRecord& r = pData_[index];
    if (!r.xml || !r.text) return false;
    // The record has no field of its own for DNS2, which is taken from `title`; `networkType`
    // holds the DHCP digit.
    const std::pair<const char*, const char*> order[] = {{"DHCP", applied.networkType}, {"IPAddress", applied.ip},
                                                         {"Netmask", applied.netmask}, {"Gateway", applied.gateway},
                                                         {"DNS1", applied.dns},        {"DNS2", applied.title}};
    const std::string stored = r.text;
    std::string copy = stored;
    bool changed = false;
    for (const auto& [name, value] : order) {
        const std::string pattern = std::string(name) + "=\"";
        const size_t at = stored.find(pattern);
        if (at == std::string::npos) return false;
        const size_t close = stored.find('"', at + pattern.size());
        if (close == std::string::npos) return false;
        if (stored.compare(at + pattern.size(), close - at - pattern.size(), value) == 0) continue;
        // Once DHCP is switched on, the address comes from a server and the applied values no
        // longer describe the device.
        if (std::strcmp(name, "DHCP") == 0 && std::strcmp(value, "1") == 0) return false;
        // The copy's text up to the name (found without regard to case), the name, the new
        // value, and the stored text from the closing quote on.
        size_t inCopy = std::string::npos;
        for (size_t i = 0; i + pattern.size() <= copy.size(); ++i) {
            if (strncasecmp(copy.c_str() + i, pattern.c_str(), pattern.size()) == 0) {
                inCopy = i;
                break;
            }
        }
        if (inCopy == std::string::npos) return false;
        // The tail comes from the stored text, so edits survive only to the left of this point.
        // That holds while the attributes appear in the text in the order of the list above.
        copy = copy.substr(0, inCopy) + pattern + value + stored.substr(close);
        changed = true;
        if (std::strcmp(name, "IPAddress") == 0) addressChanged = 1;
    }
    if (changed && !setRecordText(r, copy)) return false;
    return true;
}
