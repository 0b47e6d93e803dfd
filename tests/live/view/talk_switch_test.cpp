// The live view's audio and talk switches: "audio_ch" lines of the listen switch, the
// audio/video option marks, talk mode behind the microphone permission, and a refused talk.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "kit/Audio.h"
#include "kit/RunLoop.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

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
        kit::AudioSession::shared().setRecordPermission(std::nullopt);
        kit::RunLoop::main().runUntilIdle();
    }
    // Pumps the main loop until `done` (the permission answer comes from another thread).
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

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
    view->muteAudio(2, 3);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "audio_ch", "1"}, {1, "audio_ch", "0"}, {2, "audio_ch", "3"}}));

    item->supportAudioMute = 0;  // a device that cannot mute gets no line
    view->bAudioOn = true;
    view->audioSwitch();
    view->bAudioOn = false;
    view->audioSwitch();
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(AudioSwitches, AvOptionMarksOfTheDeviceShown) {
    struct Case {
        uint8_t avOption, mute;
        bool audioOn, button;
    } cases[] = {{3, 0, true, true}, {3, 1, true, true}, {1, 1, false, true}, {1, 0, false, false}};
    for (const auto& c : cases) {
        item->avOption = c.avOption;
        item->supportAudioMute = c.mute;
        view->handleAvOptionMessage(nullptr);
        EXPECT_EQ(view->bAudioOn.load(), c.audioOn) << int(c.avOption) << "/" << int(c.mute);
        EXPECT_EQ(view->liveBar.audio, c.button) << int(c.avOption) << "/" << int(c.mute);
    }
}

TEST_F(AudioSwitches, TalkModeFollowsTheMicrophonePermission) {
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Denied);
    view->speakerCommand();
    ASSERT_TRUE(pumpUntil([&] { return host->taken().size() >= 3; }));
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"requestAccess", "requestDone", "denied 3"}));
    EXPECT_FALSE(view->bAudioOutMode);
    EXPECT_TRUE(view->bRequestAccessMedia) << "stays set after a denial";

    host->clear();
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Granted);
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
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "audio_ch", "0"}, {1, "audio_ch", "1"}}));
}
