// The export screen: drawn headless against its reviewed picture; its Export refuses names
// without the "xml" extension and hands the others, with the password switch, to the home screen.
#include <gtest/gtest.h>

#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "render_compare.h"
#include "ui/home/ExportTableViewController.h"

namespace {

struct RecordingHome : ExportHost {
    std::vector<std::pair<std::string, bool>> exports;
    int32_t state = 0;
    bool succeed = true;
    bool exportFile(const std::string& name, bool withPassword) override {
        exports.emplace_back(name, withPassword);
        return succeed;
    }
    void setIViewState(int32_t s) override { state = s; }
};

class ExportScreenTest : public testing::Test {
protected:
    void open() {
        root = std::make_shared<kit::ViewController>();
        window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        screen = std::make_shared<ExportTableViewController>(home, false);
        navigation = std::make_shared<kit::NavigationController>(screen);
        root->present(navigation, false);
        (void)screen->view();  // loaded by the presentation; made sure of here
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Detaches the root and drains the loop while the screen and its host still exist, as members
    // are destroyed only after this body. The check covers a test that never opened the window.
    ~ExportScreenTest() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    kit::TestClock clock;
    RecordingHome home;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<ExportTableViewController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
};

TEST_F(ExportScreenTest, MatchesItsReviewedPicture) {
    open();
    ASSERT_TRUE(screen->fileNameField());
    EXPECT_EQ(screen->fileNameField()->text(), "vistamoor_iPhone.xml");
    EXPECT_TRUE(screen->passwordSwitch()->isOn());
    hometest::expectMatchesFixture(kit::renderToImage(*window, 1), "export_screen.png");
}

TEST_F(ExportScreenTest, ExportChecksTheNameAndHandsItOver) {
    open();
    for (const char* bad : {"", "book.txt", "xml", "book.xml.bak"}) {
        screen->fileNameField()->setText(bad);
        screen->exportAction();
        EXPECT_TRUE(screen->alertOpen) << bad;
        EXPECT_TRUE(home.exports.empty()) << bad;
        // Reset by hand, since a flag left over from one name would make the check pass for the
        // next.
        screen->alertOpen = false;
        if (auto* alert = screen->presentedViewController()) alert->dismiss(false);
        kit::RunLoop::main().runUntilIdle();
    }
    // The extension matches in any case, and the name is handed over as typed.
    screen->fileNameField()->setText("Book.XML");
    screen->passwordSwitch()->setOn(false);
    screen->exportAction();
    // Exactly one entry also shows that no refused name got through.
    ASSERT_EQ(home.exports.size(), 1u);
    EXPECT_EQ(home.exports[0], (std::pair<std::string, bool>{"Book.XML", false}));
    EXPECT_EQ(home.state, ExportTableViewController::kExportedState);
    EXPECT_TRUE(isExportFileName("a.xml"));
    EXPECT_FALSE(isExportFileName(".xm"));
}

}  // namespace
