// The channel title editor: its rules as tables, and the editor as the settings form's channel
// title list opens it against a simulated recorder that takes a title only after a well-formed
// font of it (tools/devsim proto_titles.py), the font rendered by the program's own page in the
// real web engine under a private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <thread>

#include "BuildPaths.h"
#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/kit/test_peers.h"
#include "tests/support/DevSim.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/settings/form_support.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/ChannelTitle.h"
#include "ui/settings/CheckListController.h"

namespace {

TEST(ChannelTitleRules, TypingApplyAndRequest) {
    struct Typed {
        const char* text;
        bool legacy, modern;
    } typed[] = {
        {"Gate", true, true},
        {"123456789012", true, true},
        {"1234567890123", false, true},  // cut afterwards on modern systems
        {"Süd-Tor Nord", true, true},    // 12 characters, more bytes
        {"A&B", false, false},
        {"<b>", false, false},
        {"", true, true},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(settings::titleEditAccepted(t.text, false), t.legacy);
        EXPECT_EQ(settings::titleEditAccepted(t.text, true), t.modern);
    }
    EXPECT_FALSE(settings::titleEditAccepted(std::string(100, 'x'), true));

    struct Cut {
        const char* text;
        std::optional<std::string> want;
    } cuts[] = {
        {"123456789012", std::nullopt},
        {"1234567890123", "123456789012"},
        {"ÄÖÜäöüßÄÖÜäöüß", "ÄÖÜäöüßÄÖÜäö"},
    };
    for (const Cut& c : cuts) EXPECT_EQ(settings::titleCut(c.text), c.want) << c.text;

    EXPECT_FALSE(settings::titleValid(""));
    EXPECT_TRUE(settings::titleValid("Süd-Tor Nord"));
    EXPECT_FALSE(settings::titleValid("1234567890123"));
    EXPECT_TRUE(settings::isModernSystem("16.4"));
    EXPECT_FALSE(settings::isModernSystem("12.5"));
    EXPECT_EQ(settings::titleUploadRequest(3, "Yard", 29), "3&Yard&ch3_L&29");
    EXPECT_EQ(settings::invalidFieldText("Title"), "The <Title> is invalid!");
}

TEST(ChannelTitleRules, AnAcceptedTitleIsStoredMarked) {
    AddrItem entry;
    settings::storeChannelTitle(entry, 2, "Yard");
    ASSERT_TRUE(entry.pDVRCamera());
    EXPECT_STREQ((*entry.pDVRCamera())[1].title, "Yard");
    EXPECT_EQ((*entry.pDVRCamera())[1].changed, 1u);
    EXPECT_EQ((*entry.pDVRCamera())[0].changed, 0u);
    const auto before = entry.pDVRCamera();
    settings::storeChannelTitle(entry, 1, std::string(80, 'x'));  // cut to the row
    EXPECT_EQ(std::strlen((*entry.pDVRCamera())[0].title), 63u);
    EXPECT_STREQ((*entry.pDVRCamera())[1].title, "Yard");
    EXPECT_STREQ((*before)[0].title, "") << "readers of the old table keep theirs";
    settings::storeChannelTitle(entry, 65, "beyond");  // no such row: nothing
}

std::string recorder(const std::string& extra = "") {
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123"},
        "snapshot": {"default": "large"},
        "titles": {"channels": {"1": "Gate", "2": "Yard"}, "count": 2)" + extra + R"(}}})";
}

class TitleEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        kit::Screen::main().configure(kit::phoneScreen());
    }
    void TearDown() override {
        if (form) form->childView.reset();  // the list and its form hold each other
        nav.reset();
        window.reset();
        form.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    // The form of a two-channel recorder served by `sim`, its title list open.
    CheckListController* openList(testsupport::DevSim& sim) {
        auto entry = testsupport::makeSimulatedEntry(sim.port());
        entry->setUuid("title-nvr");
        entry->isDVRServer = 1;
        entry->videoSupportCH = 2;
        entry->permissionStatus = 1;
        host->stored = entry;
        form = formtest::openForm(host, false);
        // The titles as the list's read left them in the form's working copy.
        auto table = app::newDVRCameraTable();
        std::strcpy((*table)[0].title, "Gate");
        std::strcpy((*table)[1].title, "Yard");
        form->currentItem->setPDVRCamera(table);
        nav = std::make_shared<kit::NavigationController>(form);
        window = kit::make<kit::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        form->openCheckList(20, 11);
        kit::RunLoop::main().runUntilIdle();
        return dynamic_cast<CheckListController*>(nav->topViewController());
    }
    template <class Pred> bool pumpUntil(Pred done) {
        return testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return done();
        }, std::chrono::seconds(60));
    }
    AccountTableViewController* editor() { return dynamic_cast<AccountTableViewController*>(nav->topViewController()); }
    // Opens channel 2's editor and waits for its snapshot; `meanwhile` runs while it is taken.
    AccountTableViewController* openEditor(CheckListController& list, const std::function<void()>& meanwhile = {}) {
        list.selectRow(1);
        if (!pumpUntil([&] { return editor() != nullptr; })) return nullptr;
        auto* page = editor();
        if (meanwhile) meanwhile();
        if (!page || !pumpUntil([&] { return !page->bImageLoading; })) return nullptr;
        return page;
    }
    // Apply, then the main loop until the editor has left or shows its alert.
    void apply(AccountTableViewController& page) {
        page.applyAction();
        ASSERT_TRUE(pumpUntil([&] { return editor() != &page || page.isAlertShow; }));
    }
    std::vector<std::string> titleRequests(const testsupport::DevSim& sim) {
        std::vector<std::string> seen;
        for (const std::string& t : testsupport::capturedTargets(sim))
            if (t.find("upgrade_title_font") != std::string::npos || t.find("Title=") != std::string::npos)
                seen.push_back(t);
        return seen;
    }
    // The recorder's titles, read back through the client's own request.
    std::string deviceTitle(int channel) {
        auto table = app::newDVRCameraTable();
        if (session.normalCGIRequest(3, 45, form->currentItem, nullptr, table->data()) != 1) return "(no answer)";
        return (*table)[size_t(channel - 1)].title;
    }

    testpeers::TempDir root;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    std::shared_ptr<formtest::SessionFormHost> host =
        std::make_shared<formtest::SessionFormHost>(session, root.path().string());
    std::shared_ptr<DetailTableViewController> form;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;
};

TEST_F(TitleEditor, AChangedTitleGoesAfterItsFont) {
    std::string scenario = recorder();
    scenario.replace(scenario.find("\"large\""), 7, "\"large\", \"delay_ms\": 700");
    testsupport::DevSim sim(scenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    CheckListController* list = openList(sim);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"Gate", "Yard"}));
    EXPECT_FALSE(list->isMarked(0));

    // While the snapshot is taken (a slow recorder), a tap on the list opens nothing more.
    auto* page = openEditor(*list, [&] {
        EXPECT_TRUE(list->bCaptureImage);
        EXPECT_FALSE(editor()->navigationItem().rightBarButtonItem()->isEnabled());
        list->selectRow(0);
        EXPECT_EQ(list->accountModifyViewController->editIndex, 1);
    });
    ASSERT_TRUE(page) << sim.log();
    EXPECT_FALSE(list->bCaptureImage);
    EXPECT_EQ(page->navigationItem().title(), "CH2");
    EXPECT_TRUE(host->preview->previewInUse);
    EXPECT_EQ(page->titleField()->text(), "Yard");
    EXPECT_TRUE(page->navigationItem().rightBarButtonItem()->isEnabled());
    // The 1920 x 1080 snapshot, stored halved in its proportions.
    ASSERT_FALSE(page->titleImageView()->image().isNull());
    EXPECT_EQ(page->titleImageView()->image().pixelWidth(), 480);
    EXPECT_EQ(page->titleImageView()->image().pixelHeight(), 270);

    // Unchanged: no page, nothing sent. Empty: the field is reported.
    page->applyAction();
    EXPECT_FALSE(page->fontWebView());
    page->titleField()->setText("");
    page->applyAction();
    ASSERT_TRUE(page->isAlertShow);
    EXPECT_EQ(page->msgAlert->message(), "The <Title> is invalid!");
    page->closeAlertView();
    EXPECT_TRUE(titleRequests(sim).empty());

    // Quotes and a backslash stay text in the page; the title goes percent-encoded.
    const std::string title = "Süd 'B' \\1";
    page->titleField()->setText(title);
    apply(*page);
    EXPECT_FALSE(page->isAlertShow) << (page->msgAlert ? page->msgAlert->message() : "") << sim.log();
    EXPECT_EQ(nav->topViewController(), list);
    const auto sent = titleRequests(sim);
    ASSERT_EQ(sent.size(), 2u) << sim.log();
    EXPECT_NE(sent[0].find("action=upgrade_title_font"), std::string::npos);
    EXPECT_NE(sent[1].find("DVR.Camera.CH2.Title=S%C3%BCd%20"), std::string::npos) << sent[1];
    EXPECT_EQ(deviceTitle(2), title) << "the recorder took it: its font spells it";
    const auto table = form->currentItem->pDVRCamera();
    EXPECT_EQ(std::string((*table)[1].title), title);
    EXPECT_EQ((*table)[1].changed, 1u);
    EXPECT_EQ(host->preview->busyMarks, (std::vector<bool>{true, false}));
    EXPECT_EQ(host->preview->activityShown, host->preview->activityHidden);
    list->viewWillAppear(false);
    EXPECT_EQ(list->entries()[1], title) << "the list shows the new title";
    EXPECT_FALSE(host->preview->previewInUse);
}

TEST_F(TitleEditor, AFailedUploadSetsNoTitle) {
    testsupport::DevSim sim(recorder(R"(, "upload_status": 500)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    CheckListController* list = openList(sim);
    ASSERT_TRUE(list);
    auto* page = openEditor(*list);
    ASSERT_TRUE(page) << sim.log();
    page->titleField()->setText("Hall");
    apply(*page);
    ASSERT_TRUE(page->isAlertShow);
    EXPECT_EQ(page->msgAlert->message(), "Command sending error!");
    EXPECT_EQ(editor(), page) << "the form stays open";
    const auto sent = titleRequests(sim);
    ASSERT_EQ(sent.size(), 1u) << sim.log();
    EXPECT_NE(sent[0].find("upgrade_title_font"), std::string::npos);
    EXPECT_TRUE(page->titleStr.empty());
    EXPECT_STREQ((*form->currentItem->pDVRCamera())[1].title, "Yard");
}

// A page that never gives its bitmap ends the exchange after the limit with the error.
TEST_F(TitleEditor, ASilentFontPageIsBounded) {
    testsupport::DevSim sim(recorder());
    ASSERT_TRUE(sim.ok()) << sim.error();
    setenv("VISTAMOOR_RESOURCES", VM_SOURCE_DIR "/tests/ui/settings/pages/silent", 1);
    CheckListController* list = openList(sim);
    ASSERT_TRUE(list);
    auto* page = openEditor(*list);
    ASSERT_TRUE(page);
    page->fontPageLimit = std::chrono::seconds(2);
    page->titleField()->setText("Hall");
    apply(*page);
    unsetenv("VISTAMOOR_RESOURCES");
    ASSERT_TRUE(page->isAlertShow);
    EXPECT_EQ(page->msgAlert->message(), "Command sending error!");
    EXPECT_FALSE(page->fontWebView());
    EXPECT_TRUE(titleRequests(sim).empty());
}

// Typing: the filter, and the cut that waits for an input method's composition.
TEST_F(TitleEditor, LongTextIsCutUnlessComposing) {
    testsupport::DevSim sim(recorder());
    ASSERT_TRUE(sim.ok()) << sim.error();
    CheckListController* list = openList(sim);
    ASSERT_TRUE(list);
    auto* page = openEditor(*list);
    ASSERT_TRUE(page);
    kit::TextField& field = *page->titleField();
    EXPECT_FALSE(page->shouldChangeCharacters(field, {4, 0}, "&"));
    EXPECT_TRUE(page->shouldChangeCharacters(field, {4, 0}, "\n"));
    field.setText("1234567890123");
    field.setMarkedText("x");
    page->textFieldDidChangeSelection(field);
    EXPECT_EQ(field.text(), "1234567890123");
    field.unmarkText();
    page->textFieldDidChangeSelection(field);
    EXPECT_EQ(field.text(), "123456789012");
}

}  // namespace
