// The choice lists as one table over their kinds: the entries, the row that carries the check
// mark for the opener's current value, and the value a tap writes (at once or on leaving); then
// the multiple-choice kinds, the device list of a multi view and the tone preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/DelegateServices.h"
#include "compat/helpers.h"
#include "device/CGIRecords.h"
#include "form_support.h"
#include "kit/NavigationController.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "ui/settings/CheckListController.h"

namespace {

using formtest::openForm;
using formtest::RecordingHost;

// One row of the table for single choices. The first function sets the opener's current value, and
// the second reads back the one the tap should have written. Some kinds keep it in the device
// entry and others in the settings owner, so both functions receive both. The result is a long
// long so that every field type fits.
struct KindCase {
    const char* what;
    int kind;
    std::function<void(AddrItem&, CheckListSettingsOwner&)> before;
    std::vector<std::string> entries;
    int marked;
    int tap;
    std::function<long long(const AddrItem&, const CheckListSettingsOwner&)> value;
    long long written;
};

// Gives a list all three possible openers, so each kind can take the one it needs. Tests that need
// their own options or form replace the member before they call list().
class ChoiceLists : public ::testing::Test {
protected:
    // The kind and the openers are set before view(), which loads the entries and the mark from
    // them.
    std::shared_ptr<CheckListController> list(int kind) {
        auto l = kit::make<CheckListController>();
        l->dataKind = kind;
        l->detailParentView = form;
        l->settingParentView = settings;
        l->optionParentView = options;
        l->view();
        return l;
    }
    kit::TestClock clock;
    // The host needs a stored entry before the form below opens on it. Members are initialised in
    // the order they are declared, so the host must stay above the form.
    std::shared_ptr<RecordingHost> host = [] {
        auto h = std::make_shared<RecordingHost>();
        h->stored = std::make_shared<AddrItem>();
        return h;
    }();
    std::shared_ptr<DetailTableViewController> form = openForm(host, false);
    std::shared_ptr<CheckListSettingsOwner> settings = std::make_shared<CheckListSettingsOwner>();
    std::shared_ptr<CheckListOptionOwner> options = std::make_shared<CheckListOptionOwner>();
};

// Row number and stored value are often different things, and the table fixes the mapping both
// ways. For the latency a stored 350 marks row 3 and a tap on row 4 writes 500; for the PTZ speed
// 3 marks row 2 and row 4 writes 5.
TEST_F(ChoiceLists, SingleChoiceKindsMarkTheCurrentValueAndWriteTheTap) {
    const int res1080 = resolution_code_from_name("1080p"), res720 = resolution_code_from_name("720p");
    // A name that isn't found would make the resolution rows below meaningless, so the test stops
    // here.
    ASSERT_GT(res1080, 0);
    const std::vector<KindCase> cases = {
        {"0 quality", 0, [](AddrItem& w, auto&) { w.quality = 2; }, {"BEST", "HIGH", "NORMAL", "BASIC"}, 2, 0,
         [](const AddrItem& w, auto&) { return w.quality.load(); }, 0},
        {"1 PTZ speed", 1, [](auto&, CheckListSettingsOwner& s) { s.curTurbo = 3; }, {"1", "2", "3", "4", "5"}, 2, 4,
         [](auto&, const CheckListSettingsOwner& s) { return s.curTurbo; }, 5},
        {"2 audio channel, none reported", 2, [](AddrItem& w, auto&) { w.audioActiveCH = 3; },
         {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6"}, 2, 4, [](const AddrItem& w, auto&) { return w.audioActiveCH.load(); },
         5},
        {"2 audio channel of two", 2,
         [](AddrItem& w, auto&) {
             // With two channels reported the list shrinks from six rows to two. Channels count
             // from 1, so channel 1 is row 0 and a tap on row 1 writes 2.
             w.audioSupportCH = 2;
             w.audioActiveCH = 1;
         },
         {"CH1", "CH2"}, 0, 1, [](const AddrItem& w, auto&) { return w.audioActiveCH.load(); }, 2},
        {"5 latency 350 / fifth row", 5, [](auto&, CheckListSettingsOwner& s) { s.cacheSize = 350; },
         {"Lowest Latency", "Low Latency", "Default", "Fluency", "Better Fluency"}, 3, 4,
         [](auto&, const CheckListSettingsOwner& s) { return s.cacheSize; }, 500},
        {"6 sequence time", 6, [](auto&, CheckListSettingsOwner& s) { s.seqTime = 10; },
         {"3 Seconds", "5 Seconds", "10 Seconds", "15 Seconds"}, 2, 0,
         [](auto&, const CheckListSettingsOwner& s) { return s.seqTime; }, 3},
        {"7 download resolution", 7, [](auto&, CheckListSettingsOwner& s) { s.dlresolution = 1; },
         {"1080P", "720P", "1.3M", "D1"}, 0, 3, [](auto&, const CheckListSettingsOwner& s) { return s.dlresolution; }, 4},
        {"10 tone repetitions", 10, [](auto&, CheckListSettingsOwner& s) { s.sndduration = 3; },
         {"1 Second", "3 Seconds", "10 Seconds"}, 1, 2,
         [](auto&, const CheckListSettingsOwner& s) { return s.sndduration; }, 10},
        {"11 stream type of an NVR", 11,
         [](AddrItem& w, auto&) {
             // With these values the list has three rows and the row number equals the stream
             // path. The next case lacks the middle row, so there path 2 is marked in row 1.
             w.webServerID = 98, w.supportStreamPath = 2, w.streamPath = 1;
         },
         {"Sub Stream", "Live Stream", "Record Stream"}, 1, 2,
         [](const AddrItem& w, auto&) { return w.streamPath.load(); }, 2},
        {"11 stream type of other devices", 11, [](AddrItem& w, auto&) { w.streamPath = 2; },
         {"Sub Stream", "Record Stream"}, 1, 0, [](const AddrItem& w, auto&) { return w.streamPath.load(); }, 0},
        {"13 resolution list", 13,
         [res720](AddrItem& w, auto&) {
             // The names are shown in capitals, but the value stored is the resolution's code, not
             // its row.
             w.setResList("1080p,720p");
             w.resolution = uint8_t(res720);
         },
         {"1080P", "720P"}, 1, 0, [](const AddrItem& w, auto&) { return w.resolution.load(); }, res1080},
        {"13 NVR sources", 13,
         [](AddrItem& w, auto&) {
             // The same kind gives another list here: value 7 marks row 1, and a tap on row 0
             // writes 4.
             w.webServerID = 98, w.resolution = 7;
         },
         {"Sub Stream", "Live Stream"}, 1, 0, [](const AddrItem& w, auto&) { return w.resolution.load(); }, 4},
        {"15 buffer size", 15, [](auto&, CheckListSettingsOwner& s) { s.cacheSize2 = 1024; },
         {"128KB", "256KB", "512KB", "1MB"}, 3, 0, [](auto&, const CheckListSettingsOwner& s) { return s.cacheSize2; }, 128},
        {"18 recording length", 18, [](auto&, CheckListSettingsOwner& s) { s.recordDuration = 60; },
         {"10 Seconds", "30 Seconds", "1 Minute", "3 Minutes"}, 2, 3,
         [](auto&, const CheckListSettingsOwner& s) { return s.recordDuration; }, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new entry and reset settings for each row, so no value set by an earlier kind can mark
        // a row in this one.
        form->currentItem = std::make_shared<AddrItem>();
        *settings = CheckListSettingsOwner{};
        // Must come before the list is made, which reads the current value while loading.
        c.before(*form->currentItem, *settings);
        auto l = list(c.kind);
        EXPECT_EQ(l->entries(), c.entries);
        EXPECT_EQ(l->lastIndex, c.marked);
        // Checks every row, so a second mark would be found too.
        for (int row = 0; row < int(c.entries.size()); ++row) EXPECT_EQ(l->isMarked(row), row == c.marked) << row;
        l->selectRow(c.tap);
        EXPECT_EQ(c.value(*form->currentItem, *settings), c.written) << "written at once";
        EXPECT_TRUE(l->isMarked(c.tap));
    }
}

// The number of rows comes from the capability's count. Profiles count from 1: index 2 marks row
// 1, and a tap on row 0 writes 1.
TEST_F(ChoiceLists, ProfilesComeFromTheCapabilityCopy) {
    auto cap = std::make_shared<ZKV::_tagZKV_Capability>();
    cap->profile.iCount = 2;
    form->pCapabilityInfo = cap;
    form->currentItem->profileIndex = 2;
    auto l = list(12);
    EXPECT_EQ(l->entries(), (std::vector<std::string>{"Profile1", "Profile2"}));
    EXPECT_EQ(l->lastIndex, 1);
    l->selectRow(0);
    EXPECT_EQ(form->currentItem->profileIndex.load(), 1);
}

// NONE is a marker and not an item, so it is left out of the entries and written only when nothing
// is chosen. Starting from "name", a tap on row 1 gives "NAME,TIME" on leaving; tapping both rows
// off then gives "NONE".
TEST_F(ChoiceLists, DisplayItemsAreWrittenOnLeavingAndNONEWhenNoneIsChosen) {
    struct Options : CheckListOptionOwner {
        std::string displayList() override { return "NONE,Name,Time"; }
        std::string display() override { return "name"; }
        void setFaceDisplayString(const std::string& d) override { written.push_back(d); }
        std::vector<std::string> written;
    };
    auto owner = std::make_shared<Options>();
    // The list takes its owner from this member, so it is replaced before the list is made.
    options = owner;
    auto l = list(21);
    EXPECT_EQ(l->entries(), (std::vector<std::string>{"NAME", "TIME"}));
    EXPECT_TRUE(l->isMarked(0));
    EXPECT_FALSE(l->isMarked(1));
    l->selectRow(1);
    EXPECT_TRUE(owner->written.empty()) << "nothing until the list leaves";
    l->viewWillDisappear(false);
    l->selectRow(0);
    l->selectRow(1);
    l->viewWillDisappear(false);
    EXPECT_EQ(owner->written, (std::vector<std::string>{"NAME,TIME", "NONE"}));
}

// Opened from a face or plate configuration page: the shown record's items, the choice to the
// page's setter.
TEST_F(ChoiceLists, DisplayItemsOfTheConfigurationPagesRecord) {
    // The display list is pushed onto the form's navigation; without one it can't be opened, as
    // the last check shows.
    auto nav = std::make_shared<kit::NavigationController>(form);
    auto window = kit::make<kit::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto settle = [&] {
        clock.advance(std::chrono::seconds(1));
        kit::RunLoop::main().runUntilIdle();
    };
    // The two records hold different items, so the entries show which of them the list has read.
    // "CARD" must still mark "Card".
    std::strcpy(form->frConfig.displaylist, "Name,Card");
    std::strcpy(form->frConfig.display, "CARD");
    std::strcpy(form->lprConfig.displaylist, "NONE,Plate,Time");
    std::strcpy(form->lprConfig.display, "plate,time");
    struct Case {
        bool face;
        std::vector<std::string> entries;
        std::vector<bool> marked;
    } cases[] = {{true, {"NAME", "CARD"}, {false, true}}, {false, {"PLATE", "TIME"}, {true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face ? "face" : "plate");
        // Exactly one flag is on, and it picks the record.
        form->isFaceConfig = c.face;
        form->isLPRConfig = !c.face;
        std::vector<std::string> written;
        ASSERT_TRUE(CheckListController::openDisplayItems(form, [&](const std::string& d) { written.push_back(d); }));
        settle();
        auto* l = dynamic_cast<CheckListController*>(nav->topViewController());
        ASSERT_TRUE(l);
        EXPECT_EQ(form->getViewStatus(), 17);
        EXPECT_EQ(form->childView.get(), l);
        EXPECT_EQ(l->entries(), c.entries);
        for (size_t i = 0; i < c.marked.size(); ++i) EXPECT_EQ(l->isMarked(int(i)), c.marked[i]) << i;
        l->selectRow(1);
        // Popping makes the list leave, and that is when it calls the setter.
        nav->popViewController(false);
        settle();
        // The tap takes row 1 off in both cases. Card was the only face item, which leaves "NONE";
        // the plate page still has its first item, "PLATE".
        EXPECT_EQ(written, std::vector<std::string>{c.face ? "NONE" : "PLATE"});
    }
    EXPECT_FALSE(CheckListController::openDisplayItems(openForm(host, false), nullptr)) << "no navigation";
}

// At least one event type has to stay on. A tap on the only active row changes nothing, but once
// the second type is on, the same tap turns the first one off. The values are the texts "1" and
// "0".
TEST_F(ChoiceLists, EventTypesKeepTheLastOneOn) {
    struct Options : CheckListOptionOwner {
        std::vector<std::string> eventTypeArr() override { return {"face-ai", "plate-ai"}; }
    };
    auto owner = std::make_shared<Options>();
    owner->dicEventType["face-ai"] = "1";
    options = owner;
    auto l = list(32);
    EXPECT_TRUE(l->table()->allowsMultipleSelection);
    EXPECT_TRUE(l->isMarked(0));
    l->selectRow(0);
    EXPECT_EQ(owner->dicEventType["face-ai"], "1") << "the last type on stays on";
    l->selectRow(1);
    EXPECT_EQ(owner->dicEventType["plate-ai"], "1");
    l->selectRow(0);
    EXPECT_EQ(owner->dicEventType["face-ai"], "0");
    auto cell = l->cellForRow(*l->table(), {0, 1});
    // The title drops the "-ai" ending and is in capitals, while the key keeps its full name.
    EXPECT_EQ(cell->textLabel().text(), "PLATE");
}

// A device is refused for two reasons, each with its own message: it is already in the view, or
// its multi-login value is 1 where the accepted one has 2. Both devices are listed all the same,
// and the check comes with the tap.
TEST_F(ChoiceLists, DevicesOfAMultiViewAreAddedOnce) {
    auto camera = std::make_shared<AddrItem>();
    camera->setName("Porch");
    camera->permissionStatus = 1;
    camera->bSupportMultiLogin = 2;
    auto refused = std::make_shared<AddrItem>();
    refused->setName("Old");
    refused->permissionStatus = 1;
    refused->bSupportMultiLogin = 1;
    host->list = {camera, refused};
    host->stored.reset();
    host->multi = std::make_shared<MultiItem>();
    // Opened again, because the fixture's form was made while the host still had a single stored
    // entry.
    form = openForm(host, false);
    auto l = list(16);
    EXPECT_EQ(l->entries(), (std::vector<std::string>{"Porch", "Old"}));

    l->selectRow(0);
    ASSERT_EQ(form->curMultiItem->subItems.size(), 1u);
    // The view holds its device only weakly, so it is locked for the comparison.
    EXPECT_EQ(form->curMultiItem->subItems[0]->childItem.lock(), camera);
    EXPECT_TRUE(form->isNeedReloadTable);

    l->selectRow(0);
    EXPECT_EQ(form->curMultiItem->subItems.size(), 1u) << "unchanged";
    ASSERT_TRUE(l->msgAlert);
    EXPECT_EQ(l->msgAlert->message(), "The item is already in the list!");
    // Closed first, so the next check can't meet the old message.
    l->closeAlertView();

    l->selectRow(1);
    ASSERT_TRUE(l->msgAlert);
    EXPECT_EQ(l->msgAlert->message(), "Your device doesn't support this function!");
    EXPECT_EQ(form->curMultiItem->subItems.size(), 1u);
}

// The recorder keeps each end-of-play callback instead of playing anything, so the test decides
// when a tone ends. The first play comes from the tap and each end starts the next until the count
// is reached: with 3 repetitions, row 2 plays "pva3.wav" three times.
TEST_F(ChoiceLists, AlertTonePreviewPlaysTheRowsToneSndDurationTimes) {
    struct Recorder : NotificationSound {
        void vibrate() override {}
        bool play(const std::string& name, std::function<void()> finished) override {
            played.push_back(name);
            pending.push_back(std::move(finished));
            return true;
        }
        std::vector<std::string> played;
        std::vector<std::function<void()>> pending;
    };
    auto sound = std::make_shared<Recorder>();
    // Each play's end, in order; a play during the call may grow the list.
    auto drain = [&] {
        // Goes by index and copies the callback first, because a play started inside it appends to
        // this vector and may move its elements.
        for (size_t i = 0; i < sound->pending.size(); ++i) {
            auto finished = sound->pending[i];
            finished();
        }
    };
    settings->sndduration = 3;
    auto l = list(8);
    l->sound = sound;
    l->selectRow(2);
    EXPECT_EQ(settings->sndIndex, 2);
    drain();
    EXPECT_EQ(sound->played, (std::vector<std::string>{"pva3.wav", "pva3.wav", "pva3.wav"}));
    EXPECT_FALSE(l->sndPlaying);

    // A tap on the marked row plays again; a new tap stops the one playing.
    sound->played.clear();
    // The callbacks already run are dropped, so the next drain doesn't end those plays again.
    sound->pending.clear();
    l->selectRow(2);
    // The first tone is still waiting for its end when this tap comes. When drain delivers that
    // end, it must not start a repetition, so "pva3.wav" is played once and "pva1.wav" its full
    // three times.
    l->selectRow(0);
    drain();
    EXPECT_EQ(sound->played.front(), "pva3.wav");
    EXPECT_EQ(std::count(sound->played.begin(), sound->played.end(), "pva1.wav"), 3);
    EXPECT_EQ(std::count(sound->played.begin(), sound->played.end(), "pva3.wav"), 1) << "stopped by the next tap";
}

}  // namespace
