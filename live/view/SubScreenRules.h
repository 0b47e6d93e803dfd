// Live-view decisions that need no view: whether a channel can be shown, whether a multi-device
// view's record button may be pressed, which Wi-Fi NVR tile offers a camera to add, and the
// channel strings handed to playback. The live view applies them; tests check them as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/LiveInfo.h"

namespace liveview {

// Frame-slot marks.
enum : uint8_t { kMarkVideoLoss = 1, kMarkCovert = 2, kMarkTooLarge = 4, kMarkSubFailed = 8 };

// Channel n (1-based) of `record` with the marks of its frame slot: no loss, not denied, picture
// not too large, and not covert unless covert channels are visible to this user.
bool channelValid(const app::_tagZKV_LiveCH& record, int channel, uint8_t marks);
// What the record's lists (list mode 2) or masks say of channel n.
struct ChannelListMarks {
    bool lost = false, denied = false, covert = false;
};
ChannelListMarks channelListMarks(const app::_tagZKV_LiveCH& record, int channel);

// The record button of a multi-device view showing one channel.
struct MultiRecordFacts {
    bool logined = false;
    bool recorder = false;
    bool channelUsable = false;  // recorders: no loss, not denied (the sub item's record)
    uint8_t marks = 0;           // frame slot curSingleIndex
    bool covertUnlock = false;
    bool liteCamera = false;
    bool permitRecord = true;
    int streamFormat = 0;        // 1 H.264, 4 H.265
    bool hardwareH265 = false;
};
bool multiSingleRecordEnabled(const MultiRecordFacts& facts);

// The Wi-Fi NVR channel that gets the add-camera icon: the first "CH%d" of the free list whose
// channel is also lost; 0 when none.
int wifiNVRAddChannel(std::string_view freeList, std::string_view vlossList);

// All channels of a device for playback: 1..n for 2, 4, 6, 8, 9 and 12 channels and from 16 on;
// none for other counts.
std::optional<std::string> cgiPlayCHStr(int channels);
// The channels shown in a layout (display mode and shown mask) for playback, with "*" for
// positions beyond the device's channels; for a layout outside the table a copy of `all`, or
// nothing when that is none too.
std::optional<std::string> cgiPlayShowCHStr(int displayMode, uint32_t mask, int channels, int curChannel,
                                            const std::optional<std::string>& all);

}  // namespace liveview
