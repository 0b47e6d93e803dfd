// Shared by the video area tests: a live view, a device entry and a live state the tests set,
// and running the main loop until a condition holds.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "decode/view/VideoSeams.h"
#include "decode/view/VideoView.h"
#include "kit/Event.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "kit/Image.h"
#include "kit/ViewController.h"
#include "tools/decode/StreamFiles.h"

namespace view_test {

class FakeLiveView : public decode::VideoViewControllerLink {
public:
    std::atomic<bool> ready{true}, closing{false}, faceMode{false}, infoPanel{false}, scrollBack{false};
    std::atomic<int> groupCurrentIndex{-1};
    std::atomic<uint32_t> mask{0xF};
    decode::DeviceEntry entry;
    decode::LiveState state;
    bool hasEntry = true;
    std::vector<int> switchedTo;  // sendDeviceCommand action 2 parameters
    std::atomic<int> infoPosUpdates{0};
    std::shared_ptr<decode::FaceLiveLink> face;

    bool bReadyShow() const override { return ready; }
    bool bCloseView() const override { return closing; }
    bool bFaceDetectMode() const override { return faceMode; }
    bool bInfoPanelShow() const override { return infoPanel; }
    bool bScrollBack() const override { return scrollBack; }
    std::shared_ptr<decode::FaceLiveLink> faceLiveView() const override { return face; }
    std::shared_ptr<const decode::DeviceEntry> curAddrItem() const override {
        if (!hasEntry) return nullptr;
        return {std::shared_ptr<void>(), &entry};  // unowned: the tests change it in place
    }
    uint32_t displayCHMask() const override { return mask; }
    const decode::LiveState* liveState(int slot) const override { return slot == 0 ? &state : nullptr; }
    int getGroupCurrentIndex() const override { return groupCurrentIndex; }
    void viewUpdateInfoPos() override { ++infoPosUpdates; }
    void sendDeviceCommand(int action, int params, int, bool, bool, bool) override {
        if (action == 2) switchedTo.push_back(params);
    }

    // Main thread only, below.
    int recording = 0;
    uint8_t mode = 0;
    std::vector<int> started, stopped, editChannels;
    std::vector<std::pair<int, bool>> alertClicks;
    std::vector<std::shared_ptr<kit::ViewController>> presented;
    std::vector<decode::MultiSubEntry> subItems;
    bool multiView = false;
    kit::Responder* responder = nullptr;
    bool titleShow = true, ratio = false;
    int level = 0;
    std::shared_ptr<decode::PadTileLink> single, audioView;
    std::vector<std::pair<int, bool>> audioCommands;

    bool hasCurMultiItem() const override { return multiView; }
    const decode::MultiSubEntry* multiSubItem(int index) const override {
        return multiView && size_t(index) < subItems.size() ? &subItems[index] : nullptr;
    }
    int multiSubItemCount() const override { return multiView ? int(subItems.size()) : 0; }
    const decode::LiveState* getCurrentCHInfo() const override { return hasEntry ? &state : nullptr; }
    int recordCount() const override { return recording; }
    uint8_t recordMode() const override { return mode; }
    void startRecord(int index) override { started.push_back(index); }
    void stopRecord(int index) override { stopped.push_back(index); }
    void setWifiNVREditChannel(int channel) override { editChannels.push_back(channel); }
    void handleAlertClick(int id, bool cancel) override { alertClicks.emplace_back(id, cancel); }
    void presentViewController(std::shared_ptr<kit::ViewController> vc, bool) override { presented.push_back(vc); }
    kit::Responder* touchResponder() override { return responder; }
    bool getTitleShowFlag() const override { return titleShow; }
    int getCurrLevel() const override { return level; }
    std::shared_ptr<decode::PadTileLink> getSingleView() const override { return single; }
    bool getRatioStatus() const override { return ratio; }
    std::shared_ptr<decode::PadTileLink> getAudioView() const override { return audioView; }
    void setAudioView(std::shared_ptr<decode::PadTileLink> tile) override { audioView = std::move(tile); }
    void audioCHCommand(int channel, bool lock) override { audioCommands.emplace_back(channel, lock); }
};

// The tablet tile as its area's tiles see it.
class FakePadTile : public decode::PadTileLink {
public:
    decode::DeviceEntry entry;
    int status = 2, activeCH = 0;
    uint8_t mode = 0;
    std::vector<int> cantRecordIndexes, stopped;
    int audioSelectSwitches = 0, audioRelays = 0;

    int iViewStatus() const override { return status; }
    const decode::DeviceEntry* padEntry() const override { return &entry; }
    int audioActiveCH() const override { return activeCH; }
    void setAudioActiveCH(int ch) override { activeCH = ch; }
    bool cantRecord(int index) const override {
        for (int i : cantRecordIndexes)
            if (i == index) return true;
        return false;
    }
    void stopRecord(int index) override { stopped.push_back(index); }
    bool switchAudioSelectMode() override { return ++audioSelectSwitches % 2 == 1; }
    void relayGroupAudioPos() override { ++audioRelays; }
    uint8_t getRecordMode() const override { return mode; }
};

// The tiles' parent, catching what reaches it up the responder chain.
class CatchingView : public kit::View {
public:
    using kit::View::View;
    int began = 0;
    void touchesBegan(const kit::TouchSet&, const kit::Event&) override { ++began; }
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override {}
};

// An area of 320 x 240 in a window, on the test clock, with four tiles of 160 x 120 in a 2 x 2
// split (the other tiles hidden) and previews in a folder of the test's own.
struct TiledArea {
    kit::TestClock clock;
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<FakeLiveView> live = std::make_shared<FakeLiveView>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<CatchingView> holder;
    std::shared_ptr<decode::VideoView> area;
    std::string previews;

    explicit TiledArea(decode::VideoEnvironment env = {});
    ~TiledArea();
    decode::VideoDisplayView* tile(int i) const { return area->getDVRIndepView(i); }
};

// Runs the main loop's work until `done` answers true or `seconds` pass; answers `done()`.
bool runMainUntil(const std::function<bool()>& done, double seconds = 10);

// Mean absolute difference of the RGB channels of two pictures of one size (RGBA rows, not
// premultiplied); -1 when the sizes differ.
double meanDifference(const kit::Image& a, const std::vector<uint8_t>& rgba, int width, int height);

// A clip as devices send it: parameter sets straight before the slice, no SEI, every unit behind
// a four-byte start code, H.265 key frames as IDR_W_RADL; 8 frames, a key frame every 4.
struct DeviceClip {
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};
const DeviceClip& deviceClip(bool h265, int width, int height);

}  // namespace view_test
