// The application delegate and the QR-code scanner: opening it over the requesting screen,
// and routing what it reads.
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/CameraCapture.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"

namespace {

// The scanner's delegate: the application delegate, while it exists.
class ScanDelegate final : public QRScannerDelegate {
public:
    explicit ScanDelegate(VistamoorAppDelegate& app) : app_(app) {}
    void scanDecodeString(const std::string& text) override { app_.scanDecodeString(text); }
    void scanViewRemoved() override { app_.scanViewRemoved(); }
    void scanQRCodeToManual() override {
        // The home screen is looked up at each call, because it may have gone while the scanner
        // was open; the request is then dropped.
        if (auto home = app_.addrView()) home->onQRCodeManualReturn();
    }
    void scanDisplayImagePicker() override {
        if (auto home = app_.addrView()) home->onQRCodeShowImagePicker();
    }

private:
    VistamoorAppDelegate& app_;
};

// Hides or shows the bar of the screen's navigation controller, if it has one. A null screen is
// accepted, since scanViewRemoved passes a weak link that may have expired.
void showNavigationBar(const std::shared_ptr<kit::ViewController>& screen, bool shown) {
    if (!screen) return;
    if (auto* nav = screen->navigationController()) nav->setNavigationBarHidden(!shown, false);
    screen->setNeedsStatusBarAppearanceUpdate();
}

}  // namespace

// Opens the scanner and marks the program busy; scanViewRemoved undoes both the busy mark and the
// hidden bar when the scanner closes.
void VistamoorAppDelegate::displayQRCodeScanView(const std::shared_ptr<kit::ViewController>& requester,
                                                 bool fromHome, bool passwordReset) {
    if (!requester || !qrScannerFactory) {
        vm_log_warning("VistamoorAppDelegate: no QR-code scanner in this program");
        return;
    }
    // Held weakly: scanDecodeString and scanViewRemoved find the requester through this link, and
    // it may be destroyed in the meantime.
    qrcodeView_ = requester;
    isNetworkBusy = true;
    // Only Denied turns back here; any other status goes on to the scanner. No scanner will report
    // its removal on this path, so the busy mark is taken back at once.
    if (kit::cameraAuthorizationStatus() == kit::CameraAuthorization::Denied) {
        isNetworkBusy = false;
        if (auto home = addrView()) home->DisplayDeviceSettingDenied(2);
        return;
    }
    showNavigationBar(requester, false);
    kit::Rect frame = kit::Screen::main().bounds();
    // A tablet gets the two sides exchanged: bounds of 768 x 1024 become a frame of 1024 x 768.
    if (isPadModel) std::swap(frame.size.width, frame.size.height);
    // Made at the first scan and used again for later ones.
    if (!scanDelegate_) scanDelegate_ = std::make_shared<ScanDelegate>(*this);
    QRScannerOptions options;
    options.manualButton = fromHome;
    options.passwordReset = passwordReset;
    options.isPad = isPadModel;
    auto scanner = qrScannerFactory(frame, scanDelegate_, options);
    if (!scanner) return;
    setScanViewCtrl(scanner);
    isQRCodeScanUse = true;
    scanner->showOnView(requester->view().get());
}

void VistamoorAppDelegate::scanDecodeString(const std::string& text) {
    if (text.empty()) return;
    // The screen that opened the scanner for itself reads its text; otherwise it adds a device.
    if (auto target = std::dynamic_pointer_cast<QRCodeReturnTarget>(qrcodeView_.lock())) {
        target->onQRCodeReturn(text);
        return;
    }
    if (auto home = addrView()) home->onQRCodeAddReturn(text);
}

void VistamoorAppDelegate::scanViewRemoved() {
    vm_log("scanViewRemoved");
    isNetworkBusy = false;
    showNavigationBar(qrcodeView_.lock(), true);
    if (auto home = addrView(); home && home->hasQRCodeProcessItem()) {
        std::weak_ptr<HomeScreenLink> weak = home;
        // The item is tested again after the 200 ms, as it may have been dealt with by then, and
        // the weak link lets the home screen go during the wait.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(200), [weak] {
            if (auto again = weak.lock(); again && again->hasQRCodeProcessItem()) again->InsertButtonPressed(false);
        });
    }
    setScanViewCtrl({});
    isQRCodeScanUse = false;
}
