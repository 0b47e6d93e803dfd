/*
 * Feeds H.264 and H.265 frames to the platform's hardware decoder and gets the newest picture
 * drawn on the main thread. scanFrame finds the parameter sets and the slice;
 * receivedRawVideoFrame builds the format description and the session when they are missing and
 * submits the slice for asynchronous decoding. The session's callback leaves the picture in Shared
 * and posts a drawing. feedLock_ covers the session and feeding, while the lock in Shared covers
 * what the callback and main thread exchange. Failures are left in decodeFail and
 * enforcedSoftDecode, which hardwareDecodeInfoCallback turns into its result for playback, using
 * one of PBHWDecode's 64 decoders.
 */
#include "decode/view/HardwareDecode.h"

#include <cstring>

#include "compat/Log.h"
#include "decode/view/VideoChannels.h"
#include "kit/Canvas.h"
#include "kit/RunLoop.h"

namespace decode {

namespace {

// Search lengths, counted in start positions. The first search begins at offset 4, so 252
// positions reach offset 255.
constexpr int kFirstWindow = 252;
constexpr int kNextWindow = 255;

bool startCodeAt(const uint8_t* p, int size, int i) {
    // The bound also covers p[i + 4], the NAL header byte that findStartCode reads next.
    return i + 4 < size && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1;
}

// The first start code at or after `from`, within `window` positions, whose NAL header matches;
// -1 when the end comes first, -2 when the window ends first.
template <class Match> int findStartCode(const uint8_t* p, int size, int from, int window, Match match) {
    for (int i = from; i < from + window; ++i) {
        if (i + 4 >= size) return -1;
        if (startCodeAt(p, size, i) && match(p[i + 4])) return i;
    }
    return -2;
}

}  // namespace

// Offsets and sizes count from start code to start code, four start code bytes included. With a
// PPS at 20 and an IDR slice at 28, spsSize is 20, ppsSize is 8 and sliceOffset is 28. Reaching
// the end of the data during a search sets cancel, which the caller treats as a failure; running
// out of the window does not. The cancel values differ so that the log shows which step gave up.
FrameScan scanFrame(const uint8_t* p, int size, int isIFrame, bool h265) {
    FrameScan s;
    if (isIFrame != 0 && isIFrame != 1) {
        s.cancel = 208;
        return s;
    }
    if (!p || size < 5) return s;
    if (!h265) {
        // The low five bits of an H.264 header are the NAL type: 7 SPS, 8 PPS, 5 IDR slice, 1
        // other slice. The byte at 4 is the first header, behind a four-byte start code.
        int type = p[4] & 0x1F;
        if (type == 7) {
            int pps = findStartCode(p, size, 4, kFirstWindow, [](uint8_t b) { return (b & 0x1F) == 8; });
            if (pps == -1) return s.cancel = 264, s;
            if (pps < 0) return s;  // beyond the window: no usable picture data
            int idr = findStartCode(p, size, pps, kNextWindow, [](uint8_t b) { return (b & 0x1F) == 5; });
            if (idr == -1) return s.cancel = 288, s;
            if (idr < 0) return s;
            s.spsSize = pps;
            s.ppsSize = idr - pps;
            // A size of four or less would be a start code with no content, so the frame is
            // refused and software decoding is requested.
            if (s.spsSize <= 4 || s.ppsSize <= 4) {
                s.enforcedSoft = true;
                s.cancel = 303;
                return s;
            }
            s.hasParameterSets = true;
            s.sliceOffset = idr;
        } else if (type == 5 || type == 1) {
            s.sliceOffset = 0;
        }
        return s;
    }
    // H.265 headers are compared as whole bytes, with the type in bits 1 to 6: 0x40 is type 32
    // (VPS), 0x42 is 33 (SPS), 0x44 is 34 (PPS), 0x26 is 19 (IDR) and 0x02 is 1 (trailing
    // picture).
    uint8_t first = p[4];
    if (first == 0x40) {
        int sps = findStartCode(p, size, 4, kFirstWindow, [](uint8_t b) { return b == 0x42; });
        if (sps == -1) return s.cancel = 367, s;
        if (sps < 0) return s;
        int pps = findStartCode(p, size, sps, kNextWindow, [](uint8_t b) { return b == 0x44; });
        if (pps == -1) return s.cancel = 390, s;
        if (pps < 0) return s;
        int idr = findStartCode(p, size, pps, kNextWindow, [](uint8_t b) { return b == 0x26; });
        if (idr == -1) return s.cancel = 414, s;
        if (idr < 0) return s;
        s.vpsSize = sps;
        s.spsSize = pps - sps;
        s.ppsSize = idr - pps;
        if (s.vpsSize < 5 || s.spsSize < 5 || s.ppsSize <= 4) {
            s.enforcedSoft = true;
            s.cancel = 429;
            return s;
        }
        s.hasParameterSets = true;
        s.sliceOffset = idr;
    } else if (first == 0x26 || first == 0x02) {
        s.sliceOffset = 0;
    }
    return s;
}

// What posted pictures need of the decoder, kept alive by them until they have run.
struct HardwareDecode::Shared {
    // Cleared first by the destructor. The callback tests it before using owner, and a posted
    // drawing before using display.
    std::atomic<bool> alive{true};
    HardwareDecodeDisplay* display = nullptr;  // main thread only
    bool isPlayback = false;
    int channel = 0;
    std::weak_ptr<VideoViewControllerLink> live;
    std::weak_ptr<PlaybackHostLink> playback;
    std::weak_ptr<PadTileLink> pad;
    // Tells a view that never had a pad tile from one whose tile is gone; the expired weak pointer
    // alone looks the same in both cases.
    bool hasPad = false;
    std::mutex lock;  // live, playback, channel and latest, shared by main and the decoder thread
    kit::VideoPixelBufferRef latest;  // the newest picture not yet drawn
    std::vector<uint8_t> pImageData;  // main thread only
    int imgWidth = 0, imgHeight = 0;
    HardwareDecode* owner = nullptr;
};

HardwareDecode::HardwareDecode() : shared_(std::make_shared<Shared>()) { shared_->owner = this; }

HardwareDecode::~HardwareDecode() {
    // Cleared before the wait inside releaseResource, so callbacks that start from now on return
    // early and one already running finishes while this object still exists.
    shared_->alive = false;
    releaseResource();
}

// Resets flags and counters but leaves the session and format description alone. Call it with no
// frame in flight, or a late callback would count decodeFrames below 0.
void HardwareDecode::initResource(HardwareDecodeDisplay* display, bool isPlayback) {
    shared_->display = display;
    shared_->isPlayback = isPlayback;
    decodeFail = false;
    decodeFrames = 0;
    retryCount = 0;
    enforcedSoftDecode = false;
    streamFormat = 0;
    skipDrawCount = 0;
    isPBDecode = isPlayback;
    shared_->pImageData.clear();
    shared_->imgWidth = shared_->imgHeight = 0;
}

bool HardwareDecode::hasSession() const {
    // The cast is needed to lock in a const method. The call can block while releaseResource waits
    // for pending frames.
    std::lock_guard guard(const_cast<std::mutex&>(feedLock_));
    return decompressionSession_ != nullptr;
}

// Runs with feedLock_ held by receivedRawVideoFrame. The links and the channel are copied into
// Shared here and nowhere else, so a change to those members reaches the callback when the next
// session is made.
int32_t HardwareDecode::createDecompSession() {
    decompressionSession_.reset();
    {
        std::lock_guard guard(shared_->lock);
        shared_->live = videoViewController;
        shared_->playback = playbackHost;
        shared_->pad = padView;
        shared_->hasPad = !padView.expired();
        shared_->channel = channel;
    }
    std::weak_ptr<Shared> weak = shared_;
    auto callback = [weak](int32_t status, const kit::VideoPixelBufferRef& image) {
        auto shared = weak.lock();
        if (!shared || !shared->alive) return;
        HardwareDecode& self = *shared->owner;
        // Counted down once the frame's verdict is in, so a feeder that waits for the count to
        // reach 0 reads the final failure flags.
        struct CountDown {
            std::atomic<int>& n;
            ~CountDown() { n.fetch_sub(1); }
        } countDown{self.decodeFrames};
        std::shared_ptr<VideoViewControllerLink> live;
        int ch;
        {
            std::lock_guard guard(shared->lock);
            live = shared->live.lock();
            ch = shared->channel;
        }
        // Live pictures are dropped when the view controller is gone or not ready; playback has no
        // such test.
        if (!shared->isPlayback && !(live && live->bReadyShow())) {
            vm_log("decompressionSessionDecodeFrameCallback cancel");
            return;
        }
        // Once one frame has failed, pictures still arriving from the decoder are discarded.
        if (self.decodeFail) return;
        if (status != kit::kVideoDecoderNoErr) {
            vm_log("(CH%d)Decompressed error: %s", ch, kit::videoDecoderErrorText(status).c_str());
            self.decodeFail = true;
            self.enforcedSoftDecode = true;
            return;
        }
        if (!image) return;
        // The newest picture waits for the main thread; one drawing is queued at a time, so a
        // main thread that falls behind skips stale pictures instead of queueing them.
        bool post;
        {
            std::lock_guard guard(shared->lock);
            // An occupied slot means that a drawing is already queued. If pictures 1, 2 and 3
            // arrive before the main thread runs, only picture 1 posts and the drawing shows
            // picture 3.
            post = !shared->latest;
            shared->latest = image;
        }
        if (!post) return;
        kit::RunLoop::main().post([shared] {
            kit::VideoPixelBufferRef picture;
            {
                std::lock_guard guard(shared->lock);
                // The slot has to be emptied before any of the early returns below. Left occupied,
                // it would stop the callback from ever posting another drawing.
                picture = std::move(shared->latest);
                shared->latest.reset();
            }
            if (!shared->alive || !picture) return;
            // displayDecodedFrame
            if (!shared->isPlayback) {
                std::shared_ptr<VideoViewControllerLink> live;
                int ch;
                {
                    std::lock_guard guard(shared->lock);
                    live = shared->live.lock();
                    ch = shared->channel;
                }
                // Asked again because the view may have changed between the callback and this turn
                // of the main thread.
                if (!live || !live->bReadyShow()) {
                    vm_log("displayDecodedFrame(%d) cancel", ch);
                    return;
                }
                std::shared_ptr<PadTileLink> pad;
                bool hasPad;
                {
                    std::lock_guard guard(shared->lock);
                    pad = shared->pad.lock();
                    hasPad = shared->hasPad;
                }
                if (hasPad && !(pad && pad->iViewStatus() == 2)) {
                    vm_log("displayDecodedFrame cancel");
                    return;
                }
            }
            imageFromSampleBuffer(*shared, picture);
        });
    };
    kit::VideoDecoderAttributes attributes;
    // Must match the format that imageFromSampleBuffer gives its bitmap context.
    attributes.pixelFormat = kit::VideoPixelFormat::BGRA;
    int32_t status = kit::VideoDecoderSession::create(formatDesc_, attributes, callback, &decompressionSession_);
    vm_log("Video Decompression Session Create: \t %s", status == kit::kVideoDecoderNoErr ? "successful!" : "failed...");
    if (status != kit::kVideoDecoderNoErr) {
        vm_log("\t\t VTD ERROR type: %d", status);
        // Leaves no session behind, so the next frame with a slice tries to create one again.
        decompressionSession_.reset();
    } else {
        ++sessionsCreated_;
    }
    return status;
}

void HardwareDecode::receivedRawVideoFrame(const uint8_t* frame, int size, int isIFrame, bool isH265Format) {
    FrameScan scan = scanFrame(frame, size, isIFrame, isH265Format);
    // Scanning uses just its arguments and runs before feedLock_ is taken.
    if (scan.cancel) {
        vm_log("receivedRawVideoFrame: cancel=#%d, isIFrame=%d", scan.cancel, isIFrame);
        decodeFail = true;
        if (scan.enforcedSoft) enforcedSoftDecode = true;
        return;
    }
    std::lock_guard guard(feedLock_);
    if (scan.hasParameterSets) {
        vpsSize = scan.vpsSize;
        spsSize = scan.spsSize;
        ppsSize = scan.ppsSize;
        // Later parameter sets do not replace an existing description; releaseResource has to drop
        // it first, as hardwareDecodeInfoCallback does when the size or stream type changes.
        if (!formatDesc_) {
            vm_log("Creation of CMVideoFormatDescription");
            int32_t status;
            if (isH265Format) {
                // Each set is passed without its start code. With sizes 28, 46 and 11, the SPS
                // starts at 32 with 42 bytes and the PPS at 78 with 7. The 4 given to the create
                // call is the length prefix size and must match the prefix written to sampleBytes_
                // below.
                kit::VideoFormatDescription::ParameterSets sets = {
                    {frame + 4, size_t(vpsSize - 4)},
                    {frame + vpsSize + 4, size_t(spsSize - 4)},
                    {frame + vpsSize + spsSize + 4, size_t(ppsSize - 4)}};
                status = kit::VideoFormatDescription::createFromHEVCParameterSets(sets, 4, &formatDesc_);
            } else {
                kit::VideoFormatDescription::ParameterSets sets = {{frame + 4, size_t(spsSize - 4)},
                                                                   {frame + spsSize + 4, size_t(ppsSize - 4)}};
                status = kit::VideoFormatDescription::createFromH264ParameterSets(sets, 4, &formatDesc_);
            }
            if (status != kit::kVideoDecoderNoErr) {
                vm_log("\t\t Format Description ERROR type: %d", status);
                decodeFail = true;
                formatDesc_.reset();
                return;
            }
        }
    } else if (!formatDesc_) {
        // Nothing to decode against until an I frame brings its parameter sets.
        if (!isPBDecode) {
            decodeFail = true;
            if (isH265Format) vm_log("receivedRawVideoFrame: cancel=#%d, isIFrame=%d", 353, isIFrame);
        }
        return;
    }
    if (scan.sliceOffset < 0) return;  // no slice where one was looked for
    if (!decompressionSession_) {
        int32_t status = createDecompSession();
        if (status != kit::kVideoDecoderNoErr) {
            decodeFail = true;
            vm_log("\t\t Format Description ERROR type: %d", status);
            return;
        }
    }
    // One slice NAL behind a big-endian length in place of its start code.
    size_t rest = size_t(size - scan.sliceOffset - 4);
    sampleBytes_.resize(rest + 4);
    for (int i = 0; i < 4; ++i) sampleBytes_[i] = uint8_t(rest >> (24 - 8 * i));
    std::memcpy(sampleBytes_.data() + 4, frame + scan.sliceOffset + 4, rest);
    if (sample_.set(formatDesc_, sampleBytes_) != kit::kVideoDecoderNoErr) {
        decodeFail = true;
        return;
    }
    sample_.setDisplayImmediately(true);
    // render:
    decodeFrames.fetch_add(1);
    int32_t status = decompressionSession_->decodeFrame(sample_, kit::VideoDecoderSession::kEnableAsynchronousDecompression);
    if (status != kit::kVideoDecoderNoErr) decodeFrames.fetch_sub(1);  // no callback comes for it
    // The two excepted errors cost this frame alone: the session stays and decodeFail is not set.
    if (status != kit::kVideoDecoderNoErr && status != kit::kVideoDecoderMalfunctionErr &&
        status != kit::kVideoDecoderFormatChangeErr) {
        decodeFail = true;
        vm_log("receivedRawVideoFrame: error when iFrameFlag=%d", isIFrame);
    }
}

// Holding feedLock_ keeps new frames out while the pending ones finish. The wait can end because
// the callback takes the lock in Shared, not feedLock_. The description goes too, so decoding
// resumes at a frame that carries parameter sets. The failure flags stay as they are.
void HardwareDecode::releaseResource() {
    std::unique_ptr<kit::VideoDecoderSession> session;
    {
        std::lock_guard guard(feedLock_);
        formatDesc_.reset();
        session = std::move(decompressionSession_);
        if (session) session->waitForAsynchronousFrames();
    }
    if (session) session->invalidate();
}

// Main thread only, since it uses display and pImageData without a lock.
void HardwareDecode::imageFromSampleBuffer(Shared& shared, const kit::VideoPixelBufferRef& image) {
    kit::VideoPixelBuffer& pixels = *image;
    pixels.lockBaseAddress();
    uint8_t* base = pixels.baseAddress();
    int stride = int(pixels.bytesPerRow());
    int width = pixels.width(), height = pixels.height();
    // A 960 x 1080 picture is drawn as 540 rows, taken from rows 0, 2 and so on up to 1078. Whole
    // strides are copied, so the same stride describes the copy.
    if (width > 720 && height > width) {
        // Shown at half height from the even rows.
        int rows = height / 2;
        if (shared.imgWidth != width || shared.imgHeight != rows) {
            shared.pImageData.assign(size_t(stride) * rows, 0);
            shared.imgWidth = width;
            shared.imgHeight = rows;
        }
        for (int y = 0; y < rows; ++y)
            std::memcpy(&shared.pImageData[size_t(y) * stride], base + size_t(2 * y) * stride, size_t(stride));
        base = shared.pImageData.data();
        height = rows;
    } else {
        shared.pImageData.clear();
        // Other pictures are drawn straight from the decoder's memory, so the copy is given back;
        // clear alone would keep its capacity.
        shared.pImageData.shrink_to_fit();
        shared.imgWidth = shared.imgHeight = 0;
    }
    {
        // The enclosing block ends the context while the pixel memory it was made over is still
        // locked.
        kit::BitmapContext context(base, width, height, stride, kit::PixelFormat::BGRA);
        if (shared.isPlayback) {
            std::shared_ptr<PlaybackHostLink> host;
            int ch;
            {
                std::lock_guard guard(shared.lock);
                host = shared.playback.lock();
                ch = shared.channel;
            }
            if (auto screen = host ? host->getPlaybackController() : nullptr)
                screen->hardwareDecodeDrawWithContext(context, ch);
        } else if (shared.display && shared.display->showsHardwarePictures()) {
            shared.display->drawHardwarePicture(context);
        }
    }
    pixels.unlockBaseAddress();
}

// Holds off displaySoftDecodedFrame between two calls, so each call with true needs a matching
// call with false.
void HardwareDecode::lockSyncThread(bool lock) {
    if (lock) lockSync_.lock();
    else lockSync_.unlock();
}

void HardwareDecode::displaySoftDecodedFrame(_tagVIDEOCHANNELS& record) {
    if (record.status != 1) return;
    std::lock_guard guard(lockSync_);
    // A count of 2 drops the next two calls. Returning before popPicture means nothing is taken
    // from the record.
    if (skipDrawCount > 0) {
        --skipDrawCount;
        vm_log("displaySoftDecodedFrame skip");
        return;
    }
    std::shared_ptr<PlaybackHostLink> host;
    {
        std::lock_guard g(shared_->lock);
        // Reads the member rather than the copy in Shared, which is filled when a hardware session
        // is created and may be empty for software pictures.
        host = playbackHost.lock();
    }
    popPicture(record, [&](PictureBuffer& buffer, int) {
        // Playback's software pictures: its decoders write RGBA.
        kit::BitmapContext context(buffer.data(), buffer.width, buffer.height, buffer.width * 4, kit::PixelFormat::RGBA);
        if (auto screen = host ? host->getPlaybackController() : nullptr)
            screen->hardwareDecodeDrawWithContext(context, channel);
    });
}

// No display is passed because playback pictures are drawn through the playback host. retryCount
// has to be set after initResource, which zeroes it.
PBHWDecode::PBHWDecode() {
    for (int k = 0; k < 64; ++k) {
        hwObj_[k] = std::make_unique<HardwareDecode>();
        hwObj_[k]->initResource(nullptr, true);
        hwObj_[k]->channel = k + 1;
        hwObj_[k]->retryCount = 3;
    }
}

HardwareDecode* PBHWDecode::getDecoder(int channel) {
    // Channels are 1-based, slots 0-based. The pointer stays owned by this object.
    return channel >= 1 && channel <= 64 ? hwObj_[channel - 1].get() : nullptr;
}

void PBHWDecode::resetChannel(int channel) {
    // Drops the session and description but keeps decodeFail and enforcedSoftDecode, so a channel
    // that has failed stays failed.
    if (HardwareDecode* d = getDecoder(channel)) d->releaseResource();
}

void PBHWDecode::resetAll() {
    for (auto& d : hwObj_) d->releaseResource();
}

void PBHWDecode::setPlaybackHost(const std::weak_ptr<PlaybackHostLink>& host) {
    // Software pictures use the new host at once; a running session keeps the one copied when it
    // was created.
    for (auto& d : hwObj_) d->playbackHost = host;
}

// Returns 1 when the frame was taken or deliberately dropped, and 0 when hardware decoding does
// not handle it: no context, a channel outside 1..64, another stream type, software enforced or a
// failure.
int32_t hardwareDecodeInfoCallback(int streamType, const uint8_t* frame, int length, int isIFrame, int channel,
                                   int width, int height, void* context) {
    auto* pb = static_cast<PBHWDecode*>(context);
    if (!pb || channel < 1 || channel > 64) return 0;
    HardwareDecode& d = *pb->getDecoder(channel);
    if (width == 2560) d.enforcedSoftDecode = true;
    // streamFormat starts at 0, so the first H.264 or H.265 frame of a channel comes through here
    // too. The new values are stored before the early return, so the next frame compares equal and
    // is not taken for another change.
    if (width != d.videoWidth || height != d.videoHeight || streamType != d.streamFormat) {
        d.releaseResource();
        d.videoWidth = width;
        d.videoHeight = height;
        d.streamFormat = streamType;
        if (!isIFrame) return 1;  // dropped until the next I frame
    }
    if (d.enforcedSoftDecode) return 0;
    if (!d.decodeFail) {
        // Types 8 (H.264) and 12 (H.265) are accepted; this test is what lets streamType != 8
        // stand for H.265 in the call below.
        if (streamType != 8 && streamType != 12) return 0;
        d.receivedRawVideoFrame(frame, length, isIFrame, streamType != 8);
    }
    // Decoding is asynchronous, so an error in one frame may first show in the result for a later
    // one.
    return d.decodeFail ? 0 : 1;
}

}  // namespace decode
