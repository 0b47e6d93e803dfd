// The person editor through the real face screen and device session against the simulated face
// camera (tools/devsim/scenarios/face-commands.json): opened from a list row and from Add, its
// Apply as an update or a creation with uploaded photos, a photo's delete, and a capture's
// temporary person discarded when the editor is left.
#include <gtest/gtest.h>

#include <cstdio>

#include "BuildPaths.h"
#include "face_sim_support.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceDetailViewController.h"

using namespace facetest;
using analytics::FaceDetailViewController;

namespace {

// The face screen's host keeping its alerts, so a test can answer them.
class AlertingHost : public FaceHost {
public:
    using FaceHost::FaceHost;
    // The base call comes first because the move afterwards empties `alert`. Both records grow
    // together: the text in `alerts` and the answerable alert in `shown`.
    void presentAlert(kit::ViewController& screen, std::shared_ptr<kit::AlertController> alert) override {
        FaceHost::presentAlert(screen, alert);
        shown.push_back(std::move(alert));
    }
    std::vector<std::shared_ptr<kit::AlertController>> shown;
};

// "WxH" of a picture file as ffprobe reads it.
std::string probeSize(const std::string& path) {
    // The csv options join the two values with "x" and leave out the section name, giving for
    // example "360x640". The path stands in single quotes, so it must not contain one itself.
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" + path + "'";
    std::string out;
    // If the pipe cannot be opened, or ffprobe is not installed, the result is an empty string and
    // the comparison in the test fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class PersonEditorSim : public ::testing::Test {
protected:
    // Starts the simulated camera, shows the list screen and waits for its first load. Everything
    // a test finds in sent() afterwards comes from its own actions.
    void SetUp() override {
        sim = std::make_unique<testsupport::DevSim>(
            testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/face-commands.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
        host = std::make_shared<AlertingHost>(dir.path());
        screen = kit::make<analytics::FaceListViewController>(host);
        screen->curItem = faceCameraEntry(sim->port());
        window = kit::make<kit::Window>();
        navigation = showInWindow(*window, screen);
        // Both flags have to be clear: the list may still be loading, or a command may still be
        // running. The simulator's log goes into the failure message.
        ASSERT_TRUE(pump([&] { return !screen->bListLoading && !screen->bNetworkAction; })) << sim->log();
        // Drops the requests of the first load, which would otherwise mix with the ones a test
        // counts.
        sim->clearCaptured();
    }
    void TearDown() override {
        // Workers are joined before the loop runs, so what they posted is handled while the screen
        // and the host still exist.
        host->join();
        kit::RunLoop::main().runUntilIdle();
    }

    // Up to 20000 rounds of at least 1 ms, so it gives up after 20 seconds or more. The loop is
    // emptied before each check.
    bool pump(const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i) {
            kit::RunLoop::main().runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::shared_ptr<FaceDetailViewController> editor() const {
        // The cast gives null when another controller, such as the list itself, is on top. The
        // returned pointer shares ownership, so a test can still look at the editor after it was
        // popped.
        return std::dynamic_pointer_cast<FaceDetailViewController>(navigation->topViewController()->shared_from_this());
    }
    // Opens the editor of list row `row` (after its photos were fetched), or a new one.
    std::shared_ptr<FaceDetailViewController> open(int row) {
        // A negative row stands for the Add button.
        if (row < 0) {
            screen->addAction();
        } else {
            screen->didSelectRow(*screen->table(), kit::IndexPath{0, row});
        }
        // The ASSERT macros return without a value and cannot be used in this function. If no
        // editor appears, the result is null and the caller's ASSERT_TRUE(e) stops the test.
        EXPECT_TRUE(pump([&] { return editor() != nullptr && !screen->bNetworkAction; })) << "no editor";
        host->join();  // the list's photo fetches
        kit::RunLoop::main().runUntilIdle();
        // Cleared only after the photo fetches are joined; a late fetch would otherwise count as a
        // request of the test.
        sim->clearCaptured();
        auto e = editor();
        // Asks for the view before the tests read the editor's fields and tiles.
        if (e) e->view();
        return e;
    }
    // Applies and waits for the command's finish.
    void apply(FaceDetailViewController& e) {
        e.applyAction();
        // Also returns at once when the editor refused the form, since no command is running then.
        // It tells that the command ended, not how.
        ASSERT_TRUE(pump([&] { return !screen->bNetworkAction; }));
    }
    std::vector<std::string> sent() const { return targets(*sim); }
    // Walks the screen's linked list and returns the first entry with this UID. Nodes without text
    // are skipped, and an unknown UID gives an empty string.
    std::string listText(const std::string& uid) const {
        for (auto* node = screen->pList; node; node = node->pNext)
            if (node->pText && analytics::entryValue(node->pText, "UID") == uid) return node->pText;
        return {};
    }

    apptest::TempDir dir;
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AlertingHost> host;
    std::shared_ptr<analytics::FaceListViewController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(PersonEditorSim, APersonOfTheListIsShownAndUpdated) {
    auto e = open(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nameField()->text(), "Ann");
    EXPECT_EQ(e->cardField()->text(), "1001");
    EXPECT_EQ(e->similarityField()->text(), "80");
    EXPECT_EQ(e->remarksField()->text(), "Ann");
    EXPECT_EQ(e->listButton()->currentTitle(), "White");
    // Two photos, each with its delete button, and the add tile hinting the third pose.
    ASSERT_EQ(e->imgViewArr.size(), 2u);
    EXPECT_EQ(e->imgViewArr[0]->fileName, "12_0.jpg");
    EXPECT_TRUE(e->imgViewArr[0]->delButton && e->imgViewArr[1]->delButton);
    EXPECT_FALSE(e->imgViewArr[0]->image().isNull()) << "the cached photo is shown";
    ASSERT_TRUE(e->addImageView && e->addImageView->superview());
    // Photos 0 and 1 are taken, so the hint is for index 2, "face_left".
    EXPECT_EQ(e->addImageView->image().name(), "face_left");
    // Two photos and the add tile make three pages.
    EXPECT_EQ(e->pageControl()->numberOfPages(), 3);

    e->nameField()->setText("Anna");
    e->remarksField()->setText("");
    apply(*e);
    // The request is matched as one string, so the order of the parameters counts too. Remarks
    // emptied in the form travel as "LQ__".
    EXPECT_EQ(countContaining(sent(), "action=update&userID=12&username=Anna&card=1001&similarity=80&list=WHITE&remarks=LQ__"),
              1u)
        << testing::PrintToString(sent());
    // The new values must arrive in two places: in the text the editor holds and, checked next, in
    // the list's own entry.
    EXPECT_EQ(analytics::entryValue(e->currentPersonText(), "Username"), "Anna");
    EXPECT_EQ(analytics::entryValue(listText("12"), "Remarks"), "LQ__") << "the list row follows";
    EXPECT_TRUE(host->alerts.empty()) << testing::PrintToString(host->alerts);
}

// Breaks one field at a time and restores it, so each alert can only come from the field of its
// own case. 4294967296 is one above the largest card number, and 129 remarks characters are one
// too many.
TEST_F(PersonEditorSim, InvalidFieldsAreToldAndSendNothing) {
    auto e = open(0);
    ASSERT_TRUE(e);
    struct Case {
        kit::TextField* field;
        std::string text, alert;
    } cases[] = {
        {e->nameField(), "An na", "The <Name> is invalid!"},
        {e->cardField(), "4294967296", "The <Card Number> is invalid!"},
        {e->similarityField(), "", "The <Similarity> is invalid!"},
        {e->remarksField(), std::string(129, 'r'), "The <Remarks> is invalid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        const std::string before = c.field->text();
        c.field->setText(c.text);
        // Emptied per case, so the size check below counts only this round's alert.
        host->shown.clear();
        e->applyAction();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_EQ(host->shown.size(), 1u);
        EXPECT_EQ(host->shown[0]->message(), c.alert);
        // Choosing OK must bring isAlertShow back to false before the next case applies again.
        EXPECT_TRUE(host->shown[0]->chooseAction("OK"));
        EXPECT_FALSE(e->isAlertShow);
        c.field->setText(before);
    }
    EXPECT_FALSE(screen->bNetworkAction);
    // Checked once after the loop: none of the four refused forms may have sent a request.
    EXPECT_TRUE(sent().empty()) << testing::PrintToString(sent());
}

TEST_F(PersonEditorSim, APhotoIsDeletedAfterTheQuestion) {
    auto e = open(0);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->imgViewArr.size(), 2u);
    // Acts as a tap on the second photo's button. The question is expected at once, without
    // running the loop, and nothing is deleted until "Yes" is chosen.
    e->imgViewArr[1]->delButton->sendActions(kit::TouchUpInside);
    ASSERT_EQ(host->shown.size(), 1u);
    EXPECT_EQ(host->shown[0]->message(), "Delete this item?");
    ASSERT_TRUE(host->shown[0]->chooseAction("Yes"));
    ASSERT_TRUE(pump([&] { return !screen->bNetworkAction; }));
    EXPECT_EQ(countContaining(sent(), "action=del&photo=12_1.jpg"), 1u) << testing::PrintToString(sent());
    ASSERT_EQ(e->imgViewArr.size(), 1u);
    EXPECT_FALSE(e->imgViewArr[0]->delButton) << "a single photo has no delete button";
    EXPECT_EQ(analytics::entryValue(e->currentPersonText(), "Photo"), "12_0.jpg");
    // The deletion has to reach three places: the camera, the editor's entry text and the cached
    // file on disk.
    EXPECT_FALSE(fs::exists(screen->facePhotoPath("12_1.jpg")));
}

TEST_F(PersonEditorSim, ANewPersonGoesUpWithItsPhotos640High) {
    auto e = open(-1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cardField()->text(), "0");
    EXPECT_EQ(e->similarityField()->text(), "50");
    ASSERT_TRUE(e->addImageView && e->addImageView->superview()) << "an empty new person offers the add tile";
    e->applyAction();
    ASSERT_EQ(host->shown.size(), 1u);
    // The name is still empty as well, yet the alert is about the photo, because that check comes
    // before the name's.
    EXPECT_EQ(host->shown[0]->message(), "Invalid photo!");
    host->shown[0]->chooseAction("OK");

    // One landscape and one portrait picture are scaled to a height of 640: 1920 * 640 / 1080 =
    // 1137.8, rounded to 1138, and 1080 * 640 / 1920 = 360. The file sizes below check both.
    e->addLocalPhoto(kit::Image::blank(1920, 1080, 1, kit::Color::gray(0.4)));
    e->addLocalPhoto(kit::Image::blank(1080, 1920, 1, kit::Color::gray(0.6)));
    EXPECT_EQ(e->imgViewArr.size(), 2u);
    e->nameField()->setText("Dan");
    apply(*e);
    const std::vector<std::string> s = sent();
    EXPECT_EQ(countContaining(s, "action=new&username=Dan&card=0&similarity=50&list=WHITE&remarks=LQ__"), 1u)
        << testing::PrintToString(s);
    // The photos go up under user ID 14, the same ID the entry carries afterwards, so creation has
    // to come first. A single add request covers both photos, seen as two captured parts.
    EXPECT_EQ(countContaining(s, "action=add&userID=14"), 1u) << testing::PrintToString(s);
    EXPECT_EQ(sim->captured("http", "part1").size() + sim->captured("http", "part2").size(), 2u);
    EXPECT_EQ(probeSize(host->appBackupTempPath() + "/tmp1.jpg"), "1138x640");
    EXPECT_EQ(probeSize(host->appBackupTempPath() + "/tmp2.jpg"), "360x640");
    EXPECT_NE(std::find(host->alerts.begin(), host->alerts.end(), "Create person succeed."), host->alerts.end())
        << testing::PrintToString(host->alerts);
    EXPECT_EQ(analytics::entryValue(e->currentPersonText(), "UID"), "14");
    // No uploaded photo may stay in the queue once the creation is through.
    EXPECT_TRUE(e->NewImageArray.empty());
}

TEST_F(PersonEditorSim, ACapturesPersonLeftUnsavedIsDiscarded) {
    auto e = open(-1);
    ASSERT_TRUE(e);
    // The form is untouched at this point, so the request carries defaults: the name "Temp", card
    // 0 and similarity 50.
    e->addTempLiveFace();
    ASSERT_TRUE(pump([&] { return !screen->bNetworkAction; }));
    EXPECT_EQ(countContaining(sent(), "action=new&username=Temp&card=0&similarity=50&list=WHITE&remarks=LQ__"), 1u)
        << testing::PrintToString(sent());
    ASSERT_TRUE(e->pTempItem) << testing::PrintToString(host->alerts);
    // The ID is read now because pTempItem is empty after the editor is left.
    const std::string uid = analytics::entryValue(*e->pTempItem, "UID").value_or("");
    EXPECT_EQ(e->imgViewArr.size(), 1u) << "the captured photo";
    EXPECT_FALSE(e->addImageView && e->addImageView->superview());

    // Leaving the editor is the only trigger here: the pop itself must send the deletion of the
    // temporary person. `e` keeps the editor alive for the check that follows.
    navigation->popViewController(false);
    ASSERT_TRUE(pump([&] { return !screen->bNetworkAction; }));
    EXPECT_EQ(countContaining(sent(), "action=del&userID=" + uid), 1u) << testing::PrintToString(sent());
    EXPECT_FALSE(e->pTempItem);
}

}  // namespace
