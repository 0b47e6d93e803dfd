// The application delegate's cloud list over a real cloud record store folder: the status check
// with its quiet fetch, upload and deletion with their results, and fetches that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AddrItem.h"
#include "app/AppPaths.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/CloudKitManager.h"
#include "kit/RunLoop.h"
#include "tests/kit/test_peers.h"

namespace fs = std::filesystem;
using testpeers::TempDir;

namespace {

// One ordered log shared by the activity, home screen and list screen below, so that a test can
// check the order of calls across all three. Taking the lines also empties the log.
struct Journal {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// Logs the style with the call, which lets the tests tell an upload (12) from a fetch that is not
// quiet (10). It refers to the journal without owning it, so the journal must outlive it.
class JournalActivity final : public ActivityIndicator {
public:
    explicit JournalActivity(Journal& j) : journal_(j) {}
    void showActivityView(int style) override { journal_.add("show activity " + std::to_string(style)); }
    void hideActivityView() override { journal_.add("hide activity"); }

private:
    Journal& journal_;
};

class JournalHome final : public HomeScreenLink {
public:
    explicit JournalHome(Journal& j) : journal_(j) {}
    void updateiCloudStatus() override { journal_.add("home status"); }

private:
    Journal& journal_;
};

// Logs what the delegate reports to the list screen: the result of an upload or deletion, and the
// request to redraw after a fetch.
class JournalView final : public CloudRecordsView {
public:
    explicit JournalView(Journal& j) : journal_(j) {}
    void showiCloudSyncResult(bool ok) override { journal_.add(ok ? "sync ok" : "sync failed"); }
    void reloadCloudDevices() override { journal_.add("reload"); }

private:
    Journal& journal_;
};

// Builds an entry with a fixed address, so that only identifier, name and level differ between the
// tests' entries.
std::shared_ptr<AddrItem> entry(const std::string& uuid, const std::string& name, uint8_t level = 0) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid(uuid);
    e->setName(name);
    e->setIpAddress("10.0.0.9");
    e->setPort("8080");
    e->userLevelID = level;
    return e;
}

// Sets a delegate between a real record store and three logging listeners. A test starts it over a
// folder, triggers one operation, waits for the log line that ends it and then compares the whole
// log.
class DelegateCloudTest : public testing::Test {
protected:
    // A delegate over the store under `root` (the test's store by default).
    void start(const fs::path& root) {
        store = std::make_shared<kit::CloudRecordStore>(root);
        AppServices services;
        services.cloudRecords = std::make_shared<CloudRecordService>(store);
        services.activity = std::make_shared<JournalActivity>(journal);
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir / "home");
        delegate = std::make_unique<VistamoorAppDelegate>(config, services);
        delegate->setAddrView(home);
        // The fixture's own pointer is what keeps this screen alive; a test lets it go to see how
        // the delegate manages without one.
        delegate->cloudManagerView = view;
    }
    // Runs the main loop until the journal holds `line`.
    void waitFor(const std::string& line) {
        // Searches the whole log, so a line left from an earlier step would end the wait at once.
        // Tests empty the journal before they wait for the same line again.
        EXPECT_TRUE(testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return std::find(journal.lines.begin(), journal.lines.end(), line) != journal.lines.end();
        })) << "no " << line;
    }
    // Cloud entries as "uuid:name:level".
    std::vector<std::string> cloudList() const {
        // No list and an empty list look alike here; where the difference matters, the tests look
        // at iCloudDevices itself.
        std::vector<std::string> out;
        if (delegate->iCloudDevices)
            for (auto& e : *delegate->iCloudDevices) out.push_back(e->uuid() + ":" + e->name() + ":" + std::to_string(e->userLevelID));
        return out;
    }
    // Saves a record straight into the store, so the delegate does not know of it and nothing is
    // logged.
    void storeEntry(const AddrItem& e) {
        const compat::JsonObject fields = cloudrecords::recordFields(e);
        kit::CloudRecord r{"Devices", e.uuid(), {}};
        for (auto& [k, v] : fields)
            if (k != "id") r.fields.emplace(k, v);
        ASSERT_TRUE(store->saveNow(r));
    }

    TempDir dir;
    // Declared before the listeners and the delegate, so it is destroyed after everything that
    // holds a reference to it.
    Journal journal;
    std::shared_ptr<kit::CloudRecordStore> store;
    std::shared_ptr<JournalHome> home = std::make_shared<JournalHome>(journal);
    std::shared_ptr<JournalView> view = std::make_shared<JournalView>(journal);
    std::unique_ptr<VistamoorAppDelegate> delegate;
};

TEST_F(DelegateCloudTest, UsableAccountFetchesQuietlyAndTellsTheHomeScreen) {
    start(dir / "CloudRecords");
    storeEntry(*entry("b", "Gate", 2));
    storeEntry(*entry("a", "Door", 3));
    EXPECT_EQ(delegate->checkDeviceInCloud("a"), -1) << "no list before the check";

    delegate->checkiCloudStatus();
    waitFor("home status");
    EXPECT_TRUE(delegate->isICloudValid);
    // The home screen is told of the account before the fetch need have finished, so the list
    // needs a wait of its own.
    EXPECT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return delegate->iCloudDevices.has_value();
    }));
    EXPECT_EQ(cloudList(), (std::vector<std::string>{"a:Door:3", "b:Gate:2"}));
    EXPECT_EQ(journal.take(), std::vector<std::string>{"home status"}) << "a quiet fetch shows and redraws nothing";
    // The answer is the entry's position in the list, which is sorted by identifier: "a" is 0, "b"
    // is 1, and an unknown one is -1.
    EXPECT_EQ(delegate->checkDeviceInCloud("b"), 1);
    EXPECT_EQ(delegate->checkDeviceInCloud("c"), -1);

    // A later check keeps the list it has.
    storeEntry(*entry("c", "Yard"));
    delegate->checkiCloudStatus();
    waitFor("home status");
    // "c" is in the store by now, but a list already present is not fetched again, so the count
    // stays at 2.
    EXPECT_EQ(cloudList().size(), 2u);

    delegate->isICloudValid = false;
    EXPECT_EQ(delegate->checkDeviceInCloud("b"), -1) << "no account, no entry in the cloud";
}

TEST_F(DelegateCloudTest, NoAccountMeansNoFetch) {
    // A plain file stands where the store needs a folder, so nothing can be created below it and
    // the account counts as unusable.
    std::ofstream(dir / "file") << "x";
    start(dir / "file" / "CloudRecords");
    delegate->checkiCloudStatus();
    waitFor("home status");
    EXPECT_FALSE(delegate->isICloudValid);
    EXPECT_FALSE(delegate->iCloudDevices);
    EXPECT_EQ(journal.take(), std::vector<std::string>{"home status"});
}

TEST_F(DelegateCloudTest, UploadListAndDeleteReportToTheListScreen) {
    start(dir / "CloudRecords");
    delegate->isICloudValid = true;

    delegate->writeDeviceToiCloud(entry("s1", "Gate", 0));
    waitFor("sync ok");
    // With a list screen attached, the result goes to it and the delegate does not hide the
    // activity itself.
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"show activity 12", "sync ok"}));
    EXPECT_EQ(*store->queryNow("Devices")->at(0).fields.find("userlevel")->second.asString(), "supervisor");

    delegate->writeDeviceToiCloud(entry("s2", "Door", 1));
    waitFor("sync ok");
    journal.take();
    delegate->fetchCloudData(false);
    waitFor("reload");
    // The activity is hidden before the redraw is asked for.
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"show activity 10", "hide activity", "reload"}));
    EXPECT_EQ(cloudList(), (std::vector<std::string>{"s1:Gate:0", "s2:Door:1"}));

    delegate->removeDeviceFromiCloud(entry("s1", "Gate"));
    waitFor("sync ok");
    // No fetch was made since the deletion, so the entry was taken out of the list in memory.
    EXPECT_EQ(cloudList(), std::vector<std::string>{"s2:Door:1"});

    // A deletion that fails leaves the entry in the list.
    journal.take();
    // Removing the file behind the delegate's back makes the deletion fail, since the store no
    // longer has the record.
    fs::remove(store->root() / "Devices" / "s2.json");
    delegate->removeDeviceFromiCloud(entry("s2", "Door"));
    waitFor("sync failed");
    EXPECT_EQ(cloudList(), std::vector<std::string>{"s2:Door:1"});

    // Nothing left in the store: the list goes.
    journal.take();
    delegate->fetchCloudData(false);
    waitFor("reload");
    // An empty store clears the list altogether, so it has no value rather than no elements.
    EXPECT_FALSE(delegate->iCloudDevices);
}

TEST_F(DelegateCloudTest, FailedFetchKeepsTheListAndHidesTheActivity) {
    start(dir / "CloudRecords");
    delegate->isICloudValid = true;
    storeEntry(*entry("k1", "Gate"));
    delegate->fetchCloudData(false);
    waitFor("reload");
    journal.take();

    std::ofstream(store->root() / "Devices" / "k1.json", std::ios::trunc) << "{\"recordType\":";
    delegate->fetchCloudData(false);
    waitFor("hide activity");
    // Runs the loop once more after the last expected line, so that a redraw arriving late would
    // still end up in the journal.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"show activity 10", "hide activity"}));
    EXPECT_EQ(cloudList(), std::vector<std::string>{"k1:Gate:0"});
    EXPECT_TRUE(fs::exists(store->root() / "Devices" / "k1.json")) << "the corrupt record is kept";
}

TEST_F(DelegateCloudTest, WithoutAListScreenTheActivityIsStillHidden) {
    start(dir / "CloudRecords");
    // Drops the last reference, so the delegate has nobody to report to. It must then hide the
    // activity itself, or it would stay on the screen.
    view.reset();
    delegate->writeDeviceToiCloud(entry("w1", "Gate"));
    waitFor("hide activity");
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"show activity 12", "hide activity"}));
}

}  // namespace
