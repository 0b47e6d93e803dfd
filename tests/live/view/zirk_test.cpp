// The image-settings menu of the live screen over the tree the simulated camera describes: the
// feature bar's categories open it (or keep it closed), its rows, sub-menus, picker and number
// field send each change to the device, the bar's reset sends the defaults back and restores the
// tree, and the root page and a sub-page look as reviewed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "device/CGICommand.h"
#include "kit/AlertController.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/controls/ZirkItemView.h"
#include "live/controls/ZirkPanelView.h"
#include "live_view_support.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/support/ReviewedPicture.h"

using namespace liveviewtest;
using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

std::filesystem::path fixture(const char* name) { return std::filesystem::path(VM_SOURCE_DIR) / "tests/live/view/fixtures" / name; }

const std::string kSet = "/cgi-bin/supervisor/DVR.cgi?action=zirk&command=set&channel=1&";

class ZirkMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    void SetUp() override {
        ASSERT_TRUE(device.ok()) << device.error();
        window->makeKeyAndVisible();
        item = makeDevice("Hall");
        item->setIpAddress("127.0.0.1");
        item->setPort(std::to_string(device.port()));
        item->setUserName("admin");
        item->setPassword("admin123");
        item->loginState = 2;
        view = makeCapturingView(host, table);
        view->setCommandSender(nullptr);
        view->setCurAddrItem(item);
        view->externInit();
        window->addSubview(view->view());
        view->viewLiveInitDisplay();
        window->layoutIfNeeded();
        // The camera's capability page, read by the device parser into the live record.
        ZKV::_tagZKV_CGIInfo info{};
        info.iCGICatagoryID = 10;
        std::strcpy(info.chIPAddr, "127.0.0.1");
        std::snprintf(info.chPort, sizeof info.chPort, "%d", device.port());
        std::strcpy(info.chUserName, "admin");
        std::strcpy(info.chPassword, "admin123");
        info.parameter.cmd.subChannel = 1;
        ZKV::_tagZKV_Capability cap{};
        CGICommand command;
        ASSERT_EQ(command.Socket_Request(&info, &cap, nullptr), 1) << device.log();
        {
            auto record = view->liveInfoRecord(1);
            ZKV::freeCapabilityRecord(&record->capability);
            record->capability = cap;
        }
        ASSERT_NE(view->zirkChannelRow(), nullptr);
        ASSERT_NE(view->zirkChannelRow()->zirk.pItem, nullptr);
        device.clearCaptured();
        view->toggleSecondPanel(kPanelPTZ, false);
    }
    void TearDown() override {
        if (!view) return;
        view->stopRelogin();
        view->waitCommandsIdle(20s);
        view->view()->removeFromSuperview();
        std::weak_ptr<VideoViewController> gone = view;
        view.reset();
        EXPECT_TRUE(view_test::runMainUntil([&] { return gone.expired(); }, 20)) << "the live screen was kept";
        kit::RunLoop::main().runUntilIdle();
    }
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(view_test::runMainUntil([&] { return !view->bAnimation(); }, 5));
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // The feature bar's image-settings row and its button of `category`.
    std::shared_ptr<ZirkPanelView> open(int category) {
        static constexpr int kButtons[] = {kTagDayNight, kTagLight, kTagNoise, kTagOptical, kTagColor, kTagImage};
        auto bar = view->featureBar();
        if (!bar->bZirkExpand()) bar->ButtonClicked(kTagZirk);
        EXPECT_TRUE(bar->bZirkExpand());
        bar->ButtonClicked(kButtons[category]);
        settle();
        return std::dynamic_pointer_cast<ZirkPanelView>(view->toolbar(kPanelZirk));
    }
    // The control of `row` on the top page: its caption's tag comes first, the control next.
    template <class T> T* control(ZirkPanelView& panel, const char* caption, int after = 1) {
        ZirkItemView* page = panel.topPage();
        for (size_t i = 0; i < page->objArr().size(); ++i) {
            auto* label = dynamic_cast<kit::Label*>(page->objArr()[i].get());
            if (label && label->text() == caption && i + size_t(after) < page->objArr().size())
                return dynamic_cast<T*>(page->objArr()[i + size_t(after)].get());
        }
        return nullptr;
    }
    void tap(kit::View& v) { fingers.tap(v.convertPointTo(v.bounds().center(), nullptr)); }
    std::vector<std::string> sent() {
        EXPECT_TRUE(view->waitCommandsIdle(20s)) << device.log();
        kit::RunLoop::main().runUntilIdle();
        std::vector<std::string> got;
        for (const auto& r : device.captured()) got.push_back(target(r));
        device.clearCaptured();
        return got;
    }
    void typeNumber(ZirkPanelView& panel, const std::string& digits) {
        for (char c : digits) panel.pickerEdit().insertText(std::string(1, c));
    }

    testsupport::DevSim device{testsupport::readFile(VM_DEVSIM_SCENARIOS "/zirk-camera.json")};
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 568});
    kit::SyntheticTouches fingers{*window, nullptr};
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

// A category the device lacks, does not describe, or describes without a row keeps the panel
// closed and leaves the open one as it was.
TEST_F(ZirkMenu, CategoriesWithoutAPageKeepThePanelClosed) {
    struct Case {
        const char* name;
        int category;
        bool opens;
    } cases[] = {{"Day&Night", 0, true}, {"Lighting Control (absent)", 1, false}, {"Noise Reduction (no described row)", 2, false},
                 {"Optical (not described)", 3, false}, {"Color", 4, true}};
    for (const auto& c : cases) {
        auto panel = open(c.category);
        EXPECT_EQ(panel != nullptr, c.opens) << c.name;
        EXPECT_EQ(view->getThirdPanel(), c.opens ? kPanelZirk : 0) << c.name;
        if (panel) {
            EXPECT_EQ(panel->mode, c.category);
            EXPECT_EQ(panel->viewArr().size(), 1u);
        }
        view->toggleThirdPanel(kPanelNone, 0);
        settle();
    }
    // Open on Color, another category that has no page leaves it open on Color.
    auto panel = open(4);
    ASSERT_TRUE(panel);
    EXPECT_EQ(open(3), panel);
    EXPECT_EQ(panel->mode, 4);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ZirkMenu, ChangesReachTheDeviceAndTheResetRestoresTheTree) {
    auto panel = open(0);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->topPage()->objArr().size(), 9u);  // captions, List and "more", Edit, Switch and its two captions

    // The List shows "Day" (no sub-menu); the picker chooses "#Auto", whose "more" button opens it.
    auto* list = control<kit::Button>(*panel, "Mode");
    auto* more = control<kit::Button>(*panel, "Mode", 2);
    ASSERT_TRUE(list && more);
    EXPECT_EQ(list->title(), "Day");
    EXPECT_TRUE(more->isHidden());
    tap(*list);
    settle();
    ASSERT_TRUE(panel->isShowPicker());
    EXPECT_EQ(panel->picker().selectedRow(0), 1);
    EXPECT_EQ(panel->picker().numberOfRows(0), 3);
    tap(panel->pickerOK());  // unchanged: closes, sends nothing
    settle();
    EXPECT_FALSE(panel->isShowPicker());
    EXPECT_TRUE(sent().empty());
    tap(*list);
    settle();
    panel->picker().selectRow(0, 0, false);
    tap(panel->pickerOK());
    settle();
    EXPECT_EQ(sent(), std::vector<std::string>{kSet + "code=DNMode&value=0"});
    EXPECT_EQ(list->title(), "Auto");
    EXPECT_FALSE(more->isHidden());
    tap(*more);
    settle();
    ASSERT_EQ(panel->viewArr().size(), 2u);
    ZirkItemView* sub = panel->topPage();
    EXPECT_EQ(sub->lbTitle()->text(), "Auto");
    EXPECT_EQ(sub->btnBack()->title(), "Mode");

    // The slider shows its value while dragged and sends once, on a release that changed it.
    auto* slider = control<kit::Slider>(*panel, "Sensitivity");
    auto* shown = control<kit::Label>(*panel, "Sensitivity", 2);
    ASSERT_TRUE(slider && shown);
    EXPECT_EQ(shown->text(), "50");
    slider->setValue(70.6);
    slider->sendActions(kit::ValueChanged);
    EXPECT_EQ(shown->text(), "70");
    EXPECT_TRUE(sent().empty());
    slider->sendActions(kit::TouchUpInside);
    slider->sendActions(kit::TouchUpInside);
    EXPECT_EQ(sent(), std::vector<std::string>{kSet + "code=DNSens&value=70"});

    tap(*sub->btnBack());
    settle();
    ASSERT_EQ(panel->viewArr().size(), 1u);
    panel->goLast();  // the root page stays
    settle();
    ASSERT_EQ(panel->viewArr().size(), 1u);

    // The number field in 10-50: "6" is refused, "1" is taken on the way to "15", OK waits for it.
    auto* edit = control<kit::Button>(*panel, "Delay");
    ASSERT_TRUE(edit);
    tap(*edit);
    settle();
    ASSERT_TRUE(panel->isShowPicker());
    EXPECT_EQ(panel->pickerLabel().text(), "10~50");
    EXPECT_EQ(panel->pickerEdit().text(), "30");
    EXPECT_FALSE(panel->pickerOK().isEnabled());
    panel->pickerEdit().selectAll();
    panel->pickerEdit().deleteBackward();
    EXPECT_FALSE(panel->pickerOK().isEnabled());
    typeNumber(*panel, "6");
    EXPECT_EQ(panel->pickerEdit().text(), "");
    typeNumber(*panel, "1");
    EXPECT_EQ(panel->pickerEdit().text(), "1");
    EXPECT_FALSE(panel->pickerOK().isEnabled());
    typeNumber(*panel, "5");
    EXPECT_EQ(panel->pickerEdit().text(), "15");
    EXPECT_TRUE(panel->pickerOK().isEnabled());
    typeNumber(*panel, "0");  // 150 is out of reach
    EXPECT_EQ(panel->pickerEdit().text(), "15");
    tap(panel->pickerOK());
    settle();
    EXPECT_EQ(sent(), std::vector<std::string>{kSet + "code=DNDelay&value=15"});
    EXPECT_EQ(edit->title(), "15");

    auto* ircut = control<kit::Switch>(*panel, "IR Cut", 2);
    ASSERT_TRUE(ircut);
    EXPECT_TRUE(ircut->isOn());
    ircut->setOn(false);
    ircut->sendActions(kit::ValueChanged);
    EXPECT_EQ(sent(), std::vector<std::string>{kSet + "code=IRCut&value=0"});

    // The bar's reset: its confirmation, then the changed items' defaults in one request.
    ZKV::_tagZKV_CapabilityCH* row = view->zirkChannelRow();
    EXPECT_EQ(row->zirk.flag, 1);
    auto bar = view->featureBar();
    bar->showZirk();
    bar->ButtonClicked(kTagZirkReset);
    EXPECT_TRUE(bar->bAlertShow);
    auto* alert = dynamic_cast<kit::AlertController*>(view->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Recover Zirk modification?");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1]->title(), "No");
    ASSERT_TRUE(alert->chooseAction("Yes"));
    settle();
    EXPECT_FALSE(bar->bAlertShow);
    EXPECT_EQ(sent(), std::vector<std::string>{"/cgi-bin/supervisor/DVR.cgi?action=zirk&command=reset&channel=1&data="
                                               "DNMode:1,DNSens:50,DNDelay:30,IRCut:1"});
    EXPECT_EQ(view->commandMessages, std::vector<std::string>{"Recover Zirk success!"});
    EXPECT_FALSE(view->bProcessCmd);
    EXPECT_EQ(row->zirk.flag, 0);
    ZirkItem* mode = validZirkItem(panel->topPage()->pCurItem, list->tag());
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->iValue, 1);
    EXPECT_EQ(zirkModified(*mode), 0);
    EXPECT_EQ(zirkResetDataString(row->zirk.pItem), "");
}

// A new capability reply replaces the tree the open menu points into: its controls touch
// nothing of the old one, send nothing, and the panel closes.
TEST_F(ZirkMenu, AReplacedTreeClosesTheMenu) {
    auto panel = open(4);
    ASSERT_TRUE(panel);
    auto* slider = control<kit::Slider>(*panel, "Brightness");
    ASSERT_TRUE(slider);
    {
        auto record = view->liveInfoRecord(1);
        ZKV::_tagZKV_Capability fresh{};
        CGICommand parser;
        parser.ParseCapabilityCGI2("Zirk.CH1.items", "Color", &fresh);
        parser.ParseCapabilityCGI2("Zirk.CH1.Color.Brightness.Bright.Bar.10", "0:100", &fresh);
        ZKV::freeCapabilityRecord(&record->capability);
        fresh.bValid = 1;
        record->capability = fresh;
    }
    slider->setValue(80);
    slider->sendActions(kit::ValueChanged);
    slider->sendActions(kit::TouchUpInside);
    settle();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(view->getThirdPanel(), 0);
    EXPECT_EQ(view->toolbar(kPanelZirk), nullptr);
    EXPECT_EQ(view->zirkChannelRow()->zirk.flag, 0);
}

// The root page of Day&Night and the Image Enhance group's sub-page reached by its button.
TEST_F(ZirkMenu, PagesMatchTheirReviewedLook) {
    auto panel = open(0);
    ASSERT_TRUE(panel);
    auto check = testsupport::checkReviewedPicture(kit::renderToImage(*panel, 1), fixture("zirk_root_page.png"));
    if (!check.rewritten) {
        EXPECT_EQ(check.mismatch, "");
    }
    panel = open(5);
    ASSERT_TRUE(panel);
    auto* group = control<kit::Button>(*panel, "Advanced");
    ASSERT_TRUE(group);
    tap(*group);
    settle();
    ASSERT_EQ(panel->viewArr().size(), 2u);
    EXPECT_EQ(panel->topPage()->btnBack()->title(), "Image Enhance");
    check = testsupport::checkReviewedPicture(kit::renderToImage(*panel, 1), fixture("zirk_sub_page.png"));
    if (check.rewritten) GTEST_SKIP() << "fixtures rewritten: review them before committing";
    EXPECT_EQ(check.mismatch, "");
}

}  // namespace
