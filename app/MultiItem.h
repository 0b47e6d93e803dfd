// A multi-device view (a saved layout of tiles from one or several devices) and its tiles.
// The lists and texts belong to the main thread; the flags that the live view changes from
// its own threads are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/NATTQuota.h"

class AddrItem;

// A tile holds its own relay allowance (NATTQuotaState), which the tunnel's reports update.
class MultiSubItem : public NATTQuotaState {
public:
    std::weak_ptr<AddrItem> childItem;  // not retained: the address book owns the entry
    std::atomic<uint8_t> subCH{0};
    std::atomic<uint8_t> loginCH{0};
    std::atomic<uint8_t> refCH{0};
    std::atomic<uint8_t> profileIndex{0};
    std::atomic<bool> bAudioOn{false};
    std::atomic<bool> bCurrentAudio{false};
    std::atomic<bool> bLoginWithAudio{false};
    std::atomic<bool> bLogined{false};
    std::atomic<bool> bFormatNoSupport{false};
    std::atomic<int64_t> lSeconds{0};  // -1 restarts the frame-rate measurement
    std::atomic<int32_t> iFrameRate{0};
    std::atomic<int32_t> iDispFrameRate{0};
    std::atomic<int32_t> singleResolution{0};
    std::atomic<int32_t> loginResolution{0};
    std::atomic<int32_t> singleStreamPath{0};
};

class MultiItem {
public:
    static constexpr int kAudioChannels = 16;

    std::string uuid;
    std::string name;
    std::vector<std::shared_ptr<MultiSubItem>> subItems;
    std::weak_ptr<MultiSubItem> curSubItem;  // not retained: one of `subItems`
    int32_t orderIndex = 0;
    uint8_t bTitle = 0;
    std::atomic<bool> bUpdateDB{false};
    std::atomic<bool> bAllSameDevice{false};
    std::atomic<bool> bLogined{false};
    uint8_t streamPath = 0;

    // Per-tile audio flags of channels 1 to 16; other channel numbers are ignored.
    void resetAudioStatus();
    void updateMultiLoginAudioStatus(int channel, bool flag);
    bool getMultiLoginAudioStatus(int channel) const;
    bool getValidMultiLoginAudioStatus() const;

private:
    std::array<std::atomic<bool>, kAudioChannels> audioEnableStatus{};
};
