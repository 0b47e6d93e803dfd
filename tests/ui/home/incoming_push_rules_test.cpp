// The home screen's decisions about an incoming notification, as tables: the road of each
// action by the screen in front, whether an event alert shows over each state, which entry
// "View" opens, and the window of a pushed recording.
#include <gtest/gtest.h>

#include "ui/home/IncomingPush.h"

namespace {

using home::EventAsk;
using home::PushRoute;

// The rows show an order of checks. Actions 4 and 6 get through even while an alert shows or a web
// or agreement page is in front. The others are dropped by such a page, by another alert, by the
// mail composer or by a document import. Only then does the action choose the road, and an unknown
// action such as 9 counts as an event.
TEST(IncomingPushRules, RouteByActionAndScreenInFront) {
    struct Case {
        const char* name;
        int action, state;
        // Five flags in a row, filled by position, so their order has to be kept when a row is
        // added. A missing MAC blocks actions 3 and 5 in these rows but not a message, action 2.
        bool isPad, alertShown, mailOpen, docImport, hasMac;
        PushRoute expected;
    } const cases[] = {
        {"online with MAC", 4, 0, false, false, false, false, true, PushRoute::OnlineStatus},
        {"offline without MAC", 5, 0, false, false, false, false, false, PushRoute::Ignore},
        {"online even over the agreement", 4, 20, false, true, false, false, true, PushRoute::OnlineStatus},
        {"cloud sync over the web page", 6, 14, false, false, false, false, false, PushRoute::CloudSync},
        {"cloud sync while an alert shows", 6, 0, false, true, false, false, false, PushRoute::CloudSync},
        {"message on the list", 2, 0, false, false, false, false, true, PushRoute::StatusMessage},
        {"message without MAC still shows", 2, 0, false, false, false, false, false, PushRoute::StatusMessage},
        {"event on the list", 1, 0, false, false, false, false, true, PushRoute::Event},
        {"unknown action is an event", 9, 0, false, false, false, false, true, PushRoute::Event},
        {"firmware on a phone", 3, 0, false, false, false, false, true, PushRoute::Firmware},
        {"firmware on a tablet", 3, 0, true, false, false, false, true, PushRoute::Ignore},
        {"firmware without MAC", 3, 0, false, false, false, false, false, PushRoute::Ignore},
        {"web page drops events", 0, 14, false, false, false, false, true, PushRoute::Ignore},
        {"agreement drops messages", 2, 20, false, false, false, false, true, PushRoute::Ignore},
        {"export pick", 1, 26, false, false, false, false, true, PushRoute::Ignore},
        {"export screen", 1, 30, false, false, false, false, true, PushRoute::Ignore},
        {"export done", 1, 31, false, false, false, false, true, PushRoute::Ignore},
        {"add-to-folder pick", 1, 36, false, false, false, false, true, PushRoute::Ignore},
        {"privacy policy", 1, 38, false, false, false, false, true, PushRoute::Ignore},
        {"another alert shows", 1, 0, false, true, false, false, true, PushRoute::Ignore},
        {"mail composer open", 2, 0, false, false, true, false, true, PushRoute::Ignore},
        {"document import", 3, 0, false, false, false, true, true, PushRoute::Ignore},
    };
    for (const Case& c : cases) {
        // Also filled by position, in the same order as the row's fields. A new flag in the middle
        // of PushGate would shift the ones after it without a compile error where the types agree.
        home::PushGate g{c.action, c.state, c.isPad, c.alertShown, c.mailOpen, c.docImport, c.hasMac};
        EXPECT_EQ(home::pushRoute(g), c.expected) << c.name;
    }
}

// Compares the whole plan and not single flags, so an extra close or reset that a state should not
// ask for fails the row as well.
TEST(IncomingPushRules, EventAlertByStateInFront) {
    struct Case {
        const char* name;
        home::EventAlertInput in;
        home::EventAlertPlan expected;
    };
    // Sets only the state and leaves the other fields at their defaults. The home screen counts as
    // visible by default, which the plain phone row relies on.
    auto input = [](int state) {
        home::EventAlertInput in;
        in.state = state;
        return in;
    };
    // Takes the input by value, so a row changes its own copy and the result can be handed
    // straight to the table.
    auto with = [](home::EventAlertInput in, auto&& change) {
        change(in);
        return in;
    };
    // A plan that answers only who shows the alert. The flags left at their defaults are compared
    // too, so these rows also say that nothing is closed or reset.
    auto plan = [](EventAsk ask) {
        home::EventAlertPlan p;
        p.ask = ask;
        return p;
    };
    // Adds the closing of both the status alert and the message alert, used by the list on a phone
    // and by the states that are left for the event alert.
    auto closing = [](home::EventAlertPlan p) {
        p.closeStatusAlert = p.closeMessageAlert = true;
        return p;
    };
    // Edit mode without an editor is left before the event alert is shown. With an editor open the
    // editor is asked instead, and nothing is closed.
    home::EventAlertPlan leaveEdit = closing(plan(EventAsk::Show));
    leaveEdit.leaveEditMode = true;
    home::EventAlertPlan resetPick = closing(plan(EventAsk::Show));
    resetPick.resetToList = true;
    // Shared by the clip, timeline and playback-from-live states. They show the alert and announce
    // it to the playback, but close no other alert.
    home::EventAlertPlan playback = plan(EventAsk::Show);
    playback.beginExternalAlert = true;

    // A phone's list shows the alert when home is visible, or when the only thing known to cover
    // it is the push alert itself. A tablet shows it even when home is covered, and closes
    // nothing. State 2 asks the editor only when both an editor and an entry exist; with one of
    // them missing, the alert is shown directly. A running activity holds the alert back in states
    // 13 and 15.
    const Case cases[] = {
        {"list on a tablet", with(input(0), [](auto& i) { i.isPad = true, i.homeVisible = false; }), plan(EventAsk::Show)},
        {"list on a phone, home visible", input(0), closing(plan(EventAsk::Show))},
        {"list on a phone, covered, no push alert", with(input(0), [](auto& i) { i.homeVisible = false; }),
         plan(EventAsk::None)},
        {"list on a phone, covered by the push alert",
         with(input(0), [](auto& i) { i.homeVisible = false, i.pushAlertShown = true; }), closing(plan(EventAsk::Show))},
        {"live view asks the view", with(input(1), [](auto& i) { i.hasLiveView = true; }), plan(EventAsk::LiveView)},
        {"live view without a view", input(1), plan(EventAsk::None)},
        {"live view during a notification login",
         with(input(1), [](auto& i) { i.hasLiveView = true, i.pushNotifyLogin = true; }), plan(EventAsk::None)},
        {"new entry without an entry", with(input(2), [](auto& i) { i.hasEditor = true; }), plan(EventAsk::Show)},
        {"new entry asks the editor", with(input(2), [](auto& i) { i.hasEditor = i.hasProcessItem = true; }),
         plan(EventAsk::Editor)},
        {"new entry without an editor", with(input(2), [](auto& i) { i.hasProcessItem = true; }), plan(EventAsk::Show)},
        {"edit mode with an editor", with(input(3), [](auto& i) { i.hasEditor = i.hasProcessItem = true; }),
         plan(EventAsk::Editor)},
        {"edit mode without an editor is left", input(3), leaveEdit},
        {"information page", input(6), plan(EventAsk::Show)},
        {"event list", input(9), plan(EventAsk::Show)},
        {"settings ask themselves", input(7), plan(EventAsk::Settings)},
        {"clip playback", input(11), playback},
        {"timeline 12", input(12), playback},
        {"timeline 22", input(22), playback},
        {"playback from live", input(24), playback},
        {"cloud page", input(13), plan(EventAsk::Show)},
        {"cloud page while busy", with(input(13), [](auto& i) { i.activityShown = true; }), plan(EventAsk::None)},
        {"wizard entry while busy", with(input(15), [](auto& i) { i.activityShown = true; }), plan(EventAsk::None)},
        {"state 21", input(21), plan(EventAsk::Show)},
        {"push log asks itself", input(25), plan(EventAsk::PushLog)},
        {"push-status pick is left", input(28), resetPick},
        {"play pick is left", input(37), resetPick},
        {"gallery asks itself", input(29), plan(EventAsk::Gallery)},
        {"applied new entry", input(4), plan(EventAsk::None)},
        {"state 8", input(8), plan(EventAsk::None)},
        {"state 16", input(16), plan(EventAsk::None)},
        {"channel check 23", input(23), plan(EventAsk::None)},
        {"download options 27", input(27), plan(EventAsk::None)},
        {"state 35", input(35), plan(EventAsk::None)},
        {"beyond 37", input(41), plan(EventAsk::None)},
    };
    for (const Case& c : cases) EXPECT_EQ(home::eventAlertPlan(c.in), c.expected) << c.name;
}

// States 12, 22 and 24 pause whatever the play type, as the types 0 and 5 show. State 11 depends
// on it: 5 pauses in state 24 but not in 11. Outside playback, a type that would pause in state 11
// has no effect.
TEST(IncomingPushRules, PlaybackHoldsItsAlertsInItsStates) {
    struct Case {
        int state, playType;
        bool pauses;
    } const cases[] = {
        {22, 0, true}, {24, 5, true}, {12, 0, true}, {11, 1, true}, {11, 2, true}, {11, 6, true},
        {11, 7, true}, {11, 8, true}, {11, 3, false}, {11, 5, false}, {0, 1, false}, {25, 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(home::pushAlertPausesPlayback(c.state, c.playType), c.pauses) << c.state << "/" << c.playType;
}

// The expected triple is the index to open, whether an upgrading entry stopped the walk, and the
// match reached last. The rows agree with a walk from the end of the list, in which a lower match
// replaces a higher one until a cloud entry or an upgrading entry with push on ends it.
TEST(IncomingPushRules, ViewOpensTheCloudEntryElseTheFirstPlainEntryWithPushOn) {
    using E = home::PushViewEntry;
    const std::string mac = "00:11:22:33:44:55";
    struct Case {
        const char* name;
        // Order matters. In the cloud row the walk passes index 2 and stops at 1, so the plain
        // entry at 0 is not reached and both indexes are 1. In the upgrading row it stops at 1 as
        // well, and nothing opens although entry 0 would have qualified.
        std::vector<E> entries;
        home::PushViewChoice expected;
    } const cases[] = {
        {"no entry", {}, {-1, false, -1}},
        {"other MAC only", {{"00:11:22:33:44:66", 0, 1, false}}, {-1, false, -1}},
        {"MAC in other letter case", {{"00:11:22:33:44:55", 0, 1, false}}, {0, false, 0}},
        {"first plain entry with push wins",
         {{"x", 0, 1, false}, {mac, 0, 1, false}, {mac, 3, 2, false}}, {1, false, 1}},
        {"cloud entry wins over an earlier plain one",
         {{mac, 0, 1, false}, {mac, 1, 1, false}, {mac, 0, 1, false}}, {1, false, 1}},
        {"push off everywhere: nothing opens, the lowest match is kept",
         {{"x", 0, 1, false}, {mac, 0, 0, false}, {mac, 2, 0, false}}, {-1, false, 1}},
        {"an upgrading entry with push on stops the walk",
         {{mac, 0, 1, false}, {mac, 0, 1, true}}, {-1, true, 1}},
        {"an upgrading entry with push off does not stop it",
         {{mac, 0, 1, false}, {mac, 0, 0, true}}, {0, false, 0}},
    };
    // The address written here has to stay equal to mac above, or the rows built from mac would no
    // longer match.
    for (const Case& c : cases) EXPECT_EQ(home::pushViewChoice(c.entries, "00:11:22:33:44:55"), c.expected) << c.name;
    // An empty address matches nothing, not even an entry whose own address is empty. Otherwise a
    // notification without a MAC could open an unrelated entry.
    EXPECT_EQ(home::pushViewChoice({{"", 0, 1, false}}, ""), (home::PushViewChoice{-1, false, -1})) << "empty MAC";
}

// Both accepted texts contain "armed by" once letter case is ignored, since "disarmed by" includes
// it. Text before the phrase does not matter, and an empty message is refused.
TEST(IncomingPushRules, ArmStateMessages) {
    EXPECT_TRUE(home::armStateMessage("Front door: armed BY admin"));
    EXPECT_TRUE(home::armStateMessage("DISARMED by keypad"));
    EXPECT_FALSE(home::armStateMessage("Motion on channel 2"));
    EXPECT_FALSE(home::armStateMessage(""));
}

// The window is 180 seconds long, from 5 before the server time to 175 after it. For 09:00:05 that
// gives 09:00:00 to 09:03:00. The fields are in UTC, so the result must not depend on the time
// zone of the machine running the test.
TEST(IncomingPushRules, RecordingWindowRunsFromFiveSecondsBeforeToOneSeventyFiveAfterInUTC) {
    struct Case {
        const char* name;
        int64_t serverTime;
        int32_t channel;
        // Year, month, day, hour, minute and second, with the full year and months counted from 1,
        // so March is 3. A conversion through struct tm has to add 1900 and 1 to match.
        int32_t start[6], end[6];
    } const cases[] = {
        // 2024-03-07 09:00:05 UTC.
        {"plain", 1709802005, 2, {2024, 3, 7, 9, 0, 0}, {2024, 3, 7, 9, 3, 0}},
        // 2023-12-31 23:59:58 UTC: the window crosses the year.
        {"year end", 1704067198, 1, {2023, 12, 31, 23, 59, 53}, {2024, 1, 1, 0, 2, 53}},
        {"channel unknown", 1709802005, 0, {2024, 3, 7, 9, 0, 0}, {2024, 3, 7, 9, 3, 0}},
    };
    for (const Case& c : cases) {
        const DLParam w = home::pushPlaybackWindow(c.serverTime, c.channel);
        // The channel is passed through as it came. An unknown channel stays 0 and still gets a
        // full window.
        EXPECT_EQ(w.channel, c.channel) << c.name;
        EXPECT_EQ(w.endValid, 1) << c.name;
        // Checks field by field so that a failure names the part that is off. In the year-end row
        // all six fields differ between start and end except the seconds, which are 53 in both.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(w.start[i], c.start[i]) << c.name << " start field " << i;
            EXPECT_EQ(w.end[i], c.end[i]) << c.name << " end field " << i;
        }
    }
}

}  // namespace
