// The clip's export dialog on the timeline screen: the range the handles mark, the three ways to
// export it (mail, another application, the photo album), the mail size warning, and the
// progress alert whose cancel stops the download or the conversion.
#include <cstdio>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Localized.h"
#include "kit/Timer.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBClipExport.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/ComboView.h"

namespace screens {

namespace {

// Drives an export through two alerts: the dialog, made anew by btnCut, and the progress alert,
// made once and kept. Both are ExportAlert objects whose port passes questions and clicks on to
// the controller while it lives. A chosen export way leads from exportAlertWillClick, which may
// refuse it, to exportAlertClicked, which shows the progress alert and starts the download. The
// host's time page is a detour: isExternalTimeLayout marks it as open, and the range it sends back
// replaces the handles' range in the next dialog. The resolution combo inside the dialog writes
// its choice to dlResolution_ and dlCurrentResolution_.
constexpr int kProgressAlertTag = 201, kExportDialogTag = 202;
// The resolution combo's rows: low, then high (the download's resolution codes).
constexpr int kResolutionLow = 6, kResolutionHigh = 0;
// Indexed by combo row: row 0 gives 6 and row 1 gives 0. resolutionText and the base row's label
// rely on the same order, so a change here must be made there too.
constexpr int kResolutionCodes[] = {kResolutionLow, kResolutionHigh};
constexpr int kResolutionSelectPicture = 67;

// The alerts hold their delegate by a plain pointer and may outlive the controller by their hide
// animation: each alert owns one of these, which reaches the controller only while it lives.
// The dialog's resolution combo lives inside the alert and is answered by the same port.
struct ExportAlertPort : CommonAlertViewDelegate, CommonAlertViewDataSource, ComboViewDataSource, ComboViewDelegate {
    ExportAlertPort(std::weak_ptr<PBTimeLineController> c, int alertTag) : controller(std::move(c)), tag(alertTag) {}
    std::weak_ptr<PBTimeLineController> controller;
    // The port's own copy, which stays as given even when the alert's tag changes during its
    // hiding.
    int tag;
    bool handlesPushTimeSelectLayout() const override { return tag == kExportDialogTag && !controller.expired(); }
    void commonAlertViewPushTimeSelectLayout(CommonAlertView& alert, const std::string& message) override {
        if (auto c = controller.lock()) c->exportAlertPushTimeSelect(alert, message);
    }
    bool commonAlertViewWillClickedButtonAtIndex(CommonAlertView& alert, int index) override {
        auto c = controller.lock();
        // With the controller gone the click is let through, so the alert can still close.
        return !c || c->exportAlertWillClick(alert, index);
    }
    void commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index) override {
        if (auto c = controller.lock()) c->exportAlertClicked(alert, index);
    }
    std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView& alert) override {
        auto c = controller.lock();
        // The port goes in twice, as the combo's delegate and as its data source.
        return c ? c->exportAlertView(alert, this, this) : nullptr;
    }
    std::optional<double> reservedInnerHeightForCommonAlertView(CommonAlertView& alert) override {
        return alert.tag() == kExportDialogTag ? 5 : 20;
    }
    bool removeBoundaryLineOfExtendViewForCommonAlertView(CommonAlertView& alert) override {
        return alert.tag() == kExportDialogTag;
    }

    std::optional<int> numberOfDropDownRowsInComboView(ComboView& combo) override {
        return combo.tag() == 0 ? int(std::size(kResolutionCodes)) : 0;
    }
    std::optional<bool> canModalDropDownInComboView(ComboView&) override { return true; }
    std::optional<bool> useSeparatorInComboView(ComboView&) override { return true; }
    std::optional<kit::Color> separatorColorInComboView(ComboView&) override { return kit::Color::clear(); }
    std::shared_ptr<kit::View> viewForBaseRow(ComboView& combo, const kit::Rect& bounds) override {
        auto c = controller.lock();
        // No row number stands for the base row; the drop-down rows below pass theirs.
        return c ? c->resolutionRowView(combo, bounds, std::nullopt) : nullptr;
    }
    std::shared_ptr<kit::View> viewForDropDownRow(ComboView& combo, const kit::Rect& bounds, int row) override {
        auto c = controller.lock();
        return c ? c->resolutionRowView(combo, bounds, row) : nullptr;
    }
    void didSelectDropDownRow(ComboView&, int row) override {
        if (auto c = controller.lock()) c->resolutionChosen(row);
    }
};
// Holds the port in a base class so that it is built before CommonAlertView, whose constructor
// takes pointers to it and asks for the extra view while running. A plain member of ExportAlert
// would be built too late.
struct ExportAlertPortHolder {
    ExportAlertPortHolder(std::weak_ptr<PBTimeLineController> c, int tag) : port(std::move(c), tag) {}
    ExportAlertPort port;
};
// The order of the bases matters: they are built left to right and destroyed in reverse, so the
// port is there before the alert part and outlasts it.
class ExportAlert final : private ExportAlertPortHolder, public CommonAlertView {
public:
    ExportAlert(std::weak_ptr<PBTimeLineController> c, std::optional<std::string> title,
                std::optional<std::string> message, int tag, std::vector<std::string> others)
        : ExportAlertPortHolder(std::move(c), tag),
          CommonAlertView(std::move(title), std::move(message), &port, &port, tag,
                          pbHostText(kPBAlertCancel).value_or("Cancel"), std::move(others)) {}
};

std::string hostText(int id, const char* fallback) { return pbHostText(id).value_or(fallback); }

std::string resolutionText(int row) {
    return row == 0 ? pbHostText(kPBAlertResolutionLow).value_or(kit::localized("Resolution Low"))
                    : pbHostText(kPBAlertResolutionHigh).value_or(kit::localized("Resolution High"));
}

std::shared_ptr<kit::Label> resolutionLabel(const kit::Rect& bounds, const std::string& text) {
    auto label = kit::make<kit::Label>(bounds, text);
    label->setFont(kit::Font::named("Helvetica", 16));
    label->setTextAlignment(kit::TextAlignment::Center);
    // A clear background lets the container's picture show through behind the text.
    label->setBackgroundColor(kit::Color::clear());
    label->setCornerRadius(8);
    label->setAutoresizingMask(kit::FlexibleSize);
    return label;
}

}  // namespace

// Pauses a running playback, then builds a fresh dialog in place of the last one. The masks around
// the marked range fade in as it shows.
void PBTimeLineController::btnCut() {
    if (playView_ && playView_->isPBTimelinePlay()) btnPlayPause(PBPlaySender::None);
    // The time page's range wins while it is marked valid and has a text; otherwise the handles
    // give the range.
    const std::string range = isExternalTimeValid_ && strManualDownloadTime_
                                  ? *strManualDownloadTime_
                                  : pbClipRangeText(PBClipRange{headEdit_, tailEdit_});
    if (transcodeAlertView_) transcodeAlertView_->dismissWithClickedButtonIndex(0, false);
    transcodeAlertView_ = kit::make<ExportAlert>(
        self_, hostText(kPBAlertExportRange, "Export time range"), range, kExportDialogTag,
        std::vector<std::string>{hostText(kPBAlertMail, "Email"), hostText(kPBAlertOtherApp, "Other App"),
                                 hostText(kPBAlertPhotoAlbum, "Photo Album")});
    showTimelineBackgroundMaskViews(true, true);
    transcodeAlertView_->show();
    vm_log("PBTimeLineController: export dialog shown\n");
}

void PBTimeLineController::exportAlertPushTimeSelect(CommonAlertView& alert, const std::string& range) {
    // Only the current dialog may open the time page; a replaced one that is still hiding is
    // ignored.
    if (&alert != transcodeAlertView_.get()) return;
    PBTimelineSearchDelegate* host = UtilityPB::exists() ? UtilityPB::shared().delegate : nullptr;
    // Set before the host is called, because setManualDownloadTime ignores a range that arrives
    // while this is false, even one sent during the call itself.
    isExternalTimeLayout = true;
    char info[32];
    // Channel and resolution code joined by a colon: channel 3 at low resolution gives "3:6". Two
    // 32-bit numbers take at most 11 characters each, so with the colon and the end mark 24 of the
    // 32 bytes are enough.
    std::snprintf(info, sizeof info, "%d:%d", int(control_->currSelectedVideoCH()), getPBMultiCHDLResolution());
    if (host && host->pushExternalTimeLayoutWithTimeStrVal(UtilityPB::shared().pbTimelineSearch, range, info)) return;
    // No page to go to: the dialog, already hidden, comes back as it was.
    btnCut();
    // Cleared only after btnCut: making the dialog runs exportAlertView, which would put the
    // resolution back to high if this were already false.
    isExternalTimeLayout = false;
}

// Takes a range only while the time page is open. An empty one still counts as valid, but btnCut
// then finds no text and falls back to the handles.
void PBTimeLineController::setManualDownloadTime(const std::optional<std::string>& range) {
    if (!isExternalTimeLayout) return;
    strManualDownloadTime_ = range;
    isExternalTimeValid_ = true;
}

// Builds the extra view for either alert: the resolution combo for the dialog, the progress bar
// for the progress alert. Other tags get none.
std::shared_ptr<kit::View> PBTimeLineController::exportAlertView(CommonAlertView& alert, ComboViewDelegate* comboDelegate,
                                                                   ComboViewDataSource* comboDataSource) {
    // Asked while the alert is made, before the controller holds it: told apart by tag.
    if (alert.tag() == kExportDialogTag) {
        // The choice outlives the dialog only while the host's time page is open.
        if (isExternalTimeLayout)
            dlResolution_ = dlCurrentResolution_;
        else
            dlResolution_ = dlCurrentResolution_ = kResolutionHigh;
        auto holder = kit::make<kit::View>(kit::Rect{0, 0, 240, 50});
        holder->setBackgroundColor(kit::Color::clear());
        auto combo = ComboView::create({0, 10, 240, 30}, comboDelegate, comboDataSource, 0);
        resolutionComboView_ = combo;
        resolutionPullUpLabel_.reset();
        resolutionDropDownLabel_.reset();
        holder->addSubview(combo);
        return holder;
    }
    if (alert.tag() != kProgressAlertTag) return nullptr;
    // The bar is made once and owned here; transcodeProgressView_ merely points at it, so the
    // owner must not be dropped while that pointer is in use.
    if (!ownProgressView_) ownProgressView_ = kit::make<kit::ProgressView>(kit::Rect{0, 0, 320, 10});
    transcodeProgressView_ = ownProgressView_.get();
    return ownProgressView_;
}

// Returning false keeps the dialog open. Only mail can be refused, and only when pbMailSizeWarning
// finds the stored size worth a warning.
bool PBTimeLineController::exportAlertWillClick(CommonAlertView& alert, int index) {
    if (&alert != transcodeAlertView_.get() || index != pb_export::kMail) return true;
    const std::optional<int> mib = pbMailSizeWarning(lDownloadDataSize_);
    if (!mib) return true;
    // Over the limit: the user is told and may choose another way; the dialog stays.
    if (UtilityPB::exists() && UtilityPB::shared().externalAlertStatus && UtilityPB::shared().externalAlertStatus())
        return false;
    // The main window takes the key role for the warning; its OK button hands the role back to the
    // dialog's window.
    alert.makeKeyMainWindow();
    if (kit::ViewController* from = pbAlertPresenter()) {
        auto warning = kit::make<kit::AlertController>(
            "", pbMailSizeMessage(hostText(kPBAlertMailSize, "Your mail size is %dMB, may exceed the recipient server's limits"), *mib),
            kit::AlertController::Style::Alert);
        // Weak, so the warning does not keep the dialog alive; if the dialog has gone, OK does
        // nothing more.
        std::weak_ptr<CommonAlertView> dialog = std::static_pointer_cast<CommonAlertView>(alert.shared_from_this());
        warning->addAction(kit::AlertAction::create(hostText(kPBAlertOK, "OK"), kit::AlertAction::Style::Default,
                                                    [dialog](kit::AlertAction&) {
                                                        if (auto d = dialog.lock()) d->makeKeyBKWindow();
                                                    }));
        // Remembered so that closeExportAlerts can take the warning down along with the dialogs.
        mailSizeAlert_ = warning;
        from->present(warning, true);
    }
    return false;
}

// The alerts are told apart by identity: a hiding alert carries the pressed index as its tag.
void PBTimeLineController::exportAlertClicked(CommonAlertView& alert, int index) {
    if (&alert == transcodeProgressAlertView_.get()) {
        // Cancel, at index 0, is the one button this alert is made with.
        if (index != 0) return;
        // During the conversion the alert stays up and the cancel goes to the play view. During
        // the download the cancel is handled here, with the file removed and the alert closed 300
        // ms later.
        if (bTranscodeProc_) {
            // The play view ends a conversion it was asked to stop.
            if (playView_) playView_->stopTranscode();
            return;
        }
        cancelDownload();
        showTimelineBackgroundMaskViews(false, true);
        afterDelay(closeProgressTimer_, std::chrono::milliseconds(300), [](PBTimeLineController& c) { c.closeProgressView(); });
        return;
    }
    if (&alert != transcodeAlertView_.get()) return;
    // The typed range and the size belong to this dialog alone, so the next one starts from the
    // handles. The range is not lost for this export: the alert still holds it and gives it to the
    // download below.
    isExternalTimeValid_ = false;
    strManualDownloadTime_.reset();
    lDownloadDataSize_ = 0;
    PBTimelineSearchDataSource* host = UtilityPB::exists() ? UtilityPB::shared().datasource : nullptr;
    // A host that gives no answer about the photo album counts as not denying it. A denial ends
    // the export just as Cancel does, before any progress alert appears.
    if (index == pb_export::kCancel ||
        (index == pb_export::kPhotoAlbum && host && host->PhotoAlbumAccessDenied().value_or(false))) {
        showTimelineBackgroundMaskViews(false, true);
        return;
    }
    faIndex_ = index;
    const std::string downloading = hostText(kPBAlertDownloading, "Downloading");
    // Making the alert also sets transcodeProgressView_, through exportAlertView, so the bar is
    // there to be reset below.
    if (!transcodeProgressAlertView_)
        transcodeProgressAlertView_ = kit::make<ExportAlert>(self_, downloading, std::nullopt, kProgressAlertTag,
                                                             std::vector<std::string>{});
    // The alert is kept: the last export's conversion may have retitled it.
    transcodeProgressAlertView_->setTitleText(downloading, {300, 40});
    // The bar is kept too, and would otherwise start where the last export left it.
    if (transcodeProgressView_) transcodeProgressView_->setProgress(0);
    transcodeProgressAlertView_->show();
    // The alert is already showing, so a start that fails must close it again.
    if (!startPBMultiCHDownload(alert.getDownloadTime())) {
        vm_log_warning("PBTimeLineController: the host named no file for the clip\n");
        closeProgressView();
    }
}

std::shared_ptr<kit::View> PBTimeLineController::resolutionRowView(ComboView& combo, const kit::Rect& bounds,
                                                                     std::optional<int> row) {
    auto container = kit::make<kit::View>(bounds);
    container->setContents(pbHostImage(kResolutionSelectPicture));
    container->setAutoresizingMask(kit::FlexibleSize);
    if (!row) {
        container->setBackgroundColor(kit::Color::clear());
        // Turns the code back into a row: 6 gives row 0, low, and 0 gives row 1, high.
        auto label = resolutionLabel(container->bounds(), resolutionText(dlResolution_ != 0 ? 0 : 1));
        label->setBorder(1, kit::Color::gray(0.6));
        container->addSubview(label);
        // The base row is asked for in more than one combo state. The label for state 1 is dimmed
        // and kept apart from the other, so resolutionChosen can rewrite both.
        if (combo.comboState() == 1) {
            container->setAlpha(0.6);
            resolutionDropDownLabel_ = label;
        } else {
            resolutionPullUpLabel_ = label;
        }
        return container;
    }
    // Rows of the open list keep a fixed text, so their labels are not remembered.
    container->setBackgroundColor(kit::Color::white());
    container->setCornerRadius(8);
    container->setBorder(1, kit::Color::lightGray());
    auto label = resolutionLabel(container->bounds(), resolutionText(*row));
    label->setTextColor(kit::Color::gray(0.2));
    container->addSubview(label);
    return container;
}

void PBTimeLineController::resolutionChosen(int row) {
    // Checked before the array is indexed: with two codes, rows 0 and 1 pass and -1 or 2 change
    // nothing.
    if (row < 0 || row >= int(std::size(kResolutionCodes))) return;
    // Both fields take the code: dlCurrentResolution_ is the copy from which exportAlertView
    // restores the choice when the dialog is rebuilt with the time page open.
    dlResolution_ = dlCurrentResolution_ = kResolutionCodes[row];
    for (kit::Label* label : {resolutionPullUpLabel(), resolutionDropDownLabel()})
        if (label) label->setText(resolutionText(row));
}

// Darkens the strip outside the marked range and hides the indicator, or undoes both. It does
// nothing unless all five views exist.
void PBTimeLineController::showTimelineBackgroundMaskViews(bool show, bool animated) {
    if (!timelineBKView_ || !timelineBackgroundView_ || !maskLeft_ || !maskRight_ || !pbIndicator_) return;
    // Frames are set only for showing; when hiding, the masks fade out where they stand.
    if (show) {
        const kit::Rect border = timelineBKView_->borderEditViewFrame();
        const kit::Rect background = timelineBackgroundView_->frame();
        const double head = timelineBKView_->headEditViewCenter().x, tail = timelineBKView_->tailEditViewCenter().x;
        // The left mask runs from the background's left edge to the head, the right one from the
        // tail to the right edge. With a background from 0 to 1000, a head at 300 and a tail at
        // 700, each is 300 wide. A handle beyond its edge gives width 0, not a negative one.
        maskLeft_->setFrame({background.minX(), border.minY(), std::max(0.0, head - background.minX()), border.height()});
        maskRight_->setFrame({tail, border.minY(), std::max(0.0, background.maxX() - tail), border.height()});
    }
    auto change = [this, show] {
        maskLeft_->setAlpha(show ? 0.8 : 0);
        maskRight_->setAlpha(show ? 0.8 : 0);
        pbIndicator_->setAlpha(show ? 0 : 1);
    };
    if (animated)
        kit::animate(0.15, change, {}, {0, kit::AnimationCurve::EaseIn});
    else
        change();
}

// Hides the alert without animation but keeps the object, which the next export shows again.
void PBTimeLineController::closeProgressView() {
    if (transcodeProgressAlertView_) transcodeProgressAlertView_->dismissWithClickedButtonIndex(0, false);
}

void PBTimeLineController::closeExportAlerts() {
    // Walks over the addresses of the members, so that the reset empties the members themselves
    // and not copies. Each alert is dismissed first, while there is still a pointer to reach it
    // by.
    for (auto* alert : {&transcodeAlertView_, &transcodeProgressAlertView_}) {
        if (*alert) (*alert)->dismissWithClickedButtonIndex(0, false);
        alert->reset();
    }
    if (mailSizeAlert_) mailSizeAlert_->dismiss(false);
    mailSizeAlert_.reset();
}

}  // namespace screens
