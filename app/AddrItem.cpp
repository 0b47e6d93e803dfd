#include "app/AddrItem.h"

#include <algorithm>
#include <type_traits>

#include "device/CGIRecords.h"
#include "live/client/live_client.h"

// The records the header names only are the device's and the live client's own.
static_assert(std::is_class_v<ZKV::_tagZKV_Capability> && sizeof(ZKV::_tagZKV_Capability) > 0);
// The login sequence allocates the entry's login record in 600 bytes.
static_assert(sizeof(live_login_info) <= 600);

namespace {

// The texts are zero-terminated 32-byte buffers on the device side: stop at a NUL, keep 31 bytes.
std::string cutFormatText(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, std::min(value.size(), app::kFormatTextCapacity - 1)));
}

}  // namespace

namespace app {

std::shared_ptr<DVRCameraTable> newDVRCameraTable() {
    auto table = std::make_shared<DVRCameraTable>();
    *table = DVRCameraTable{};  // every row zero
    return table;
}

std::string tunnelIdentifier(const AddrItem& item) {
    const uint8_t kind = item.deviceKind;
    return kind == 1 || kind == 2 ? item.uuid() : item.ipAddress();
}

}  // namespace app

// The initial values are the member initialisers of the header; construction adds the race
// record (its sockets -1, its semaphores at 0).
AddrItem::AddrItem() : pConnectInfo_(std::make_unique<app::_tagConSocket>()) {}

// Owned records, buffers and texts are released by their members; a login record still held
// by the login sequence stays alive there.
AddrItem::~AddrItem() = default;

void AddrItem::setForbidden8MHQ(bool value) {
    forbidden8MHQ_ = value;
    dlResolution = 0;
}

std::string AddrItem::chVideoFormat() const {
    std::lock_guard guard(fieldsLock_);
    return chVideoFormat_;
}
std::string AddrItem::chMobileFormat() const {
    std::lock_guard guard(fieldsLock_);
    return chMobileFormat_;
}
std::string AddrItem::chAudioFormat() const {
    std::lock_guard guard(fieldsLock_);
    return chAudioFormat_;
}
std::string AddrItem::chMobileRes() const {
    std::lock_guard guard(fieldsLock_);
    return chMobileRes_;
}
void AddrItem::setChVideoFormat(std::string_view value) {
    std::lock_guard guard(fieldsLock_);
    chVideoFormat_ = cutFormatText(value);
}
void AddrItem::setChMobileFormat(std::string_view value) {
    std::lock_guard guard(fieldsLock_);
    chMobileFormat_ = cutFormatText(value);
}
void AddrItem::setChAudioFormat(std::string_view value) {
    std::lock_guard guard(fieldsLock_);
    chAudioFormat_ = cutFormatText(value);
}
void AddrItem::setChMobileRes(std::string_view value) {
    std::lock_guard guard(fieldsLock_);
    chMobileRes_ = cutFormatText(value);
}
