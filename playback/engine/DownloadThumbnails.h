// Thumbnails written while downloading: at the request's interval, per channel, the picture of
// the second is decoded and handed to the embedder's writer as packed RGB24; a thumbnail already
// on disk is only reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/engine/ZKVPB.h"

class CH264Decoder;
class H265Tool;

namespace ZKVPB {

class DownloadThumbnails {
public:
    using Notify = std::function<void(const std::string& text)>;
    // `rangeSeconds`: the download's length (0: open-ended); no more thumbnails than it holds
    // intervals are handled. `stopped` is asked between pictures.
    DownloadThumbnails(const _tagZKVPB_GetThumbnail& request, ThumbnailWriter writer, Notify notify,
                       uint32_t rangeSeconds = 0, std::function<bool()> stopped = nullptr);
    ~DownloadThumbnails();
    DownloadThumbnails(const DownloadThumbnails&) = delete;
    DownloadThumbnails& operator=(const DownloadThumbnails&) = delete;

    // A whole recorded picture (codec 2 H.264, 3 H.265) of `second` (UTC) on `channel`. Every
    // picture from the first key frame on goes through the decoder, so that the one of a due
    // second decodes whole. Due seconds skipped since the last picture get its thumbnail too,
    // but only over a short stretch: a date that jumps ahead is a gap, not seconds to fill.
    void picture(const uint8_t* data, size_t length, uint8_t codec, uint32_t second, int channel);

private:
    bool decode(const uint8_t* data, size_t length, uint8_t codec);
    int targetWidth() const;
    int targetHeight() const;

    _tagZKVPB_GetThumbnail request_;
    ThumbnailWriter writer_;
    Notify notify_;
    std::unique_ptr<CH264Decoder> decoder_;
    std::unique_ptr<H265Tool> probe_;
    uint8_t decoderCodec_ = 0;
    int sourceWidth_ = 0, sourceHeight_ = 0;  // from the last parameter set seen
    std::vector<uint8_t> rgb_;
    uint16_t pictureWidth_ = 0, pictureHeight_ = 0;
    bool havePicture_ = false;
    bool haveFirst_ = false, haveLast_ = false;
    uint32_t first_ = 0, last_ = 0;
    uint64_t handled_ = 0, maxHandled_ = 0;  // thumbnails written or found; 0: no bound
    std::function<bool()> stopped_;
};

}  // namespace ZKVPB
