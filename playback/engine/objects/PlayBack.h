// One playback session over one playback engine: a multi-channel play or manual download for the
// timeline screen, a range play with thumbnails for the range-playback screen, or a clip
// transcode. It fills the engine's records, adds the session (retrying with the host's help),
// turns the play view's buttons into engine controls or RTSP commands for the host, hands the
// engine's pictures, texts and sound to the play view on the main thread, and finally stops the
// engine within a bound.
//
// Threads: the starts block (login, host questions) and belong on worker threads; controls come
// from the main thread and never block it: every engine control runs on the library's
// play-control queue thread. Engine callbacks run on engine threads and only post to the main
// loop; none of them waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/Image.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/objects/UtilityPB.h"

class DeviceInfo;
class PBPlayView;
class PBTimeLineController;
class PlayBackAudio;
struct tagZKVPB_Audio;
struct tagZKVPB_Image;

// The host's hardware-decoding parameters: a boolean and two integers.
struct PBHWDecodingParams {
    bool support = false;
    intptr_t videoDecode = 0;
    intptr_t context = 0;
};

// The engine entry points a session calls. Defaults are the engine's; tests replace some to
// record what a session sends or to hold a call.
struct PlayBackEngineCalls {
    std::function<int(ZKVPB_HANDLE*, const int*, tagZKVPB_DL*, int, uint8_t)> add = ZKVPB_DL_Add;
    std::function<int(ZKVPB_HANDLE*, int, int, intptr_t, intptr_t)> control = ZKVPB_DL_Control;
    std::function<int(ZKVPB_HANDLE*, int, int, intptr_t, intptr_t)> extraControl = ZKVPB_DL_ExtraControl;
    std::function<int(ZKVPB_HANDLE*, int, int, intptr_t, intptr_t)> avControl = ZKVPB_DL_AVControl;
    std::function<int(ZKVPB_HANDLE*, int)> stop = ZKVPB_DL_Stop;
    std::function<int(ZKVPB_HANDLE*)> threadCount = ZKVPB_GetThreadCount;
    std::function<int(ZKVPB_HANDLE*, const tagZKVPB_Cutter*)> cutter = ZKVPB_VideoCutter;
};
// What new sessions use; set before creating them.
PlayBackEngineCalls& playBackEngineCalls();

// Keys of the range start's thumbnail dictionary and of the transcode dictionary.
using PBDictionary = std::map<std::string, std::string>;

class PlayBack {
public:
    // How long `preRelease` waits for a running control and for the engine's threads.
    static constexpr int kReleaseBoundSeconds = 35;

    // The timeline screen's session: type 1 (play while downloading) or 2 (download only).
    // Null without view, dates or channel text, or when the engine refuses the session (the
    // view keeps the error code).
    static std::shared_ptr<PlayBack> initWithMultiCH(DeviceInfo* deviceInfo, const std::string& channel,
                                                     std::optional<std::time_t> start,
                                                     std::optional<std::time_t> end, PBPlayView* view,
                                                     int playbackType, const PBHWDecodingParams* hw);
    // The range-playback screen's session (type 0) with thumbnails.
    static std::shared_ptr<PlayBack> initWithDeviceInfo(DeviceInfo* deviceInfo, int channel,
                                                        std::optional<std::time_t> start,
                                                        std::optional<std::time_t> end, PBPlayView* view,
                                                        const std::optional<PBDictionary>& thumbnails,
                                                        const PBHWDecodingParams* hw);
    ~PlayBack();
    PlayBack(const PlayBack&) = delete;
    PlayBack& operator=(const PlayBack&) = delete;

    // A clip transcode on this session's engine; YES when the cutter took it.
    bool internalInitTranscodeWithDictionary(const PBDictionary& dict);
    // Turns the session into a manual download (type 2).
    bool dlMultiCH(DeviceInfo* deviceInfo, const std::string& channel, std::time_t start, std::time_t end);
    void recoverRTSPPlay(bool play);

    // Play control (main thread).
    void play();
    void pause();
    void resume();
    void forward();
    void rewind();
    void forwardWithSpeed(int speed);
    void rewindWithSpeed(int speed);
    void seek(std::time_t date);
    void setSliderPos(int percent);
    void setSliderValue(int percent, bool dragEnded);
    int switchToChannel(const std::string& channels, int audio);
    void setAudioCH(int channel);
    void setAudioOnState(bool on);
    void resolutionForWidth(int width, int height);
    void resetSpeed();
    void stopTranscode();
    void stop();
    void pauseSnapshot();
    void forwardSnapshot(int speed);
    void rewindSnapshot(int speed);

    // State.
    bool getAudioOnState() const;
    bool getVideoOffState() const;
    void setVideoOffState(bool off);
    bool getSliderDraggedExitState() const;
    void setSliderDraggedExitState(bool on);
    int getAudioPlayState() const;
    bool getBKSnapshotState() const;
    void setBKSnapshotState(bool on);
    bool downloadEndState() const;
    bool rewindState() const { return rewindSpeed_ != 0; }
    // Any thread; only stores the flag.
    void setDownloadEndStateThread(bool ended) { isDownloadEnd_ = ended; }
    static uint32_t getCHBitVal(const std::string& channels);

    bool isSupportCGIDownloadPB() const { return isSupportCGIDownloadPB_; }
    int forwardSpeed() const { return forwardSpeed_; }
    int rewindSpeed() const { return rewindSpeed_; }
    int pbType() const { return pbType_; }
    int chNum() const { return chNum_; }
    int pbResolution() const { return pbResolution_; }
    bool isRTSPPBMode() const { return isRTSPPBMode_; }
    bool isRelease() const { return isRelease_; }
    void setIsRelease(bool on) { isRelease_ = on; }
    // The block the last add sent (without its pointers' targets).
    tagZKVPB_DL lastBlock() const;
    const tagZKVPB_Init& initRecord() const { return init_; }
    // Requests of this session queued or running on the play-control queue thread.
    int playCtrlThreadCnt() const;

    // Stops the engine and waits, within kReleaseBoundSeconds for each of the running control
    // and the engine's threads; logs what did not stop and leaves the engine to it.
    void preRelease();

    // Thumbnails of a range session (see the callbacks).
    void setThumbnailPath(const std::string& path, const std::string& key);
    std::optional<std::string> thumbnailPath(const std::string& key) const;
    void enqueueThumbnailCache(const kit::Image& image, const std::string& key);
    // Hands the cached picture out once.
    kit::Image dequeueThumbnailCache(const std::string& key);
    void cacheThumbnailWithTimeInterval(double t);
    // Null, and a load started, unless the picture is cached; the view is told when it is.
    kit::Image getThumbnailWithTimeInterval(double t);
    std::optional<std::string> keyFromThumbnailFileName(const std::string& name) const;
    std::optional<std::string> thumbnailFileNameFromKey(const std::string& key) const;
    void pauseThumbnail() {}
    void resumeThumbnail() {}

    // The engine's callbacks; `user` is the session.
    static void onPlaybackFrame(int id, tagZKVPB_Image* image, void* user);
    static void onPlaybackMultiChannelImage(int id, tagZKVPB_Image* image, void* user);
    static void onPlaybackAudio(int id, tagZKVPB_Audio* audio, void* user);
    static void onPlaybackMessage(int id, int code, const char* text, void* user);
    static int onPlaybackThumbnail(const char* path, const uint8_t* rgb, int width, int height, int targetWidth,
                                   int targetHeight);

    // Internal parts (PlayBackParts.h): the engine handle with the callbacks' target, the
    // play-control request count, the thumbnail store.
    struct Engine;
    struct Control;
    struct Thumbnails;

    void initThumbnailData();
    void releaseThumbnailData();
    void cacheThumbnailFinishedWithTimeInterval(double t);

private:
    PlayBack();
    bool createEngine();
    void fillInit(bool rangeFrames, const PBHWDecodingParams* hw, bool thumbnails);
    // Sets up the sound output object (not the output itself) on first use.
    PlayBackAudio& ensureAudio();
    void fillCommon(tagZKVPB_DL& dl, DeviceInfo& deviceInfo, std::time_t start, const PBDateFormatter& formatter);
    bool internalInitMultiCH(DeviceInfo* deviceInfo, const std::string& channel, std::optional<std::time_t> start,
                             std::optional<std::time_t> end, const PBHWDecodingParams* hw);
    bool internalInitRange(DeviceInfo& deviceInfo, int channel, std::time_t start, std::time_t end,
                           const PBDictionary& dict, const PBHWDecodingParams* hw);
    void setPBResolution(tagZKVPB_DL& dl);
    int addSession(tagZKVPB_DL& dl);
    bool retryAdd(tagZKVPB_DL& dl, DeviceInfo& deviceInfo);
    void testPause();

    enum class Mode { Local, CGI, RTSP };
    Mode mode() const;
    // Runs `call` with the engine on the play-control queue thread. CGI requests replace the
    // ones of this session still queued; local ones keep their order.
    void queueControl(std::function<void(ZKVPB_HANDLE*)> call, bool replaceQueued);
    void control(int code, intptr_t a2, intptr_t a3, bool replaceQueued = false);
    void fast(bool back);
    void extraControl(int item, intptr_t value);
    bool rtsp(uint8_t action, std::function<void(RTSPPBInfo&)> fill = {});
    void postToView(std::function<void(PBPlayView&)> work);
    // The result of an engine call, kept for the retries and given to the view unless the view
    // let this session go: engine calls run for seconds on queue threads while the view can be
    // released, and destroyed, on the main thread.
    void setViewErrCode(int code);

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Control> ctrl_;
    std::unique_ptr<Thumbnails> thumbs_;
    std::unique_ptr<PlayBackAudio> audio_;
    PlayBackEngineCalls calls_;
    tagZKVPB_Init init_{};
    mutable std::mutex blockMutex_;
    tagZKVPB_DL block_{};
    std::string chText_, loginReply_, thumbCh_;
    std::optional<PBDateFormatter> dateFormatter_, dateFormatter2_;

    std::atomic<int> chNum_{101};
    std::atomic<int> pbType_{1};
    int pbResolution_ = 6;
    int hddCnt_ = 0;
    std::atomic<int> forwardSpeed_{0}, rewindSpeed_{0};
    std::atomic<bool> isPaused_{false};
    std::atomic<bool> isSupportCGIDownloadPB_{false};
    std::atomic<bool> isRTSPPBMode_{false};
    std::atomic<bool> isRelease_{false};
    std::atomic<bool> isDownloadEnd_{false};
    mutable std::mutex stateMutex_;
    bool isVideoOff_ = false, isSliderDraggedExit_ = false, isDisableBKSnapshot_ = false;

    // Guards the view against its release: held while a queue thread writes to the view and
    // while preRelease marks the session released.
    std::mutex viewMutex_;
    std::atomic<int> lastErrCode_{0};
    PBPlayView* pbPlayView_ = nullptr;
    PBTimeLineController* pbTimeLineController_ = nullptr;
    std::weak_ptr<PlayBack> self_;
};
