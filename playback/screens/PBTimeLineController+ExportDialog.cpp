// The clip's export dialog on the timeline screen: the range the handles mark, the three ways to
// export it (mail, another application, the photo album), the mail size warning, and the
// progress alert whose cancel stops the download or the conversion.
#include "compat/Log.h"
#include "kit/Timer.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBClipExport.h"
#include "playback/screens/PBTimeLineController.h"

namespace screens {

namespace {

constexpr int kProgressAlertTag = 201, kExportDialogTag = 202;

// The alerts hold their delegate by a plain pointer and may outlive the controller by their hide
// animation: each alert owns one of these, which reaches the controller only while it lives.
struct ExportAlertPort : CommonAlertViewDelegate, CommonAlertViewDataSource {
    explicit ExportAlertPort(std::weak_ptr<PBTimeLineController> c) : controller(std::move(c)) {}
    std::weak_ptr<PBTimeLineController> controller;
    bool commonAlertViewWillClickedButtonAtIndex(CommonAlertView& alert, int index) override {
        auto c = controller.lock();
        return !c || c->exportAlertWillClick(alert, index);
    }
    void commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index) override {
        if (auto c = controller.lock()) c->exportAlertClicked(alert, index);
    }
    std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView& alert) override {
        auto c = controller.lock();
        return c ? c->exportAlertView(alert) : nullptr;
    }
    std::optional<double> reservedInnerHeightForCommonAlertView(CommonAlertView& alert) override {
        return alert.tag() == kExportDialogTag ? 5 : 20;
    }
    bool removeBoundaryLineOfExtendViewForCommonAlertView(CommonAlertView& alert) override {
        return alert.tag() == kExportDialogTag;
    }
};
struct ExportAlertPortHolder {
    explicit ExportAlertPortHolder(std::weak_ptr<PBTimeLineController> c) : port(std::move(c)) {}
    ExportAlertPort port;
};
class ExportAlert final : private ExportAlertPortHolder, public CommonAlertView {
public:
    ExportAlert(std::weak_ptr<PBTimeLineController> c, std::optional<std::string> title,
                std::optional<std::string> message, int tag, std::vector<std::string> others)
        : ExportAlertPortHolder(std::move(c)),
          CommonAlertView(std::move(title), std::move(message), &port, &port, tag,
                          pbHostText(kPBAlertCancel).value_or("Cancel"), std::move(others)) {}
};

std::string hostText(int id, const char* fallback) { return pbHostText(id).value_or(fallback); }

}  // namespace

void PBTimeLineController::btnCut() {
    if (playView_ && playView_->isPBTimelinePlay()) btnPlayPause(PBPlaySender::None);
    const std::string range = isExternalTimeValid_ && strManualDownloadTime_
                                  ? *strManualDownloadTime_
                                  : pbClipRangeText(PBClipRange{headEdit_, tailEdit_});
    if (transcodeAlertView_) transcodeAlertView_->dismissWithClickedButtonIndex(0, false);
    transcodeAlertView_ = kit::make<ExportAlert>(
        self_, hostText(kPBAlertExportRange, "Export time range"), range, kExportDialogTag,
        std::vector<std::string>{hostText(kPBAlertMail, "Email"), hostText(kPBAlertOtherApp, "Other App"),
                                 hostText(kPBAlertPhotoAlbum, "Photo Album")});
    transcodeAlertView_->show();
}

void PBTimeLineController::setManualDownloadTime(const std::string& range) {
    if (!isExternalTimeLayout) return;
    strManualDownloadTime_ = range;
    isExternalTimeValid_ = true;
}

std::shared_ptr<kit::View> PBTimeLineController::exportAlertView(CommonAlertView& alert) {
    if (alert.tag() != kProgressAlertTag) return nullptr;  // asked while the alert is made
    if (!ownProgressView_) ownProgressView_ = kit::make<kit::ProgressView>(kit::Rect{0, 0, 320, 10});
    transcodeProgressView_ = ownProgressView_.get();
    return ownProgressView_;
}

bool PBTimeLineController::exportAlertWillClick(CommonAlertView& alert, int index) {
    if (&alert != transcodeAlertView_.get() || index != pb_export::kMail) return true;
    const std::optional<int> mib = pbMailSizeWarning(lDownloadDataSize_);
    if (!mib) return true;
    // Over the limit: the user is told and may choose another way; the dialog stays.
    if (UtilityPB::exists() && UtilityPB::shared().externalAlertStatus && UtilityPB::shared().externalAlertStatus())
        return false;
    alert.makeKeyMainWindow();
    if (kit::ViewController* from = pbAlertPresenter()) {
        auto warning = kit::make<kit::AlertController>(
            "", pbMailSizeMessage(hostText(kPBAlertMailSize, "Your mail size is %dMB, may exceed the recipient server's limits"), *mib),
            kit::AlertController::Style::Alert);
        std::weak_ptr<CommonAlertView> dialog = std::static_pointer_cast<CommonAlertView>(alert.shared_from_this());
        warning->addAction(kit::AlertAction::create(hostText(kPBAlertOK, "OK"), kit::AlertAction::Style::Default,
                                                    [dialog](kit::AlertAction&) {
                                                        if (auto d = dialog.lock()) d->makeKeyBKWindow();
                                                    }));
        mailSizeAlert_ = warning;
        from->present(warning, true);
    }
    return false;
}

// The alerts are told apart by identity: a hiding alert carries the pressed index as its tag.
void PBTimeLineController::exportAlertClicked(CommonAlertView& alert, int index) {
    if (&alert == transcodeProgressAlertView_.get()) {
        if (index != 0) return;
        if (bTranscodeProc_) {
            // The play view ends a conversion it was asked to stop.
            if (playView_) playView_->stopTranscode();
            return;
        }
        cancelDownload();
        afterDelay(closeProgressTimer_, std::chrono::milliseconds(300), [](PBTimeLineController& c) { c.closeProgressView(); });
        return;
    }
    if (&alert != transcodeAlertView_.get()) return;
    isExternalTimeValid_ = false;
    strManualDownloadTime_.reset();
    lDownloadDataSize_ = 0;
    if (index == pb_export::kCancel) return;
    PBTimelineSearchDataSource* host = UtilityPB::exists() ? UtilityPB::shared().datasource : nullptr;
    if (index == pb_export::kPhotoAlbum && host && host->PhotoAlbumAccessDenied().value_or(false)) return;
    faIndex_ = index;
    const std::string downloading = hostText(kPBAlertDownloading, "Downloading");
    if (!transcodeProgressAlertView_)
        transcodeProgressAlertView_ = kit::make<ExportAlert>(self_, downloading, std::nullopt, kProgressAlertTag,
                                                             std::vector<std::string>{});
    // The alert is kept: the last export's conversion may have retitled it.
    transcodeProgressAlertView_->setTitleText(downloading, {300, 40});
    if (transcodeProgressView_) transcodeProgressView_->setProgress(0);
    transcodeProgressAlertView_->show();
    if (!startPBMultiCHDownload(alert.getDownloadTime())) {
        vm_log("PBTimeLineController: the host named no file for the clip\n");
        closeProgressView();
    }
}

void PBTimeLineController::closeProgressView() {
    if (transcodeProgressAlertView_) transcodeProgressAlertView_->dismissWithClickedButtonIndex(0, false);
}

void PBTimeLineController::closeExportAlerts() {
    for (auto* alert : {&transcodeAlertView_, &transcodeProgressAlertView_}) {
        if (*alert) (*alert)->dismissWithClickedButtonIndex(0, false);
        alert->reset();
    }
    if (mailSizeAlert_) mailSizeAlert_->dismiss(false);
    mailSizeAlert_.reset();
}

}  // namespace screens
