// Shared by the engine tests: a download block for the devsim recorder.
#pragma once

#include <cstring>

#include "playback/engine/ZKVPB.h"

namespace enginetest {

// The usual account on 127.0.0.1:port, an hour from 2024-01-02 03:04:05, channels "1,2".
inline tagZKVPB_DL recorderBlock(int port) {
    tagZKVPB_DL dl{};
    std::strcpy(dl.Username, "admin");
    std::strcpy(dl.Password, "admin123");
    std::strcpy(dl.IP, "127.0.0.1");
    dl.port = uint16_t(port);
    std::strcpy(dl.StartTime, "2024/01/02 03:04:05");
    std::strcpy(dl.EndTime, "2024/01/02 04:04:05");
    dl.HDDLimit = 64;
    dl.HDD = 255;
    dl.video_NbrOfSources = -7;
    dl.ch = "1,2";
    return dl;
}

}  // namespace enginetest
