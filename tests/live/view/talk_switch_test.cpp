// The live view's audio and talk switches: "audio_ch" lines of the listen switch, the
// audio/video option marks, talk mode behind the microphone permission, and a refused talk.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "kit/Audio.h"
#include "kit/RunLoop.h"
#include "live/view/TileAudioRules.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

// Both callbacks go into the same list as the other host notes, so one comparison checks which
// calls came and in what order.
struct TalkHost : RecordingHost {
    void setIsRequestCameraAccess(bool running) override { note(running ? "requestAccess" : "requestDone"); }
    void DisplayDeviceSettingDenied(int kind) override { note("denied " + std::to_string(kind)); }
};

class AudioSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        view = makeCapturingView(host, table);
        item = makeDevice("cam", 0);
        view->setCurAddrItem(item);
    }
    void TearDown() override {
        // The audio session is shared by the whole process, so a permission set by one test would
        // carry into the next one without this reset.
        kit::AudioSession::shared().setRecordPermission(std::nullopt);
        // Work still queued on the main loop runs now, while the fixture's view, host and table
        // still exist.
        kit::RunLoop::main().runUntilIdle();
    }
    // Pumps the main loop until `done` (the permission answer comes from another thread).
    bool pumpUntil(const std::function<bool()>& done) {
        // At most 5000 rounds with a sleep of 1 ms each, so a condition that never comes true
        // fails after roughly five seconds or more instead of hanging.
        for (int i = 0; i < 5000 && !done(); ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        // Asked once more after the loop, so a condition met in the last round still counts.
        return done();
    }

    // Members are destroyed in reverse order, so the fixture lets go of the view before the table
    // and the host it was built on. Keep the view declared after them.
    std::shared_ptr<TalkHost> host = std::make_shared<TalkHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

}  // namespace

TEST_F(AudioSwitches, ListenSwitchSendsTheAudioChannelOrMutes) {
    item->supportAudioMute = 1;
    item->audioActiveCH = 0;
    view->bAudioOn = true;
    view->audioSwitch();
    EXPECT_EQ(item->audioActiveCH, 1) << "no active channel becomes 1";
    view->bAudioOn = false;
    view->audioSwitch();
    // Channel and value are passed directly here, and they come out unchanged as the line for
    // channel 2 with value 3.
    view->muteAudio(2, 3);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "audio_ch", "1"}, {1, "audio_ch", "0"}, {2, "audio_ch", "3"}}));

    item->supportAudioMute = 0;  // a device that cannot mute gets no line
    view->bAudioOn = true;
    view->audioSwitch();
    view->bAudioOn = false;
    view->audioSwitch();
    // The first takeLines() call emptied the list, so anything found here would come from the two
    // switches made after mute support was removed.
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(AudioSwitches, AvOptionMarksOfTheDeviceShown) {
    // Option 3 gives audio and the button whatever the mute flag says. Option 1 turns audio off
    // and leaves the button only to a device that can mute.
    struct Case {
        uint8_t avOption, mute;
        bool audioOn, button;
    } cases[] = {{3, 0, true, true}, {3, 1, true, true}, {1, 1, false, true}, {1, 0, false, false}};
    // All rows run on the same view, so the third row also proves that audio is switched off again
    // after the second row left it on.
    for (const auto& c : cases) {
        item->avOption = c.avOption;
        item->supportAudioMute = c.mute;
        view->handleAvOptionMessage(nullptr);
        // The int casts make a failure print numbers, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(view->bAudioOn.load(), c.audioOn) << int(c.avOption) << "/" << int(c.mute);
        EXPECT_EQ(view->liveBar.audio, c.button) << int(c.avOption) << "/" << int(c.mute);
    }
}

TEST_F(AudioSwitches, TalkModeFollowsTheMicrophonePermission) {
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Denied);
    view->speakerCommand();
    // The answer arrives later, so the test waits for all three notes before comparing them. The
    // request is marked done before the denial is shown.
    ASSERT_TRUE(pumpUntil([&] { return host->taken().size() >= 3; }));
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"requestAccess", "requestDone", "denied 3"}));
    EXPECT_FALSE(view->bAudioOutMode);
    EXPECT_TRUE(view->bRequestAccessMedia) << "stays set after a denial";

    host->clear();
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Granted);
    // The flag left set by the denial must not block this second attempt, which has to enter talk
    // mode and clear it.
    view->speakerCommand();
    ASSERT_TRUE(pumpUntil([&] { return view->bAudioOutMode.load(); }));
    EXPECT_FALSE(view->bRequestAccessMedia);
    view->closeAudioOut();
    EXPECT_FALSE(view->bAudioOutMode) << "closing ends talk mode";
}

TEST_F(AudioSwitches, PushToTalkMutesTheDeviceWhileTheButtonIsDown) {
    item->supportAudioMute = 1;
    item->avOption = 3;
    view->bAudioOn = true;
    view->audioOutActionSwitch(true);
    EXPECT_FALSE(view->bAudioOn) << "device audio off while talking";
    EXPECT_TRUE(view->liveBar.audioTalkImage);
    view->audioOutActionSwitch(false);
    EXPECT_TRUE(view->bAudioOn) << "and back on after the release";
    EXPECT_FALSE(view->liveBar.audioTalkImage);
    // One press and one release give exactly one line each: 0 to silence the device, then 1 to
    // bring its channel back.
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "audio_ch", "0"}, {1, "audio_ch", "1"}}));
}

// The audio marks of a multi-view tile, by the channel's facts.
TEST(TileAudio, MarksTable) {
    using liveview::TileAudioFacts;
    struct Case {
        const char* name;
        TileAudioFacts facts;
        bool audioOn, current, save;
        int mark;
    };
    // Starts from a current tile with audio on in a session that has audio. Each row then changes
    // just the facts it is about, and the remaining fields keep the defaults of TileAudioFacts.
    auto facts = [](auto change) {
        TileAudioFacts f;
        f.sessionAudio = f.audioOn = f.current = true;
        change(f);
        return f;
    };
    // In these rows save is true exactly where the resulting audioOn or current differs from the
    // facts passed in. "Beyond the audio channels" turns both from true to false and saves; "audio
    // off, can mute" starts with audioOn false, changes neither and does not save, although its
    // mark becomes 1.
    const Case cases[] = {
        {"session without audio", facts([](auto& f) { f.sessionAudio = false; }), false, false, true, -1},
        {"audio off, cannot mute", facts([](auto& f) { f.audioOn = false; }), false, true, false, -1},
        {"audio off, can mute", facts([](auto& f) { f.audioOn = false; f.canMute = true; }), false, true, false, 1},
        {"beyond the audio channels", facts([](auto& f) { f.hasAudio = false; }), false, false, true, 0},
        {"shared, audio on", facts([](auto& f) { f.sharedLogin = true; }), true, true, false, 1},
        {"shared, video loss keeps the mark", facts([](auto& f) { f.sharedLogin = f.videoLoss = true; }), true, true,
         false, -1},
        {"shared, barred", facts([](auto& f) { f.sharedLogin = f.barred = true; }), true, true, false, 0},
        {"shared, not in the input list", facts([](auto& f) { f.sharedLogin = true; f.hasAudio = false; }), false,
         false, true, 0},
        {"shared, not in the list but can mute",
         facts([](auto& f) { f.sharedLogin = f.canMute = true; f.hasAudio = false; }), false, true, true, 1},
    };
    for (const Case& c : cases) {
        const auto m = liveview::tileAudioMarks(c.facts);
        EXPECT_EQ(m.audioOn, c.audioOn) << c.name;
        EXPECT_EQ(m.current, c.current) << c.name;
        EXPECT_EQ(m.save, c.save) << c.name;
        EXPECT_EQ(m.mark, c.mark) << c.name;
    }
}

// A shared login of an NVR whose audio inputs are channels 1, 3 and 4 (one flag per channel,
// as the audio panel reads the list): the tiles of that device
// are settled together; channel 2 loses audio, the current channel 3 keeps it and turns the
// view's audio on, the covered channel's mark goes off.
TEST_F(AudioSwitches, SharedLoginTilesFollowTheAudioInputList) {
    auto nvr = makeDevice("nvr", 1);
    nvr->webServerID = 98;
    nvr->isLoginMode = 2;
    auto multi = std::make_shared<MultiItem>();
    // Every tile starts with audio on, so a tile found off afterwards was changed by the call
    // under test. Only channel 3 is the current one.
    for (int ch = 1; ch <= 4; ++ch) {
        auto sub = makeSub(nvr, 1, ch, 1);
        sub->bAudioOn = true;
        sub->bLoginWithAudio = true;
        sub->bCurrentAudio = ch == 3;
        multi->subItems.push_back(sub);
    }
    // SetUp made a single device current; it is cleared so that the view works from the tiles.
    view->setCurAddrItem(nullptr);
    view->setCurMultiItem(multi);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        // Flags go by position: the second one is 0, so channel 2 is the one without an audio
        // input.
        std::strcpy(record->capability.chAudioInList, "1,0,1,1");
    }
    // The table counts from zero, so index 3 is the slot of channel 4.
    table[3].osdStatus = decode::kOsdCovered;
    view->bAudioOn = false;
    // The message names only the first tile, yet the checks below expect its siblings of the same
    // device to be settled too.
    view->handleAvOptionMessage(multi->subItems[0]);
    EXPECT_TRUE(multi->subItems[0]->bAudioOn);
    EXPECT_FALSE(multi->subItems[1]->bAudioOn);
    EXPECT_TRUE(multi->subItems[2]->bAudioOn);
    EXPECT_TRUE(multi->bUpdateDB);
    EXPECT_TRUE(view->bAudioOn);
    EXPECT_TRUE(multi->getMultiLoginAudioStatus(1));
    EXPECT_FALSE(multi->getMultiLoginAudioStatus(2));
    EXPECT_TRUE(multi->getMultiLoginAudioStatus(3));
    // Channel 4 has flag 1 in the list, so its mark is off because of the covered picture, while
    // channel 2 loses its mark through its 0 flag.
    EXPECT_FALSE(multi->getMultiLoginAudioStatus(4));
}
