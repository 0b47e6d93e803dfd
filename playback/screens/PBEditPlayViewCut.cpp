// The range view's cut: the dialog that names the range and the destination, the progress
// alert, and handing the clips to the host. Each cut writes into an export folder of its own,
// held until the host has finished with the clips.
#include <cstdio>

#include "compat/Log.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineRules.h"

namespace fs = std::filesystem;

namespace screens {

namespace {

// Goes to pbFailedCut with the failure and the cut's hold; the number that comes back picks the
// text for showRangeError.
constexpr int kMinDiskMB = 50;

// "yyyy/MM/dd HH:mm:ss": the handle's tip without its margins.
std::string dateLine(double t) {
    // One margin character is dropped at each end, so a tip of 21 characters gives the 19 of the
    // date. The tip must not be empty, or substr throws.
    const std::string tip = pbHandleTipText(TimeLineView::timeLineInfosFromTimeInterval(t));
    return tip.substr(1, tip.size() - 2);
}

std::chrono::system_clock::time_point datePoint(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// Forwards the progress alert's calls to the view while it lives. The alert holds its delegate
// by a plain pointer and may outlive the view by its hide animation, so it owns this one.
struct PBAlertForwarder : CommonAlertViewDelegate, CommonAlertViewDataSource {
    PBAlertForwarder(PBEditPlayView* v, std::weak_ptr<bool> a) : view(v), alive(std::move(a)) {}
    PBEditPlayView* view;
    std::weak_ptr<bool> alive;
    // The test and the call are two steps, so this must run on the thread that destroys the view.
    void commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index) override {
        if (!alive.expired()) view->commonAlertViewClickedButtonAtIndex(alert, index);
    }
    std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView& alert) override {
        return alive.expired() ? nullptr : view->viewOnCommonAlertView(alert);
    }
};
// A base of its own, listed before CommonAlertView, so that the forwarder is built before the
// alert is given its address and destroyed only after the alert's part is gone.
struct PBAlertForwarderHolder {
    PBAlertForwarderHolder(PBEditPlayView* view, std::weak_ptr<bool> alive) : forwarder(view, std::move(alive)) {}
    PBAlertForwarder forwarder;
};
class PBProgressAlert final : private PBAlertForwarderHolder, public CommonAlertView {
public:
    // The empty list leaves Cancel as the one button, at index 0. The tag is what the view's
    // callbacks compare before they act.
    PBProgressAlert(PBEditPlayView* view, std::weak_ptr<bool> alive, int tag)
        : PBAlertForwarderHolder(view, std::move(alive)),
          CommonAlertView(pbHostText(kPBAlertTranscoding).value_or("Transcoding"), std::nullopt, &forwarder, &forwarder,
                          tag, pbHostText(kPBAlertCancel).value_or("Cancel"), std::vector<std::string>{}) {}
};

}  // namespace

// Only asks: the work starts in cutChoice, once a button of the dialog is pressed.
void PBEditPlayView::cut() {
    if (!editView_ || isRelease_) return;
    if (isPlay && !isPlayEnd) btnPlayPause(PBSender::None);
    // Three lines: the start of the range, a bar, the end of the range.
    const std::string message = dateLine(range_.head()) + "\n|\n" + dateLine(range_.tail());
    showTimelineBackgroundMaskViews(true, true);
    // A dialog still held from an earlier call goes first, so the view never holds two.
    if (cutAlertView) cutAlertView->dismiss(false);
    cutAlertView.reset();
    kit::ViewController* from = alertPresenter();
    if (!from) return;
    auto alert = kit::make<kit::AlertController>(pbHostText(kPBAlertExportRange).value_or("Export time range"), message,
                                                 kit::AlertController::Style::Alert);
    std::weak_ptr<bool> alive = alive_;
    // Makes one handler per button: 0 cancels, 1 is mail, 2 another app, 3 the photo album. The
    // handler may run after the view has gone, so it tests the weak flag before touching any
    // member.
    auto choose = [this, alive](int index) {
        return [this, alive, index](kit::AlertAction&) {
            if (alive.expired()) return;
            cutAlertView.reset();
            cutChoice(index);
        };
    };
    alert->addAction(kit::AlertAction::create(pbHostText(kPBAlertCancel).value_or("Cancel"),
                                              kit::AlertAction::Style::Cancel, choose(0)));
    alert->addAction(kit::AlertAction::create(pbHostText(kPBAlertMail).value_or("Email"), kit::AlertAction::Style::Default, choose(1)));
    alert->addAction(kit::AlertAction::create(pbHostText(kPBAlertOtherApp).value_or("Other App"), kit::AlertAction::Style::Default, choose(2)));
    alert->addAction(kit::AlertAction::create(pbHostText(kPBAlertPhotoAlbum).value_or("Photo Album"), kit::AlertAction::Style::Default, choose(3)));
    cutAlertView = alert;
    from->present(alert, true);
}

void PBEditPlayView::cutChoice(int index) {
    if (index == 0) {
        showTimelineBackgroundMaskViews(false, true);
        return;
    }
    // The album's permission is tested before any progress shows. Without a library, a data source
    // or an answer, access counts as not denied and the cut goes on.
    auto* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    if (index == 3 && pb && pb->datasource && pb->datasource->PhotoAlbumAccessDenied().value_or(false)) {
        showTimelineBackgroundMaskViews(false, true);
        return;
    }
    // Kept until reportTranscode, which passes it to the host as the chosen destination.
    faIndex = index;
    // The alert is made at the first cut and used again for later ones, so its bar may still stand
    // at the last cut's value and is set back to 0 before it shows.
    if (!progressAlertView) {
        progressAlertView = kit::make<PBProgressAlert>(this, alive_, kProgressAlertTag);
    }
    if (transcodeProgress) transcodeProgress->setProgress(0);
    progressAlertView->show();
    startTranscode();
}

std::shared_ptr<kit::View> PBEditPlayView::viewOnCommonAlertView(CommonAlertView& alert) {
    if (alert.tag() != kProgressAlertTag) return nullptr;
    // Made on first demand and then returned again, so the bar in the alert is the one
    // updateTranscodeProgress moves.
    if (!transcodeProgress) transcodeProgress = kit::make<kit::ProgressView>(kit::Rect{0, 0, 240, 2});
    return transcodeProgress;
}

// Index 0 is also what finishTranscode passes when it hides the alert. By then transcoding_ is
// false, so that dismissal cannot stop anything.
void PBEditPlayView::commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index) {
    if (alert.tag() == kProgressAlertTag && index == 0 && transcoding_) stopTranscode();
}

// Empty until a cut's clips are handed over, and again from the start of the next cut.
std::optional<fs::path> PBEditPlayView::handedExport() const { return handed_; }

void PBEditPlayView::startTranscode() {
    if (!playBack_) return;
    // The clips this view handed over last are the host's no longer than until this cut.
    if (handed_) TranscodeExports::shared().hostFinished(*handed_);
    handed_.reset();
    cutHold_ = TranscodeExports::shared().begin(documents());
    if (!cutHold_) {
        finishTranscode(std::string("OPEN_FAIL"));
        return;
    }
    // The request is filled here from the view's state, and the queued job gets a copy, so it
    // reads none of the view's members off the main thread.
    PBTranscodeRequestInput in;
    in.bkPlaybackPath = bkPBDirPath;
    in.fileName = getBKPlaybackFileName().value_or("");
    in.exportDir = cutHold_->dir();
    in.channelText = getBKPlaybackInfoChannel();
    in.head = range_.head();
    in.tail = range_.tail();
    const PBDictionary request = pbTranscodeRequest(in);
    // Set before the job is queued, so that Cancel already works while the start is waiting. The
    // thumbnails paused here resume in finishTranscode.
    transcoding_ = true;
    playBack_->pauseThumbnail();
    std::weak_ptr<PlayBack> weak = playBack_;
    std::weak_ptr<bool> alive = alive_;
    pbHighPriorityQueue().addOperation([this, weak, alive, request] {
        // The wait may block, which is why it is done on the queue. The weak session lets playback
        // be torn down meanwhile.
        PBEditPlayFiles::shared().waitClearTemporaryDirectories();
        auto session = weak.lock();
        // After a good start transcoding_ stays set until finishTranscode is called. A refused
        // start or a vanished session ends the cut as OPEN_FAIL, posted to the main loop because
        // finishTranscode touches views.
        if (session && session->internalInitTranscodeWithDictionary(request)) return;
        kit::RunLoop::main().post([this, alive] {
            if (!alive.expired()) finishTranscode(std::string("OPEN_FAIL"));
        });
    });
}

// Only asks the session to stop; the alert, the masks and transcoding_ are left to
// finishTranscode. The job captures no view, so it needs no life check.
void PBEditPlayView::stopTranscode() {
    std::weak_ptr<PlayBack> weak = playBack_;
    pbHighPriorityQueue().addOperation([weak] {
        if (auto s = weak.lock()) s->stopTranscode();
    });
}

// Turns whole percents into the bar's 0 to 1 range: 37 gives 0.37. Negative values are ignored.
void PBEditPlayView::updateTranscodeProgress(int percent) {
    if (isRelease_ || percent < 0 || !transcodeProgress) return;
    transcodeProgress->setProgress(percent / 100.0);
}

void PBEditPlayView::finishTranscode(const std::optional<std::string>& failure) {
    if (isRelease_) return;
    transcoding_ = false;
    if (!failure && transcodeProgress && transcodeProgress->progress() != 1.0) transcodeProgress->setProgress(1.0);
    std::weak_ptr<bool> alive = alive_;
    // The closures below carry the hold on, while clearing the member leaves it free for the next
    // cut's folder.
    auto hold = cutHold_;
    cutHold_.reset();
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [this, alive, failure, hold] {
        if (alive.expired()) return;
        // Hidden without its cancel action: the cut is over.
        transcoding_ = false;
        if (progressAlertView) progressAlertView->dismissWithClickedButtonIndex(0, true);
        showTimelineBackgroundMaskViews(false, true);
        if (playBack_) playBack_->resumeThumbnail();
        if (!hold) return;
        // Device, file name and channel are read here, before the queue takes over, so the job
        // works on copies.
        const auto device = targetDevice();
        const bool keepsChannel = device && (device->isDvr || device->webServerID == 98);
        const std::string name = pbClipBaseName(getBKPlaybackFileName().value_or(""));
        const std::string ch = getBKPlaybackInfoChannel().value_or("");
        pbHighPriorityQueue().addOperation([this, alive, failure, hold, keepsChannel, name, ch] {
            if (failure) {
                // Only this cut's outputs go; the user is told why.
                const int text = pbFailedCut(*failure, *hold, kMinDiskMB);
                kit::RunLoop::main().post([this, alive, text] {
                    if (!alive.expired()) showRangeError(text);
                });
                return;
            }
            auto names = pbGatherClipNames(hold->dir(), name, ch, keepsChannel);
            if (names.empty()) return;
            // From here the folder belongs to the host until hostFinished is called: by this
            // view's next cut, or just below if the view has gone in the meantime.
            TranscodeExports::shared().handOver(*hold);
            kit::RunLoop::main().post([this, alive, names, dir = hold->dir()] {
                if (alive.expired()) {
                    TranscodeExports::shared().hostFinished(dir);
                    return;
                }
                // Must be set before reportTranscode, which does nothing without it and takes the
                // folder's path from it.
                handed_ = dir;
                reportTranscode(names);
            });
        });
    });
}

void PBEditPlayView::reportTranscode(const std::vector<std::string>& names) {
    auto* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    // With no delegate nothing is reported, but handed_ stays set and the next cut still gives the
    // folder back.
    if (!pb || !pb->delegate || !handed_) return;
    pb->delegate->didTranscodeFileInDir(pb->pbTimelineSearch, handed_->string(), names, datePoint(range_.head()),
                                        datePoint(range_.tail()), faIndex);
}

}  // namespace screens
