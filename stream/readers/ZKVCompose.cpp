// ComposeImageFrame of the download readers: the download socket feeds the media object's
// frame assembler, and a whole frame goes into the media record's frame buffers.
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "stream/readers/ZKVAssembly.h"
#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

// More than 2,000 ms between two frames, or a time that went back, is a jump: the interval
// becomes 200 and the time before the jump is kept for the recording's header.
uint32_t interval(MediaDataRec& r, bool& have, uint32_t& previous, uint32_t now, bool video) {
    uint32_t step = 0;
    if (have) {
        step = now >= previous ? now - previous : previous - now;
        if (video && (step > 2000 || now < previous)) {
            step = 200;
            r.lastPreJumpTimeStamp = previous;
        }
    }
    have = true;
    previous = now;
    return step;
}

// The frame information block that recordings of the server-time mode carry with each frame:
// the status of the last server part and the date kept beside the frame date.
void fillFrameInfo(MediaDataRec& r, const AssembledFrame& f) {
    r.frameInfo[1] = f.status;
    static_assert(sizeof r.frameInfo >= 24 + sizeof f.infoDate);
    std::memcpy(r.frameInfo + 24, &f.infoDate, sizeof f.infoDate);
}

// A status in place of a picture: the block takes it, and the callback gets the status record.
void reportStatus(MediaData& media, const AssembledFrame& f) {
    fillFrameInfo(*media.rec, f);
    ServerStatusRecord record;
    record.state = f.status == 19 ? 2 : 0;
    record.date = f.date;
    if (media.reader)
        media.reader->InvokeCallback(kServerStatusRecordSize, reinterpret_cast<const char*>(&record), f.status);
}

// The frame goes into the media record; a picture is used where the assembler put it (its frame
// slot, kept until the next call).
void deliver(MediaData& media, AssembledFrame& f) {
    MediaDataRec& r = *media.rec;
    r.frameDate = f.date;
    r.frameDateValid = f.dateValid ? 1 : 0;
    if (f.hasStreamValue) r.tag0F07 = f.streamValue & 0x7F;
    if (f.video) {
        r.videoFrame = f.data.data();
        r.dwImageStrmLen = uint32_t(f.data.size());
        r.frameType = f.frameType;
        if (f.width && f.height) {
            r.width = f.width;
            r.height = f.height;
        }
        const Framing framing = media.assembler->framing();
        if (f.codec != kCodecNone && (framing == Framing::RtpExtension || framing == Framing::PrivateUnits))
            r.videoCodec = f.codec;
        r.dwImageCurrTimeStamp = f.timestamp;
        r.nImageTimeStampItva = interval(r, media.haveVideoTime, r.previousVideoTimeStamp, f.timestamp, true);
        r.frameIsVideo = 1;
        r.videoFrameReady = 1;
        if (f.isKey()) r.recordingEnabled = 1;
        if (f.serverPart) fillFrameInfo(r, f);
    } else {
        std::memcpy(r.audioFrame, f.data.data(), f.data.size());
        r.dwAudioStrmLen = uint32_t(f.data.size());
        if (f.audioKind) r.audioKind = f.audioKind;
        r.dwAudioCurrTimeStamp = f.timestamp;
        r.nAudioTimeStampItva = interval(r, media.haveAudioTime, r.previousAudioTimeStamp, f.timestamp, false);
        r.frameIsVideo = 0;
        r.audioFrameReady = 1;
    }
}

int compose(MediaData* media, Framing framing) {
    if (!media || !media->rec) return 0;
    MediaDataRec& r = *media->rec;
    r.videoFrameReady = r.audioFrameReady = 0;
    r.videoFrame = media->AllocFrameBuffer();
    r.audioFrame = media->AllocAudioBuffer();
    if (!r.videoFrame || !r.audioFrame) return 0;
    auto fatal = [&](const std::string& text) {
        ZKV_Log("%s", text.c_str());
        ZKV_CloseSocket(&r.sockets[2]);
        r.connectionLost = 1;
        return 0;
    };
    if (!media->assembler) {
        media->assembler = new (std::nothrow) FrameAssembler(framing, r.videoCodec);
        if (!media->assembler) return 0;
        media->assembler->setPrivateUnits(r.DownloadMethod == 3, r.serverTimeMode != 0);
        media->assembler->setGatherAudio(ZKV_GetDeviceProtocol(r.deviceKind) == 4);
    }
    FrameAssembler& a = *media->assembler;
    // Stream bytes that came with the download reply go first, through the same exchange.
    if (r.resideLength > 0) {
        a.feed(std::span<const uint8_t>(r.baRecvResideBuffer, std::min<size_t>(r.resideLength, sizeof r.baRecvResideBuffer)));
        r.resideLength = 0;
    }
    AssembledFrame& frame = a.frameSlot();
    FrameAssembler::Result result = a.next(frame);
    if (result == FrameAssembler::kNeedMore) {
        if (r.sockets[2] < 0) {
            a.finish();
        } else {
            uint8_t bytes[kDownloadReadSize];
            const ssize_t n = recv(r.sockets[2], bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) {
                a.feed(std::span<const uint8_t>(bytes, size_t(n)));
                r.bytesReceived += uint64_t(n);
            } else if (n == 0) {
                a.finish();
            } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) {
                return -1;
            } else {
                char line[96];
                std::snprintf(line, sizeof line, "?#%d ZKV: WSAGetLastError is %lu. \n", __LINE__, (unsigned long)errno);
                return fatal(line);
            }
        }
        result = a.next(frame);
    }
    switch (result) {
    case FrameAssembler::kFrame: deliver(*media, frame); return 1;
    case FrameAssembler::kStatus:
        ZKV_NoLog("%s", a.error().c_str());
        reportStatus(*media, frame);
        return -1;
    case FrameAssembler::kNeedMore: return a.ended() ? -2 : 1;
    case FrameAssembler::kNoStart: ZKV_Log("%s", a.error().c_str()); return -1;
    case FrameAssembler::kFatal: return fatal(a.error());
    case FrameAssembler::kBroken: ZKV_Log("%s", a.error().c_str()); return -2;
    }
    return 0;
}

}  // namespace

int ZKVDWReader1::ComposeImageFrame(MediaData* media) { return compose(media, Framing::Packets); }
int ZKVbDWReader::ComposeImageFrame(MediaData* media) { return compose(media, Framing::ChunkedPackets); }
int ZKVeDWReader::ComposeImageFrame(MediaData* media) { return compose(media, Framing::H264Tags); }
int ZKVNasDWReader::ComposeImageFrame(MediaData* media) { return compose(media, Framing::RtpExtension); }

int ZKVdDWReader::ComposeImageFrame(MediaData* media) { return compose(media, Framing::UserData); }
int ZKVNewDWReader_v1::ComposeImageFrame(MediaData* media) { return compose(media, Framing::PrivateUnits); }

}  // namespace ZKV
