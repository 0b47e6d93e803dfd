// The download session and its download thread: login, reader choice, range request, then
// frame by frame assembly and recording into x.zkv / x.idx (x_1.zkv ... at a switch) and x.grp,
// with the progress, range, switch, silence, low-disk and end messages.
//
// The thread stops cooperatively: every wait it makes also watches the stop event, Stop waits
// a bounded time for its exit event and joins it. A thread that overruns is logged and left
// to end by itself; what it uses (reader, files, events) is shared with it and goes with it.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "playback/engine/DownloadPacing.h"
#include "playback/engine/DownloadThumbnails.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/ZKVPlayThread.h"
#include "stream/readers/ZKVSocket.h"
#include "stream/readers/ZKVUtil.h"

namespace {

#include "playback/engine/ReaderChoice.inc"

constexpr DWORD kDownloadThreadExitMs = 31000;

template <size_t N> void copyText(char (&to)[N], const char* from) {
    const size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

bool contains(const char* text, const char* marker) { return marker && marker[0] && std::strstr(text, marker); }

std::string dateText(const SYSTEMTIMERec& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute,
                  d.wSecond);
    return text;
}

int compareDates(const SYSTEMTIMERec& a, const SYSTEMTIMERec& b) {
    const int16_t x[] = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond};
    const int16_t y[] = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond};
    for (int i = 0; i < 6; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // namespace

std::atomic<uint64_t> ZKVPB::segmentBytes{ZKV::kZkvSegmentBytes};

// What the download thread and the session share.
struct DownloadState {
    ~DownloadState() {
        closeFiles();
        if (removeFiles) {
            std::error_code ignored;
            for (const Entry& e : files) {
                std::filesystem::remove(e.zkv, ignored);
                std::filesystem::remove(e.idx, ignored);
            }
            if (!grpPath.empty()) std::filesystem::remove(grpPath, ignored);
        }
        for (HANDLE* h : {&stopEvent, &exitEvent, &newDataEvent})
            if (*h) CloseHandle(*h), *h = nullptr;
    }

    void closeFiles() {
        std::lock_guard<std::mutex> hold(filesLock);
        for (Entry& e : files) {
            if (e.zkvFile) std::fclose(e.zkvFile), e.zkvFile = nullptr;
            if (e.idxFile) std::fclose(e.idxFile), e.idxFile = nullptr;
        }
        if (grp) std::fclose(grp), grp = nullptr;
    }

    void notify(int code, const std::string& text) {
        if (init.messageCallback) init.messageCallback(id, code, text.c_str(), init.user);
    }

    // Opens the next segment pair ("%s_%d.zkv" after the first); the first call also makes the
    // ".grp". 0 when `File` has no "." or a file cannot be made.
    int CreateDWFile();
    // The play has moved on to segment `number`: the finished pairs before it are closed and
    // deleted, so that a long play keeps only the pair it reads and the one being written.
    // Called by the play thread.
    void dropSegmentsBefore(int number);
    void run();
    void pace(ZKV::MediaDataRec& r, ZKVPB::SpeedFeedback& feedback, int64_t& lastFeedbackTime);

    struct Entry {
        int number = 0;
        std::string zkv, idx;
        FILE* zkvFile = nullptr;
        FILE* idxFile = nullptr;
        uint64_t bytes = 0;
    };

    int slot = 0, id = 0;
    tagZKVPB_Init init{};
    tagZKVPB_DL block{};
    std::unique_ptr<ZKV::LiveReader> reader;
    std::string file;  // the first segment's path
    std::string base, dir, grpPath;
    FILE* grp = nullptr;
    // Grown by the download thread; the play thread drops finished pairs under it too.
    std::mutex filesLock;
    std::vector<Entry> files;
    int nextNumber = 0;
    bool removeFiles = false;
    bool cgiDownload = false;
    SYSTEMTIMERec rangeEnd{};
    uint32_t rangeSeconds = 0;
    HANDLE stopEvent = nullptr;
    HANDLE exitEvent = nullptr;
    HANDLE newDataEvent = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> percent{-1};
    std::atomic<int32_t> records{0};
    // Download-control mode: the device plays and the download keeps in step with the picture shown.
    bool controlMode = false;
    std::shared_ptr<ZKVPB::SessionLink> link;
};

int DownloadState::CreateDWFile() {
    if (files.empty()) {
        const size_t dot = file.rfind('.');
        const size_t slash = file.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            vm_log_warning("???#%d ZKVPB CH%d: CreateDWFile: \"%s\" has no extension. \n", __LINE__, slot,
                           file.c_str());
            return 0;
        }
        base = file.substr(0, dot);
        dir = slash == std::string::npos ? "." : file.substr(0, slash);
        grpPath = base + ".grp";
        std::remove(grpPath.c_str());
        vm_log("#CreateDWFile #%d . before fopen, m_MTInfo.chGRPMTPath=%s \n", __LINE__, grpPath.c_str());
        grp = std::fopen(grpPath.c_str(), "wb");
        vm_log("#CreateDWFile #%d . after fopen, m_MTInfo.hGRPMTRecord=%d\n", __LINE__, grp ? 1 : 0);
        if (!grp) return 0;
        std::lock_guard<std::mutex> hold(filesLock);
        files.push_back({0, file, base + ".idx"});
        nextNumber = 1;
    } else {
        std::lock_guard<std::mutex> hold(filesLock);
        files.push_back({nextNumber, base + "_" + std::to_string(nextNumber) + ".zkv",
                         base + "_" + std::to_string(nextNumber) + ".idx"});
        ++nextNumber;
    }
    // Only this thread grows the list, so its last entry stays put without the lock.
    Entry& e = files.back();
    std::remove(e.zkv.c_str());
    std::remove(e.idx.c_str());
    e.zkvFile = std::fopen(e.zkv.c_str(), "w+b");
    e.idxFile = std::fopen(e.idx.c_str(), "w+b");
    if (!e.zkvFile || !e.idxFile) {
        vm_log_error("???#%d ZKVPB CH%d: CreateDWFile: cannot make %s. \n", __LINE__, slot, e.zkv.c_str());
        return 0;
    }
    // Unbuffered: each write reaches the file at once and a refused one is known at once.
    std::setvbuf(e.zkvFile, nullptr, _IONBF, 0);
    std::setvbuf(e.idxFile, nullptr, _IONBF, 0);
    if (grp) std::setvbuf(grp, nullptr, _IONBF, 0);
    return 1;
}

void DownloadState::dropSegmentsBefore(int number) {
    std::lock_guard<std::mutex> hold(filesLock);
    // The last pair is the one being written: never dropped.
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        Entry& e = files[i];
        if (e.number >= number || !e.zkvFile) continue;
        std::fclose(e.zkvFile), e.zkvFile = nullptr;
        if (e.idxFile) std::fclose(e.idxFile), e.idxFile = nullptr;
        std::remove(e.zkv.c_str());
        std::remove(e.idx.c_str());
        vm_log("#%d ZKVPB CH%d: segment %d played, %s deleted. \n", __LINE__, slot, e.number, e.zkv.c_str());
    }
}

namespace {

bool keyFrame(const ZKV::MediaDataRec& r) {
    if (!r.frameIsVideo) return false;
    switch (r.videoCodec) {
    case 0: return r.frameType == 1;
    case 1: return true;
    case 2: return r.frameType == 1 || r.frameType == 3;
    default: return r.frameType == 1;
    }
}

// Waits until `fd` is readable, the stop event is set or `ms` of the program clock pass:
// 1 readable, 0 time-out, -1 stop asked, -2 failure.
int waitReadable(int fd, HANDLE stop, int64_t ms) {
    const compat::Nanos deadline = compat::now() + std::chrono::milliseconds(ms);
    while (true) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return -1;
        if (fd < 0) return -2;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, 20);
        if (n > 0) return 1;
        if (n < 0 && errno != EINTR) return -2;
        if (compat::now() >= deadline) return 0;
    }
}

}  // namespace

void DownloadState::pace(ZKV::MediaDataRec& r, ZKVPB::SpeedFeedback& feedback, int64_t& lastFeedbackTime) {
    const uint32_t t = r.dwImageCurrTimeStamp;
    link->downloadedTime = t;
    const uint32_t shown = link->shownTime;
    if (r.DownloadMethodVer == 1) {
        // The lead is known once a picture was shown.
        if (shown == 0 || link->backward || int64_t(t) == lastFeedbackTime) return;
        lastFeedbackTime = t;
        for (const int adjust : feedback.step(int64_t(t) - int64_t(shown))) {
            // Only the sessions of slots 17..32 can be addressed by a speed control.
            if (slot < 17) continue;
            std::lock_guard<std::mutex> hold(link->deviceLock);
            vm_log("#%d Fn_DW_Thread: speed feedback %d. \n", __LINE__, adjust);
            reader->PBCtrlCGI(reader->media(), 7, adjust, 0);
        }
        return;
    }
    ZKVPB::PacedFrame f;
    f.methodVer = r.DownloadMethodVer;
    f.channelPlayed = link->played(r.recordChannel);
    f.playMode = link->playMode;
    f.shownMode = link->shownMode;
    f.channels = link->channels;
    f.frameTime = t;
    f.shownTime = shown;
    const uint32_t sleep = ZKVPB::DownloadPacingSleepMs(f);
    if (sleep == 0) return;
    link->pacedMs += sleep;
    ++link->pacedFrames;
    // A stop cuts the sleep short.
    WaitForSingleObject(stopEvent, sleep);
}

void DownloadState::run() {
    vm_log("[PB]DW_Thread Enter, TC=%d\n", ZKVPB::TC.load());
    vm_log("@@@ Fn_DW_Thread in!!\n");
    ZKV::MediaData* media = reader->media();
    ZKV::MediaDataRec& r = *media->rec;
    const int64_t quietMs = cgiDownload ? 30000 : 15000;
    bool seenReadable = false;
    bool dataStarted = false;
    bool ended = false;
    bool finishedFile = false;
    Entry* current = nullptr;
    int lastPercent = -1;
    bool anyVideo = false;
    int64_t lastVideoMs = compat::nowMs();
    bool haveFirstTime = false;
    uint32_t firstTime = 0;
    std::unique_ptr<ZKVPB::DownloadThumbnails> thumbnails;
    if (block.thumbnail.enable == 1 && init.thumbnailWriter)
        thumbnails = std::make_unique<ZKVPB::DownloadThumbnails>(
            block.thumbnail, init.thumbnailWriter,
            [this](const std::string& text) { notify(ZKVPB_CALL_THUMBNAIL_NOTIFY, text); }, rangeSeconds,
            [this] { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; });
    bool haveFirstVideoTime = false, haveAudioBias = false;
    uint32_t firstVideoTime = 0, audioBias = 0;
    // Data ranges: the open stretch and the last reported end.
    bool open = false;
    uint32_t first = 0, last = 0, reportedEnd = 0;
    ZKVPB::SpeedFeedback feedback;
    int64_t lastFeedbackTime = -1;

    auto serverTime = [&](bool valid, const SYSTEMTIMERec& d) {
        return valid ? "Server.Time=" + dateText(d) + "\n" : std::string();
    };
    while (true) {
        // 1. The stop event finishes the recording.
        if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            vm_log("#%d Fn_DW_Thread: Wait m_hStopDLEvent ok. \n", __LINE__);
            if (!current) break;
            const int ok = reader->EndRecord(current->zkvFile, grp, media);
            if (ok != 1) vm_log_error("???#%d Fn_DW_Thread: EndRecord error.\n", __LINE__);
            percent = 100;
            if (!stopping) {
                char text[512];
                std::snprintf(text, sizeof text, "Status=download_end\nFile.Path=%s\n%sDVR.Percent=100\n",
                              current->zkv.c_str(), serverTime(r.frameDateValid, r.frameDate).c_str());
                vm_log("#%d Fn_DW_Thread: ZKVPB_CALL_NOTIFY in, %s. _ _ ", __LINE__, text);
                notify(ZKVPB_CALL_NOTIFY, text);
            }
            break;
        }
        // 2, 3. Wait for the stream: 3 s until it first shows data, then the quiet limit.
        const int socket = r.sockets[2];
        int ready = 1;
        if (!ended) {
            if (!seenReadable) {
                ready = waitReadable(socket, stopEvent, 3000);
                if (ready == 1) {
                    seenReadable = true;
                } else if (ready == 0) {
                    vm_log_warning("Fn_DW_thread line %d sock select timeout! callback\"%s\"\n", __LINE__,
                                   "Status=download_timeout_3seconds\n");
                    notify(ZKVPB_CALL_NOTIFY, "Status=download_timeout_3seconds\n");
                }
            }
            if (ready == 0) ready = waitReadable(socket, stopEvent, quietMs);
            if (ready == -1) continue;
            if (ready == 0) {
                vm_log("Fn_DW_thread line %d sock select timeout! errno=%d\n", __LINE__, 0);
                ended = true;
            } else if (ready == -2) {
                vm_log_warning("Fn_DW_thread line %d sock select failed! errno=%d\n", __LINE__, errno);
                ended = true;
            }
        }
        // 4. One call of the frame assembly.
        if (!ended) {
            const int result = reader->ComposeImageFrame(media);
            if (result == -2) {
                ended = true;
            } else if (result == 0) {
                vm_log("ComposeImageFrame == FALSE!n");
                ended = true;
            } else if (result == -1) {
                compat::sleepMs(10);
            }
        }
        const bool frame = !ended && (r.videoFrameReady || r.audioFrameReady);
        // 5. Pictures must keep coming; sound alone does not keep a download alive.
        if (frame && r.videoFrameReady) {
            anyVideo = true;
            lastVideoMs = compat::nowMs();
        } else if (anyVideo && compat::nowMs() - lastVideoMs >= quietMs) {
            vm_log_warning("?#%d Fn_DW_Thread: Receive image frame timeout! (%d ms) \n", __LINE__,
                           int(compat::nowMs() - lastVideoMs));
            lastVideoMs = compat::nowMs();
            ended = true;
        }
        // 7a. Audio time base: the distance of the first sound to the first picture is taken off
        // every sound's time, so that both start together. Pictures keep their own time.
        if (frame && r.videoFrameReady && !haveFirstVideoTime) {
            haveFirstVideoTime = true;
            firstVideoTime = r.dwImageCurrTimeStamp;
        } else if (frame && r.audioFrameReady && haveFirstVideoTime) {
            if (!haveAudioBias) {
                haveAudioBias = true;
                audioBias = uint32_t(r.dwAudioCurrTimeStamp - firstVideoTime);
                r.audioTimeStampOffset[std::clamp(int(r.recordChannel) - 1, 0, 63)] = audioBias;
                vm_log("!!! modify Audio timestamp, bias = %ld \n", long(int32_t(audioBias)));
            }
            r.dwAudioCurrTimeStamp -= audioBias;
        }
        // 7b, 7e. In download-control mode the device is kept a bounded lead ahead of the picture
        // shown: by sending it speed changes, or by not reading for the excess.
        if (frame && r.videoFrameReady && controlMode && link) pace(r, feedback, lastFeedbackTime);
        // 8. Recording, from the first key frame on.
        if (frame && r.recordingEnabled) {
            r.playbackTimeStamp = r.frameIsVideo ? r.dwImageCurrTimeStamp : r.dwAudioCurrTimeStamp;
            // A CGI-download segment ends at the first key frame past its size, so that every
            // segment opens with a picture that decodes by itself.
            if (current && cgiDownload && r.record.fileBytes >= ZKVPB::segmentBytes.load() && keyFrame(r)) {
                if (reader->EndRecord(current->zkvFile, nullptr, media) != 1) {
                    vm_log_error("???#%d Fn_DW_Thread: EndRecord error.\n", __LINE__);
                    ended = true;
                }
                finishedFile = true;
            }
            if (!ended && (!current || finishedFile)) {
                if (!CreateDWFile()) {
                    vm_log_error("???#%d Fn_DW_Thread: CreateDWFile error.\n", __LINE__);
                    ended = true;
                } else {
                    current = &files.back();
                    if (finishedFile) {
                        char text[512];
                        std::snprintf(text, sizeof text, "Status=download_switch_file\nFile.Path=%s\n%sDVR.Percent=%d\n",
                                      current->zkv.c_str(), serverTime(r.frameDateValid, r.frameDate).c_str(),
                                      std::max(0, int(percent)));
                        notify(ZKVPB_CALL_NOTIFY, text);
                        if (reader->NewRecordFile(grp, media) != 1) ended = true;
                        // The new segment starts at this key frame, which is on hand.
                        r.recordingEnabled = 1;
                        finishedFile = false;
                    }
                }
            }
            int recorded = 0;
            if (!ended && current) {
                recorded = reader->Record(current->zkv.c_str(), current->zkvFile, current->idxFile, grp, media);
                if (recorded == ZKV::kRecordDiskFull) {
                    notify(ZKVPB_CALL_NOTIFY, "Status=hdd_no_size\n");
                    SetEvent(stopEvent);
                } else if (recorded != 1) {
                    vm_log_error("???#%d Fn_DW_Thread: Record error.\n", __LINE__);
                    ended = true;
                } else {
                    current->bytes = r.record.fileBytes;
                    if (ZKV::zkvUpdateHeadCounters(current->zkvFile, r.dwImageCurrTimeStamp, r.record.frameCount) != 1) {
                        vm_log_error("???#%d Fn_DW_Thread: Record EndTime & TotalFrameNum error.\n", __LINE__);
                        ended = true;
                    }
                }
            }
            if (recorded == 1) {
                const bool firstRecord = !dataStarted;
                dataStarted = true;
                // Progress: by bytes when the device told the size, else by the recorded time.
                int p = 0;
                if (r.downloadSize > 0) {
                    p = int(r.bytesReceived * 100 / r.downloadSize);
                } else if (r.frameIsVideo) {
                    if (!haveFirstTime) haveFirstTime = true, firstTime = r.dwImageCurrTimeStamp;
                    const uint64_t elapsed = r.dwImageCurrTimeStamp - firstTime;
                    p = rangeSeconds ? int(elapsed * 100 / (uint64_t(rangeSeconds) * 1000)) : 0;
                } else {
                    p = std::max(0, int(percent));
                }
                p = std::clamp(p, 0, 99);
                records = int32_t(r.record.recordNumber);
                percent = p;
                if (firstRecord) {
                    char text[512];
                    std::snprintf(text, sizeof text,
                                  "Status=download_first\nFile.Path=%s\nDownload.TotalTime=00/00/%.2u %.2u:%.2u:%.2u\n%s"
                                  "DVR.Percent=0\n",
                                  current->zkv.c_str(), rangeSeconds / 86400, rangeSeconds / 3600 % 24,
                                  rangeSeconds / 60 % 60, rangeSeconds % 60,
                                  serverTime(r.frameDateValid, r.frameDate).c_str());
                    notify(ZKVPB_CALL_NOTIFY, text);
                    lastPercent = 0;
                }
                if (p != lastPercent && !cgiDownload) {
                    char text[256];
                    std::snprintf(text, sizeof text, "Status=normal\n%sDVR.Percent=%d\n",
                                  serverTime(r.frameDateValid, r.frameDate).c_str(), p);
                    notify(ZKVPB_CALL_NOTIFY, text);
                    lastPercent = p;
                }
                // Data ranges of whole seconds of pictures.
                if (!cgiDownload && r.frameIsVideo && r.frameDateValid) {
                    const uint32_t t = ZKV_SystemTimeToUTC(&r.frameDate);
                    auto report = [&](uint32_t a, uint32_t b) {
                        char text[128];
                        std::snprintf(text, sizeof text, "Status=DataRange\nTime.Start=%lu\nTime.End=%ld\n",
                                      (unsigned long)a, (long)b);
                        notify(ZKVPB_CALL_NOTIFY, text);
                        reportedEnd = b;
                    };
                    if (!open) {
                        if (t != reportedEnd) open = true, first = last = t;
                    } else if (t > last) {
                        if (t - last > 1) {
                            report(first, last);
                            first = last = t;
                        } else {
                            last = t;
                            report(first, t);
                            open = false;
                        }
                    }
                }
                // Thumbnails of the recorded pictures.
                if (thumbnails && r.frameIsVideo && r.frameDateValid)
                    thumbnails->picture(r.videoFrame, r.dwImageStrmLen, r.videoCodec, ZKV_SystemTimeToUTC(&r.frameDate),
                                        std::max(1, int(r.recordChannel)));
                if (!cgiDownload && r.frameIsVideo && r.frameDateValid && compareDates(r.frameDate, rangeEnd) >= 0)
                    ended = true;
                if (records > 0) SetEvent(newDataEvent);
            }
        }
        // 9. Free space of the recording's volume.
        if (!ended && dataStarted && !ZKV_CheckDiskSpace(dir.c_str(), block.HDDLimit)) {
            notify(ZKVPB_CALL_NOTIFY, "Status=hdd_no_size\n");
            SetEvent(stopEvent);
        }
        // 10. The end: with data the next pass finishes the files, without it there is nothing.
        if (ended) {
            if (!dataStarted) notify(ZKVPB_CALL_NOTIFY, "Status=no_record_data\n");
            vm_log("[PB]%d Set m_hStopDLEvent!\n", slot);
            SetEvent(stopEvent);
            if (!dataStarted) break;
        }
    }
    ZKV_CloseSocket(&r.sockets[2]);
    vm_log("@@@ Fn_DW_Thread out!!\n");
    SetEvent(exitEvent);
    --ZKVPB::TC;
    vm_log("[PB]DW_Thread Leave, TC=%d\n", ZKVPB::TC.load());
}

// --- The session.

CZKVcLoadPlayback::CZKVcLoadPlayback(int slot_, int id_, const tagZKVPB_Init* init)
    : slot(slot_), id(id_), m_hLockEvent(CreateEvent(nullptr, false, true, nullptr)),
      link(std::make_shared<ZKVPB::SessionLink>()) {
    if (init) init_ = *init;
}

CZKVcLoadPlayback::~CZKVcLoadPlayback() {
    Stop();
    CloseHandle(m_hLockEvent);
}

int CZKVcLoadPlayback::Init() {
    soundOn = soundRequested = videoOff = false;
    state = std::make_shared<DownloadState>();
    state->slot = slot;
    state->id = id;
    state->init = init_;
    state->link = link;
    state->stopEvent = CreateEvent(nullptr, true, false, nullptr);
    state->exitEvent = CreateEvent(nullptr, true, false, nullptr);
    state->newDataEvent = CreateEvent(nullptr, true, false, nullptr);
    return 1;
}

int CZKVcLoadPlayback::ResetCounters() {
    soundRequested = false;
    return 1;
}

int CZKVcLoadPlayback::Run(tagZKVPB_DL* dl, uint8_t startAudio) {
    if (state && state->reader) {
        vm_log_warning("???#%d Run: error.\n", __LINE__);
        return 0;
    }
    block = *dl;
    soundOn = startAudio != 2;
    SYSTEMTIMERec start{}, end{};
    // The timeline's CGI download leaves the end empty: it runs on from the start (the range
    // length then stays 0). An end that is given must parse and differ from the start.
    const bool openEnded = dl->EndTime[0] == '\0';
    if (!ZKV_ParseDateTime(dl->StartTime, &start) || (!openEnded && !ZKV_ParseDateTime(dl->EndTime, &end)) ||
        ZKV_SystemTimeToUTC(&start) == ZKV_SystemTimeToUTC(&end)) {
        vm_log("start: %d/%d/%d %d:%d:%d\n", start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute,
               start.wSecond);
        vm_log("end: %d/%d/%d %d:%d:%d\n", end.wYear, end.wMonth, end.wDay, end.wHour, end.wMinute, end.wSecond);
        vm_log_warning("???#%d Run: error.\n", __LINE__);
        return 0;
    }
    Init();
    DownloadState& s = *state;
    s.block = block;

    // Login with a temporary reader.
    reader = std::make_unique<ZKV::LiveReader>();
    if (!reader->CreateMediaData()) return 0;
    ZKV::MediaDataRec* t = reader->media()->rec;
    copyText(t->userName, dl->Username);
    copyText(t->password, dl->Password);
    copyText(t->address, dl->IP);
    t->port = dl->port;
    t->channel = uint32_t(slot);
    t->cannedLogin = dl->loginReply;
    vm_log("\t@@@@ #%d Time before Login: %d\n", __LINE__, int(compat::nowMs()));
    const int login = reader->Login(reader->media());
    if (login != 1) {
        vm_log_error("???#%d Run: LiveReaderTmp.Login error (%d)\n", __LINE__, login);
        return login;
    }
    vm_log("\t@@@@ #%d Time after Login: %d\n", __LINE__, int(compat::nowMs()));
    block.video_NbrOfSources = t->videoSources;

    // The reader class of the device.
    const int kind = t->deviceKind;
    std::unique_ptr<ZKV::LiveReader> chosen;
    uint8_t codec = t->videoCodec;
    if (t->DownloadMethod == 1 || t->DownloadMethod == 3) {
        chosen = std::make_unique<ZKV::ZKVNewDWReader_v1>();
        codec = t->DownloadMethod == 1 ? 2 : 0xFF;
    } else if (t->DownloadMethod == 2) {
        chosen = std::make_unique<ZKV::ZKVNasDWReader>();
    } else if ((kReaderChoice.soloKind && kind == kReaderChoice.soloKind) ||
               contains(t->productName, kReaderChoice.soloMarker)) {
        chosen = std::make_unique<ZKV::ZKVdDWReader>();
        codec = 0;
    } else if (contains(t->productName, kReaderChoice.secondMarker) || ZKV::ZKV_IsH264TagKind(kind)) {
        chosen = std::make_unique<ZKV::ZKVeDWReader>();
        codec = 2;
    } else if (ZKV::ZKV_GetDeviceProtocol(kind) == 2) {
        chosen = std::make_unique<ZKV::ZKVbDWReader>();
    } else if (contains(t->productName, kReaderChoice.nasMarker) || ZKV::ZKV_IsNasKind(kind)) {
        chosen = std::make_unique<ZKV::ZKVNasDWReader>();
    } else {
        chosen = std::make_unique<ZKV::ZKVDWReader1>();
        codec = t->videoCodec == 0xFF ? 0 : t->videoCodec;
    }
    if (!chosen || !chosen->CreateMediaData()) {
        vm_log_warning("???#%d CZKVcLoadPlayback.Run: error.\n", __LINE__);
        return 0;
    }
    ZKV::MediaData* media = chosen->media();
    // The connection takes everything the login learnt, then this download's own values.
    media->CopyFrom(*reader->media());
    ZKV::MediaDataRec* r = media->rec;
    r->videoCodec = codec;
    r->audioMode = startAudio != 2 ? 1 : 0;
    if (r->DownloadMethod == 3) r->videoCodec = 0xFF, r->audioKind = 0;
    if (r->audioKind == 0) {
        if (contains(r->productName, kReaderChoice.secondMarker)) r->audioKind = ZKV::kZkvKindPcm;
        else if (contains(r->productName, kReaderChoice.soloMarker)) r->audioKind = ZKV::kZkvKindAudio9;
        else if (contains(r->productName, kReaderChoice.nasMarker) || ZKV::ZKV_IsNasKind(kind)) r->audioKind = ZKV::kZkvKindUlaw;
        else r->audioKind = ZKV::kZkvKindAudioDefault;
    }
    if (r->DownloadMethod == 0 && ZKV::ZKV_DefaultAudioSources(kind) == 0 && r->audioSources <= 0) r->audioMode = 0;
    if (!media->AllocFrameBuffer() || !media->AllocAudioBuffer()) return 0;
    r->channel = uint32_t(slot);
    r->maxWidth = uint32_t(std::max(0, dl->preferWidth));
    r->maxHeight = uint32_t(std::max(0, dl->preferHeight));

    // Channels: "1,2,5"; a number below 1 means all 64.
    std::memset(r->channelSelect, 0, sizeof r->channelSelect);
    int count = 0, firstChannel = 0;
    for (const char* p = dl->ch; p && *p;) {
        const int n = std::atoi(p);
        if (n < 1) {
            count = 64;
            break;
        }
        if (!firstChannel) firstChannel = n;
        if (n <= 64) r->channelSelect[n - 1] = 1;
        ++count;
        p = std::strchr(p, ',');
        if (p) ++p;
    }
    if (count == 64 && !firstChannel) std::memset(r->channelSelect, 1, sizeof r->channelSelect);
    r->recordChannel = uint8_t(firstChannel > 0 ? firstChannel : 0);
    {
        std::vector<int> played;
        for (int i = 0; i < 64 && count < 64; ++i)
            if (r->channelSelect[i]) played.push_back(i + 1);
        link->setChannels(played.data(), played.size());
    }

    // The recording's name: an empty one becomes a temporary file that goes at Stop.
    std::string file(dl->File, strnlen(dl->File, sizeof dl->File));
    if (file.empty()) {
        file = (std::filesystem::temp_directory_path() / ("test" + std::to_string(slot) + ".zkv")).string();
        s.removeFiles = true;
    }
    if (dl->keepFile == 0) s.removeFiles = true;
    s.file = file;
    s.cgiDownload = id > 200;
    s.controlMode = block.downloadMethod == 1;
    s.rangeEnd = end;
    s.rangeSeconds = ZKV_SystemTimeToUTC(&end) > ZKV_SystemTimeToUTC(&start)
                         ? ZKV_SystemTimeToUTC(&end) - ZKV_SystemTimeToUTC(&start)
                         : 0;

    // The download request.
    auto* download = static_cast<ZKV::ZKVaMediaData*>(media);
    download->work.start = start;
    download->work.end = end;
    download->work.channel = dl->downloadCH;
    vm_log("ZKVPB CH%d: CZKVcLoadPlayback.Run, Login. \n", slot);
    const int requested = chosen->Login(media);
    if (requested != 1) return requested;
    s.reader = std::move(chosen);
    reader.reset();

    std::shared_ptr<DownloadState> shared = state;
    ++ZKVPB::TC;  // counted from its start, so that a caller polling the count never misses it
    thread_ = std::thread([shared] { shared->run(); });
    *dl = block;
    if (block.disp == 1) {
        ZKVPB::PlayFeed feed;
        feed.base = file.substr(0, file.rfind('.'));
        feed.records = [shared] { return uint32_t(std::max<int32_t>(shared->records.load(), 0)); };
        feed.complete = [shared] { return WaitForSingleObject(shared->exitEvent, 0) == WAIT_OBJECT_0; };
        feed.newData = shared->newDataEvent;
        feed.link = link.get();
        feed.chooseChannels = block.ch && block.ch[0] == '0';
        feed.devicePlays = block.downloadMethod == 1;
        // A CGI download of temporary files goes on in segments: the ones played go as the play
        // moves on instead of filling the volume until the free-space check ends the download.
        if (shared->removeFiles && shared->cgiDownload)
            feed.leaveSegmentsBefore = [shared](uint32_t number) { shared->dropSegmentsBefore(int(number)); };
        feed.deviceControl = [shared](int code, intptr_t a, intptr_t b) {
            std::lock_guard<std::mutex> hold(shared->link->deviceLock);
            // The device resumes from the picture shown last.
            const SYSTEMTIMERec shown = shared->link->shownDate();
            if (shown.wYear != 0) shared->reader->media()->rec->positionDate = shown;
            return shared->reader->PBCtrlCGI(shared->reader->media(), code, a, b);
        };
        StartPlay(std::move(feed));
    }
    return 1;
}

int CZKVcLoadPlayback::Stop() {
    vm_log("CZKVcLoadPlayback::Stop() enter\n");
    StopPlay();
    if (state) {
        DownloadState& s = *state;
        s.stopping = true;
        vm_log("[PB]EndDLThread enter. m_hDW_Thread=%p\n", static_cast<void*>(&s));
        if (s.reader) {
            vm_log("[PB]%d Set m_hStopDLEvent!\n", slot);
            SetEvent(s.stopEvent);
            if (s.reader->m_hExitEvent) SetEvent(s.reader->m_hExitEvent);
            if (WaitForSingleObject(s.exitEvent, kDownloadThreadExitMs) != WAIT_OBJECT_0) {
                // It keeps what it uses and counts itself out when it ends.
                vm_log_warning("DL thread is not stop after %d ms!!\n", int(kDownloadThreadExitMs));
                if (thread_.joinable()) thread_.detach();
            }
        }
        if (thread_.joinable()) {
            vm_log("[PB]Ending Download thread...\n");
            thread_.join();
        }
        vm_log("[PB]EndDLThread leave.\n");
        // The files close (and go, when asked) with the last holder: now, or when an overrunning
        // thread ends.
        state.reset();
    }
    reader.reset();
    vm_log("CZKVcLoadPlayback::Stop() leave\n");
    return 1;
}
