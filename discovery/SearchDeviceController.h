// The application's handle on the LAN search engine: one array of found-device records,
// searches into it (sorted by address as text) or into a caller's buffer, commands for single
// records, the names of legacy type ids and the attributes of the other vendor's camera
// records. Searches and commands block: callers use it on one worker thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discovery/DeviceSearch.h"

class SearchDeviceController {
public:
    SearchDeviceController() = default;
    ~SearchDeviceController();
    SearchDeviceController(const SearchDeviceController&) = delete;
    SearchDeviceController& operator=(const SearchDeviceController&) = delete;

    // Search:withID:withMac:withBuffer:. `mac` names the target of operation 225 (count 1);
    // with `buffer`, its `count` records are cleared and filled instead of the controller's.
    int Search(int count, int operation, const char* mac = nullptr, SearchDeviceRecord* buffer = nullptr);
    // setBrocast:withObj:: CDeviceSearch::SetDevice for the record; 1 or 0.
    int setBrocast(int operation, SearchDeviceRecord* record);
    // deviceNameFromSearchID:withRet:: the display name of a legacy type id (its low byte).
    static std::string deviceNameFromSearchID(int typeId);
    // getDeviceValueForKey:withKey:: a camera record's attribute (keys 0-8), or none.
    std::optional<std::string> getDeviceValueForKey(int index, int key) const;
    // setDeviceValueForKey:withApplyData:withRet:: brings a camera record's text up to date
    // after a successful camera set; false when the list should be searched again.
    bool setDeviceValueForKey(int index, const SearchDeviceRecord& applied, int& addressChanged);
    void resetCount();
    void freeDeviceData();

    SearchDeviceRecord* pData() const { return pData_; }
    int realCount() const { return realCount_; }

private:
    std::unique_ptr<CDeviceSearch> pSearchObj_;
    SearchDeviceRecord* pData_ = nullptr;
    int cntData_ = 0;
    int realCount_ = 0;
    // How many records of pData hold results (and maybe texts): realCount follows the last
    // search, also one into a caller's buffer, so it cannot say which texts are the array's.
    int dataCount_ = 0;
};

namespace discovery {
// Orders records by `ip` as text; records with an empty `ip` keep their place.
void sortByAddress(SearchDeviceRecord* records, int count);
// The value after `name="` up to the next double quote, or none.
std::optional<std::string> quotedValue(std::string_view text, std::string_view name);
}  // namespace discovery
