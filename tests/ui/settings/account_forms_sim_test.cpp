// The device-option forms, the log entry pages and the HTTP notification form on a window,
// sending through the real face command channel to the simulated face camera.
#include <gtest/gtest.h>

#include "account_form_support.h"
#include "form_support.h"
#include "device/CGIParseUtil.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "tests/ui/analytics/face_sim_support.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"

namespace {

using facetest::FaceScreen;

// The tests open the account form in one of its modes, type into its fields as a user does, apply
// it and compare the exact requests that reach the simulated camera, along with the alert shown.
// This JSON is that camera's starting state: its login, HTTP notification settings and log
// entries. The OptionForms fixture joins three parts: the form under test, a configuration page
// whose records the form edits, and a face or plate list screen that carries the command. Values
// are placed in the page's records before a form is opened, because the form takes its contents
// from them. A refused input shows up as an empty request list together with an alert text.
constexpr const char* kCamera = R"({"listeners": [{"name": "http", "protocol": "http"}],
  "http": {"auth": {"user": "admin", "password": "admin123"},
    "face": {"config": {
        "Notification.HTTP.MethodList": "GET;POST",
        "Notification.HTTP.Method": "POST",
        "Notification.HTTP.PostData": "YSsvPWI=",
        "Notification.HTTP.URL": "http://198.51.100.7/event",
        "Notification.HTTP.FRAlias.AliasList": "Name;Card;Time",
        "Notification.HTTP.FRAlias.Parameters": "Name;Time",
        "Notification.HTTP.FRAlias.Name": "who",
        "Notification.HTTP.FRAlias.Time": "when"},
      "persons": [], "plates": [],
      "face_log": [{"EventID": 1, "Timestamp": 1765965600, "Name": "Ann", "List": "WHITE", "EventType": "Face",
                    "Photo": "s1.jpg", "PhotoF": "b1.jpg", "PhotoPath": ""}],
      "plate_log": [{"EventID": 1, "Timestamp": 1765965600, "Username": "Carl", "Plate": "AB123", "List": "WHITE",
                     "Photo": "p1.jpg"}]},
    "default": {"body_lines": ["0", "OK"]}}})";

// The simulator and the page live as long as the test, while the list screens are locals of each
// test and refer to the simulator. Forms opened one after another therefore share the page's
// records, and a test that needs a known start has to write them again.
class OptionForms : public accounttest::FormWindow {
protected:
    ~OptionForms() override {
        // The page's texts are the page's to free; it is the opener here.
        for (char** text : {&page->lprConfig.pRereDiziUrl, &page->lprConfig.pRereDiziID, &page->lprConfig.pRereDiziToken}) {
            // A text that was never stored is null, for which delete[] does nothing, so tests that
            // leave these fields alone pass through here too.
            delete[] *text;
            *text = nullptr;
        }
    }
    // The form over `list` (and the configuration page, for the modes that edit its records).
    std::shared_ptr<AccountTableViewController> open(int mode, FaceScreen& list, const std::string& logItem = "") {
        // The parents and the log entry are set before show(), which pushes the form and lays it
        // out; set later, they would miss the building of its contents.
        auto form = kit::make<AccountTableViewController>(mode);
        form->faceParentView = list.screen;
        form->detailParentView = page;
        form->strLogItem = logItem;
        show(form);
        return form;
    }
    // Apply, and the end of the command it started (if any): the requests it made.
    std::vector<std::string> apply(AccountTableViewController& form, FaceScreen& list) {
        // Forgets earlier traffic, such as the requests of a previous case, so the returned list
        // belongs to this apply alone.
        sim->clearCaptured();
        form.applyAction();
        // When the form refuses its input no command starts, the flag is already clear and the
        // wait ends at once. Otherwise the main loop is pumped until the command is over, and the
        // join then waits for its thread before the captured requests are read.
        list.pumpUntil([&] { return !list.screen->bNetworkAction; });
        list.host->join();
        return facetest::targets(*sim);
    }

    std::unique_ptr<testsupport::DevSim> sim = std::make_unique<testsupport::DevSim>(kCamera);
    std::shared_ptr<formtest::RecordingHost> host = std::make_shared<formtest::RecordingHost>();
    std::shared_ptr<DetailTableViewController> page = formtest::openForm(host, false);
};

const std::string kSet = "/cgi-bin/user/Config.cgi?action=set";

TEST_F(OptionForms, DurationsOfAlarmOutputAndAccessControl) {
    ASSERT_TRUE(sim->ok()) << sim->error();
    FaceScreen faces(*sim), plates(*sim, true);
    // The typed and the shown text differ where the field refuses the input. An empty request list
    // means that the form stopped before sending and raised the alert instead.
    struct Case {
        const char* what;
        int mode;
        bool plate;
        std::string typed, shown;
        std::vector<std::string> requests;
        std::string alert;
    } cases[] = {
        {"plate, 0: no time limit", 2, true, "0", "0",
         {kSet + "&Misc.External.DO.Port1.Active=HIGH&Misc.External.DO.Manual.Duration=0"}, ""},
        {"plate, 1800", 2, true, "1800", "1800",
         {kSet + "&Misc.External.DO.Port1.Active=HIGH&Misc.External.DO.Manual.Duration=1800"}, ""},
        {"plate, 1801 cannot be typed", 2, true, "1801", "5",
         {kSet + "&Misc.External.DO.Port1.Active=HIGH&Misc.External.DO.Manual.Duration=5"}, ""},
        {"plate, empty", 2, true, "", "", {}, "The <Manual Duration> is invalid!"},
        {"face record", 2, false, "42", "42",
         {kSet + "&Misc.External.DO.Port1.Active=LOW&Misc.External.DO.Manual.Duration=42"}, ""},
        {"door, 0", 9, false, "0", "0",
         {kSet + "&Misc.External.AccessControl.Door.Active=N.C.&Misc.External.AccessControl.Door.Duration=0"
                 "&Misc.External.AccessControl.Exit.Active=High&Misc.External.AccessControl.Sensor.Active=off"},
         ""},
        {"door, 1800", 9, false, "1800", "1800",
         {kSet + "&Misc.External.AccessControl.Door.Active=N.C.&Misc.External.AccessControl.Door.Duration=1800"
                 "&Misc.External.AccessControl.Exit.Active=High&Misc.External.AccessControl.Sensor.Active=off"},
         ""},
        {"door, empty", 9, false, "", "", {}, "The <Duration Active> is invalid!"},
    };
    // Both records are refilled before each case because an applied form writes into them. The 5
    // is also what the refused 1801 falls back to: type() selects the old "5", the insertion is
    // turned down as a whole, the field still holds "5", and that is what gets sent.
    for (const Case& c : cases) {
        // Chooses the record that mode 2 edits. The two differ in their active level, so a plate
        // case sends HIGH and the face case LOW, which shows that the right one was used.
        page->isLPRConfig = c.plate;
        page->lprConfig.bAlarmoutActive = 1;
        page->lprConfig.wAlarmoutDuration = 5;
        page->frConfig.bAlarmoutActive = 0;
        page->frConfig.wAlarmoutDuration = 5;
        // Differs from both the alarm output's 5 and the typed 42, so a mix-up of the two
        // durations in the face record would be noticed.
        page->frConfig.wDoorDuration = 9;
        // The door and exit start at the opposite of what the requests expect. N.C. and High can
        // therefore come from the taps below alone, while the sensor is left untouched and is sent
        // as stored.
        device::storeText(page->frConfig.doorActive, "N.O.");
        device::storeText(page->frConfig.exitActive, "Low");
        device::storeText(page->frConfig.sensorActive, "off");
        FaceScreen& list = c.plate ? plates : faces;
        auto form = open(c.mode, list);
        if (c.mode == 9) {
            // The door's and the exit's segments, as a user taps them.
            for (auto [tag, index] : {std::pair{101, 1}, std::pair{301, 1}}) {
                auto* segment = form->view()->viewWithTagAs<kit::SegmentedControl>(tag);
                ASSERT_TRUE(segment) << tag;
                segment->setSelectedSegmentIndex(index);
                // The action is sent explicitly after the index is set, so that the form's handler
                // takes over the new choice.
                segment->sendActions(kit::ValueChanged);
            }
        }
        EXPECT_EQ(type(*form, 201, c.typed), c.shown) << c.what;
        EXPECT_EQ(apply(*form, list), c.requests) << c.what;
        EXPECT_EQ(alertText(*form), c.alert) << c.what;
        form->closeAlertView();
        // Picks the face record case, where the applied value must land in the alarm output's
        // duration and nowhere else.
        if (c.alert.empty() && c.mode == 2 && !c.plate) {
            EXPECT_EQ(page->frConfig.wAlarmoutDuration, 42) << c.what;
            EXPECT_EQ(page->frConfig.wDoorDuration, 9) << c.what << ": the door keeps its duration";
        }
    }
}

TEST_F(OptionForms, RereDiziSendsNothingForABadToken) {
    ASSERT_TRUE(sim->ok()) << sim->error();
    FaceScreen plates(*sim, true);
    page->isLPRConfig = true;
    auto form = open(3, plates);
    EXPECT_EQ(type(*form, 1001, "https://n.example.net/in"), "https://n.example.net/in");
    // The field turns down the whole insertion, not just the offending part, so the earlier
    // address stays as it was.
    EXPECT_EQ(type(*form, 1001, "https://n.example.net/in?a=b"), "https://n.example.net/in") << "no '='";
    type(*form, 2, "dev-9");
    type(*form, 102, "bad token");
    // The address and the ID are valid and the token is not. One bad field holds back the complete
    // command, yet the ID has already been copied to the page's record by then, while the refused
    // token leaves its pointer null.
    EXPECT_TRUE(apply(*form, plates).empty());
    EXPECT_EQ(alertText(*form), "The <Device Token> is invalid!");
    EXPECT_STREQ(page->lprConfig.pRereDiziID, "dev-9") << "what passed is kept";
    EXPECT_EQ(page->lprConfig.pRereDiziToken, nullptr);
    form->closeAlertView();

    // Correcting the token alone is enough: the form still holds the other two texts, and all
    // three go out in one request.
    type(*form, 102, "tok:9");
    EXPECT_EQ(apply(*form, plates),
              (std::vector<std::string>{kSet + "&Notification.RereDizi.Device.URL=https://n.example.net/in"
                                                "&Notification.RereDizi.Device.ID=dev-9&Notification.RereDizi.Device.Token=tok:9"}));
    EXPECT_STREQ(page->lprConfig.pRereDiziToken, "tok:9");
}

TEST_F(OptionForms, LogEntriesShowTheirPhotoOrNoPicture) {
    ASSERT_TRUE(sim->ok()) << sim->error();
    FaceScreen faces(*sim), plates(*sim, true);
    // An entry is a string of key=value pairs, and rows lists the expected name, time, plate or
    // card, and list. The timestamp 1765965600 is 2025-12-17 10:00:00 in UTC. The last entry
    // writes its keys as "timestamp" and "plate" in lower case, which must be found as well, and
    // its missing name and list give empty rows.
    struct Case {
        const char* what;
        bool plate;
        std::string entry;
        std::vector<std::string> rows;
        bool photo;
        kit::Size photoSize;  // of the image view; 0: the whole cell
    } cases[] = {
        {"plate", true, "EventID=1&Timestamp=1765965600&Name=Carl&Plate=AB123&List=WHITE&Photo=p1.jpg",
         {"Carl", "2025-12-17 10:00:00", "AB123", "WHITE"}, true, {}},
        {"face card event", false,
         "EventID=1&Timestamp=1765965600&Name=Ann&Card=77&List=black&EventType=Card&Photo=s1.jpg&PhotoF=b1.jpg&PhotoPath=",
         {"Ann", "2025-12-17 10:00:00", "77", "black"}, true, {128, 170}},
        {"plate without a photo", true, "EventID=2&timestamp=1765965600&plate=CD456", {"", "2025-12-17 10:00:00", "CD456", ""},
         false, {}},
    };
    for (const Case& c : cases) {
        FaceScreen& list = c.plate ? plates : faces;
        auto form = open(c.plate ? 4 : 8, list, c.entry);
        EXPECT_EQ(form->navigationItem().rightBarButtonItem(), nullptr) << c.what << ": read-only";
        // The photo arrives through the list's camera connection, so the image and the layout are
        // examined after loading has ended.
        ASSERT_TRUE(list.pumpUntil([&] { return !form->isLoadingPhoto(); })) << c.what;
        list.host->join();
        window->layoutIfNeeded();
        EXPECT_FALSE(nav->isNavigationBarHidden()) << c.what;
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(form->logValue(row), c.rows[size_t(row)])
                << c.what << " row " << row;
        if (c.photo) {
            ASSERT_TRUE(form->logPhotoView()) << c.what;
            EXPECT_GT(form->logPhotoView()->image().size().width, 0) << c.what << ": the photo from the camera";
            // A width of 0 in the table means that no fixed size is expected, so the check is made
            // for the card event's 128 by 170 alone.
            if (c.photoSize.width > 0) EXPECT_EQ(form->logPhotoView()->frame().size, c.photoSize) << c.what;
            EXPECT_FALSE(form->noPictureLabel()) << c.what;
        } else {
            ASSERT_TRUE(form->noPictureLabel()) << c.what;
            EXPECT_EQ(form->noPictureLabel()->text(),
                      "No Picture. Please insert a microSD card to save the captured pictures.");
            EXPECT_EQ(form->noPictureLabel()->frame().origin.y, 264) << c.what;
        }
    }
}

TEST_F(OptionForms, HttpNotificationRoundTrip) {
    ASSERT_TRUE(sim->ok()) << sim->error();
    FaceScreen faces(*sim);
    // Has to come before the form is opened, since the method and post data checked next are the
    // camera's values.
    ASSERT_TRUE(faces.run("20"));
    auto form = open(7, faces);
    EXPECT_EQ(form->curHttpMethod(), "POST");
    EXPECT_EQ(form->httpEdit.editPostData, "a+/=b") << "the device's standard Base64";
    EXPECT_EQ(form->numberOfSections(*form->table()), 5);

    // Post data may contain '+', '/', '=' and '&', which would break a query string if sent raw;
    // it travels encoded instead.
    EXPECT_EQ(type(*form, 1000, "x+y/z=w&v"), "x+y/z=w&v");
    form->aliasRemoveAction(3000);  // Name
    form->aliasAddAction();         // Name and Card are free: the list opens
    auto* list = dynamic_cast<CheckListController*>(nav->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"Name", "Card"}));
    // Row 1 is Card. It is appended behind the remaining Time, which gives the order Time;Card in
    // the request.
    list->selectRow(1);
    // Choosing a row returns to the form. Typing has to wait until the form is on top and the
    // transition is over, and the layout that follows brings in the new alias row.
    ASSERT_TRUE(faces.pumpUntil([&] { return nav->topViewController() == form.get() && !nav->isTransitioning(); }));
    window->layoutIfNeeded();
    EXPECT_EQ(type(*form, 2001, "card=no"), "") << "alias values refuse '='";
    // The field keeps the surrounding blanks, but the request below carries "card-no" without
    // them: they are trimmed on the way out, not while typing.
    EXPECT_EQ(type(*form, 2001, " card-no "), " card-no ");

    // The expected text comes from the encoder itself, so this comparison shows that the form uses
    // the variant; the reopened form further down shows that it can be decoded again.
    const std::string variant = settings::encodeBase64Variant("x+y/z=w&v");
    // One apply makes two requests: the change, then a read of the same category, which supplies
    // what the next form shows. Name is gone from the parameters and its value is not sent, and
    // the user name and password, absent from the camera's settings, go out empty.
    EXPECT_EQ(apply(*form, faces),
              (std::vector<std::string>{
                  kSet + "&Notification.HTTP.Method=POST&Notification.HTTP.PostData=" + variant +
                      "&Notification.HTTP.URL=http://198.51.100.7/event&Notification.HTTP.Username="
                      "&Notification.HTTP.Password=&Notification.HTTP.FRAlias.Parameters=Time;Card"
                      "&Notification.HTTP.FRAlias.Time=when&Notification.HTTP.FRAlias.Card=card-no",
                  "/cgi-bin/user/Config.cgi?action=get&category=Notification.HTTP.*"}));
    EXPECT_TRUE(faces.host->alerts.empty());

    // Read back as the device now holds it: the post data in the variant.
    auto again = open(7, faces);
    // The same text as was typed, after encoding, storage in the simulated camera, reading back
    // and decoding.
    EXPECT_EQ(again->httpEdit.editPostData, "x+y/z=w&v");
    EXPECT_EQ(again->getAliasParams(), (std::vector<std::string>{"Time", "Card"}));

    // Post data the device held beyond what one command carries.
    again->httpEdit.editPostData = std::string(767, 'd');
    // The text was put straight into the edit record, past the field and its limits, so the check
    // has to happen on apply. In standard Base64, with four characters for every three bytes
    // begun, 767 bytes grow to 1024 characters.
    EXPECT_TRUE(apply(*again, faces).empty());
    EXPECT_EQ(alertText(*again), "The <POST Data> is invalid!");
}

}  // namespace
