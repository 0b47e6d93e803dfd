// The detection-region page: its rules as tables, and the page as the face configuration form
// opens it over the plate screen of the simulated plate camera (its picture fetched, a drag
// drawn with fingers, Apply sent through the face command channel).
#include <gtest/gtest.h>

#include <cstring>

#include "BuildPaths.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "tests/kit/test_peers.h"
#include "tests/ui/analytics/face_sim_support.h"
#include "tests/ui/settings/form_support.h"
#include "ui/settings/DetectionRegion.h"
#include "ui/settings/PreviewViewController.h"

namespace {

using settings::RegionCorners;
using settings::RegionRecord;

// Checks the detection-region page first as arithmetic, then as a live page. The rule tests call
// the settings functions directly: a record gives the view its height, a region in view points
// becomes a command in picture pixels, a stored vertex text goes the other way, and drags are
// clamped to the view. The page tests fill a plate configuration form, let it open the page over a
// simulated camera's plate screen and wait for the picture. One then drags and applies, comparing
// the request the camera received with what the same command function gives for the committed
// region; the other shows that a record without a resolution sends none.
RegionRecord plateRecord(int width, int height, std::string vertex = {}) { return {true, width, height, std::move(vertex)}; }

TEST(DetectionRegionRules, ViewSizeCommandAndStoredRegion) {
    // The view of a 1920 x 1080 record on a 375-point phone.
    const kit::Size view = settings::regionViewSize(375, plateRecord(1920, 1080), {640, 480});
    // The height follows the record's proportions, not those of the 640 x 480 picture: 375 * 1080
    // / 1920 = 210.9375. Without a record the picture decides, 375 * 480 / 640 = 281.25.
    EXPECT_DOUBLE_EQ(view.height, 210.9375);
    EXPECT_DOUBLE_EQ(settings::regionViewSize(375, std::nullopt, {640, 480}).height, 281.25) << "picture's proportions";

    // Regions are in view points, commands in picture pixels, 1920 / 375 = 5.12 pixels to a point
    // on both axes. In the first case 37.5 is cut to 37, and 37 * 5.12 = 189.44 gives 189;
    // rounding, or scaling before the cut, would give 192. In the last, 210.9375 is cut to 210,
    // which gives 1075 and not 1080. The plate flag changes only the prefix before the numbers.
    struct Case {
        const char* name;
        RegionRecord record;
        RegionCorners region;
        std::string command;
    } cases[] = {
        {"the example", plateRecord(1920, 1080), {{37.5, 21}, {187.5, 105.5}}, "13&189,107,957,537"},
        {"faces", {false, 1920, 1080, ""}, {{37.5, 21}, {187.5, 105.5}}, "22&189,107,957,537"},
        // Corners are truncated to whole points first: the bottom row of points is lost.
        {"whole view", plateRecord(1920, 1080), {{0, 0}, {375, 210.9375}}, "13&0,0,1920,1075"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings::regionCommand(c.record, c.region, view), c.command);
    }

    // The reverse direction divides by the same 5.12 and keeps fractions, so 540 becomes
    // 105.46875. Values are taken by position: an empty or unreadable one leaves its own
    // coordinate at 0 and does not shift those after it.
    struct Stored {
        const char* vertex;
        RegionCorners want;
    } stored[] = {
        {"0,0,1920,1080", {{0, 0}, {375, 210.9375}}},
        {"960,540", {{187.5, 105.46875}, {0, 0}}},     // missing values stay 0
        {"x,540,,1080", {{0, 105.46875}, {0, 210.9375}}},  // unreadable ones too
        {"", {{0, 0}, {0, 0}}},
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.vertex);
        EXPECT_EQ(settings::storedRegion(s.vertex, view, 1920, 1080), s.want);
    }
}

// The result is ordered as top left and bottom right whichever way the finger moved, and each
// coordinate is limited on its own. In the last case x runs from 50 to -30 and is held at 0, y
// runs from 100 to 260 and is held at 210.9375, so the corners are (0, 100) and (50, 210.9375).
TEST(DetectionRegionRules, DragsStayInsideThePicture) {
    const kit::Size view{375, 210.9375};
    struct Case {
        const char* name;
        kit::Point from, to;
        RegionCorners want;
    } cases[] = {
        {"inside", {10, 20}, {100, 120}, {{10, 20}, {100, 120}}},
        {"upwards and left", {100, 120}, {10, 20}, {{10, 20}, {100, 120}}},
        {"past the right edge", {300, 50}, {420, 100}, {{300, 50}, {375, 100}}},
        {"past the bottom and left", {50, 100}, {-30, 260}, {{0, 100}, {50, 210.9375}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings::clampedRegion(c.from, c.to, view), c.want);
    }
}

TEST(DetectionRegionRules, RecordsWithoutResolutionPlaceNothing) {
    // Zero initialisation leaves width and height at 0, which yields no record at all instead of
    // one that would later be divided by.
    ZKV::_tagZKV_LPR plate{};
    EXPECT_FALSE(settings::regionRecord(plate));
    plate.width = 1920;
    plate.height = 1080;
    std::strcpy(plate.vertex, "1,2,3,4");
    const auto record = settings::regionRecord(plate);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->plate);
    EXPECT_EQ(record->vertex, "1,2,3,4");
    ZKV::_tagZKV_FR face{};
    // As an unsigned value this is 2415919104, above the largest 32-bit int, 2147483647. The
    // height is valid, so the width alone has to make the record empty.
    face.width = 0x90000000u;  // beyond any real picture
    face.height = 1080;
    EXPECT_FALSE(settings::regionRecord(face));
}

// Puts a snapshot entry in front of the scenario's face entry, so that the camera has a picture to
// serve. The search text must match the file to the space: if it is not found, replace gets npos
// and throws std::out_of_range.
std::string plateCameraWithPicture() {
    std::string text = testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/plate-camera.json");
    const std::string face = "\"face\": {";
    text.replace(text.find(face), face.size(), "\"snapshot\": {\"default\": \"large\"}, " + face);
    return text;
}

// Members are built in the order they are declared and destroyed in reverse, so the order matters:
// the simulator comes before the plate screen that talks to it, the session before the form host
// that refers to it, and the window, navigation and form go first at the end.
class RegionPage : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Screen::main().configure(kit::phoneScreen());
        ASSERT_TRUE(sim.ok()) << sim.error();
    }
    // The plate configuration form of the plate screen, in a window, and the page it opens.
    PreviewViewController* open(uint32_t width, uint32_t height, const char* vertex) {
        // The form's record is filled before the page is opened, because the page takes its
        // resolution and stored region from this form. The result is null when the page refuses to
        // open, when another controller is on top, or when the picture does not arrive in time.
        // The navigation controller owns the page, so the pointer is good only while it stays on
        // the stack.
        form = formtest::openForm(hosts, false);
        form->isLPRConfig = true;
        form->lprConfig.width = width;
        form->lprConfig.height = height;
        std::strncpy(form->lprConfig.vertex, vertex, sizeof form->lprConfig.vertex - 1);
        nav = std::make_shared<kit::NavigationController>(form);
        window = kit::make<kit::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
        if (!PreviewViewController::openDetectionRegion(*form, plates.screen)) return nullptr;
        kit::RunLoop::main().runUntilIdle();
        auto* page = dynamic_cast<PreviewViewController*>(nav->topViewController());
        // Both flags have to clear: the page must have finished loading and its capture thread
        // must have ended before the picture and frames are examined.
        if (page && !plates.pumpUntil([&] { return !page->isLoading && !page->isCaptureThreadRun; })) return nullptr;
        window->layoutIfNeeded();
        return page;
    }
    // A point of the picture in the window.
    kit::Point onPicture(PreviewViewController& page, kit::Point at) {
        return page.singleImageView()->convertPointTo(at, nullptr);
    }

    testsupport::DevSim sim{plateCameraWithPicture()};
    facetest::FaceScreen plates{sim, true};
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    testpeers::TempDir root;
    std::shared_ptr<formtest::SessionFormHost> hosts = std::make_shared<formtest::SessionFormHost>(session, root.path().string());
    std::shared_ptr<DetailTableViewController> form;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;
};

TEST_F(RegionPage, DrawsTheStoredRegionAndAppliesADrag) {
    PreviewViewController* page = open(1920, 1080, "0,0,1920,1080");
    ASSERT_TRUE(page) << sim.log();
    EXPECT_EQ(page->mode, 8);
    EXPECT_EQ(page->navigationItem().title(), "Detection Region");
    ASSERT_FALSE(page->singleImageView()->image().isNull());
    const double width = window->bounds().width();
    const kit::Rect shown = page->singleImageView()->frame();
    EXPECT_DOUBLE_EQ(shown.width(), width);
    EXPECT_DOUBLE_EQ(shown.height(), width * 1080 / 1920);
    // The stored region covers the picture; Select All lies 30 points below it.
    ASSERT_TRUE(page->regionLayer());
    EXPECT_FALSE(page->regionLayer()->isHidden());
    EXPECT_EQ(page->regionLayer()->frame(), page->singleImageView()->bounds());
    ASSERT_TRUE(page->selectAllButton());
    EXPECT_DOUBLE_EQ(page->selectAllButton()->frame().minY(), shown.maxY() + 30);
    EXPECT_DOUBLE_EQ(page->selectAllButton()->center().x, shown.midX());
    ASSERT_TRUE(page->navigationItem().rightBarButtonItem());

    // A drag from the example's corner past the picture's bottom: held at the bottom edge.
    kit::SyntheticTouches fingers(*window);
    // The start lies inside the picture and the end 40 points below it. Touches are given in
    // window coordinates, hence the conversion.
    fingers.drag(onPicture(*page, {37.5, 21}), onPicture(*page, {187.5, shown.height() + 40}));
    kit::RunLoop::main().runUntilIdle();
    const RegionCorners committed = page->committedRegion();
    // These coordinates went to window space and back, which may cost a rounding error, so they
    // are compared with a tolerance. The lower edge was clamped to the picture's height and must
    // match it exactly.
    EXPECT_NEAR(committed.start.x, 37.5, 1e-9);
    EXPECT_NEAR(committed.start.y, 21, 1e-9);
    EXPECT_NEAR(committed.end.x, 187.5, 1e-9);
    EXPECT_DOUBLE_EQ(committed.end.y, shown.height());

    auto apply = page->navigationItem().rightBarButtonItem();
    EXPECT_EQ(apply->title(), "Apply");
    apply->action(*apply);
    // The command runs on the plate screen, not on the page, so that screen's flag tells when the
    // request is over and the camera's log can be read.
    ASSERT_TRUE(plates.pumpUntil([&] { return !plates.screen->bNetworkAction; }));
    const std::string expected = settings::regionCommand(plateRecord(1920, 1080), committed, shown.size);
    ASSERT_EQ(expected.substr(0, 3), "13&");
    const auto seen = facetest::targets(sim);
    EXPECT_EQ(facetest::countContaining(seen, "action=set&VideoAnalytics.LPR.Region.Vertex="), 1u);
    bool found = false;
    for (const std::string& t : seen)
        if (t.find("VideoAnalytics.LPR.Region.Vertex=") != std::string::npos) {
            // The value is taken from after "Vertex=" (7 characters) to the end of the target, so
            // it must be the last parameter. Encoded commas are turned back before comparing, and
            // the expected text loses its 3-character prefix "13&", which is not sent as part of
            // the value.
            std::string value = t.substr(t.find("Vertex=") + 7);
            for (size_t at; (at = value.find("%2C")) != std::string::npos;) value.replace(at, 3, ",");
            EXPECT_EQ(value, expected.substr(3));
            found = true;
        }
    EXPECT_TRUE(found) << sim.log();

    // Select All, then a cancelled drag restores it.
    page->selectAllButton()->sendActions(kit::TouchUpInside);
    EXPECT_EQ(page->committedRegion(), (RegionCorners{{0, 0}, {shown.width(), shown.height()}}));
    fingers.drag(onPicture(*page, {10, 10}), onPicture(*page, {50, 50}), 0.3, 10, false);
    kit::TouchSet none;
    // The touch set is empty, so restoring cannot depend on which touches were cancelled. The
    // layer must return to the Select All region, not stay on the square from 10 to 50.
    page->touchesCancelled(none, kit::Event{});
    EXPECT_EQ(page->regionLayer()->frame(), page->singleImageView()->bounds());
}

TEST_F(RegionPage, WithoutAResolutionThePictureShowsAndApplySendsNothing) {
    PreviewViewController* page = open(0, 0, "1,2,3,4");
    ASSERT_TRUE(page) << sim.log();
    ASSERT_FALSE(page->singleImageView()->image().isNull());
    // 1920 x 1080 stored halved: the picture's own proportions.
    EXPECT_DOUBLE_EQ(page->singleImageView()->frame().height(), window->bounds().width() * 270 / 480);
    // The vertex "1,2,3,4" is readable, but without a resolution there is no scale to place it, so
    // the layer stays hidden.
    EXPECT_TRUE(page->regionLayer()->isHidden());
    // Called directly, so the refusal is tested in the action itself and does not hang on the
    // state of a button.
    page->applyAction();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(facetest::countContaining(facetest::targets(sim), "Region.Vertex"), 0u);
}

}  // namespace
