// The web-page snapshot loop of the delegate: the web-page screen asks for a stream of device
// pictures (startSnapshot) and ends it (stopSnapshot); the pictures and the end are told to it
// on the main thread while the home screen shows it (view state 14), as is the end of its Wi-Fi
// set-up when the cloud synchronisation has added the device.
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "device/CGICommand.h"

namespace {
constexpr int32_t kWebPageState = 14;
}

std::shared_ptr<app::WebPageSnapshotLink> VistamoorAppDelegate::shownWebPage() const {
    auto home = addrView();
    if (!home || home->iViewState() != kWebPageState) return nullptr;
    std::lock_guard guard(linksMutex_);
    return webPage_.lock();
}

void VistamoorAppDelegate::setWebPageScreen(std::weak_ptr<app::WebPageSnapshotLink> screen) {
    std::lock_guard guard(linksMutex_);
    webPage_ = std::move(screen);
}

void VistamoorAppDelegate::wifiEndWithMac(const std::string& mac) {
    if (auto page = shownWebPage()) page->wifiEndWithMac(mac);
}

void VistamoorAppDelegate::startSnapshot(const std::string& description) {
    if (isSnapshotThreadRun) return;
    if (!snapshotLoop_) {
        app::SnapshotLoop::Reports reports;
        reports.picture = [this](const std::string& fileName) {
            snapshotFile = snapshotLoop_->snapshotFile();
            if (auto page = shownWebPage()) {
                if (fileName.empty())
                    page->updateSnapshotImage();
                else
                    page->updateSnapshotImageDVR(fileName);
            }
        };
        reports.finished = [this] { finishSnapshotThread(); };
        snapshotLoop_ = std::make_unique<app::SnapshotLoop>(
            [](ZKV::_tagZKV_CGIInfo& block, FILE*) {
                CGICommand command;
                return command.Socket_Request(&block, nullptr, nullptr);
            },
            std::move(reports));
    }
    isSnapshotThreadRun = true;
    isStopSnapshot = false;
    snapshotData = description;
    snapshotFolder = shownWebPage() ? appBackupTempPath : appCloudPath;
    snapshotLoop_->start(description, snapshotFolder);
}

void VistamoorAppDelegate::stopSnapshot() {
    isStopSnapshot = true;
    if (snapshotLoop_) snapshotLoop_->stop();
}

void VistamoorAppDelegate::finishSnapshotThread() {
    snapshotFile.clear();
    snapshotData.clear();
    isSnapshotThreadRun = false;
    isStopSnapshot = false;
    if (snapshotLoop_) snapshotLoop_->join();
    if (auto page = shownWebPage()) page->finishSnapshotThread();
}
