// Fuzzes the legacy stream's unit framing: the bytes go through the receive buffer in pieces
// of varying size and come out as frames through GetFrame. Input: one byte of stream facts
// (header form, stream format), one byte seeding the piece sizes, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream/legacy/CKorvelStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t facts = data[0];
    uint32_t seed = data[1] | 1u;
    data += 2;
    size -= 2;
    auto* stream = static_cast<CKorvelStream*>(CreateIKorvelStream());
    tagStreamSession& s = stream->PrepareStream(facts & 3);
    s.newHeader = (facts >> 2) & 1;
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = 1 + (seed >> 16) % KorvelFrameState::kReceiveCapacity;
        const size_t n = piece < size - at ? piece : size - at;
        std::memcpy(s.frame.receive, data + at, n);
        stream->SetRecvLength(static_cast<int>(n));
        at += n;
        for (int result = 1; result != 0;) {
            const uint8_t* frame = nullptr;
            uint32_t length = 0;
            tagStreamFrameInfo info;
            result = stream->GetFrame(&frame, &length, &info);
            if (result == 1 && length > 0) {
                // The frame lies inside the frame buffer.
                volatile uint8_t touch = frame[0] ^ frame[length - 1];
                (void)touch;
            }
        }
    }
    stream->Release();
    return 0;
}
