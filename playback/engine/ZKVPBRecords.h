// The records the engine hands to its callbacks: one picture, one block of sound.
#pragma once

#include <cstdint>

#include "decode/SystemTimeRec.h"

// A decoded picture; valid only during the image callback.
struct tagZKVPB_Image {
    uint8_t* pixels;     // null when the host's hardware decoder took the frame
    int32_t width;       // coded size; -1 when the hardware decoder took the frame
    int32_t height;
    int32_t outWidth;    // size of the picture in `pixels`
    int32_t outHeight;
    uint8_t dvrLoad;
    uint8_t percent;
    uint8_t dateValid;
    uint8_t date2Valid;
    uint16_t sequence;
    uint8_t channel;
    uint8_t fieldFlag;   // 255: not a two-field frame
    uint32_t frameIndex;
    SYSTEMTIMERec date;
    SYSTEMTIMERec date2;
    SYSTEMTIMERec endDate;
    char file[260];
    char title[768];
    uint8_t extra;
    uint8_t multi[32];   // multi-channel block: [1] status, [2] multi-channel mark, word 5 picture classes
    uint8_t multiTime[8];
    uint8_t reserved1;
    uint8_t reserved2[16];
    uint8_t streamFormat;
};

// One block of 16-bit mono PCM at 8 kHz; valid only during the audio callback.
struct tagZKVPB_Audio {
    uint8_t* data;
    uint32_t length;  // bytes
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 8000;
    uint32_t byteRate = 16000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint8_t zeros[8] = {};
};
