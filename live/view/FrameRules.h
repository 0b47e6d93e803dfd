// The decisions of the live video frame callback, as plain functions over plain values: which
// size a frame is shown at, whether it may be decoded, in hardware or software, at which output
// size, with which decoder flags, whether its tile shows a blank picture instead, how the tile's
// frame rate advances and how a recording's time stamps run. The callback
// (VideoViewController+Frame.cpp) gathers the values and acts on the answers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace liveview {

// Stream formats of the frame record.
enum FrameFormat : int { kFormatH264 = 1, kFormatMpeg4 = 2, kFormatMjpeg = 3, kFormatH265 = 4 };

inline constexpr int kNvrServerId = 98;
inline constexpr int kLiteServerId = 0xFFFD;
// Devices from this web-server id on are decoded in hardware when the setting allows it.
inline constexpr int kHardwareDecodeServerId = 85;
// Largest picture the decoder is given: 0x7F8000 pixels (3840 x 2176 fits, 4096 x 2160 not).
inline constexpr int64_t kMaxFramePixels = 0x7F8000;

// The height a frame is shown at: a frame of two fields side by side in one picture (2h < w) is
// shown twice as high, two fields stacked above each other (w > 720 and h > w) half as high.
constexpr int frameDisplayHeight(int width, int height) {
    if (2 * height < width) return 2 * height;
    if (width > 720 && height > width) return height / 2;
    return height;
}

// The relay or share time the information panel shows (`h`: displayRemainingTime and
// lastUpdateTime of the cloud record or of a multi-device tile), counted down by the frames to
// wall second `now`: a holder never set starts at `shareTime`; otherwise the seconds since its
// last count are taken off, unless fewer remain. YES when the time shown moved.
template <class Holder> bool countDownRelayTime(Holder& h, uint32_t shareTime, int64_t now) {
    const int64_t last = h.lastUpdateTime;
    if (last == 0) {
        h.lastUpdateTime = int32_t(now);
        h.displayRemainingTime = shareTime;
        return false;
    }
    if (last >= now) return false;
    const uint64_t elapsed = uint64_t(now - last);
    const uint64_t shown = h.displayRemainingTime;
    if (shown < elapsed) return false;
    h.displayRemainingTime = shown - elapsed;
    h.lastUpdateTime = int32_t(now);
    return true;
}

// When the device sent a frame, from the device time it carries (UTC), in wall-clock
// microseconds for the latency probe; 0 when the frame carries none.
template <class Frame> int64_t frameSentUs(const Frame& f) {
    if (!f.bDeviceTime) return 0;
    const auto& t = f.stDeviceTime;
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    return int64_t(timegm(&tm)) * 1000000 + int64_t(t.wMilliseconds) * 1000;
}

constexpr bool frameTooLarge(int width, int displayHeight) {
    return int64_t(width) * displayHeight > kMaxFramePixels;
}

// What decides between hardware and software decoding of one frame.
struct HardwareChoice {
    int webServerID = 0;
    int width = 0, height = 0;  // the frame's own size
    bool hwDecodeSetting = false;
    int streamFormat = 0;
    bool h265Hardware = false;  // the platform decodes H.265 in hardware
    int fieldKind = 0;
};

constexpr bool wantsHardwareDecode(const HardwareChoice& c) {
    if (c.webServerID < kHardwareDecodeServerId || !c.hwDecodeSetting || c.fieldKind == 1) return false;
    if (c.width >= 2 * c.height) return false;
    if (c.streamFormat == kFormatH264) return c.width != 2560;
    if (c.streamFormat == kFormatH265) return c.h265Hardware;
    return false;
}

// What the view's hardware decoding does with a frame that qualifies for it.
enum class HardwareStep {
    Keep,        // already decoding in hardware
    FallBack,    // the hardware decoder failed: clear bHwDecode, decode this frame in software
    Start,       // first qualifying frame: set bHwDecode, release the software decoder
    StaySoftware,  // failed before: the failure mark keeps the view in software
};

constexpr HardwareStep hardwareStep(bool bHwDecode, bool failed) {
    if (bHwDecode) return failed ? HardwareStep::FallBack : HardwareStep::Keep;
    return failed ? HardwareStep::StaySoftware : HardwareStep::Start;
}

// Decoder type of Decoder_Init for a stream format: H.264 2, MPEG-4 1, H.265 4, else MJPEG 3.
constexpr int decoderTypeFor(int streamFormat) {
    switch (streamFormat) {
    case kFormatH264: return 2;
    case kFormatMpeg4: return 1;
    case kFormatH265: return 4;
    default: return 3;
    }
}

// Flags of Decoder_DecodeFrame for a live frame.
constexpr int liveDecodeFlags(int fieldKind, int webServerID) {
    if (fieldKind == 1) return 0x55;
    if (webServerID >= kHardwareDecodeServerId) return 0x50;
    return fieldKind == 3 ? 0x51 : 0x50;
}

struct PictureSize {
    int width = 0, height = 0;
    friend constexpr bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The decoded size of a frame in a split layout: twice the column width of the layout (a
// quarter, a third or a half of the screen width by tile count), when that is narrower than
// the frame; the height follows the width and is made even. Other layouts keep the frame size.
constexpr PictureSize splitOutputSize(double screenWidth, int tiles, int width, int displayHeight) {
    double column = 0;
    if (tiles == 4 || tiles == 6) column = screenWidth / 2;
    else if (tiles == 9) column = screenWidth / 3;
    else if (tiles == 12 || tiles == 16) column = screenWidth / 4;
    if (column <= 0) return {width, displayHeight};
    int target = 2 * int(column);
    if (target >= width || width <= 0) return {width, displayHeight};
    int height = target * displayHeight / width;
    if (height & 1) ++height;
    return {target, height};
}

// Whether the tile shows a blank (black) picture instead of decoding the frame.
struct BlankChoice {
    bool rtspPlayback = false;
    int statusKind = 0;     // the frame's status kind (becomes listMode); 2: channel lists as text
    int webServerID = 0;
    int isLoginMode = 0;
    int subChannel = 0;
    uint8_t osdStatus = 0;  // of the tile's slot: bit 0 video loss, bit 1 covert
    uint8_t statusFlags = 0;  // the frame's status flag byte
    bool covertUnlock = false;
    bool vlossImage = false;
};

constexpr bool showsBlankPicture(const BlankChoice& c) {
    const bool loss = c.osdStatus & 0x01;
    const bool covertHidden = (c.osdStatus & 0x02) && !c.covertUnlock && !c.vlossImage;
    if (c.rtspPlayback || c.statusKind == 2) return false;
    if (c.webServerID == kNvrServerId || c.isLoginMode != 0) return loss || covertHidden;
    if (c.subChannel == 0) return false;
    if (c.statusFlags & 0x40) return false;
    return covertHidden;
}

// The frame rate of a tile: frames counted per second of the frame clock. `divisor` is the
// number of live tiles a per-channel device's frames are spread over in a split (1 otherwise).
struct FrameRate {
    int64_t lSeconds = 0;
    int iFrameRate = 0;
    int iDispFrameRate = 0;
};

// Counts one frame at second `now`; true when the displayed rate changed.
inline bool countFrame(FrameRate& rate, int64_t now, int divisor) {
    if (now == rate.lSeconds) {
        ++rate.iFrameRate;
        return false;
    }
    rate.lSeconds = now;
    bool changed = false;
    if (rate.iFrameRate != 0) {
        double shown = double(rate.iFrameRate) / (divisor > 0 ? divisor : 1);
        int rounded = int(shown + 0.9);
        if (rounded > 30) rounded = 30;
        if (rounded != rate.iDispFrameRate) {
            rate.iDispFrameRate = rounded;
            changed = true;
        }
    }
    rate.iFrameRate = 1;
    return changed;
}

// What a frame of one device does in the single picture's channel filter.
struct ChannelFilter {
    bool drop = false;
    int curChannel = -1;  // the new current channel, or -1 for unchanged
};

// One device shown in the phone's area, channels of a per-channel session (isLoginMode 2):
// the single picture shows `curChannel` only; a split shows the channels of its display mask
// (`shown`, which the caller works out from the mask or, above 16 channels, the mask's list).
constexpr ChannelFilter perChannelFilter(bool singleDisplay, int curChannel, int subChannel, bool shown) {
    if (singleDisplay) return {curChannel != 0 && curChannel != subChannel, -1};
    return {!shown, -1};
}

// One device whose picture the device composes: a split takes only composite frames (and
// forgets the channel), the single picture follows one channel.
constexpr ChannelFilter compositeFilter(bool singleDisplay, int curChannel, int subChannel) {
    if (!singleDisplay) {
        if (subChannel != 0) return {true, -1};
        return {false, 0};
    }
    if (subChannel != curChannel) {
        if (curChannel >= 1 && curChannel <= 64) return {true, -1};
        return {false, subChannel};
    }
    return {};
}

// Video type of a live recording for a stream format: H.264 8, H.265 12, MPEG-4 4 for server
// family 1 and 1 otherwise, else 2 (Motion JPEG).
constexpr int recordVideoTypeFor(int streamFormat, int serverFamily) {
    switch (streamFormat) {
    case kFormatH264: return 8;
    case kFormatH265: return 12;
    case kFormatMpeg4: return serverFamily == 1 ? 4 : 1;
    default: return 2;
    }
}

// The time stamp written for a recorded frame stamped `t`: it keeps the device's spacing, unless
// the stamp ran back or jumped more than 10 s ahead, when the frame follows the last one by one
// frame interval (33 ms when no rate is known).
struct RecordStamp {
    uint32_t stamp = 0;
    bool jumped = false;
};

constexpr RecordStamp recordWriteStamp(uint32_t t, uint32_t lastTimeStamp, uint32_t writeTimeStamp, int frameRate) {
    if (t < lastTimeStamp || t - lastTimeStamp > 10000) {
        uint32_t step = frameRate < 1 ? 33 : uint32_t(1000 / frameRate);
        return {writeTimeStamp + step, true};
    }
    return {writeTimeStamp + (t - lastTimeStamp), false};
}

// A record path must stay below this many bytes (the buffer its finished name comes back in).
inline constexpr size_t kRecordPathMax = 260;

// "<folder>/YYYYMMDD_hhmmss_<uuid>_<slot>.mov" at local time `when`.
inline std::string recordFileName(const std::string& folder, std::time_t when, const std::string& uuid, int slot) {
    std::tm t{};
    localtime_r(&when, &t);
    char name[64];
    std::snprintf(name, sizeof name, "%d%02d%02d_%02d%02d%02d_", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return folder + "/" + name + uuid + "_" + std::to_string(slot) + ".mov";
}

// The record path of `recordFileName` for the first second from `when` on whose file does not
// exist yet: a file split off in the same second (a format change) keeps its name instead of
// being overwritten while it is still being closed.
inline std::string unusedRecordFileName(const std::string& folder, std::time_t when, const std::string& uuid,
                                        int slot) {
    std::string path;
    for (int tries = 0; tries < 60; ++tries, ++when) {
        path = recordFileName(folder, when, uuid, slot);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) break;
    }
    return path;
}

}  // namespace liveview
