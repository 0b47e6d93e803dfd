/*
 * Runs a camera scan from showing the view to removing it. Frames reach onFrame on the capture's
 * thread, which looks for a code and posts the picture, with the text if one was found, to the
 * main thread. There startStopReading acts as the single switch: it starts or stops according to
 * isReading, and a found text, Cancel and Manual all end in stopReading. showOnView makes the
 * scanner own itself, and stopReading gives that ownership up, so a shown scanner has to be
 * stopped to be freed.
 */
#include "discovery/TRCRecordRegisterViewController.h"

#include <cmath>

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"

// ---------------------------------------------------------------------------------------------
// OpaqueView

OpaqueView::OpaqueView(const kit::Rect& frame) : kit::View(frame) {
    // The marks are added after the mask and so lie over the darkening.
    mask_ = kit::make<kit::ShapeView>(bounds());
    corners_ = kit::make<kit::ShapeView>(bounds());
    addSubview(mask_);
    addSubview(corners_);
}

void OpaqueView::setRcTransparent(const kit::Rect& r) {
    rcTransparent_ = r;
    rebuild();
    setNeedsDisplay();
}

// Both paths are computed from the bounds, so a resize has to rebuild them; the window keeps the
// rectangle last given to setRcTransparent.
void OpaqueView::layoutSubviews() {
    kit::View::layoutSubviews();
    rebuild();
}

void OpaqueView::rebuild() {
    mask_->setFrame(bounds());
    corners_->setFrame(bounds());
    // The whole view plus the rounded window, filled by the even-odd rule: the window stays clear.
    kit::Path mask;
    // A point in the window lies inside both shapes, an even count, and is left unfilled; a point
    // outside it lies only in the first and is darkened. The radius of 10 matches the arcs of the
    // marks below.
    mask.addRect(bounds()).addRoundedRect(rcTransparent_, 10);
    mask_->setPath(mask);
    mask_->fillRule = kit::FillRule::EvenOdd;
    mask_->fillColor = kit::Color{0, 0, 0, 0.5};
    const double x = rcTransparent_.origin.x, y = rcTransparent_.origin.y;
    const double w = rcTransparent_.size.width, h = rcTransparent_.size.height;
    const double pi = M_PI;
    kit::Path marks;
    // Each mark is an arm, a quarter circle of radius 10 and a second arm, reaching 30 along both
    // sides. For a window at (40, 100) this one goes from (40, 130) up to (40, 110), round to (50,
    // 100) and on to (70, 100).
    marks.moveTo({x, y + 30}).arc({x + 10, y + 10}, 10, pi, 1.5 * pi).lineTo({x + 30, y});
    marks.moveTo({x + w - 30, y}).arc({x + w - 10, y + 10}, 10, 1.5 * pi, 2 * pi).lineTo({x + w, y + 30});
    marks.moveTo({x + w, y + h - 30}).arc({x + w - 10, y + h - 10}, 10, 0, 0.5 * pi).lineTo({x + w - 30, y + h});
    marks.moveTo({x + 30, y + h}).arc({x + 10, y + h - 10}, 10, 0.5 * pi, pi).lineTo({x, y + h - 30});
    corners_->setPath(marks);
    // Only the stroke should show; a fill would turn each open mark into a wedge across the
    // corner.
    corners_->fillColor = kit::Color::clear();
    corners_->strokeColor = kit::Color::white();
    corners_->lineWidth = 6;
    corners_->lineCap = kit::LineCap::Round;
}

void OpaqueView::draw(kit::Canvas& canvas, const kit::Rect& rect) {
    vm_log("OpaqueView: drawRect");
    kit::View::draw(canvas, rect);
}

// ---------------------------------------------------------------------------------------------
// The scanner

TRCRecordRegisterViewController::TRCRecordRegisterViewController(const kit::Rect& frame,
                                                                 std::weak_ptr<QRScannerDelegate> delegate)
    : delegate_(std::move(delegate)), frame_(frame) {}

TRCRecordRegisterViewController::~TRCRecordRegisterViewController() {
    *alive_ = false;
    // The frame callback tests the flag before it uses the scanner, so the flag is cleared ahead
    // of stopping the camera.
    if (capture_) capture_->stop();
    vm_log("TRCRecordRegisterViewController dealloc");
}

std::shared_ptr<QRScannerLink> TRCRecordRegisterViewController::make(const kit::Rect& frame,
                                                                    std::weak_ptr<QRScannerDelegate> delegate,
                                                                    const QRScannerOptions& options) {
    auto scanner = kit::make<TRCRecordRegisterViewController>(frame, std::move(delegate));
    // These must be set before the view is shown, because startReading consults them when it
    // places the window and the buttons.
    scanner->bShowManualButton = options.manualButton;
    scanner->bPasswordReset = options.passwordReset;
    scanner->bShowAlbumButton = options.albumButton;
    scanner->bIsPad = options.isPad;
    return scanner;
}

// Both phone limits are exclusive: widths of exactly 370 and 400 get 320.
double TRCRecordRegisterViewController::windowSide(bool isPad, double screenWidth) {
    if (isPad) return 420;
    if (screenWidth < 370) return 280;
    if (screenWidth > 400) return 360;
    return 320;
}

void TRCRecordRegisterViewController::loadView() {
    kit::ViewController::loadView();
    view()->setFrame(frame_);
    view()->setBackgroundColor(kit::Color::black());
    // The picture goes in first, so that the darkened view added after it lies on top.
    preview_ = kit::make<kit::ImageView>(view()->bounds());
    preview_->setContentMode(kit::ContentMode::ScaleAspectFill);
    preview_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(preview_);
    scanView_ = kit::make<OpaqueView>(view()->bounds());
    scanView_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(scanView_);
}

void TRCRecordRegisterViewController::showOnView(kit::View* view) {
    if (!view) return;
    // A deliberate cycle: the caller may drop its pointer while the scan runs. stopReading breaks
    // it.
    keepAlive_ = std::static_pointer_cast<TRCRecordRegisterViewController>(shared_from_this());
    view->addSubview(this->view());
    // The view is added as a plain subview, so the appearance call that starts the camera is made
    // by hand.
    viewWillAppear(false);
}

void TRCRecordRegisterViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    scanView_->setBackgroundColor(kit::Color::clear());
    // This toggles rather than starts, so it belongs to one showing only: a second call while
    // reading would end the scan.
    startStopReading(std::nullopt);
}

void TRCRecordRegisterViewController::startStopReading(const std::optional<std::string>& text) {
    if (isReading) stopReading(text);
    else startReading();
    // The flag turns after the work, so isReading is still true while stopReading calls the
    // delegate.
    isReading = !isReading;
}

void TRCRecordRegisterViewController::cancel() {
    if (isReading) startStopReading(std::nullopt);
}

void TRCRecordRegisterViewController::manual() {
    if (auto d = delegate_.lock()) d->scanQRCodeToManual();
    // The delegate may already have cancelled the scan in the call above, hence the test.
    // Otherwise it now gets scanViewRemoved without a text.
    if (isReading) startStopReading(std::nullopt);
}

void TRCRecordRegisterViewController::album() {
    vm_log("album click");
    // Unlike manual(), this does not itself end the scan.
    if (auto d = delegate_.lock()) d->scanDisplayImagePicker();
}

bool TRCRecordRegisterViewController::startReading() {
    // Kept local until it has started: on failure it is dropped, hasSession() stays false and no
    // buttons are added.
    auto capture = std::make_unique<kit::CameraCapture>(cameraSource);
    std::string error;
    // The callback holds its own share of the flag, which therefore outlives the scanner.
    auto alive = alive_;
    // Frames arrive on the capture's thread: codes are looked for there; the picture and the
    // result go to the main thread.
    if (!capture->start([this, alive](const kit::GrayFrame& f) {
            if (*alive) onFrame(f);
        }, &error)) {
        vm_log_error("TRCRecordRegisterViewController: %s", error.c_str());
        return false;
    }
    capture_ = std::move(capture);

    const kit::Rect bounds = view()->bounds();
    const double side = windowSide(bIsPad, kit::Screen::main().bounds().width());
    const double move = bIsPad ? -20 : 0;
    // Centred in the view, and 20 higher on a tablet. A phone view of 400 by 800 with a side of
    // 320 puts the window at (40, 240).
    scanView_->setRcTransparent({(bounds.width() - side) / 2, (bounds.height() - side) / 2 + move, side, side});

    auto styled = [](const std::string& title, const kit::Rect& frame) {
        auto b = kit::make<kit::Button>(frame);
        b->setTitle(title);
        b->setTitleColor(kit::Color::white());
        b->setAutoresizingMask(45);
        b->setAlpha(0.6);
        b->setBackgroundColor(kit::Color::black());
        b->setBorder(2, kit::Color::white());
        b->setCornerRadius(10);
        return b;
    };
    const double w = bounds.width(), h = bounds.height();
    // With a Manual button the spare width is split into three equal gaps: at a width of 390,
    // Cancel spans 30 to 180 and Manual 210 to 360. Alone, Cancel is centred, and password reset
    // raises it by 50.
    const kit::Rect cancelFrame = bShowManualButton ? kit::Rect{(w - 300) / 3, h - 100, 150, 50}
                                                    : kit::Rect{(w - 150) / 2, h - 100 - (bPasswordReset ? 50 : 0), 150, 50};
    cancel_ = styled(kit::localized("Cancel"), cancelFrame);
    cancel_->addAction(kit::TouchUpInside, [this](kit::Control&) { cancel(); });
    view()->addSubview(cancel_);
    if (bShowManualButton) {
        manual_ = styled(kit::localized("Manual"), {(w - 300) * 2 / 3 + 150, h - 100, 150, 50});
        manual_->addAction(kit::TouchUpInside, [this](kit::Control&) { manual(); });
        view()->addSubview(manual_);
    }
    if (bShowAlbumButton) {
        // A bottom inset is taken as the sign of a notch, and the button then sits 16 lower.
        const bool notch = kit::Screen::main().safeAreaInsets().bottom > 0;
        album_ = kit::make<kit::Button>(kit::Rect{w - 48, notch ? 48.0 : 32.0, 32, 32});
        album_->setAutoresizingMask(45);
        album_->setAlpha(0.6);
        album_->setBackgroundColor(kit::Color::black());
        album_->setCornerRadius(3);
        album_->setBorder(0.8, kit::Color::white());
        album_->setImage(kit::Image::named("qrcode_album"));
        album_->setImageEdgeInsets({4, 4, 4, 4});
        album_->addAction(kit::TouchUpInside, [this](kit::Control&) { album(); });
        view()->addSubview(album_);
    }
    vm_log("TRCRecordRegisterViewController sessionStartRunning");
    return true;
}

void TRCRecordRegisterViewController::onFrame(const kit::GrayFrame& frame) {
    std::vector<uint8_t> rgba(frame.pixels.size() * 4);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        // Grey is repeated in the three colour bytes with full alpha: 100 becomes 100, 100, 100,
        // 255.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = frame.pixels[i];
        rgba[4 * i + 3] = 255;
    }
    kit::PixelView pixels{rgba.data(), frame.width, frame.height, frame.width * 4, kit::PixelFormat::RGBA, true};
    kit::Image picture = kit::Image::fromPixels(pixels);
    std::optional<std::string> text;
    // Once a code has been found the search is skipped, while pictures still go to the preview.
    if (detect_) {
        const std::vector<std::string> codes = detector_.detectQRCodes(frame);
        // The first code reported only, and one text per scanner: the flag is cleared here,
        // before anything goes to the main thread.
        if (!codes.empty() && detect_.exchange(false)) {
            vm_log("QRCode Scan Result: %s", codes.front().c_str());
            text = codes.front();
        }
    }
    // Only a weak pointer travels with the posted work, so a scanner freed in the meantime is
    // neither kept alive nor touched.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::RunLoop::main().post([weak, picture, text] {
        auto locked = weak.lock();
        if (!locked) return;
        auto* self = static_cast<TRCRecordRegisterViewController*>(locked.get());
        if (self->preview_) self->preview_->setImage(picture);
        if (text) self->startStopReading(text);
    });
}

void TRCRecordRegisterViewController::stopReading(const std::optional<std::string>& text) {
    vm_log("sessionStopRunning enter");
    if (capture_) capture_->stop();
    capture_.reset();
    if (preview_) preview_->setImage(kit::Image());
    if (isViewLoaded()) view()->removeFromSuperview();
    auto d = delegate_.lock();
    // The text comes before the notice of removal, and that notice is sent for a scan without a
    // result too.
    if (d && text) d->scanDecodeString(*text);
    if (d) d->scanViewRemoved();
    // Released a moment later, once the delegate's calls are over.
    auto keep = std::move(keepAlive_);
    // The move emptied the member, so the timer's lambda now holds the scanner for the last 200
    // ms. There is nothing to hold if showOnView was not used.
    if (keep) kit::Timer::scheduled(std::chrono::milliseconds(200), false, [keep](kit::Timer&) {});
}
