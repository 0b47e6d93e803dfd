// Reading the legacy device's unit stream: the receive buffer, the unit headers (old and new
// form) and the frame assembly state.
#pragma once

#include <cstdint>

// The frame assembly buffer: 71,680 data bytes; a frame holds at most 71,679.
struct KorvelFrameBuffer {
    static constexpr uint32_t kCapacity = 71680;
    uint8_t data[kCapacity] = {};
    uint32_t assembled = 0;  // bytes of the current frame
};

// The unit-reading state of a session; starts zeroed with each Connect.
struct KorvelFrameState {
    static constexpr int kReceiveCapacity = 2000;
    uint8_t receive[kReceiveCapacity] = {};
    int fill = 0;
    int readPosition = 0;
};
