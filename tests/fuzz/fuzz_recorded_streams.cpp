// Arbitrary bytes as a recorded stream in each framing (fed whole and in the split the first
// byte chooses; private units also with the server part of the server-time mode, whose status
// units come out as reports), as the extension tags, and as a recording's files: every length is checked
// against the bytes present, so nothing reads past a buffer and every frame keeps its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "stream/readers/ZKVAssembly.h"
#include "stream/readers/ZkvRecord.h"

namespace {

void assemble(ZKV::Framing framing, uint8_t codec, std::span<const uint8_t> bytes, size_t step, bool newTags = false,
              bool serverTime = false) {
    ZKV::FrameAssembler a(framing, codec);
    a.setPrivateUnits(newTags, serverTime);
    a.setGatherAudio(serverTime);
    auto drain = [&] {
        for (int guard = 0; guard < 100000; ++guard) {
            ZKV::AssembledFrame f;
            const auto r = a.next(f);
            if (r == ZKV::FrameAssembler::kFrame) {
                if (f.data.size() > (f.video ? ZKV::kMaxVideoFrame : ZKV::kMaxAudioFrame)) std::abort();
                if (f.serverPart && !serverTime) std::abort();
                continue;
            }
            // A status report stands in for a picture of the server-time mode: no data.
            if (r == ZKV::FrameAssembler::kStatus) {
                if (!serverTime || !f.serverPart || !f.data.empty() || (f.status != 0 && f.status != 19))
                    std::abort();
                continue;
            }
            if (r != ZKV::FrameAssembler::kNoStart) return;
        }
        std::abort();  // the assembler must make progress
    };
    for (size_t at = 0; at < bytes.size(); at += step) {
        a.feed(bytes.subspan(at, std::min(step, bytes.size() - at)));
        drain();
    }
    a.finish();
    drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = size_t(data[0] % 61) + 1;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    static constexpr ZKV::Framing kFramings[] = {ZKV::Framing::Packets, ZKV::Framing::ChunkedPackets,
                                                 ZKV::Framing::H264Tags, ZKV::Framing::RtpExtension,
                                                 ZKV::Framing::UserData, ZKV::Framing::PrivateUnits};
    for (ZKV::Framing framing : kFramings) {
        for (uint8_t codec : {ZKV::kCodecMpeg4, ZKV::kCodecMjpeg}) {
            assemble(framing, codec, bytes, bytes.size() ? bytes.size() : 1);
            assemble(framing, codec, bytes, step);
        }
    }
    // Private units in the layout of DownloadMethod 3, with and without the server part, and
    // user data with audio gathered.
    for (bool server : {false, true}) {
        assemble(ZKV::Framing::PrivateUnits, ZKV::kCodecH264, bytes, step, true, server);
        assemble(ZKV::Framing::PrivateUnits, ZKV::kCodecH264, bytes, step, false, server);
    }
    assemble(ZKV::Framing::UserData, ZKV::kCodecMpeg4, bytes, step, false, true);
    uint8_t frameType = 0;
    int vo = 0, isVideo = 0;
    uint32_t frameLength = 0, headerLength = 0, ms = 0;
    SYSTEMTIMERec when{};
    const int end = ZKV::ZKV_ParseUserDataTags(bytes.data(), int(bytes.size()), &frameType, &vo, &frameLength,
                                               &headerLength, &isVideo, &when, &ms);
    if (end < 0 || size_t(end) > bytes.size()) std::abort();
    for (bool server : {false, true}) {
        ZKV::NewDWTags unit;
        const int header = ZKV::ZKV_ParseNewDWTags(bytes.data(), int(bytes.size()), server, &unit);
        if (header > int(bytes.size())) std::abort();
    }

    ZKV::RTPExTagRecord tags{};
    ZKV::ZKV_ParseRtpExTags(bytes.data(), int(bytes.size()), &tags);
    int vop = 0, coding = 0;
    ZKV::ZKV_GetMP4Info(bytes.data(), int(bytes.size()), &vop, &coding);
    uint32_t length = 0, second = 0, t = 0;
    int kind = 0;
    SYSTEMTIMERec date{};
    ZKV::ZKVa_GetFrameLen(bytes.data(), int(bytes.size()), &length, &second, &kind);
    ZKV::ZKVa_GetTimestamp(bytes.data(), int(bytes.size()), &t, &date);
    if (bytes.size() >= 4) ZKV::ZKV_IsFrameHead(bytes.data());

    // The bytes as a recording's head, a packet header anywhere in it, and a group head.
    if (const auto head = ZKV::checkZkvFileHead(bytes)) {
        if (head->firstPacket > bytes.size()) std::abort();
        for (size_t at = head->firstPacket; at < bytes.size();) {
            const auto packet = ZKV::parseZkvPacketHeader(bytes.subspan(at));
            if (!packet) break;
            if (packet->size > ZKV::PB_MAX_H2_SIZE || packet->size > bytes.size() - at) std::abort();
            if (packet->length > bytes.size() - at - packet->size) break;
            at += packet->size + packet->length;
        }
    }
    for (size_t at = 0; at < bytes.size() && at < 64; ++at) {
        const auto packet = ZKV::parseZkvPacketHeader(bytes.subspan(at));
        if (packet && packet->size > bytes.size() - at) std::abort();
    }
    if (const auto group = ZKV::LoadGRPHead1(bytes); group && group->recordsOffset > bytes.size()) std::abort();
    return 0;
}
