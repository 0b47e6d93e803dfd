// A found device's network settings, headless, opened from the search screen's rows against
// simulated devices in a network namespace: its sections, the account it starts with, what a
// change sends (legacy codes 2 and 26, framed commands 2 and 10) and what the replies lead to,
// the Wi-Fi login page of a wireless device, and the hand-over to the entry form.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "discovery/SearchDetailViewController.h"
#include "discovery/SearchViewController.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "tests/discovery/lan_fixture.h"
#include "tests/support/ReviewedPicture.h"
#include "tests/ui/settings/form_support.h"

using namespace discovery_test;
using discovery::DetailSection;

namespace {

// Rows are listed by address as text.
const char* kDevices = R"([
  {"form": "legacy", "mac": "00:11:22:00:00:01", "ip": "10.215.0.11", "port": 80, "type_id": 160},
  {"form": "legacy", "mac": "00:11:22:00:00:02", "ip": "10.215.0.12", "port": 80, "type_id": 160,
   "network_type": "STATIC", "ddns": "nvr.example", "netmask": "255.255.255.0", "gateway": "10.215.0.254",
   "dns": "10.215.0.253"},
  {"form": "legacy", "mac": "00:11:22:00:00:03", "ip": "10.215.0.13", "port": 80, "type_id": 83,
   "network_type": "DHCP", "legacy": {"26": [{"result": -35}]}},
  {"form": "legacy", "mac": "00:11:22:00:00:04", "ip": "10.215.0.14", "port": 80, "type_id": 83,
   "network_type": "DHCP", "legacy": {"26": [{"result": -1}]}},
  {"form": "legacy", "mac": "00:11:22:00:00:05", "ip": "10.215.0.15", "port": 80, "type_id": 83,
   "network_type": "DHCP", "legacy": {"26": []}},
  {"form": "legacy", "mac": "00:11:22:00:00:06", "ip": "10.215.0.2", "port": 8081, "type_id": 35},
  {"form": "legacy", "mac": "00:11:22:00:00:07", "ip": "10.215.0.17", "port": 80, "type_id": 160,
   "network_type": "PPPoE", "option": 1},
  {"form": "framed", "mac": "00:11:22:00:00:08", "ip": "10.215.0.18", "port": 80, "device_type": "NVR",
   "network_type": "DHCP", "dns": "10.215.0.253", "extra_pairs": "CloudLoginName=owner"},
  {"form": "framed", "mac": "00:11:22:00:00:09", "ip": "10.215.0.19", "port": 80, "device_type": "NVR",
   "network_type": "DHCP", "dns": "10.215.0.253", "extra_pairs": "CloudLoginName=owner",
   "framed": {"2": [{"body": "ResultCode=3&Reason=Port in use"}]}},
  {"form": "framed", "mac": "00:11:22:00:00:0a", "ip": "10.215.0.20", "port": 80, "device_type": "DVR",
   "network_type": "PPPoE", "framed": {"10": [{"body": "PPPOE_Username=dsl-user&PPPOE_Password=line-pw"}]}}
])";

// The simulated devices, and a Wi-Fi login page where the wireless one says it is.
std::string scenario() {
    return R"({"listeners": [{"name": "discovery", "protocol": "discovery", "port": 7777},
                             {"name": "cameras", "protocol": "discovery", "port": 3001},
                             {"name": "http", "protocol": "http", "port": 8081}],
               "http": {"device_pages": {"name": "Cam"}},
               "discovery": {"devices": )" +
           std::string(kDevices) + "}}";
}

// The form's opener, with the web-page screen the Wi-Fi set-up opens.
class Host : public formtest::RecordingHost {
public:
    std::shared_ptr<kit::ViewController> makeWebPage(int) override {
        return std::make_shared<cloud::BrowserViewController>(std::make_shared<cloud::BrowserHost>());
    }
};

class FoundDevice : public LanTest {
protected:
    void SetUp() override {
        LanTest::SetUp();
        // A skip in the base class returns from its own SetUp only, so it has to be asked for here
        // before the network is used.
        if (IsSkipped()) return;
        // The simulator is started while on the LAN side so that its sockets belong to that
        // network. The screens then run on the client side and reach it as they would a real
        // device.
        net->enterLan();
        sim = std::make_unique<testsupport::DevSim>(scenario(), std::map<std::string, std::string>{}, "0.0.0.0");
        net->enterClient();
        ASSERT_TRUE(sim->ok()) << sim->error();
        // The test clock is in place before any screen is made and goes after all of them in
        // TearDown, so the screens' timers run on it throughout.
        clock = std::make_unique<kit::TestClock>();
        host = std::make_shared<Host>();
        host->stored = std::make_shared<AddrItem>();
        form = formtest::openForm(host, true);
        // The window is 1000 points high because viewWithTag looks through visible cells only: a
        // row scrolled out of sight would not be found.
        window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 1000});
        nav = std::make_shared<kit::NavigationController>(form);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        search = discovery::openSearchScreen(*nav, form);
        // Attached before the view is first asked for, so that the busy marks of the opening
        // search are recorded too.
        search->showBusy = [this](bool on) { busyMarks.push_back(on); };
        (void)search->view();
        settle();
    }
    void TearDown() override {
        // The window is missing if the test was skipped. Otherwise the screens are taken off it
        // and the loop runs once more while they still exist, before the references are dropped.
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        detail.reset();
        search.reset();
        nav.reset();
        form.reset();
        window.reset();
        clock.reset();
        // Repeated here for tests that set the factory account and do not clear it, or that stop
        // early at a failed assertion.
        unsetenv("VISTAMOOR_FACTORY_USER");
        unsetenv("VISTAMOOR_FACTORY_PASSWORD");
        LanTest::TearDown();
    }
    bool working() const { return search->isWorking() || (detail && detail->isWorking()); }
    // Moves the test clock on until no worker runs (bounded), then lets timers and alerts run.
    void settle() {
        // The first turn is taken even when nothing works, so settle moves the clock by at least
        // 100 ms. At most it covers 600 turns, which is 60 s on the test clock but about 3 s of
        // sleeping for the workers.
        for (int i = 0; i < 600 && (working() || i == 0); ++i) {
            clock->advance(std::chrono::milliseconds(100));
            kit::RunLoop::main().runUntilIdle();
            usleep(5000);
        }
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        // A failed assertion in a helper leaves the helper, not the test: the failure is recorded
        // and the caller goes on.
        ASSERT_FALSE(working());
    }
    // Moves the clock in one step and does not wait for workers, so a test can look at the screen
    // while one is still running.
    void wait(std::chrono::milliseconds span) {
        clock->advance(span);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    int rowOf(const std::string& ip) {
        for (int i = 0; i < search->searchCount(); ++i)
            if (search->addressLine(i).rfind(ip, 0) == 0) return i;
        return -1;
    }
    void tapRow(const std::string& ip) {
        const int row = rowOf(ip);
        ASSERT_GE(row, 0) << ip;
        // The row is selected and the delegate method then called by hand, which together stand
        // for a tap.
        search->table()->selectRow(kit::IndexPath{0, row}, false, kit::TableView::ScrollPosition::None);
        search->didSelectRow(*search->table(), {0, row});
    }
    // The settings screen the search screen pushed.
    void pickUpDetail() {
        // Waiting for the workers comes first, because a framed device is queried before its
        // screen is pushed; the extra second then lets the push finish.
        settle();
        wait(std::chrono::seconds(1));  // the push
        auto* top = dynamic_cast<SearchDetailViewController*>(nav->topViewController());
        ASSERT_TRUE(top) << "no settings screen";
        // Sharing ownership keeps the screen alive after it leaves the navigation stack, so a test
        // can still read its results.
        detail = std::static_pointer_cast<SearchDetailViewController>(top->shared_from_this());
    }
    // Taps the device's row (framed rows are queried first) and picks up its settings screen.
    void openDetail(const std::string& ip) {
        tapRow(ip);
        pickUpDetail();
    }
    // Back to the list.
    void closeDetail() {
        nav->popViewController(false);
        wait(std::chrono::seconds(1));
        // Once dropped, the closed screen no longer counts in working().
        detail.reset();
    }
    // The section of the screen's table that shows `which`.
    int section(DetailSection which) {
        // Looked up anew on each call, since the index of a section depends on the layout and
        // mode: Addresses is section 1 for a wired device and 2 for a wireless one. The result is
        // -1 if the table has no such section.
        for (int s = 0; s < detail->table()->numberOfSections(); ++s)
            if (discovery::detailSectionAt(s, detail->layoutNumber(), detail->bNewMode) == which) return s;
        return -1;
    }
    std::vector<DetailSection> sections() {
        std::vector<DetailSection> out;
        for (int s = 0; s < detail->table()->numberOfSections(); ++s)
            out.push_back(discovery::detailSectionAt(s, detail->layoutNumber(), detail->bNewMode));
        return out;
    }
    kit::View* viewWithTag(int tag) {
        window->layoutIfNeeded();
        for (kit::TableViewCell* cell : detail->table()->visibleCells())
            if (kit::View* v = cell->contentView().viewWithTag(tag)) return v;
        return nullptr;
    }
    // Types into a field as a paste would: its text, then the end of editing.
    void fill(int tag, const std::string& text) {
        auto* field = dynamic_cast<kit::TextField*>(viewWithTag(tag));
        ASSERT_TRUE(field) << tag;
        // Setting the text goes round the typing rules, which is how a test gets a 16-character
        // password into a field that would refuse it when typed. Ending the edit is what hands the
        // text to the screen.
        field->setText(text);
        detail->textFieldDidEndEditing(*field);
    }
    // The segments are 0 for static, 1 for PPPoE and 2 for DHCP. The action is sent explicitly
    // after the index is set, as it would be for a touch.
    void chooseType(int segment) {
        auto* cell = detail->table()->cellForRow({section(DetailSection::AddressType), 0});
        ASSERT_TRUE(cell);
        auto* control = static_cast<kit::SegmentedControl*>(cell->contentView().viewWithTag(101));
        control->setSelectedSegmentIndex(segment);
        control->sendActions(kit::ValueChanged);
        kit::RunLoop::main().runUntilIdle();
    }
    // The segmented control and the buttons share tag 101, so the cell is found by its section
    // before the tag is used. The press returns after the loop has run, possibly with a worker
    // still going; tests call settle for the outcome.
    void press(DetailSection which) {
        auto* cell = detail->table()->cellForRow({section(which), 0});
        ASSERT_TRUE(cell);
        auto* button = static_cast<kit::Button*>(cell->contentView().viewWithTag(101));
        ASSERT_TRUE(button->isEnabled());
        button->sendActions(kit::TouchUpInside);
        kit::RunLoop::main().runUntilIdle();
    }
    std::vector<std::string> sent() { return sim->captured("discovery"); }
    // The marker tells a missing alert from one with an empty message.
    std::string alertText() { return detail->msgAlert ? detail->msgAlert->message() : std::string("<none>"); }
    void dismissAlert() {
        if (detail->msgAlert) detail->msgAlert->chooseAction("OK");
        wait(std::chrono::seconds(1));
    }

    std::unique_ptr<kit::TestClock> clock;
    std::shared_ptr<Host> host;
    std::shared_ptr<DetailTableViewController> form;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<SearchViewController> search;
    std::shared_ptr<SearchDetailViewController> detail;
    std::vector<bool> busyMarks;
};

using S = DetailSection;

// The same device appears twice, as opened and with DHCP chosen: its sections stay the same and
// only the address rows go from 3 to 0. Choosing a type therefore changes rows, not the table's
// layout.
TEST_F(FoundDevice, SectionsFollowTheDeviceAndTheChosenType) {
    struct Case {
        const char* ip;
        int segment;  // -1: as opened
        std::vector<S> sections;
        int addressRows;
        const char* name;  // of the new entry
    } cases[] = {
        {"10.215.0.11", -1, {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Apply}, 3,
         "Unknown"},
        {"10.215.0.12", -1,
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}, 3, "Unknown"},
        {"10.215.0.12", 2,
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}, 0, "Unknown"},
        {"10.215.0.13", -1,
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}, 0, "DVR(4CH)"},
        {"10.215.0.2", -1,
         {S::WifiSetup, S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Apply}, 3,
         "IPCAM (FIXED)"},
        {"10.215.0.17", -1,
         {S::AddressType, S::Addresses, S::PortAndDNS, S::Account, S::Identity, S::Status, S::Apply}, 2, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " segment " + std::to_string(c.segment));
        openDetail(c.ip);
        // A segment of -1 leaves the type the device reported.
        if (c.segment >= 0) chooseType(c.segment);
        EXPECT_EQ(sections(), c.sections);
        EXPECT_EQ(detail->table()->numberOfRows(section(S::Addresses)), c.addressRows);
        EXPECT_EQ(detail->chDeviceName, c.name);
        auto* type = detail->table()->cellForRow({section(S::AddressType), 0});
        ASSERT_TRUE(type);
        auto* control = static_cast<kit::SegmentedControl*>(type->contentView().viewWithTag(101));
        // A device without a network type offers a single segment, because it can be changed as
        // static only.
        EXPECT_EQ(control->numberOfSegments(), detail->bNewMode ? 3u : 1u);
        // The network type doubles as the segment's index, so the two numbering schemes have to
        // stay equal.
        EXPECT_EQ(control->selectedSegmentIndex(), detail->networkType);
        closeDetail();
    }
}

// The edited entry's account is used if its MAC is that of the opened device; otherwise the
// factory account applies, from the environment if set there.
TEST_F(FoundDevice, AccountComesFromTheRecordTheEntryOrTheFactorySetting) {
    struct Case {
        const char* name;
        const char* entryMac;  // the edited entry's MAC, with the account "owner"/"entry-pw"
        const char* factoryUser;  // VISTAMOOR_FACTORY_USER / _PASSWORD; null: unset
        const char* factoryPassword;
        const char* user;
        const char* password;
    } cases[] = {
        {"factory account", nullptr, nullptr, nullptr, "admin", "vovad"},
        {"the factory account as set", nullptr, "root", "Fact0ry", "root", "Fact0ry"},
        {"the entry of this device", "00:11:22:00:00:01", nullptr, nullptr, "owner", "entry-pw"},
        {"the entry of another device", "00:11:22:00:00:02", nullptr, nullptr, "admin", "vovad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment has to be ready before the screen opens, as its starting account is
        // checked straight after.
        if (c.factoryUser) setenv("VISTAMOOR_FACTORY_USER", c.factoryUser, 1);
        if (c.factoryPassword) setenv("VISTAMOOR_FACTORY_PASSWORD", c.factoryPassword, 1);
        // All three values are written in each pass, so an entry from the case before does not
        // linger.
        form->currentItem->setMacAddress(c.entryMac ? c.entryMac : "");
        form->editUser = c.entryMac ? "owner" : "";
        form->editPwd = c.entryMac ? "entry-pw" : "";
        openDetail("10.215.0.11");
        EXPECT_EQ(detail->applyUserName, c.user);
        EXPECT_EQ(detail->applyPassword, c.password);
        // The field is checked as well as the member, since a right value that is not displayed
        // would mislead the user.
        auto* field = dynamic_cast<kit::TextField*>(viewWithTag(discovery::kTagApplyUser));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), c.user);
        closeDetail();
        unsetenv("VISTAMOOR_FACTORY_USER");
        unsetenv("VISTAMOOR_FACTORY_PASSWORD");
    }
}

TEST_F(FoundDevice, TypingFollowsTheFieldRules) {
    openDetail("10.215.0.11");
    auto* user = dynamic_cast<kit::TextField*>(viewWithTag(discovery::kTagApplyUser));
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->becomeFirstResponder());
    // Puts the cursor at the end: "admin" and ten digits make exactly 15 characters, the most an
    // account field takes, so the x that follows is refused.
    user->setSelectedRange({user->text().size(), 0});
    user->insertText("0123456789");
    user->insertText("x");  // a 16th character
    EXPECT_EQ(user->text(), "admin0123456789");
    user->resignFirstResponder();
    EXPECT_EQ(detail->applyUserName, "admin0123456789") << "kept when editing ends";

    auto* port = dynamic_cast<kit::TextField*>(viewWithTag(discovery::kTagPort));
    ASSERT_TRUE(port->becomeFirstResponder());
    // With everything selected the typed port replaces the old one instead of being added to it.
    port->selectAll();
    port->insertText("8000");
    // Finishing the field ends the edit, and that in turn stores the text in the screen.
    detail->textFieldDone(*port);
    EXPECT_FALSE(port->isEditing());
    EXPECT_EQ(detail->webPort, "8000");
}

TEST_F(FoundDevice, InvalidDataSendsNothing) {
    openDetail("10.215.0.12");
    struct Case {
        const char* name;
        int segment;
        int tag;
        std::string text;
    } cases[] = {
        {"port 0", 0, discovery::kTagPort, "0"},
        {"port 65536", 0, discovery::kTagPort, "65536"},
        {"empty DNS", 0, discovery::kTagDNS, ""},
        {"empty user", 0, discovery::kTagApplyUser, ""},
        {"16-character password", 0, discovery::kTagApplyPassword, std::string(16, 'p')},
        {"empty address", 0, discovery::kTagIPAddress, ""},
        {"PPPoE without its account", 1, discovery::kTagPPPoEUser, ""},
        {"PPPoE with half its account", 1, discovery::kTagPPPoEUser, "dsl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass goes back to static and fills in valid values first, so the one field changed
        // afterwards is the only cause of the refusal. Static has to be chosen first because the
        // address fields do not exist for the other types.
        chooseType(0);
        fill(discovery::kTagIPAddress, "10.215.0.60");
        fill(discovery::kTagNetmask, "255.255.255.0");
        fill(discovery::kTagGateway, "10.215.0.254");
        fill(discovery::kTagPort, "8080");
        fill(discovery::kTagDNS, "10.215.0.253");
        fill(discovery::kTagApplyUser, "admin");
        fill(discovery::kTagApplyPassword, "vovad");
        chooseType(c.segment);
        fill(c.tag, c.text);
        // Comparing the number of captured messages proves that nothing left the screen, which the
        // alert alone would not.
        const size_t before = sent().size();
        press(S::Apply);
        EXPECT_FALSE(detail->isWorking());
        EXPECT_EQ(alertText(), "Invalid data!");
        EXPECT_EQ(sent().size(), before);
        dismissAlert();
    }
}

TEST_F(FoundDevice, DeviceWithoutNetworkTypeIsChangedByCode2AndAdded) {
    openDetail("10.215.0.11");
    fill(discovery::kTagIPAddress, "10.215.0.61");
    fill(discovery::kTagNetmask, "255.255.0.0");
    fill(discovery::kTagGateway, "10.215.0.1");
    fill(discovery::kTagPort, "8080");
    fill(discovery::kTagDNS, "10.215.0.253");
    // The opening search has left marks of its own, which would otherwise mix with those of this
    // change.
    busyMarks.clear();
    press(S::Apply);
    EXPECT_TRUE(detail->isWorking());
    settle();
    // The change is the last message captured. The offsets below are those of the legacy packet:
    // operation at byte 16, MAC at 18, user at 24, password at 40, address at 56, netmask at 60
    // and port at 72.
    const std::string request = sent().back();
    ASSERT_EQ(request.size(), 204u);
    EXPECT_EQ(request.substr(0, 9), "AV_SET_IP");
    EXPECT_EQ(request[16], 2);
    // The length is passed because the bytes contain zeros, at which a plain literal would be cut
    // off.
    EXPECT_EQ(request.substr(18, 6), std::string("\x00\x11\x22\x00\x00\x01", 6));
    // Comparing six bytes includes the zero after the five letters, so leftovers behind the name
    // would be noticed.
    EXPECT_EQ(request.substr(24, 6), std::string("admin\0", 6));
    EXPECT_EQ(request.substr(40, 6), std::string("vovad\0", 6));
    // The address is sent as four bytes in reading order: 0a d7 00 3d is 10.215.0.61.
    EXPECT_EQ(request.substr(56, 4), std::string("\x0a\xd7\x00\x3d", 4));
    EXPECT_EQ(request.substr(60, 4), std::string("\xff\xff\x00\x00", 4));
    // The port goes low byte first, 0x1f90 being 8080.
    EXPECT_EQ(request.substr(72, 2), "\x90\x1f");  // 8080
    EXPECT_EQ(busyMarks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(detail->bApplyOK);
    EXPECT_FALSE(search->bNeedReload) << "the type stayed";

    // Half a second later the device goes into the entry, and the entry form shows again.
    wait(std::chrono::milliseconds(300));
    // After 300 ms the delay of half a second has not run out. The next 300 ms bring it to 600,
    // and a further second lets the screens change.
    EXPECT_EQ(nav->topViewController(), detail.get());
    wait(std::chrono::milliseconds(300));
    wait(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), form.get());
    EXPECT_EQ(form->currentItem->ipAddress(), "10.215.0.61");
    EXPECT_EQ(form->currentItem->port(), "8080");
    EXPECT_EQ(form->currentItem->userName(), "admin");
    EXPECT_EQ(form->currentItem->macAddress(), "00:11:22:00:00:01");
}

TEST_F(FoundDevice, DHCPIsSentByCode26AndTheListSearchesAgain) {
    openDetail("10.215.0.12");
    // The device reported STATIC, so this is a change of type, which is what later makes the list
    // search again.
    chooseType(2);
    fill(discovery::kTagDNS, "10.215.0.253");
    press(S::Apply);
    settle();
    const std::string request = sent().back();
    ASSERT_EQ(request.size(), 204u);
    // For code 26 the packet starts with the network type, where code 2 has its fixed text.
    EXPECT_EQ(request.substr(0, 5), std::string("DHCP\0", 5));
    EXPECT_EQ(request[16], 26);
    // Where char is signed, byte 160 would read as -96, hence the cast.
    EXPECT_EQ(static_cast<uint8_t>(request[17]), 160) << "the type id";
    EXPECT_TRUE(detail->bApplyOK);
    EXPECT_EQ(detail->portMappingStatus, "OK");
    // The record in the search list is updated as well, not just the settings screen.
    EXPECT_STREQ(search->selectedRecord()->networkType, "DHCP");
    EXPECT_TRUE(search->bNeedReload);
    auto* apply = detail->table()->cellForRow({section(S::Apply), 0});
    ASSERT_TRUE(apply);
    // After a successful change the button is disabled, so the same change cannot be pressed
    // again.
    EXPECT_FALSE(static_cast<kit::Button*>(apply->contentView().viewWithTag(101))->isEnabled());
    wait(std::chrono::milliseconds(600));
    wait(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), form.get());
    // The device may get another address by DHCP, so the entry takes its name, nvr.example,
    // instead.
    EXPECT_EQ(form->currentItem->ipAddress(), "nvr.example") << "a DHCP device by its DDNS name";
    EXPECT_EQ(form->currentItem->name(), "Unknown");
}

TEST_F(FoundDevice, StaticDeviceAsksForTheKindOfAddress) {
    openDetail("10.215.0.12");
    fill(discovery::kTagIPAddress, "10.215.0.62");
    fill(discovery::kTagNetmask, "255.255.255.0");
    fill(discovery::kTagGateway, "10.215.0.1");
    fill(discovery::kTagDNS, "10.215.0.253");
    press(S::Apply);
    settle();
    EXPECT_EQ(sent().back()[16], 26);
    // This passes the half second after which an accepted change is handed on. As the device has
    // both an address and a DDNS name, the screen asks which to use.
    wait(std::chrono::milliseconds(600));
    ASSERT_TRUE(detail->msgAlert);
    EXPECT_EQ(detail->msgAlert->message(), "Select network");
    // Unanswered, it goes after 5 s and the screen stays.
    wait(std::chrono::milliseconds(4700));
    // The question is now about 4.7 to 4.8 s old and still open; the next 300 ms take it to 5 s or
    // more.
    EXPECT_TRUE(detail->isAlertShow);
    wait(std::chrono::milliseconds(300));
    EXPECT_FALSE(detail->isAlertShow);
    wait(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), detail.get());

    // Asks the question again after the first one went unanswered.
    detail->addToAction();
    ASSERT_TRUE(detail->msgAlert);
    ASSERT_TRUE(detail->msgAlert->chooseAction("Local IP"));
    wait(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), form.get());
    // "Local IP" stores the address just typed, not the DDNS name the same device has.
    EXPECT_EQ(form->currentItem->ipAddress(), "10.215.0.62");
    EXPECT_EQ(form->currentItem->name(), "Unknown");
}

TEST_F(FoundDevice, RefusedChangesSayWhy) {
    // The three devices are scripted to answer code 26 with -35, with -1 and not at all. The wrong
    // account has its own message; the other two share one.
    struct Case {
        const char* ip;
        const char* alert;
    } cases[] = {
        {"10.215.0.13", "The account is wrong!"},      // -35
        {"10.215.0.14", "Failed to set parameters!"},  // -1
        {"10.215.0.15", "Failed to set parameters!"},  // no answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        openDetail(c.ip);
        // These devices report no DNS, and an empty one counts as invalid data, so without this
        // line nothing would be sent.
        fill(discovery::kTagDNS, "10.215.0.253");
        press(S::Apply);
        settle();
        EXPECT_EQ(sent().back()[16], 26);
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_FALSE(detail->bApplyOK);
        EXPECT_EQ(detail->portMappingStatus, "");
        // Values are copied into the list's record after an accepted change only, so a refusal
        // must leave it as it was.
        EXPECT_STRNE(search->selectedRecord()->dns, "10.215.0.253") << "the record keeps its values";
        // A notification's alert waits for this one; asked to show, the screen closes its own.
        EXPECT_FALSE(detail->canHandlePushNotification());
        // Closing the alert is what makes the screen ready for a notification: the answer is false
        // before this call and true after it.
        detail->handlePushNotification();
        EXPECT_FALSE(detail->isAlertShow);
        EXPECT_TRUE(detail->canHandlePushNotification());
        wait(std::chrono::seconds(1));
        EXPECT_EQ(nav->topViewController(), detail.get());
        closeDetail();
    }
}

TEST_F(FoundDevice, CloudDeviceIsChangedByFramedCommand2) {
    // The refused device comes first because the loop can return to the list from it. The accepted
    // one leads on to the entry form, so it has to be last.
    struct Case {
        const char* ip;
        bool accepted;
        const char* alert;
        const char* status;
    } cases[] = {
        {"10.215.0.19", false, "Port in use", "Failed"},
        {"10.215.0.18", true, "<none>", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        // The search screen asks for the device's cloud account first.
        tapRow(c.ip);
        search->cloudAccountField()->setText("owner@example");
        // 31 characters, the longest password a cloud device takes, to show that it arrives uncut.
        search->cloudPasswordField()->setText("cloud-secret-31-characters-long");
        search->applyAction(nullptr);
        // Two waits follow each other: this one for the check of the account, and the one in
        // pickUpDetail for the query that comes before the settings screen.
        settle();  // the check
        pickUpDetail();  // after the query
        EXPECT_EQ(detail->chDeviceName, "NVR");
        EXPECT_EQ(detail->applyUserName, "owner@example");
        press(S::Apply);
        settle();
        const std::string request = sent().back();
        EXPECT_EQ(request.substr(0, 12), "KORVEL-v1000");
        // In a framed packet the command is at byte 24 and the body starts at byte 36, unlike the
        // legacy packet with its code at byte 16.
        EXPECT_EQ(request[24], 2);
        EXPECT_EQ(request.substr(36),
                  "Username=owner@example&Password=cloud-secret-31-characters-long&NetworkType=DHCP&DNS=10.215.0.253"
                  "&Port=80");
        EXPECT_EQ(detail->bApplyOK, c.accepted);
        EXPECT_EQ(detail->portMappingStatus, c.status);
        EXPECT_EQ(alertText(), c.alert);
        if (!c.accepted) {
            dismissAlert();
            closeDetail();
        }
    }
    // This belongs to the accepted device alone: the half-second delay, then the change of
    // screens.
    wait(std::chrono::milliseconds(600));
    wait(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), form.get());
    EXPECT_EQ(form->currentItem->userName(), "owner@example");
}

TEST_F(FoundDevice, FramedPPPoEDeviceIsAskedForItsAccountOnce) {
    // The device is asked with the account the screen starts with, so an unusual one shows in the
    // request that it was really used. TearDown clears both variables.
    setenv("VISTAMOOR_FACTORY_USER", "root", 1);
    setenv("VISTAMOOR_FACTORY_PASSWORD", "Fact0ry", 1);
    openDetail("10.215.0.20");
    // Counted after the screen has opened, so the messages of the search and the row's own query
    // are not included.
    const size_t before = sent().size();
    // The request starts a little after the screen appears. This wait does not sit out the worker,
    // so it can be seen running.
    wait(std::chrono::milliseconds(700));
    EXPECT_TRUE(detail->isWorking());
    settle();
    ASSERT_EQ(sent().size(), before + 1);
    const std::string request = sent().back();
    EXPECT_EQ(request[24], 10);
    EXPECT_EQ(request.substr(36), "Username=root&Password=Fact0ry");
    EXPECT_EQ(detail->pppoeUserName, "dsl-user");
    EXPECT_EQ(detail->pppoePassword, "line-pw");
    auto* field = dynamic_cast<kit::TextField*>(viewWithTag(discovery::kTagPPPoEUser));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "dsl-user");
    // Once the reply has been read, its text is no longer held by the record.
    EXPECT_EQ(detail->applyRecord().text, nullptr);

    // Choosing PPPoE again asks nothing more.
    chooseType(2);
    // Going to DHCP and back brings the PPPoE rows up a second time. The count stays at one more
    // than before, so the account is fetched once per screen.
    chooseType(1);
    settle();
    EXPECT_EQ(sent().size(), before + 1);
}

// The device reports PPPoE with option 1, the bit that lets a legacy device keep the account it
// already has a place for empty. DNS is filled in because the device reports none and an empty one
// would stop the change.
TEST_F(FoundDevice, LegacyPPPoEWithOptionBit0MayLeaveTheAccountEmpty) {
    openDetail("10.215.0.17");
    fill(discovery::kTagDNS, "10.215.0.253");
    press(S::Apply);
    settle();
    const std::string request = sent().back();
    EXPECT_EQ(request.substr(0, 6), std::string("PPPOE\0", 6));
    EXPECT_EQ(request[16], 26);
    // The ddns field starts at byte 76 of the packet and the PPPoE user lies 64 bytes into it, at
    // byte 140. All 32 bytes have to be zero for an account left empty.
    EXPECT_EQ(request.substr(76 + 64, 32), std::string(32, '\0'));
    EXPECT_TRUE(detail->bApplyOK);
}

TEST_F(FoundDevice, WirelessSetupOpensTheDevicesWiFiLoginPage) {
    openDetail("10.215.0.2");
    // An empty user name is caught before a worker starts, so the alert is there without settling.
    fill(discovery::kTagApplyUser, "");
    press(S::WifiSetup);
    EXPECT_EQ(alertText(), "The account is wrong!");
    EXPECT_FALSE(detail->isWorking());
    dismissAlert();

    fill(discovery::kTagApplyUser, "admin");
    press(S::WifiSetup);
    // With an account given, a worker runs before the page is opened, hence the settle and the
    // extra second for the push.
    EXPECT_TRUE(detail->isWorking());
    settle();
    wait(std::chrono::seconds(1));
    auto* page = dynamic_cast<cloud::BrowserViewController*>(nav->topViewController());
    ASSERT_TRUE(page) << alertText();
    EXPECT_EQ(page->viewType, cloud::BrowserViewController::kWiFiLogin);
    EXPECT_EQ(page->wifiSetIP, "10.215.0.2");
    // The port comes from the device's record; together with the address it makes up the URL
    // checked below.
    EXPECT_EQ(page->wifiSetPort, 8081);
    EXPECT_EQ(page->wifiSetUser, "admin");
    // The page gets the account as it stands in the fields: the user name just typed and the
    // factory password.
    EXPECT_EQ(page->wifiSetPwd, "vovad");
    ASSERT_TRUE(page->lastRequest());
    EXPECT_EQ(page->lastRequest()->url, "http://10.215.0.2:8081/nobody/wifilogin.htm");
}

TEST_F(FoundDevice, Picture) {
    openDetail("10.215.0.12");
    // The window is drawn at scale 1 and compared with a stored picture. Anything visible in it,
    // such as this device's data or the window's size, cannot change without that picture changing
    // too.
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*window, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/discovery/fixtures/found_device.png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

}  // namespace
