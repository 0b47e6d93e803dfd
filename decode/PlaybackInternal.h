// The inside of the playback decoder layer that tests and fuzz targets reach directly.
#pragma once

#include <cstdint>

#include "compat/WinEvent.h"

namespace decode {

inline constexpr const char* kJpegLockName = "Event_Global_Lock_JPEG";
inline constexpr const char* kH264LockName = "Event_Global_Lock_h264";
inline constexpr const char* kMpeg4LockName = "Event_Global_Lock_MPEG4";
inline constexpr DWORD kJpegLockTimeoutMs = 10000;
inline constexpr DWORD kH264LockTimeoutMs = 5000;
inline constexpr DWORD kMpeg4LockTimeoutMs = 15000;

// The named lock of a decoder family: opened by name, created (auto-reset, signalled) when it
// does not exist yet. Threads that ask at once for a name not made yet get one event. The
// caller owns one reference (CloseHandle).
HANDLE openFamilyLock(const char* name);

// Where CH264Decoder::Decode starts decoding: the first 4-byte start code whose NAL header is
// VPS (0x40) or TRAIL_R (0x02) for H.265, or any header whose bits 1..4 are not all set for
// H.264, followed by three bytes not all zero. -1 when there is none.
struct DecodeStart {
    int offset = -1;
    bool parameterSets = false;  // the data from there begins with a VPS (H.265) or SPS (H.264)
};
DecodeStart findDecodeStart(const uint8_t* data, int length, bool h265);

}  // namespace decode
