// A phone video area in a window on the test clock, with a live view that records what the area
// asks of it, for the layout, mark, talk and gesture tests. Pictures are drawn with their
// channel number burnt in, so rendered layouts show which tile went where.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Canvas.h"
#include "kit/Font.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include <gtest/gtest.h>

#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

namespace area_test {

// Holds three of the six arguments of sendDeviceCommand. The comparison lets a test match a whole
// recorded list at once.
struct Command {
    int action, params, from;
    friend bool operator==(const Command&, const Command&) = default;
};

class AreaLive : public view_test::FakeLiveView {
public:
    std::vector<std::string> calls;  // the link calls, in order
    std::vector<Command> commands;
    std::map<int, decode::LiveState> slots;  // live-state records other than 0
    bool talk = false, ptzPermit = false, joystick = false, ptzSwipe = false, recordStatus = false;
    int secondPanel = 0, thirdPanel = 0;
    bool channelAllowed = true;
    int chIndex = -1;  // currentCHIndex; -1: the group index

    // Slot 0 is the base's `state`, so an entry put in `slots` under 0 is not seen. Other slots
    // answer null until a test fills them. The pointer stays good while its entry is in the map,
    // even when more are added.
    const decode::LiveState* liveState(int slot) const override {
        if (slot == 0) return &state;
        auto it = slots.find(slot);
        return it == slots.end() ? nullptr : &it->second;
    }
    std::string cutModeToString(uint32_t mask) const override {
        // Without a device entry the channel count passed is 0.
        return decode::cutModeToString(mask, hasEntry ? entry.videoSupportCH : 0);
    }
    void sendDeviceCommand(int action, int params, int from, bool vibration, bool seq, bool autoMove) override {
        commands.push_back({action, params, from});
        // The base class keeps its own list of the parameters of action 2, so both records stay
        // filled.
        FakeLiveView::sendDeviceCommand(action, params, from, vibration, seq, autoMove);
    }
    bool channelValid(const decode::MultiSubEntry*, int) const override { return channelAllowed; }
    int currentCHIndex() const override { return chIndex >= 0 ? chIndex : getGroupCurrentIndex(); }
    bool bPTZSwipeOn() const override { return ptzSwipe; }
    bool ptzFunctionPermit() const override { return ptzPermit; }
    // Changes the answer of ptzFunctionPermit as well as logging the call, so the area sees the
    // effect of its own request.
    void setBPTZFunctionPermit(bool on) override {
        ptzPermit = on;
        calls.push_back(std::string("setBPTZFunctionPermit:") + (on ? "YES" : "NO"));
    }
    bool joystickCmd() const override { return joystick; }
    void setBJoystickCmd(bool on) override { joystick = on; }
    bool audioOutMode() const override { return talk; }
    void setBPushNotifyCmd(bool on) override { calls.push_back(std::string("setBPushNotifyCmd:") + (on ? "YES" : "NO")); }
    int getSecondPanel() const override { return secondPanel; }
    int getThirdPanel() const override { return thirdPanel; }
    void closeRecSelect(bool apply) override { calls.push_back("closeRecSelect"); }
    void changeDropStatus(int status, int item) override {
        calls.push_back("changeDropStatus:" + std::to_string(status));
    }
    void toggleLivePanel() override { calls.push_back("toggleLivePanel"); }
    void snapshotAction() override { calls.push_back("snapshotAction"); }
    // Only logged: `talk` stays as the test set it. Of the audio calls here, speakerCommand alone
    // changes it.
    void audioOutSwitch(bool on) override { calls.push_back(std::string("audioOutSwitch:") + (on ? "YES" : "NO")); }
    void audioOutActionSwitch(bool on) override {
        calls.push_back(std::string("audioOutActionSwitch:") + (on ? "YES" : "NO"));
    }
    void closeAudioOut() override { calls.push_back("closeAudioOut"); }
    void speakerCommand() override {
        talk = false;
        calls.push_back("speakerCommand");
    }
    void disableRecord() override { calls.push_back("disableRecord"); }
    void disablePtzCommand() override { calls.push_back("disablePtzCommand"); }
    bool getRecordStatus() const override { return recordStatus; }
    void updateWiFiNVRIcon() override { calls.push_back("updateWiFiNVRIcon"); }

    // Matches the whole text including its argument: "audioOutSwitch:YES" doesn't count the calls
    // with NO, and "audioOutSwitch" alone counts none.
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

// A picture of `channel`: a colour of its own with the number in the middle.
inline kit::Image channelPicture(int channel, int width = 160, int height = 120) {
    kit::BitmapContext context({double(width), double(height)}, 1, true);
    // Steps of 37 modulo 100 keep neighbours apart and repeat only after 100 channels: channel 1
    // gives 0.37, channel 2 0.74, channel 3 0.11. The components below stay at 0.75 or less, so
    // the white number stands out.
    double hue = (channel * 37 % 100) / 100.0;
    kit::Color c{0.25 + 0.5 * hue, 0.35 + 0.4 * (1 - hue), 0.3 + 0.3 * ((channel % 3) / 2.0), 1};
    context.canvas().fillRect({0, 0, double(width), double(height)}, c);
    context.canvas().drawText(std::to_string(channel), {0, height / 2.0 - 24, double(width), 48}, kit::Font::boldSystem(36),
                              kit::Color::white(), kit::TextAlignment::Center);
    return context.makeImage();
}

// Must be made inside a running test, whose name goes into the preview path. Members are destroyed
// in reverse order, so the clock and the channel records, which the area is given by raw pointer,
// are declared before it and go after it.
struct Area {
    kit::TestClock clock;
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<AreaLive> live = std::make_shared<AreaLive>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<decode::VideoView> area;
    std::unique_ptr<kit::SyntheticTouches> fingers;
    std::vector<decode::DeviceEntry> subDevices;

    // A device of `channels` channels shown channel by channel (login mode 2), or with
    // `multiCameras` a multi-device view of that many cameras; `paged` puts the tiles on the strip.
    explicit Area(int channels, bool paged = false, int multiCameras = 0, decode::VideoEnvironment env = {}) {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        // The caller's other settings are kept; the window size and the preview folder are
        // overwritten whatever `env` held.
        env.wWindow = 320;
        env.hWindow = 480;
        env.appPreviewTempPath = decode_test::tempDir() + "/area-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
        area = std::make_shared<decode::VideoView>(kit::Rect{0, 40, 320, 400}, records.get(), env);
        area->setLiveView(live);
        window->addSubview(area);
        window->makeKeyAndVisible();
        fingers = std::make_unique<kit::SyntheticTouches>(*window, &clock);
        live->scrollBack = paged;
        live->entry.uuid = "area-device";
        // With cameras, `channels` is ignored and there is no device entry; what the area learns
        // of its devices comes from `subItems`.
        if (multiCameras > 0) {
            live->hasEntry = false;
            live->multiView = true;
            // Sized once before the pointers are taken: `subItems` points into this vector, so
            // growing it later would leave them dangling.
            subDevices.resize(multiCameras);
            for (int i = 0; i < multiCameras; ++i) {
                subDevices[i].uuid = "camera-" + std::to_string(i + 1);
                subDevices[i].videoSupportCH = 1;
                live->slots[i + 1] = {};
            }
            for (int i = 0; i < multiCameras; ++i)
                live->subItems.push_back({true, 1, i + 2, &subDevices[i]});
        } else {
            live->entry.videoSupportCH = channels;
            live->entry.isLoginMode = 2;
            live->entry.bShowTitle = 1;
            live->entry.hasCameraTable = true;
            // The second channel has an empty name, giving the tests a camera without one: three
            // channels are "Cam 1", "" and "Cam 3".
            for (int i = 0; i < channels; ++i) live->entry.cameraNames.push_back(i == 1 ? "" : "Cam " + std::to_string(i + 1));
        }
        // Covers the whole record array, not just the channels in use, so a tile finds a 320 x 240
        // picture size whichever record it reads.
        for (int i = 0; i < decode::kVideoChannelCount; ++i) {
            records[i].decImageWidth = 320;
            records[i].decImageHeight = 240;
            records[i].status = 1;
        }
    }
    ~Area() {
        // The timer stops first so it can't queue more work, then the queued work runs and the
        // snapshots finish. All this happens while the members still exist; left for later it
        // could reach a destroyed area.
        area->stopShowRecTimer();
        kit::RunLoop::main().runUntilIdle();
        area->snapshots().waitIdle();
    }

    // The live view's first split layout: `mode` tiles per page, page mask `mask`.
    void build(int mode, uint32_t mask) {
        // Mask and mode are in place before UpdateSubLayer, so the layout is made from them. The
        // tiles are counted and filled after it. With three cameras, tiles 0 to 2 get the pictures
        // 1 to 3.
        live->mask = mask;
        area->displayMode = mode;
        area->UpdateSubLayer(nullptr);
        // Tiles beyond a multi-device view's cameras have no stream: they stay black.
        int streams = live->multiView ? int(live->subItems.size()) : area->groupCount();
        for (int i = 0; i < area->groupCount() && i < streams; ++i) tile(i)->setContents(channelPicture(i + 1));
    }
    // Channel (or camera) `index` alone, its move finished.
    void showSingle(int index) {
        // The index comes first, so that the area finds the wanted channel when it asks the live
        // view during the change of mode.
        live->groupCurrentIndex = index;
        area->updateGroupMode(1);
        settle();
    }
    // The area keeps ownership of the tile.
    decode::VideoDisplayView* tile(int i) const { return area->tileAt(i); }
    // Moves only the test clock, so no real time is spent. The default of 1.5 seconds is what
    // showSingle relies on to finish a move.
    void settle(double seconds = 1.5) { clock.advance(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(seconds))); }
};

}  // namespace area_test
