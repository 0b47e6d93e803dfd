// The preview screen's single-image pages: one channel's snapshot (mode 0) and an entry's QR code
// with its Share button (mode 10). The detection-region pages (modes 8 and 9) load their picture
// here; drawing and applying the region are PreviewViewController+Region.cpp.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "app/FileUtilities.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/QRCode.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"
#include "ui/settings/PreviewCapture.h"
#include "ui/settings/PreviewViewController.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kLiteCameraServerID = 0xFFFD;
constexpr double kQRMargin = 20;

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
}

// A recorder channel's title from the device's title table, or "CH%d".
std::string channelTitle(const AddrItem& device, int channel) {
    // Channels count from 1 and rows from 0, so channel 3 reads row 2. The length is bounded
    // because a title that fills its array has no terminator; an empty title falls through to the
    // "CH" name.
    if (const auto table = device.pDVRCamera(); table && channel >= 1 && channel <= app::kDVRCameraRows) {
        const auto& title = (*table)[size_t(channel - 1)].title;
        if (const size_t n = strnlen(title, sizeof title)) return std::string(title, n);
    }
    return "CH" + std::to_string(channel);
}

}  // namespace

// Checks that the view is loaded before asking for it, so a width query does not load it as a side
// effect. Until the view is in a window, the main screen's width stands in.
double PreviewViewController::windowWidth() const {
    auto* self = const_cast<PreviewViewController*>(this);
    if (self->isViewLoaded() && self->view()->window()) return self->view()->window()->bounds().width();
    return kit::Screen::main().bounds().width();
}

// Builds the image view and spinner that all single-image pages share, then branches by mode. The
// QR page returns early because it draws its own picture and needs no capture; the others end in
// startSingleCapture.
void PreviewViewController::singleViewDidLoad() {
    kit::View& root = *view();
    // The area below the navigation bar, when the bar lies over the view.
    double top = 0;
    if (auto* nav = navigationController()) top = nav->barInsets().top;
    const kit::Rect area(0, top, root.bounds().width(), std::max(0.0, root.bounds().height() - top));

    singleImageView_ = kit::make<kit::ImageView>(area);
    singleImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
    singleImageView_->setClipsToBounds(true);
    singleImageView_->setAutoresizingMask(kit::FlexibleMargins);
    root.addSubview(singleImageView_);
    singleIndicator_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::Gray);
    singleIndicator_->setCenter(singleImageView_->center());
    singleIndicator_->setAutoresizingMask(kit::FlexibleMargins);
    root.addSubview(singleIndicator_);

    if (mode == 10) {
        setUpQRCode();
        return;
    }
    if (mode == 8 || mode == 9) {
        navigationItem().setTitle(kit::localized("Detection Region"));
        // The empty image view stays hidden until singleCaptureImage has an answer, and touches
        // stay off until showRegionPicture has a picture to draw on.
        singleImageView_->setHidden(true);
        root.setUserInteractionEnabled(false);
    } else if (mode == 0) {
        const auto device = curSubItem ? curSubItem->childItem.lock() : nullptr;
        if (device) {
            std::string title = device->name();
            // A recorder named "Garage" with an untitled channel 2 gives "Garage/CH2".
            if (device->isDVRServer == 1) title += "/" + channelTitle(*device, curSubItem->subCH);
            navigationItem().setTitle(title);
        }
    }
    startSingleCapture();
}

// Leaves the page in one of three states: a picture shown, isLoadFailed set, or isLoading set with
// the capture thread started. touchesBegan reads these two flags to decide whether a touch may
// retry, so each path has to settle them.
void PreviewViewController::startSingleCapture() {
    isLoadFailed = false;
    if (mode == 0) {
        const auto device = curSubItem ? curSubItem->childItem.lock() : nullptr;
        if (device && device->webServerID == kLiteCameraServerID) {
            // A lite camera is never asked: its last cached picture shows, however old.
            const auto name = validImageFile(preview::previewCacheFolder(host().appPreviewTempPath()), device->uuid(),
                                             0, false, nowSeconds());
            kit::Image picture;
            if (name) picture = kit::Image::load(capturedFilePath(*name).string());
            // No thread runs on this path, so isLoading stays false and a miss can be tried again
            // by a touch.
            if (picture) showSinglePicture(picture);
            else isLoadFailed = true;
            return;
        }
    }
    // The host answers 0 when the network can be used; any other value counts as a failure here.
    if (host().isNetworkAvailable() != 0) {
        isLoadFailed = true;
        return;
    }
    isLoading = true;
    singleIndicator_->setCenter(singleImageView_->center());
    singleIndicator_->startAnimating();
    startCaptureThread();
}

// Handles the capture's answer on the main thread, with no name meaning that the fetch failed.
void PreviewViewController::singleCaptureImage(const std::optional<std::string>& fileName) {
    if (isCloseView || !singleImageView_) return;
    if (mode == 0) {
        const auto device = curSubItem ? curSubItem->childItem.lock() : nullptr;
        // The refusal is checked before the file, so a device without permission shows the alert
        // even when a file name came. It stops the spinner and sets the flags itself, hence the
        // early return.
        if (device && device->permissionStatus == 0) {
            showPermissionRefusal(*device);
            return;
        }
    }
    singleIndicator_->stopAnimating();
    isLoading = false;
    if (fileName) {
        const fs::path path = capturedFilePath(*fileName);
        std::string error;
        std::error_code ec;
        // The error_code form of exists reports a file system error as false instead of throwing,
        // so it ends up in the failure branch.
        const kit::Image picture = fs::exists(path, ec) ? kit::Image::load(path.string(), &error) : kit::Image();
        if (picture) {
            showSinglePicture(picture);
        } else {
            // A picture that does not load is a failed fetch: the page may be touched to retry.
            vm_log_error("PreviewViewController: snapshot %s unusable: %s", path.string().c_str(),
                         error.empty() ? "missing" : error.c_str());
            isLoadFailed = true;
        }
    } else {
        isLoadFailed = true;
    }
    singleImageView_->setHidden(false);
}

void PreviewViewController::showSinglePicture(const kit::Image& picture) {
    kit::View& root = *view();
    const kit::Size size = picture.size();
    // The height below is found by dividing by the picture's width, so empty sizes are turned away
    // first.
    if (size.width <= 0 || size.height <= 0) return;
    if (isRegionMode()) {
        showRegionPicture(picture);
        return;
    }
    const double width = windowWidth();
    // Fills the window's width and keeps the proportions: a 1280 by 720 picture in a 320-point
    // window becomes 320 by 180.
    singleImageView_->setFrame(kit::Rect(0, 0, width, size.height * width / size.width));
    singleImageView_->setCenter(kit::Point{root.bounds().width() / 2, root.bounds().height() / 2});
    singleImageView_->setImage(picture);
}

void PreviewViewController::showPermissionRefusal(const AddrItem& device) {
    isLoadFailed = true;
    isLoading = false;
    singleIndicator_->stopAnimating();
    const int kind = device.permissionDenyFor;
    // Kinds 1 to 3 ask for a text of their own; other kinds, or a kind for which no text comes
    // back, show the general refusal.
    const auto text = kind >= 1 && kind <= 3 ? app::permissionDeviceString(kind) : std::nullopt;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // Dismissing the alert leaves the page. The weak reference covers a page that has already gone
    // by then.
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, text ? *text : kit::localized("Forbidden!"), [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* nav = self->navigationController()) nav->popViewController(true);
    });
}

// The region drag has first claim on a touch. Otherwise a touch retries a failed snapshot, in mode
// 0 only, with nothing loading, no capture running and the network usable; any other touch goes on
// to the base class.
void PreviewViewController::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    if (isRegionMode() && regionTouchBegan(touches, event)) return;
    // The last capture's thread may still be winding down after its answer: only one runs.
    if (mode == 0 && !isLoading && isLoadFailed && !isCaptureThreadRun && host().isNetworkAvailable() == 0) {
        startSingleCapture();
        return;
    }
    kit::ViewController::touchesBegan(touches, event);
}

// --- The QR page.

void PreviewViewController::setUpQRCode() {
    kit::View& root = *view();
    singleIndicator_->setHidden(true);
    if (host().isPad()) {
        double top = 0;
        if (auto* nav = navigationController()) top = nav->barInsets().top;
        // The side is cut to whole points: a width of 540.5 gives 520.5 and then 520.
        const double side = std::trunc(root.bounds().width() - kQRMargin);
        singleImageView_->setFrame(kit::Rect(0, 0, side, side));
        // Centres the code in the space under the bar: with a bar of 64 and a height of 620, the
        // centre is at 64 + 278 = 342.
        singleImageView_->setCenter(
            kit::Point{root.bounds().width() / 2, top + (root.bounds().height() - top) / 2});
    } else {
        const double side = windowWidth() - kQRMargin;
        singleImageView_->setFrame(kit::Rect(0, 0, side, side));
        singleImageView_->setCenter(kit::Point{root.bounds().width() / 2, root.bounds().height() / 2});
    }
    singleImageView_->setContentMode(kit::ContentMode::ScaleToFill);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(
        kit::BarButtonItem::withTitle(kit::localized("Share"), kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<PreviewViewController>(weak.lock())) self->shareAction();
        }));

    // The text to encode comes from the form that opened the page, held weakly. Without it the
    // page stays empty, though the Share button is already there.
    const auto form = parentViewCtrl.lock();
    if (!form) return;
    std::string error;
    const kit::QRCode code = kit::QRCode::encode(form->qrCodeString(), kit::QRCode::CorrectionLevel::M, &error);
    // The code is drawn for the view's size and the screen's scale, so the frame has to be set
    // before this point.
    const kit::Size side = singleImageView_->bounds().size;
    const kit::Image picture = code ? code.image(side, kit::Screen::main().scale()) : kit::Image();
    if (picture) {
        singleImageView_->setImage(picture);
        vm_log("PreviewViewController: QR code of version %d shown", code.version());
    } else {
        vm_log_error("PreviewViewController: no QR code for the entry: %s", error.c_str());
    }
}

// Writes the shown QR picture to a file in the backup temp folder and gives that file to the host.
// A failed write is only logged; the alert comes when the file is not there afterwards or the host
// answers false.
void PreviewViewController::shareAction() {
    const auto form = parentViewCtrl.lock();
    if (!form || !singleImageView_) return;
    const kit::Image& picture = singleImageView_->image();
    // The name comes from the address book, which files from outside fill: it must stay one name.
    std::string name = form->uuidString();
    // A slash would turn the name into several path parts, and joining a path that starts with one
    // drops the folder altogether; a zero byte would cut the name short in C file calls. "a/b"
    // becomes "a_b.jpg".
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    const std::string path = (fs::path(host().appBackupTempPath()) / (name + ".jpg")).string();
    std::string error;
    if (!picture || !picture.saveJPEG(path, 1.0, &error)) {
        vm_log_error("PreviewViewController: the QR picture cannot be written to %s: %s", path.c_str(),
                     picture ? error.c_str() : "no picture");
        return;
    }
    std::error_code ec;
    if (fs::exists(path, ec) && host().handleQRCodeExport(path, singleImageView_.get())) return;
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, kit::localized("Failed to share image!"));
}
