// The preview screen's capture thread: started by the screen, stopped and joined when it goes;
// its deliveries reach the screen on the main thread while it is there and not closing.
#include <thread>

#include "kit/RunLoop.h"
#include "ui/settings/PreviewCapture.h"
#include "ui/settings/PreviewViewController.h"

// Does nothing once the screen is closing. When the run flag is down but the old thread is still
// joinable, it is joined first, because assigning over a joinable std::thread terminates the
// program.
void PreviewViewController::startCaptureThread() {
    if (isCloseView) return;
    if (captureThread_.joinable()) {
        if (isCaptureThreadRun) return;  // one capture at a time
        captureThread_.join();
    }
    isCaptureThreadRun = true;
    if (mode == 0 || mode == 1 || mode == 8 || mode == 9) host_->setIsPreviewSnapshotRun(true);

    preview::CaptureRun run;
    run.mode = mode;
    run.curItem = curItem;
    run.curSubItem = curSubItem;
    run.shotCHArr = shotCHArr;
    // The run points straight at the screen's own flags, so the thread has to be joined before
    // those members go.
    run.isCloseView = &isCloseView;
    run.isCaptureThreadRun = &isCaptureThreadRun;
    // Deliveries hold only a weak reference and check it on the main thread at the moment they
    // run, so one still queued after closing is dropped.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto screen = [weak]() -> std::shared_ptr<PreviewViewController> {
        auto self = std::static_pointer_cast<PreviewViewController>(weak.lock());
        return self && !self->isCloseView ? self : nullptr;
    };
    run.deliver = [screen](const std::optional<std::string>& fileName) {
        kit::runOnMain([screen, fileName] {
            if (auto self = screen()) self->updateCaptureImage(fileName);
        });
    };
    run.updateTitle = [screen] {
        kit::runOnMain([screen] {
            if (auto self = screen()) self->updateTitle();
        });
    };
    captureThread_ = std::thread([host = host_, run = std::move(run)] { preview::captueImageThread(*host, run); });
}

// The flag goes up before the join, as the thread is handed a pointer to it to notice the closing.
void PreviewViewController::stopCaptureThread() {
    isCloseView = true;
    if (captureThread_.joinable()) captureThread_.join();
}

std::filesystem::path PreviewViewController::capturedFilePath(const std::string& fileName) const {
    return preview::previewCacheFolder(host_->appPreviewTempPath()) / fileName;
}

void PreviewViewController::updateCaptureImage(const std::optional<std::string>& fileName) {
    if (!isGridMode()) singleCaptureImage(fileName);
    else if (fileName) gridCaptureImage(*fileName);
}
