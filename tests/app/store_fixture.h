// Test fixture for the address-book store: a real database file in a temporary data folder,
// opened through the application's database layer, and a host that records what the store asks
// of the home screen. Fixture databases are written with the sqlite3 command-line tool.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "compat/Log.h"
#include "temp_dir.h"

namespace testsupport {

class RecordingHost : public AddressBookStoreHost {
public:
    bool folderUpdate = true;
    int reloads = 0;
    int pullRefreshes = 0;
    std::vector<std::string> armQueries;
    std::vector<std::shared_ptr<MultiItem>>* filtered = nullptr;
    std::vector<const MultiItem*> clearedViews;

    bool updatedDBV1035() const override { return folderUpdate; }
    void reloadTable() override { ++reloads; }
    void showPullRefresh(bool show) override { pullRefreshes += show; }
    void getAarmValueThread(const std::shared_ptr<AddrItem>& entry) override { armQueries.push_back(entry->uuid()); }
    std::vector<std::shared_ptr<MultiItem>>* filteredMultiList() override { return filtered; }
    void clearCurMultiItem(const MultiItem& view) override { clearedViews.push_back(&view); }
};

class StoreTest : public ::testing::Test {
protected:
    StoreTest() { std::filesystem::create_directories(documents()); }

    std::string documents() const { return home.path() + "/Documents"; }
    std::string dataFile() const { return documents() + "/data.sqlite3"; }
    std::string backupFile() const { return documents() + "/data2.sqlite3"; }

    // Runs SQL on the database file with the sqlite3 tool; answers its output.
    std::string sqlite(const std::string& sql) const {
        const std::string script = home.file("script.sql");
        const std::string output = home.file("output.txt");
        writeFile(script, sql);
        EXPECT_EQ(run("sqlite3 -batch " + dataFile() + " < " + script + " > " + output + " 2>&1"), 0) << sql;
        std::string text = readFile(output);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void sqliteFixture(const std::string& name) const {
        const std::string path = std::string(VM_SOURCE_DIR "/tests/app/fixtures/") + name;
        ASSERT_EQ(run("sqlite3 -batch " + dataFile() + " < " + path), 0) << path;
    }

    // Opens the database and takes the launch's version step, as the launch does; with
    // `createDeviceTable` the device table is created by a first load, as at every start.
    void open(bool createDeviceTable = true) {
        database = std::make_unique<app::AppDatabase>(app::AppPaths::under(home.path()));
        ASSERT_TRUE(database->open());
        database->stepSchemaVersion();
        store = std::make_unique<AddressBookStore>(*database, host, documents() + "/Backup", documents() + "/TempBk");
        if (createDeviceTable) {
            AddrItemList scratch;
            ASSERT_TRUE(store->loadAddressbook2Table(scratch));
        }
    }

    TempDir home;
    compat::LogCapture log;
    RecordingHost host;
    std::unique_ptr<app::AppDatabase> database;
    std::unique_ptr<AddressBookStore> store;
};

}  // namespace testsupport
