// Inside the playback engine: the engine object behind a handle, its session slots and the
// process-wide state its threads share. For the engine's own sources and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "compat/WinEvent.h"
#include "playback/engine/ZKVPB.h"
#include "stream/readers/ZKVReader.h"

// One download session in a slot. This is the session's shell: it checks the range, logs in
// to the device and reports what the device told; the download and play threads come with it
// later.
class CZKVcLoadPlayback {
public:
    CZKVcLoadPlayback(int slot, int id);
    ~CZKVcLoadPlayback();
    CZKVcLoadPlayback(const CZKVcLoadPlayback&) = delete;
    CZKVcLoadPlayback& operator=(const CZKVcLoadPlayback&) = delete;

    // 1 started; 0 the block is refused; a device-login result otherwise. On 1 the block is
    // written back with the device's source count.
    int Run(tagZKVPB_DL* dl, uint8_t startAudio);
    int Control(int code, intptr_t arg2, intptr_t arg3);
    int ExtraControl(int item, intptr_t value);
    // 1 when the session has ended.
    int Stop();

    const int slot;
    const int id;
    // Auto-reset, created signalled: held around every control of the session.
    HANDLE m_hLockEvent;
    tagZKVPB_DL block{};
    bool soundOn = false;
    bool soundRequested = false;
    bool videoOff = false;
    std::unique_ptr<ZKV::LiveReader> reader;
};

// A clip-cutter channel while a cut runs.
struct CutterEntry {
    HANDLE hRemoveEvent = nullptr;  // set by the cutter when the entry is gone
    std::atomic<bool> stopping{false};
};

class CZKVPB {
public:
    CZKVPB();
    ~CZKVPB();
    CZKVPB(const CZKVPB&) = delete;
    CZKVPB& operator=(const CZKVPB&) = delete;

    tagZKVPB_Init init{};
    bool hasAudioPin = true;  // dropped by ZKVPB_Initial when no audio callback is given
    std::unique_ptr<CZKVcLoadPlayback> slots[ZKVPB::kSessionSlots + 1];  // 1..32
    std::unique_ptr<CutterEntry> cutters[ZKVPB::kCutterChannels + 1];    // 1..18
    HANDLE m_hCloseEvent;       // manual-reset; set once, at destruction
    HANDLE m_hCutterListLock;   // auto-reset, created signalled
    CRITICAL_SECTION m_csCutter;  // serialises ZKVPB_VideoCutter
};

namespace ZKVPB {

// The count of running engine threads, across all engines.
extern std::atomic<int> TC;
// The video pins' shared display-clock correction, reset by every control call.
extern std::atomic<int64_t> displayDrift;
extern std::atomic<bool> displayRestart;

}  // namespace ZKVPB
