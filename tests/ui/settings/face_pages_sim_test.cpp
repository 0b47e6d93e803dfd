// The face, plate and LED pages and the plate entry over the real face screen, its command
// channel and a device session, against the simulated face and plate cameras: the settings
// buttons, Apply of each page, the LED page's changed values, and plate entries made, edited and
// read back with their remarks; the plate entry's time page hands its texts back.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/AlertController.h"
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/face_sim_support.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/PlateEntry.h"

namespace {

namespace fs = std::filesystem;
using analytics::FaceListViewController;
using settings::FaceRow;

// The face screen's host over a real device session (the command channel's tests' own), and as
// the home screen's host it pushes the settings form over the screen.
class FormOpeningHost final : public facetest::FaceHost {
public:
    using FaceHost::FaceHost;
    // Pushes the form set up as the configuration page. The form gets shared ownership of the
    // screen, so it can write its values back after an Apply.
    bool openConfigForm(FaceListViewController& screen) override {
        return push(screen, [&](DetailTableViewController& form) { form.setUpConfigPage(shared(screen)); });
    }
    // A negative row means a new entry and reaches the form as an empty optional; any other row
    // passes that row's list text, from which the form fills its fields. The two must stay apart,
    // because an update needs the ID held in the row text.
    bool openPlateEntry(FaceListViewController& screen, int row) override {
        return push(screen, [&](DetailTableViewController& form) {
            form.setUpPlateEntry(shared(screen), row < 0 ? std::nullopt : std::optional<std::string>(screen.rowText(row)));
        });
    }
    // Handed to each form that push() makes, so it has to be set before the first page opens; the
    // fixture's open() does this right after creating the host.
    std::shared_ptr<DetailFormHost> formHost;

private:
    // shared_from_this() gives a pointer to a base type, hence the cast back down. It works only
    // while the screen is owned by a shared_ptr, as the fixture's screen is.
    static std::shared_ptr<FaceListViewController> shared(FaceListViewController& screen) {
        return std::static_pointer_cast<FaceListViewController>(screen.shared_from_this());
    }
    // The form is set up before it goes onto the navigation stack, so it already knows which page
    // it is when it is first shown. The stack then holds it; the local pointer ends with the call.
    template <class F> bool push(FaceListViewController& screen, F setUp) {
        auto form = kit::make<DetailTableViewController>(formHost, 0);
        setUp(*form);
        screen.navigationController()->pushViewController(form, true);
        return true;
    }
};

// The home screen's side of the form: the plate entry's time page.
class TimePageHost final : public DetailFormHost {
public:
    // The form is passed twice, once as the controller to push from and once as the shared pointer
    // the page works with. The page is kept so a test can turn its pickers, and a null page is
    // reported as not opened.
    bool openPlateTimePage(const std::shared_ptr<DetailTableViewController>& form, bool validTime,
                           const std::string& text) override {
        timePage = DLTimeTableViewController::pushPlatePage(*form, form, validTime, text);
        return timePage != nullptr;
    }
    std::shared_ptr<DLTimeTableViewController> timePage;
};

// The path is relative to the working directory, so the tests have to run from a directory three
// levels below the one that holds tools/.
std::string scenarioFile(const std::string& name) {
    return testsupport::readFile("../../../tools/devsim/scenarios/" + name);
}

// Fixture that puts the real screen on a navigation stack in a window and connects it to a
// simulated device on the local host. A test calls open() first, then openPage(), acts on the
// form, waits with waitCommand() and compares the request targets the simulator captured. State
// lives in two places, the form's own configuration copy and the screen's, and several tests check
// that an Apply carries the values from one to the other.
class FacePagesSim : public ::testing::Test {
protected:
    // Animations are a global setting, so the destructor turns them back on for whatever test runs
    // next in the process.
    FacePagesSim() { kit::setAnimationsEnabled(false); }
    // The order matters: the host is joined first, then the window lets go of its root and the
    // main loop is drained while the screen still exists. The second drain runs what releasing the
    // screen, stack and window may have queued. Host and window can still be null if a test
    // stopped early in open().
    ~FacePagesSim() override {
        kit::setAnimationsEnabled(true);
        if (host) host->join();
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        screen.reset();
        navigation.reset();
        window.reset();
        kit::RunLoop::main().runUntilIdle();
        std::error_code ec;
        // The error_code overload is used because an exception must not leave a destructor; a
        // folder that can't be removed is simply left behind.
        fs::remove_all(folder_, ec);
    }

    // Starts a simulator for the scenario, builds the screen over it and returns once the first
    // list has loaded. It can be called again in one test, but the pages of the previous round
    // must be popped and its host joined first, since the simulator, host and screen are replaced
    // here.
    void open(const std::string& scenario, bool plate, bool alarmOut = true) {
        sim = std::make_unique<testsupport::DevSim>(scenarioFile(scenario));
        ASSERT_TRUE(sim->ok()) << sim->error();
        // The process ID keeps test processes running side by side out of each other's folders. A
        // second open() in the same process uses the same folder again, which create_directories
        // accepts.
        folder_ = fs::temp_directory_path() / ("facepages-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        host = std::make_shared<FormOpeningHost>(folder_.string());
        host->formHost = formHost;
        auto entry = testsupport::makeEntry(0, "127.0.0.1", sim->port());
        entry->setPassword("admin123");
        screen = kit::make<FaceListViewController>(host);
        // The device entry and the mode flags are set before the screen is pushed, so they are in
        // place when the screen comes up and loads its list.
        screen->curItem = entry;
        screen->bLPRMode = plate;
        screen->bFREvents = true;
        screen->bAlarmOutSupport = alarmOut;
        navigation = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->bListLoading; })) << sim->log();
        // The list load has already sent requests. Dropping them here lets a test compare the
        // captured targets with exactly what its own actions caused.
        sim->clearCaptured();
    }

    // The screen's detail button (the configuration page), its Add (a new plate entry) or a tap
    // on list row `row` (that plate entry).
    std::shared_ptr<DetailTableViewController> openPage(bool plateEntry = false, int row = -1) {
        if (!plateEntry)
            screen->detailClick();
        else if (row < 0)
            screen->addAction();
        else
            screen->didSelectRow(*screen->table(), kit::IndexPath{0, row});
        kit::RunLoop::main().runUntilIdle();
        // Gives null when the tap did not bring up a form, so callers check the result before
        // using it. The shared pointer returned keeps the form alive after it leaves the stack,
        // which lets a test still read its values then.
        auto* form = dynamic_cast<DetailTableViewController*>(top());
        return form ? std::static_pointer_cast<DetailTableViewController>(form->shared_from_this()) : nullptr;
    }
    // Pumps the main loop until the screen's network action has ended, and gives false if that
    // doesn't happen in time. It must follow the tap or Apply that starts the command.
    bool waitCommand() {
        return testsupport::pumpUntil([&] { return !screen->bNetworkAction; });
    }
    kit::ViewController* top() const { return navigation->topViewController(); }
    // The row brought into view first (the table builds only the cells it shows).
    static kit::Switch* rowSwitch(DetailTableViewController& form, int section, int row) {
        form.table()->scrollToRow(kit::IndexPath{section, row}, kit::TableView::ScrollPosition::Top, false);
        form.table()->layoutIfNeeded();
        return form.faceRowSwitch(section, row);
    }
    std::vector<std::string> targets() const { return testsupport::capturedTargets(*sim); }
    // Types `text` into the field of `tag` as the user would and ends editing.
    static void type(DetailTableViewController& form, int tag, const std::string& text) {
        // The meaning of a tag depends on the page: kTagAddress is the server address on the LED
        // page but the plate on the plate entry, where kTagName is the remarks field.
        kit::TextField* field = form.fieldWithTag(tag);
        ASSERT_NE(field, nullptr) << tag;
        field->becomeFirstResponder();
        field->setText(text);
        field->resignFirstResponder();
    }

    // Declared first and therefore destroyed last, so the simulated device is still there while
    // the host and the screen go away.
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<FormOpeningHost> host;
    // Made together with the fixture, so one time page host serves every open() and a test can
    // reach the page through it.
    std::shared_ptr<TimePageHost> formHost = std::make_shared<TimePageHost>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<FaceListViewController> screen;
    fs::path folder_;
};

const std::string kConfig = "/cgi-bin/user/Config.cgi?";

// The same row can lead to different page modes: HTTP opens mode 5 for a plate camera and mode 7
// for a face camera, while the form's view state is 23 for both.
TEST_F(FacePagesSim, SettingsButtonsReadFirstThenOpenTheirPage) {
    struct Case {
        const char* scenario;
        bool plate;
        FaceRow row;
        const char* request;  // the read of an unread setting
        int mode, viewState;
    } cases[] = {
        {"plate-camera.json", true, FaceRow::AlarmOut, "action=get&category=Misc.External.DO.*", 2, 21},
        {"plate-camera.json", true, FaceRow::RereDizi, "action=get&category=Notification.RereDizi.Device.*", 3, 22},
        {"plate-camera.json", true, FaceRow::Http, "action=get&category=Notification.HTTP.*", 5, 23},
        {"face-camera.json", false, FaceRow::AccessControl, "action=get&category=Misc.External.AccessControl.*", 9, 28},
        {"face-camera.json", false, FaceRow::Http, "action=get&category=Notification.HTTP.*", 7, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(settings::faceRowLabel(c.row));
        // A fresh screen and device for each case, because what has been read is remembered and
        // would hide the first read of a later case that uses the same setting.
        open(c.scenario, c.plate);
        auto form = openPage();
        ASSERT_NE(form, nullptr);
        const auto& white = form->faceLayout()[1].rows;
        const int row = int(std::find(white.begin(), white.end(), c.row) - white.begin());
        // A kind of row that the layout lacks makes find return the end, so row would equal the
        // size; this check stops the test before that index reaches faceRowButton.
        ASSERT_LT(row, int(white.size()));
        kit::Button* button = form->faceRowButton(1, row);
        ASSERT_NE(button, nullptr);
        button->sendActions(kit::TouchUpInside);
        ASSERT_TRUE(waitCommand());
        EXPECT_EQ(targets(), std::vector<std::string>{kConfig + c.request});
        auto* page = dynamic_cast<AccountTableViewController*>(top());
        ASSERT_NE(page, nullptr) << "the page opens after the read";
        EXPECT_EQ(page->iMode, c.mode);
        // The page refers to the form and the screen through weak pointers, so lock() is needed to
        // compare them with the owners held here.
        EXPECT_EQ(page->detailParentView.lock(), form);
        EXPECT_EQ(page->faceParentView.lock(), screen);
        EXPECT_EQ(form->getViewStatus(), c.viewState);

        // Read once: the next tap opens the page without asking the device.
        navigation->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
        // Clears the first read, so an empty list after the second tap proves that this tap sent
        // nothing.
        sim->clearCaptured();
        form->faceRowButton(1, row)->sendActions(kit::TouchUpInside);
        kit::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(targets().empty());
        EXPECT_NE(dynamic_cast<AccountTableViewController*>(top()), nullptr);
        // Takes both the settings page and the form off the stack and drains the loop before the
        // host is joined, as the next open() replaces everything they refer to.
        navigation->popToRootViewController(false);
        kit::RunLoop::main().runUntilIdle();
        host->join();
    }
}

TEST_F(FacePagesSim, AFaceCameraWithoutAlarmOutputShowsThreeListRows) {
    open("face-camera.json", false, false);
    auto form = openPage();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->table()->numberOfSections(), 4);
    // Sections 1 to 3 are the white, black and visitor lists. With an output each has four rows;
    // without one the access control row goes, leaving three. Section 0 holds the general settings
    // and isn't affected.
    for (int section = 1; section < 4; ++section) EXPECT_EQ(form->table()->numberOfRows(section), 3);
    EXPECT_EQ(form->title(), "Face Recognition");
}

TEST_F(FacePagesSim, ApplySendsTheWholeConfigurationAndLeaves) {
    open("face-camera.json", false);
    auto form = openPage();
    ASSERT_NE(form, nullptr);
    // Record of the visitor list (section 3, row 3) on.
    kit::Switch* record = rowSwitch(*form, 3, 3);
    ASSERT_NE(record, nullptr);
    record->setOn(true);
    // The action is sent by hand to stand for the user's flip, so that the form's handler copies
    // the new state into its configuration.
    record->sendActions(kit::ValueChanged);
    form->applyAction();
    ASSERT_TRUE(waitCommand());
    // One switch was flipped, yet the complete set of values goes out. The comparison covers the
    // full text, so it also pins the order of the keys.
    EXPECT_EQ(targets(), std::vector<std::string>{
        kConfig + "action=set&VideoAnalytics.FR.Enable=ON&VideoAnalytics.FR.Display=NAME&VideoAnalytics.FR.Interval=100"
                  "&VideoAnalytics.FR.WhiteList.Push=ON&VideoAnalytics.FR.WhiteList.AccessControl=OFF"
                  "&VideoAnalytics.FR.WhiteList.HTTP=OFF&VideoAnalytics.FR.WhiteList.Record=OFF"
                  "&VideoAnalytics.FR.BlackList.Push=ON&VideoAnalytics.FR.BlackList.AccessControl=OFF"
                  "&VideoAnalytics.FR.BlackList.HTTP=OFF&VideoAnalytics.FR.BlackList.Record=OFF"
                  "&VideoAnalytics.FR.VisitorList.Push=OFF&VideoAnalytics.FR.VisitorList.AccessControl=OFF"
                  "&VideoAnalytics.FR.VisitorList.HTTP=OFF&VideoAnalytics.FR.VisitorList.Record=ON"});
    EXPECT_EQ(top(), screen.get()) << "the page left";
    // The flip changed the form's copy; after the device accepted the command, the screen's copy
    // must hold the value too, as later pages start from it.
    EXPECT_EQ(screen->frConfig.bVisitorRecord, 1);
}

TEST_F(FacePagesSim, ChoiceListHandBacksChangeTheRecordAndApply) {
    open("plate-camera.json", true);
    auto form = openPage();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), "License Plate Recognition");
    // A text that is too long is cut, not refused: of 70 characters 63 remain. The next call then
    // replaces the text completely.
    form->setFaceDisplayString(std::string(70, 'P'));
    EXPECT_EQ(std::string(form->lprConfig.display).size(), 63u);
    form->setFaceDisplayString("PLATE,NAME");
    form->setLPRLevel("HIGH");
    form->applyAction();
    ASSERT_TRUE(waitCommand());
    ASSERT_EQ(targets().size(), 1u);
    // The search text begins and ends with "&", so the display and level values must match in full
    // and not merely as the start of longer ones.
    EXPECT_NE(targets()[0].find("&VideoAnalytics.LPR.Display=PLATE,NAME&VideoAnalytics.LPR.Level=HIGH"
                                "&VideoAnalytics.LPR.LEDScroller.Enable=ON&"),
              std::string::npos)
        << targets()[0];
    EXPECT_STREQ(screen->lprConfig.level, "HIGH");
}

// The rows' choice lists show the form's values and hand the choice back on leaving.
TEST_F(FacePagesSim, RowChoiceListsShowAndChangeTheFormsValues) {
    // Finds the row by its kind, because its section and index differ between the face, plate and
    // LED layouts, then taps its button. The pointer returned is not an owning one: the list
    // belongs to the navigation stack and must not be used after leave() has popped it.
    auto openList = [&](DetailTableViewController& form, FaceRow which) -> CheckListController* {
        const auto layout = form.faceLayout();
        for (int section = 0; section < int(layout.size()); ++section) {
            const auto& rows = layout[size_t(section)].rows;
            const int row = int(std::find(rows.begin(), rows.end(), which) - rows.begin());
            if (row == int(rows.size())) continue;
            form.table()->scrollToRow(kit::IndexPath{section, row}, kit::TableView::ScrollPosition::Top, false);
            form.table()->layoutIfNeeded();
            kit::Button* button = form.faceRowButton(section, row);
            if (!button) break;
            button->sendActions(kit::TouchUpInside);
            kit::RunLoop::main().runUntilIdle();
            return dynamic_cast<CheckListController*>(top());
        }
        ADD_FAILURE() << "no button for the row";
        return nullptr;
    };
    // Popping the list is what hands the choice back to the form, so the form's values are checked
    // after this call and not after selectRow().
    auto leave = [&] {
        navigation->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
    };
    // Collects the texts of the marked entries in list order, so a single choice gives one text
    // and the display list can give several.
    auto marked = [](CheckListController& list) {
        std::vector<std::string> on;
        for (size_t i = 0; i < list.entries().size(); ++i)
            if (list.isMarked(int(i))) on.push_back(list.entries()[i]);
        return on;
    };

    open("face-camera.json", false);
    auto face = openPage();
    ASSERT_NE(face, nullptr);
    CheckListController* list = openList(*face, FaceRow::Interval);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dataKind, 24);
    EXPECT_EQ(marked(*list), std::vector<std::string>{"100"});
    list->selectRow(5);  // 300
    leave();
    EXPECT_EQ(face->frConfig.interval, 300u);
    list = openList(*face, FaceRow::Display);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"NAME", "CARD", "LIST"}));
    EXPECT_EQ(marked(*list), std::vector<std::string>{"NAME"});
    // The display list takes several choices: row 1 is added to the NAME already marked and the
    // result is joined with a comma, "NAME,CARD". The interval list above replaced its value
    // instead.
    list->selectRow(1);
    leave();
    EXPECT_STREQ(face->frConfig.display, "NAME,CARD");
    // The face round is taken down completely before open() builds the plate camera's screen.
    navigation->popToRootViewController(false);
    kit::RunLoop::main().runUntilIdle();
    host->join();

    open("plate-camera.json", true);
    auto plate = openPage();
    ASSERT_NE(plate, nullptr);
    list = openList(*plate, FaceRow::Level);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dataKind, 25);
    EXPECT_EQ(list->entries().size(), 3u);
    EXPECT_TRUE(list->isMarked(0)) << "normal";
    list->selectRow(2);
    leave();
    EXPECT_STREQ(plate->lprConfig.level, "HIGH");

    // The LED page is a second form on top of the configuration page, so the choice made there is
    // read from that form and not from the one below.
    plate->ledSettingClicked();
    kit::RunLoop::main().runUntilIdle();
    auto* led = dynamic_cast<DetailTableViewController*>(top());
    ASSERT_NE(led, nullptr);
    list = openList(*led, FaceRow::LedAction);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dataKind, 30);
    // These are the values as the device gets them, without the space that the form's label shows
    // in "Scroll Left".
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"ScrollLeft", "ScrollUp", "Static"}));
    list->selectRow(2);
    leave();
    EXPECT_EQ(led->getLedActionValue(), "Static");
}

TEST_F(FacePagesSim, TheLedPageSendsOnlyWhatChanged) {
    open("plate-camera.json", true);
    auto config = openPage();
    config->ledSettingClicked();
    kit::RunLoop::main().runUntilIdle();
    auto* led = dynamic_cast<DetailTableViewController*>(top());
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->title(), "LED Scroller");
    EXPECT_EQ(config->getViewStatus(), 26);
    // On the LED page the edit name is the module, and it becomes part of the keys sent, as in
    // Misc.LEDScroller.LED1.Port.
    EXPECT_EQ(led->editName, "LED1");
    EXPECT_EQ(led->fieldWithTag(settings::kTagPort)->text(), "5005");

    // Unchanged: the page closes and the device hears nothing.
    led->applyAction();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(top(), config.get());
    EXPECT_TRUE(targets().empty());

    config->ledSettingClicked();
    kit::RunLoop::main().runUntilIdle();
    // The first LED form was popped by its Apply, so the old pointer is no longer valid and the
    // new page has to be fetched from the stack.
    led = dynamic_cast<DetailTableViewController*>(top());
    ASSERT_NE(led, nullptr);
    // An emptied X is refused before anything is sent.
    type(*led, settings::kTagLedX, "");
    led->applyAction();
    kit::RunLoop::main().runUntilIdle();
    ASSERT_NE(led->msgAlert, nullptr);
    EXPECT_EQ(led->msgAlert->message(), "The <X> is invalid!");
    EXPECT_TRUE(targets().empty());
    led->closeMessageAlertView();

    // X goes back to 0, the value the device already has. It was edited twice but ends unchanged,
    // which is why the command below names the port and the action and not StartX.
    type(*led, settings::kTagLedX, "0");
    type(*led, settings::kTagPort, "6000");
    led->setLedActionValue("ScrollUp");
    led->applyAction();
    ASSERT_TRUE(waitCommand());
    EXPECT_EQ(targets(), std::vector<std::string>{kConfig + "action=set&Misc.LEDScroller.LED1.Port=6000"
                                                            "&Misc.LEDScroller.LED1.Action=ScrollUp"});
    EXPECT_EQ(top(), config.get());
    // A successful Apply updates two copies: the screen's record and that of the configuration
    // page underneath, from which the LED page is opened again.
    EXPECT_EQ(screen->lprConfig.ledData.ledPort, 6000u);
    EXPECT_STREQ(config->lprConfig.ledData.pLEDAction, "ScrollUp");
}

TEST_F(FacePagesSim, PlateEntriesAreMadeEditedAndReadBackWithTheirRemarks) {
    open("plate-camera.json", true);
    // The remarks mix a two-byte character with "+", "/", "=" and "?", which would be misread in a
    // query string if they were sent without encoding.
    const std::string remarks = "Gate \xC3\xBC +/= ?";
    auto form = openPage(true);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->editList, "WHITE");
    type(*form, settings::kTagUser, "Ann");
    type(*form, settings::kTagAddress, "ZZ100");
    type(*form, settings::kTagName, remarks);

    // The daily period through the time page: start 08:00:00, end one second later.
    form->openPlateTimePage(false);
    kit::RunLoop::main().runUntilIdle();
    auto page = formHost->timePage;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Daily");
    EXPECT_EQ(page->timePicker(0)->selectedRow(0), 0);
    EXPECT_EQ(page->timePicker(2)->selectedRow(0), 23);
    // The components are hour, minute and second. The start needs just its hour changed, since its
    // minute and second are already 0; the end began at 23:59:59, so all three are turned to reach
    // 08:00:01.
    page->timePicker(0)->selectRow(8, 0, false);
    page->timePicker(2)->selectRow(8, 0, false);
    page->timePicker(2)->selectRow(0, 1, false);
    page->timePicker(2)->selectRow(1, 2, false);
    navigation->popViewController(false);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(form->editPeriod, "08:00:00-08:00:01");

    // Start equal to end is refused.
    form->setLPRPeriod("08:00:00-08:00:00");
    form->applyAction();
    kit::RunLoop::main().runUntilIdle();
    ASSERT_NE(form->msgAlert, nullptr);
    EXPECT_EQ(form->msgAlert->message(), "The <Daily> is invalid!");
    form->closeMessageAlertView();
    EXPECT_TRUE(targets().empty());

    form->setLPRPeriod("08:00:00-08:00:01");
    form->applyAction();
    ASSERT_TRUE(waitCommand());
    ASSERT_EQ(targets().size(), 1u);
    const std::string encoded = settings::encodeRemarks(remarks);
    // The date is taken from the form because the default depends on the year, while the time of
    // day is fixed. The space between them arrives as %20, as the target is captured in its
    // encoded form.
    EXPECT_EQ(targets()[0], "/cgi-bin/supervisor/LPR.cgi?action=new&username=Ann&plate=ZZ100&list=WHITE"
                            "&daily=08:00:00-08:00:01&valid_time=" + form->editValidTime.substr(0, 10) +
                                "%2023:59:59&wday=0,1,2,3,4,5,6&remarks=" + encoded);
    EXPECT_EQ(top(), screen.get());
    EXPECT_TRUE(screen->bNeedReloadList);

    // The list read again holds the entry; it opens with its remarks intact.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->bListLoading; }));
    // The position of the new entry isn't assumed; the row is searched by its plate, and -1
    // remains if the list doesn't hold it.
    int row = -1;
    for (int i = 0; i < screen->rowCount(); ++i)
        if (screen->rowText(i).find("Plate=ZZ100") != std::string::npos) row = i;
    ASSERT_GE(row, 0);
    form = openPage(true, row);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->editRemarks, remarks);
    EXPECT_EQ(form->editPeriod, "08:00:00-08:00:01");
    // For an existing entry the edit name is the ID. The request for the new entry carried none,
    // so it can be learned only from the list read afterwards.
    const std::string uid = form->editName;

    // Update: the list node becomes the form's entry text, read back the same.
    sim->clearCaptured();
    type(*form, settings::kTagAddress, "ZZ101");
    form->applyAction();
    ASSERT_TRUE(waitCommand());
    ASSERT_EQ(targets().size(), 1u);
    // rfind with position 0 tests whether the target starts with this text. The "&" at its end
    // makes sure the plate is exactly ZZ101.
    EXPECT_EQ(targets()[0].rfind("/cgi-bin/supervisor/LPR.cgi?action=update&userID=" + uid + "&username=Ann&plate=ZZ101&", 0),
              0u)
        << targets()[0];
    EXPECT_EQ(top(), screen.get());
    const settings::PlateEntry updated = settings::parsePlateEntry(screen->rowText(row));
    EXPECT_EQ(updated.plate, "ZZ101");
    EXPECT_EQ(updated.remarks, remarks);
}

TEST_F(FacePagesSim, TheValidTimePageHandsBackItsText) {
    open("plate-camera.json", true);
    auto form = openPage(true);
    ASSERT_NE(form, nullptr);
    // A fixed time whose parts all differ, so a picker component mixed up with another would show:
    // seconds are 6, while the hour is 4 and the minute 5.
    form->setLPRValidTime("2030-02-03 04:05:06");
    form->openPlateTimePage(true);
    kit::RunLoop::main().runUntilIdle();
    auto page = formHost->timePage;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(form->getViewStatus(), 19);
    EXPECT_EQ(page->title(), "Effective End Time");
    EXPECT_EQ(page->timePicker(1)->selectedRow(2), 6);
    // Turning the hour alone must leave the rest as it was: 04:05:06 becomes 23:05:06 and the date
    // stays.
    page->timePicker(1)->selectRow(23, 0, false);
    navigation->popViewController(false);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(form->editValidTime, "2030-02-03 23:05:06");
}

}  // namespace
