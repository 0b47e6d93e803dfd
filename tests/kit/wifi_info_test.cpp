/*
 * Feeds hand-built netlink messages and information elements to the parsers behind the wireless
 * information, so neither a wireless device nor the kernel's answers are needed. The builder nests
 * attributes into messages and joins several into one buffer, and the parsers are given that
 * buffer with the family id to look for. Only the last test asks the running system, from a
 * network namespace of its own.
 */
#include "kit/WiFiInfo.h"

#include <linux/nl80211.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

#include "netlink_builder.h"

namespace {

constexpr uint16_t kFamily = 28;  // any id the controller could have given nl80211

std::vector<uint8_t> ies(std::initializer_list<uint8_t> bytes) { return bytes; }

// An element is an id byte, a length byte and that many bytes of content, and id 0 is the
// network's name. In the second case the parser steps over 2 + 2 bytes to reach it. A name of
// length zero gives an empty text, which is not the same as finding none.
TEST(SsidFromInformationElements, FindsTheSsidElement) {
    struct Case {
        const char* what;
        std::vector<uint8_t> elements;
        std::optional<std::string> ssid;
    } cases[] = {
        {"first element", ies({0, 4, 'h', 'o', 'm', 'e', 1, 1, 0x82}), "home"},
        {"after another", ies({1, 2, 0x82, 0x84, 0, 3, 'c', 'a', 'b'}), "cab"},
        {"hidden network", ies({0, 0, 1, 1, 0x82}), ""},
        {"absent", ies({1, 1, 0x82}), std::nullopt},
        {"length past the end", ies({0, 9, 'a', 'b'}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::ssidFromInformationElements(c.elements.data(), c.elements.size()), c.ssid) << c.what;
}

// Builds one scan result's attributes. A status of ~0u leaves the status attribute out, as for a
// network that was seen but not joined.
testnl::Attributes bss(uint32_t status, std::vector<uint8_t> bssid, const std::string& ssid) {
    std::vector<uint8_t> elements{0, uint8_t(ssid.size())};
    elements.insert(elements.end(), ssid.begin(), ssid.end());
    testnl::Attributes inner;
    inner.bytesOf(NL80211_BSS_BSSID, bssid).bytesOf(NL80211_BSS_INFORMATION_ELEMENTS, elements);
    if (status != ~0u) inner.u32(NL80211_BSS_STATUS, status);
    return testnl::Attributes().u32(NL80211_ATTR_IFINDEX, 3).nested(NL80211_ATTR_BSS, inner);
}

// Four results differ in one point each: no status, associated, merely authenticated, and
// associated but of another family. Only the second may be taken.
TEST(ParseAssociatedNetwork, TakesTheAssociatedAccessPointOnly) {
    const auto bytes = testnl::concat({
        testnl::generic(kFamily, NL80211_CMD_NEW_SCAN_RESULTS, bss(~0u, {2, 0, 0, 0, 0, 1}, "seen only")),
        testnl::generic(kFamily, NL80211_CMD_NEW_SCAN_RESULTS,
                        bss(NL80211_BSS_STATUS_ASSOCIATED, {0xa4, 0x2b, 0xb0, 0x01, 0x02, 0x0f}, "Office")),
        testnl::generic(kFamily, NL80211_CMD_NEW_SCAN_RESULTS,
                        bss(NL80211_BSS_STATUS_AUTHENTICATED, {2, 0, 0, 0, 0, 3}, "half way")),
        testnl::generic(kFamily + 1, NL80211_CMD_NEW_SCAN_RESULTS,
                        bss(NL80211_BSS_STATUS_ASSOCIATED, {2, 0, 0, 0, 0, 4}, "other family")),
    });
    const auto network = kit::parseAssociatedNetwork(bytes.data(), bytes.size(), kFamily);
    ASSERT_TRUE(network);
    EXPECT_EQ(network->ssid, "Office");
    EXPECT_EQ(network->bssid, "a4:2b:b0:01:02:0f");
    // Cuts the buffer at each shorter length. The answers are not compared; the parser just has to
    // get through a message that breaks off anywhere.
    for (size_t cut = 0; cut < bytes.size(); ++cut) kit::parseAssociatedNetwork(bytes.data(), cut, kFamily);
}

TEST(WiFiInterfaceMessages, ListStationInterfacesOnce) {
    auto iface = [](uint32_t index, const char* name, uint32_t type) {
        return testnl::generic(kFamily, NL80211_CMD_NEW_INTERFACE,
                               testnl::Attributes()
                                   .u32(NL80211_ATTR_IFINDEX, index)
                                   .text(NL80211_ATTR_IFNAME, name)
                                   .u32(NL80211_ATTR_IFTYPE, type));
    };
    const auto bytes = testnl::concat({iface(3, "wlan0", NL80211_IFTYPE_STATION), iface(4, "ap0", NL80211_IFTYPE_AP),
                                       iface(3, "wlan0", NL80211_IFTYPE_STATION),
                                       iface(5, "p2p0", NL80211_IFTYPE_P2P_CLIENT)});
    std::vector<kit::WiFiInterface> out;
    kit::addWiFiInterfaceMessages(bytes.data(), bytes.size(), kFamily, out);
    // Index 3 is listed twice but counted once, the access point is left out, and the P2P client
    // is kept after wlan0.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "wlan0");
    EXPECT_EQ(out[1].index, 5);
}

TEST(GenericFamilyId, ReadsTheControllersAnswer) {
    const auto bytes = testnl::generic(GENL_ID_CTRL, CTRL_CMD_NEWFAMILY,
                                       testnl::Attributes().text(CTRL_ATTR_FAMILY_NAME, "nl80211")
                                           .u16(CTRL_ATTR_FAMILY_ID, kFamily));
    EXPECT_EQ(kit::parseGenericFamilyId(bytes.data(), bytes.size()), kFamily);
    // Four bytes less ends the buffer inside its last attribute, the family id, so no id may be
    // returned.
    EXPECT_EQ(kit::parseGenericFamilyId(bytes.data(), bytes.size() - 4), std::nullopt);
}

TEST(WiFiInfo, AnswersEmptyWhereThereIsNoWireless) {
    // A fresh network namespace has no wireless interface, whatever the machine has.
    bool isolated = false;
    std::vector<kit::WiFiInterface> found;
    // unshare moves only the calling thread to the new namespace, so a short-lived thread does it
    // and the rest of the test program keeps its network. Joining it makes both results ready to
    // read.
    std::thread([&] {
        isolated = ::unshare(CLONE_NEWNET) == 0;
        if (isolated) found = kit::WiFiInfo::supportedInterfaces();
    }).join();
    if (!isolated) GTEST_SKIP() << "no right to make a network namespace";
    EXPECT_TRUE(found.empty());
}

}  // namespace
