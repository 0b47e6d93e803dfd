// Device records in a real cloud record store folder: the mapping between entries and records,
// upload, list and delete through the application's record storage, and records that are corrupt
// or lack fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AddrItem.h"
#include "cloud/CloudKitManager.h"
#include "kit/RunLoop.h"
#include "tests/kit/test_peers.h"

namespace fs = std::filesystem;
using testpeers::TempDir;

namespace {

// Runs the main loop until the asynchronous answer has come.
template <class T> T await(std::optional<T>& answer) {
    // On a timeout the expectation fails and the function still returns, so the caller goes on
    // with a default value.
    EXPECT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return answer.has_value();
    }));
    // The value is moved out while the optional stays engaged, so an answer can be awaited only
    // once. After a timeout a text comes back empty, which reads like success; the failed
    // expectation above is what reports it.
    return answer ? std::move(*answer) : T{};
}

// Describes an entry by defaults, so that a case names only what it varies. Designated
// initialisers must follow the order of these members, for example uuid, name, level, isDVR,
// webServerID, video.
struct EntrySpec {
    std::string uuid, name, ip = "10.0.0.7", port = "80", user = "admin", password = "pw";
    int level = 0;
    int isDVR = 0;
    uint16_t webServerID = 0;
    std::string deviceName = "NVR-16";
    int video = 4, audio = 1;
    std::string mac = "00:11:22:33:44:55";
};

// Copies the description into a real entry. Level, recorder flag and channel counts are narrowed
// to one byte, which the values used here all fit.
std::shared_ptr<AddrItem> makeEntry(const EntrySpec& s) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid(s.uuid);
    e->setName(s.name);
    e->setIpAddress(s.ip);
    e->setPort(s.port);
    e->setUserName(s.user);
    e->setPassword(s.password);
    e->userLevelID = uint8_t(s.level);
    e->isDVRServer = uint8_t(s.isDVR);
    e->webServerID = s.webServerID;
    e->setDeviceName(s.deviceName);
    e->videoSupportCH = uint8_t(s.video);
    e->audioSupportCH = uint8_t(s.audio);
    e->setMacAddress(s.mac);
    return e;
}

// Reads a field so that a missing one, one of another type and an empty text give three different
// results, and a failed comparison shows which it was.
std::string text(const compat::JsonObject& fields, const char* key) {
    auto it = fields.find(key);
    if (it == fields.end()) return "<absent>";
    const std::string* s = it->second.asString();
    return s ? *s : "<not a text>";
}

// Turns the service's callbacks into plain return values by running the main loop until each
// answer arrives. An empty error text means success. The service and the tests share one store, so
// what was written can be checked without reading it back through the service.
class CloudRecordsTest : public testing::Test {
protected:
    std::string write(const AddrItem& entry) {
        std::optional<std::string> error;
        service.writeDevice(entry, [&](const std::string& e) { error = e; });
        return await(error);
    }
    std::string remove(const std::string& uuid) {
        std::optional<std::string> error;
        service.removeDevice(uuid, [&](const std::string& e) { error = e; });
        return await(error);
    }
    using Fetched = std::pair<std::optional<CloudRecordStorage::Entries>, std::string>;
    Fetched fetch() {
        // Two layers of optional: the outer one tells whether the callback has run, the inner one
        // whether it brought a list.
        std::optional<Fetched> answer;
        service.fetchDevices([&](std::optional<CloudRecordStorage::Entries> entries, const std::string& e) {
            answer.emplace(std::move(entries), e);
        });
        return await(answer);
    }
    // The stored fields of a record, as the store holds them.
    compat::JsonObject stored(const std::string& name) {
        for (const kit::CloudRecord& r : store->queryNow("Devices").value_or(std::vector<kit::CloudRecord>{}))
            if (r.recordName == name) return r.fields;
        // Records a failure and returns no fields, so a following check sees "<absent>" instead of
        // stopping the test.
        ADD_FAILURE() << "no record " << name;
        return {};
    }

    TempDir dir;
    std::shared_ptr<kit::CloudRecordStore> store = std::make_shared<kit::CloudRecordStore>(dir / "CloudRecords");
    CloudRecordService service{store};
};

TEST_F(CloudRecordsTest, RecordFieldsOfAnEntry) {
    struct Case {
        const char* what;
        EntrySpec entry;
        const char* userlevel;
        const char* modelname;
    };
    // Levels 0 to 3 have their own names, and 9 falls back to "supervisor". The model depends on
    // the recorder flag first: with webServerID 0xFFFD a recorder still stores its device name
    // "NVR-16", while a camera stores "ITS". Other cameras store "IPCAM" and never their device
    // name.
    const std::vector<Case> cases = {
        {"supervisor camera", {.uuid = "u0", .name = "Gate", .level = 0}, "supervisor", "IPCAM"},
        {"power user", {.uuid = "u1", .name = "Yard", .level = 1}, "power user", "IPCAM"},
        {"user", {.uuid = "u2", .name = "Hall", .level = 2}, "user", "IPCAM"},
        {"guest", {.uuid = "u3", .name = "Shed", .level = 3}, "guest", "IPCAM"},
        {"unknown level", {.uuid = "u4", .name = "Roof", .level = 9}, "supervisor", "IPCAM"},
        {"recorder", {.uuid = "u5", .name = "Rack", .isDVR = 1, .webServerID = 0xFFFD}, "supervisor", "NVR-16"},
        {"lite camera", {.uuid = "u6", .name = "Door", .webServerID = 0xFFFD}, "supervisor", "ITS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const compat::JsonObject f = cloudrecords::recordFields(*makeEntry(c.entry));
        EXPECT_EQ(text(f, "id"), c.entry.uuid);
        EXPECT_EQ(text(f, "title"), c.entry.name);
        EXPECT_EQ(text(f, "ip"), "10.0.0.7");
        EXPECT_EQ(text(f, "port"), "80");
        EXPECT_EQ(text(f, "account"), "admin");
        EXPECT_EQ(text(f, "password"), "pw");
        EXPECT_EQ(text(f, "userlevel"), c.userlevel);
        EXPECT_EQ(text(f, "modelname"), c.modelname);
        EXPECT_EQ(text(f, "videoch"), "4");
        EXPECT_EQ(text(f, "audioch"), "1");
        EXPECT_EQ(text(f, "macaddress"), "00:11:22:33:44:55");
        // "extra" is read from records but not written for an entry.
        EXPECT_EQ(f.count("extra"), 0u);
    }

    // Texts the entry lacks are not stored; a recorder without a device name stores no model.
    EntrySpec bareSpec;
    // The name stays empty as well, which is why "title" is among the absent keys below. Address
    // and port keep their defaults and are not checked.
    bareSpec.uuid = "u7";
    bareSpec.user = bareSpec.password = bareSpec.deviceName = bareSpec.mac = "";
    bareSpec.isDVR = 1;
    const compat::JsonObject bare = cloudrecords::recordFields(*makeEntry(bareSpec));
    for (const char* key : {"title", "account", "password", "modelname", "macaddress"})
        EXPECT_EQ(bare.count(key), 0u) << key;
    // The level is a number and so is never lacking; 0 is written out like the others.
    EXPECT_EQ(text(bare, "userlevel"), "supervisor");
}

TEST_F(CloudRecordsTest, FieldsReadBackIntoAnEntry) {
    struct Case {
        const char* userlevel;
        const char* videoch;
        uint8_t level;
        uint8_t video;
    };
    // Level names match in any letter case, but "power  user" with two blanks does not and becomes
    // 0, as do "admin" and the empty text. Counts take the leading number and keep its low byte: "
    // 8 ch" gives 8, "abc" 0, 300 - 256 = 44, and -1 becomes 255. 99999999999999 also ends as 255,
    // whether cut directly or first limited to 2147483647.
    const std::vector<Case> cases = {
        {"supervisor", "16", 0, 16}, {"Guest", "4", 3, 4},     {"POWER USER", "300", 1, 44},
        {"user", " 8 ch", 2, 8},     {"admin", "abc", 0, 0},   {"power  user", "-1", 0, 255},
        {"", "99999999999999", 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userlevel) + " / " + c.videoch);
        // The record has no "id" field: the entry's identifier comes from the record name. One
        // text serves as both video and audio count, so each case tests both.
        kit::CloudRecord r{"Devices", "id-1",
                           {{"title", "Gate"}, {"userlevel", c.userlevel}, {"videoch", c.videoch}, {"audioch", c.videoch},
                            {"modelname", "ITS"}, {"extra", "x"}}};
        const CloudDevice device(r);
        EXPECT_EQ(device.extra(), "x");
        auto e = cloudrecords::entryOfDevice(device);
        EXPECT_EQ(e->uuid(), "id-1");
        EXPECT_EQ(e->name(), "Gate");
        EXPECT_EQ(e->deviceName(), "ITS");
        EXPECT_EQ(int(e->userLevelID), c.level);
        EXPECT_EQ(int(e->videoSupportCH), c.video);
        EXPECT_EQ(int(e->audioSupportCH), c.video);
        EXPECT_EQ(int(e->deviceKind), 0);
    }

    // Fields the record lacks, or holds as anything but a text, read as empty.
    const CloudDevice sparse(kit::CloudRecord{"Devices", "id-2", {{"ip", 12}, {"port", compat::JsonValue(nullptr)}}});
    // The address is a number and the port is null, and neither is turned into text. The level and
    // the count fall back to 0, just as they do for texts that are not understood.
    auto e = cloudrecords::entryOfDevice(sparse);
    EXPECT_EQ(e->ipAddress(), "");
    EXPECT_EQ(e->port(), "");
    EXPECT_EQ(e->name(), "");
    EXPECT_EQ(int(e->userLevelID), 0);
    EXPECT_EQ(int(e->videoSupportCH), 0);
}

// Follows three entries through upload, listing, replacement and deletion. They are uploaded in
// the order b, a, c and expected back as a, b, c, so the list must be sorted by identifier and not
// by time of upload.
TEST_F(CloudRecordsTest, UploadListAndDeleteInARealStoreFolder) {
    std::optional<bool> available;
    service.accountStatus([&](bool a) { available = a; });
    EXPECT_TRUE(await(available));
    EXPECT_FALSE(fetch().first) << "an empty store lists nothing";

    ASSERT_EQ(write(*makeEntry({.uuid = "b-cam", .name = "Gate", .level = 0})), "");
    ASSERT_EQ(write(*makeEntry({.uuid = "a-lite", .name = "Door", .level = 3, .webServerID = 0xFFFD})), "");
    ASSERT_EQ(write(*makeEntry({.uuid = "c-nvr", .name = "Rack", .level = 1, .isDVR = 1, .video = 16})), "");
    EXPECT_EQ(text(stored("b-cam"), "userlevel"), "supervisor");
    EXPECT_EQ(text(stored("a-lite"), "modelname"), "ITS");
    EXPECT_EQ(text(stored("c-nvr"), "modelname"), "NVR-16");

    auto [entries, error] = fetch();
    ASSERT_EQ(error, "");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    std::vector<std::string> got;
    for (auto& e : *entries) got.push_back(e->uuid() + ":" + e->name() + ":" + std::to_string(e->userLevelID) + ":" + e->deviceName());
    // Each line is uuid:name:level:device name. "b-cam" comes back as "IPCAM" although its entry
    // had "NVR-16", because the upload stored the model and not the camera's own name.
    EXPECT_EQ(got, (std::vector<std::string>{"a-lite:Door:3:ITS", "b-cam:Gate:0:IPCAM", "c-nvr:Rack:1:NVR-16"}));
    EXPECT_EQ(int((*entries)[2]->videoSupportCH), 16);

    // Uploading again replaces the record.
    ASSERT_EQ(write(*makeEntry({.uuid = "b-cam", .name = "Gate 2"})), "");
    EXPECT_EQ(text(stored("b-cam"), "title"), "Gate 2");

    EXPECT_EQ(remove("b-cam"), "");
    EXPECT_NE(remove("b-cam"), "") << "a record already gone is an error";
    EXPECT_EQ(fetch().first->size(), 2u);
    EXPECT_EQ(remove("a-lite"), "");
    EXPECT_EQ(remove("c-nvr"), "");
    // With the last record deleted the answer is again no list at all, not a list of length 0, so
    // callers have to test for it before using it.
    EXPECT_FALSE(fetch().first);
}

TEST_F(CloudRecordsTest, CorruptRecordFailsTheFetchAndLosesNothing) {
    ASSERT_EQ(write(*makeEntry({.uuid = "good", .name = "Gate"})), "");
    ASSERT_EQ(write(*makeEntry({.uuid = "bad", .name = "Door"})), "");
    const fs::path spoiled = store->root() / "Devices" / "bad.json";
    // Cuts the JSON off in the middle of a key. The stream is a temporary, so the file is written
    // and closed at the end of this statement, before the fetch reads it.
    std::ofstream(spoiled, std::ios::trunc) << R"({"recordType":"Devices","recordNa)";

    auto [entries, error] = fetch();
    // One unreadable record fails the whole fetch: the intact "good" is not returned either, and
    // the error names the spoiled file.
    EXPECT_FALSE(entries);
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(spoiled));
    EXPECT_TRUE(fs::exists(store->root() / "Devices" / "good.json"));

    // Uploading the entry again mends it.
    ASSERT_EQ(write(*makeEntry({.uuid = "bad", .name = "Door"})), "");
    EXPECT_EQ(fetch().first->size(), 2u);
}

// Without a store the service still answers every call, with "not available" or an error text, and
// does so through the main loop like a working one.
TEST(CloudRecords, WithoutAContainerEveryOperationFailsLater) {
    CloudRecordService service(nullptr);
    std::optional<bool> available;
    service.accountStatus([&](bool a) { available = a; });
    EXPECT_FALSE(await(available));
    std::optional<std::string> written;
    EntrySpec spec;
    spec.uuid = "x";
    service.writeDevice(*makeEntry(spec), [&](const std::string& e) { written = e; });
    // Checked before the loop has run. A callback made inside the call would have set the value
    // already.
    EXPECT_FALSE(written) << "the answer comes on the main loop, not inside the call";
    EXPECT_NE(await(written), "");

    // A record without a name is refused, not saved under an empty one.
    TempDir dir;
    CloudKitManager manager(std::make_shared<kit::CloudRecordStore>(dir.path()));
    std::optional<std::string> error;
    // The fields hold a title but no "id", which is what would name the record.
    manager.createRecord({{"title", "Gate"}}, [&](auto saved, const std::string& e) {
        EXPECT_FALSE(saved);
        error = e;
    });
    EXPECT_NE(await(error).find("id"), std::string::npos);
    // The refusal comes before anything is written, so not even the folder for the record type
    // exists.
    EXPECT_FALSE(fs::exists(dir / "Devices"));
}

}  // namespace
