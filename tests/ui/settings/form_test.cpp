// The settings form over a recording opener: what Save writes into the stored entry, folder or
// multi view, what a changed address makes the entry forget, what Cancel hands back, the
// editing rules of the fields and the multi view's channels.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "app/AddrItemFields.h"
#include "compat/Log.h"
#include "form_support.h"
#include "kit/TestClock.h"
#include "tests/app/item_fields.h"

namespace {

using formtest::openForm;
using formtest::RecordingHost;

// A stored address entry that a device read has filled: every stored field set, a MAC address.
std::shared_ptr<AddrItem> readEntry() {
    // Builds a new object on each call with the same values, so a second call serves as an
    // independent baseline to compare a saved entry with.
    auto e = std::make_shared<AddrItem>();
    testsupport::fillEveryStoredField(*e);
    // Fills first and overrides after; the other way round the known address, port and account
    // would be overwritten.
    e->deviceKind = 0;
    e->setIpAddress("10.0.0.9");
    e->setPort("80");
    e->setUserName("admin");
    e->setPassword("secret");
    e->setMacAddress("00:11:22:33:44:55");
    // Notifications start off, so a Save does not unregister push unless the test turns it on
    // first.
    e->pushNotify = 0;
    e->systemNotify = 0;
    return e;
}

// GoogleTest constructs a new fixture for every test, so counters and state start afresh. Members
// are destroyed in reverse order: the host goes first, while the clock and the log capture still
// stand.
class SettingsForm : public ::testing::Test {
protected:
    kit::TestClock clock;
    compat::LogCapture log;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

TEST_F(SettingsForm, NameOnlyEditKeepsTheDeviceData) {
    // Has to be set before openForm, because the form takes its working copy from the host while
    // it appears.
    host->stored = readEntry();
    auto before = readEntry();
    auto form = openForm(host, false);
    ASSERT_TRUE(form->currentItem);
    EXPECT_TRUE(form->isConfirmed()) << "a stored MAC address confirms the unchanged address";
    // The edit goes to the working copy; the stored entry gets the name from applyAction.
    form->currentItem->setName("Back gate");
    form->applyAction();

    before->setName("Back gate");
    // The time of the change is taken over from the result, so the comparison below is about the
    // other fields.
    before->modifyTime = host->stored->modifyTime.load();
    // The differences come back as text, so a failure prints them, and an empty string means the
    // entries match.
    EXPECT_EQ(testsupport::fieldDifferences(*host->stored, *before), "");
    EXPECT_EQ(host->state, 5) << "editing 3 -> 5";
    EXPECT_EQ(host->unregistered, 0);
    EXPECT_EQ(host->closed, 1);
    EXPECT_TRUE(host->needResetFilter);
}

TEST_F(SettingsForm, PortChangeResetsTheEntryAndUnregistersPushFirst) {
    host->stored = readEntry();
    // Turned on before opening, so that there is a registration to give up when the port changes.
    host->stored->pushNotify = 1;
    auto form = openForm(host, false);
    form->currentItem->setPort("81");
    form->applyAction();

    EXPECT_EQ(host->unregistered, 1);
    EXPECT_EQ(host->pushWhenUnregistered, 1) << "unregistered before the entry changed";
    EXPECT_EQ(host->filesRemoved, 1);

    // What is left: resetAddrItem's values and the typed name, address, port and account.
    auto expected = readEntry();
    // The expected entry goes through the same reset function as the application uses, so this
    // comparison follows any change to it. The literal checks further down pin the MAC address and
    // pushNotify independently.
    app::resetAddrItem(*expected);
    // Set after the reset, so the reset cannot replace the typed port.
    expected->setPort("81");
    expected->accountRemind = 0;
    // These two values are copied from the result and therefore match in the comparison; the
    // literal check below is what pins the encrypted user name.
    expected->setUserEncrypt(host->stored->userEncrypt());  // the working copy's encrypted account stays
    expected->setPasswordEncrypt(host->stored->passwordEncrypt());
    EXPECT_EQ(host->stored->userEncrypt(), "dXNlcg==");
    EXPECT_EQ(testsupport::fieldDifferences(*host->stored, *expected), "");
    EXPECT_EQ(host->stored->macAddress(), "");
    // The host saw 1 when asked to unregister and the entry now holds 0, which together show the
    // order of the steps.
    EXPECT_EQ(host->stored->pushNotify.load(), 0);
    EXPECT_EQ(host->state, 5);
    EXPECT_TRUE(host->needReload);
}

TEST_F(SettingsForm, PortChangeOfAUUIDEntryChecksItOnline) {
    host->stored = readEntry();
    host->stored->deviceKind = 3;
    // For this kind of entry the address field holds the UUID, and that is the text handed to the
    // online check.
    host->stored->setIpAddress("ABCD-1234");
    auto form = openForm(host, false);
    EXPECT_FALSE(form->isOpenSearch) << "no Local Network Search for a UUID entry";
    form->currentItem->setPort("81");
    form->applyAction();
    // Comparing the whole vector also fails on a second check or on a different UUID.
    EXPECT_EQ(host->onlineChecks, std::vector<std::string>{"ABCD-1234"});
}

TEST_F(SettingsForm, CancelHandsBackOnlyTheConnectionAndTheTitlesRead) {
    host->stored = readEntry();
    // The starting values differ from those given to the working copy below, so a handed-back
    // field can be told from an untouched one: connectMethod goes from 0 to 2, while quality must
    // not become 0.
    host->stored->connectMethod = 0;
    host->stored->videoSupportCH = 4;
    host->stored->quality = 1;
    auto form = openForm(host, false);
    AddrItem& w = *form->currentItem;
    // What a device read left in the working copy, and edits the user then dropped.
    form->isGetType = true;
    // The two connection fields and the title table are expected to survive Cancel because
    // isGetType is set; the name and quality changed after them are not.
    w.connectMethod = 2;
    w.nattMethod = 1;
    auto titles = app::newDVRCameraTable();
    // sizeof covers the whole expression up to `.title`, so the limit is the size of the title
    // array, and snprintf keeps room for the terminating zero.
    std::snprintf((*titles)[0].title, sizeof (*titles)[0].title, "Door");
    w.setPDVRCamera(titles);
    w.setName("Dropped");
    w.quality = 0;
    form->cancelAction();

    EXPECT_EQ(host->stored->connectMethod.load(), 2);
    EXPECT_EQ(host->stored->nattMethod.load(), 1);
    ASSERT_TRUE(host->stored->pDVRCamera());
    EXPECT_STREQ(host->stored->pDVRCamera()->at(0).title, "Door");
    // The titles came from the device, so they arrive in the stored entry without a pending change
    // mark.
    EXPECT_EQ(host->stored->pDVRCamera()->at(0).changed, 0u);
    EXPECT_EQ(host->titleWrites, 1);
    EXPECT_NE(host->stored->name(), "Dropped");
    EXPECT_NE(host->stored->quality.load(), 0);
    EXPECT_EQ(host->state, 3) << "Cancel leaves the home screen's state";
    EXPECT_EQ(host->closed, 1);
}

TEST_F(SettingsForm, CancelWithoutAReadHandsNothingBack) {
    host->stored = readEntry();
    auto form = openForm(host, false);
    // Unlike in the test above, isGetType is not set here, so the 2 counts as no device read and
    // the stored 0 stays.
    form->currentItem->connectMethod = 2;
    form->cancelAction();
    EXPECT_EQ(host->stored->connectMethod.load(), 0);
}

TEST_F(SettingsForm, NewUnconfirmedEntryTakesOnlyWhatWasTyped) {
    host->stored = std::make_shared<AddrItem>();
    host->stored->setName("New Item");
    // The uuid is given before opening, and the working copy must carry it on rather than get
    // another.
    host->stored->setUuid("NEW-1");
    host->state = 2;
    auto form = openForm(host, true);
    AddrItem& w = *form->currentItem;
    EXPECT_EQ(w.uuid(), "NEW-1");
    w.setName("Gate");
    w.setIpAddress("http://10.0.0.1");
    w.setPort("80");
    w.setUserName("admin");
    w.setPassword("pw");
    w.webServerID = 66;  // learnt, but the address was never confirmed
    // An option the user chose, kept without confirmation, in contrast to webServerID above, which
    // falls back to 0.
    w.avOption = 3;
    form->applyAction();

    AddrItem& r = *host->stored;
    EXPECT_EQ(r.name(), "Gate");
    EXPECT_EQ(r.ipAddress(), "10.0.0.1");
    EXPECT_EQ(r.avOption.load(), 3);
    EXPECT_EQ(r.webServerID.load(), 0);
    EXPECT_EQ(host->state, 4) << "adding 2 -> 4";
    EXPECT_TRUE(host->needReload);
}

TEST_F(SettingsForm, AnInvalidPageStaysOpenAndTouchesNothing) {
    host->stored = readEntry();
    auto form = openForm(host, false);
    // The letter makes the port invalid. applyAction must then stop before it writes anything, so
    // the stored port stays "80" and the state stays 3.
    form->currentItem->setPort("12a");
    form->applyAction();
    EXPECT_EQ(host->closed, 0);
    EXPECT_TRUE(form->isAlertShow);
    ASSERT_TRUE(form->msgAlert);
    EXPECT_EQ(form->msgAlert->message(), "The <Port> is invalid!");
    EXPECT_EQ(host->stored->port(), "80");
    EXPECT_EQ(host->state, 3);
}

TEST_F(SettingsForm, DuplicateUUIDIsRefusedAndOtherCaseAccepted) {
    auto other = std::make_shared<AddrItem>();
    other->deviceKind = 3;
    other->setIpAddress("ABCD-1234");
    host->stored = std::make_shared<AddrItem>();
    host->stored->deviceKind = 3;
    // The duplicate check looks through the host's address list, so the other device has to be in
    // it; the entry being added is listed too.
    host->list = {other, host->stored};
    host->state = 2;
    auto form = openForm(host, true);
    AddrItem& w = *form->currentItem;
    w.setName("Cloud");
    w.setIpAddress("ABCD-1234");
    w.setPort("80");
    w.setUserName("admin");
    w.setPassword("pw");
    EXPECT_FALSE(form->validateEditStatus(false));
    ASSERT_TRUE(form->msgAlert);
    EXPECT_EQ(form->msgAlert->message(), "The device already exists in device list!");
    // Closes the first alert, so the second validation starts with none showing.
    form->closeMessageAlertView();
    // UUIDs are compared with regard to letter case, so "abcd-1234" is another device than
    // "ABCD-1234".
    w.setIpAddress("abcd-1234");
    EXPECT_TRUE(form->validateEditStatus(false));
}

TEST_F(SettingsForm, TypingAnAddressOrPortForgetsTheDevice) {
    host->stored = readEntry();
    auto form = openForm(host, false);
    AddrItem& w = *form->currentItem;
    // Together with the connection values below, this puts the form in the state after a device
    // read, which typing must undo.
    form->isGetType = true;
    w.connectMethod = 2;
    w.nattMethod = 1;
    auto port = kit::make<kit::TextField>();
    // The form tells its fields apart by tag, so a field built on its own is enough and no table
    // cell is needed.
    port->setTag(settings::kTagPort);
    port->setText("80");
    // The range {2, 0} inserts after the second character without replacing any, which would turn
    // "80" into "808".
    EXPECT_TRUE(form->shouldChangeCharacters(*port, {2, 0}, "8"));
    EXPECT_FALSE(form->isGetType);
    EXPECT_EQ(w.macAddress(), "");
    EXPECT_EQ(w.connectMethod.load(), 0);
    // Forgetting sets nattMethod to 3, not to 0 as it does with connectMethod.
    EXPECT_EQ(w.nattMethod.load(), 3);
    // The change callback does not write the text into the working copy, so the test does it. With
    // the MAC address gone and the port changed, the form no longer counts the address as
    // confirmed.
    w.setPort("808");  // the text the field hands over when editing ends
    EXPECT_FALSE(form->isConfirmed());
}

TEST_F(SettingsForm, AccountFieldsRefuseAPasteAndDropTheEncryptedAccountOnChange) {
    host->stored = readEntry();
    auto form = openForm(host, false);
    AddrItem& w = *form->currentItem;
    for (int tag : {settings::kTagUser, settings::kTagPassword}) {
        auto fieldView = kit::make<kit::TextField>();
        kit::TextField& field = *fieldView;
        field.setTag(tag);
        field.setText(tag == settings::kTagUser ? "admin" : "secret");
        // Set again in every round, because the accepted change of the round before has cleared
        // both values.
        w.setUserEncrypt("U");
        w.setPasswordEncrypt("P");
        EXPECT_FALSE(form->shouldChangeCharacters(field, {0, 0}, "ab\x01")) << tag;
        EXPECT_EQ(w.userEncrypt(), "U") << "a refused change keeps the account";
        // Accepting a change in either field clears both encrypted values, since the pair belongs
        // to one account.
        EXPECT_TRUE(form->shouldChangeCharacters(field, {0, 0}, "x")) << tag;
        EXPECT_EQ(w.userEncrypt(), "");
        EXPECT_EQ(w.passwordEncrypt(), "");
    }
}

// A change of an account entry that the exchange with the account service would meet waits for
// the exchange's end; the Save then goes on once. Other changes and local entries save at once.
TEST_F(SettingsForm, AccountEntryChangedDuringAnExchangeWaitsForItsEnd) {
    // `edit` acts on the working copy, and `waits` says whether the Save is expected to be held
    // back until handleSyncCloud. Kinds 1 and 2 are account entries, 0 is a local one.
    struct Case {
        const char* what;
        uint8_t kind;
        bool available, syncing;
        std::function<void(AddrItem&)> edit;
        bool waits;
    };
    const auto rename = [](AddrItem& w) { w.setName("Renamed"); };
    // The first three rows wait. Each later row changes one condition: what was edited, whether an
    // exchange runs, whether the service can be reached, or whether the entry belongs to an
    // account.
    const std::vector<Case> cases = {
        {"own entry renamed", 1, true, true, rename, true},
        {"buddy entry renamed", 2, true, true, rename, true},
        {"device type read anew", 1, true, true, [](AddrItem& w) { w.webServerID = w.webServerID + 1; }, true},
        {"device name in other letter case", 1, true, true,
         [](AddrItem& w) {
             // "NVR-Office" becomes "nvr-office". A difference in letter case alone does not count
             // as a change the exchange would meet.
             std::string name = w.deviceName();
             // The cast to an unsigned type comes first because std::tolower has undefined
             // behaviour for negative values other than EOF.
             for (char& c : name) c = char(std::tolower(uint8_t(c)));
             w.setDeviceName(name);
         },
         false},
        {"password only", 1, true, true, [](AddrItem& w) { w.setPassword("other"); }, false},
        {"no exchange runs", 1, true, false, rename, false},
        {"service unreachable", 1, false, true, rename, false},
        {"local entry", 0, true, true, rename, false},
    };
    // A fixed, nonzero wall time makes a stamped modifyTime distinguishable from the 0 each case
    // starts with.
    clock.clock().setWall(compat::WallTime(std::chrono::seconds(1'800'000'000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the fixture's host, since counters and recorded waits would otherwise add up
        // from case to case.
        host = std::make_shared<RecordingHost>();
        host->stored = readEntry();
        host->stored->deviceKind = c.kind;
        host->stored->setDeviceName("NVR-Office");
        host->stored->modifyTime = 0;
        host->cloudAvailable = c.available;
        host->syncing = c.syncing;
        const std::string nameBefore = host->stored->name();
        auto form = openForm(host, false);
        c.edit(*form->currentItem);
        // Read before the Save. In the device type case it equals nameBefore, so there the state
        // and the close count are what show that the Save went through.
        const std::string typedName = form->currentItem->name();
        form->applyAction();
        // These cases must finish within applyAction itself, without the run loop being turned.
        if (!c.waits) {
            EXPECT_TRUE(host->waits.empty());
            EXPECT_EQ(host->state, 5);
            EXPECT_EQ(host->closed, 1);
            continue;
        }
        // An ASSERT, because the first element is used below and must exist.
        ASSERT_EQ(host->waits.size(), 1u);
        EXPECT_EQ(host->busy, std::vector<int>{2});
        EXPECT_TRUE(form->bApplyWaitCloudSync);
        EXPECT_EQ(host->state, 3) << "nothing saved yet";
        EXPECT_EQ(host->closed, 0);
        EXPECT_EQ(host->stored->name(), nameBefore);

        // The exchange has ended: the home screen lets the form go on.
        host->syncing = false;
        // The form is still owned by the local `form`, so the lock succeeds; the home screen would
        // reach it through the same weak pointer.
        auto waiting = host->waits[0].lock();
        ASSERT_TRUE(waiting);
        waiting->handleSyncCloud();
        // Runs what handleSyncCloud may have queued before the results are read.
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(host->stored->name(), typedName);
        EXPECT_NE(host->stored->modifyTime.load(), 0u) << "the account learns of the change";
        EXPECT_EQ(host->state, 5);
        EXPECT_EQ(host->closed, 1);
        EXPECT_FALSE(form->bApplyWaitCloudSync);

        // A second end reported applies nothing again.
        host->state = 3;
        waiting->handleSyncCloud();
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(host->state, 3);
        EXPECT_EQ(host->waits.size(), 1u);
    }
}

TEST_F(SettingsForm, FolderSaveRenamesAndMarksTheFilter) {
    // With no stored entry and a non-null folder, the host reports group editing and the form
    // opens on the folder's name.
    host->folder = std::make_shared<GroupItem>();
    host->folder->name = "Shop";
    auto form = openForm(host, false);
    EXPECT_EQ(form->editName, "Shop");
    // editName is a separate copy, and the folder takes it over on applyAction.
    form->editName = "Yard";
    form->applyAction();
    EXPECT_EQ(host->folder->name, "Yard");
    EXPECT_TRUE(host->needResetFilter);
    EXPECT_EQ(host->state, 5);
}

TEST_F(SettingsForm, MultiViewChannelsAreLimitedMovedAndDeleted) {
    host->multi = std::make_shared<MultiItem>();
    host->multi->name = "Wall";
    // Owns the devices for the length of the test, because a channel holds its device weakly and
    // the pointer would otherwise expire at the end of each loop pass.
    std::vector<std::shared_ptr<AddrItem>> devices;
    for (int i = 0; i < 16; ++i) {
        auto d = std::make_shared<AddrItem>();
        d->setName("Cam " + std::to_string(i));
        devices.push_back(d);
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = d;
        host->multi->subItems.push_back(sub);
    }
    auto form = openForm(host, false);
    ASSERT_TRUE(form->curMultiItem);
    EXPECT_FALSE(form->multiAddEnabled()) << "16 channels: Add is disabled";
    EXPECT_TRUE(form->multiEditEnabled());
    // Row 0 is the column header, so 16 channels make 17 rows and the channel with index i sits in
    // row i + 1.
    EXPECT_EQ(form->numberOfRows(*form->table(), 1), 17);

    form->multiEditClicked();
    EXPECT_TRUE(form->table()->isEditing());
    EXPECT_EQ(form->targetIndexPathForMove(*form->table(), {1, 3}, {1, 0}), (kit::IndexPath{1, 1}))
        << "a move to the column header lands on the first channel";
    // Row 3 is index 2 and row 1 is index 0, so "Cam 2" becomes the first channel.
    form->moveRow(*form->table(), {1, 3}, {1, 1});
    EXPECT_EQ(form->curMultiItem->subItems[0]->childItem.lock(), devices[2]);
    // Deletes the channel just moved to the front; 15 remain, which brings the count below the
    // limit and enables Add again.
    form->commitEditingStyle(*form->table(), kit::TableViewCell::EditingStyle::Delete, {1, 1});
    EXPECT_EQ(form->curMultiItem->subItems.size(), 15u);
    EXPECT_TRUE(form->multiAddEnabled());
    // Row 1 stays the first channel as the rest move up, so deleting it repeatedly empties the
    // list.
    while (!form->curMultiItem->subItems.empty())
        form->commitEditingStyle(*form->table(), kit::TableViewCell::EditingStyle::Delete, {1, 1});
    EXPECT_FALSE(form->table()->isEditing()) << "deleting the last channel ends editing";
    ASSERT_EQ(form->layout().size(), 2u);
    // An emptied section keeps its header and gets one placeholder row, so it never shrinks to the
    // header alone.
    EXPECT_EQ(form->layout()[1].rows, (std::vector<settings::Row>{settings::Row::ItemsHeader, settings::Row::Empty}));
    EXPECT_EQ(host->multi->subItems.size(), 16u) << "the stored view changes only on Save";

    // Index 0 is out of range for the empty list, so the form has to check before it looks up a
    // channel.
    form->multiAudioClicked(0);  // no channel left: nothing happens
    form->curMultiItem->name = "Wall 2";
    form->applyAction();
    // Save carries over an empty list as well: the 16 stored channels are gone, not kept for want
    // of replacements.
    EXPECT_TRUE(host->multi->subItems.empty());
    EXPECT_EQ(host->multi->name, "Wall 2");
}

TEST_F(SettingsForm, QRTextOfTheWorkingCopy) {
    host->stored = readEntry();
    // Cleared before opening, so the text under test is that of an entry without a MAC address:
    // name, address, port, user and password, each ended by a line break, the last one included.
    host->stored->setMacAddress("");
    auto form = openForm(host, false);
    EXPECT_EQ(form->qrCodeString(), host->stored->name() + "\n10.0.0.9\n80\nadmin\nsecret\n");
    EXPECT_EQ(form->uuidString(), host->stored->uuid());
}

}  // namespace
