/*
 * Drives a record store that keeps a record as a JSON file named after it, in a folder named after
 * its type. The calls with callbacks are answered through the main run loop, so those tests hand
 * an optional to the callback and pump the loop until it is filled; the calls ending in Now answer
 * directly through their return value and an error text. The tests then look at the files
 * themselves, for modes, strays and links, and spoil some of them behind the store's back.
 */
#include "kit/CloudRecordStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/RunLoop.h"
#include "file_helpers.h"
#include "test_peers.h"

namespace fs = std::filesystem;
using kit::CloudAccountStatus;
using kit::CloudRecord;
using filehelpers::modeOf;
using filehelpers::writeFile;
using testpeers::TempDir;

namespace {

// Runs the main loop until the asynchronous answer has come.
template <class T> T await(std::optional<T>& answer) {
    EXPECT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return answer.has_value();
    }));
    // After a timeout the expectation above has already recorded the failure, so a default value
    // goes back and the caller's own checks run on instead of touching an empty optional.
    return answer.value_or(T{});
}

CloudRecord device(const std::string& name, const std::string& label, int port = 80) {
    return CloudRecord{"Devices", name, compat::JsonObject{{"id", name}, {"name", label}, {"port", port}}};
}

TEST(CloudRecordStore, SaveQueryReplaceAndDeleteThroughTheMainLoop) {
    TempDir dir;
    kit::CloudRecordStore store(dir / "CloudRecords");

    std::optional<std::pair<CloudAccountStatus, std::string>> status;
    store.accountStatus([&](CloudAccountStatus s, const std::string& e) { status.emplace(s, e); });
    EXPECT_EQ(await(status).first, CloudAccountStatus::Available);
    EXPECT_EQ(modeOf(store.root()), 0700u);

    // Saved with b before a, while the query below expects a before b, so the answer cannot simply
    // follow the order of saving. The quotes in the second label have to survive the trip through
    // JSON.
    for (const CloudRecord& r : {device("b-uuid", "Gate"), device("a-uuid", "Yard \"north\"", 8080)}) {
        std::optional<std::string> saved;
        store.save(r, [&](const std::string& e) { saved = e; });
        EXPECT_EQ(await(saved), "");
    }
    EXPECT_EQ(modeOf(store.root() / "Devices"), 0700u);
    EXPECT_EQ(modeOf(store.root() / "Devices" / "a-uuid.json"), 0600u);

    using Answer = std::pair<std::vector<CloudRecord>, std::string>;
    auto query = [&](const std::string& type) {
        std::optional<Answer> answer;
        store.query(type, [&](const std::vector<CloudRecord>& r, const std::string& e) { answer.emplace(r, e); });
        return await(answer);
    };
    EXPECT_EQ(query("Devices"), (Answer{{device("a-uuid", "Yard \"north\"", 8080), device("b-uuid", "Gate")}, ""}));
    // A type that was never saved is an empty answer, not an error.
    EXPECT_EQ(query("Other"), (Answer{{}, ""}));

    // Saving under a name again replaces the record.
    ASSERT_TRUE(store.saveNow(device("b-uuid", "Gate 2")));
    std::optional<std::string> removed;
    store.remove("a-uuid", [&](const std::string& e) { removed = e; });
    EXPECT_EQ(await(removed), "");
    EXPECT_EQ(query("Devices"), (Answer{{device("b-uuid", "Gate 2")}, ""}));

    // Without the reset, await would find the empty text of the first removal and return at once,
    // before the second answer has come.
    removed.reset();
    store.remove("a-uuid", [&](const std::string& e) { removed = e; });
    EXPECT_NE(await(removed).find("no record a-uuid"), std::string::npos);
    // No temporary file stays behind.
    size_t files = 0;
    // One removal and one replacement after two saves leave just b-uuid.json, so the count is 1.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(store.root() / "Devices")) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(CloudRecordStore, NamesStayInsideTheStoreAndAreCheckedAsOneSet) {
    TempDir dir;
    kit::CloudRecordStore store(dir / "store");
    // Every one of these is a record of its own, kept under the store's folder.
    const std::vector<std::string> names = {"../escape", "/abs", "a/b", ".", "..", ".hidden", "%2F", "100%", "façade", "a b"};
    // The type tries to climb out of the store as well as the names do. A percent-escaping that
    // left the percent sign itself alone would give "%2F" back as another name.
    for (const std::string& name : names) {
        std::string error;
        EXPECT_TRUE(store.saveNow(CloudRecord{"../Type", name, {{"v", name}}}, &error)) << name << ": " << error;
    }
    auto records = store.queryNow("../Type");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), names.size());
    // Field v holds the name as it was passed in, so this compares the name read back with the one
    // saved.
    for (const CloudRecord& r : *records) EXPECT_EQ(*r.fields.at("v").asString(), r.recordName);
    // Had "../Type" or "../escape" been used as a path, a second entry would appear here beside
    // the store's folder.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "store");

    struct Case {
        const char* what;
        CloudRecord record;
        const char* expectedText;
    };
    // The last case depends on the loop above: "100%" already belongs to "../Type", and a name may
    // be used by one type at a time. The long name is one byte over the limit.
    const std::vector<Case> refused = {
        {"no name", CloudRecord{"Devices", "", {}}, "no record name"},
        {"no type", CloudRecord{"", "x", {}}, "no record type"},
        {"long name", CloudRecord{"Devices", std::string(kit::CloudRecordStore::kMaxNameBytes + 1, 'n'), {}}, "longer than"},
        {"name of another type", CloudRecord{"Devices", "100%", {}}, "taken by another record type"},
    };
    for (const Case& c : refused) {
        std::string error;
        EXPECT_FALSE(store.saveNow(c.record, &error)) << c.what;
        EXPECT_NE(error.find(c.expectedText), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_EQ(store.queryNow("../Type")->size(), names.size());
    // Removal takes a name without a type, which is unambiguous because names are one set across
    // the types. Once removed, the name is free, and the next line takes it for Devices.
    EXPECT_TRUE(store.removeNow("100%"));
    EXPECT_TRUE(store.saveNow(CloudRecord{"Devices", "100%", {}}));
}

TEST(CloudRecordStore, CorruptRecordFailsTheQueryByNameAndIsKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> spoil;
        const char* expectedText;
    };
    // The binary text is given its length because it begins with a zero byte; built from the bare
    // literal it would be an empty string and repeat the case after it.
    const std::vector<Case> cases = {
        {"truncated", [](const fs::path& f) { writeFile(f, R"({"recordType":"Devices","recordNa)"); }, "corrupt"},
        {"binary", [](const fs::path& f) { writeFile(f, std::string("\x00\xff\x13\x37", 4)); }, "corrupt"},
        {"empty", [](const fs::path& f) { writeFile(f, ""); }, "corrupt"},
        {"not an object", [](const fs::path& f) { writeFile(f, "[1,2]"); }, "no record type"},
        {"fields not an object",
         [](const fs::path& f) { writeFile(f, R"({"recordType":"Devices","recordName":"r1","fields":"x"})"); },
         "no record type"},
        {"names another record",
         [](const fs::path& f) { writeFile(f, R"({"recordType":"Devices","recordName":"r2","fields":{}})"); },
         "another record"},
        {"too deep", [](const fs::path& f) { writeFile(f, std::string(100000, '[')); }, "corrupt"},
        {"huge", [](const fs::path& f) { writeFile(f, std::string(kit::CloudRecordStore::kMaxRecordBytes + 1, ' ')); }, "larger than"},
        {"a folder",
         [](const fs::path& f) {
             // The file has to go first, since a folder cannot be created over an existing file.
             fs::remove(f);
             fs::create_directories(f);
         },
         "not a regular file"},
        {"a link",
         [](const fs::path& f) {
             // Creating a link fails while the name is in use, so the regular file is removed
             // first.
             fs::remove(f);
             fs::create_symlink("/etc/hostname", f);
         },
         "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        kit::CloudRecordStore store(dir.path());
        ASSERT_TRUE(store.saveNow(device("r0", "kept")));
        ASSERT_TRUE(store.saveNow(device("r1", "spoiled")));
        // A record of a second type, to show that the damage stays within the spoiled type.
        ASSERT_TRUE(store.saveNow(CloudRecord{"Other", "o1", {}}));
        const fs::path file = dir / "Devices" / "r1.json";
        c.spoil(file);
        std::string error;
        // One bad record fails the whole query, although r0 is sound; the caller gets an error
        // naming the file rather than a list that is silently short.
        EXPECT_FALSE(store.queryNow("Devices", &error));
        EXPECT_NE(error.find("r1.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expectedText), std::string::npos) << error;
        // symlink_status looks at the link itself, so the link case passes whether or not its
        // target exists on this machine.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(store.queryNow("Other")->size(), 1u);
        // Saving it again mends it.
        if (!fs::is_directory(fs::symlink_status(file))) {
            ASSERT_TRUE(store.saveNow(device("r1", "mended")));
            // Both r0 and r1 count again. In the link case this also means the link was replaced
            // by a regular file, since a link would fail the query.
            EXPECT_EQ(store.queryNow("Devices")->size(), 2u);
        }
    }
}

TEST(CloudRecordStore, NoAccountWhenTheFolderCannotBeMade) {
    TempDir dir;
    writeFile(dir / "file", "x");
    // The parent of the root is a regular file, so no folder can be created below it.
    kit::CloudRecordStore store(dir / "file" / "store");
    std::string error;
    EXPECT_EQ(store.accountStatusNow(&error), CloudAccountStatus::CouldNotDetermine);
    EXPECT_NE(error.find("store"), std::string::npos);
    EXPECT_FALSE(store.saveNow(device("x", "y"), &error));
    // Nothing can be stored there, so nothing is found.
    auto records = store.queryNow("Devices", &error);
    ASSERT_TRUE(records) << error;
    EXPECT_TRUE(records->empty());
}

TEST(CloudRecordStore, ConcurrentSavesNeverShowAHalfRecordToQueries) {
    TempDir dir;
    kit::CloudRecordStore store(dir.path());
    constexpr int kWriters = 4, kRounds = 40;
    std::atomic<bool> writing{true};
    // The threads count their failures in atomics, and the main thread checks the totals after the
    // joins.
    std::atomic<int> badQueries{0}, queries{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                // A long field, so a torn write would show as a mismatch or a parse failure.
                const std::string body(4000 + round, static_cast<char>('a' + w));
                // The length of the body is tied to the round, 4007 bytes in round 7 for example,
                // so a reader can check one field against the other.
                CloudRecord r{"Devices", "dev" + std::to_string(w), {{"round", round}, {"body", body}}};
                if (!store.saveNow(r)) ++badQueries;
            }
        });
    for (int q = 0; q < 2; ++q)
        threads.emplace_back([&] {
            while (writing) {
                auto records = store.queryNow("Devices");
                ++queries;
                if (!records) {
                    ++badQueries;
                    continue;
                }
                for (const CloudRecord& r : *records)
                    if (r.fields.at("body").asString()->size() != 4000 + size_t(*r.fields.at("round").asInt64())) ++badQueries;
            }
        });
    // The writers are the first kWriters threads. They are joined before the flag is cleared, so
    // the readers query during all the writing; joining the readers before clearing it would wait
    // forever.
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    writing = false;
    for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(badQueries, 0);
    // Guards against passing with no query made at all.
    EXPECT_GT(queries, 0);
    auto records = store.queryNow("Devices");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), size_t(kWriters));
    // Each writer saves its own record in order, so the last round, 39, must be what remains.
    for (const CloudRecord& r : *records) EXPECT_EQ(*r.fields.at("round").asInt64(), kRounds - 1);
}

}  // namespace
