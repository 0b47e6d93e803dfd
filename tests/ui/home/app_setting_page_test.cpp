// The application settings page as tables: the rows, the value texts, the choice lists'
// values, and apply's steps with what they change in the settings record.
#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "ui/home/AppSettingPage.h"
#include "ui/settings/CheckListController.h"

namespace {

using namespace appsetting;

// The cases include values outside each list, which differ by kind: an unknown latency (120) gives
// an empty text, sounds 0 and 11 fall back to "Default", buffer size 7 to "128KB" and recording
// time 5 to "3 Minutes".
TEST(AppSettingPage, ValueTexts) {
    struct Case {
        int kind, value;
        const char* text;
    };
    const Case cases[] = {
        {1, 5, "5"},
        {5, 50, "Lowest Latency"}, {5, 100, "Low Latency"}, {5, 200, "Default"}, {5, 350, "Fluency"},
        {5, 500, "Better Fluency"}, {5, 120, ""},
        {6, 10, "10 Seconds"},
        {8, 1, "Alarm 1"}, {8, 10, "Submarine"}, {8, 0, "Default"}, {8, 11, "Default"},
        {10, 1, "1 Second"}, {10, 3, "3 Seconds"},
        {15, 256, "256KB"}, {15, 512, "512BK"}, {15, 1024, "1MB"}, {15, 7, "128KB"},
        {18, 10, "10 Seconds"}, {18, 30, "30 Seconds"}, {18, 60, "1 Minute"}, {18, 180, "3 Minutes"}, {18, 5, "3 Minutes"},
    };
    for (const Case& c : cases) {
        // Fresh values for each case, so that only the field under test differs from the defaults.
        PageValues v;
        switch (c.kind) {
        case 1: v.curTurbo = c.value; break;
        case 5: v.cacheSize = c.value; break;
        case 6: v.seqTime = c.value; break;
        case 8: v.sndIndex = c.value; break;
        case 10: v.sndduration = c.value; break;
        case 15: v.cacheSize2 = c.value; break;
        // Stands for kind 18. A case of a new kind needs its own line above, or its value would
        // land in recordDuration.
        default: v.recordDuration = c.value; break;
        }
        EXPECT_EQ(choiceText(c.kind, v), c.text) << c.kind << " " << c.value;
    }
}

// 261 is 256 + 5, so the page shows 5. The third row stores 259, which is 256 + 3 and would show
// as 3.
TEST(AppSettingPage, StoredTurboShowsItsLowByteAndTheThirdRowStores259) {
    AppSettingContent record;
    record.turboStep = 261;
    PageValues v = loadPage(record, false);
    EXPECT_EQ(choiceText(1, v), "5");

    // The choice list writes into the page's shared values.
    auto owner = std::make_shared<CheckListSettingsOwner>();
    // The list works on its owner's values, not on the page's, so the value is copied in here and
    // copied back after the choice.
    owner->curTurbo = v.curTurbo;
    auto list = kit::make<CheckListController>();
    list->dataKind = 1;
    list->settingParentView = owner;
    (void)list->view();
    // Rows count from 0, so this is the third one.
    list->selectRow(2);
    v.curTurbo = owner->curTurbo;
    apply(v, record, {});
    EXPECT_EQ(record.turboStep, 259);
    kit::RunLoop::main().runUntilIdle();
}

// A row that does not apply may be hidden or left out. Auto Login stays in a tablet's list as a
// hidden row 0 and still counts, whereas hardware decoding is missing below 10, which turns 9 rows
// into 8.
TEST(AppSettingPage, RowsOfTheGeneralPage) {
    const auto phone = generalPage(false, false, 16);
    ASSERT_EQ(phone.size(), 4u);
    EXPECT_EQ(phone[0].rows.size(), 9u);
    EXPECT_FALSE(phone[0].rows[0].hidden);
    EXPECT_EQ(phone[3].rows[0].identifier, "WifiCell");
    const auto tablet = generalPage(true, true, 9);
    ASSERT_EQ(tablet.size(), 5u) << "the sort section";
    EXPECT_TRUE(tablet[0].rows[0].hidden) << "Auto Login on a tablet";
    EXPECT_EQ(tablet[0].rows.size(), 8u) << "no hardware decoding below 10";
    // The sort section takes index 3, where the phone has its Wi-Fi section, so section numbers
    // are not fixed across devices.
    EXPECT_EQ(tablet[3].rows[0].identifier, "DeviceSortCell");
}

// apply compares the page's values with the record, writes the changes into the record and returns
// what the caller still has to do. The trace lists the steps in the order they ran.
TEST(AppSettingPage, ApplyRunsItsStepsInOrder) {
    AppSettingContent record;
    record.notifySnd = true;
    record.cacheSize = 200;
    record.soundIndex = 2;
    record.soundDuration = 1;
    record.deviceSortDisplay = true;
    record.deviceSortByAsc = false;
    PageValues v = loadPage(record, false);
    v.notifySnd = false;
    v.cacheSize = 350;
    v.sndduration = 3;
    v.deviceSortByAsc2 = true;
    v.syncDevicePwd = true;
    v.fmUpdateNotify = false;
    const ApplyEffects fx = apply(v, record, {});
    // The tone's file name is made of the sound index plus one and the duration: index 2 with 3
    // seconds gives pva3_3.wav. The turbo text is built from the record after apply, so it shows
    // the value as stored.
    EXPECT_EQ(fx.trace, (std::vector<std::string>{"1 turbo " + std::to_string(record.turboStep), "2 alert sound",
                                                  "3 system", "4 latency 350", "5 resort", "6 tone pva3_3.wav",
                                                  "7 sync password"}));
    EXPECT_TRUE(fx.updateAllPushLater);
    EXPECT_FALSE(fx.updatePushNow);
    EXPECT_TRUE(fx.resetFirmwareMarks);
    EXPECT_EQ(fx.newLatency, 350);
    EXPECT_TRUE(fx.resortByName);
    EXPECT_TRUE(fx.startToneUpload);
    EXPECT_EQ(fx.newSyncPassword, true);
    EXPECT_EQ(record.pushAudioFile, "pva3_3.wav") << "same tone, new duration";
    // The tone counts as not yet committed while its upload is marked as running.
    EXPECT_FALSE(record.audioCommit);
    EXPECT_TRUE(record.audioCommitThreadRun);
    EXPECT_TRUE(record.deviceSortByAsc);

    // Nothing changed: no effect beyond the switches; a tablet with a token updates at once.
    PageValues same = loadPage(record, true);
    ApplyContext tablet;
    tablet.isPad = true;
    tablet.hasPushToken = true;
    // Must agree with the page's own value, or apply would report a new sync password setting and
    // the "nothing changed" check would fail.
    tablet.syncPassword = true;
    ApplyEffects quiet = apply(same, record, tablet);
    EXPECT_FALSE(quiet.newLatency);
    EXPECT_FALSE(quiet.resortByName);
    EXPECT_FALSE(quiet.startToneUpload);
    EXPECT_FALSE(quiet.newSyncPassword);
    // Flipped against the record, so this is a change whatever the first apply stored.
    same.notifySnd = !record.notifySnd;
    quiet = apply(same, record, tablet);
    EXPECT_TRUE(quiet.updatePushNow);
    EXPECT_FALSE(quiet.updateAllPushLater);
}

// Sorting by name runs again only if the switch ends up on, and then for one of two reasons: it
// was off before, or it was touched after the list had been put in order by hand.
TEST(AppSettingPage, ResortAndToneUploadRules) {
    struct Case {
        bool stored, shown, touched, manual, resort;
    };
    const Case cases[] = {
        {false, true, true, false, true},   // off to on
        {true, true, false, true, false},   // on, untouched
        {true, true, true, true, true},     // touched after a manual order
        {true, true, true, false, false},   // touched, list never re-ordered
        {true, false, true, true, false},   // switched off
    };
    for (const Case& c : cases) {
        AppSettingContent record;
        record.deviceSortDisplay = true;
        record.deviceSortByAsc = c.stored;
        PageValues v = loadPage(record, false);
        v.deviceSortByAsc2 = c.shown;
        v.bUpdateSort = c.touched;
        ApplyContext context;
        context.manualResort = c.manual;
        EXPECT_EQ(apply(v, record, context).resortByName, c.resort) << c.stored << c.shown << c.touched << c.manual;
    }
    AppSettingContent record;
    PageValues v = loadPage(record, false);
    v.sndIndex = 4;
    ApplyContext offline;
    // Without a network the new tone still reaches the record, as index 4 and duration 1 give
    // pva5_1.wav, but no upload starts.
    offline.networkReachable = false;
    const ApplyEffects fx = apply(v, record, offline);
    EXPECT_FALSE(fx.startToneUpload);
    EXPECT_FALSE(record.audioCommit) << "kept for a later upload";
    EXPECT_EQ(record.pushAudioFile, "pva5_1.wav");
}

}  // namespace
