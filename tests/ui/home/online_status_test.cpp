// The pure parts of the home screen's online status and device pictures, as tables: which
// picture a row shows, what the device-status service is asked and how its reply reads, and
// what one address check concludes from the device's answers.
#include <gtest/gtest.h>

#include "ui/home/DevicePictures.h"
#include "ui/home/OnlineStatus.h"

namespace {

// One row of the picture table: the facts handed to the choice, the picture name expected back,
// and a label that is printed when the row fails.
struct PictureCase {
    const char* what;
    DevicePictureFacts facts;
    const char* picture;
};

// Facts for the rows chosen by name or family. deviceKind keeps its default here, and the one row
// that needs kind 3 sets it afterwards. The family is 16 bits wide because the rows go up to
// 65534.
DevicePictureFacts local(const char* name, uint16_t family = 0) {
    DevicePictureFacts f;
    f.deviceName = name;
    f.webServerID = family;
    return f;
}

// Facts for the own (kind 1) and buddy (kind 2) rows. The online and share flags are bytes rather
// than bools, so a row can pass a value such as 2, which has to read as offline.
DevicePictureFacts cloud(uint8_t kind, int32_t shares, uint8_t online, uint8_t shareOn, uint8_t buddyOn, uint8_t model,
                         const char* name = "") {
    DevicePictureFacts f;
    f.deviceKind = kind;
    f.shareNumber = shares;
    f.isOnline = online;
    f.isShareOn = shareOn;
    f.isShareBuddyOn = buddyOn;
    f.cloudModel = model;
    f.deviceName = name;
    return f;
}

TEST(DevicePictures, EveryRowOfTheChoice) {
    // In the own and buddy rows the ending of the picture name follows the model: 0 and 2 give 3,
    // 1 and 3 give 2, and a name containing FIX gives no digit. So kind 1, two shares, online,
    // share on, model 0 is type_owner_on_shareon3. With no shares the share part is left out, even
    // when the share flag is set. A buddy row needs both share flags on to read shareon.
    const PictureCase cases[] = {
        {"IPCAM and FIX, any case", local("my ipcam-fix 2"), "type_ipcam"},
        {"IPCAM without FIX", local("IPCAM-PT"), "type_dome"},
        {"DVR without IPCAM", local("Shop DVR"), "type_nvr_dvr"},
        {"NVR", local("nvr-8"), "type_nvr_dvr"},
        {"IPCAM wins over NVR", local("NVR IPCAM"), "type_dome"},
        {"video server", local("video server 4"), "type_videoserver"},
        {"another name, the family not read", local("Front door", 98), "type_unknown"},
        {"no name, lightweight camera", local("", 65533), "type_ipcam"},
        {"no name, family 0", local("", 0), "type_unknown"},
        {"no name, family above the lightweight camera", local("", 65534), "type_unknown"},
        {"no name, camera family", local("", 22), "type_ipcam"},
        {"no name, dome family", local("", 24), "type_dome"},
        {"no name, family 98", local("", 98), "type_nvr_dvr"},
        {"no name, 16-channel family", local("", 9), "type_nvr_dvr"},
        {"no name, one-channel family", local("", 1), "type_unknown"},
        {"kind 3 reads like kind 0", [] { auto f = local("DVR"); f.deviceKind = 3; return f; }(), "type_nvr_dvr"},

        {"own, shared with nobody, online, model 2", cloud(1, 0, 1, 0, 0, 2), "type_owner_on3"},
        {"own, shared with nobody, online, model 3", cloud(1, 0, 1, 0, 0, 3), "type_owner_on2"},
        {"own, shared with nobody, online, FIX name", cloud(1, 0, 1, 0, 0, 0, "IPCAM fix"), "type_owner_on"},
        {"own, shared with nobody, offline", cloud(1, 0, 0, 1, 0, 1), "type_owner_off2"},
        {"own, shared, online, share on", cloud(1, 2, 1, 1, 0, 0), "type_owner_on_shareon3"},
        {"own, shared, online, share off", cloud(1, 2, 1, 0, 0, 0), "type_owner_on_shareoff3"},
        {"own, shared, offline, share on", cloud(1, 2, 0, 1, 0, 1), "type_owner_off_shareon2"},
        {"own, shared, offline, share off", cloud(1, 2, 0, 0, 0, 0, "fix"), "type_owner_off_shareoff"},
        {"own, shared, flag 2 counts as off", cloud(1, 2, 2, 0, 0, 0), "type_owner_off_shareoff3"},
        {"buddy, online, both shares on", cloud(2, 0, 1, 1, 1, 0), "type_buddy_on_shareon3"},
        {"buddy, online, buddy share off", cloud(2, 0, 1, 1, 0, 3), "type_buddy_on_shareoff2"},
        {"buddy, online, share off", cloud(2, 0, 1, 0, 1, 0), "type_buddy_on_shareoff3"},
        {"buddy, offline, both shares on", cloud(2, 0, 0, 1, 1, 0, "FIX"), "type_buddy_off_shareon"},
        {"buddy, offline, a share off", cloud(2, 0, 0, 0, 1, 1), "type_buddy_off_shareoff2"},
    };
    for (const PictureCase& c : cases) EXPECT_EQ(devicePictureName(c.facts), c.picture) << c.what;
}

TEST(OnlineStatus, RequestAddressEncodesEachIdentifier) {
    // The commas that join the identifiers stay bare, while a comma inside one becomes %2C, so
    // "G,H" still arrives as a single identifier.
    EXPECT_EQ(home::uuidStatusURL("status.example:8443", {"AB12", "C D&E=F", "G,H"}),
              "https://status.example:8443/cgi-bin/GetUUIDStatus.cgi?action=get_uuid_status&UUIDS="
              "AB12,C%20D%26E%3DF,G%2CH");
    EXPECT_EQ(home::uuidStatusURL("", {"AB12"}), "") << "no host set: no request";
    // Empty pieces from a leading, doubled or trailing comma are dropped, so no blank identifier
    // comes out of the split.
    EXPECT_EQ(home::splitIdentifiers(",A,,B,"), (std::vector<std::string>{"A", "B"}));
}

TEST(OnlineStatus, ReplyLinesAsTheServiceWritesThem) {
    using L = home::UUIDStatusLine;
    struct Case {
        const char* what;
        const char* reply;
        std::vector<L> lines;
    };
    // A device line needs a list key and at least an identifier and a numeric flag, split at '&'.
    // The third field is optional: absent it reads as nullopt, but a trailing '&' makes it an
    // empty string. The flag keeps its low 8 bits, so 257 reads as 1.
    const Case cases[] = {
        {"status lines and the count are skipped", "0\nOK\nlist.count=1\nlist.1=AB12&1&relay.example\n",
         {{"AB12", 1, "relay.example"}}},
        {"ok in any case, CR line ends", "0\r\nok\r\nlist.1=AB12&0\r\n", {{"AB12", 0, std::nullopt}}},
        {"the key is matched without case; only \"list.count\" itself is the count", "LIST.2=X&1\nList.Count=Y&1\n",
         {{"X", 1, std::nullopt}, {"Y", 1, std::nullopt}}},
        {"a value of one field, no '=', other keys", "list.1=AB12\nlist.2\ninfo=Z&1\n", {}},
        {"a flag that is no number", "list.1=AB12&on\nlist.2=CD&&x\n", {}},
        {"the flag's low 8 bits", "list.1=AB12&257&\n", {{"AB12", 1, ""}}},
        {"an empty reply", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(home::parseUUIDStatusReply(c.reply), c.lines) << c.what;
    }
}

TEST(OnlineStatus, AddressCheckOutcomes) {
    using O = home::AddressCheckOutcome;
    // The inputs are the check's result and what was known before it, online state and family. An
    // outcome of {} means there is nothing to record.
    struct LiteCase {
        const char* what;
        int result;
        bool wasOnline;
        uint16_t family;
        O outcome;
        bool devicePath;
    };
    // Result 0 ends the check, whereas -1 and -7 go on to the device path whether or not the
    // device was online. The family 65533 is expected only where the known family was 0.
    const LiteCase lite[] = {
        {"answers, family unknown: online, a lightweight camera", 1, false, 0, {1, 65533, std::nullopt}, false},
        {"answers, already online and known", 1, true, 65533, {}, false},
        {"refuses the account but answers", -2, false, 0, {1, std::nullopt, std::nullopt}, false},
        {"quiet abort while online: offline, done", 0, true, 0, {0, std::nullopt, std::nullopt}, false},
        {"quiet abort while offline: nothing", 0, false, 0, {}, false},
        {"fails while online: offline, then the device path", -1, true, 65533, {0, std::nullopt, std::nullopt}, true},
        {"fails while offline: the device path", -7, false, 0, {}, true},
    };
    for (const LiteCase& c : lite) {
        const home::LiteCheck got = home::liteCheckOutcome(c.result, c.wasOnline, c.family);
        EXPECT_EQ(got.outcome, c.outcome) << c.what;
        EXPECT_EQ(got.tryDevicePath, c.devicePath) << c.what;
    }

    // Unlike the first check, this one takes no earlier state, so a failed result gives offline
    // outright.
    struct DeviceCase {
        const char* what;
        int result;
        uint8_t recorder;
        O outcome;
    };
    // The recorder flag is carried over only for result 1. The row with -2 passes a flag of 1 and
    // still expects none.
    const DeviceCase device[] = {
        {"logged in, a recorder", 1, 1, {1, std::nullopt, 1}},
        {"logged in, a camera", 1, 0, {1, std::nullopt, 0}},
        {"refused the account: online, the recorder flag not read", -2, 1, {1, std::nullopt, std::nullopt}},
        {"no connection", -1, 0, {0, std::nullopt, std::nullopt}},
        {"malformed reply", -7, 0, {0, std::nullopt, std::nullopt}},
        {"a failure reply", 0, 0, {0, std::nullopt, std::nullopt}},
    };
    for (const DeviceCase& c : device) {
        // A fresh outcome for each row, because the call fills it in place: a recorder flag kept
        // from a logged-in row could otherwise show up in the -2 row, which expects none.
        O got;
        home::deviceCheckOutcome(c.result, c.recorder, got);
        EXPECT_EQ(got, c.outcome) << c.what;
    }
}

}  // namespace
