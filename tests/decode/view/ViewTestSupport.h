// Shared by the video area tests: a live view, a device entry and a live state the tests set,
// and running the main loop until a condition holds.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "decode/view/VideoSeams.h"
#include "kit/Image.h"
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
    const decode::DeviceEntry* curAddrItem() const override { return hasEntry ? &entry : nullptr; }
    uint32_t displayCHMask() const override { return mask; }
    const decode::LiveState* liveState(int slot) const override { return slot == 0 ? &state : nullptr; }
    int getGroupCurrentIndex() const override { return groupCurrentIndex; }
    void viewUpdateInfoPos() override { ++infoPosUpdates; }
    void sendDeviceCommand(int action, int params, int, bool, bool, bool) override {
        if (action == 2) switchedTo.push_back(params);
    }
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
