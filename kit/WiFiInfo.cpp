/*
 * Finds the machine's Wi-Fi interfaces and the network each one is joined to by querying the
 * kernel's nl80211 family over generic netlink. Control runs in three steps on one socket: the
 * family name is resolved to a numeric id, that id is used to dump the interfaces, and then each
 * interface kept gets its own scan dump. The id has to come first because it is the message type
 * of the later requests and the filter on their replies. The parsing functions work on raw reply
 * bytes and need no socket. A failure in the first two steps gives an empty list, while a failed
 * scan costs only that interface's network.
 */
#include "kit/WiFiInfo.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>

#include "kit/Netlink.h"

namespace kit {

namespace {

using namespace std::chrono_literals;

// Applies to each request separately: two interfaces mean four requests, whose limits add up to 8
// s.
constexpr compat::Nanos kRequestTimeLimit = 2s;
// Rounds up to a multiple of 4, the netlink attribute alignment: 10 becomes 12, 12 stays 12.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// A generic-netlink request payload: the 4-byte header, then attributes.
class Request {
public:
    explicit Request(uint8_t command) {
        genlmsghdr header{};
        header.cmd = command;
        header.version = 1;
        bytes_.resize(sizeof header);
        std::memcpy(bytes_.data(), &header, sizeof header);
    }
    // The stored length covers the 4-byte attribute header and the data but not the padding. Six
    // data bytes give a length of 10 yet take up 12 bytes, the last two zero, so the next
    // attribute starts aligned.
    void add(uint16_t type, const void* data, size_t length) {
        const uint16_t total = uint16_t(4 + length);
        const size_t at = bytes_.size();
        bytes_.resize(at + align4(total), 0);
        std::memcpy(bytes_.data() + at, &total, 2);
        std::memcpy(bytes_.data() + at + 2, &type, 2);
        std::memcpy(bytes_.data() + at + 4, data, length);
    }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Calls `visit` with the attributes of each generic-netlink message of `familyId` and `command`.
void forEachGenericMessage(const uint8_t* data, size_t size, uint16_t familyId, uint8_t command,
                           const std::function<void(const uint8_t*, size_t)>& visit) {
    netlink::forEachMessage(data, size, [&](const netlink::Message& m) {
        // A generic-netlink message carries its family id as the message type, so control messages
        // such as errors and end-of-dump are passed over here. The length check keeps the copy and
        // the subtraction below in range.
        if (m.type != familyId || m.length < sizeof(genlmsghdr)) return true;
        genlmsghdr header;
        std::memcpy(&header, m.payload, sizeof header);
        if (header.cmd == command) visit(m.payload + sizeof header, m.length - sizeof header);
        return true;
    });
}

}  // namespace

std::optional<uint16_t> parseGenericFamilyId(const uint8_t* data, size_t size) {
    std::optional<uint16_t> id;
    forEachGenericMessage(data, size, GENL_ID_CTRL, CTRL_CMD_NEWFAMILY, [&](const uint8_t* attrs, size_t length) {
        netlink::forEachAttribute(attrs, length, [&](const netlink::Attribute& a) {
            if (a.type == CTRL_ATTR_FAMILY_ID) id = a.u16();
        });
    });
    return id;
}

void addWiFiInterfaceMessages(const uint8_t* data, size_t size, uint16_t familyId, std::vector<WiFiInterface>& out) {
    forEachGenericMessage(data, size, familyId, NL80211_CMD_NEW_INTERFACE, [&](const uint8_t* attrs, size_t length) {
        WiFiInterface wifi;
        uint32_t type = 0;
        netlink::forEachAttribute(attrs, length, [&](const netlink::Attribute& a) {
            if (a.type == NL80211_ATTR_IFINDEX) wifi.index = int(a.u32().value_or(0));
            if (a.type == NL80211_ATTR_IFNAME) wifi.name = a.text();
            if (a.type == NL80211_ATTR_IFTYPE) type = a.u32().value_or(0);
        });
        // A missing index or type reads as 0 and drops the entry. Access points, monitors and
        // other non-client modes are dropped too.
        if (wifi.index <= 0 || (type != NL80211_IFTYPE_STATION && type != NL80211_IFTYPE_P2P_CLIENT)) return;
        // An index already in the list is not added again, so the first entry wins across replies.
        for (const auto& known : out)
            if (known.index == wifi.index) return;
        out.push_back(std::move(wifi));
    });
}

// Each element is an id byte, a length byte and the body. For 01 01 82 00 02 68 69, the first
// element moves the offset to 3, where id 0 with length 2 yields "hi".
std::optional<std::string> ssidFromInformationElements(const uint8_t* data, size_t size) {
    size_t offset = 0;
    while (size - offset >= 2) {
        const uint8_t id = data[offset], length = data[offset + 1];
        // Keeps the offset from passing the size, without which the unsigned subtraction in the
        // loop condition would wrap.
        if (length > size - offset - 2) return std::nullopt;
        // Id 0 is the SSID. A zero length returns an empty string, which is distinct from nullopt
        // for no SSID element.
        if (id == 0) return std::string(reinterpret_cast<const char*>(data + offset + 2), length);
        offset += 2u + length;
    }
    return std::nullopt;
}

std::optional<WiFiNetwork> parseAssociatedNetwork(const uint8_t* data, size_t size, uint16_t familyId) {
    std::optional<WiFiNetwork> found;
    forEachGenericMessage(data, size, familyId, NL80211_CMD_NEW_SCAN_RESULTS, [&](const uint8_t* attrs, size_t length) {
        netlink::forEachAttribute(attrs, length, [&](const netlink::Attribute& a) {
            if (a.type != NL80211_ATTR_BSS) return;
            std::optional<uint32_t> status;
            std::string bssid;
            std::optional<std::string> ssid;
            netlink::forEachAttribute(a.data, a.length, [&](const netlink::Attribute& bss) {
                if (bss.type == NL80211_BSS_STATUS) status = bss.u32();
                if (bss.type == NL80211_BSS_BSSID && bss.length == 6) bssid = netlink::hardwareAddressText(bss.data, 6);
                if (bss.type == NL80211_BSS_INFORMATION_ELEMENTS)
                    ssid = ssidFromInformationElements(bss.data, bss.length);
            });
            // A scan dump also lists networks that are merely in range; the status attribute marks
            // the joined one. It is tested after the inner loop so that attribute order does not
            // matter.
            if (status && (*status == NL80211_BSS_STATUS_ASSOCIATED || *status == NL80211_BSS_STATUS_IBSS_JOINED) &&
                !bssid.empty())
                found = WiFiNetwork{ssid.value_or(std::string()), bssid};
        });
    });
    return found;
}

std::vector<WiFiInterface> WiFiInfo::supportedInterfaces() {
    std::vector<WiFiInterface> interfaces;
    netlink::Socket socket;
    if (!socket.open(NETLINK_GENERIC)) return interfaces;
    std::vector<std::vector<uint8_t>> replies;

    Request family(CTRL_CMD_GETFAMILY);
    static constexpr char kFamily[] = NL80211_GENL_NAME;
    // The size includes the terminating NUL, which belongs to the attribute's string.
    family.add(CTRL_ATTR_FAMILY_NAME, kFamily, sizeof kFamily);
    // The family is missing when the kernel has no wireless support: no Wi-Fi then.
    if (!socket.request(GENL_ID_CTRL, 0, family.data(), family.size(), replies, compat::now() + kRequestTimeLimit))
        return interfaces;
    std::optional<uint16_t> id;
    for (const auto& reply : replies)
        if (!id) id = parseGenericFamilyId(reply.data(), reply.size());
    if (!id) return interfaces;

    Request list(NL80211_CMD_GET_INTERFACE);
    if (!socket.request(*id, NLM_F_DUMP, list.data(), list.size(), replies, compat::now() + kRequestTimeLimit))
        return interfaces;
    for (const auto& reply : replies) addWiFiInterfaceMessages(reply.data(), reply.size(), *id, interfaces);

    for (auto& wifi : interfaces) {
        Request scan(NL80211_CMD_GET_SCAN);
        const uint32_t index = uint32_t(wifi.index);
        scan.add(NL80211_ATTR_IFINDEX, &index, sizeof index);
        // On failure the interface stays in the result, just without a network from this scan.
        if (!socket.request(*id, NLM_F_DUMP, scan.data(), scan.size(), replies, compat::now() + kRequestTimeLimit))
            continue;
        for (const auto& reply : replies)
            if (auto network = parseAssociatedNetwork(reply.data(), reply.size(), *id)) wifi.network = network;
    }
    return interfaces;
}

}  // namespace kit
