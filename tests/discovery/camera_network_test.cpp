// The camera network settings, headless, opened from the search screen's camera row against
// simulated cameras in a network namespace: the values shown, typing and Apply's checks, the
// camera set request and what the list does afterwards, "Add to", the keyboard and pushes.
#include <filesystem>

#include "BuildPaths.h"
#include "discovery/DeviceNetworkViewController.h"
#include "discovery/SearchProtocol.h"
#include "kit/Label.h"
#include "kit/Render.h"
#include "kit/Screen.h"
#include "tests/discovery/search_screen_fixture.h"
#include "tests/support/ReviewedPicture.h"

using namespace discovery_test;

namespace {

// The second camera refuses every set; the cameras are found along with a device of the family.
const char* kCameras = R"([
  {"form": "legacy", "mac": "00:11:22:00:00:01", "ip": "10.215.0.9", "port": 80, "type_id": 160},
  {"form": "xml", "mac": "00:11:22:00:00:04", "ip": "10.215.0.30", "web_port": "8080", "serial": "SN-CAM-30",
   "netmask": "255.255.255.0", "gateway": "10.215.0.254", "dns": "10.215.0.53", "dns2": "8.8.4.4"},
  {"form": "xml", "mac": "00:11:22:00:00:05", "ip": "10.215.0.31", "dhcp": "1", "xml_set_code": 5}
])";

// Tags by which field(tag) finds the text fields. The two DNS tags do not follow on from the first
// three, so a loop over a range of tags would miss them.
constexpr int kAddress = 2000, kNetmask = 2001, kGateway = 2002, kDns1 = 2006, kDns2 = 2011;

TEST(CameraAddressRules, WholeAndTypedAddresses) {
    struct Case {
        const char* text;
        bool whole, typing;
    } cases[] = {
        {"192.168.1.10", true, true},   {"255.255.255.255", true, true}, {"0.0.0.0", true, true},
        {"", false, true},              {"1", false, true},              {"1.2.", false, true},
        {"25", false, true},            {"256", false, false},           {"1.2.3.256", false, false},
        {"1..2", false, false},         {"1.2.3.4.", false, false},      {"1.2.3.4.5", false, false},
        {"01.2.3.4", true, false},      {"a.b.c.d", false, false},       {" 1.2.3.4", false, false},
        {"1.2.3.4\n", false, false},
    };
    for (const Case& c : cases) {
        // The text is printed in quotes so that a failure on the empty string, a leading space or
        // the trailing newline can be recognised.
        EXPECT_EQ(DeviceNetworkViewController::isValidIPAddress(c.text), c.whole) << '"' << c.text << '"';
        EXPECT_EQ(DeviceNetworkViewController::isValidIPAddressWithTyping(c.text), c.typing) << '"' << c.text << '"';
    }
}

// Fixture for the settings of one camera. The list stays beneath on the navigation stack, and its
// selectRow says which record the settings belong to. Each openCamera replaces `camera`, so
// pointers to fields of the previous screen must not be kept.
class CameraSettings : public SearchScreenTest {
protected:
    // Opens the list and the settings of the camera at `ip`.
    void open(const char* ip = "10.215.0.30") {
        // An ASSERT inside a helper returns from that helper alone. The wrapper makes the caller
        // stop as well, before it uses a camera that was not opened.
        ASSERT_NO_FATAL_FAILURE(openOn(kCameras));
        ASSERT_EQ(screen->searchCount(), 3);
        ASSERT_NO_FATAL_FAILURE(openCamera(ip));
    }
    void openCamera(const char* ip) {
        tap(rowOf(ip));
        // The cast gives null when the top controller is still the list or is some other screen,
        // so the assertion below catches a tap that opened nothing suitable.
        camera = std::dynamic_pointer_cast<DeviceNetworkViewController>(nav->viewControllers().back());
        ASSERT_TRUE(camera) << "the camera row opens the camera's settings";
        pass(std::chrono::seconds(1));  // the push
    }
    // Moves the test clock on (animations end) and lays the window out.
    void pass(std::chrono::milliseconds time) {
        // The order matters: the clock moves first so that due timers and animations can run in
        // the loop, and layout comes last so that frames reflect what they changed.
        clock->advance(time);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Taps the alert's OK; the action runs once the alert has gone.
    bool ok() {
        // Answers false when there is no alert or it offers no OK, so a test can assert that the
        // dialog it expected was really there.
        if (!camera->msgAlert || !camera->msgAlert->chooseAction("OK")) return false;
        pass(std::chrono::seconds(1));
        return true;
    }
    void settleCamera() {
        // Waits on the settings screen's own working flag. The list's plain settle() is used for
        // searches instead.
        settle([this] { return camera->isWorking(); });
    }
    std::string cameraValue(int key) const {
        // Reads the list's stored record, not the text fields, so it shows what Apply left behind.
        // A key without a value gives "(none)", which keeps it apart from a value that is empty.
        return screen->searchController()->getDeviceValueForKey(screen->selectRow, key).value_or("(none)");
    }
    std::vector<std::string> setRequests() const {
        std::vector<std::string> out;
        // The "cameras" listener captures searches as well as sets. A search carries Msg_code 1
        // and a set carries 2, so the filter leaves the sets in the order they were captured.
        for (const std::string& d : sim->captured("cameras"))
            if (discovery::xmlAttribute(d, "Msg_code") == "2") out.push_back(d);
        return out;
    }
    std::string alertText() const { return camera->msgAlert ? camera->msgAlert->message() : std::string(); }

    // Shared ownership keeps the screen alive after it is popped, so its alert state can still be
    // read once the list or the form is on top.
    std::shared_ptr<DeviceNetworkViewController> camera;
};

TEST_F(CameraSettings, ShowsTheCamerasValues) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(camera->title(), "Network");
    EXPECT_EQ(camera->typeControl()->selectedSegmentIndex(), 0) << "static address";
    const std::pair<int, const char*> fields[] = {
        {kAddress, "10.215.0.30"}, {kNetmask, "255.255.255.0"}, {kGateway, "10.215.0.254"},
        {kDns1, "10.215.0.53"},    {kDns2, "8.8.4.4"},
    };
    for (const auto& [tag, value] : fields) EXPECT_EQ(camera->field(tag)->text(), value) << tag;
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*window, 1),
        std::filesystem::path(VM_SOURCE_DIR) / "tests/discovery/fixtures/camera_network.png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;

    // A camera on DHCP shows the second segment.
    nav->popViewController(false);
    ASSERT_NO_FATAL_FAILURE(openCamera("10.215.0.31"));
    EXPECT_EQ(camera->typeControl()->selectedSegmentIndex(), 1);
}

// Keys go through insertText, which applies the typing rule to the text that would result: "25"
// plus "6" would be 256 and is dropped, leaving "25". Other tests use setText, which lets them
// place values that typing would refuse.
TEST_F(CameraSettings, TypingKeepsAnAddressPrefix) {
    ASSERT_NO_FATAL_FAILURE(open());
    kit::TextField* address = camera->field(kAddress);
    address->setText("");
    ASSERT_TRUE(address->becomeFirstResponder());
    for (const char* key : {"2", "5", "6"}) address->insertText(key);
    EXPECT_EQ(address->text(), "25") << "the third digit is refused";
    address->setText("");
    for (const char* key : {"1", ".", "2", ".", "."}) address->insertText(key);
    EXPECT_EQ(address->text(), "1.2.") << "a prefix is accepted, a second dot is not";
    address->handleKey(kit::Key::Return);
    EXPECT_FALSE(address->isEditing()) << "Done closes the keyboard";
}

// A refused Apply or "Add to" must leave no trace: no work started, no request, no change to the
// form's item, and the settings screen still on top after OK.
TEST_F(CameraSettings, ApplyAndAddToCheckTheirFields) {
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        const char* name;
        int tag;
        const char* value;
        bool addTo;
        const char* message;
    } cases[] = {
        {"a typed prefix", kAddress, "1.2.", false, "The <IP Address> is invalid!"},
        {"no address", kAddress, "", false, "The <IP Address> is invalid!"},
        {"no netmask", kNetmask, "", false, "The <Netmask> is invalid!"},
        {"a bad gateway", kGateway, "10.215.0.300", false, "The <Gateway> is invalid!"},
        {"Add to without an address", kAddress, "", true, "The <IP Address> is invalid!"},
        {"Add to with a prefix", kAddress, "10.215.", true, "The <IP Address> is invalid!"},
    };
    const std::string ip = camera->field(kAddress)->text();
    for (const Case& c : cases) {
        camera->field(c.tag)->setText(c.value);
        if (c.addTo) camera->addToAction();
        else camera->applyAction(nullptr);
        EXPECT_FALSE(camera->isWorking()) << c.name;
        EXPECT_EQ(alertText(), c.message) << c.name;
        ASSERT_TRUE(ok()) << c.name;
        EXPECT_EQ(nav->topViewController(), camera.get()) << c.name << ": the screen stays";
        camera->table()->reloadData();  // the rows show the camera's values again
        window->layoutIfNeeded();
        EXPECT_EQ(camera->field(kAddress)->text(), ip) << c.name;
    }
    EXPECT_TRUE(setRequests().empty()) << "nothing was sent";
    EXPECT_EQ(form->currentItem->ipAddress(), "") << "nothing was added";

    // A record without its serial number, then without its MAC, cannot be set.
    SearchDeviceRecord& record = screen->searchController()->pData()[screen->selectRow];
    const std::string text = record.text;
    std::string noSerial = text, noMac = text;
    // The lengths 13 and 11 cover the attribute name with its equals sign. Were the name absent,
    // find would give npos and replace would throw, so the test cannot go on with an unchanged
    // text. Both variants start from the original text, so the second has its serial number back.
    noSerial.replace(noSerial.find("SerialNumber="), 13, "SerialNo=");
    noMac.replace(noMac.find("MacAddress="), 11, "MacAddr=");
    for (const auto& [changed, message] : {std::pair{noSerial, "The <Serial Number> is invalid!"},
                                           std::pair{noMac, "The <MAC> is invalid!"}}) {
        ASSERT_TRUE(setRecordText(record, changed));
        camera->applyAction(nullptr);
        EXPECT_EQ(alertText(), message);
        ASSERT_TRUE(ok());
    }
    EXPECT_TRUE(setRequests().empty());
}

// Each set: what the request carries, what the alert says, and what the list does when the
// screen pops back to it.
TEST_F(CameraSettings, ApplySendsTheCameraSetRequest) {
    // `typed` holds edits on top of the camera's values, and `sent` lists the attributes worth
    // checking, not the full request. In the first case the second DNS "8.8." goes out empty and
    // the set still succeeds, whereas a bad address, netmask or gateway blocks Apply. The last two
    // members are null when a new search follows, since they are then not compared.
    struct Case {
        const char* name;
        const char* camera;
        int type;  // the type control's segment
        std::vector<std::pair<int, const char*>> typed;
        std::vector<std::pair<const char*, const char*>> sent;  // attributes of the set request
        const char* message;
        bool searchesAgain, redraws;
        const char* storedGateway;
        const char* rowAddress;
    } cases[] = {
        {"only the gateway, a bad second DNS dropped",
         "10.215.0.30",
         0,
         {{kGateway, "10.215.0.1"}, {kDns2, "8.8."}},
         {{"SerialNumber", "SN-CAM-30"},
          {"MacAddress", "00:11:22:00:00:04"},
          {"DHCP", "0"},
          {"IPAddress", "10.215.0.30"},
          {"NetMask", "255.255.255.0"},
          {"Gateway", "10.215.0.1"},
          {"DNS1", "10.215.0.53"},
          {"DNS2", ""}},
         "Set success!",
         false,
         false,
         "10.215.0.1",
         "10.215.0.30:8080"},
        {"a new address",
         "10.215.0.30",
         0,
         {{kAddress, "10.215.0.40"}},
         {{"DHCP", "0"}, {"IPAddress", "10.215.0.40"}, {"DNS2", "8.8.4.4"}},
         "Set success!",
         false,
         true,
         "10.215.0.254",
         "10.215.0.40:8080"},
        {"DHCP", "10.215.0.30", 1, {}, {{"DHCP", "1"}, {"IPAddress", "10.215.0.30"}}, "Set success!", true, false,
         nullptr, nullptr},
        {"refused by the camera", "10.215.0.31", 1, {{kGateway, "10.215.0.2"}}, {{"DHCP", "1"}, {"Gateway", "10.215.0.2"}},
         "Failed to set parameters!", false, false, "10.215.0.254", "10.215.0.31"},
    };
    ASSERT_NO_FATAL_FAILURE(openOn(kCameras));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openCamera(c.camera));
        const int row = screen->selectRow;
        // Choosing a segment in code is followed by an explicit ValueChanged so that the
        // controller's handler runs. The refused camera is on DHCP already, so no event is sent
        // and networkType must be right from opening.
        if (c.type != camera->typeControl()->selectedSegmentIndex()) {
            camera->typeControl()->setSelectedSegmentIndex(c.type);
            camera->typeControl()->sendActions(kit::ValueChanged);
        }
        EXPECT_EQ(camera->networkType, c.type);
        for (const auto& [tag, value] : c.typed) camera->field(tag)->setText(value);
        // Counted before Apply, because the check after OK is on the difference: one more
        // discovery message for DHCP, none for the other cases.
        const size_t searches = sim->captured("discovery").size();
        camera->applyAction(nullptr);
        EXPECT_TRUE(camera->isWorking());
        settleCamera();
        const auto sets = setRequests();
        // Exactly one set is expected because captures are cleared at the end of each case. The
        // assertion also protects the sets[0] below.
        ASSERT_EQ(sets.size(), 1u);
        for (const auto& [name, value] : c.sent) {
            const std::string spelled = std::string(" ") + name + "=\"" + value + "\"";
            EXPECT_NE(sets[0].find(spelled), std::string::npos) << spelled << " in " << sets[0];
        }
        EXPECT_EQ(alertText(), c.message);
        // Both flags belong to the list and are read before OK, while the settings screen is still
        // up. The list acts on them once it is back on top.
        EXPECT_EQ(screen->bNeedReload, c.searchesAgain);
        EXPECT_EQ(screen->bReloadTable, c.redraws);
        ASSERT_TRUE(ok());
        EXPECT_EQ(nav->topViewController(), screen.get()) << "OK pops back to the list";
        settle();
        EXPECT_EQ(sim->captured("discovery").size(), searches + (c.searchesAgain ? 1 : 0));
        if (!c.searchesAgain) {
            EXPECT_EQ(screen->selectRow, row);
            EXPECT_EQ(cameraValue(5), c.storedGateway);
            EXPECT_EQ(screen->addressLine(row), c.rowAddress) << "the row keeps its place";
            auto* cell = screen->table()->cellForRow(kit::IndexPath{0, row});
            ASSERT_TRUE(cell);
            // addressLine works from the record, while this label is what the cell shows, so a
            // changed address without a redraw would fail here.
            EXPECT_EQ(static_cast<kit::Label*>(cell->contentView().viewWithTag(1))->text(), c.rowAddress);
        }
        // The next case starts from the cameras as they answer.
        screen->reloadAction();
        settle();
        // Clearing comes after the search has settled, so that its messages do not count towards
        // the next case.
        sim->clearCaptured();
    }
}

TEST_F(CameraSettings, TheTableMovesAboveTheKeyboard) {
    // A screen the size of the window, whose keyboard covers the lower rows.
    struct SmallScreen {
        // `saved` is initialised before the constructor body changes the screen, and the
        // destructor puts it back even when an ASSERT leaves the test early. The object is created
        // before open() so that the screens are laid out at the small size.
        kit::ScreenFacts saved = kit::Screen::main().facts();
        SmallScreen() {
            kit::ScreenFacts facts = saved;
            facts.portraitSize = {375, 667};
            kit::Screen::main().configure(facts);
        }
        ~SmallScreen() { kit::Screen::main().configure(saved); }
    } small;
    ASSERT_NO_FATAL_FAILURE(open());
    kit::TextField* dns = camera->field(kDns2);
    ASSERT_TRUE(dns->becomeFirstResponder());
    // A negative top inset moves the rows up. It must return to 0 when the field gives up the
    // keyboard, otherwise the table would stay shifted.
    const double shift = camera->table()->contentInset().top;
    EXPECT_LT(shift, 0);
    const double bottom = dns->convertRectTo(dns->bounds(), nullptr).maxY();
    EXPECT_NEAR(bottom, kit::keyboardFrame().minY() - 20, 1) << "the field ends 20 points above the keyboard";
    dns->resignFirstResponder();
    EXPECT_EQ(camera->table()->contentInset().top, 0);
    ASSERT_TRUE(camera->field(kAddress)->becomeFirstResponder());
    EXPECT_EQ(camera->table()->contentInset().top, 0) << "a field clear of the keyboard moves nothing";
}

TEST_F(CameraSettings, PushesReachTheScreenThroughTheForm) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(form->canHandlePushNotification());
    camera->field(kAddress)->setText("");
    camera->applyAction(nullptr);
    ASSERT_TRUE(camera->isAlertShow);
    EXPECT_FALSE(screen->canHandlePushNotification()) << "the camera's alert is up";
    EXPECT_FALSE(form->canHandlePushNotification());
    // Called although canHandlePushNotification just answered false, to show that handling clears
    // the alert and the settings screen by itself. The clock is not advanced afterwards, so
    // closing may not depend on an animation ending.
    form->handlePushNotification();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(camera->isAlertShow) << "the alert goes first";
    EXPECT_FALSE(camera->msgAlert);
    EXPECT_EQ(nav->topViewController(), form.get());
    EXPECT_EQ(host->closed, 1) << "the form closes";
}

}  // namespace
