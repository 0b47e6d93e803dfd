// Hardware decoding of one H.264 or H.265 picture stream through the platform's decoder session
// (kit::VideoDecoderSession): the parameter sets of an I frame make the format description and
// the session, which later I frames reuse; frames go in as length-prefixed samples on the feeding
// thread, pictures come back on the session's decoder thread and are drawn on the main thread.
// Any failure raises decodeFail (and, for streams it cannot take at all, enforcedSoftDecode);
// the caller then decodes the stream in software.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "decode/view/VideoSeams.h"
#include "kit/VideoDecoderSession.h"

namespace kit {
class BitmapContext;
}

namespace decode {

struct _tagVIDEOCHANNELS;

// Where a live decoder's pictures go: a tile or the area. Main thread.
class HardwareDecodeDisplay {
public:
    virtual ~HardwareDecodeDisplay() = default;
    // Whether the display shows hardware-decoded pictures now.
    virtual bool showsHardwarePictures() const = 0;
    // Draws the picture in `context`, valid only during the call.
    virtual void drawHardwarePicture(kit::BitmapContext& context) = 0;
};

// Where the parameter sets and the picture data of an access unit lie.
struct FrameScan {
    int cancel = 0;            // 0, or the step that refused the frame (208, 264, 288, 303, 353, 367, 390, 414, 429)
    bool enforcedSoft = false;  // the stream cannot be decoded in hardware
    bool hasParameterSets = false;
    int vpsSize = 0, spsSize = 0, ppsSize = 0;  // each with its 4-byte start code
    int sliceOffset = -1;      // start code of the slice to decode, -1 when there is none
};
// Looks at an access unit (4-byte start code first): the parameter sets of an I frame within
// their search windows (252 positions for the first, 255 for the next), or a single slice.
FrameScan scanFrame(const uint8_t* frame, int size, int isIFrame, bool h265);

class HardwareDecode {
public:
    HardwareDecode();
    // Releases the session (waiting for frames in flight).
    ~HardwareDecode();
    HardwareDecode(const HardwareDecode&) = delete;
    HardwareDecode& operator=(const HardwareDecode&) = delete;

    // Main thread. `display` (not owned; null for playback decoders) must outlive the decoder.
    void initResource(HardwareDecodeDisplay* display, bool isPlayback);

    // Feeding thread. One access unit; read decodeFail afterwards.
    void receivedRawVideoFrame(const uint8_t* frame, int size, int isIFrame, bool isH265Format);

    // Feeding thread or main thread: drops the format description and the session after the
    // frames in flight; the next I frame starts anew. Keeps decodeFail and enforcedSoftDecode.
    void releaseResource();

    // Main thread: a software-decoded picture of a playback channel over the live session
    // (`record` is the channel's record), handed to the playback screen.
    void displaySoftDecodedFrame(_tagVIDEOCHANNELS& record);
    // Feeding thread: held around reallocating a playback channel's picture buffers.
    void lockSyncThread(bool lock);

    // Whether a session exists now (tests and the tiles' counts).
    bool hasSession() const;
    int sessionsCreated() const { return sessionsCreated_; }

    std::atomic<bool> decodeFail{false};
    std::atomic<bool> enforcedSoftDecode{false};
    bool isPBDecode = false;
    std::atomic<int> streamFormat{0};
    int vpsSize = 0, spsSize = 0, ppsSize = 0;
    int channel = 0;
    std::atomic<int> videoWidth{0}, videoHeight{0};
    int retryCount = 0;
    std::atomic<int> skipDrawCount{0};
    std::atomic<int> decodeFrames{0};
    std::weak_ptr<VideoViewControllerLink> videoViewController;
    std::weak_ptr<PlaybackHostLink> playbackHost;
    // Tablet: the tablet tile the decoder's tile belongs to; pictures are drawn only while it
    // streams. Set before the first I frame.
    std::weak_ptr<PadTileLink> padView;

private:
    struct Shared;
    int32_t createDecompSession();
    static void imageFromSampleBuffer(Shared& shared, const kit::VideoPixelBufferRef& image);

    std::shared_ptr<Shared> shared_;  // shared with posted pictures, which outlive nothing else
    std::mutex feedLock_;             // the format description and the session
    std::shared_ptr<const kit::VideoFormatDescription> formatDesc_;
    std::unique_ptr<kit::VideoDecoderSession> decompressionSession_;
    kit::VideoSampleBuffer sample_;
    std::vector<uint8_t> sampleBytes_;
    std::mutex lockSync_;
    int sessionsCreated_ = 0;
};

// The 64 playback decoders; decoder k belongs to playback channel k.
class PBHWDecode {
public:
    PBHWDecode();
    HardwareDecode* getDecoder(int channel);
    void resetChannel(int channel);
    void resetAll();
    // Where the decoders' pictures are drawn.
    void setPlaybackHost(const std::weak_ptr<PlaybackHostLink>& host);

private:
    std::unique_ptr<HardwareDecode> hwObj_[64];
};

// The playback engine's entry: 1 when hardware decoding took (or dropped) the frame, 0 when the
// caller must decode it in software. `context` is the PBHWDecode.
int32_t hardwareDecodeInfoCallback(int streamType, const uint8_t* frame, int length, int isIFrame, int channel,
                                   int width, int height, void* context);

}  // namespace decode
