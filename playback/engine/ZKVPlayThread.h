// Playing a recording while it is downloaded: a thread follows the group index as the
// download thread extends it, reads each frame from its segment file and hands it to the
// session's video pin or the audio pin through their rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "compat/WinEvent.h"
#include "playback/engine/ZKVOutPin.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/ZKVPlayMode.h"

namespace ZKVPB {

struct SessionLink;

// What the download session tells the play thread.
struct PlayFeed {
    std::string base;                  // the recording's path without ".zkv": base.grp, base.zkv, base_N.zkv
    std::function<uint32_t()> records;  // index records written so far
    std::function<bool()> complete;     // the download has ended: no more records come
    // Set by the download each time it publishes a record; the play thread, caught up, wakes
    // on it and resets it. None: the play looks every 100 ms.
    HANDLE newData = nullptr;
    // Sends a download-control request to the device (code, arguments): its result.
    std::function<int(int, intptr_t, intptr_t)> deviceControl;
    // The played channels; with `chooseChannels` (every channel downloaded, "0") the pictures
    // of other channels are passed over.
    const SessionLink* link = nullptr;
    bool chooseChannels = false;
    // The device plays (CGI download): a frame that tells the device's play mode it was sent
    // in is passed over unless that is the mode played now.
    bool devicePlays = false;
    // Set when played segments are to go: called with the segment the play has moved on to.
    std::function<void(uint32_t)> leaveSegmentsBefore;
};

class CZKVPlayLoader {
public:
    CZKVPlayLoader(int id, const tagZKVPB_Init& init, PlayFeed feed, CZKVPB_VOutPin* video, CZKVPB_AOutPin* audio);
    ~CZKVPlayLoader();  // Stop
    CZKVPlayLoader(const CZKVPlayLoader&) = delete;
    CZKVPlayLoader& operator=(const CZKVPlayLoader&) = delete;

    int Start();
    // Sets the stop event and joins the thread, which sees it within 100 ms; 1.
    int Stop();

    // Where a seek puts the play (1-based record), read when the video pin restarts.
    std::atomic<uint32_t> playPosition{0};
    std::atomic<bool> soundOn{false};
    // Set by a control that resumes after the end was reported: the next play clears it and
    // the pin's end mark.
    std::atomic<bool> replaySkip{false};
    // The device's play mode when the device plays (CGI download); changed by controls only,
    // under the control mutex.
    PlayModeState playMode;
    int previousMode = 1;
    bool seekDone = false;
    int deviceControl(int code, intptr_t a, intptr_t b) { return feed_.deviceControl ? feed_.deviceControl(code, a, b) : 0; }
    // The group index, for the time seek: its file and where its records start.
    std::string groupPath() const { return feed_.base + ".grp"; }
    size_t groupBase() const { return groupBase_.load(); }
    uint32_t position() const { return position_.load(); }
    // dwEndIndex: the records the download has indexed so far.
    uint32_t records() const { return feed_.records(); }

private:
    void run();
    bool openGroup();
    // Record `n` (1-based) of the group: its segment, offset and type. False on a short read.
    bool readRecord(uint32_t n, uint32_t* segment, uint32_t* offset, uint32_t* type, SYSTEMTIMERec* date);
    // The next (forward) or previous (backward) key frame from `from`; 0 when none.
    uint32_t keyFrameFrom(uint32_t from, uint32_t last, bool backward);
    FILE* segmentFile(uint32_t number, std::string* path);
    // Reads record `n` into the ring of its pin: 1 queued, 0 no free slot yet (try again),
    // 2 passed over, -1 broken file, -2 short read (try again later).
    int deliver(uint32_t n, uint32_t last);
    void restartOnRequest();
    // Caught up at `known` records: waits for a further one, the stop, or 100 ms; true for the stop.
    bool waitForData(uint32_t known);
    // The frame at record `n`, the last one, was passed over: the end of the data so far.
    void endOfData(uint32_t n);
    void notify(int code, const char* text);

    const int id_;
    const tagZKVPB_Init init_;
    PlayFeed feed_;
    CZKVPB_VOutPin* video_;
    CZKVPB_AOutPin* audio_;
    HANDLE stopEvent_;
    std::thread thread_;
    bool started_ = false;

    FILE* grp_ = nullptr;
    std::atomic<size_t> groupBase_{0};
    std::map<uint32_t, FILE*> segments_;
    uint32_t newestSegment_ = 0;  // the highest segment the play has opened
    bool headerChecked_ = false;
    std::atomic<uint32_t> position_{0};
    int64_t lastVideoTs_ = -1, lastAudioTs_ = -1;
    FrameRing* fullRing_ = nullptr;
    bool firstSound_ = true;
    // The frame read last, kept for the end-of-data record when it is passed over.
    struct {
        uint8_t channel = 0;
        bool sound = false;
        SYSTEMTIMERec date{};
        std::string path;
    } passed_;
    uint32_t passedLast_ = 0;  // the record just passed over, 0 when the last was delivered
    uint16_t shownW_ = 0, shownH_ = 0;  // the picture size of the latest video frame
};

}  // namespace ZKVPB
