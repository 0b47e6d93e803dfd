// End to end on a phone: the program's home screen logs in to a simulated face camera (and a
// plate camera); the live view's menu offers "Face Recog." ("IVS" in plate mode), which opens
// the face and plate screen over the live view through the home screen's host, and the screen
// reads its list from the device; the person editor opens from it with its own pages. Back
// returns to the live view.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/DeviceLogin.h"
#include "decode/view/VideoView.h"
#include "kit/NavigationController.h"
#include "live/controls/DropMenuRules.h"
#include "live/controls/DropMenuView.h"
#include "live/view/ReloginObj.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/analytics/FaceDetailViewController.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/settings/DetailTableViewController.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

struct Case {
    const char* scenario;
    int button;
    bool lprMode;
    const char* listPath;
};

class FaceListOpener : public ::testing::TestWithParam<Case> {};

TEST_P(FaceListOpener, TheLiveMenuOpensTheScreenWhichReadsTheDevicesList) {
    const Case& c = GetParam();
    apptest::TempDir dir;
    // The menu's entries come with the queries after the first picture.
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(homelive::makeClip(clip, "testsrc", 320, 240, 2));
    testsupport::DevSim sim(homelive::singleStreamScenario(c.scenario, clip, 320, 240));
    ASSERT_TRUE(sim.ok()) << sim.error();
    homelive::writeAddressBook(dir, {{"6A1F0C00-0000-4000-8000-0000000FACE1", "Lobby", sim.port()}}, false);
    Program program(dir);
    VideoViewController* live =
        program.openLive([](VideoViewController& v) { return v.myView && v.myView->bGetFirstImage; });
    ASSERT_NE(live, nullptr) << sim.log();

    // The menu's entry is there once the queries answered.
    live->toggleDropView();
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto& menu = *live->dropView;
            return menu.button(c.button).isEnabled() && !menu.button(c.button).isHidden() &&
                   menu.bLPRMode() == c.lprMode;
        },
        10))
        << sim.log();
    // A tap while the menu still slides in is ignored, as on the device.
    analytics::FaceListViewController* screen = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            screen = dynamic_cast<analytics::FaceListViewController*>(program.navigation->topViewController());
            if (!screen && live->dropView) live->dropView->ButtonClicked(c.button);
            return screen && !screen->bListLoading;
        },
        10))
        << sim.log();
    EXPECT_EQ(screen->bLPRMode, c.lprMode);
    EXPECT_TRUE(screen->segment()) << "face events or plate mode: the list and the log";
    EXPECT_EQ(screen->rowCount(), 4);
    bool listed = false;
    for (const std::string& r : sim.captured()) listed = listed || r.find(c.listPath) != std::string::npos;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(live->bOpenFace());

    // The list's detail button opens the configuration page; the plate list's Add a new plate
    // entry, whose "Daily" row opens the time page.
    auto topForm = [&] { return dynamic_cast<DetailTableViewController*>(program.navigation->topViewController()); };
    auto backToScreen = [&] {
        program.navigation->popToViewController(screen, false);
        return pumpUntil([&] { return program.navigation->topViewController() == screen && !program.navigation->isTransitioning(); }, 5);
    };
    screen->detailClick();
    ASSERT_TRUE(pumpUntil([&] { return topForm() != nullptr; }, 5));
    EXPECT_EQ(topForm()->isLPRConfig, c.lprMode);
    EXPECT_EQ(topForm()->isFaceConfig, !c.lprMode);
    EXPECT_EQ(topForm()->title(), c.lprMode ? "License Plate Recognition" : "Face Recognition");
    ASSERT_TRUE(backToScreen());
    if (c.lprMode) {
        screen->addAction();
        ASSERT_TRUE(pumpUntil([&] { return topForm() != nullptr; }, 5));
        EXPECT_TRUE(topForm()->isLPREdit);
        topForm()->openPlateTimePage(false);
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<DLTimeTableViewController*>(program.navigation->topViewController()); }, 5));
        EXPECT_TRUE(static_cast<DLTimeTableViewController*>(program.navigation->topViewController())->isLprPeriod);
        ASSERT_TRUE(backToScreen());
    }

    if (!c.lprMode) {
        // The log view's detail button opens the face log settings, whose Apply reaches the
        // device as the log's sound setting and, once it is set, leaves the page.
        screen->segmentAction(1);
        ASSERT_TRUE(pumpUntil([&] { return !screen->bLogLoading; }, 10)) << sim.log();
        screen->detailClick();
        ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() != screen; }, 5))
            << screen->bListLoading << screen->bLogLoading << sim.log();
        auto* page = dynamic_cast<DLTimeTableViewController*>(program.navigation->topViewController());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isFaceLogConfig);
        page->searchAction();
        ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() == screen && !screen->bNetworkAction; }, 10))
            << sim.log();
        bool set = false;
        for (const std::string& r : sim.captured())
            set = set || r.find("VideoAnalytics.FR.Event.Audio=") != std::string::npos;
        EXPECT_TRUE(set) << "code 10, not the configuration's code 0";
        EXPECT_TRUE(screen->isReQuestOK);

        // Add opens the person editor; its list button the choice list of the person's list;
        // its HTTP button reads the notification list first, then opens the notification form.
        screen->segmentAction(0);
        auto topIs = [&](auto* wanted) {
            using T = std::remove_pointer_t<decltype(wanted)>;
            T* top = nullptr;
            pumpUntil([&] { return (top = dynamic_cast<T*>(program.navigation->topViewController())) != nullptr; }, 5);
            return top;
        };
        screen->addAction();
        auto* editor = topIs(static_cast<analytics::FaceDetailViewController*>(nullptr));
        ASSERT_NE(editor, nullptr);
        editor->listButtonClicked();
        auto* list = topIs(static_cast<CheckListController*>(nullptr));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->dataKind, 31);
        EXPECT_EQ(list->faceDetailParentView.lock().get(), editor);
        program.navigation->popViewController(false);
        ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() == editor; }, 5));
        editor->httpInfoClicked();
        ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction; }, 10)) << sim.log();
        EXPECT_EQ(screen->frConfig.bGetHttp, 1);
        editor->httpInfoClicked();
        auto* http = topIs(static_cast<AccountTableViewController*>(nullptr));
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->iMode, 7);
        program.navigation->popToViewController(screen, false);
    }

    // Back: the live view takes over again and its stream comes back.
    auto entry = program.home->list().front();
    program.navigation->popViewController(false);
    EXPECT_TRUE(pumpUntil([&] { return !live->bOpenFace() && entry->loginState == app::login::KORVEL_STATE_PLAYING; }, 10))
        << sim.log();
    // The stream came back through the view's relogin worker, which the view joins only when it
    // goes; the program here outlives the test's thread check, so the test joins it.
    ASSERT_TRUE(pumpUntil([&] { return !live->reloginWorker().bReloginThreadRun; }, 10));
    live->reloginWorker().joinWorker();
    EXPECT_TRUE(program.closeLive());
}

INSTANTIATE_TEST_SUITE_P(Cameras, FaceListOpener,
                         ::testing::Values(Case{"face-camera.json", livecontrols::kDropFace, false,
                                                "GET /cgi-bin/supervisor/Face.cgi?action=list "},
                                           Case{"plate-camera.json", livecontrols::kDropIVS, true,
                                                "GET /cgi-bin/supervisor/LPR.cgi?action=list "}));

}  // namespace
