// Reading the legacy device's unit stream: the receive buffer, the unit headers (old and new
// form) and the frame assembly state. Each unit is a binary header and its data; a unit whose
// data begins with a frame start is one whole frame, any other unit is dropped.
#pragma once

#include <cstdint>

#include "decode/SystemTimeRec.h"

// The frame assembly buffer: 71,680 data bytes; a frame holds at most 71,679.
struct KorvelFrameBuffer {
    static constexpr uint32_t kCapacity = 71680;
    static constexpr uint32_t kMaxFrame = kCapacity - 1;
    uint8_t data[kCapacity] = {};
    uint32_t assembled = 0;  // bytes of the current frame
};

// The values of the last unit header. A field a header does not carry keeps the value of an
// earlier unit.
struct KorvelUnitHeader {
    uint32_t flags = 0;
    uint32_t dataLength = 0;
    uint32_t headerLength = 0;
    uint32_t total = 0;  // header and data
    uint8_t block[16] = {};
    uint8_t valueE = 0;
    uint8_t valueF = 0;
    uint8_t valueD = 0;
    uint8_t nibbleHigh = 0;
    uint8_t nibbleLow = 0;
    uint8_t attribute = 0;
    uint8_t extensionValue = 0;
    uint16_t valueA = 0;
    uint16_t valueB = 0;
    uint16_t valueC = 0;
    uint16_t valueG = 0;
    uint16_t valueH = 0;
    uint16_t sequence = 0;
    uint32_t timeCounterMs = 0;
    bool hasQuality = false;  // this unit carried a quality
    uint8_t quality = 0;
    bool hasTime = false;  // this unit carried a date
    SYSTEMTIMERec time;
    bool hasLength = false;  // this unit carried its data length
};

// The unit-reading state of a session; starts zeroed with each Connect.
struct KorvelFrameState {
    static constexpr int kReceiveCapacity = 2000;
    uint8_t receive[kReceiveCapacity] = {};
    int fill = 0;
    int readPosition = 0;

    int phase = 0;         // 0 reading a unit header, 1 reading its data
    uint32_t wanted = 0;   // bytes still wanted in this phase
    uint32_t unitOffset = 0;  // bytes of the current unit in the frame buffer
    // After a bad unit: looking for the next unit whose data begins with a frame start; the
    // candidate header starts at `resyncStart` in the frame buffer.
    bool resync = false;
    uint32_t resyncStart = 0;
    KorvelUnitHeader unit;

    bool frameReady = false;
    const uint8_t* frameData = nullptr;
    uint32_t frameLength = 0;
    uint32_t frameCounter = 0;
    bool skip = false;
    uint16_t previousSequence = 0;
    uint16_t currentSequence = 0;
    uint32_t previousTime = 0;
    uint32_t currentTime = 0;
    uint32_t timeDifference = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t codingType = 0;  // MPEG-4: 1 intra, 2 other
};

enum class KorvelHeaderParse { Done, Short, Bad };

// Parses the unit header at `bytes` of which `available` have arrived. Done: `unit` holds the
// header's values (fields it lacks keep theirs). Short: `*needed` is the number of bytes the
// header needs at least, more than `available`; `unit` is untouched. Bad: not a header.
KorvelHeaderParse KorvelParseUnitHeader(const uint8_t* bytes, uint32_t available, bool newFormat,
                                        KorvelUnitHeader& unit, uint32_t* needed);

// The first data bytes of a unit that begin a frame: a JPEG start with an APP0, DQT, DHT, SOF0
// or COM marker, an MPEG start code, an H.264 start code, or 00 00 Cx/Dx/Ex 01.
bool KorvelIsFrameStart(const uint8_t* data, uint32_t length);

// The picture scan of a frame of `format` (2 MPEG-4: the VOP coding type, 3 Motion JPEG: the
// SOF0 size; others need none). 1, or 0 when the frame has no VOP start or no SOF0.
int KorvelScanPicture(int format, const uint8_t* data, uint32_t length, KorvelFrameState& state);

// Up to `wanted` bytes from the receive buffer into `out`; the count taken.
uint32_t KorvelTakeBytes(KorvelFrameState& state, uint8_t* out, uint32_t wanted);

// Consumes the receive buffer until a frame is ready (state.frameReady, state.frameData and
// state.frameLength) or the buffer is empty: 1; -4 for a bad unit, -5 for a unit too long for
// the frame buffer. After -4 or -5 the framing looks for the next unit whose data begins with a
// frame start. `sessionQuality` takes a unit's quality.
int KorvelAssemble(KorvelFrameState& state, KorvelFrameBuffer& buffer, bool newHeader, int streamFormat,
                   uint8_t* sessionQuality);
