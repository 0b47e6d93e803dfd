#include "playback/engine/objects/PlayBack.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PlayBackAudio.h"
#include "playback/engine/objects/PlayBackParts.h"
#include "playback/engine/objects/UtilityBase.h"

namespace fs = std::filesystem;

PlayBackEngineCalls& playBackEngineCalls() {
    static PlayBackEngineCalls calls;
    return calls;
}

namespace {

// Engines whose threads did not stop within the release bound: never destroyed under them.
std::mutex abandonedMutex;
std::vector<std::shared_ptr<PlayBack::Engine>>& abandoned() {
    static std::vector<std::shared_ptr<PlayBack::Engine>> list;
    return list;
}

template <size_t N> void copyText(char (&dst)[N], const std::string& src) {
    std::memset(dst, 0, N);
    std::memcpy(dst, src.data(), std::min(src.size(), N - 1));
}

PBDateFormatter makeFormatter(bool utc, const char* pattern = "yyyy/MM/dd HH:mm:ss") {
    PBDateFormatter f;
    f.dateFormat = pattern;
    f.utc = utc;
    UtilityPB::updateDFLocale(f);
    return f;
}

PBTimelineSearch* hostSession() { return UtilityPB::exists() ? UtilityPB::shared().pbTimelineSearch : nullptr; }

std::string downloadFilePath() { return UtilityPB::exists() ? UtilityPB::shared().downloadFilePath : std::string(); }

// "1,2,5" -> "CH1+CH2+CH5".
std::string channelCaption(const std::string& channels) {
    std::string out;
    std::stringstream in(channels);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty()) out += (out.empty() ? "CH" : "+CH") + part;
    return out;
}

// Recreates `dir` with its parents.
bool recreateDir(const std::string& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec)) fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return !ec && fs::is_directory(dir, ec);
}

bool hasKeys(const PBDictionary& d, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (!d.count(k)) return false;
    return true;
}

int toInt(const std::string& s) { return std::atoi(s.c_str()); }

}  // namespace

PlayBack::Engine::~Engine() {
    if (handle.engine) ZKVPB_Destroy(&handle);
}

PlayBack::PlayBack() : ctrl_(std::make_shared<Control>()), calls_(playBackEngineCalls()) {
    // Sound set-up and resets run on the library's audio queue thread.
    audio_ = std::make_unique<PlayBackAudio>([](std::function<void()> work) {
        const auto& pool = UtilityBase::audioThreadPool();
        if (!pool.empty() && pool.front()) pool.front()->post(std::move(work), nullptr);
        else work();
    });
}

PlayBackAudio& PlayBack::ensureAudio() { return *audio_; }

PlayBack::~PlayBack() {
    vm_log("PlayBack dealloc\n");
    if (engine_) {
        std::unique_lock lock(engine_->ownerMutex);
        engine_->owner = nullptr;
    }
    if (engine_ && !ctrl_->isClosed()) {
        // Not released: stop as preRelease does, without waiting for the main thread.
        preRelease();
    }
    engine_.reset();
    audio_.reset();
    thumbs_.reset();
}

bool PlayBack::createEngine() {
    engine_ = std::make_shared<Engine>();
    engine_->owner = this;
    return ZKVPB_Create(&engine_->handle) == 1;
}

void PlayBack::fillInit(bool rangeFrames, const PBHWDecodingParams* hw, bool thumbnails) {
    init_ = {};
    init_.audioCallback = &PlayBack::onPlaybackAudio;
    init_.imageCallback = rangeFrames ? &PlayBack::onPlaybackFrame : &PlayBack::onPlaybackMultiChannelImage;
    init_.messageCallback = &PlayBack::onPlaybackMessage;
    init_.user = engine_.get();
    init_.flags = 0x1FE0000;
    if (hw) {
        init_.bSupportHWDecode = hw->support ? 1 : 0;
        init_.HWVideoDecode = hw->videoDecode;
        init_.pContext = hw->context;
    }
    if (PBHostRef h; h)
        if (auto oem = h->OEMStyle(hostSession())) init_.oemtype = uint32_t(*oem);
    if (thumbnails) init_.thumbnailWriter = &PlayBack::onPlaybackThumbnail;
    ZKVPB_Initial(&engine_->handle, &init_);
}

void PlayBack::fillCommon(tagZKVPB_DL& dl, DeviceInfo& d, std::time_t start, const PBDateFormatter& f) {
    dl = {};
    copyText(dl.Username, d.username());
    copyText(dl.Password, d.passwd());
    copyText(dl.IP, d.ipaddress());
    dl.port = uint16_t(toInt(d.port()));
    dl.HDD = 255;
    copyText(dl.StartTime, f.stringFromDate(start));
    dl.HDDLimit = 64;
    dl.skipdecode = 1;
    loginReply_.clear();
    dl.loginReply = nullptr;
    if (PBHostRef h; h)
        if (auto reply = h->loginCGIData(hostSession()); reply && *reply) {
            loginReply_ = **reply;
            dl.loginReply = loginReply_.c_str();
        }
}

std::shared_ptr<PlayBack> PlayBack::initWithMultiCH(DeviceInfo* deviceInfo, const std::string& channel,
                                                    std::optional<std::time_t> start, std::optional<std::time_t> end,
                                                    PBPlayView* view, int playbackType,
                                                    const PBHWDecodingParams* hw) {
    if (!view || !end || !start || channel.empty()) return nullptr;
    std::shared_ptr<PlayBack> pb(new PlayBack());
    pb->self_ = pb;
    pb->pbType_ = playbackType;
    pb->chNum_ = playbackType == 1 && deviceInfo && deviceInfo->isSupportCGIDownloadPB ? 201 : 101;
    if (!pb->createEngine()) return nullptr;
    pb->pbPlayView_ = view;
    pb->pbTimeLineController_ = view->timeLineController();
    pb->dateFormatter_ = makeFormatter(playbackType != 1);
    view->setBKPlaybackInfoTime(pb->dateFormatter_->stringFromDate(*start));
    if (!pb->internalInitMultiCH(deviceInfo, channel, start, end, hw)) return nullptr;
    return pb;
}

bool PlayBack::internalInitMultiCH(DeviceInfo* d, const std::string& channel, std::optional<std::time_t> start,
                                   std::optional<std::time_t> end, const PBHWDecodingParams* hw) {
    if (!d || channel.empty() || !start || !end || !dateFormatter_) {
        setViewErrCode(-16);
        return false;
    }
    isSupportCGIDownloadPB_ = d->isSupportCGIDownloadPB && !d->testNotSupportCGIDownloadPB;
    fillInit(false, hw, false);
    isRTSPPBMode_ = UtilityPB::exists() && UtilityPB::shared().isRTSPPlayback;
    const bool type1 = pbType_ == 1;
    const bool timeline = pbTimeLineController_ != nullptr;
    std::string uuidName = UtilityBase::GetUUID() + ".zkv";
    chText_ = channel;
    tagZKVPB_DL dl;
    fillCommon(dl, *d, *start, *dateFormatter_);
    if (!(type1 && timeline && isSupportCGIDownloadPB_)) copyText(dl.EndTime, dateFormatter_->stringFromDate(*end));
    copyText(dl.File, type1 ? (fs::temp_directory_path() / uuidName).string() : downloadFilePath());
    dl.disp = type1 ? 1 : 0;
    dl.keepFile = type1 && timeline ? 0 : 1;
    dl.keepAspectRatio = true;
    dl.downloadMethod = type1 && timeline && isSupportCGIDownloadPB_ ? 1 : 0;
    dl.ch = chText_.c_str();
    if (!isRTSPPBMode_) {
        pbPlayView_->setBKPlaybackFileName(uuidName);
        pbPlayView_->setBKPlaybackInfoChannel(d->isDvr ? channelCaption(channel) : std::string("--"));
    }
    setPBResolution(dl);
    testPause();
    if (!isRTSPPBMode_) {
        addSession(dl);
        return retryAdd(dl, *d);
    }
    const bool wide = dl.preferWidth > 1024;
    const bool single = channel.find(',') == std::string::npos;
    const bool ok = rtsp(RTSPPBInfo::kStart, [&](RTSPPBInfo& info) {
        info.recordPath = single && wide;
        info.singleRecordPath = wide;
        info.audioCH = 0;
        info.videoCH = channel;
        info.playtime = dl.StartTime;
        info.cbInfo = &init_;
    });
    if (ok) postToView([](PBPlayView& v) { v.showAudioIcon(); });
    return ok;
}

void PlayBack::setPBResolution(tagZKVPB_DL& dl) {
    auto decide = [&] {
        int index = pbLibraryValues().downloadResolutionIndex;
        auto* range = dynamic_cast<PBEditPlayView*>(pbPlayView_);
        const bool pad = UtilityPB::exists() && UtilityPB::shared().isPad;
        if (pbTimeLineController_) index = pbTimeLineController_->pbRecordResolutionVal();
        else if (range && !pad) index = range->pbRecordResolutionVal();
        if (pbType_ == 2 && pbTimeLineController_) index = pbTimeLineController_->getPBMultiCHDLResolution();
        if (index == 3) index = 6;
        pbResolution_ = index;
    };
    kit::RunLoop::main().postAndWait(decide);
    const kit::Size size = UtilityCommon::pbResolutionSizeFromValue(pbResolution_);
    dl.preferWidth = int32_t(size.width);
    dl.preferHeight = int32_t(size.height);
}

void PlayBack::testPause() {
    std::optional<double> pause;
    if (PBHostRef h; h) pause = h->testPBSleepTimeIntervalForPBTimelineSearch(hostSession());
    if (pause && *pause > 0)
        compat::sleepFor(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(*pause)));
}

int PlayBack::addSession(tagZKVPB_DL& dl) {
    const int id = chNum_;
    const int result = calls_.add(&engine_->handle, &id, &dl, int(sizeof dl), 2);
    {
        std::lock_guard lock(blockMutex_);
        block_ = dl;
    }
    setViewErrCode(result);
    return result;
}

void PlayBack::setViewErrCode(int code) {
    lastErrCode_ = code;
    std::lock_guard lock(viewMutex_);
    if (pbPlayView_ && !isRelease_) pbPlayView_->setErrCode(code);
}

bool PlayBack::retryAdd(tagZKVPB_DL& dl, DeviceInfo& d) {
    auto* session = hostSession();
    const int code = lastErrCode_;
    // The host's answers are taken under its lock; the new attempt runs without it.
    auto retry = [&](int alert, auto&& takeAnswers) {
        {
            PBHostRef h;
            if (!h || !h->isRetryForAlertID(alert).value_or(false)) return false;
            takeAnswers(h);
        }
        addSession(dl);
        return true;
    };
    if (code == -1 || code == 0 || code == -18) {
        retry(kPBAlertDownloadFailed, [&](PBHostRef& h) {
            if (auto ip = h->ipForPBTimelineSearch(session)) d.setIpaddress(*ip);
            if (auto port = h->portForPBTimelineSearch(session); port && *port != 0) d.setPort(std::to_string(*port));
            copyText(dl.IP, d.ipaddress());
            dl.port = uint16_t(toInt(d.port()));
        });
    } else if (code == -2) {
        retry(kPBAlertWrongUser, [&](PBHostRef& h) {
            if (auto user = h->usernameForPBTimelineSearch(session)) d.setUsername(*user);
            if (auto pass = h->passwordForPBTimelineSearch(session)) d.setPasswd(*pass);
            copyText(dl.Username, d.username());
            copyText(dl.Password, d.passwd());
        });
    } else if ((code == -16 || code == -17) && (d.isOldDVR || d.isOldDVR2)) {
        if (hddCnt_ == 0) {
            d.hddInfoThread();
            hddCnt_ = d.totalHDDCnt;
        }
        for (int disk = 1; disk <= hddCnt_ && lastErrCode_ != 1; ++disk) {
            dl.HDD = uint8_t(disk);
            addSession(dl);
        }
    }
    return lastErrCode_ == 1;
}

std::shared_ptr<PlayBack> PlayBack::initWithDeviceInfo(DeviceInfo* deviceInfo, int channel,
                                                       std::optional<std::time_t> start,
                                                       std::optional<std::time_t> end, PBPlayView* view,
                                                       const std::optional<PBDictionary>& thumbnails,
                                                       const PBHWDecodingParams* hw) {
    if (!thumbnails || !end || !start || !view || channel <= 0 || !deviceInfo) return nullptr;
    std::shared_ptr<PlayBack> pb(new PlayBack());
    pb->self_ = pb;
    pb->pbType_ = 0;
    pb->chNum_ = 101;
    if (!pb->createEngine()) return nullptr;
    pb->pbPlayView_ = view;
    pb->pbTimeLineController_ = view->timeLineController();
    pb->initThumbnailData();
    pb->dateFormatter_ = makeFormatter(true);
    view->setBKPlaybackInfoTime(pb->dateFormatter_->stringFromDate(*start));
    if (!pb->internalInitRange(*deviceInfo, channel, *start, *end, *thumbnails, hw)) return nullptr;
    return pb;
}

bool PlayBack::internalInitRange(DeviceInfo& d, int channel, std::time_t start, std::time_t end,
                                 const PBDictionary& dict, const PBHWDecodingParams* hw) {
    if (!hasKeys(dict, {"Thumbnail_Output_File_Path", "Thumbnail_CH", "Thumbnail_INTERVAL", "Thumbnail_WIDTH",
                        "Thumbnail_HEIGHT", "Thumbnail_Keep_Aspect_Ratio"}))
        return false;
    const std::string dir = dict.at("Thumbnail_Output_File_Path");
    if (!recreateDir(dir)) return false;
    thumbs_->setNames(dir, std::to_string(toInt(dict.at("Thumbnail_CH"))),
                      std::to_string(toInt(dict.at("Thumbnail_WIDTH"))),
                      std::to_string(toInt(dict.at("Thumbnail_HEIGHT"))));
    fillInit(true, hw, true);
    chText_ = std::to_string(channel);
    tagZKVPB_DL dl;
    fillCommon(dl, d, start, *dateFormatter_);
    auto* range = dynamic_cast<PBEditPlayView*>(pbPlayView_);
    std::optional<std::string> endText = range ? range->pbDLEndTime() : std::nullopt;
    if (endText && !endText->empty()) copyText(dl.EndTime, *endText);
    else copyText(dl.EndTime, dateFormatter_->stringFromDate(start + 180));
    copyText(dl.File, downloadFilePath());
    dl.disp = 1;
    dl.keepFile = 1;
    dl.keepAspectRatio = false;
    dl.ch = chText_.c_str();
    // The thumbnail request.
    const std::string fileName = fs::path(downloadFilePath()).filename().string();
    const std::string tag = fileName.substr(0, fileName.find(".zkv"));
    thumbs_->setTag(tag);
    thumbCh_ = thumbs_->ch;
    auto& t = dl.thumbnail;
    t.enable = 1;
    t.pChannels = thumbCh_.c_str();
    copyText(t.chOutDir, dir);
    t.nInterval = int32_t(std::atof(dict.at("Thumbnail_INTERVAL").c_str()));
    t.nWidth = toInt(dict.at("Thumbnail_WIDTH"));
    t.nHeight = toInt(dict.at("Thumbnail_HEIGHT"));
    t.bKeepAspect = uint8_t(toInt(dict.at("Thumbnail_Keep_Aspect_Ratio")));
    copyText(t.chFileTag, tag);
    pbPlayView_->setBKPlaybackFileName(fileName);
    pbPlayView_->setBKPlaybackInfoChannel("CH" + std::to_string(channel));
    pbLibraryValues().playbackWindowSeconds = int(end - start);
    setPBResolution(dl);
    if (pbPlayView_->isReloadAction && pbPlayView_->isPushHQ) dl.preferWidth = 2592, dl.preferHeight = 1944;
    const bool wasLow = dl.preferWidth == 800;
    int result = addSession(dl);
    auto hqRetry = [] {
        PBHostRef h;
        return h && h->getSpecifiedFlagForPB(6).value_or(false);
    };
    if (wasLow && result == -16 && pbPlayView_->getPushFlag() && hqRetry()) {
        compat::sleepMs(1000);
        pbPlayView_->isPushHQ = true;
        dl.preferWidth = 2592, dl.preferHeight = 1944;
        result = addSession(dl);
    }
    if (result == 1) {
        if (dl.preferWidth == 800) pbPlayView_->isPushHQ = false;
        const int sources = dl.video_NbrOfSources;
        kit::RunLoop::main().post([sources] {
            if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return;
            UtilityPB::shared().delegate->videoNbrOfSources(UtilityPB::shared().pbTimelineSearch, sources);
        });
        return true;
    }
    if (pbPlayView_->getPushFlag()) pbPlayView_->isPushHQ = false;
    return false;
}

bool PlayBack::dlMultiCH(DeviceInfo* d, const std::string& channel, std::time_t start, std::time_t end) {
    if (!d || channel.empty() || !engine_) return false;
    if (pbType_ == 2) calls_.stop(&engine_->handle, chNum_);
    pbType_ = 2;
    chNum_ = 101;
    if (!dateFormatter2_) dateFormatter2_ = makeFormatter(true);
    const std::string uuidName = UtilityBase::GetUUID() + ".zkv";
    pbPlayView_->setBKPlaybackInfoTime(dateFormatter2_->stringFromDate(start));
    pbPlayView_->setBKPlaybackFileName(uuidName);
    pbPlayView_->setBKPlaybackInfoChannel(d->isDvr ? channelCaption(channel) : std::string("--"));
    chText_ = channel;
    tagZKVPB_DL dl;
    fillCommon(dl, *d, start, *dateFormatter2_);
    // The port the host reaches a tunnelled device on.
    if (d->ipaddress() == "127.0.0.1")
        if (PBHostRef h; h)
            if (auto port = h->portForPBTimelineSearch(hostSession())) dl.port = uint16_t(*port);
    copyText(dl.EndTime, dateFormatter2_->stringFromDate(end));
    copyText(dl.File, downloadFilePath());
    dl.keepFile = 1;
    dl.keepAspectRatio = true;
    dl.ch = chText_.c_str();
    isDownloadEnd_ = false;
    setPBResolution(dl);
    addSession(dl);
    return retryAdd(dl, *d);
}

bool PlayBack::internalInitTranscodeWithDictionary(const PBDictionary& dict) {
    if (!engine_ || !engine_->handle.engine) return false;
    if (!hasKeys(dict, {"Transcode_ZKV_File", "Transcode_Output_File", "Transcode_CH", "Transcode_Start_Time",
                        "Transcode_End_Time", "Transcode_Min_Disk_Size", "Transcode_Max_File_Size"}))
        return false;
    const std::string out = dict.at("Transcode_Output_File");
    if (!recreateDir(fs::path(out).parent_path().string())) return false;
    const PBDateFormatter f = makeFormatter(true, "yyyy MM dd HH mm ss");
    tagZKVPB_Cutter cut{};
    copyText(cut.ZKVFile, dict.at("Transcode_ZKV_File"));
    copyText(cut.OutFile, out);
    copyText(cut.Time[0], f.stringFromDate(std::time_t(std::atoll(dict.at("Transcode_Start_Time").c_str()))));
    copyText(cut.Time[1], f.stringFromDate(std::time_t(std::atoll(dict.at("Transcode_End_Time").c_str()))));
    cut.MinDisk = toInt(dict.at("Transcode_Min_Disk_Size"));
    cut.MaxSingleFile = toInt(dict.at("Transcode_Max_File_Size"));
    const std::string channel = std::to_string(toInt(dict.at("Transcode_CH")));
    cut.channels = channel.c_str();
    const int result = calls_.cutter(&engine_->handle, &cut);
    setViewErrCode(result);
    return result == 1;
}

void PlayBack::stopTranscode() {
    if (engine_ && engine_->handle.engine) ZKVPB_Stop(&engine_->handle, ZKVPB::kCutterChannel);
}

void PlayBack::recoverRTSPPlay(bool play) {
    if (chNum_ != 201 && engine_) calls_.stop(&engine_->handle, chNum_);
    pbType_ = 1;
    chNum_ = 201;
    if (play) this->play();
}

tagZKVPB_DL PlayBack::lastBlock() const {
    std::lock_guard lock(blockMutex_);
    return block_;
}

uint32_t PlayBack::getCHBitVal(const std::string& channels) {
    uint32_t mask = 0;
    std::stringstream in(channels);
    std::string part;
    while (std::getline(in, part, ',')) {
        const int n = toInt(part);
        if (n >= 1 && n <= 32) mask |= uint32_t(1) << (n - 1);
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------
// State.

bool PlayBack::getAudioOnState() const { return audio_ && audio_->getAudioOnState(); }
bool PlayBack::getVideoOffState() const {
    std::lock_guard lock(stateMutex_);
    return isVideoOff_;
}
void PlayBack::setVideoOffState(bool off) {
    std::lock_guard lock(stateMutex_);
    isVideoOff_ = off;
}
bool PlayBack::getSliderDraggedExitState() const {
    std::lock_guard lock(stateMutex_);
    return isSliderDraggedExit_;
}
void PlayBack::setSliderDraggedExitState(bool on) {
    std::lock_guard lock(stateMutex_);
    isSliderDraggedExit_ = on;
}
int PlayBack::getAudioPlayState() const { return audio_ ? audio_->getAudioPlayState() : 0; }
bool PlayBack::getBKSnapshotState() const {
    std::lock_guard lock(stateMutex_);
    return !isDisableBKSnapshot_;
}
void PlayBack::setBKSnapshotState(bool on) {
    std::lock_guard lock(stateMutex_);
    isDisableBKSnapshot_ = !on;
}
bool PlayBack::downloadEndState() const { return rewindSpeed_ != 0 || isDownloadEnd_; }

// ---------------------------------------------------------------------------------------------
// Play control.

PlayBack::Mode PlayBack::mode() const {
    if (pbType_ != 1 || !isSupportCGIDownloadPB_) return Mode::Local;
    return isRTSPPBMode_ ? Mode::RTSP : Mode::CGI;
}

int PlayBack::playCtrlThreadCnt() const {
    std::lock_guard lock(ctrl_->mutex);
    return ctrl_->queued + ctrl_->running;
}

void PlayBack::queueControl(std::function<void(ZKVPB_HANDLE*)> call, bool replaceQueued) {
    QueueThread* thread = UtilityBase::playControlQueueThread();
    if (!thread || !engine_) return;
    auto ctrl = ctrl_;
    auto engine = engine_;
    {
        std::lock_guard lock(ctrl->mutex);
        if (ctrl->closed_) return;
        if (replaceQueued) ctrl->queued -= int(thread->cancelPending(ctrl.get()));
        ++ctrl->queued;
    }
    thread->post(
        [ctrl, engine, call = std::move(call)] {
            {
                std::lock_guard lock(ctrl->mutex);
                --ctrl->queued;
                if (ctrl->closed_) {
                    ctrl->cv.notify_all();
                    return;
                }
                ++ctrl->running;
            }
            if (engine->handle.engine) call(&engine->handle);
            std::lock_guard lock(ctrl->mutex);
            --ctrl->running;
            ctrl->cv.notify_all();
        },
        ctrl.get());
}

void PlayBack::control(int code, intptr_t a2, intptr_t a3, bool replaceQueued) {
    const int id = chNum_;
    auto fn = calls_.control;
    queueControl([=](ZKVPB_HANDLE* h) { fn(h, id, code, a2, a3); }, replaceQueued);
}

void PlayBack::extraControl(int item, intptr_t value) {
    const int id = chNum_;
    auto fn = calls_.extraControl;
    queueControl([=](ZKVPB_HANDLE* h) { fn(h, id, item, value, 0); }, false);
}

bool PlayBack::rtsp(uint8_t action, std::function<void(RTSPPBInfo&)> fill) {
    PBHostRef h;
    if (!h) return false;
    RTSPPBInfo info;
    info.actionID = action;
    if (fill) fill(info);
    return h->rtspPlaybackCommand(info).value_or(false);
}

void PlayBack::play() {
    if (isRelease_) return;
    switch (mode()) {
    case Mode::Local:
        isPaused_ = false;
        forwardSpeed_ = 0, rewindSpeed_ = 0;
        setVideoOffState(false);
        control(0, 0, 0);
        break;
    case Mode::CGI: control(0, 0, 0, true); break;
    case Mode::RTSP: rtsp(RTSPPBInfo::kPlay); break;
    }
}

void PlayBack::resume() {
    if (mode() == Mode::Local) {
        isPaused_ = false;
        setVideoOffState(false);
        control(0, 0, 0);
    } else {
        control(0, 0, 0, true);
    }
}

void PlayBack::pause() {
    if (isRelease_) return;
    switch (mode()) {
    case Mode::Local:
        isPaused_ = true;
        setVideoOffState(true);
        if (forwardSpeed_ > 0) --forwardSpeed_;
        if (rewindSpeed_ > 0) --rewindSpeed_;
        control(1, 255, 255);
        break;
    case Mode::CGI: control(1, 0, 0, true); break;
    case Mode::RTSP: rtsp(RTSPPBInfo::kPause); break;
    }
}

void PlayBack::forward() { fast(false); }
void PlayBack::rewind() { fast(true); }

// Local: paused, one picture in that direction; else the next level 1, 2, 3, 4, 1 ... of that
// direction, the other one back to 0.
void PlayBack::fast(bool back) {
    switch (mode()) {
    case Mode::Local: {
        setVideoOffState(false);
        const int direction = back ? 1 : 0;
        if (isPaused_) {
            control(2, direction, 255);
            break;
        }
        std::atomic<int>& mine = back ? rewindSpeed_ : forwardSpeed_;
        mine = mine % 4 + 1;
        (back ? forwardSpeed_ : rewindSpeed_) = 0;
        control(0, direction, mine);
        break;
    }
    case Mode::CGI: control(back ? 3 : 2, 0, 0, true); break;
    case Mode::RTSP: rtsp(back ? RTSPPBInfo::kRewind : RTSPPBInfo::kForward); break;
    }
}

void PlayBack::forwardWithSpeed(int speed) {
    if (speed <= 0) return;
    forwardSpeed_ = speed - 1;
    forward();
}

void PlayBack::rewindWithSpeed(int speed) {
    if (speed <= 0 || !engine_) return;
    rewindSpeed_ = speed - 1;
    rewind();
}

void PlayBack::resolutionForWidth(int width, int height) {
    if (mode() == Mode::CGI && width > 0 && height > 0) control(8, width, height, true);
}

void PlayBack::seek(std::time_t date) {
    SYSTEMTIMERec rec{};
    std::tm tm{};
    if (pbType_ == 0) {
        gmtime_r(&date, &tm);
    } else if (pbType_ == 1 && isSupportCGIDownloadPB_) {
        localtime_r(&date, &tm);
        tm.tm_sec = 0;
    } else {
        return;
    }
    rec.wYear = int16_t(tm.tm_year + 1900), rec.wMonth = int16_t(tm.tm_mon + 1), rec.wDay = int16_t(tm.tm_mday);
    rec.wDayOfWeek = int16_t(tm.tm_wday);
    rec.wHour = int16_t(tm.tm_hour), rec.wMinute = int16_t(tm.tm_min), rec.wSecond = int16_t(tm.tm_sec);
    const int id = chNum_;
    const bool exact = pbType_ == 0;
    auto extra = calls_.extraControl;
    auto ctl = calls_.control;
    // The record lives in the request until it has run.
    queueControl(
        [=](ZKVPB_HANDLE* h) {
            SYSTEMTIMERec r = rec;
            if (exact) extra(h, id, 6, intptr_t(&r), 0);
            else ctl(h, id, 4, intptr_t(&r), 0);
        },
        !exact);
}

void PlayBack::setSliderPos(int percent) {
    setVideoOffState(false);
    extraControl(0, percent);
}

void PlayBack::setSliderValue(int percent, bool dragEnded) {
    setSliderPos(percent);
    if (getSliderDraggedExitState()) {
        if (!dragEnded) return;
        setSliderDraggedExitState(false);
    }
    postToView([](PBPlayView& v) { v.setChangedPlayPosState(false); });
}

int PlayBack::switchToChannel(const std::string& channels, int audio) {
    if (pbType_ != 1 || !engine_) return 0;
    if (mode() == Mode::RTSP) {
        rtsp(audio == 0 ? RTSPPBInfo::kVideoChannels : RTSPPBInfo::kVideoAndAudio, [&](RTSPPBInfo& info) {
            info.audioCH = uint8_t(audio == -1 ? 0 : audio);
            info.videoCH = channels;
        });
        return 0;
    }
    if (channels.size() > 63) {
        vm_log_warning("PlayBack: channel list longer than 63 characters refused\n");
        return 0;
    }
    chText_ = channels;
    const int id = chNum_;
    auto fn = calls_.extraControl;
    queueControl([=](ZKVPB_HANDLE* h) { fn(h, id, 5, intptr_t(channels.c_str()), 0); }, false);
    return 1;
}

void PlayBack::setAudioCH(int channel) {
    if (channel <= 0) return;
    if (mode() == Mode::RTSP) {
        rtsp(RTSPPBInfo::kAudioChannel, [&](RTSPPBInfo& info) { info.audioCH = uint8_t(channel); });
        return;
    }
    extraControl(4, channel);
}

void PlayBack::setAudioOnState(bool on) {
    ensureAudio();
    audio_->setAudioOnState(on);
    if (mode() != Mode::RTSP) {
        const int id = chNum_;
        auto fn = calls_.avControl;
        queueControl([=](ZKVPB_HANDLE* h) { fn(h, id, (on ? 1 : 0) + 2, 0, 0); }, false);
    } else if (!on) {
        rtsp(RTSPPBInfo::kAudioChannel, [](RTSPPBInfo& info) { info.audioCH = 0; });
    }
}

void PlayBack::resetSpeed() { forwardSpeed_ = 0, rewindSpeed_ = 0; }

void PlayBack::stop() {
    setVideoOffState(true);
    control(1, 255, 255);
    extraControl(0, 0);
}

void PlayBack::pauseSnapshot() {
    isPaused_ = true;
    control(1, 255, 255);
}

void PlayBack::forwardSnapshot(int speed) {
    if (speed == forwardSpeed_) return;
    forwardSpeed_ = speed;
    control(0, 0, speed);
}

void PlayBack::rewindSnapshot(int speed) {
    if (speed == rewindSpeed_) return;
    rewindSpeed_ = speed;
    control(0, 1, speed);
}

// ---------------------------------------------------------------------------------------------
// Release.

void PlayBack::preRelease() {
    {
        std::lock_guard lock(viewMutex_);
        isRelease_ = true;
    }
    setVideoOffState(true);
    auto ctrl = ctrl_;
    const auto bound = std::chrono::seconds(kReleaseBoundSeconds);
    bool controlStuck = false;
    {
        std::unique_lock lock(ctrl->mutex);
        if (ctrl->closed_) return;
        ctrl->closed_ = true;
        // Queued requests will not run now: only a running one is waited for.
        if (QueueThread* thread = UtilityBase::playControlQueueThread())
            ctrl->queued -= int(thread->cancelPending(ctrl.get()));
        controlStuck = !ctrl->cv.waitFor(lock, bound, [&] { return ctrl->running == 0; });
    }
    if (controlStuck)
        vm_log_warning("PlayBack: the play-control queue thread is still in an engine control after %d s\n",
                       kReleaseBoundSeconds);
    if (!engine_) return;
    ZKVPB_HANDLE* handle = &engine_->handle;
    if (mode() == Mode::RTSP || isRTSPPBMode_) {
        rtsp(RTSPPBInfo::kStop);
        if (chNum_ != 201) calls_.stop(handle, chNum_);
    } else {
        calls_.stop(handle, chNum_);
    }
    const compat::Nanos deadline = compat::now() + bound;
    int threads = calls_.threadCount(handle);
    while (threads != 0 && compat::now() < deadline) {
        compat::sleepMs(500);
        threads = calls_.threadCount(handle);
    }
    {
        std::unique_lock lock(engine_->ownerMutex);
        engine_->owner = nullptr;
    }
    if (threads != 0 || controlStuck) {
        vm_log_warning(
            "PlayBack: %d engine thread(s) (download, play or pin) did not stop within %d s; the engine is "
            "left to them\n",
            threads, kReleaseBoundSeconds);
        if (threads != 0) {
            std::lock_guard lock(abandonedMutex);
            abandoned().push_back(engine_);
        }
        // A stuck control keeps its own reference and destroys the engine when it returns.
    } else {
        ZKVPB_Destroy(handle);
    }
    engine_.reset();
    // Any thread, even at exit: the host is held for the call.
    if (PBHostRef host; host.delegate()) host.delegate()->resetHardwareDecoder();
}

void PlayBack::postToView(std::function<void(PBPlayView&)> work) {
    std::weak_ptr<PlayBack> weak = self_;
    kit::RunLoop::main().post([weak, work = std::move(work)] {
        auto self = weak.lock();
        // Once released the view may be gone even while someone still holds the session.
        if (self && self->pbPlayView_ && !self->isRelease_) work(*self->pbPlayView_);
    });
}
