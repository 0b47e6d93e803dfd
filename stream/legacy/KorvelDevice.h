// What the RS-485 commands and the CGI emulation need of a legacy stream: its session and its
// request engine. CKorvelStream is the one implementation.
#pragma once

#include <cstdint>

#include "stream/legacy/KorvelSession.h"

class KorvelSerial;

class KorvelDevice {
public:
    virtual ~KorvelDevice() = default;
    // Null before the first Connect and after Disconnect.
    virtual tagStreamSession* session() = 0;
    // 1 H.264, 2 MPEG-4, 3 Motion JPEG; 0 before the first Connect.
    virtual int streamFormat() const = 0;
    // One request on a fresh connection: 1 (reply in `reply`, its length in `*replyLength`),
    // 0 on failure, or the device's status as a negative code (201..216 -> -1..-16, 401 -> -2).
    // Time-outs in seconds; body, reply and replyLength may be null.
    virtual int HttpRequest(const char* path, const uint8_t* body, int bodyLength, uint8_t* reply, int capacity,
                            int* replyLength, int sendTimeoutSec, int recvTimeoutSec) = 0;
    // Reads the configuration block of `option` into `buffer` (in: its capacity, out: the
    // reply's length); 1 or 0.
    virtual int SendControlCGI(int option, uint8_t* buffer, int* length) = 0;
    // Writes `record` of `*length` bytes as the block of `option`; 1 or 0.
    virtual int SetControlCGI(int option, uint8_t* record, int* length) = 0;
    // The 44-byte "INF" and 36-byte "SYSTEM" replies read with the device information.
    virtual const uint8_t* infReply() const = 0;
    virtual const uint8_t* systemReply() const = 0;
    // The stream's RS-485 command state.
    virtual KorvelSerial& serial() = 0;
};
