/*
 * Turns recorded frames into thumbnail files: each H.264 or H.265 frame is decoded into one reused
 * buffer, and when its second is due the writer gets that picture with a path naming the second,
 * channel and requested size. The decoder, the buffer and the last second persist between calls,
 * so frames must arrive in stream order.
 */
#include "playback/engine/DownloadThumbnails.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/Log.h"
#include "decode/H265Parser.h"
#include "decode/playback_codecs.h"

namespace ZKVPB {

namespace {
constexpr int kRgb24Kind = 2;  // the picture kind the decoders turn into packed RGB24
// The longest stretch of skipped seconds filled with the next picture (at least two intervals).
constexpr int64_t kMaxFillSeconds = 10;
}

DownloadThumbnails::DownloadThumbnails(const _tagZKVPB_GetThumbnail& request, ThumbnailWriter writer, Notify notify,
                                       uint32_t rangeSeconds, std::function<bool()> stopped)
    : request_(request), writer_(writer), notify_(std::move(notify)), stopped_(std::move(stopped)) {
    // A text filling its array would have no terminator; ending both here bounds the later reads
    // as C strings.
    request_.chOutDir[sizeof request_.chOutDir - 1] = '\0';
    request_.chFileTag[sizeof request_.chFileTag - 1] = '\0';
    const uint32_t interval = request_.nInterval < 2 ? 1 : uint32_t(request_.nInterval);
    // One more than the whole intervals, since both ends of the range can be due: 60 seconds at
    // interval 10 give 7.
    if (rangeSeconds > 0) maxHandled_ = rangeSeconds / interval + 1;
}

// Defined here because unique_ptr needs the complete decoder classes to delete them.
DownloadThumbnails::~DownloadThumbnails() = default;

bool DownloadThumbnails::decode(const uint8_t* data, size_t length, uint8_t codec) {
    if (!decoder_ || decoderCodec_ != codec) {
        decoder_ = std::make_unique<CH264Decoder>(codec == 3);
        decoderCodec_ = codec;
        havePicture_ = false;
    }
    // The picture's size comes from the parameter sets; the buffer is never smaller than the
    // picture the decoder writes into it.
    int w = 0, h = 0;
    if (codec == 3) {
        if (!probe_) probe_ = std::make_unique<H265Tool>();
        H265FrameInfo info{};
        if (probe_->ProbeFrame(data, int(length), &info) == 1 && info.width > 0 && info.height > 0)
            w = info.width, h = info.height;
    } else if (GetDimensionFromBitstream(8, data, int(length), &w, &h) != 1) {
        w = h = 0;
    }
    // A frame that tells no usable size keeps the one found before. The limit holds the buffer to
    // 256 MiB.
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192) sourceWidth_ = w, sourceHeight_ = h;
    if (sourceWidth_ == 0) return false;  // no parameter set yet: nothing decodes
    // Four bytes a pixel, more than RGB24's three; 1920 x 1080 takes 8,294,400. The buffer only
    // grows.
    const size_t need = size_t(sourceWidth_) * size_t(sourceHeight_) * 4;
    if (rgb_.size() < need) rgb_.resize(need);
    uint16_t sw = 0, sh = 0, ow = 0, oh = 0;
    const int result = decoder_->Decode(kRgb24Kind, data, length, rgb_.data(), 0, 0, &sw, &sh, &ow, &oh, 0);
    // The writer gets this buffer with the reported size, so a size that needs more bytes than it
    // holds counts as a failed decode.
    if (result != 1 || ow == 0 || oh == 0 || size_t(ow) * oh * 3 > rgb_.size()) return havePicture_ = false;
    pictureWidth_ = ow;
    pictureHeight_ = oh;
    return havePicture_ = true;
}

// The asked box; keeping the aspect, the largest picture of the frame's shape inside it.
int DownloadThumbnails::targetWidth() const {
    if (!request_.bKeepAspect || request_.nWidth <= 0 || request_.nHeight <= 0 || !pictureHeight_) return request_.nWidth;
    // For a 320 x 240 box and a 1920 x 1080 picture, the height would allow 426, so the width
    // stays 320 and targetHeight gives 180.
    const int64_t fitted = int64_t(request_.nHeight) * pictureWidth_ / pictureHeight_;
    return int(std::max<int64_t>(1, std::min<int64_t>(request_.nWidth, fitted)));
}

int DownloadThumbnails::targetHeight() const {
    if (!request_.bKeepAspect || request_.nWidth <= 0 || request_.nHeight <= 0 || !pictureWidth_) return request_.nHeight;
    const int64_t fitted = int64_t(request_.nWidth) * pictureHeight_ / pictureWidth_;
    return int(std::max<int64_t>(1, std::min<int64_t>(request_.nHeight, fitted)));
}

void DownloadThumbnails::picture(const uint8_t* data, size_t length, uint8_t codec, uint32_t second, int channel) {
    if (codec != 2 && codec != 3) return;
    // Runs before the due check because later frames may be predicted from this one.
    const bool decoded = decode(data, length, codec);
    const uint32_t interval = request_.nInterval < 2 ? 1 : uint32_t(request_.nInterval);
    // The first second seen anchors the grid: from 100 at interval 5, the due seconds are 100,
    // 105, 110.
    if (!haveFirst_) haveFirst_ = true, first_ = second;
    const bool due = interval == 1 || (second >= first_ && (second - first_) % interval == 0);
    if (!due || (haveLast_ && second <= last_)) return;
    // The due second, then back in steps of the interval to the last handled one, over a
    // short stretch only.
    const int64_t window = std::max<int64_t>(kMaxFillSeconds, 2 * int64_t(interval));
    // At interval 1 with last 100, second 104 handles 104 down to 101, all from this one picture;
    // second 120 is beyond the 10-second window and handles only itself.
    const int64_t stop = haveLast_ && int64_t(second) - int64_t(last_) <= window ? int64_t(last_) : int64_t(second) - 1;
    for (int64_t s = second; s > stop; s -= interval) {
        if ((maxHandled_ && handled_ >= maxHandled_) || (stopped_ && stopped_())) break;
        // Counts against the bound even when the file already exists or the picture did not
        // decode.
        ++handled_;
        char name[512];
        std::snprintf(name, sizeof name, "%s_%u_%d_%d_%d.jpg", request_.chFileTag, unsigned(s), channel,
                      int(request_.nWidth), int(request_.nHeight));
        const std::string path = std::string(request_.chOutDir) + "/" + name;
        struct stat st{};
        // Asked before the decode result, so an existing file is reported even when this picture
        // failed.
        if (stat(path.c_str(), &st) == 0) {
            notify_("Status=NORMAL\nFileSaved=" + path + "\nFileExist=1\n");
        } else if (!decoded) {
            vm_log("GTMode: Cannot decode this frame!!\n");
        } else if (writer_ && writer_(path.c_str(), rgb_.data(), pictureWidth_, pictureHeight_, targetWidth(),
                                      targetHeight()) != 0) {
            // Reached only when the writer answers nonzero; a zero answer sends no message.
            notify_("Status=NORMAL\nFileSaved=" + path + "\nFileExist=0\n");
        }
    }
    // Set whatever the loop's outcome, so further pictures of this second are passed over.
    haveLast_ = true;
    last_ = second;
}

}  // namespace ZKVPB
