// Arbitrary bytes as what a device sends on a live session, cut into reads: the composer of
// each video format frames, assembles and delivers them. Every delivered frame must lie inside
// its buffer and every record must tell its true length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "live/client/frame_composer.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"

namespace {

struct Sink {
    size_t frames = 0;
};

int onVideo(int, ZKV::_tagZKV_BITSTREAM_PROPERTIES* f, void* user) {
    if (f->dwFrameLen >= live::kMaxVideoFrameBufferSize || (f->dwFrameLen > 0 && !f->pData)) std::abort();
    // Touch the whole frame so that AddressSanitizer checks its bounds.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < f->dwFrameLen; ++i) sum = static_cast<uint8_t>(sum + f->pData[i]);
    ++static_cast<Sink*>(user)->frames;
    return 0;
}

int onAudio(int, live_audio_frame* f, void* user) {
    if (f->dwAudioLen >= live::kAudioFrameBufferSize || (f->dwAudioLen > 0 && !f->pAudio)) std::abort();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < f->dwAudioLen; ++i) sum = static_cast<uint8_t>(sum + f->pAudio[i]);
    ++static_cast<Sink*>(user)->frames;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    live_log_init(1);  // quiet: the framing errors would flood the output
    return 0;
}

// Byte 0: the format; byte 1: the read size (1..256). The rest: the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t format = data[0] % 4;
    const size_t readSize = static_cast<size_t>(data[1]) + 1;
    data += 2;
    size -= 2;

    live_client* client = create_live_client();
    if (!client) return 0;
    client->m_av_option = 3;
    client->m_channel = 1;
    std::unique_ptr<live::CMediaSource> source;
    switch (format) {
    case 0: source = live::H264VideoRTPSourceCreate(nullptr, live::kSourceVideo, nullptr, 96, 90000, false, 0, 0, client); break;
    case 1: source = live::H264VideoRTPSourceCreate(nullptr, live::kSourceVideo, nullptr, 96, 90000, true, 0, 0, client); break;
    case 2: source = live::JPEGVideoRTPSourceCreate(nullptr, live::kSourceVideo, nullptr, 26, 90000, 0, 0, client); break;
    default: source = live::MPEG4ESVideoRTPSourceCreate(nullptr, live::kSourceVideo, nullptr, 96, 90000, 0, 0, client); break;
    }
    if (source) {
        auto& video = static_cast<live::CVideoRTPSource&>(*source);
        Sink sink;
        live_callbacks cb{};
        cb.video = onVideo;
        cb.audio = onAudio;
        cb.user_data = &sink;
        video.setDeliveryCallbacks(&cb);
        for (size_t at = 0; at < size; at += readSize) {
            const size_t n = size - at < readSize ? size - at : readSize;
            if (!live::VideoRTPSourceFeed(video, data + at, n)) break;
        }
    }
    source.reset();
    free_live_client(client);
    return 0;
}
