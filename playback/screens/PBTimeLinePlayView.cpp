/*
 * Runs the picture view of a timeline playback screen: it opens or reuses a playback session,
 * hands the session's pictures, times and status codes to its own labels and to the timeline
 * controller port, and sends button presses the other way. Fields read by the main thread are
 * changed there, and delayed work first tests a weak reference to alive_. A download switches the
 * controls into another mode, after which a transcode runs on the high-priority queue, its movies
 * are named and listed on disk, and the host delegate is told. Full screen saves the normal frames
 * on entry and restores them on exit.
 */
#include "playback/screens/PBTimeLinePlayView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Canvas.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/ChannelPages.h"
#include "playback/widgets/CommonAlertView.h"

namespace fs = std::filesystem;

namespace {

// Answers false while the shared UtilityPB object does not exist, so callers need no check of
// their own.
bool rtspPlayback() { return UtilityPB::exists() && UtilityPB::shared().isRTSPPlayback; }
bool isPad() { return UtilityPB::exists() && UtilityPB::shared().isPad; }
// Takes the first text available: the localized string in UtilityPB, then the host's text, then
// the literal "OK".
std::string okText() {
    if (UtilityPB::exists() && !UtilityPB::shared().localizedOKString.empty()) return UtilityPB::shared().localizedOKString;
    return pbHostText(kPBAlertOK).value_or("OK");
}

// Returned by reference so that setDocumentsDirectory can replace the value in place. Until then
// outputs go below the system's temporary directory.
fs::path& documentsPath() {
    static fs::path path = fs::temp_directory_path() / "Documents";
    return path;
}

bool fileExists(const fs::path& p) {
    // The overload with an error code does not throw on a file system error; a path that cannot be
    // examined counts as absent.
    std::error_code ec;
    return fs::exists(p, ec);
}

// name, name_1, name_2, ... for as long as name[_n].mov exists in dir.
std::vector<std::string> sequence(const fs::path& dir, const std::string& name) {
    // The numbering must have no gap. With a.mov, a_1.mov and a_3.mov present the result is a and
    // a_1; without a.mov it is empty, even if a_1.mov exists.
    std::vector<std::string> out;
    if (!fileExists(dir / (name + ".mov"))) return out;
    out.push_back(name);
    for (int i = 1; fileExists(dir / (name + "_" + std::to_string(i) + ".mov")); ++i)
        out.push_back(name + "_" + std::to_string(i));
    return out;
}

// Formats in UTC, not in the device's time zone: 0 gives "1970/01/01 00:00:00".
std::string shownStart(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The cast cuts any fraction finer than a clock tick. Negative input is valid too: -1 gives the
// point one second before the epoch, which reportTranscode passes on when there is no timeline.
std::chrono::system_clock::time_point datePoint(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

// One queue for the whole process, created on first use. Starting and stopping a transcode and the
// file work after it all go through here, which keeps them off the main thread.
kit::OperationQueue& pbHighPriorityQueue() {
    static kit::OperationQueue queue("playback.high-priority");
    return queue;
}

void PBTimeLinePlayView::setDocumentsDirectory(const fs::path& path) { documentsPath() = path; }
fs::path PBTimeLinePlayView::transcodeDir() { return documentsPath() / "Transcode"; }

// ---------------------------------------------------------------------------------------------
// Transcode outputs.

std::vector<std::string> PBTranscodeOutputs::dvrNames(const fs::path& dir, const std::string& base,
                                                      const std::string& ch) {
    // The channel stays in the names here: base "rec" with channel "CH3" looks for rec_CH3.mov,
    // then rec_CH3_1.mov, and nothing is renamed.
    return sequence(dir, base + "_" + ch);
}

// Works in two passes: files that carry a channel part are renamed without it, then the resulting
// run of names is listed. For base "cam", cam_CH1.mov becomes cam.mov and cam_CH1_1.mov becomes
// cam_1.mov, so the answer is cam, cam_1.
std::vector<std::string> PBTranscodeOutputs::cameraNames(const fs::path& dir, const std::string& base) {
    // The names are gathered before the first rename, because changing a directory while iterating
    // over it may skip or repeat entries. The set also fixes the order: '.' sorts before '_', so
    // cam_CH1.mov is handled before cam_CH1_1.mov.
    std::set<std::string> sources;
    std::error_code ec;
    // If the directory is missing, the constructor sets ec and the body is not entered; an error
    // while advancing ends the loop with the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first so that the prefix and the ".mov" suffix cannot overlap, and
        // so that the subtraction of 4 cannot wrap below zero.
        if (name.size() >= base.size() + 4 && name.compare(0, base.size(), base) == 0 &&
            name.compare(name.size() - 4, 4, ".mov") == 0 && it->is_regular_file(ec))
            sources.insert(name);
    }
    for (const std::string& name : sources) {
        std::vector<std::string> parts;
        const std::string stem = name.substr(0, name.size() - 4);
        // Splits at each underscore and keeps empty parts, so joining the rest later restores
        // doubled underscores as they were.
        for (size_t from = 0;;) {
            const size_t at = stem.find('_', from);
            parts.push_back(stem.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 1;
        }
        auto ch = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return p.rfind("CH", 0) == 0; });
        // A file without a channel part already has its final name, for example one renamed by an
        // earlier call, and is left alone.
        if (ch == parts.end()) continue;
        parts.erase(ch);
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "_" : "") + parts[i];
        fs::path target = dir / (joined + ".mov");
        // Two outputs may lose different channel parts and meet on one name: the later one takes
        // the next free name of the list, so both are kept and reported.
        for (int i = 1; fileExists(target); ++i) target = dir / (base + "_" + std::to_string(i) + ".mov");
        // A failed rename is logged and the loop goes on with the other files; that file keeps its
        // old name.
        fs::rename(dir / name, target, ec);
        if (ec) vm_log_error("PBTimeLinePlayView: could not rename %s\n", name.c_str());
    }
    // Reads the disk again instead of collecting targets, so the answer holds names that exist at
    // this moment. It needs base.mov to be there, since the run starts from it.
    return sequence(dir, base);
}

// ---------------------------------------------------------------------------------------------
// Life cycle.

PBTimeLinePlayView::PBTimeLinePlayView(const kit::Rect& frame, PBPlayController* parent)
    : PBPlayViewBase(frame, parent) {
    // Builds one floating button, hidden from the start, and adds it to this view before returning
    // it for the member to keep.
    auto floating = [&](int id, kit::Control::Action action) {
        auto b = kit::make<CustomizedButton>();
        b->setImage(pbHostImage(id));
        b->setHidden(true);
        b->addAction(kit::TouchUpInside, std::move(action));
        addSubview(b);
        return b;
    };
    floatPlaypauseBtn = floating(pbimage::kPauseFace, [this](kit::Control&) { btnPlayPause(PBSender::Control); });
    floatForwardBtn = floating(pbimage::kStateForward + 1, [this](kit::Control&) { btnForward(); });
    floatRewindBtn = floating(pbimage::kStateRewind, [this](kit::Control&) { btnRewind(); });
    floatFileActionBtn = floating(0, [this](kit::Control&) { btnFileAction(); });
    floatAudioBtn = floating(pbimage::kAudioOff, [this](kit::Control&) { btnAudioUpInside(); });
    floatBackwardFullscreenBtn = floating(0, [this](kit::Control&) { btnBackwardFullscreen(); });
}

// Work still waiting in the main run loop holds weak references to alive_. They expire when the
// members are destroyed, and that is what makes the work return without touching this view.
PBTimeLinePlayView::~PBTimeLinePlayView() {
    *alive_ = false;
    // The button callbacks of these two alerts capture this, so the alerts are taken down, without
    // animation, before the view goes.
    for (auto* a : {&errDLEndAlertView, &errRecDataAlertView}) {
        if (*a) (*a)->dismiss(false);
        a->reset();
    }
    vm_log("PBTimeLinePlayView -- dealloc\n");
}

// Null while the play controller is not set or has no timeline controller yet. Callers have to
// test the result each time instead of keeping it, because delayed work may run after the screen
// has changed.
PBTimeLineControllerPort* PBTimeLinePlayView::timeLineControllerPort() const {
    return pbTimeLinePlayController ? pbTimeLinePlayController->pbTimeLineController : nullptr;
}

void PBTimeLinePlayView::initSubViews() {
    PBPlayViewBase::initSubViews();
    // The last test keeps a second call from stacking another backing behind the label.
    if (serverTimeLabel && serverTimeLabel->superview() && !serverTimeLabelBKView) {
        const kit::Rect label = serverTimeLabel->frame();
        // The label's top offset serves as the margin on both sides. A label at y 5 with height 20
        // gets a backing at y 0 with height 30, which leaves 5 above and 5 below.
        const double top = label.y();
        serverTimeLabelBKView = kit::make<kit::View>(
            kit::Rect{label.x(), label.y() - top, label.width(), label.height() + 2 * top});
        serverTimeLabelBKView->setAlpha(0.75);
        // Stays hidden in the normal layout; entering full screen in portrait shows it, and
        // leaving hides it again.
        serverTimeLabelBKView->setHidden(true);
        serverTimeLabelBKView->setBackgroundColor(kit::Color::clear());
        serverTimeLabelBKView->setContents(pbHostImage(pbimage::kTimeLabelBacking));
        serverTimeLabel->superview()->insertSubviewBelow(serverTimeLabelBKView, serverTimeLabel.get());
    }
    // The parent's frame is recorded just for the 16-cut mode with at least five channels, on a
    // pad or on a screen narrower than 700.
    const bool cut16 = UtilityPB::exists() && UtilityPB::shared().is16CutMode;
    if (cut16 && getCHCnt() >= 5 && (isPad() || pbLibraryValues().screenWidth < 700) && serverTimeLabel &&
        serverTimeLabel->superview())
        rectForTimeLabelParentView = serverTimeLabel->superview()->frame();
    if (scaleBarButtonItem) {
        scaleBarButtonItem->setImage({});
        scaleBarButtonItem->setEnabled(false);
    }
    // The state image is the exception among these: updatePBMultiCHPlayView shows it again with an
    // incoming picture while isShowCtrlViews is set.
    for (kit::View* v : {static_cast<kit::View*>(playToolbar.get()), static_cast<kit::View*>(progressTimeLabel.get()),
                         static_cast<kit::View*>(remainingTimeLabel.get()), static_cast<kit::View*>(stateImageView.get())})
        if (v) v->setHidden(true);
    // The strip's transport buttons stand for the control row here; it shows only in full screen
    // (where the strip is gone), as leaving full screen leaves it.
    if (ctrlView) ctrlView->setAlpha(0);
}

void PBTimeLinePlayView::resetSubViews() {
    PBPlayViewBase::resetSubViews();
    auto* port = timeLineControllerPort();
    // Must come before the button image is chosen below, so that a reset during editing shows the
    // face for a stopped session.
    if (port && port->isEditMode()) isPlay = false;
    if (scaleBarButtonItem) scaleBarButtonItem->setImage({});
    if (port) {
        port->setPlayPauseBtnImage(getPlayImageWithStatus(isPlay));
        port->updateAudioBtnImage();
    }
    if (stateImageView && !rtspPlayback()) stateImageView->setHidden(true);
    // Clearing both lets the next status code take effect: a code equal to the old playMode_ would
    // not change the image, and in RTSP mode a leftover manual pause would discard it.
    playMode_ = 0;
    bManualPause = false;
}

void PBTimeLinePlayView::preRelease() {
    // The session is dropped first. From then on isRelease_ makes late pictures, download
    // percentages and error alerts return early.
    deallocPlayBack();
    isRelease_ = true;
}

// ---------------------------------------------------------------------------------------------
// The session.

bool PBTimeLinePlayView::initPlayBackMultiCH(DeviceInfo* deviceInfo, const std::string& channels,
                                             std::optional<std::time_t> start, std::optional<std::time_t> end,
                                             int playbackType, const PBHWDecodingParams* hw) {
    // A true answer means that a session is open, whether new or kept; false means bad arguments,
    // a failed start or a refused download. A null device or an empty channel text fails here
    // without an alert.
    if (!deviceInfo || channels.empty()) return false;
    std::weak_ptr<bool> alive = alive_;
    // Fields the main thread reads are set there; inline when called on it.
    auto onMain = [](const std::function<void()>& work) { kit::RunLoop::main().postAndWait(work); };
    // The pointer is copied on the main thread, where playBack_ is changed. Holding a shared copy
    // keeps the session alive through the calls below, even if the view lets go of it meanwhile.
    std::shared_ptr<PlayBack> existing;
    onMain([&] { existing = playBack_; });
    if (existing) {
        // In RTSP mode a download (type 2) runs inside the session that is already open, and it
        // needs both ends of the time range. A missing end is handled like a refused download:
        // error shown, false returned.
        if (rtspPlayback() && playbackType == 2) {
            if (!start || !end || !existing->dlMultiCH(deviceInfo, channels, *start, *end)) {
                onMain([&] { errCodeProc(); });
                return false;
            }
        } else if (rtspPlayback() && playbackType == 1 && existing->pbType() == 2) {
            // Asking for play (type 1) while the session is downloading switches it back to
            // playing instead of opening a second one.
            existing->recoverRTSPPlay(true);
        }
        vm_log("PBTimeLinePlayView: the open session stays (type %d asked)\n", playbackType);
        // Other combinations leave the open session as it is, and none of the setup further down
        // is repeated for it.
        return true;
    }
    auto session = PlayBack::initWithMultiCH(deviceInfo, channels, start, end, this, playbackType, hw);
    if (!session) {
        // Posted without waiting, since nothing after it depends on the alert; the view may be
        // gone by the time it runs, hence the test.
        kit::RunLoop::main().post([this, alive] {
            if (!alive.expired()) errCodeProc();
        });
        return false;
    }
    // Waits for the main thread, so the session and the fields that describe it are in place
    // before the caller gets its answer.
    onMain([&] {
        startSession(session);
        pictureShown_ = false;
        pbDeviceInfo = deviceInfo;
        chStrVal = channels;
        playStartTime = start;
        isMultiCH = deviceInfo->isDvr;
    });
    // The remaining interface work need not hold up the caller. The session is tested again
    // because it may have been released between the two steps.
    kit::RunLoop::main().post([this, alive] {
        if (alive.expired() || !playBack_) return;
        // The audio state flows in opposite directions: with a DVR the view takes it from the
        // session, while for a single camera the view's own setting is pushed into the new
        // session.
        if (isMultiCH) isAudioOn_ = playBack_->getAudioOnState();
        else playBack_->setAudioOnState(isAudioOn_);
        audioCH = isAudioOn_ ? 1 : 0;
        setAudioIcon(isAudioOn_);
        if (rtspPlayback()) {
            if (serverTimeLabel && playStartTime) serverTimeLabel->setText(shownStart(*playStartTime));
        } else if (audioBtn) {
            audioBtn->setHidden(true);
        }
        if (auto* port = timeLineControllerPort()) {
            port->updateAudioBtnImage();
            port->setBCoverFlag(false);
        }
        if (isMultiCH) videoCH = 0;
        if (fileActionBtn) fileActionBtn->setHidden(false);
    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pictures.

void PBTimeLinePlayView::updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& update) {
    // The tests run in order and the first that fails names the reason in the log. Pictures are
    // dropped after preRelease, while a controller is missing, and while the playback state is
    // switched off.
    const char* drop = nullptr;
    auto* port = timeLineControllerPort();
    if (isRelease_) drop = "updatePBMultiCHPlayView return 2\n";
    else if (!pbTimeLinePlayController) drop = "updatePBMultiCHPlayView return 3\n";
    else if (!port) drop = "updatePBMultiCHPlayView return 4\n";
    else if (!isPBState_) drop = "updatePBMultiCHPlayView return 5\n";
    if (drop) {
        vm_log("%s", drop);
        return;
    }
    // Bit 1 lets the time through and bit 2 the status, so 3 means both. In RTSP mode the progress
    // field carries these bits, plus 4 for a covered picture: a value of 6 updates the status,
    // marks the picture covered and leaves the time alone.
    unsigned flags = 3;
    if (playBack_ && playBack_->isRTSPPBMode()) {
        flags = unsigned(update.progress);
        const bool covered = (flags & 4) != 0;
        // The interface is rebuilt on a change of the flag, not for each picture that repeats it.
        if (covered != port->bCoverFlag()) {
            port->setBCoverFlag(covered);
            port->updateUIForCover();
        }
    }
    if (isShowCtrlViews && stateImageView && stateImageView->isHidden()) stateImageView->setHidden(false);
    // A picture arriving after the end means playback runs again. The flag is cleared before
    // setPlayStateImages, which would otherwise pick the face for a finished recording.
    if (isPlayEnd) {
        isPlayEnd = false;
        if (checkPlaybackEnd()) setPlayStateImages();
    }
    if (flags & 2) updatePlayStateImages(update.status);
    if (channelDynamicalView && update.image) {
        channelDynamicalView->setContents(*update.image, update.channel);
        // The exchange makes this log line appear once per session, as initPlayBackMultiCH clears
        // the flag for a new one.
        if (!std::exchange(pictureShown_, true)) vm_log("PBTimeLinePlayView: first picture\n");
    }
    if (flags & 1) {
        if (serverTimeLabel) serverTimeLabel->setText(update.date);
        // The label follows the picture in any case, but the timeline moves only while
        // isUpdateTimeLinePos allows it.
        if (isUpdateTimeLinePos) port->updateTimeLinePos(update.date);
    }
    // Handled after the picture has been shown. A running CGI thread holds it back, and the next
    // accepted picture tests again. If the host gives no answer for flag 2, the fallback value
    // decides.
    if (port->containerTakesAppResign() && !port->cgiTreadRunning() && UtilityPB::exists() &&
        UtilityPB::shared().datasource &&
        UtilityPB::shared().datasource->getSpecifiedFlagForPB(2).value_or(PBHostFallback::kFlag))
        port->containerHandleAppResign();
}

void PBTimeLinePlayView::updatePlayStateImages(int code) {
    auto* port = timeLineControllerPort();
    const bool editing = port && port->isEditMode();
    // Codes that still arrive after a manual pause or during editing must not replace the pause
    // image. Returning here leaves playMode_ untouched as well.
    if (playBack_ && playBack_->isRTSPPBMode() && (bManualPause || editing)) return;
    // Maps status codes to image ids. A code missing from the table keeps the current image, yet
    // is still stored in playMode_ below.
    static const std::map<int, int> images = {{6, 45},  {7, 46},  {8, 47},  {9, 48},  {21, 49}, {17, 50},
                                              {12, 51}, {13, 52}, {14, 53}, {15, 54}, {22, 55}};
    // Code 1 reports to the port each time it arrives, while the play image is set just on the
    // change into it.
    if (code == 1) {
        if (port) port->RecoverResStatus();
        if (playMode_ != 1) setStateImage(pbimage::kStatePlay);
    } else if (code != playMode_) {
        if (auto it = images.find(code); it != images.end()) setStateImage(it->second);
    }
    // Stored after the comparisons above, which need the previous code.
    playMode_ = code;
    // In 16-cut mode, editing keeps the picture still: a code other than 0 or 2 pauses the session
    // again.
    if (UtilityPB::exists() && UtilityPB::shared().is16CutMode && editing && code != 0 && code != 2 && playBack_)
        playBack_->pause();
}

void PBTimeLinePlayView::updatePlayTime(const std::string& time) {
    if (serverTimeLabel) serverTimeLabel->setText(time);
    if (auto* port = timeLineControllerPort(); port && isUpdateTimeLinePos) port->updateTimeLinePos(time);
}

void PBTimeLinePlayView::supportEdit(bool on) {
    if (auto* port = timeLineControllerPort()) port->supportEdit(on);
}

void PBTimeLinePlayView::showAudioIcon() {
    PBPlayViewBase::showAudioIcon();
    if (auto* port = timeLineControllerPort()) port->updateAudioBtnImage();
}

// ---------------------------------------------------------------------------------------------
// Buttons.

void PBTimeLinePlayView::btnPlayPause(PBSender sender) {
    // A press at the end of a recording that is not being rewound starts a new session from the
    // timeline, if the port's method and minimum checks pass. It returns before the base call, so
    // the normal toggle is skipped.
    auto* port = timeLineControllerPort();
    if (checkPlaybackEnd() && !checkPlaybackRewind() && port && port->checkNormalPBMethod() &&
        port->checkMinAvailable()) {
        port->resetPBTimeLineInfos();
        port->startPBMultiCH();
        return;
    }
    PBPlayViewBase::btnPlayPause(sender);
    // The base call has already handled the press, so isPlay holds the new state from here on.
    if (isPlay) {
        bManualPause = false;
        // Codes above 2 may have put up an image of their own, such as 45 for code 6, and resuming
        // leaves that in place.
        if (playMode_ <= 2) setStateImage(pbimage::kStatePlay);
    } else {
        setStateImage(pbimage::kStatePause);
        // With 0 stored, the next code 1 counts as a change and brings the play image back.
        playMode_ = 0;
        bManualPause = true;
    }
}

void PBTimeLinePlayView::setPlayStateImages() {
    int id = 0;
    // While the end flag is set, the buttons change only if checkPlaybackEnd confirms it.
    // Otherwise the face shows what a press will do, not the current state: a running session gets
    // the pause face.
    if (isPlayEnd) {
        if (!checkPlaybackEnd()) return;
        id = pbimage::kPlayFace;
    } else {
        id = isPlay ? pbimage::kPauseFace : pbimage::kPlayFace;
    }
    setPlayImage(id);
    const kit::Image image = pbHostImage(id);
    if (floatPlaypauseBtn) floatPlaypauseBtn->setImage(image);
    auto* port = timeLineControllerPort();
    if (port) port->setPlayPauseBtnImage(image);
    // The base version runs in addition just for the single-channel layout; the strip and the
    // floating button are already up to date by then.
    if (port && port->isSingleCH()) PBPlayViewBase::setPlayStateImages();
}

void PBTimeLinePlayView::btnAudioUpInside() {
    auto* port = timeLineControllerPort();
    // With several channels the port decides what the press does. For a single one the base class
    // toggles the sound, and the icon read afterwards is copied to the floating button and the
    // strip.
    if (isMultiCH) {
        if (audioBtn) audioBtn->setTransform(kit::AffineTransform::identity());
        if (port) port->btnAudio();
        return;
    }
    PBPlayViewBase::btnAudioUpInside();
    const kit::Image icon = getAudioImageWithStatus(isAudioOn_);
    if (floatAudioBtn) floatAudioBtn->setImage(icon);
    if (port) port->setAudioBtnImage(icon);
}

void PBTimeLinePlayView::btnLive() {
    if (auto* port = timeLineControllerPort()) port->btnLive();
}

void PBTimeLinePlayView::btnDone() {
    PBPlayViewBase::btnDone();
    if (auto* port = timeLineControllerPort()) {
        port->clickedDownBtnDone();
        port->backwardTimeLineController();
    }
}

void PBTimeLinePlayView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    // One touch inside the control toolbar is enough to keep the whole event from the base class,
    // so a tap beside a toolbar button does not count as a tap on the picture.
    for (kit::Touch* t : touches) {
        if (!t || !ctrlToolbar) continue;
        const kit::Point p = t->location(ctrlToolbar.get());
        if (ctrlToolbar->bounds().contains(p)) return;
    }
    PBPlayViewBase::touchesEnded(touches, event);
}

// ---------------------------------------------------------------------------------------------
// Channels.

int PBTimeLinePlayView::switchChannel(const std::string& channels, int withAudio) {
    // Gives the channel number for a single channel, and 0 for a list such as "1,2" or for text
    // that cannot be read as a channel. The number is returned even without a session.
    const int single = channels.find(',') == std::string::npos ? pbChannelFromText(channels).value_or(0) : 0;
    if (!playBack_) return single;
    const int answer = playBack_->switchToChannel(channels, withAudio);
    // Outside RTSP an answer of 1 is followed by a simulated press, unless the session already
    // plays in mode 1. It is posted, so the caller finishes its own switch first.
    if (!playBack_->isRTSPPBMode() && answer == 1 && !(isPlay && playMode_ == 1)) {
        std::weak_ptr<bool> alive = alive_;
        kit::RunLoop::main().post([this, alive] {
            if (!alive.expired()) btnPlayPause(PBSender::None);
        });
    }
    return single;
}

void PBTimeLinePlayView::switchAudioChannel(int flags) {
    // For several channels the low byte is the channel, with 0 for silence, and 0x100 means change
    // the state but not the channel. So 3 turns sound on and selects channel 3, while 0x103 turns
    // it on and leaves the selection. A single camera toggles on any value that is not negative.
    if (flags < 0) return;
    if (isMultiCH) isAudioOn_ = (flags & 0xff) != 0;
    else isAudioOn_ = !isAudioOn_;
    // The new state is kept even without a session; for a single camera, initPlayBackMultiCH
    // passes it to the next one.
    if (!playBack_) return;
    playBack_->setAudioOnState(isAudioOn_);
    if (isMultiCH && !(flags & 0x100)) playBack_->setAudioCH(flags);
}

// ---------------------------------------------------------------------------------------------
// Modes of the controls.

namespace {
// Without animation both steps have run when this returns; with it, done comes later, and whether
// the animation was completed or cut short makes no difference.
void run(bool animated, double duration, const std::function<void()>& changes, std::function<void()> done) {
    if (!animated) {
        changes();
        done();
        return;
    }
    kit::animate(duration, changes, [done = std::move(done)](bool) { done(); },
                 kit::AnimationOptions{0, kit::AnimationCurve::Linear, false});
}
}  // namespace

void PBTimeLinePlayView::enablePlaybackState(bool animated) { applyPlaybackState(true, animated); }
void PBTimeLinePlayView::disablePlaybackState(bool animated) { applyPlaybackState(false, animated); }

void PBTimeLinePlayView::applyPlaybackState(bool on, bool animated) {
    // If one of the views is missing nothing changes at all, isPBState_ included.
    if (!playToolbar || !progressTimeLabel || !remainingTimeLabel) return;
    std::vector<kit::View*> three{playToolbar.get(), progressTimeLabel.get(), remainingTimeLabel.get()};
    // Only their alpha changes: the timeline screen keeps them hidden, its strip stands there.
    for (auto* v : three) v->setUserInteractionEnabled(false);
    if (auto* port = timeLineControllerPort()) port->hideButtons(!on);
    // Set at once, not when the fade ends, because updatePBMultiCHPlayView uses it to accept or
    // drop pictures from this moment.
    isPBState_ = on;
    std::weak_ptr<bool> alive = alive_;
    // The list holds plain pointers to views kept by this object, so the completion may use them
    // only while alive_ still stands.
    run(animated, 0.3, [three, on] { for (auto* v : three) v->setAlpha(on ? 1 : 0); },
        [three, alive] {
            if (!alive.expired()) for (auto* v : three) v->setUserInteractionEnabled(true);
        });
}

void PBTimeLinePlayView::enablePBDownloadState(bool animated) {
    // Repeated calls are ignored in both directions. That matters most on leaving, where the
    // completion resets the timeline.
    if (isPBDownloadState_) return;
    applyDownloadMode(true, animated);
}

void PBTimeLinePlayView::disablePBDownloadState(bool animated) {
    if (!isPBDownloadState_) return;
    applyDownloadMode(false, animated);
}

void PBTimeLinePlayView::applyDownloadMode(bool on, bool animated) {
    if (!pbDownloadPos || !playpauseBtn || !forwardBtn || !rewindBtn || !fileActionBtn || !audioBtn) return;
    std::vector<kit::View*> five{playpauseBtn.get(), forwardBtn.get(), rewindBtn.get(), fileActionBtn.get(),
                                 audioBtn.get()};
    for (auto* v : five) v->setUserInteractionEnabled(false);
    // Changed before the fade, so percentages are accepted as soon as the mode starts and ignored
    // as soon as it ends.
    isPBDownloadState_ = on;
    const bool rtsp = rtspPlayback();
    auto changes = [this, on, rtsp] {
        pbDownloadPos->setAlpha(on ? 1 : 0.3);
        const double buttons = on ? 0.3 : 1;
        for (auto* b : {playpauseBtn.get(), forwardBtn.get(), rewindBtn.get(), fileActionBtn.get()}) b->setAlpha(buttons);
        // Entering a download in RTSP mode leaves the audio button, state image and time as they
        // were. Otherwise entering dims the button to 0.3 and hides the other two. Leaving
        // restores all three in either mode.
        if (!on || !rtsp) {
            audioBtn->setAlpha(buttons);
            if (stateImageView) stateImageView->setAlpha(on ? 0 : 1);
            if (serverTimeLabel) serverTimeLabel->setAlpha(on ? 0 : 1);
        }
    };
    std::weak_ptr<bool> alive = alive_;
    run(animated, 0.3, changes, [this, five, on, alive] {
        if (alive.expired()) return;
        for (auto* v : five) v->setUserInteractionEnabled(true);
        // Touches return in both directions, but only leaving the mode resets the timeline and
        // takes its mask away.
        if (on) return;
        if (auto* port = timeLineControllerPort()) {
            port->resetPBTimeLineInfos();
            port->showTimelineBackgroundMaskViews(false, true);
        }
    });
}

void PBTimeLinePlayView::handleEdit() {
    // Pauses unless the last code was 0 or 2, the same two codes that updatePlayStateImages
    // exempts while editing.
    if (playMode_ != 0 && playMode_ != 2 && playBack_) playBack_->pause();
    if (!isPlay) {
        playMode_ = 0;
        // Names the base version on purpose: the override would also change the floating button
        // and the strip.
        PBPlayViewBase::setPlayStateImages();
    }
}

// ---------------------------------------------------------------------------------------------
// Download and transcode.

void PBTimeLinePlayView::updateDownloadPos(int percent) {
    // Percentages that arrive after the mode was left, or after preRelease, are dropped so they
    // cannot report a finished file.
    if (isRelease_ || !isPBDownloadState_) return;
    PBPlayViewBase::updateDownloadPos(percent);
    auto* port = timeLineControllerPort();
    if (!port) return;
    port->updateDownloadProgress(percent);
    // Completion is read back from the bar that the base call has just updated, not from the
    // percentage.
    if (pbDownloadPos && pbDownloadPos->progress() >= 1.0) port->didDownloadFile();
}

void PBTimeLinePlayView::setPlayEndStateWithSliderMaxPos() {
    PBPlayViewBase::setPlayEndStateWithSliderMaxPos();
    const DeviceInfo* d = pbDeviceInfo;
    if (!d) return;
    // The test flag overrules the device's stated CGI support. Operations restart just for devices
    // without usable CGI download that are not marked as having no card.
    const bool cgi = d->isSupportCGIDownloadPB && !d->testNotSupportCGIDownloadPB;
    if (!cgi && !d->isIPCAMNOCard)
        if (auto* port = timeLineControllerPort()) port->restartOperations(false);
}

PBDictionary PBTimeLinePlayView::transcodeRequest(const std::string& fileName, const std::string& channelText) const {
    std::string out = fileName;
    // A name ending in ".zkv" becomes ".mov", so rec.zkv gives rec.mov; other names are used
    // unchanged.
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, ".zkv") == 0) out.replace(out.size() - 4, 4, ".mov");
    int channel = 1;
    // Skips the two leading characters and reads the number after them: "CH12" gives 12. Text of
    // two characters or fewer keeps channel 1.
    if (channelText.size() > 2) channel = std::atoi(channelText.c_str() + 2);
    auto* port = timeLineControllerPort();
    // Values travel as text in whole seconds, with the fraction cut: 12.9 becomes "12". Without a
    // timeline both ends are "-1".
    auto seconds = [](double t) { return std::to_string(static_cast<long long>(t)); };
    return {
        {"Transcode_ZKV_File", UtilityPB::exists() ? UtilityPB::shared().downloadFilePath : std::string()},
        {"Transcode_Output_File", (transcodeDir() / out).string()},
        {"Transcode_CH", std::to_string(channel)},
        {"Transcode_Start_Time", seconds(port ? port->headEditTimeInterval() : -1)},
        {"Transcode_End_Time", seconds(port ? port->tailEditTimeInterval() : -1)},
        {"Transcode_Min_Disk_Size", "50"},
        {"Transcode_Max_File_Size",
         std::to_string(UtilityPB::exists() ? UtilityPB::shared().maxTranscodeFileSize : 0)},
    };
}

void PBTimeLinePlayView::startTranscode() {
    if (!playBack_ || !timeLineControllerPort()) return;
    // Weak: a view released meanwhile takes its session with it.
    std::weak_ptr<PlayBack> session = playBack_;
    // Both values are kept in members because finishTranscode needs them later to find the files
    // this run produced.
    transcodeFileName_ = getBKPlaybackFileName().value_or("");
    transcodeChannel_ = getBKPlaybackInfoChannel().value_or("");
    // Built here and not on the queue, since it reads the edit range from the timeline; the queued
    // work gets its own copy.
    PBDictionary dict = transcodeRequest(transcodeFileName_, transcodeChannel_);
    pbHighPriorityQueue().addOperation([session, dict] {
        // The lock keeps the session alive for the length of the call; if the session is already
        // gone, the work does nothing.
        if (auto s = session.lock()) s->internalInitTranscodeWithDictionary(dict);
    });
}

void PBTimeLinePlayView::stopTranscode() {
    if (!playBack_) return;
    std::weak_ptr<PlayBack> session = playBack_;
    pbHighPriorityQueue().addOperation([session] {
        if (auto s = session.lock()) s->stopTranscode();
    });
}

void PBTimeLinePlayView::updateTranscodeProgress(int percent) {
    if (percent < 0) return;
    if (auto* port = timeLineControllerPort(); port && port->transcodeProgressView())
        port->transcodeProgressView()->setProgress(percent / 100.0);
}

void PBTimeLinePlayView::finishTranscode(const std::optional<std::string>& failure) {
    // Nothing happens, and no names are reported, unless the timeline, its progress bar, its
    // progress alert and the device are all present.
    auto* port = timeLineControllerPort();
    if (!port || !port->transcodeProgressView() || !port->transcodeProgressCommonAlertView() || !pbDeviceInfo) return;
    if (!failure) port->transcodeProgressView()->setProgress(1.0);
    vm_log("finishTranscode: pbMultiCHThreadCnt = %d\n", port->getThreadCnt());
    // The downloaded source is removed after success and failure alike; only the movies made from
    // it matter from here on.
    port->removePBMultiCHDownloadFile();
    std::weak_ptr<bool> alive = alive_;
    // The progress alert stays half a second longer before the screen goes back to normal. The
    // port is fetched again inside, because the controllers may have changed in that time.
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [this, alive] {
        if (alive.expired()) return;
        auto* p = timeLineControllerPort();
        if (!p) return;
        if (auto* alert = p->transcodeProgressCommonAlertView()) alert->dismissWithClickedButtonIndex(0, false);
        p->exportFinished();
        p->enableTimeLineView(true);
        p->enableChannelInfiniteScrollView(true);
        disablePBDownloadState(true);
        // An RTSP session used for the download is still in type 2 and has to be put back to
        // playing.
        if (rtspPlayback() && playBack_ && playBack_->pbType() == 2) playBack_->recoverRTSPPlay(false);
    });

    const fs::path dir = transcodeDir();
    if (failure) {
        // The partial outputs go; the user learns why instead of waiting for files that never come.
        const int text = *failure == "DISK_FULL" ? kPBAlertStorage : kPBAlertDownloadFailed;
        // The whole output directory goes, on the queue, and errors in removing it are ignored.
        // The queued part only passes the view pointer along; the members are read after the
        // return to the main thread, once alive_ has been tested.
        pbHighPriorityQueue().addOperation([this, alive, dir, text] {
            std::error_code ec;
            fs::remove_all(dir, ec);
            kit::RunLoop::main().post([this, alive, text] {
                if (alive.expired() || isRelease_) return;
                if (auto shown = pbHostText(text)) presentAlert(errAlertView, *shown, okText());
            });
        });
        return;
    }
    const std::string& name = transcodeFileName_;
    const std::string base = name.size() >= 4 && name.compare(name.size() - 4, 4, ".zkv") == 0
                                 ? name.substr(0, name.size() - 4)
                                 : name;
    const std::string ch = transcodeChannel_;
    // Decides which naming the outputs follow: a DVR, or a device with web server id 98, keeps the
    // channel in the file name, while the others have it stripped by cameraNames.
    const bool dvr = pbDeviceInfo->isDvr || pbDeviceInfo->webServerID == 98;
    // The strings are captured as copies, so a later startTranscode that overwrites the members
    // cannot change what this run looks for.
    pbHighPriorityQueue().addOperation([this, alive, dir, base, ch, dvr] {
        auto names = dvr ? PBTranscodeOutputs::dvrNames(dir, base, ch) : PBTranscodeOutputs::cameraNames(dir, base);
        kit::RunLoop::main().post([this, alive, names] {
            if (alive.expired()) return;
            if (!names.empty()) {
                reportTranscode(names);
                return;
            }
            // A conversion that left no movie is a failed export, not a silent one.
            if (!isRelease_)
                if (auto shown = pbHostText(kPBAlertDownloadFailed)) presentAlert(errAlertView, *shown, okText());
        });
    });
}

void PBTimeLinePlayView::reportTranscode(const std::vector<std::string>& names) {
    // Without a delegate nobody is told; the movies stay in the directory.
    if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return;
    auto* port = timeLineControllerPort();
    const double head = port ? port->headEditTimeInterval() : -1;
    const double tail = port ? port->tailEditTimeInterval() : -1;
    UtilityPB& pb = UtilityPB::shared();
    pb.delegate->didTranscodeFileInDir(pb.pbTimelineSearch, transcodeDir().string(), names, datePoint(head),
                                       datePoint(tail), port ? port->faIndex() : 0);
}

// ---------------------------------------------------------------------------------------------
// Full screen.

// One half-second change into or out of full screen; touches wait until it has ended.
void PBTimeLinePlayView::animateFullscreen(std::function<void()> change) {
    // The flag is raised before the animation begins. Both full-screen methods return while it is
    // set, which keeps a half-changed frame from being saved as the normal one.
    isFullscreenAnimated = true;
    setUserInteractionEnabled(false);
    std::weak_ptr<bool> alive = alive_;
    kit::animate(0.5, std::move(change),
                 [this, alive](bool) {
                     if (alive.expired()) return;
                     isFullscreenAnimated = false;
                     setUserInteractionEnabled(true);
                 },
                 kit::AnimationOptions{0, kit::AnimationCurve::EaseOut, false});
}

void PBTimeLinePlayView::forwardFullscreen() {
    // The frames have to be saved before the animation changes them, because backwardFullscreen
    // restores exactly those.
    if (isFullscreenAnimated) return;
    setAudioIcon(isAudioOn_);
    if (floatAudioBtn && audioBtn) floatAudioBtn->setHidden(audioBtn->isHidden());
    isFullscreenState = true;
    pbTimeLinePlayViewRect = frame();
    auto* scroller = channelInfiniteScrollView;
    if (scroller) channelInfiniteScrollViewRect = scroller->frame();
    const double w = pbLibraryValues().layoutWidth, h = pbLibraryValues().layoutHeight;
    // The orientation follows from the layout size: 390 by 844 is portrait and shows the overlays
    // at 0.7 above the time backing, while 844 by 390 hides them.
    const bool portrait = w < h;
    animateFullscreen(
        [this, w, h, portrait, scroller] {
            setFrame({0, 0, w, h});
            // Comes after setFrame, since bounds() must already have the full-screen size.
            if (scroller) scroller->setFrame(bounds());
            if (auto* port = timeLineControllerPort()) port->hideTimelineBKView();
            if (ctrlToolbar) ctrlToolbar->setAlpha(0);
            if (serverTimeLabelBKView) serverTimeLabelBKView->setHidden(!portrait);
            const double a = portrait ? 0.7 : 0;
            for (kit::View* v : {ctrlView.get(), static_cast<kit::View*>(serverTimeLabel.get()),
                                 static_cast<kit::View*>(stateImageView.get())})
                if (v) v->setAlpha(a);
        });
}

void PBTimeLinePlayView::backwardFullscreen() {
    if (isFullscreenAnimated) return;
    // Hidden at once, outside the animation, unlike the views that fade below.
    if (serverTimeLabelBKView) serverTimeLabelBKView->setHidden(true);
    isFullscreenState = false;
    const bool portrait = pbLibraryValues().layoutWidth < pbLibraryValues().layoutHeight;
    animateFullscreen(
        [this, portrait] {
            setFrame(pbTimeLinePlayViewRect);
            if (channelInfiniteScrollView) channelInfiniteScrollView->setFrame(channelInfiniteScrollViewRect);
            if (auto* port = timeLineControllerPort()) port->showTimelineBKView();
            if (ctrlToolbar) ctrlToolbar->setAlpha(portrait ? 1 : 0.8);
            if (ctrlView) ctrlView->setAlpha(0);
            if (serverTimeLabel) serverTimeLabel->setAlpha(1);
            if (stateImageView) stateImageView->setAlpha(1);
        });
}

void PBTimeLinePlayView::switchFullscreen() {
    // Full screen cannot be toggled while the playback state is off.
    if (!isPBState_) return;
    if (isFullscreenState) backwardFullscreen();
    else forwardFullscreen();
}

void PBTimeLinePlayView::updateFullscreenState() {
    // Makes the same layout as forwardFullscreen, but in one jump and without touching
    // isFullscreenState. The current frames become the ones to restore, so it has to be called
    // while the view still has its normal frame.
    kit::performWithoutAnimation([this] {
        pbTimeLinePlayViewRect = frame();
        if (channelInfiniteScrollView) channelInfiniteScrollViewRect = channelInfiniteScrollView->frame();
        const double w = pbLibraryValues().layoutWidth, h = pbLibraryValues().layoutHeight;
        const bool portrait = w < h;
        setFrame({0, 0, w, h});
        if (channelInfiniteScrollView) channelInfiniteScrollView->setFrame(bounds());
        if (ctrlToolbar) ctrlToolbar->setAlpha(0);
        if (serverTimeLabelBKView) serverTimeLabelBKView->setHidden(!portrait);
        const double a = portrait ? 0.7 : 0;
        for (kit::View* v : {ctrlView.get(), static_cast<kit::View*>(serverTimeLabel.get()),
                             static_cast<kit::View*>(stateImageView.get())})
            if (v) v->setAlpha(a);
    });
}

// ---------------------------------------------------------------------------------------------
// Errors.

kit::ViewController* PBTimeLinePlayView::alertPresenter() const {
    // On a pad the base class chooses the presenter; elsewhere the timeline supplies it, and
    // without a timeline there is none.
    if (isPad()) return PBPlayViewBase::alertPresenter();
    auto* port = timeLineControllerPort();
    return port ? port->alertViewController() : nullptr;
}

void PBTimeLinePlayView::errCodeProcShow(std::optional<int> code) {
    // Without an argument the view's own error code is used. Code 1 shows nothing, -16 and -17
    // share the text for missing recordings, and codes not listed fall back to the download
    // failure text.
    const int error = code.value_or(errCode());
    if (isRelease_ || error == 1 || !timeLineControllerPort()) return;
    int id = kPBAlertDownloadFailed;
    switch (error) {
    case -16:
    case -17: id = kPBAlertNoRecord; break;
    case -15: id = kPBAlertServerBusy; break;
    case -9: id = kPBAlertUserLevel; break;
    default: break;
    }
    const auto text = pbHostText(id);
    if (!text) return;
    // The alert is given the key window's root controller as presenter, or null if there is no
    // such window.
    kit::Window* window = kit::Window::keyWindow();
    kit::ViewController* root = window ? window->rootViewController() : nullptr;
    presentAlert(errAlertView, *text, okText(), [this] { alertClicked(AlertKind::Error); }, root);
}

void PBTimeLinePlayView::errCodeDelayShow(int code) {
    std::weak_ptr<bool> alive = alive_;
    // The release and timeline tests in errCodeProcShow are made when the delay ends, so leaving
    // the screen within 300 milliseconds suppresses the alert.
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(300), [this, alive, code] {
        if (!alive.expired()) errCodeProcShow(code);
    });
}

void PBTimeLinePlayView::errDiskSpaceProc() {
    if (isRelease_ || !timeLineControllerPort()) return;
    if (auto text = pbHostText(kPBAlertStorage))
        presentAlert(errAlertView, *text, pbHostText(kPBAlertOK).value_or("OK"),
                     [this] { alertClicked(AlertKind::DiskSpace); });
}

void PBTimeLinePlayView::errDownloadEnd() {
    if (isRelease_ || !timeLineControllerPort()) return;
    if (auto text = pbHostText(kPBAlertNetwork))
        presentAlert(errDLEndAlertView, *text, pbHostText(kPBAlertOK).value_or("OK"),
                     [this] { alertClicked(AlertKind::DownloadEnd); });
}

void PBTimeLinePlayView::errRecData() {
    auto* port = timeLineControllerPort();
    if (isRelease_ || !port) return;
    // The download alert is taken down first, so the two do not stand on top of each other. This
    // happens even if the host has no text for the new one.
    port->hideDownloadAlertView();
    if (auto text = pbHostText(kPBAlertNoRecord))
        presentAlert(errRecDataAlertView, *text, okText(), [this] { alertClicked(AlertKind::NoRecord); });
}

void PBTimeLinePlayView::dismissErrorAlertViews() {
    PBPlayViewBase::dismissErrorAlertViews();
    // The base class does not know these two, so they are dismissed here and their holders
    // emptied.
    for (auto* a : {&errDLEndAlertView, &errRecDataAlertView}) {
        if (*a) (*a)->dismiss(false);
        a->reset();
    }
}

void PBTimeLinePlayView::leaveScreen() {
    if (auto* port = timeLineControllerPort()) port->popPlaybackContainer();
}

void PBTimeLinePlayView::alertClicked(AlertKind kind) {
    auto* port = timeLineControllerPort();
    const bool rtsp = rtspPlayback();
    const bool downloading = playBack_ && playBack_->pbType() == 2;
    // Closing differs by device: a pad closes the playback through the port, other devices pop the
    // whole container.
    auto close = [&] {
        if (isPad()) {
            if (port) port->btnCloseCGIPlayback();
        } else {
            leaveScreen();
        }
    };
    switch (kind) {
    case AlertKind::DownloadEnd:
        // Outside RTSP the alert has no consequence. In RTSP a running download goes back to
        // playing; otherwise the screen closes, except that off the pad the port can take over the
        // leaving by answering true from handleWaitThread.
        if (!rtsp) return;
        if (downloading) playBack_->recoverRTSPPlay(false);
        else if (isPad()) close();
        else if (!(port && port->handleWaitThread())) leaveScreen();
        return;
    case AlertKind::NoRecord:
        // Unlike the other kinds, this one also acts outside RTSP: a playing session closes the
        // screen, and a downloading one is handled like a press on cancel.
        if (!playBack_) return;
        if (playBack_->pbType() == 1) close();
        else if (playBack_->pbType() == 2 && pbTimeLinePlayController) pbTimeLinePlayController->btnCancel();
        return;
    case AlertKind::Error:
    case AlertKind::DiskSpace:
        // Both kinds end the same way: an RTSP download returns to playing and the screen stays,
        // while other RTSP sessions close it.
        if (!rtsp) return;
        if (downloading) playBack_->recoverRTSPPlay(false);
        else close();
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The needle and the screen's root view.

PBIndicator::PBIndicator(const kit::Rect& frame) : kit::View(frame) { setBackgroundColor(kit::Color::clear()); }

// Draws the needle across the full bounds whatever part was asked for; without a host image the
// view stays transparent.
void PBIndicator::draw(kit::Canvas& canvas, const kit::Rect&) {
    const kit::Image needle = pbHostImage(pbimage::kIndicator);
    if (needle) canvas.drawImage(needle, bounds());
}

void PBBKView::layoutSubviews() {
    // The base layout runs first, so the controller places its parts against sizes that are
    // already final.
    CustomizedView::layoutSubviews();
    if (pbTimeLineController) pbTimeLineController->updateLayoutSubviews();
}
