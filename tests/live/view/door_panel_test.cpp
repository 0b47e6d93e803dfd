// The door panel as the live view runs it, against the simulated recorder with two doors: the
// panel opened from the feature bar, its pages and the channel each shows, the door buttons,
// the name limits in the real text field, and a rename through a font page double, the upload
// and the device's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "BuildPaths.h"
#include "app/DeviceSession.h"
#include "compat/Log.h"
#include "frame_test_host.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "live/controls/DoorPanelRules.h"
#include "live/controls/PanelState.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/LiveInfo.h"
#include "live_view_support.h"
#include "tests/app/session_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/render_compare.h"

using namespace std::chrono_literals;
using livecontrols::YEQLiveDoorView;
using liveviewtest::Line;
using liveviewtest::takeLines;

namespace {

char* heapText(const std::string& text) {
    char* p = new char[text.size() + 1];
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// The recorder's two doors; `doors` adds keys to its door section (refusals).
std::string scenario(const std::string& doors = "") {
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123"},
               "doors": {"items": [{"number": 1, "name": "Garage", "id": "G-1", "channel": 1},
                                   {"number": 2, "name": "Gate", "id": "G-2", "channel": 2}])" +
           doors + R"(},
               "default": {"body_lines": ["0", "OK"]}}})";
}

// The home screen's host with the session's request dispatcher behind it.
class DoorHost : public frame_test::TestHost {
public:
    DoorHost() : session(std::make_shared<testsupport::TestHost>(), nullptr) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, item, in, ret);
    }
    void setIsNetworkBusy(bool busy) override { busyMarks.push_back(busy); }
    DeviceSession session;
    std::vector<bool> busyMarks;  // main thread
};

// A 4-channel recorder of family 98 that carries its channels on one session (channel switches
// are session lines), whose CGI commands and uploads reach devsim.
struct DoorScreen {
    explicit DoorScreen(const std::string& doors = "") : device(scenario(doors)) {
        LiveClientCalls calls;
        calls.setParameter = &liveviewtest::captureSetParameter;
        view().setLiveClientCalls(calls);
        view().setCommandSender(nullptr);
        item->videoSupportCH = 4;
        item->isLoginMode = 2;
        item->webServerID = 98;
        item->setIpAddress("127.0.0.1");
        item->setPort(std::to_string(device.port()));
        item->setUserName("admin");
        item->setPassword("admin123");
        view().setCurAddrItem(item);
        view().viewLiveInitDisplay2(nullptr);
        {
            auto record = view().liveInfoRecord(1);
            record->capability.bValid = 1;
            auto* second = new ZKV::_tagZKV_DoorItem{};
            second->doorIndex = 2, second->videoChannel = 2;
            second->pName = heapText("Gate"), second->pID = heapText("G-2");
            auto* first = new ZKV::_tagZKV_DoorItem{};
            first->doorIndex = 1, first->videoChannel = 1;
            first->pName = heapText("Garage"), first->pID = heapText("G-1");
            first->pNext = second;
            record->capability.pDoorItem = first;
        }
        // The font page double: it notes the name it was asked to render.
        view().fontConversion = [this] { rendered.push_back(panel()->editedDoorName()); };
        settle();
        takeLines();
    }
    ~DoorScreen() { settle(); }

    VideoViewController& view() { return *screen.view; }
    std::shared_ptr<YEQLiveDoorView> panel() { return view().doorPanel(); }
    // Runs the main loop and the view's workers until both are quiet.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            kit::RunLoop::main().runUntilIdle();
            ASSERT_TRUE(view().waitCommandsIdle(20s)) << device.log();
        }
        kit::RunLoop::main().runUntilIdle();
    }
    // The feature bar, then the door panel from it.
    void open() {
        view().toggleSecondPanel(livecontrols::kPanelPTZ, false);
        view().toggleThirdPanel(livecontrols::kPanelDoor, 0);
        settle();
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> got;
        for (const auto& r : device.captured()) got.push_back(liveviewtest::target(r));
        return got;
    }
    // Door `n` (0-based) of the record: stored and pending names.
    std::pair<std::string, std::string> names(int n) {
        auto record = view().liveInfoRecord(1);
        ZKV::_tagZKV_DoorItem* d = record->capability.pDoorItem;
        for (int i = 0; d && i < n; ++i) d = d->pNext;
        if (!d) return {};
        return {d->pName ? d->pName : "", d->pSpare ? d->pSpare : ""};
    }
    // Types `text` over the name field of page `page` and confirms it with Done.
    void rename(int page, const std::string& text) {
        kit::TextField* field = panel()->nameField(page);
        ASSERT_TRUE(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->selectAll();
        field->insertText(text);
        field->sendActions(kit::EditingDidEndOnExit);
    }

    compat::LogCapture quiet;
    testsupport::DevSim device;
    std::shared_ptr<DoorHost> host = std::make_shared<DoorHost>();
    frame_test::LiveScreen screen{std::filesystem::path(decode_test::tempDir()), {0, 0, 320, 480}, host};
    std::shared_ptr<AddrItem> item = liveviewtest::makeDevice("nvr", 1);
    std::vector<std::string> rendered;
};

const std::string kDoorCGI = "/cgi-bin/supervisor/OverheadDoor.cgi?";
const std::string kFontUpload = "/cgi-bin/supervisor/Firmware.cgi?action=upgrade_title_font";

}  // namespace

TEST(DoorPanel, OpeningShowsTheFirstDoorsCameraAndEachPageItsOwn) {
    DoorScreen d;
    ASSERT_TRUE(d.device.ok()) << d.device.error();
    d.open();
    auto panel = d.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->totalLevel(), 2);
    EXPECT_FALSE(panel->btnLeft().isHidden());
    EXPECT_FALSE(panel->btnRight().isHidden());
    const auto opened = takeLines();
    ASSERT_FALSE(opened.empty());
    for (const Line& l : opened) EXPECT_EQ(l, (Line{1, "video_ch", "1"}));
    EXPECT_TRUE(panel->channelIsDoorContrl(1));

    // The right arrow pages on: the second door's camera.
    panel->btnRight().sendActions(kit::TouchUpInside);
    EXPECT_EQ(panel->level(), 1);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "video_ch", "2"}}));
    EXPECT_TRUE(panel->btnRight().isHidden()) << "no page after the last";
    EXPECT_TRUE(panel->channelIsDoorContrl(2));

    // A swipe back to the first page: the live view pages the panel when the scroll ends.
    panel->setContentOffset({0, 0});
    panel->delegate()->scrollViewDidEndDecelerating(*panel);
    EXPECT_EQ(panel->level(), 0);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "video_ch", "1"}}));

    // Another channel than the door's closes the panel.
    d.view().sendDeviceCommand(2, 2, 0, false, false, false);
    d.settle();
    EXPECT_EQ(d.view().getThirdPanel(), livecontrols::kPanelNone);
    EXPECT_FALSE(d.view().doorPanel());
}

// The first door's page: ID, name, the four buttons and the next-page arrow (VM_UPDATE_FIXTURES=1
// rewrites the reviewed picture).
TEST(DoorPanel, TheFirstPageMatchesItsReviewedPicture) {
    DoorScreen d;
    d.open();
    auto panel = d.panel();
    ASSERT_TRUE(panel);
    hometest::expectMatchesFixture(kit::renderToImage(*panel, 1), "door-panel-first-page.png", "tests/live/view/fixtures");
}

TEST(DoorPanel, ButtonsReachTheDoorsOnTheDevice) {
    DoorScreen d;
    ASSERT_TRUE(d.device.ok()) << d.device.error();
    d.open();
    const struct {
        int page, op;
        const char* query;
    } cases[] = {
        {0, livecontrols::kDoorUp, "action=up&item=1"},
        {0, livecontrols::kDoorStop, "action=stop&item=1"},
        {1, livecontrols::kDoorDown, "action=down&item=2"},
        {1, livecontrols::kDoorSwitch, "action=open&item=2"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        kit::Button* button = d.panel()->doorButton(c.page, c.op);
        ASSERT_TRUE(button) << c.query;
        button->sendActions(kit::TouchUpInside);
        d.settle();
        expected.push_back(kDoorCGI + c.query);
    }
    EXPECT_EQ(d.targets(), expected);
    EXPECT_TRUE(d.view().commandMessages.empty()) << testing::PrintToString(d.view().commandMessages);

    // The second door leaves the device's list: its page's buttons send nothing.
    {
        auto record = d.view().liveInfoRecord(1);
        liveview::recursiveRemoveDoorItem(record->capability.pDoorItem->pNext);
        record->capability.pDoorItem->pNext = nullptr;
    }
    d.panel()->doorButton(1, livecontrols::kDoorUp)->sendActions(kit::TouchUpInside);
    d.settle();
    EXPECT_EQ(d.targets().size(), expected.size());
}

// On the phone the keyboard lifts the panel above it; it goes back down with the keyboard and
// when the panel closes.
TEST(DoorPanel, TheKeyboardLiftsThePanel) {
    DoorScreen d;
    d.open();
    auto panel = d.panel();
    ASSERT_TRUE(panel);
    const kit::Rect normal = panel->frame();
    auto post = [&](const char* name) {
        kit::NotificationCenter::defaultCenter().post(name, nullptr, kit::KeyboardInfo{{0, 264, 320, 216}});
        d.settle();
    };
    post(kit::kKeyboardWillShow);
    EXPECT_EQ(panel->frame(), normal.offsetBy(0, -(216 - 55 - 60)));
    post(kit::kKeyboardWillHide);
    EXPECT_EQ(panel->frame(), normal);
    post(kit::kKeyboardWillShow);
    d.view().toggleThirdPanel(livecontrols::kPanelDoor, 0);
    d.settle();
    EXPECT_EQ(panel->frame(), normal);
    EXPECT_FALSE(panel->keyboardNotify());
}

TEST(DoorPanel, ASecondBuildReplacesTheFirstsControls) {
    DoorScreen d;
    d.open();
    auto panel = d.panel();
    ASSERT_TRUE(panel);
    const size_t built = panel->arrComponents().size();
    d.view().finishQueriesForDoors();
    EXPECT_EQ(panel->arrComponents().size(), built);
    size_t nameFields = 0;
    for (const auto& v : panel->subviews()) nameFields += v->tag() == livecontrols::doorTag(0, livecontrols::kDoorName);
    EXPECT_EQ(nameFields, 1u);
}

TEST(DoorPanel, NamesRefuseMarkupAndAreCutToTwelve) {
    DoorScreen d;
    d.open();
    kit::TextField* field = d.panel()->nameField(0);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"&", "Garage"}, {"<", "Garage"}, {">", "Garage"}, {" door", "Garage door"}, {" at the back", "Garage door "}};
    for (const auto& c : cases) {
        field->setSelectedRange({field->text().size(), 0});
        field->insertText(c.typed);
        EXPECT_EQ(field->text(), c.shown) << c.typed;
    }
    field->resignFirstResponder();
}

TEST(DoorPanel, ConfirmingAnUnchangedOrEmptyNameSendsNothing) {
    DoorScreen d;
    d.open();
    for (const char* typed : {"Garage", ""}) {
        d.rename(0, typed);
        d.settle();
        EXPECT_EQ(d.panel()->nameField(0)->text(), "Garage") << typed;
    }
    EXPECT_TRUE(d.rendered.empty());
    EXPECT_TRUE(d.targets().empty());
}

TEST(DoorPanel, ARenameUploadsTheFontThenRenames) {
    DoorScreen d;
    ASSERT_TRUE(d.device.ok()) << d.device.error();
    d.open();
    d.rename(0, "Big Shed");
    ASSERT_EQ(d.rendered, std::vector<std::string>{"Big Shed"});
    EXPECT_EQ(d.names(0), (std::pair<std::string, std::string>{"Garage", "Big Shed"}));
    const std::vector<uint8_t> font{0x41, 0x42, 0x2c, 0x00};
    d.panel()->setPFontData(font);
    d.panel()->handleFontUploadResult(true);
    d.settle();
    ASSERT_EQ(d.targets(), (std::vector<std::string>{kFontUpload, kDoorCGI + "action=edit&name=Big%20Shed&item=1"}))
        << d.device.log();
    // The bitmap travels as the upload's file, named after the door.
    const std::string upload = d.device.captured()[0];
    EXPECT_NE(upload.find("filename=\"door1_L\""), std::string::npos);
    EXPECT_NE(upload.find(std::string(font.begin(), font.end())), std::string::npos);
    EXPECT_EQ(d.names(0), (std::pair<std::string, std::string>{"Big Shed", ""}));
    EXPECT_EQ(d.panel()->nameField(0)->text(), "Big Shed");
    EXPECT_EQ(d.panel()->fontBufferLen(), 0u);
    // The upload's network mark, then the rename command's.
    EXPECT_EQ(d.host->busyMarks, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(d.view().commandMessages.empty()) << testing::PrintToString(d.view().commandMessages);
}

// Every failure leaves the door its stored name, in the record and in the field.
TEST(DoorPanel, AFailedRenameKeepsTheName) {
    const struct {
        const char* name;
        std::string doors;   // the device's refusals
        bool fontRendered;   // the font page's answer
        std::vector<std::string> requests;
        std::vector<std::string> messages;
    } cases[] = {
        {"font page fails", "", false, {}, {}},
        {"upload refused", R"(, "upload_status": 500)", true, {kFontUpload}, {"Command sending error!"}},
        {"rename refused", R"(, "command_status": 500)", true, {kFontUpload, kDoorCGI + "action=edit&name=Shed&item=1"},
         {"Command sending error!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorScreen d(c.doors);
        ASSERT_TRUE(d.device.ok()) << d.device.error();
        d.open();
        d.rename(0, "Shed");
        d.panel()->setPFontData({1, 2, 3});
        d.panel()->handleFontUploadResult(c.fontRendered);
        d.settle();
        EXPECT_EQ(d.targets(), c.requests) << d.device.log();
        EXPECT_EQ(d.view().commandMessages, c.messages);
        EXPECT_EQ(d.names(0), (std::pair<std::string, std::string>{"Garage", ""}));
        EXPECT_EQ(d.panel()->nameField(0)->text(), "Garage");
        EXPECT_EQ(d.panel()->fontBufferLen(), 0u);
    }
}
