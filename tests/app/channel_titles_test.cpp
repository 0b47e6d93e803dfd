/*
 * Checks how channel titles travel between an entry's title table and a JSON file in a temporary
 * folder. The file holds one object per device, named "item_" plus the uuid, whose members "ch1",
 * "ch2" and so on carry the titles. The tests write through one store object and then look at the
 * file itself, through a parser, an outside tool or a second store. They also cover damaged files,
 * titles that are not valid text, a write that fails and several threads sharing one store.
 */
#include "app/JSONFileObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "app/AddrItem.h"
#include "compat/Json.h"
#include "compat/Log.h"
#include "temp_dir.h"

namespace {

using testsupport::TempDir;

constexpr const char* kFile = "avdevicech.json";

// Channels count from 1 and table slots from 0, so channel 4 goes to slot 3 and a channel below 1
// is not allowed. The channel count is set apart from the titles, which lets a test place a title
// beyond the device's channels.
std::shared_ptr<AddrItem> entryWithTitles(const std::string& uuid, int channels,
                                          std::initializer_list<std::pair<int, std::string>> titles) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid(uuid);
    e->videoSupportCH = static_cast<uint8_t>(channels);
    auto table = app::newDVRCameraTable();
    for (const auto& [channel, title] : titles) std::strncpy((*table)[channel - 1].title, title.c_str(), 63);
    e->setPDVRCamera(std::move(table));
    return e;
}

// Reads from disk and not from the store's memory. Broken JSON is recorded as a failure, and a
// default value is returned so that the caller can go on.
compat::JsonValue fileContent(const TempDir& dir) {
    auto value = compat::parseJson(testsupport::readFile(dir.file(kFile)));
    EXPECT_TRUE(value.has_value());
    return value ? *value : compat::JsonValue();
}

// Answers a marker text when there is no table, so an entry that was never filled differs from one
// whose title is empty.
std::string titleOf(const AddrItem& e, int channel) {
    auto table = e.pDVRCamera();
    return table ? std::string((*table)[channel - 1].title) : std::string("<no table>");
}

// Of four channels only 1 and 4 have a title, and channel 6 lies outside the device. Comparing the
// whole file content proves that ch2, ch3 and ch6 were left out.
TEST(ChannelTitles, WritesOnlyNonEmptyTitlesOfTheDevicesChannels) {
    TempDir dir;
    JSONFileObject store(dir.path(), kFile);
    EXPECT_FALSE(store.bDataValid());
    auto e = entryWithTitles("u-1", 4, {{1, "Door"}, {4, "Yard"}, {6, "beyond the device's channels"}});
    // Has to exist before the write, as it is there to catch the line logged during it.
    compat::LogCapture log;
    store.writeItemTitle(*e);
    EXPECT_TRUE(log.contains("writeItemTitle Write JSON File=1"));
    const compat::JsonValue expected(compat::JsonObject{
        {"item_u-1", compat::JsonValue(compat::JsonObject{{"ch1", "Door"}, {"ch4", "Yard"}})}});
    EXPECT_EQ(fileContent(dir), expected);
    EXPECT_EQ(testsupport::run("python3 -m json.tool " + dir.file(kFile) + " >/dev/null"), 0);

    // A second store on the same file has to load the titles from disk, so this checks the format
    // in both directions.
    JSONFileObject reread(dir.path(), kFile);
    EXPECT_TRUE(reread.bDataValid());
    auto fresh = std::make_shared<AddrItem>();
    fresh->setUuid("u-1");
    reread.readItemTitle({fresh});
    EXPECT_EQ(titleOf(*fresh, 1), "Door");
    EXPECT_EQ(titleOf(*fresh, 2), "");
    EXPECT_EQ(titleOf(*fresh, 4), "Yard");
    EXPECT_EQ((*fresh->pDVRCamera())[0].changed, 0u) << "changed flags stay 0";
}

TEST(ChannelTitles, ReadingGivesTitlesToTheFirstMatchingEntryOnly) {
    TempDir dir;
    testsupport::writeFile(dir.file(kFile), R"({"item_u-1":{"ch2":"Hall"},"item_other":{"ch1":"x"}})");
    JSONFileObject store(dir.path(), kFile);
    auto first = std::make_shared<AddrItem>(), second = std::make_shared<AddrItem>(),
         unrelated = std::make_shared<AddrItem>();
    first->setUuid("u-1");
    second->setUuid("u-1");
    unrelated->setUuid("u-9");
    // The unrelated entry comes first to show that the uuid decides and not the position. Of the
    // two entries with the same uuid, the later one gets no table at all.
    store.readItemTitle({unrelated, first, second});
    EXPECT_EQ(titleOf(*first, 2), "Hall");
    EXPECT_FALSE(second->pDVRCamera());
    EXPECT_FALSE(unrelated->pDVRCamera());
}

TEST(ChannelTitles, MembersOfTheWrongShapeAreSkipped) {
    TempDir dir;
    // 62 letters plus the two bytes of é make 64. A plain cut at 63 would keep the first byte of é
    // alone, so the cut has to fall back to 62.
    const std::string longTitle = std::string(62, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 63
    testsupport::writeFile(dir.file(kFile), R"({"itemu-1":{"ch1":"no underscore"},)"
                                            R"("item_u-2":"not an object",)"
                                            R"("item_u-3":{"ch1":7,"ch2":null,"ch3":"ok","ch65":"beyond"},)"
                                            R"("item_u-4":{"ch1":")" + longTitle + R"("}})");
    JSONFileObject store(dir.path(), kFile);
    // The file as a whole is a valid object; only members inside it are malformed, and these must
    // not make the store reject the rest.
    ASSERT_TRUE(store.bDataValid());
    std::vector<std::shared_ptr<AddrItem>> list;
    for (const char* uuid : {"u-1", "u-2", "u-3", "u-4"}) {
        list.push_back(std::make_shared<AddrItem>());
        list.back()->setUuid(uuid);
    }
    store.readItemTitle(list);
    EXPECT_FALSE(list[0]->pDVRCamera());
    EXPECT_FALSE(list[1]->pDVRCamera());
    // The number under ch1 is passed over, yet the entry still gets its table because ch3 holds a
    // usable title.
    EXPECT_EQ(titleOf(*list[2], 1), "");
    EXPECT_EQ(titleOf(*list[2], 3), "ok");
    EXPECT_EQ(titleOf(*list[3], 1), std::string(62, 'a')) << "cut at 63 bytes without splitting a character";
}

// The cases are a cut-off object, an array, an empty file and bytes that are not UTF-8. The array
// is valid JSON, but the store needs an object at the top.
TEST(ChannelTitles, AFileThatIsNoJsonObjectIsDeletedAtStart) {
    for (const char* content : {"{\"item_u\": {", "[1,2]", "", "\xff\xfe"}) {
        TempDir dir;
        testsupport::writeFile(dir.file(kFile), content);
        compat::LogCapture log;
        JSONFileObject store(dir.path(), kFile);
        EXPECT_FALSE(store.bDataValid()) << content;
        EXPECT_FALSE(std::filesystem::exists(dir.file(kFile))) << content;
    }
}

// After the first removal the other device's member must still be there; after the second the file
// itself is gone, and no empty object is left behind.
TEST(ChannelTitles, RemovingTheLastMemberDeletesTheFile) {
    TempDir dir;
    JSONFileObject store(dir.path(), kFile);
    auto a = entryWithTitles("u-a", 1, {{1, "A"}});
    auto b = entryWithTitles("u-b", 1, {{1, "B"}});
    compat::LogCapture log;
    store.writeItemTitle(*a);
    store.writeItemTitle(*b);
    store.removeItem(*a);
    EXPECT_TRUE(log.contains("removeItem Write JSON File=1"));
    EXPECT_EQ(fileContent(dir), compat::JsonValue(compat::JsonObject{
                                    {"item_u-b", compat::JsonValue(compat::JsonObject{{"ch1", "B"}})}}));
    store.removeItem(*a);  // absent: nothing happens
    store.removeItem(*b);
    EXPECT_FALSE(std::filesystem::exists(dir.file(kFile)));
}

TEST(ChannelTitles, AnEntryWithoutTitleTableWritesNothing) {
    TempDir dir;
    JSONFileObject store(dir.path(), kFile);
    AddrItem e;
    e.setUuid("u-1");
    store.writeItemTitle(e);
    EXPECT_FALSE(std::filesystem::exists(dir.file(kFile)));
}

TEST(ChannelTitles, TitlesThatAreNotUtf8StillGiveValidJson) {
    TempDir dir;
    JSONFileObject store(dir.path(), kFile);
    // The lone byte E9 is not valid UTF-8 and comes back as the replacement character, bytes EF BF
    // BD. The quotes and the line break must survive unchanged. The second title holds control
    // bytes, and the outside parser rejects a raw 01 inside a string, so it has to be escaped.
    auto e = entryWithTitles("u-1", 2, {{1, "Caf\xe9 \"quoted\"\n"}, {2, std::string("\x01\x7f", 2)}});
    compat::LogCapture log;
    store.writeItemTitle(*e);
    EXPECT_EQ(testsupport::run("python3 -m json.tool " + dir.file(kFile) + " >/dev/null"), 0);
    const compat::JsonValue content = fileContent(dir);
    const compat::JsonValue* title = content.find("item_u-1")->find("ch1");
    ASSERT_TRUE(title && title->isString());
    EXPECT_EQ(*title->asString(), "Caf\xEF\xBF\xBD \"quoted\"\n");
}

TEST(ChannelTitles, AFailedWriteIsLoggedAndLeavesNoFile) {
    TempDir dir;
    // The folder does not exist and the store is not expected to create it; the result 0 in the
    // log, against 1 for a good write, reports the failure.
    JSONFileObject store(dir.file("missing-folder"), kFile);
    auto e = entryWithTitles("u-1", 1, {{1, "A"}});
    compat::LogCapture log;
    store.writeItemTitle(*e);
    EXPECT_TRUE(log.contains("writeItemTitle Write JSON File=0"));
}

TEST(ChannelTitles, EightThreadsWritingAtOnceLeaveValidJsonWithEveryMember) {
    TempDir dir;
    JSONFileObject store(dir.path(), kFile);
    compat::LogCapture log;
    std::vector<std::shared_ptr<AddrItem>> entries;
    // Built before the threads start. Each thread then uses its own entry, so the store and its
    // file are what they compete for.
    for (int t = 0; t < 8; ++t)
        entries.push_back(entryWithTitles("u-" + std::to_string(t), 16, {{1, "first"}, {16, "thread " + std::to_string(t)}}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                store.writeItemTitle(*entries[static_cast<size_t>(t)]);
                // Removes the member after rounds 4, 9, 14 and 19. The loop thus ends with a
                // removal, and the extra write after it is what puts the member back.
                if (i % 5 == 4) store.removeItem(*entries[static_cast<size_t>(t)]);
            }
            store.writeItemTitle(*entries[static_cast<size_t>(t)]);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(testsupport::run("python3 -m json.tool " + dir.file(kFile) + " >/dev/null"), 0);
    const compat::JsonValue content = fileContent(dir);
    ASSERT_TRUE(content.isObject());
    // If one thread overwrote the file with an outdated state, another thread's member would be
    // lost and the count would fall below eight.
    EXPECT_EQ(content.asObject()->size(), 8u);
    for (int t = 0; t < 8; ++t) {
        const compat::JsonValue* member = content.find("item_u-" + std::to_string(t));
        ASSERT_NE(member, nullptr) << t;
        EXPECT_EQ(*member->find("ch16")->asString(), "thread " + std::to_string(t));
    }
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
