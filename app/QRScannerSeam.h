// The QR-code scanner screen as the application delegate sees it: the screen while it is
// shown (QRScannerLink), what it tells its opener (QRScannerDelegate), and the factory that
// makes one (the program sets it; the scanner lives with the discovery screens).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kit {
class View;
struct Rect;
}  // namespace kit

class QRScannerLink {
public:
    virtual ~QRScannerLink() = default;
    // Stops the capture when it is reading. Main thread.
    virtual void cancel() {}
    // showOnView:: lays the scanner over `view` and starts reading. Main thread.
    virtual void showOnView(kit::View* view) {}
    // The tablet's screen changed size under the scanner. Main thread.
    virtual void didRotate() {}
};

// What the scanner tells its opener; every operation optional. Main thread.
class QRScannerDelegate {
public:
    virtual ~QRScannerDelegate() = default;
    virtual void scanDecodeString(const std::string& text) {}
    virtual void scanViewRemoved() {}
    virtual void scanQRCodeToManual() {}
    virtual void scanDisplayImagePicker() {}
};

// A screen that reads the scanner's text itself (the settings page's password reset) instead of
// the home screen's device add. Main thread; false when the text was refused.
class QRCodeReturnTarget {
public:
    virtual ~QRCodeReturnTarget() = default;
    virtual bool onQRCodeReturn(const std::string& text) = 0;
};

struct QRScannerOptions {
    bool manualButton = false;   // the home screen asked
    bool passwordReset = false;  // the application settings page asked
    bool albumButton = true;     // unless photo-library access is denied
    bool isPad = false;
};

using QRScannerFactory = std::function<std::shared_ptr<QRScannerLink>(
    const kit::Rect& frame, std::weak_ptr<QRScannerDelegate> delegate, const QRScannerOptions& options)>;
