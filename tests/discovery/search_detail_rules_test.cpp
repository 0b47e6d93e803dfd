// The rules of a found device's network settings: the table's sections, typing, what Apply
// checks and builds, and how the device's replies read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "discovery/SearchDetailRules.h"
#include "discovery/SearchProtocol.h"

using namespace discovery;

namespace {

using S = DetailSection;

// Each case lists its sections in table order. The Wi-Fi section comes first for the wireless flag
// or type id 35, and the status section appears once the network type is a known one.
TEST(SearchDetailRules, SectionsByWirelessAndMode) {
    struct Case {
        const char* name;
        bool wirelessFlag;
        int typeId;
        const char* networkType;
        std::vector<S> sections;
    } cases[] = {
        {"wired, no network type", false, 160, "",
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Apply}},
        {"wired, DHCP", false, 0, "DHCP",
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}},
        {"type id 35, no network type", false, 35, "",
         {S::WifiSetup, S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Apply}},
        {"wireless flag, PPPoE", true, 0, "PPPoE",
         {S::WifiSetup, S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDeviceRecord d{};
        d.wireless = c.wirelessFlag;
        d.typeId = c.typeId;
        copyField(d.networkType, c.networkType);
        const DetailMode mode = detailModeOf(c.networkType);
        // The layout number is taken from the record and the mode from the network type text. Both
        // are needed to place a section, so the same pair goes into each call below.
        const int layout = detailLayoutNumber(d);
        // The count is asserted first so that the loop compares lists of equal length.
        ASSERT_EQ(detailSectionCount(layout, mode.bNewMode), int(c.sections.size()));
        for (int s = 0; s < int(c.sections.size()); ++s) EXPECT_EQ(detailSectionAt(s, layout, mode.bNewMode), c.sections[s]) << s;
        // An index one past the end or below zero gives None, so a caller may probe without
        // checking the range first.
        EXPECT_EQ(detailSectionAt(int(c.sections.size()), layout, mode.bNewMode), S::None);
        EXPECT_EQ(detailSectionAt(-1, layout, mode.bNewMode), S::None);
    }
}

// Both spellings of PPPoE are known, but lower-case "dhcp" is not: like an empty text it falls
// back to static in the old mode. Static has three address rows, PPPoE two and DHCP none, and the
// new mode adds a second identity row.
TEST(SearchDetailRules, ModesAndRows) {
    struct Case {
        const char* networkType;
        int type;
        bool newMode;
        int addressRows, identityRows;
    } cases[] = {
        {"STATIC", kTypeStatic, true, 3, 2}, {"PPPOE", kTypePPPoE, true, 2, 2}, {"PPPoE", kTypePPPoE, true, 2, 2},
        {"DHCP", kTypeDHCP, true, 0, 2},     {"", kTypeStatic, false, 3, 1},     {"dhcp", kTypeStatic, false, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.networkType);
        const DetailMode mode = detailModeOf(c.networkType);
        EXPECT_EQ(mode.networkType, c.type);
        EXPECT_EQ(mode.bNewMode, c.newMode);
        EXPECT_EQ(detailRowCount(S::Addresses, mode.networkType, mode.bNewMode), c.addressRows);
        EXPECT_EQ(detailRowCount(S::Identity, mode.networkType, mode.bNewMode), c.identityRows);
    }
}

// An account field holds 15 characters, or 31 for a cloud device, and the PPPoE fields hold 31
// either way. The cases sit on both sides of each limit: 14 + 1 passes, 15 + 1 does not. A line
// feed passes even in a full field, and address fields are not limited here.
TEST(SearchDetailRules, TypingIntoFields) {
    struct Case {
        const char* name;
        int tag;
        bool cloud;
        std::string current, replacement;
        bool allowed;
    } cases[] = {
        {"16th account character", kTagApplyUser, false, std::string(15, 'a'), "b", false},
        {"15th account character", kTagApplyUser, false, std::string(14, 'a'), "b", true},
        {"cloud account takes 31", kTagApplyPassword, true, std::string(30, 'a'), "b", true},
        {"cloud account refuses 32", kTagApplyPassword, true, std::string(31, 'a'), "b", false},
        {"PPPoE takes 31", kTagPPPoEUser, false, std::string(30, 'a'), "b", true},
        {"PPPoE refuses 32", kTagPPPoEPassword, false, std::string(31, 'a'), "b", false},
        {"a space is no account character", kTagApplyUser, false, "ad", " ", false},
        {"only the first inserted character is tested", kTagApplyUser, false, "", "a b", true},
        {"a mark of the account set", kTagPPPoEUser, false, "x", "@", true},
        {"a line feed always passes", kTagApplyUser, false, std::string(15, 'a'), "\n", true},
        {"deleting passes", kTagApplyUser, false, "abc", "", true},
        {"addresses take anything", kTagIPAddress, false, std::string(40, '1'), " ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is empty and lies at the end of the current text, so the replacement is
        // appended and the resulting length is the sum of both.
        EXPECT_EQ(detailChangeAllowed(c.tag, c.cloud, c.current, {c.current.size(), 0}, c.replacement), c.allowed);
    }
}

// A static change for a legacy device that passes every check. The cases below alter a copy of it,
// so it has to stay valid: otherwise a case expecting refusal would pass for the wrong reason.
DetailInput validInput() {
    DetailInput in;
    in.networkType = kTypeStatic;
    in.bNewMode = true;
    in.typeId = 160;
    in.mac = "00:11:22:33:44:55";
    in.staticIP = "10.215.0.50";
    in.networkMask = "255.255.255.0";
    in.gateWay = "10.215.0.254";
    in.webPort = "8080";
    in.dns = "10.215.0.253";
    in.applyUserName = "admin";
    in.applyPassword = "vovad";
    return in;
}

TEST(SearchDetailRules, ApplyChecksEveryField) {
    struct Case {
        const char* name;
        // Edits a fresh copy of the valid input, so no case sees the changes of another.
        std::function<void(DetailInput&)> change;
        bool valid;
    } cases[] = {
        {"as typed", [](DetailInput&) {}, true},
        {"port 0", [](DetailInput& in) { in.webPort = "0"; }, false},
        {"port 65536", [](DetailInput& in) { in.webPort = "65536"; }, false},
        {"port 65535", [](DetailInput& in) { in.webPort = "65535"; }, true},
        {"port 1", [](DetailInput& in) { in.webPort = "1"; }, true},
        {"port with letters", [](DetailInput& in) { in.webPort = "80a"; }, false},
        {"empty port", [](DetailInput& in) { in.webPort.clear(); }, false},
        {"empty DNS", [](DetailInput& in) { in.dns.clear(); }, false},
        {"32-character DNS", [](DetailInput& in) { in.dns = std::string(32, '1'); }, false},
        {"empty user", [](DetailInput& in) { in.applyUserName.clear(); }, false},
        {"16-character user", [](DetailInput& in) { in.applyUserName = std::string(16, 'u'); }, false},
        {"15-character password", [](DetailInput& in) { in.applyPassword = std::string(15, 'p'); }, true},
        {"16-character password", [](DetailInput& in) { in.applyPassword = std::string(16, 'p'); }, false},
        {"cloud: 31-character account",
         [](DetailInput& in) {
             in.cloud = true;
             in.applyUserName = std::string(31, 'u');
         },
         true},
        {"cloud: 32-character account",
         [](DetailInput& in) {
             in.cloud = true;
             in.applyUserName = std::string(32, 'u');
         },
         false},
        {"static without an address", [](DetailInput& in) { in.staticIP.clear(); }, false},
        {"static without a netmask", [](DetailInput& in) { in.networkMask.clear(); }, false},
        {"static without a gateway", [](DetailInput& in) { in.gateWay.clear(); }, false},
        {"old mode is static whatever the type",
         [](DetailInput& in) {
             // The type says DHCP, which needs no address, yet the empty address is still refused:
             // in the old mode the type is not consulted.
             in.bNewMode = false;
             in.networkType = kTypeDHCP;
             in.staticIP.clear();
         },
         false},
        {"DHCP needs no addresses",
         [](DetailInput& in) {
             in.networkType = kTypeDHCP;
             in.staticIP.clear();
             in.gateWay.clear();
         },
         true},
        {"PPPoE without an account", [](DetailInput& in) { in.networkType = kTypePPPoE; }, false},
        {"PPPoE with its account",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             in.pppoeUserName = "dsl";
             in.pppoePassword = "line";
         },
         true},
        {"PPPoE with half an account",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             // The password stays empty, and half an account is refused just like none.
             in.pppoeUserName = "dsl";
         },
         false},
        {"PPPoE, 32-character user",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             // One character over the limit of 31; the password is valid, so the user name alone
             // causes the refusal.
             in.pppoeUserName = std::string(32, 'd');
             in.pppoePassword = "line";
         },
         false},
        {"PPPoE, legacy option bit 0, both empty",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             // For a legacy device bit 0 of the option lets the PPPoE account be left out
             // altogether.
             in.option = 1;
         },
         true},
        {"PPPoE, legacy option bit 0, one empty",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             in.option = 1;
             // The bit excuses an account that is missing as a whole. With one of the two filled
             // in, the other is required again.
             in.pppoePassword = "line";
         },
         false},
        {"PPPoE, option bit 0 of a framed device (its checksum)",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             in.option = 1;
             // The same value 1 means nothing here, because in a framed device it is part of a
             // checksum. Without the framed test a chance odd checksum would let an empty account
             // through.
             in.framed = true;
         },
         false},
        {"PPPoE, cloud device, both empty",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             in.option = 1;
             // A cloud device does not get the exception either, even with the bit set.
             in.cloud = true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailInput in = validInput();
        c.change(in);
        SearchDeviceRecord apply{};
        EXPECT_EQ(buildApplyRecord(in, apply).has_value(), c.valid);
        // This runs for refused input as well, so the function has to cope with a record that was
        // given no text.
        freeRecordText(apply);
    }
}

// Shows which numbers a change is sent with. The old mode gives operation 2 and a legacy device in
// the new mode 26, both with the type id (160) as command; a cloud device gives operation 226 with
// action 4 and command 2. The address is filled in for static changes and stays empty for DHCP and
// PPPoE.
TEST(SearchDetailRules, ApplyBuildsTheRecordAsSent) {
    struct Case {
        const char* name;
        std::function<void(DetailInput&)> change;
        int operation, action, command;
        const char* networkType;
        const char* ip;           // empty: none sent
        const char* ddns;         // the text from byte 0
        const char* blockUser;    // from byte 64
        const char* blockPassword;  // from byte 96
    } cases[] = {
        {"legacy, no network type", [](DetailInput& in) { in.bNewMode = false; }, 2, 0, 160, "STATIC", "10.215.0.50",
         "", "", ""},
        {"legacy, static", [](DetailInput&) {}, 26, 0, 160, "STATIC", "10.215.0.50", "", "", ""},
        {"legacy, DHCP", [](DetailInput& in) { in.networkType = kTypeDHCP; }, 26, 0, 160, "DHCP", "", "", "", ""},
        {"legacy, PPPoE: the block",
         [](DetailInput& in) {
             in.networkType = kTypePPPoE;
             // At 31 characters the user name fills bytes 64 to 94 and leaves byte 95 for the
             // terminator. The password begins at byte 96, so one character more would run the two
             // together. Byte 0 stays zero, which is why the field read as text is empty.
             in.pppoeUserName = std::string(31, 'd');
             in.pppoePassword = "line";
         },
         26, 0, 160, "PPPOE", "", "", "ddddddddddddddddddddddddddddddd", "line"},
        {"cloud, DHCP", [](DetailInput& in) { in.cloud = true, in.networkType = kTypeDHCP; }, 226, 4, 2, "DHCP", "",
         "", "", ""},
        {"cloud, PPPoE: the pairs",
         [](DetailInput& in) {
             in.cloud = true;
             in.networkType = kTypePPPoE;
             // A cloud device gets its account as text from byte 0 instead of the block. These
             // pairs take 38 characters and so end before byte 64, which keeps both block columns
             // empty; a long account would reach into them.
             in.pppoeUserName = "dsl";
             in.pppoePassword = "line";
         },
         226, 4, 2, "PPPOE", "", "PPPoE_UserName=dsl&PPPoE_Password=line", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailInput in = validInput();
        c.change(in);
        SearchDeviceRecord apply{};
        const auto send = buildApplyRecord(in, apply);
        // The record is read below, so a refused input has to end the test here.
        ASSERT_TRUE(send);
        EXPECT_EQ(send->operation, c.operation);
        EXPECT_EQ(send->action, c.action);
        EXPECT_EQ(apply.command, c.command);
        EXPECT_STREQ(apply.networkType, c.networkType);
        EXPECT_STREQ(apply.ip, c.ip);
        EXPECT_STREQ(apply.ddns, c.ddns);
        // The block lies inside the ddns field, so it is read by offset with its 32-byte width as
        // the bound.
        EXPECT_EQ(fieldText(apply.ddns + 64, 32), c.blockUser);
        EXPECT_EQ(fieldText(apply.ddns + 96, 32), c.blockPassword);
        EXPECT_STREQ(apply.mac, "00:11:22:33:44:55");
        EXPECT_STREQ(apply.user, "admin");
        EXPECT_STREQ(apply.password, "vovad");
        EXPECT_STREQ(apply.dns, "10.215.0.253");
        EXPECT_EQ(apply.port, 8080);
        if (c.operation == 226) {
            // What framed command 2 carries of it.
            const std::string body = command2Body(apply);
            // Searching backwards from position 0 can match at the very start only, so this is a
            // prefix test. The rest of the body is left unchecked here.
            EXPECT_EQ(body.rfind("Username=admin&Password=vovad&NetworkType=" + std::string(c.networkType), 0), 0u) << body;
        }
    }
}

TEST(SearchDetailRules, AppliedValuesGoBackIntoTheDevice) {
    SearchDeviceRecord device{}, apply{};
    // The device starts with an address of its own, so a wrongly copied one would show.
    copyField(device.ip, "10.0.0.9");
    copyField(apply.ip, "10.0.0.50");
    copyField(apply.user, "admin");
    copyField(apply.password, "pw");
    copyField(apply.dns, "10.0.0.1");
    apply.port = 81;
    // Without the static flag the account, DNS and port are copied while the address stays
    // 10.0.0.9. The second call, with the flag set, replaces it by 10.0.0.50.
    writeAppliedValues(device, apply, false);
    EXPECT_STREQ(device.ip, "10.0.0.9") << "addresses only for a static change";
    EXPECT_STREQ(device.user, "admin");
    EXPECT_STREQ(device.password, "pw");
    EXPECT_STREQ(device.dns, "10.0.0.1");
    EXPECT_EQ(device.port, 81);
    writeAppliedValues(device, apply, true);
    EXPECT_STREQ(device.ip, "10.0.0.50");
}

// A change counts as accepted when an answer came (result 1), the code is 0 and the reason reads
// as success, in upper or lower case. With repeated names the later pair wins, so code 5 followed
// by code 0 is accepted. With result 0 the reply text is ignored, even if it reads as success.
TEST(SearchDetailRules, ReplyWithResultCodeAndReason) {
    struct Case {
        const char* name;
        int result;
        const char* reply;
        bool accepted;
        // Holds a value only for a refusal that names its reason. A reply without a code gives
        // none, although it carries a reason text.
        std::optional<std::string> reason;
    } cases[] = {
        {"accepted", 1, "ResultCode=0&Reason=Operation Success", true, std::nullopt},
        {"values in any case", 1, "resultcode=0&REASON=operation success", true, std::nullopt},
        {"the last segment of each name counts", 1, "ResultCode=5&Reason=Busy&ResultCode=0&Reason=Operation Success",
         true, std::nullopt},
        {"refused with a reason", 1, "ResultCode=3&Reason=Port in use", false, "Port in use"},
        {"reason missing", 1, "ResultCode=3", false, std::nullopt},
        {"code missing", 1, "Reason=Operation Success", false, std::nullopt},
        {"no answer", 0, "ResultCode=0&Reason=Operation Success", false, std::nullopt},
        {"empty reply", 1, "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FramedReplyOutcome outcome = framedReplyOutcome(c.result, c.reply);
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// A key matches if it contains the name, and the value runs from the first equals sign to the next
// &, so "li=ne" survives whole. The user pair decides whether there is an account at all: without
// it the result is empty, while a missing password becomes an empty one.
TEST(SearchDetailRules, PPPoEAccountInTheReply) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::pair<std::string, std::string>> account;
    } cases[] = {
        {"both", "PPPOE_Username=dsl&PPPOE_Password=li=ne", std::pair<std::string, std::string>{"dsl", "li=ne"}},
        {"keys that contain the names", "X_PPPOE_Username_1=a&PPPOE_Password2=b", std::pair<std::string, std::string>{"a", "b"}},
        {"no user pair", "PPPOE_Password=b", std::nullopt},
        {"password missing", "PPPOE_Username=a&junk", std::pair<std::string, std::string>{"a", ""}},
        {"cut to 63", "PPPOE_Username=" + std::string(70, 'u'),
         std::pair<std::string, std::string>{std::string(63, 'u'), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pppoeAccountFrom(c.reply), c.account);
    }
}

}  // namespace
