/*
 * Turns a camera's compressed video and 8 kHz audio into container files through FFmpeg: video
 * bytes are passed on without re-encoding, while audio is converted to float samples and encoded
 * as AAC. A record is opened on a frame that carries the decoder configuration, then takes frames
 * one at a time, and must be finished so that the trailer is written. Each incoming frame is
 * checked, may start a new file if it is a key frame, and then goes to the video or the audio
 * path. Both paths share the record's clocks: audio timing steers corrections of the video clock,
 * and the last audio stamp shifts video stamps. Failure to open, finishing and destruction all go
 * through the same release step, which resets the per-file state.
 */
#include "decode/ConverterCore.h"

#include <cstring>
#include <memory>
#include <string>

#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/DecodeRules.h"
#include "decode/FFmpegSupport.h"
#include "decode/H264Bitstream.h"
#include "decode/decoder_lib.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace decode {

// A record keeps only the address of its policy, so a policy has to outlive every record made with
// it; these namespace constants do.
const ConverterPolicy kSlotPolicy{512, 0, false, false, true};
const ConverterPolicy kPlaybackPolicy{257, 10000, true, true, false};

namespace {

// One millisecond is 100 ticks here, which is why the video path multiplies its steps by 100.
constexpr AVRational kVideoTimeBase{1, 100000};
// One tick is one sample, so audio positions are plain sample counts and 8 of them make a
// millisecond.
constexpr AVRational kAudioTimeBase{1, 8000};
constexpr int kAudioRate = 8000;
constexpr int kInputSampleCapacity = 8192;     // longest device audio frame taken: about 1 s
constexpr int64_t kMaxSilenceFramesPerCall = 80;  // at most 10 s of gap filled per audio frame

// The pointer array and the sample block are two allocations, with the block's address in the
// first entry, so the block must go first. The reference is left null, which makes a second call
// harmless.
void freeSamples(uint8_t**& samples) {
    if (samples) av_freep(&samples[0]);
    av_freep(&samples);
}

// Each MJPEG picture stands alone and counts as a key frame whatever its flags. For the other
// types the flags are compared as a whole value, not tested as a bit mask.
bool isKeyFrame(int type, int32_t flags) { return flags == kConverterKeyFrame || type == kStreamMjpeg; }

// Sets the decoder configuration of the video stream from the first frame's parameter sets.
int setDecoderConfig(ConverterSlot& s, const uint8_t* frame, int32_t length) {
    AVCodecParameters* par = s.videoStream->codecpar;
    if (!decode::isConverterVideo(s.videoType)) return -9;
    // MJPEG carries no separate parameter sets, so the stream stays without extradata and that is
    // no failure.
    if (s.videoType == kStreamMjpeg) return 0;
    long config = decode::decoderConfigLength(frame, static_cast<size_t>(length), s.videoType);
    if (config <= 0) {
        if (s.videoType == kStreamH265) vm_log("[Converter_Init] Cannot find 0x0000000126! \n");
        return s.videoType == kStreamH264 ? -7 : -8;
    }
    // The parameters may have been copied from a probed stream that already had extradata; it is
    // released before the pointer is replaced.
    av_freep(&par->extradata);
    par->extradata_size = 0;
    // FFmpeg's readers may run past the end of extradata, so zeroed padding follows it;
    // extradata_size below leaves the padding out.
    par->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(config) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return -999;
    std::memcpy(par->extradata, frame, static_cast<size_t>(config));
    par->extradata_size = static_cast<int>(config);
    // The extension is matched case-sensitively. Other names keep the zero tag set by openFile,
    // and the muxer then chooses one itself.
    if (s.videoType == kStreamH265 && s.outFile.size() >= 4 && s.outFile.compare(s.outFile.size() - 4, 4, ".mov") == 0) {
        if (s.policy->announceHvc1) vm_log("[Converter_Init] input:%s\n", s.outFile.c_str());
        par->codec_tag = MKTAG('h', 'v', 'c', '1');
        if (s.policy->announceHvc1)
            vm_log("[Converter_Init] change tag to hvc1... (%d)\n", static_cast<int>(par->codec_tag));
    }
    return 0;
}

// Returns 0 or a negative code. On failure it leaves what it has made so far in the record, and
// openConverterFile releases it.
int openAudio(ConverterSlot& s) {
    s.AACcodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (s.AACcodec) s.audioCodec = avcodec_alloc_context3(s.AACcodec);
    if (!s.AACcodec || !s.audioCodec) {
        vm_log_error("[Converter_Init] Audio codec open fail! \n");
        return -10;
    }
    AVCodecContext* c = s.audioCodec;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->sample_rate = kAudioRate;
    c->bit_rate = 128000;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&c->ch_layout, &mono);
    // FFmpeg's own AAC encoder takes planar float, so the device's integer samples have to pass
    // through the resampler first.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    c->time_base = kAudioTimeBase;
    vm_log("[Converter_WriteFrame] pCV->audioCodec->codec=%p, pCV->AACcodec=%p, extradata_size=%d\n",
           static_cast<const void*>(c->codec), static_cast<const void*>(s.AACcodec), c->extradata_size);
    // The flag must be set before the encoder opens, or it writes no configuration for the file.
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Opening fixes frame_size and the encoder's extradata. The stream parameters, the two frames
    // and the queue below all depend on them and must come later.
    int ret = avcodec_open2(c, s.AACcodec, nullptr);
    if (ret < 0) {
        vm_log_error("[Converter_WriteFrame] avcodec_open2() failed! (%d)!\n", ret);
        return ret;
    }
    s.audioStream = avformat_new_stream(s.output, nullptr);
    if (!s.audioStream || avcodec_parameters_from_context(s.audioStream->codecpar, c) < 0) return -10;
    s.audioStream->id = 1;
    s.audioStream->time_base = kAudioTimeBase;

    s.audioFrame = av_frame_alloc();
    s.silentFrame = av_frame_alloc();
    if (!s.audioFrame || !s.silentFrame) {
        vm_log_error("[Converter_WriteFrame] av_frame_alloc() failed! (%d)!\n", -12);
        return -12;
    }
    AVFrame* frames[2] = {s.audioFrame, s.silentFrame};
    // The loop index only selects the failure code: -13 for the frame that carries sound, -14 for
    // the silent one.
    for (int i = 0; i < 2; ++i) {
        AVFrame* f = frames[i];
        f->nb_samples = c->frame_size;
        f->format = c->sample_fmt;
        f->sample_rate = c->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(f, 0) < 0) return i == 0 ? -13 : -14;
    }
    // This frame is filled once and sent again for every piece of gap; only its pts changes
    // between uses.
    av_samples_set_silence(s.silentFrame->data, 0, s.silentFrame->nb_samples, c->ch_layout.nb_channels, c->sample_fmt);
    // One frame is only the starting capacity, as the FIFO grows when more samples are written to
    // it.
    s.queue = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, c->frame_size);
    if (!s.queue) return -15;
    return 0;
}

// The stream parameters of the first key frame by a demuxer's probe, which decodes the picture.
// 1; or the failure result of the open.
int probeVideoParameters(AVCodecParameters* par, const uint8_t* frame, int32_t length, int videoType) {
    decode::ProbeContext probe;
    int ret = InitAndVerifyVideoFormat(probe, frame, length, videoType);
    if (ret != 1) {
        vm_log_error("[Converter_Init] InitAndVerifyVideoFormat error! %d\n", ret);
        return -4;
    }
    const AVStream* in = nullptr;
    // The first video stream found is used; streams of other kinds are passed over.
    for (unsigned i = 0; i < probe.format->nb_streams; ++i)
        if (probe.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            in = probe.format->streams[i];
            break;
        }
    if (!in) vm_log_error("[Converter_Init] Cannot find input video stream! \n");
    // The parameters are copied into the caller's structure before the probe is closed, because
    // closing ends the life of the stream they come from.
    ret = !in ? -5 : avcodec_parameters_copy(par, in->codecpar) < 0 ? -999 : 1;
    decode::closeProbe(probe);  // the probe read the caller's bytes, which are only lent
    return ret;
}

// Maps chroma format and luma depth to a pixel format. For example, chroma_format_idc 1 with
// bit_depth_luma_minus8 2 gives depth 10 and YUV420P10. A depth without an entry, such as 11,
// gives AV_PIX_FMT_NONE, which sends the caller to the probe. Full range changes the format only
// at 8 bits; at other depths it shows in color_range alone.
AVPixelFormat h264PixelFormat(const h264_sps& sps) {
    const int depth = sps.bit_depth_luma_minus8 + 8;
    const bool full = sps.vui.video_signal_type_present_flag && sps.vui.video_full_range_flag;
    auto pick = [depth](AVPixelFormat f8, AVPixelFormat f9, AVPixelFormat f10, AVPixelFormat f12, AVPixelFormat f14) {
        switch (depth) {
        case 8: return f8;
        case 9: return f9;
        case 10: return f10;
        case 12: return f12;
        case 14: return f14;
        default: return AV_PIX_FMT_NONE;
        }
    };
    switch (sps.chroma_format_idc) {
    case 0:
        return pick(AV_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY9, AV_PIX_FMT_GRAY10, AV_PIX_FMT_GRAY12, AV_PIX_FMT_NONE);
    case 1:
        return pick(full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P9, AV_PIX_FMT_YUV420P10,
                    AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV420P14);
    case 2:
        return pick(full ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P9, AV_PIX_FMT_YUV422P10,
                    AV_PIX_FMT_YUV422P12, AV_PIX_FMT_YUV422P14);
    default:
        return AV_PIX_FMT_NONE;  // 4:4:4 may be RGB: left to the probe
    }
}

// Table E-1.
constexpr AVRational kH264AspectRatios[17] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                              {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                              {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// The stream parameters of an H.264 key frame read from its sequence parameter set, as the
// decoder would report them, without decoding the picture. 1 set; 0 the set leaves something to
// the picture (interlaced pictures, whose field order only the slices tell; unusual formats);
// -1 the frame holds no usable sequence parameter set.
int h264VideoParameters(AVCodecParameters* par, const uint8_t* frame, int32_t length) {
    auto sps = std::make_unique<h264_sps>();
    if (!FindH264Sps(frame, length, sps.get())) return -1;
    const h264_vui& vui = sps->vui;
    const AVPixelFormat format = h264PixelFormat(*sps);
    // The value 255 means the ratio is written out as sar_width and sar_height instead of being an
    // index into the table.
    const bool extendedSar = vui.aspect_ratio_idc == 255;
    // This exit comes before anything is stored in par, so the probe starts from untouched
    // parameters. The limit of 16 also keeps the index inside the 17 entries of kH264AspectRatios.
    if (!sps->frame_mbs_only_flag || format == AV_PIX_FMT_NONE ||
        (vui.aspect_ratio_info_present_flag && !extendedSar && vui.aspect_ratio_idc > 16))
        return 0;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = sps->width;
    par->height = sps->height;
    par->format = format;
    par->profile = sps->profile_idc;
    // Baseline with constraint_set1 is the Constrained Baseline profile, which FFmpeg expresses as
    // a flag added to the profile number.
    if (sps->profile_idc == 66 && sps->constraint_set1_flag) par->profile |= FF_PROFILE_H264_CONSTRAINED;
    // For the High 10, High 4:2:2 and High 4:4:4 profiles, constraint_set3 marks the intra-only
    // variant.
    if ((sps->profile_idc == 110 || sps->profile_idc == 122 || sps->profile_idc == 244) && sps->constraint_set3_flag)
        par->profile |= FF_PROFILE_H264_INTRA;
    par->level = sps->level_idc;
    par->field_order = AV_FIELD_PROGRESSIVE;
    par->bits_per_raw_sample = sps->bit_depth_luma_minus8 + 8;
    // A ratio of 0/1 means unknown in FFmpeg, and index 0 of the table gives the same. Index 14,
    // by contrast, gives 4/3.
    par->sample_aspect_ratio = AVRational{0, 1};
    if (vui.aspect_ratio_info_present_flag)
        par->sample_aspect_ratio = extendedSar ? AVRational{vui.sar_width, vui.sar_height}
                                               : kH264AspectRatios[vui.aspect_ratio_idc];
    if (vui.video_signal_type_present_flag) {
        par->color_range = vui.video_full_range_flag ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (vui.colour_description_present_flag) {
            // Values the library has no name for count as unspecified, as in its decoder.
            auto primaries = static_cast<AVColorPrimaries>(vui.colour_primaries);
            auto transfer = static_cast<AVColorTransferCharacteristic>(vui.transfer_characteristics);
            auto space = static_cast<AVColorSpace>(vui.matrix_coefficients);
            par->color_primaries = av_color_primaries_name(primaries) ? primaries : AVCOL_PRI_UNSPECIFIED;
            par->color_trc = av_color_transfer_name(transfer) ? transfer : AVCOL_TRC_UNSPECIFIED;
            par->color_space = av_color_space_name(space) ? space : AVCOL_SPC_UNSPECIFIED;
        }
    }
    // FFmpeg's enumeration keeps 0 for unspecified, so the stream's values move up by one: 0
    // becomes 1 (left) and 2 becomes 3 (top left). Without the field the standard infers 0, hence
    // left.
    par->chroma_location = vui.chroma_loc_info_present_flag
                               ? static_cast<AVChromaLocation>(vui.chroma_sample_loc_type_top_field + 1)
                               : AVCHROMA_LOC_LEFT;
    // Tells the muxer side how many frames the decoder may hold back for reordering; without a
    // bitstream restriction none is assumed.
    par->video_delay = vui.bitstream_restriction_flag ? vui.max_num_reorder_frames : 0;
    return 1;
}

// Builds the file in stages: picture parameters, output context, video stream, audio, then the
// file on disk. It returns 1 or a negative code and does not clean up the record itself;
// openConverterFile does that.
int openFile(ConverterSlot& s, const uint8_t* frame, int32_t length) {
    decode::registerFFmpegOnce();
    AVCodecParameters* in = avcodec_parameters_alloc();
    if (!in) return -999;
    // A result of 1 means the parameters are complete, 0 asks for the probe, and a negative value
    // means no usable parameter set. Other codecs start at 0 and so go straight to the probe.
    int ret = s.videoType == kStreamH264 ? h264VideoParameters(in, frame, length) : 0;
    if (ret < 0 && decode::decoderConfigLength(frame, static_cast<size_t>(length), s.videoType) <= 0) {
        ret = -7;  // no parameter sets before an IDR slice at all, as the decoder configuration says
    } else if (ret < 0) {
        vm_log_error("[Converter_Init] no usable sequence parameter set in the first frame!\n");
        ret = -4;
    } else if (ret == 0) {
        ret = probeVideoParameters(in, frame, length, s.videoType);
    }
    if (ret != 1) {
        avcodec_parameters_free(&in);
        return ret;
    }
    // Kept for the whole file: writeConverterFrame compares later key frames with this size to
    // decide on a split.
    s.width = in->width;
    s.height = in->height;

    // With no format given, FFmpeg derives the container from the extension of outFile.
    if (avformat_alloc_output_context2(&s.output, nullptr, nullptr, s.outFile.c_str()) < 0 || !s.output) {
        vm_log_error("[Converter_Init] cannot perform avformat_alloc_output_context2() on target file:\"%s\"\n",
                     s.outFile.c_str());
        s.output = nullptr;
        avcodec_parameters_free(&in);
        return -6;
    }
    s.videoStream = avformat_new_stream(s.output, nullptr);
    ret = s.videoStream ? avcodec_parameters_copy(s.videoStream->codecpar, in) : -1;
    // The stream has its own copy by now, so the temporary parameters are freed before the result
    // is looked at, on both outcomes.
    avcodec_parameters_free(&in);
    if (ret < 0) return -999;
    s.videoStream->id = 0;
    // A tag taken from the probed input may not be valid in the output container and could make
    // the header fail. It has to be cleared before setDecoderConfig, which may set one on purpose.
    s.videoStream->codecpar->codec_tag = 0;
    // This is only a request, since writing the header may change a stream's time base. Packets
    // are therefore rescaled to stream->time_base when they are written.
    s.videoStream->time_base = kVideoTimeBase;
    // A nominal rate for the header; the real timing comes from the packet stamps.
    s.videoStream->avg_frame_rate = s.videoStream->r_frame_rate = AVRational{30, 1};
    if ((ret = setDecoderConfig(s, frame, length)) != 0) return ret;
    if (s.width <= 0 || s.height <= 0) {
        // Damaged parameter sets leave the size unknown; the muxer would refuse the header only
        // after the file was made.
        vm_log_error("[Converter_Init] the first frame gives no picture size!\n");
        return -4;
    }
    if ((ret = openAudio(s)) != 0) return ret;

    s.packet = av_packet_alloc();
    if (!s.packet) return -999;
    av_dump_format(s.output, 0, s.outFile.c_str(), 1);
    // The file is created only here, after the streams and the encoder are ready, so the failures
    // above leave no file behind.
    ret = avio_open(&s.output->pb, s.outFile.c_str(), AVIO_FLAG_WRITE);
    if (ret >= 0) ret = avformat_write_header(s.output, nullptr);
    if (ret < 0) {
        vm_log_error("[Converter_Init] avformat_write_header failed! (%d) \n", ret);
        return -16;
    }
    // Set last, because writeConverterFrame accepts frames as soon as it sees this flag.
    s.initialised = true;
    return 1;
}

int encodeAudio(ConverterSlot& s, AVFrame* frame, bool silence);

// A buffer for `size` bytes and the padding FFmpeg reads past them, or null without memory.
// The caller's bytes are only lent for the call while the muxer may queue a packet for seconds
// (it waits for the other track), so the packet needs bytes of its own; from a pool they cost
// no allocation and no fresh pages per frame once the queue has filled.
AVBufferRef* packetBuffer(ConverterSlot& s, int size) {
    // Picks the smallest power of two that holds data and padding. With 64 bytes of padding, 5000
    // bytes need 5064, so bits goes from 12 to 13 and the buffer comes from pool 1 with 8192
    // bytes.
    const size_t needed = static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
    int bits = kPacketPoolSmallestBits;
    while ((size_t{1} << bits) < needed && bits < kPacketPoolSmallestBits + kPacketPoolClasses) ++bits;
    const int index = bits - kPacketPoolSmallestBits;
    // The search stops at bits 27, giving index 15, one past the last pool; such a size is
    // allocated directly and freed with its last reference.
    if (index >= kPacketPoolClasses) return av_buffer_alloc(needed);
    // Taken by reference so that a pool made on first use stays in the record for later packets of
    // that size class.
    AVBufferPool*& pool = s.packetPools[index];
    if (!pool) pool = av_buffer_pool_init(size_t{1} << bits, nullptr);
    return pool ? av_buffer_pool_get(pool) : nullptr;
}

// Sends one video frame to the muxer in a buffer of its own and returns FFmpeg's result. The time
// is given in units of base.
int writePacket(ConverterSlot& s, AVStream* stream, const uint8_t* data, int size, int64_t time, AVRational base,
                bool key) {
    av_packet_unref(s.packet);
    AVBufferRef* buffer = packetBuffer(s, size);
    if (!buffer) return AVERROR(ENOMEM);
    std::memcpy(buffer->data, data, static_cast<size_t>(size));
    // Buffers from a pool come back with old contents, so the padding has to be cleared for each
    // packet.
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    s.packet->buf = buffer;  // the muxer takes this reference instead of copying the bytes
    s.packet->data = buffer->data;
    s.packet->size = size;
    s.packet->stream_index = stream->index;
    // One clock serves both stamps, so packets are expected in decoding order with no reordering.
    // For example, 3300 ticks of 1/100000 become 2970 in a stream with time base 1/90000.
    s.packet->pts = s.packet->dts = av_rescale_q(time, base, stream->time_base);
    if (key) s.packet->flags |= AV_PKT_FLAG_KEY;
    // Counts payload only, without the container's own overhead. Audio adds to the same total,
    // which the size split uses.
    s.bytesWritten += size;
    int ret = av_interleaved_write_frame(s.output, s.packet);
    // The muxer has already taken the reference; this leaves the shared packet blank for its next
    // user, video or audio.
    av_packet_unref(s.packet);
    return ret;
}

// Feeds one frame (or none to take what is due) to the AAC encoder and writes what comes out.
// 0, or the call's failure code.
// A null frame drains the encoder at the end of a file.
int encodeAudio(ConverterSlot& s, AVFrame* frame, bool silence) {
    if (frame) {
        // Input stamps count samples fed to the encoder, silence included. finishConverterFile
        // also uses this counter to tell whether there is anything to drain.
        frame->pts = s.encoderInputPts;
        s.encoderInputPts += frame->nb_samples;
    }
    int ret = avcodec_send_frame(s.audioCodec, frame);
    while (ret >= 0) {
        ret = avcodec_receive_packet(s.audioCodec, s.packet);
        // EAGAIN is the normal end: the encoder wants more input before it gives another packet.
        // While draining, the end is reported as EOF instead.
        if (ret == AVERROR(EAGAIN) || (!frame && ret == AVERROR_EOF)) return 0;
        if (ret < 0) break;
        if (!s.audioEncoderStarted) {
            s.audioSampleCount = 0;
            s.audioEncoderStarted = true;
        }
        AVPacket* p = s.packet;
        p->stream_index = s.audioStream->index;
        // The stamp comes from the samples already written, not from the encoder's own pts, so the
        // first packet stands at 0. With 1024 samples per frame the next ones stand at 128 and 256
        // ms.
        p->pts = p->dts = av_rescale_q(s.audioSampleCount, kAudioTimeBase, s.audioStream->time_base);
        p->duration = 0;
        p->flags |= AV_PKT_FLAG_KEY;
        s.bytesWritten += p->size;
        // Gap filling in writeAudio waits until this is above zero, that is, until the encoder has
        // delivered something.
        s.audioBytes += p->size;
        int w = av_interleaved_write_frame(s.output, p);
        av_packet_unref(p);
        if (w < 0) {
            vm_log_error("[Converter_WriteFrame] av_interleaved_write_frame() for audio failed! (%d)!\n", w);
            return silence ? -15 : -17;
        }
        // Advances only after a successful write, so it is both the stamp of the next packet and
        // the length of sound in the file.
        s.audioSampleCount += s.audioCodec->frame_size;
    }
    // The silence flag does not change the encoding; it only gives failures during gap filling
    // their own codes.
    if (silence) {
        vm_log_error("[Converter_WriteFrame] sonething wrong with avcodec_encode_audio2!(%d)\n", ret);
        return -16;
    }
    if (s.audioEncoderStarted) {
        vm_log_error("[Converter_WriteFrame] something wrong with avcodec_encode_audio2!(%d)\n", ret);
        return -18;
    }
    vm_log_error("[Converter_WriteFrame] av_interleaved_write_frame() for audio error (%d)!\n", ret);
    return -19;
}

// Converts one device frame to float samples, queues them and encodes whole AAC frames from the
// queue. Returns 1 even if the samples only wait in the queue, 0 before video has started, or a
// negative code.
int writeAudio(ConverterSlot& s, const uint8_t* data, int32_t length, int32_t type, uint32_t timestamp) {
    // Sound ahead of the first video key frame is discarded, so that a file does not begin with
    // audio that has no picture.
    if (!s.videoStarted) return 0;
    if (type == 3 || type == 4 || type == 5 || type == 9) return -6;
    const bool eightBit = type == kStreamPcmU8;
    // One byte per sample for the 8-bit and mu-law types, two for the rest: 320 bytes of 16-bit
    // audio are 160 samples, or 20 ms.
    const int count = (eightBit || type == kStreamMulaw) ? length : length / 2;
    s.audioFrameMs = count / 8;

    // Made on the first audio frame of a file, because the input format depends on that frame's
    // type, and kept until releaseFile.
    if (!s.resampler) {
        AVSampleFormat in = eightBit ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_S16P;
        AVChannelLayout& layout = s.audioCodec->ch_layout;
        // Rate and layout are the same on both sides. Only the sample format changes, so the
        // conversion must return as many samples as it was given.
        int ret = swr_alloc_set_opts2(&s.resampler, &layout, s.audioCodec->sample_fmt, s.audioCodec->sample_rate, &layout,
                                      in, s.audioCodec->sample_rate, 0, nullptr);
        if (ret < 0 || !s.resampler) {
            vm_log_error("[Converter_WriteFrame] swr_alloc() failed! (%d)!\n", ret);
            return -7;
        }
        if ((ret = swr_init(s.resampler)) < 0) {
            vm_log_error("[Converter_WriteFrame] swr_init() failed! (%d)!\n", ret);
            swr_free(&s.resampler);
            return -8;
        }
        int lines = 0;
        ret = av_samples_alloc_array_and_samples(&s.srcSamples, &lines, 1, kInputSampleCapacity, in, 0);
        if (ret < 0) {
            vm_log_error(
                "[Converter_WriteFrame] av_samples_alloc_array_and_samples() for src_samples_data failed! (%d)!\n",
                ret);
            // A resampler that exists marks this setup as done. It has to go when a buffer is
            // missing, or the next frame would skip the setup and use null buffers.
            swr_free(&s.resampler);
            return -9;
        }
        ret = av_samples_alloc_array_and_samples(&s.dstSamples, &lines, 1, kInputSampleCapacity, s.audioCodec->sample_fmt, 0);
        if (ret < 0) {
            vm_log_error(
                "[Converter_WriteFrame] av_samples_alloc_array_and_samples() for dst_samples_data failed! (%d)!\n",
                ret);
            swr_free(&s.resampler);
            freeSamples(s.srcSamples);
            return -10;
        }
    }
    // Both sample buffers hold exactly this many samples, so a longer frame is refused before
    // anything is copied.
    if (count > kInputSampleCapacity) return -11;

    uint8_t* src = s.srcSamples[0];
    if (eightBit) {
        std::memcpy(src, data, static_cast<size_t>(count));
    } else {
        // 16-bit samples are assembled byte by byte, independent of the host's byte order: the
        // bytes 0x12 0x34 give 0x1234 as big-endian and 0x3412 otherwise.
        auto* out = reinterpret_cast<int16_t*>(src);
        for (int i = 0; i < count; ++i) {
            if (type == kStreamMulaw) out[i] = ulaw_to_linear(data[i]);
            else if (type == kStreamPcm16Be) out[i] = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            else out[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
    }
    int converted = swr_convert(s.resampler, s.dstSamples, kInputSampleCapacity,
                                const_cast<const uint8_t**>(s.srcSamples), count);
    if (converted != count) {
        vm_log("[Converter_WriteFrame] swr_convert() return %d !\n", converted);
        return -12;
    }
    if (av_audio_fifo_write(s.queue, reinterpret_cast<void**>(s.dstSamples), count) != count) return -13;

    if (s.policy->mulawClock && type == kStreamMulaw) {
        // Device stamps of mu-law audio are unreliable: from the second frame of a file on, the
        // time is what the samples written so far say.
        if (s.audioStarted) timestamp = s.firstAudioTs + static_cast<uint32_t>(s.audioClock);
        // Added after the stamp is taken, so the stamp tells where a frame begins: three frames of
        // 160 samples get offsets of 0, 20 and 40 ms.
        s.audioClock += count / 8.0;
    }
    if (!s.audioStarted) {
        s.audioStarted = true;
        s.firstAudioTs = s.lastAudioTs = timestamp;
    }
    // The unsigned difference read as signed survives a wrap of the 32-bit stamp: from 0xFFFFFFF0
    // to 0x10 is 32 ms. A stamp before the first one gives a negative value.
    const int64_t elapsed = static_cast<int32_t>(timestamp - s.firstAudioTs);
    const int frameSize = s.audioCodec->frame_size;
    // A device frame may complete no AAC frame or several. With 160-sample frames and a frame size
    // of 1024, the seventh brings the queue to 1120 and leaves 96 behind.
    while (av_audio_fifo_size(s.queue) >= frameSize) {
        // The encoder may still hold a reference to the samples of the previous round, so they
        // must not be overwritten in place.
        if (av_frame_make_writable(s.audioFrame) < 0) return -14;
        if (av_audio_fifo_read(s.queue, reinterpret_cast<void**>(s.audioFrame->data), frameSize) != frameSize) return -14;
        // Fill a gap in the device's audio with silence, so sound stays at its time.
        for (int64_t n = 0; n < kMaxSilenceFramesPerCall && s.audioBytes > 0 && elapsed - s.audioSampleCount / 8 > 192;
             ++n) {
            // Example with 1024-sample frames: elapsed is 1000 ms and 4096 samples, or 512 ms, are
            // written. The gap of 488 ms shrinks to 360, 232 and 104, so three silent frames go in
            // before the real one.
            int64_t before = s.audioSampleCount;
            if (s.policy->announceDrops)
                vm_log("[Converter_WriteFrame] audio gap too big (%d ms), padding empty frame...\n",
                       static_cast<int>(elapsed - s.audioSampleCount / 8));
            int ret = encodeAudio(s, s.silentFrame, true);
            if (ret != 0) return ret;
            if (s.audioSampleCount == before) s.audioSampleCount += frameSize;  // no packet: still a frame of time
        }
        int ret = encodeAudio(s, s.audioFrame, false);
        if (ret != 0) return ret;
        // Only the video path uses this target, when it works out its next step. lastAudioTs still
        // belongs to the previous device frame here, so it must not be updated before the loop
        // ends.
        s.syncTarget = decode::syncTargetFor(elapsed, s.audioSampleCount, timestamp > s.lastAudioTs);
        if (s.syncTarget != 0 && s.policy->announceDrops)
            vm_log("[Converter_WriteFrame] audio reverse (%d ms)? fix video...\n", static_cast<int>(s.syncTarget));
    }
    s.lastAudioTs = timestamp;
    return 1;
}

// NeedsSplit means that nothing was written and the caller should open a new file and offer the
// same frame again.
enum class VideoOutcome { Written, Dropped, NeedsSplit, Failed };

// Repairs the stamp, advances the video clock by the resulting step and writes the frame. When the
// step is a problem, the details go to `problem` if it is not null.
VideoOutcome writeVideo(ConverterSlot& s, const uint8_t* data, int32_t length, bool key, uint32_t timestamp,
                        decode::VideoStep* problem) {
    const bool announce = s.policy->announceDrops;
    if (!s.videoStarted) {
        if (!key) {
            if (announce) vm_log("[Converter_WriteFrame] I frame required for first frame, skip this p frame...\n");
            return VideoOutcome::Dropped;
        }
        // From here on audio is accepted too, since writeAudio waits for this flag.
        s.videoStarted = true;
        s.firstVideoTs = s.nLastVideoTs = timestamp;
    }
    decode::ConverterFieldScan scan = decode::scanConverterFields(data, length, s.fieldCountdown);
    s.fieldCountdown = scan.countdown;
    s.secondFieldOffset = scan.secondFieldOffset;
    // When the scan finds a second field, only the bytes before it go into the file.
    const int size = s.secondFieldOffset > 0 ? s.secondFieldOffset : length;

    uint32_t ts = timestamp;
    // Zero means this file has had no audio yet, so there is nothing to align with. Callers cannot
    // pass a zero stamp, as writeConverterFrame refuses it.
    if (s.lastAudioTs != 0) {
        s.nAVSyncOffset = decode::avSyncOffset(static_cast<int32_t>(timestamp - s.lastAudioTs), s.audioFrameMs);
        if (s.nAVSyncOffset != 0) {
            ts = timestamp + static_cast<uint32_t>(s.nAVSyncOffset);
            // The alignment itself must not make time stand still or run back: with a last stamp
            // of 5000, a corrected 4990 becomes 5001.
            if (static_cast<int32_t>(ts - s.nLastVideoTs) <= 0) ts = s.nLastVideoTs + 1;
        }
    }
    decode::VideoStep step = decode::videoStepFor(ts, s.nLastVideoTs, s.videoPackets == 0, s.policy->maxForwardGapMs);
    if (step.problem) {
        if (problem) *problem = step;
        // A key frame can open a new file at once. Other frames cannot, so they set the flag
        // below, and everything is then dropped until a key frame brings the split.
        if (key) return VideoOutcome::NeedsSplit;
        if (announce && step.gap)
            vm_log("[Converter_WriteFrame] timestamp gap too big (%d > 10 seconds)!!\n", step.step / 1000);
        else if (announce)
            vm_log("[Converter_WriteFrame] timestamp reverse (%u->%u) detected!! \n", s.nLastVideoTs, ts);
        s.timestampProblem = true;
        return VideoOutcome::Dropped;
    }
    if (step.reversed)
        vm_log("[Converter_WriteFrame] timestamp reverse (%u->%u) detected (<3sec), override to +33ms!\n", s.nLastVideoTs,
               ts);
    if (step.same && announce)
        vm_log("[Converter_WriteFrame] timestamp same with previous frame, override to +33 ms!!");
    const int32_t appliedBefore = s.syncApplied;
    // Changes syncApplied as well as returning the step, so the correction already made is
    // remembered for the following frames.
    int32_t stepMs = decode::applySyncCorrection(step.step, s.syncTarget, s.syncApplied);
    if (s.syncApplied != appliedBefore && announce)
        vm_log("[v] video shift for too much audio padding = %dms\n", static_cast<int>(s.syncApplied - appliedBefore));
    // The clock adds up repaired steps instead of following the device's stamps, so a jump in the
    // stamps does not carry over directly. A step of 33 ms adds 3300 ticks.
    s.videoClock += static_cast<int64_t>(stepMs) * 100;
    int ret = writePacket(s, s.videoStream, data, size, s.videoClock, kVideoTimeBase, key);
    if (ret < 0) {
        vm_log_error("[Converter_WriteFrame] av_interleaved_write_frame() for video error (%d)!\n", ret);
        return VideoOutcome::Failed;
    }
    ++s.videoPackets;
    // The corrected stamp is kept, not the device's, so the next step is measured between two
    // corrected values. A dropped or failed frame leaves it unchanged.
    s.nLastVideoTs = ts;
    return VideoOutcome::Written;
}

// Finishes the current file and opens the next one on `frame`. 1, or the failure of the
// reopening (the record is then not initialised and the frame is not written).
int splitFile(ConverterSlot& s, const ConverterOwner& owner, const uint8_t* frame, int32_t length,
              const std::function<void(const std::string& next)>& announce) {
    // The name is worked out from the old record first: outFile, baseLength and the index still
    // describe the file being closed.
    std::string next = decode::splitFileName(s.outFile, s.baseLength, s.fileIndex + 1, s.policy->nameCapacity);
    owner.finished(s.outFile);
    s.fileIndex += 1;
    // Has to run before the file is finished, because releasing it clears the byte count and the
    // stamps that the messages print.
    announce(next);
    finishConverterFile(s);
    // Without a next name the current file has still been finished properly; the record is just
    // left closed.
    if (next.empty()) {
        vm_log_error("[Converter_Init] input error! \n");
        return -1;
    }
    return owner.reopen(next, frame, length);
}

// Reads the size and byte count of the file being closed, so it is valid only while the record
// still holds them.
void announceSplit(decode::SplitReason reason, const ConverterSlot& s, int width, int height, const std::string& next) {
    switch (reason) {
    case decode::SplitReason::TimestampProblem:
        vm_log("[Converter_WriteFrame] timestamp problem detected, split to %s\n", next.c_str());
        break;
    case decode::SplitReason::FileSize:
        vm_log("[Converter_WriteFrame] filesize = %lld Bytes > %d MB, split to %s\n",
               static_cast<long long>(s.bytesWritten), s.splitSizeMB, next.c_str());
        break;
    case decode::SplitReason::Resolution:
        vm_log("[Converter_WriteFrame] resolution change from %dx%d to %dx%d, split to %s\n", s.width, s.height, width,
               height, next.c_str());
        break;
    case decode::SplitReason::None:
        break;
    }
}

}  // namespace


ConverterSlot::~ConverterSlot() {
    // No trailer is written on this path; a file that should be complete has to go through
    // finishConverterFile first.
    releaseFile();
    // Buffers still referenced keep their pool until they are released.
    for (AVBufferPool*& pool : packetPools) av_buffer_pool_uninit(&pool);
}

// Works on a partly opened record and may be called twice, since each step accepts a null pointer
// and leaves null behind.
void ConverterSlot::releaseFile() {
    avcodec_free_context(&audioCodec);
    if (output) {
        // Freeing the context does not close its I/O handle, so that comes first. After
        // finishConverterFile the handle is already null.
        if (output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
    }
    // The streams belonged to the output context and were freed with it; only the pointers are
    // left to clear.
    audioStream = videoStream = nullptr;
    av_packet_free(&packet);
    av_frame_free(&audioFrame);
    av_frame_free(&silentFrame);
    swr_free(&resampler);
    if (queue) av_audio_fifo_free(queue);
    // Unlike the FFmpeg calls above that take the pointer's address, the FIFO's release does not
    // clear the pointer.
    queue = nullptr;
    freeSamples(srcSamples);
    freeSamples(dstSamples);
    initialised = false;
    // The next file of the record counts from zero. The picture size and the packet pools are
    // kept.
    videoClock = audioSampleCount = audioBytes = 0;
    videoStarted = audioStarted = false;
    firstVideoTs = nLastVideoTs = firstAudioTs = lastAudioTs = 0;
    videoPackets = bytesWritten = 0;
    timestampProblem = false;
    fieldCountdown = secondFieldOffset = 0;
    encoderInputPts = 0;
    audioEncoderStarted = false;
    nAVSyncOffset = syncTarget = syncApplied = audioFrameMs = 0;
    audioClock = 0;
}

int openConverterFile(ConverterSlot& s, const uint8_t* frame, int32_t length) {
    int ret = openFile(s, frame, length);
    // Clears whatever stage was reached, so the record can be opened again after a failure.
    if (ret != 1) s.releaseFile();
    return ret;
}

// Needs an open record, as the output context is used without a check. Whatever the result, the
// record is closed afterwards.
int finishConverterFile(ConverterSlot& s) {
    // The encoder holds the last frame it was given; without this its sound would be lost.
    if (s.encoderInputPts > 0) encodeAudio(s, nullptr, false);
    // Writes out the packets still waiting for interleaving and completes the file, so it must
    // follow the draining of the encoder.
    int ret = av_write_trailer(s.output);
    if (ret < 0) vm_log_error("[Converter_Close] av_write_trailer() failed! (%d)\n", ret);
    int closed = avio_closep(&s.output->pb);
    // A close failure counts only if the trailer succeeded, so the first error is the one
    // reported.
    if (closed < 0 && ret >= 0) {
        vm_log_error("[Converter_Close] avio_close() failed! (%d)\n", closed);
        ret = closed;
    }
    s.releaseFile();
    return ret < 0 ? -1 : 1;
}

int writeConverterFrame(ConverterSlot* s, const ConverterOwner& owner, const uint8_t* data, int32_t length,
                        int32_t frameType, uint32_t timestampMs, int32_t width, int32_t height, int32_t frameFlags) {
    if (!s || !s->initialised) {
        vm_log_error("[Converter_WriteFrame] file header not ready!! (do Converter_Init first)\n");
        return -1;
    }
    if (!data || length < 1 || timestampMs == 0) {
        vm_log_error("[Converter_WriteFrame] input error! pCV:%p, pBuffer:%p, nBufferLen:%d, ts:%d\n",
                     static_cast<void*>(s), static_cast<const void*>(data), length, static_cast<int>(timestampMs));
        return -2;
    }
    if (frameType < 1 || frameType > 12) {
        vm_log_error("[Converter_WriteFrame] frame type %d not supported! \n", frameType);
        return -3;
    }
    // Types 4 and 5 pass here even when they match neither stream of the record; the paths below
    // decide what becomes of them.
    if (frameType != s->videoType && frameType != s->audioType && frameType != 4 && frameType != 5) {
        vm_log_error("[Converter_WriteFrame] dynamic change stream format is not supported!! \n");
        return -4;
    }
    const bool video = decode::isConverterVideo(frameType);
    const bool key = video && isKeyFrame(frameType, frameFlags);
    int result = 1;
    // Only a key frame may begin a file, so the reasons to split are looked at here and a limit
    // passed between key frames waits for the next one.
    if (key) {
        decode::SplitReason reason = decode::splitReasonFor(s->timestampProblem, width, height, s->width, s->height,
                                                            s->splitSizeMB, s->bytesWritten);
        if (reason != decode::SplitReason::None) {
            int ret = splitFile(*s, owner, data, length,
                                [&](const std::string& next) { announceSplit(reason, *s, width, height, next); });
            // The reopening failed and the old file is already closed, so the frame is lost and
            // later calls get -1 until the record is opened again.
            if (ret != 1) return ret;
            result = 2;
        }
    }
    // Drops audio and video alike while a key frame is awaited; a split clears the flag by
    // releasing the old file.
    if (s->timestampProblem) return 0;
    if (!video) return writeAudio(*s, data, length, frameType, timestampMs);

    decode::VideoStep problem;
    VideoOutcome outcome = writeVideo(*s, data, length, key, timestampMs, &problem);
    if (outcome == VideoOutcome::NeedsSplit) {
        const uint32_t last = s->nLastVideoTs;
        int ret = splitFile(*s, owner, data, length, [&](const std::string& next) {
            if (!s->policy->announceDrops)
                announceSplit(decode::SplitReason::TimestampProblem, *s, width, height, next);
            else if (problem.gap)
                vm_log("[Converter_WriteFrame] timestamp gap too big (>10 seconds)!! split to %s\n", next.c_str());
            else
                vm_log("[Converter_WriteFrame] timestamp reverse (%u->%u) detected!! split to %s\n", last, timestampMs,
                       next.c_str());
        });
        if (ret != 1) return ret;
        result = 2;
        // The new file has no stamps yet, so this frame sets its first ones. No problem details
        // are wanted, because the split has already been announced.
        outcome = writeVideo(*s, data, length, key, timestampMs, nullptr);
    }
    if (outcome == VideoOutcome::Dropped) return 0;
    if (outcome == VideoOutcome::Failed) return -5;
    // 1 for a frame in the current file, 2 when either split above made it the first of a new one.
    return result;
}

}  // namespace decode
