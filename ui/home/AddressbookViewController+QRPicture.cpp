// A QR code read from a picture of the photo library: the scanner's album button opens the
// picture picker; the first code found goes the way a scanned one goes.
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/ImagePicker.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"

void AddressbookViewController::onQRCodeShowImagePicker() {
    kit::PhotoLibrary& library = pickerLibrary ? *pickerLibrary : kit::PhotoLibrary::shared();
    if (!kit::ImagePicker::isSourceTypeAvailable(library)) return;
    auto picker = kit::ImagePicker::make(library, [this, alive = alive_](std::optional<kit::Image> image) {
        if (*alive) qrPicturePicked(image);
    });
    kit::ViewController* presenter = navigationController() ? static_cast<kit::ViewController*>(navigationController()) : this;
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->present(picker, true);
}

void AddressbookViewController::qrPicturePicked(const std::optional<kit::Image>& image) {
    if (!image) return;
    const std::vector<std::string> codes = kit::detectQRCodes(*image);
    if (codes.empty()) {
        showSimpleAlert("", kit::localized("QR Code format does not match!"));
        return;
    }
    onQRCodeAddReturn(codes.front());
    if (!qrcodeProcessItem) return;
    // The scanner, when up, stops reading; its end opens the editor on the entry.
    if (auto scanner = delegate_.scanViewCtrl()) {
        std::weak_ptr<QRScannerLink> weak = scanner;
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(300), [weak] {
            if (auto s = weak.lock()) s->cancel();
        });
    }
}
