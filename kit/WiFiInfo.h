// The Wi-Fi network the machine is joined to, as the kernel's wireless layer (nl80211) tells
// it: the network name (SSID) and the access point's hardware address (BSSID) of each wireless
// interface that is associated. Without wireless hardware, or without nl80211, every answer is
// empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct WiFiNetwork {
    std::string ssid;   // the name's bytes as broadcast (usually UTF-8)
    std::string bssid;  // "aa:bb:cc:dd:ee:ff"
    bool operator==(const WiFiNetwork&) const = default;
};

struct WiFiInterface {
    int index = 0;
    std::string name;
    std::optional<WiFiNetwork> network;  // nothing while not associated
    bool operator==(const WiFiInterface&) const = default;
};

class WiFiInfo {
public:
    // Any thread; blocks for the kernel's answers (bounded). The station-mode wireless
    // interfaces of the caller's network namespace, each with its current network.
    static std::vector<WiFiInterface> supportedInterfaces();
};

// The parsers of the kernel's replies, exposed for tests.
// The family id in a generic-netlink controller reply (CTRL_CMD_NEWFAMILY).
std::optional<uint16_t> parseGenericFamilyId(const uint8_t* data, size_t size);
// Station interfaces listed in NL80211_CMD_NEW_INTERFACE messages of family `familyId`.
void addWiFiInterfaceMessages(const uint8_t* data, size_t size, uint16_t familyId, std::vector<WiFiInterface>& out);
// The associated network among NL80211_CMD_NEW_SCAN_RESULTS messages of family `familyId`.
std::optional<WiFiNetwork> parseAssociatedNetwork(const uint8_t* data, size_t size, uint16_t familyId);
// The SSID element (id 0) among 802.11 information elements; nothing when absent or malformed.
std::optional<std::string> ssidFromInformationElements(const uint8_t* data, size_t size);

}  // namespace kit
