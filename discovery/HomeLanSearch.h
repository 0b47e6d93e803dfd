// The home screen's own search controller, made on first use and shared by its background
// search (the side tasks) and the login's question for the address of a MAC (command 29). One
// exchange at a time: both use the reply port, which only one exchange can hold.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/SessionHost.h"
#include "discovery/SearchDeviceController.h"

namespace discovery {

class HomeLanSearch {
public:
    // Search:withID:withMac:withBuffer: into the controller's array; the found devices'
    // addresses, MACs and ports.
    std::vector<SearchDeviceResult> search(int maxResults, int operation);
    // setBrocast:withObj: with command 29: false when no search controller was made yet or the
    // device did not answer.
    bool addressOfMac(const std::string& mac, const std::string& user, const std::string& password,
                      std::string& address, int& port);

private:
    std::mutex lock_;
    std::unique_ptr<SearchDeviceController> controller_;
};

// The leading fields of a found-device record.
SearchDeviceResult resultOf(const SearchDeviceRecord& record);

}  // namespace discovery
