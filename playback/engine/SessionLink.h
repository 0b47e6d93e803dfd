// What a playing session's threads tell each other: the video pin hands back the picture it
// showed last, the controls publish the device's play mode and seek target, and the download
// thread paces itself and the device by them. Shared by the session, its pins and its
// download thread, which may outlive the session by a bounded while.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <mutex>

#include "decode/SystemTimeRec.h"

namespace ZKVPB {

struct SessionLink {
    // The picture the video pin showed last: its device time (ms; 0 none yet), status byte and date.
    std::atomic<uint32_t> shownTime{0};
    std::atomic<uint8_t> shownStatus{0};
    void shown(uint32_t time, uint8_t status, const SYSTEMTIMERec* date) {
        shownTime = time;
        shownStatus = status;
        shownMode = playMode.load();
        if (!date) return;
        std::lock_guard<std::mutex> hold(dateLock_);
        shownDate_ = *date;
    }
    // The date of the picture shown last; a zero record when none had a date.
    SYSTEMTIMERec shownDate() const {
        std::lock_guard<std::mutex> hold(dateLock_);
        return shownDate_;
    }

    // The device's play mode (download-control mode), and the mode of the pictures shown: the
    // one before the last control until the pin shows a picture again.
    std::atomic<int> playMode{1};
    std::atomic<int> shownMode{1};
    std::atomic<bool> backward{false};
    // The time of the last video frame downloaded (ms).
    std::atomic<uint32_t> downloadedTime{0};
    // After a device seek: pictures shortly before this time (UTC ms) are passed over.
    std::atomic<int64_t> seekTargetMs{0};

    // The played channels (1..255) and their count.
    std::array<std::atomic<bool>, 256> channelSet{};
    std::atomic<int> channels{0};

    // Publishes the played channels; an empty list means all.
    void setChannels(const int* list, size_t count) {
        for (auto& c : channelSet) c = count == 0;
        for (size_t i = 0; i < count; ++i)
            if (list[i] >= 1 && list[i] <= 255) channelSet[size_t(list[i])] = true;
        channels = count == 0 ? 64 : int(count);
    }
    bool played(int channel) const { return channel < 1 || channel > 255 || channelSet[size_t(channel)]; }

    // What the download's pacing slept, for tests and figures.
    std::atomic<uint64_t> pacedMs{0};
    std::atomic<uint32_t> pacedFrames{0};

    // Held around every download-control request, which the controls and the download
    // thread's speed feedback both send over the same connection.
    std::mutex deviceLock;

private:
    mutable std::mutex dateLock_;
    SYSTEMTIMERec shownDate_{};
};

}  // namespace ZKVPB
