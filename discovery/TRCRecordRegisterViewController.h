// The QR-code scanner: a full-screen camera view, darkened but for a square window, that reads
// one QR code and hands its text to whoever opened it, then removes itself. The camera is
// kit::CameraCapture; codes are found by kit::ImageDetector on the capture's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/QRScannerSeam.h"
#include "kit/CameraCapture.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Shapes.h"
#include "kit/ViewController.h"

// The darkened view: everything but `rcTransparent` at half black, with white corner marks.
class OpaqueView : public kit::View {
public:
    explicit OpaqueView(const kit::Rect& frame);
    kit::Rect rcTransparent() const { return rcTransparent_; }
    void setRcTransparent(const kit::Rect& r);
    void layoutSubviews() override;
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;
    // The two shape layers: the even-odd mask and the corner marks.
    kit::ShapeView* mask() const { return mask_.get(); }
    kit::ShapeView* corners() const { return corners_.get(); }

private:
    void rebuild();
    kit::Rect rcTransparent_;
    std::shared_ptr<kit::ShapeView> mask_, corners_;
};

class TRCRecordRegisterViewController final : public kit::ViewController, public QRScannerLink {
public:
    // The factory the application delegate makes its scanners with.
    static std::shared_ptr<QRScannerLink> make(const kit::Rect& frame, std::weak_ptr<QRScannerDelegate> delegate,
                                               const QRScannerOptions& options);

public:
    // initWithFrame:delegate:. The delegate is not retained.
    TRCRecordRegisterViewController(const kit::Rect& frame, std::weak_ptr<QRScannerDelegate> delegate);
    ~TRCRecordRegisterViewController() override;
    std::string_view className() const override { return "TRCRecordRegisterViewController"; }

    bool bShowManualButton = false, bShowAlbumButton = false, bPasswordReset = false, bIsPad = false;
    bool isReading = false;
    // The camera (a clip standing in for it in tests and the demo).
    std::string cameraSource = kit::defaultCameraSource();

    // showOnView:: lays the scanner's view over `view` and keeps the scanner alive until it
    // removes itself. Nothing for a missing view.
    void showOnView(kit::View* view) override;
    // startStopReading: with a text or none.
    void startStopReading(const std::optional<std::string>& text);
    void cancel() override;  // cancel:
    void manual();           // manual:
    void album();            // album:

    // The window's side: 420 on tablets; on phones 280 below 370 points, 360 above 400, else 320.
    static double windowSide(bool isPad, double screenWidth);

    OpaqueView* scanView() const { return scanView_.get(); }
    kit::Button* cancelButton() const { return cancel_.get(); }
    kit::Button* manualButton() const { return manual_.get(); }
    kit::Button* albumButton() const { return album_.get(); }
    bool hasSession() const { return capture_ != nullptr; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    bool startReading();
    void stopReading(const std::optional<std::string>& text);
    void onFrame(const kit::GrayFrame& frame);

    std::weak_ptr<QRScannerDelegate> delegate_;
    kit::Rect frame_;
    std::shared_ptr<OpaqueView> scanView_;
    std::shared_ptr<kit::ImageView> preview_;
    std::shared_ptr<kit::Button> cancel_, manual_, album_;
    std::unique_ptr<kit::CameraCapture> capture_;
    kit::ImageDetector detector_;
    std::atomic<bool> detect_{true};
    std::shared_ptr<TRCRecordRegisterViewController> keepAlive_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
