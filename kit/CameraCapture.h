// The camera: pictures from a video device (V4L2, through libavdevice) or from a clip that
// stands in for it, decoded by FFmpeg and handed over in grey (the luma plane) on a thread of
// the capture's own, paced by the program clock. The platform's camera permission is modelled
// by cameraAuthorizationStatus().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kit {

struct GrayFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height bytes, rows top to bottom
};

enum class CameraAuthorization { NotDetermined, Denied, Authorized };

// The camera in use: the clip named by VISTAMOOR_CAMERA when it is set, else /dev/video0.
std::string defaultCameraSource();
// Denied when the source exists but may not be read (or VISTAMOOR_CAMERA_DENIED is set);
// authorized otherwise (a missing camera is found out when the capture starts).
CameraAuthorization cameraAuthorizationStatus();

class CameraCapture {
public:
    using FrameHandler = std::function<void(const GrayFrame&)>;

    explicit CameraCapture(std::string source = defaultCameraSource());
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Opens the source and starts delivering frames to `onFrame` (capture thread). A clip ends
    // after its last frame unless `loop` is set. False with `error` when it cannot be opened.
    bool start(FrameHandler onFrame, std::string* error = nullptr, bool loop = true);
    // Stops and joins the capture thread. Any thread but the capture's own.
    void stop();
    bool isRunning() const { return running_.load(); }
    const std::string& source() const { return source_; }

private:
    struct Input;
    void run(Input* input, FrameHandler onFrame, bool loop);
    std::string source_;
    std::atomic<bool> running_{false}, stop_{false};
    std::thread thread_;
};

// Finds QR codes in a grey picture (zbar). The texts of the codes found, in the order zbar
// reports them; codes without text are left out.
class ImageDetector {
public:
    ImageDetector();
    ~ImageDetector();
    ImageDetector(const ImageDetector&) = delete;
    ImageDetector& operator=(const ImageDetector&) = delete;
    std::vector<std::string> detectQRCodes(const GrayFrame& frame);

private:
    void* scanner_;
};

}  // namespace kit
