// Recordings for the clip cutter's tests and benchmark: channels of encoded pictures (and µ-law
// sound on the first) interleaved frame by frame, written by the recording writer of the
// stream readers, as a download would write them.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stream/readers/ZKVReader.h"
#include "tools/decode/StreamFiles.h"

namespace cuttertest {

struct Channel {
    int number = 1;
    int width = 0, height = 0;
    const std::vector<decode_tool::AccessUnit>* units = nullptr;
};

struct RecordingSpec {
    std::vector<Channel> channels;
    const std::vector<uint8_t>* ulaw = nullptr;  // 320 bytes per picture of the first channel
    int frames = 0;                              // pictures per channel, 25 a second
    int year = 2024, month = 1, day = 2, hour = 3, minute = 4;  // the first picture's date, second 0
    bool index = true;
    bool group = false;                          // also the group index, ".grp"
    int videoCodec = 2;                          // the media record's codec: 2 H.264, 3 H.265
    // When set: frame information blocks, picture i's play-mode status at byte 1.
    std::vector<uint8_t> statuses;
};

// Writes `path` (".zkv") and, unless told not to, its ".idx". False when a write failed.
inline bool writeRecording(const std::string& path, const RecordingSpec& spec) {
    auto reader = std::make_unique<ZKV::ZKVDWReader1>();
    if (!reader->CreateMediaData()) return false;
    ZKV::MediaData* media = reader->media();
    ZKV::MediaDataRec& r = *media->rec;
    std::strcpy(r.address, "192.168.1.20");
    std::strcpy(r.userName, "admin");
    r.deviceKind = 8;
    r.videoCodec = spec.videoCodec;
    r.audioSources = spec.ulaw ? 1 : 0;
    r.audioKind = 6;
    r.recordChannel = uint8_t(spec.channels.front().number);
    FILE* zkv = std::fopen(path.c_str(), "w+b");
    const std::string idxPath = path.substr(0, path.size() - 3) + "idx";
    FILE* idx = spec.index ? std::fopen(idxPath.c_str(), "w+b") : nullptr;
    FILE* grp = spec.group ? std::fopen((path.substr(0, path.size() - 3) + "grp").c_str(), "w+b") : nullptr;
    bool ok = zkv && (idx || !spec.index) && (grp || !spec.group);
    r.serverTimeMode = spec.statuses.empty() ? 0 : 1;
    std::vector<uint8_t> held;
    for (int i = 0; ok && i < spec.frames; ++i) {
        const int ms = i * 40;
        SYSTEMTIMERec date{};
        date.wYear = int16_t(spec.year), date.wMonth = int16_t(spec.month), date.wDay = int16_t(spec.day);
        date.wHour = int16_t(spec.hour), date.wMinute = int16_t(spec.minute + ms / 60000);
        date.wSecond = int16_t(ms / 1000 % 60), date.wMilliseconds = int16_t(ms % 1000);
        r.frameDateValid = 1;
        r.frameDate = date;
        const uint32_t ts = 1000 + uint32_t(ms);
        if (!spec.statuses.empty()) r.frameInfo[1] = spec.statuses[size_t(i) % spec.statuses.size()];
        for (size_t c = 0; ok && c < spec.channels.size(); ++c) {
            const Channel& ch = spec.channels[c];
            const auto& unit = (*ch.units)[size_t(i) % ch.units->size()];
            held = unit.data;
            r.recordChannel = uint8_t(ch.number);
            r.frameIsVideo = 1;
            r.width = uint16_t(ch.width), r.height = uint16_t(ch.height);
            r.videoFrame = held.data();
            r.dwImageStrmLen = uint32_t(held.size());
            r.frameType = unit.key ? 1 : 2;
            r.nImageTimeStampItva = i == 0 ? 0 : 40;
            r.dwImageCurrTimeStamp = ts;
            r.playbackTimeStamp = ts;
            ok = reader->Record(path.c_str(), zkv, idx, grp, media) == 1;
            if (ok && c == 0 && spec.ulaw && spec.ulaw->size() >= size_t(i + 1) * 320) {
                held.assign(spec.ulaw->begin() + i * 320, spec.ulaw->begin() + (i + 1) * 320);
                r.frameIsVideo = 0;
                r.audioFrame = held.data();
                r.dwAudioStrmLen = 320;
                r.dwAudioCurrTimeStamp = ts;
                ok = reader->Record(path.c_str(), zkv, idx, grp, media) == 1;
            }
        }
    }
    ok = ok && reader->EndRecord(zkv, grp, media) == 1;
    if (grp) std::fclose(grp);
    if (zkv) std::fclose(zkv);
    if (idx) std::fclose(idx);
    return ok;
}

}  // namespace cuttertest
