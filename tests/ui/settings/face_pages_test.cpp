// The rules of the face, plate and LED pages and of the plate entry, as tables.
#include <gtest/gtest.h>

#include "ui/settings/FacePages.h"
#include "ui/settings/PlateEntry.h"

using namespace settings;

namespace {

// Turns a section's rows into their labels, so the expected tables below can be written as the
// texts seen on the page and a failure prints readable names.
std::vector<std::string> labels(const FaceSection& section) {
    std::vector<std::string> out;
    for (FaceRow row : section.rows) out.push_back(faceRowLabel(row));
    return out;
}

// The alarm output changes just the three lists, where the second row (Access Control for faces,
// Alarm Out for plates) drops out and the rows below move up. The first section is the same either
// way.
TEST(FacePages, ListSectionsLoseTheOutputRowWithoutAnAlarmOutput) {
    using V = std::vector<std::string>;
    struct Case {
        bool plate, alarmOut;
        V first, list;
    } cases[] = {
        {false, true, {"Enable", "OSD Display", "Detection Interval(msec)", "Detection Region"},
         {"Push Notify", "Access Control", "HTTP Notify", "Record"}},
        {false, false, {"Enable", "OSD Display", "Detection Interval(msec)", "Detection Region"},
         {"Push Notify", "HTTP Notify", "Record"}},
        {true, true, {"Enable", "OSD Display", "Detection Region", "Level", "LED Scroller"},
         {"Push Notify", "Alarm Out", "HTTP Notify", "RereDizi"}},
        {true, false, {"Enable", "OSD Display", "Detection Region", "Level", "LED Scroller"},
         {"Push Notify", "HTTP Notify", "RereDizi"}},
    };
    for (const Case& c : cases) {
        const FacePageLayout layout = c.plate ? plateConfigLayout(c.alarmOut) : faceConfigLayout(c.alarmOut);
        ASSERT_EQ(layout.size(), 4u);
        EXPECT_EQ(labels(layout[0]), c.first);
        const char* headers[] = {"White List", "Black List", "Visitor List"};
        // Section 0 holds the general rows, so the lists start at index 1 and the header array is
        // read one lower.
        for (int list = 1; list <= 3; ++list) {
            EXPECT_EQ(layout[list].header, headers[list - 1]);
            EXPECT_EQ(labels(layout[list]), c.list) << c.plate << c.alarmOut << list;
        }
    }
}

// The functions return a pointer into the record passed in, so comparing addresses proves that a
// switch will change that very flag. Comparing values would not, as the zeroed flags all look
// alike.
TEST(FacePages, SwitchesBindTheirListsFlags) {
    ZKV::_tagZKV_FR face{};
    ZKV::_tagZKV_LPR plate{};
    EXPECT_EQ(faceListFlag(face, FaceList::Black, FaceRow::Record), &face.bBlackRecord);
    EXPECT_EQ(faceListFlag(face, FaceList::Visitor, FaceRow::AccessControl), &face.bVisitorAccessCtrl);
    // FaceList::None stands for the first section, whose switches belong to no list.
    EXPECT_EQ(faceListFlag(face, FaceList::None, FaceRow::Enable), &face.bEnable);
    // A row that the record has no flag for gives null, so a caller must test the pointer before
    // using it.
    EXPECT_EQ(faceListFlag(face, FaceList::White, FaceRow::AlarmOut), nullptr);
    EXPECT_EQ(plateListFlag(plate, FaceList::White, FaceRow::RereDizi), &plate.bWhiteRereDizi);
    EXPECT_EQ(plateListFlag(plate, FaceList::Black, FaceRow::AlarmOut), &plate.bBlackAlarmout);
    EXPECT_EQ(plateListFlag(plate, FaceList::None, FaceRow::LedScroller), &plate.bLEDEnable);
}

// A plan says which page a settings button opens, which command reads the setting and whether that
// read can be skipped. Buttons for alarm output and access control share command "14" but differ
// in mode and view state.
TEST(FacePages, SettingsButtonsReadTheDeviceFirstWhenUnread) {
    struct Case {
        bool plate;
        FaceRow row;
        int mode, viewState;
        const char* command;
    } cases[] = {
        {true, FaceRow::AlarmOut, 2, 21, "14"}, {false, FaceRow::AccessControl, 9, 28, "14"},
        {true, FaceRow::RereDizi, 3, 22, "15"}, {true, FaceRow::Http, 5, 23, "18"},
        {false, FaceRow::Http, 7, 23, "20"},
    };
    for (const Case& c : cases) {
        // Both states are run for each row because reading must change alreadyRead alone; mode,
        // view state and command stay the same.
        for (bool read : {false, true}) {
            ZKV::_tagZKV_FR face{};
            ZKV::_tagZKV_LPR plate{};
            face.bGetAccessControl = face.bGetHttp = read;
            plate.bGetAlarmOut = plate.bGetRereDizi = plate.bGetHttp = read;
            const auto plan = settingsButtonPlan(c.row, c.plate, face, plate);
            ASSERT_TRUE(plan) << faceRowLabel(c.row);
            EXPECT_EQ(plan->alreadyRead, read);
            EXPECT_EQ(plan->mode, c.mode);
            EXPECT_EQ(plan->viewState, c.viewState);
            EXPECT_EQ(plan->command, c.command);
        }
    }
    ZKV::_tagZKV_FR face{};
    ZKV::_tagZKV_LPR plate{};
    // Push has a switch but no settings page, so there is no plan for it. The next line shows that
    // the camera type counts as well: the same AlarmOut row has a plan for plates and none for
    // faces.
    EXPECT_FALSE(settingsButtonPlan(FaceRow::Push, true, face, plate));
    EXPECT_FALSE(settingsButtonPlan(FaceRow::AlarmOut, false, face, plate)) << "faces have access control";
}

// These texts are for display. An empty item list is shown as NONE, and action names are matched
// without regard to case, so "scrollleft" and "SCROLLUP" both get their spaced labels.
TEST(FacePages, DisplayItemsAndLedActionsAsShown) {
    EXPECT_EQ(displayItemsText(""), "NONE");
    EXPECT_EQ(displayItemsText("plate,name"), "PLATE,NAME");
    EXPECT_EQ(ledActionText("scrollleft"), "Scroll Left");
    EXPECT_EQ(ledActionText("SCROLLUP"), "Scroll Up");
    EXPECT_EQ(ledActionText("Static"), "Static");
}

// A set of values that passes checkLed and equals the record built in OnlyChangedValuesAreSent.
// Keep the two in step: a value changed just here would turn up in every command expected there.
LedValues validLed() {
    LedValues v;
    v.module = "LED1";
    v.ledIpAddr = "192.168.1.50";
    v.ledAction = "ScrollLeft";
    v.ledPort = 5005, v.ledStartX = 0, v.ledStartY = 0, v.ledWidth = 64, v.ledHeight = 16, v.ledPlaySpeed = 5, v.ledStaySeconds = 3;
    return v;
}

// Each case changes the valid set in one way, at or just past a limit. Port, width, height and
// stay time refuse 0, whereas X and Y accept it and use -1 for an emptied field. The address of 64
// is 60 letters plus ".com", one more than the 63 that may be typed. The last case breaks port and
// X together, and the port, checked first, is the one reported.
TEST(LedPage, ValidationReportsTheFirstFailingField) {
    struct Case {
        const char* what;
        void (*change)(LedValues&);
        const char* message;  // empty: valid
    } cases[] = {
        {"valid", [](LedValues&) {}, ""},
        {"host name", [](LedValues& v) { v.ledIpAddr = "led.example"; }, ""},
        {"no address", [](LedValues& v) { v.ledIpAddr.reset(); }, "The <Server IP> is invalid!"},
        {"not an address", [](LedValues& v) { v.ledIpAddr = "led board"; }, "The <Server IP> is invalid!"},
        {"address of 64", [](LedValues& v) { v.ledIpAddr = std::string(60, 'a') + ".com"; }, "The <Server IP> is invalid!"},
        {"port 0", [](LedValues& v) { v.ledPort = 0; }, "The <Port> is invalid!"},
        {"port 65536", [](LedValues& v) { v.ledPort = 65536; }, "The <Port> is invalid!"},
        {"port 65535", [](LedValues& v) { v.ledPort = 65535; }, ""},
        {"emptied X", [](LedValues& v) { v.ledStartX = -1; }, "The <X> is invalid!"},
        {"Y 65536", [](LedValues& v) { v.ledStartY = 65536; }, "The <Y> is invalid!"},
        {"width 0", [](LedValues& v) { v.ledWidth = 0; }, "The <Width> is invalid!"},
        {"height 65536", [](LedValues& v) { v.ledHeight = 65536; }, "The <Height> is invalid!"},
        {"no action", [](LedValues& v) { v.ledAction.clear(); }, "The <Action> is invalid!"},
        {"speed 256", [](LedValues& v) { v.ledPlaySpeed = 256; }, "The <Play Speed> is invalid!"},
        {"stay 0", [](LedValues& v) { v.ledStaySeconds = 0; }, "The <Stay Time(Seconds)> is invalid!"},
        {"port before X", [](LedValues& v) { v.ledPort = 0, v.ledStartX = -1; }, "The <Port> is invalid!"},
    };
    for (const Case& c : cases) {
        LedValues v = validLed();
        c.change(v);
        const CheckResult r = checkLed(v);
        // The alert text is read only for a failed check; a valid result counts as the empty
        // message of the table.
        EXPECT_EQ(r.valid ? std::string() : r.alertText(), c.message) << c.what;
    }
}

TEST(LedPage, OnlyChangedValuesAreSent) {
    ZKV::_tagZKV_LED record{};
    // The record holds plain char pointers, so the texts live in local arrays that last until the
    // end of the test.
    char module[] = "LED1", address[] = "192.168.1.50", action[] = "ScrollLeft";
    record.pLEDModule = module;
    record.pLEDIPAddr = address;
    record.pLEDAction = action;
    record.ledPort = 5005, record.ledStartX = 0, record.ledStartY = 0, record.ledWidth = 64, record.ledHeight = 16,
    record.ledPlaySpeed = 5, record.ledStaySeconds = 3;
    // Reading the record back through ledValuesOf shows that the page starts from the same numbers
    // and texts with which ledSetCommand later compares.
    EXPECT_EQ(ledValuesOf(record).ledPort, 5005);
    EXPECT_EQ(ledValuesOf(record).ledIpAddr, "192.168.1.50");

    struct Case {
        const char* what;
        void (*change)(LedValues&);
        // An empty optional means there is nothing to send, which is what lets the page close
        // without a request. The number before the first "&" belongs to the command text; the
        // targets the simulator captures begin at "action=".
        std::optional<std::string> command;
    } cases[] = {
        {"nothing changed", [](LedValues&) {}, std::nullopt},
        {"port", [](LedValues& v) { v.ledPort = 6000; }, "23&action=set&Misc.LEDScroller.LED1.Port=6000"},
        {"in key order", [](LedValues& v) { v.ledStaySeconds = 9, v.ledIpAddr = "10.0.0.2", v.ledAction = "ScrollUp"; },
         "23&action=set&Misc.LEDScroller.LED1.IPAddress=10.0.0.2&Misc.LEDScroller.LED1.Action=ScrollUp"
         "&Misc.LEDScroller.LED1.StaySeconds=9"},
        {"every number", [](LedValues& v) { v.ledStartX = 1, v.ledStartY = 2, v.ledWidth = 3, v.ledHeight = 4, v.ledPlaySpeed = 6; },
         "23&action=set&Misc.LEDScroller.LED1.StartX=1&Misc.LEDScroller.LED1.StartY=2&Misc.LEDScroller.LED1.Width=3"
         "&Misc.LEDScroller.LED1.Height=4&Misc.LEDScroller.LED1.PlaySpeed=6"},
    };
    // The pairs follow the command's own key order, not the order of the changes: the third case
    // sets the stay time first, yet IPAddress comes first and StaySeconds last.
    for (const Case& c : cases) {
        LedValues v = validLed();
        c.change(v);
        EXPECT_EQ(ledSetCommand(v, record), c.command) << c.what;
    }
    // A record without an address or action gets both pairs; a record without a module nothing.
    record.pLEDIPAddr = record.pLEDAction = nullptr;
    EXPECT_EQ(ledSetCommand(validLed(), record),
              "23&action=set&Misc.LEDScroller.LED1.IPAddress=192.168.1.50&Misc.LEDScroller.LED1.Action=ScrollLeft");
    record.pLEDModule = nullptr;
    LedValues changed = validLed();
    // The port is changed so that the empty result can't be put down to equal values: without a
    // module name the keys can't be formed.
    changed.ledPort = 1;
    EXPECT_EQ(ledSetCommand(changed, record), std::nullopt);
}

// The text judged is what the field would hold after the keystroke. An empty field is allowed
// while typing, since the user may be about to type a new number, and it is left to checkLed to
// refuse it on Apply. A lone "0" is stopped where the smallest value is 1, but not for X.
TEST(LedPage, TypingKeepsEachFieldInItsRange) {
    struct Case {
        int tag;
        const char* after;
        bool allowed;
    } cases[] = {
        {kTagAddress, "", true},       {kTagAddress, "1.2.3.4", true},  {kTagPort, "0", false},
        {kTagPort, "65535", true},     {kTagPort, "65536", false},      {kTagPort, "", true},
        {kTagPort, "12a", false},      {kTagLedX, "0", true},           {kTagLedY, "65536", false},
        {kTagLedWidth, "0", false},    {kTagLedHeight, "1", true},      {kTagLedSpeed, "255", true},
        {kTagLedStay, "256", false},   {kTagLedStay, "0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ledChangeAllowed(c.tag, c.after), c.allowed) << c.tag << " " << c.after;
    // The longest address that can be typed is 63 characters, in line with checkLed, which refuses
    // one of 64.
    EXPECT_TRUE(ledChangeAllowed(kTagAddress, std::string(63, 'a')));
    EXPECT_FALSE(ledChangeAllowed(kTagAddress, std::string(64, 'a')));
}

// The year is passed in, so the expected dates don't depend on the clock. The name uses the four
// punctuation marks that are allowed, and the plate has lower-case letters, which stay as typed.
PlateEntryValues validEntry() {
    PlateEntryValues v = newPlateEntry(2026);
    v.user = "Ann:/-.9";
    v.plate = "ab123";
    return v;
}

TEST(PlateEntryPage, ANewEntryStartsWithTheDefaults) {
    const PlateEntryValues v = newPlateEntry(2026);
    EXPECT_EQ(v.list, "WHITE");
    EXPECT_EQ(v.weekDays, "0,1,2,3,4,5,6");
    EXPECT_EQ(v.period, "00:00:00-23:59:59");
    // The default validity runs to the last second of the year after the one given: 2026 leads to
    // the end of 2027.
    EXPECT_EQ(v.validTime, "2027-12-31 23:59:59");
}

// The order is name, plate, daily period, remarks, and the first failure is reported; the cases
// with two faults prove it. Times are compared as a whole: 08:00:59 to 08:01:00 is valid although
// its seconds go from 59 down to 0. The end must be later than the start, so equal times fail and
// one second more passes.
TEST(PlateEntryPage, ValidationInItsOrder) {
    struct Case {
        const char* what;
        void (*change)(PlateEntryValues&);
        const char* field;  // empty: valid
    } cases[] = {
        {"valid", [](PlateEntryValues&) {}, ""},
        {"name with a space", [](PlateEntryValues& v) { v.user = "Ann Lee"; }, "Name"},
        {"plate with a hyphen", [](PlateEntryValues& v) { v.plate = "AB-12"; }, "License Plate"},
        {"3-character plate", [](PlateEntryValues& v) { v.plate = "AB1"; }, "License Plate"},
        {"8-character plate", [](PlateEntryValues& v) { v.plate = "AB123456"; }, "License Plate"},
        {"7-character plate", [](PlateEntryValues& v) { v.plate = "AB12345"; }, ""},
        {"no name", [](PlateEntryValues& v) { v.user.clear(); }, "Name"},
        {"no name, short plate", [](PlateEntryValues& v) { v.user.clear(), v.plate = "A"; }, "Name"},
        {"32-character name", [](PlateEntryValues& v) { v.user = std::string(32, 'a'); }, "Name"},
        {"start equals end", [](PlateEntryValues& v) { v.period = "08:00:00-08:00:00"; }, "Daily"},
        {"one second later", [](PlateEntryValues& v) { v.period = "08:00:00-08:00:01"; }, ""},
        {"end before start", [](PlateEntryValues& v) { v.period = "09:00:00-08:59:59"; }, "Daily"},
        {"later minute, earlier second", [](PlateEntryValues& v) { v.period = "08:00:59-08:01:00"; }, ""},
        {"five numbers", [](PlateEntryValues& v) { v.period = "08:00:00-09:00"; }, "Daily"},
        {"remarks of 128", [](PlateEntryValues& v) { v.remarks = std::string(128, 'r'); }, ""},
        {"128 two-byte characters", [](PlateEntryValues& v) {
             v.remarks.clear();
             // The limit counts characters, not bytes: 128 of these take 256 bytes and still pass,
             // while 129 single-byte letters fail.
             for (int i = 0; i < 128; ++i) v.remarks += "\xC3\xA9";
         }, ""},
        {"remarks of 129", [](PlateEntryValues& v) { v.remarks = std::string(129, 'r'); }, "Remarks"},
        {"daily before remarks", [](PlateEntryValues& v) { v.period = "x", v.remarks = std::string(129, 'r'); }, "Daily"},
    };
    for (const Case& c : cases) {
        PlateEntryValues v = validEntry();
        c.change(v);
        const CheckResult r = checkPlateEntry(v);
        EXPECT_EQ(r.valid ? std::string() : r.fieldKey, c.field) << c.what;
    }
}

TEST(PlateEntryPage, TypingRules) {
    // The cases keep pointers into these strings, so they have to outlive the table.
    const std::string a31(31, 'a'), a127(127, 'a'), a128(128, 'a');
    struct Case {
        int tag;
        const char* text;
        // The range is a start and a length in the text before the change: {7, 0} inserts after
        // seven characters, {0, 2} replaces the first two. A line break passes even in the plate
        // field, where a hyphen is refused. For the remarks, 127 letters and one two-byte
        // character make 128 characters, so that insertion is allowed.
        kit::TextRange range;
        const char* replacement;
        bool allowed;
    } cases[] = {
        {kTagAddress, "AB12345", {7, 0}, "6", false},
        {kTagAddress, "AB", {2, 0}, "-", false},
        {kTagAddress, "", {0, 0}, "ab-!", true},  // an insertion at the start over nothing passes
        {kTagAddress, "AB", {0, 2}, "", true},    // emptied
        {kTagAddress, "AB", {2, 0}, "\n", true},
        {kTagUser, "Ann", {3, 0}, ":/-.", true},
        {kTagUser, "Ann", {3, 0}, " ", false},
        {kTagUser, a31.c_str(), {31, 0}, "b", false},
        {kTagName, a127.c_str(), {127, 0}, "\xC3\xA9", true},
        {kTagName, a128.c_str(), {128, 0}, "b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plateEntryChangeAllowed(c.tag, c.text, c.range, c.replacement), c.allowed)
            << c.tag << " " << c.text << " + " << c.replacement;
}

TEST(PlateEntryPage, CommandsAndTheListText) {
    PlateEntryValues v = validEntry();
    v.uid = "7";
    v.remarks = "Gate \xC3\xBC";
    // A new entry is sent without a user ID even though one is set here; only the update carries
    // it. The space in valid_time is still a plain one in the command text and becomes %20 in the
    // request target.
    EXPECT_EQ(plateEntryCommand(v, true),
              "12&action=new&username=Ann:/-.9&plate=ab123&list=WHITE&daily=00:00:00-23:59:59"
              "&valid_time=2027-12-31 23:59:59&wday=0,1,2,3,4,5,6&remarks=R2F0ZSDDvA__");
    EXPECT_EQ(plateEntryCommand(v, false),
              "11&action=update&userID=7&username=Ann:/-.9&plate=ab123&list=WHITE&daily=00:00:00-23:59:59"
              "&valid_time=2027-12-31 23:59:59&wday=0,1,2,3,4,5,6&remarks=R2F0ZSDDvA__");
    // The list text has its own key names and order, with WDay before ValidTime, and it ends with
    // "&". parsePlateEntry reads this text, so the two must change together.
    EXPECT_EQ(plateEntryListText(v), "UID=7&Username=Ann:/-.9&Plate=ab123&List=WHITE&Daily=00:00:00-23:59:59"
                                     "&WDay=0,1,2,3,4,5,6&ValidTime=2027-12-31 23:59:59&Remarks=R2F0ZSDDvA__&");
    v.remarks.clear();
    // Empty remarks keep their key. The last 9 characters of the command are "&remarks=", and the
    // last 10 of the list text are "&Remarks=&".
    EXPECT_EQ(plateEntryCommand(v, true).substr(plateEntryCommand(v, true).size() - 9), "&remarks=");
    EXPECT_EQ(plateEntryListText(v).substr(plateEntryListText(v).size() - 10), "&Remarks=&");
}

TEST(PlateEntryPage, RemarksSurviveTheRoundTripThroughTheList) {
    // Texts whose encodings use the variant's "*", "-" and "_" and the standard's "+", "/", "=".
    for (const char* remarks : {"a?>~", "\xFB\xFF", "x", "Gate \xC3\xBC", "line\nwith & and = signs"}) {
        PlateEntryValues v = validEntry();
        v.uid = "3";
        v.remarks = remarks;
        // The remarks are encoded into the list text and decoded by the parser. The last text
        // holds "&" and "=", which would split the entry at the wrong places if they were written
        // as they are.
        const PlateEntry read = parsePlateEntry(plateEntryListText(v));
        EXPECT_EQ(read.remarks, remarks);
        EXPECT_EQ(read.uid, "3");
        EXPECT_EQ(read.daily, v.period);
    }
}

// Decoding accepts the standard base64 alphabet and the variant with "*" for "+" and "_" for "=",
// but a text must keep to one of them. Whatever can't be decoded gives an empty text: "QQ_" has
// three characters where groups of four are needed, and "Q_Q_" has padding before its end.
TEST(PlateEntryPage, RemarksAreReadInEitherAlphabet) {
    struct Case {
        const char* text;
        const char* remarks;
    } cases[] = {
        {"R2F0ZSDDvA==", "Gate \xC3\xBC"},  // standard
        {"R2F0ZSDDvA__", "Gate \xC3\xBC"},  // the variant
        {"YT8+fg==", "a?>~"},
        {"YT8*fg__", "a?>~"},
        {"QUJD", "ABC"},                    // letters and digits only: the same in both
        {"+/8*", ""},                       // both alphabets at once
        {"QQ_", ""},                        // a group cut short
        {"Q_Q_", ""},                       // padding inside
        {"____", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeRemarks(c.text), c.remarks) << c.text;
}

}  // namespace
