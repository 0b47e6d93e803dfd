// Generic-netlink and nl80211 replies as the Wi-Fi facts read them.
#include <cstddef>
#include <cstdint>

#include "kit/WiFiInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::parseGenericFamilyId(data, size);
    std::vector<kit::WiFiInterface> interfaces;
    kit::addWiFiInterfaceMessages(data, size, 28, interfaces);
    kit::parseAssociatedNetwork(data, size, 28);
    kit::ssidFromInformationElements(data, size);
    return 0;
}
