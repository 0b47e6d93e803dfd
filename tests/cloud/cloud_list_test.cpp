// The cloud list (choice list kind 33) and the upload list (kind 34) over a delegate and a real
// cloud record store folder: which entries each lists, its bar buttons, and the upload and
// deletion with their results.
#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/AppPaths.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/CloudKitManager.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "tests/kit/test_peers.h"
#include "ui/settings/CheckListController.h"

using testpeers::TempDir;

namespace {

std::shared_ptr<AddrItem> bookEntry(const std::string& uuid, const std::string& name, uint8_t kind = 0) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid(uuid);
    e->setName(name);
    e->setIpAddress("192.168.1.5");
    e->setPort("88");
    e->deviceKind = kind;
    return e;
}

// Joins a delegate, a record store in a temporary folder and the list screen. Writes go through
// the delegate, while the checks look straight into the store, so a record counts only once it has
// really been saved. The results come through the main loop, which the tests must run themselves.
class CloudListTest : public testing::Test {
protected:
    CloudListTest() {
        AppServices services;
        services.cloudRecords = std::make_shared<CloudRecordService>(store);
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir / "home");
        delegate = std::make_unique<VistamoorAppDelegate>(config, services);
        // Set by hand because no test here runs the account check that would otherwise set it.
        delegate->isICloudValid = true;
    }
    std::shared_ptr<CheckListController> cloudList() {
        auto list = kit::make<CheckListController>();
        list->dataKind = 33;
        list->cloudHost = delegate.get();
        // Hands out a copy of the book as it stands at the time of the call, so entries a test
        // adds later are seen the next time the list asks.
        list->addressBook = [this] { return book; };
        // Each call replaces the navigation controller. The list is its root, and an upload list
        // opened from it is found on top of the same stack.
        nav = kit::make<kit::NavigationController>(list);
        list->view();
        return list;
    }
    // Fetches the records into the delegate's list, as the launch's quiet fetch does.
    void fetch() {
        // The old list has to go first, or the wait below would end at once on it. The store must
        // hold at least one record, since a fetch from an empty store leaves no list and the wait
        // would fail.
        delegate->iCloudDevices.reset();
        delegate->fetchCloudData(true);
        settle([&] { return delegate->iCloudDevices.has_value(); });
    }
    // Runs the main loop until the condition holds. A timeout marks the test as failed but does
    // not stop it, so the lines after it still run.
    template <class Pred> void settle(Pred done) {
        EXPECT_TRUE(testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return done();
        }));
    }
    // Taps the alert's button of that title.
    static void tap(CheckListController& list, const std::string& title) {
        ASSERT_TRUE(list.msgAlert);
        for (const auto& action : list.msgAlert->actions())
            if (action->title() == title) {
                // Runs the button's handler directly with the action as its argument, with no
                // touch and no dismissal of the alert.
                action->handler()(*action);
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }
    // Gives each row of section 0 as "name|address:port", in the order shown.
    static std::vector<std::string> rows(CheckListController& list) {
        std::vector<std::string> out;
        for (int r = 0; r < list.numberOfRows(*list.table(), 0); ++r) {
            auto cell = list.cellForRow(*list.table(), {0, r});
            out.push_back(cell->textLabel().text() + "|" + cell->detailTextLabel().text());
        }
        return out;
    }
    // Asks the store itself and not the delegate's list. A query that gives no value counts as an
    // empty store.
    bool stored(const std::string& uuid) {
        for (const auto& r : store->queryNow("Devices").value_or(std::vector<kit::CloudRecord>{}))
            if (r.recordName == uuid) return true;
        return false;
    }

    // The order of these members matters: the store's folder is made from the directory, and
    // destruction runs backwards, so the navigation controller and its lists go before the
    // delegate they point to, and the directory goes last.
    TempDir dir;
    std::shared_ptr<kit::CloudRecordStore> store = std::make_shared<kit::CloudRecordStore>(dir / "CloudRecords");
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::vector<std::shared_ptr<AddrItem>> book;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(CloudListTest, ListsTheCloudEntriesAndOffersOnlyWhatCanBeAdded) {
    delegate->writeDeviceToiCloud(bookEntry("in-cloud", "Gate"));
    // The upload is asynchronous; a fetch begun before the record is saved could find nothing.
    settle([&] { return stored("in-cloud"); });
    fetch();
    book = {bookEntry("in-cloud", "Gate"), bookEntry("account", "Shared", 1), bookEntry("buddy", "Buddy", 2)};

    auto list = cloudList();
    EXPECT_EQ(rows(*list), std::vector<std::string>{"Gate|192.168.1.5:88"});
    EXPECT_EQ(list->title(), "iCloud");
    EXPECT_FALSE(list->addButton()) << "every entry that can be uploaded is there already";
    EXPECT_TRUE(list->trashButton());
    // From system version 13 on, the bar takes the top-bar colour.
    delegate->fOSVersion = 13;
    // Called by hand, as the test shows no window. The version is set before it because the colour
    // is applied while the list is about to appear.
    list->viewWillAppear(false);
    const kit::BarAppearance& bar = nav->navigationBar().standardAppearance();
    EXPECT_EQ(bar.backgroundColor, (kit::Color{0, 0.56, 0.66, 1}));
    EXPECT_EQ(bar.titleColor, kit::Color::white());

    // An entry reached by identifier (kind 3) can be uploaded: the upload list holds it alone.
    book.push_back(bookEntry("qr", "Porch", 3));
    list = cloudList();
    ASSERT_TRUE(list->addButton());
    list->addButtonClicked();
    auto* upload = dynamic_cast<CheckListController*>(nav->topViewController());
    ASSERT_TRUE(upload && upload->dataKind == 34);
    upload->view();
    // Of the four entries in the book, "in-cloud" is stored already and kinds 1 and 2 cannot be
    // uploaded, which leaves "Porch".
    EXPECT_EQ(upload->entries(), std::vector<std::string>{"Porch"});
    ASSERT_TRUE(upload->syncButton());
}

TEST_F(CloudListTest, UploadMovesTheEntryIntoTheCloudList) {
    book = {bookEntry("a", "Door"), bookEntry("b", "Yard")};
    auto list = cloudList();
    EXPECT_FALSE(list->trashButton()) << "no cloud entries, no trash";
    list->addButtonClicked();
    // Holding a shared pointer keeps the upload list alive after it has been popped further down.
    auto upload = std::static_pointer_cast<CheckListController>(nav->viewControllers().back());
    upload->view();
    ASSERT_EQ(upload->entries(), (std::vector<std::string>{"Door", "Yard"}));

    upload->syncButtonClicked();
    // There is no result to wait for here, so the loop is run dry to give a wrongly started upload
    // the chance to show itself.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(stored("a")) << "nothing chosen, nothing uploaded";

    upload->selectRow(1);
    upload->syncButtonClicked();
    settle([&] { return upload->isAlertShow; });
    EXPECT_EQ(upload->msgAlert->message(), "Sync With iCloud OK!");
    EXPECT_TRUE(stored("b"));
    tap(*upload, "OK");
    EXPECT_EQ(upload->entries(), std::vector<std::string>{"Door"});
    EXPECT_TRUE(list->bRefreshCloudDevice);

    upload->selectRow(0);
    upload->syncButtonClicked();
    settle([&] { return upload->isAlertShow; });
    tap(*upload, "OK");
    EXPECT_TRUE(upload->entries().empty());
    EXPECT_FALSE(upload->syncButton()) << "an empty upload list has no upload button";
    EXPECT_TRUE(upload->navigationItem().rightBarButtonItems().empty());

    // Back in the cloud list: it fetches and shows both.
    nav->popViewController(false);
    list->viewWillAppear(false);
    // Waits for two entries and not just for some, because the list was empty when it was first
    // opened and the fetch answers later.
    settle([&] { return list->entries().size() == 2; });
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"Door", "Yard"}));
    EXPECT_TRUE(list->trashButton());
    EXPECT_FALSE(list->addButton());
}

// Walks through the whole deletion: remove mode, the question, refusing it, accepting it and the
// result alert.
TEST_F(CloudListTest, DeletingTheLastEntryTakesTheTrashButtonAway) {
    delegate->writeDeviceToiCloud(bookEntry("x", "Gate"));
    settle([&] { return stored("x"); });
    fetch();
    auto list = cloudList();

    list->removeButtonClicked(0);
    EXPECT_FALSE(list->isAlertShow) << "only in remove mode";
    list->trashButtonClicked();
    EXPECT_TRUE(list->isRemoveMode);
    EXPECT_TRUE(list->cellForRow(*list->table(), {0, 0})->accessoryView());
    list->removeButtonClicked(0);
    ASSERT_TRUE(list->isAlertShow);
    EXPECT_EQ(list->msgAlert->message(), "Are you sure you want to delete the iCloud device(Gate)?");
    tap(*list, "No");
    EXPECT_TRUE(stored("x"));

    // Remove mode outlasts the "No", so the trash button need not be tapped again.
    list->removeButtonClicked(0);
    tap(*list, "Yes");
    // Both the question and the result use this flag. The "Yes" handler has to lower it, or the
    // wait would end on the question and the next check would read the wrong text.
    settle([&] { return list->isAlertShow; });
    EXPECT_EQ(list->msgAlert->message(), "Sync With iCloud OK!");
    EXPECT_FALSE(stored("x"));
    tap(*list, "OK");
    EXPECT_TRUE(list->entries().empty());
    EXPECT_FALSE(list->trashButton());
    EXPECT_FALSE(list->isRemoveMode);
}

}  // namespace
