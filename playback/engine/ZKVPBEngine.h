// Inside the playback engine: the engine object behind a handle, its session slots and the
// process-wide state its threads share. For the engine's own sources and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/WinEvent.h"
#include "playback/engine/ZKVPB.h"
#include "stream/readers/ZKVReader.h"

struct DownloadState;

namespace ZKVPB {
class CZKVPB_VOutPin;
class CZKVPB_AOutPin;
class CZKVPlayLoader;
struct PlayFeed;
struct SessionLink;
}  // namespace ZKVPB

// One download session in a slot: logs in with a temporary reader, picks the reader class of
// the device, asks for the range and runs the download thread, which assembles the frames and
// records them into the recording files (ZKVLoadPlayback.cpp).
class CZKVcLoadPlayback {
public:
    CZKVcLoadPlayback(int slot, int id, const tagZKVPB_Init* init = nullptr);
    ~CZKVcLoadPlayback();  // runs Stop
    CZKVcLoadPlayback(const CZKVcLoadPlayback&) = delete;
    CZKVcLoadPlayback& operator=(const CZKVcLoadPlayback&) = delete;

    // Clears the session's state and makes its events.
    int Init();
    // 1 started; 0 the block is refused; a device-login or download-request result otherwise.
    // On 1 the block is written back with the device's source count.
    int Run(tagZKVPB_DL* dl, uint8_t startAudio);
    int Control(int code, intptr_t arg2, intptr_t arg3);
    int ExtraControl(int item, intptr_t value);
    // Sound (bit 0) and pictures (bit 1) on or off; 0 when a pin cannot be held.
    int AVControl(int flags);
    // Ends the thread, finishes and closes the files (removes them when asked); 1.
    int Stop();
    int ResetCounters();

    const int slot;
    const int id;
    // Auto-reset, created signalled: held around every control of the session.
    HANDLE m_hLockEvent;
    tagZKVPB_DL block{};
    bool soundOn = false;
    bool soundRequested = false;
    bool videoOff = false;
    std::unique_ptr<ZKV::LiveReader> reader;  // the temporary reader of a session without download
    // What the download thread shares with the session; the thread keeps it alive while it runs.
    std::shared_ptr<DownloadState> state;

    // Playing while downloading (disp 1, ZKVPlayControl.cpp): the session's pins and the thread
    // that feeds them from the growing recording.
    int StartPlay(ZKVPB::PlayFeed feed);
    void StopPlay();
    std::unique_ptr<ZKVPB::CZKVPB_VOutPin> videoPin;
    std::unique_ptr<ZKVPB::CZKVPB_AOutPin> audioPin;
    std::unique_ptr<ZKVPB::CZKVPlayLoader> loader;
    std::string channelText;  // the played channels, replaced by ZKVPB_EXC_VIDEO_CHANNELS
    // What the pins, the controls and the download thread tell each other; made with the session.
    std::shared_ptr<ZKVPB::SessionLink> link;

private:
    // Moves the play to record `index`; the pins restart there.
    int seekTo(uint32_t index);
    int seek(int item, intptr_t value);
    int controlDevice(int code, intptr_t arg2, intptr_t arg3);

    tagZKVPB_Init init_{};
    std::thread thread_;  // the download thread
};

// The clip cutter's list and reader thread (ZKVPBCutter.cpp).
struct CutterCore;

class CZKVPB {
public:
    CZKVPB();
    ~CZKVPB();
    CZKVPB(const CZKVPB&) = delete;
    CZKVPB& operator=(const CZKVPB&) = delete;

    tagZKVPB_Init init{};
    bool hasAudioPin = true;  // dropped by ZKVPB_Initial when no audio callback is given
    std::unique_ptr<CZKVcLoadPlayback> slots[ZKVPB::kSessionSlots + 1];  // 1..32
    HANDLE m_hCloseEvent;  // manual-reset; set once, at destruction
    std::mutex cutterMutex;                // guards `cutter`
    std::shared_ptr<CutterCore> cutter;    // made by the first cut
};

// True while the cutter's reader thread runs.
bool cutterBusy(CZKVPB& engine);
// Ends the reader thread (it leaves at its next pass) and drops every cut, outputs finished.
void cutterShutdown(CZKVPB& engine);

namespace ZKVPB {

// The count of running engine threads, across all engines.
extern std::atomic<int> TC;
// The video pins' shared display-clock correction, reset by every control call.
extern std::atomic<int64_t> displayDrift;
extern std::atomic<bool> displayRestart;
// The size at which a CGI download goes on in a new segment (30 MiB); tests make it small.
extern std::atomic<uint64_t> segmentBytes;

}  // namespace ZKVPB
