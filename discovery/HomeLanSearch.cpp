/*
 * Serves the home screen's searches and MAC lookups through one lazily made controller, with a
 * lock held for the whole blocking exchange, so a second caller waits for the first to finish.
 */
#include "discovery/HomeLanSearch.h"

#include <cstring>

namespace discovery {

SearchDeviceResult resultOf(const SearchDeviceRecord& record) {
    // The length is bounded by the field size, so a text that fills its field without a terminator
    // is still read correctly.
    return {std::string(record.ip, strnlen(record.ip, sizeof record.ip)),
            std::string(record.mac, strnlen(record.mac, sizeof record.mac)), record.port};
}

std::vector<SearchDeviceResult> HomeLanSearch::search(int maxResults, int operation) {
    std::lock_guard guard(lock_);
    if (!controller_) controller_ = std::make_unique<SearchDeviceController>();
    std::vector<SearchDeviceResult> found;
    const int count = controller_->Search(maxResults, operation);
    for (int i = 0; i < count; ++i) found.push_back(resultOf(controller_->pData()[i]));
    return found;
}

bool HomeLanSearch::addressOfMac(const std::string& mac, const std::string& user, const std::string& password,
                                 std::string& address, int& port) {
    std::lock_guard guard(lock_);
    if (!controller_) return false;
    SearchDeviceRecord record{};
    copyField(record.mac, mac);
    copyField(record.user, user);
    copyField(record.password, password);
    if (controller_->setBrocast(29, &record) != 1) return false;
    address = resultOf(record).address;
    port = record.port;
    // A device can answer without giving an address, which counts as not found.
    return !address.empty();
}

}  // namespace discovery
