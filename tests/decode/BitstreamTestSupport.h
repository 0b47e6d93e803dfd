// Shared by the bitstream tests: a bit writer for hand-made headers, emulation prevention,
// Annex-B assembly and splitting, and streams made by ffmpeg with ffprobe's picture size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/decode/StreamFiles.h"

namespace bitstream_test {

using Bytes = std::vector<uint8_t>;

// Writes bits most significant first, as a header's RBSP.
class BitWriter {
public:
    void u(int n, uint64_t value);  // n = 0..64
    void ue(uint64_t value);        // up to 2^32 - 1
    void se(int64_t value);
    // A prefix of `zeros` zero bits, a 1 and `zeros` suffix bits of `suffix` (for codes longer
    // than any valid one).
    void longCode(int zeros, uint64_t suffix);
    // rbsp_stop_one_bit and zero bits to the byte boundary.
    void trailing();
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 8;  // bits used in the last byte
};

// Inserts an emulation-prevention 0x03 after each two zero bytes followed by 0..3.
Bytes escape(const Bytes& rbsp);

// A NAL unit: header bytes followed by the escaped RBSP.
Bytes nal(const Bytes& header, const Bytes& rbsp);

// Each unit behind a four-byte start code.
Bytes annexB(const std::vector<Bytes>& units);

// The units of an Annex-B buffer (without their start codes), in order.
std::vector<Bytes> splitUnits(const Bytes& stream);

// Bytes + bytes.
Bytes operator+(const Bytes& a, const Bytes& b);

struct Stream {
    std::string path;
    int width = 0, height = 0;  // as ffprobe reports them
    std::vector<decode_tool::AccessUnit> units;
};

// Makes `name` with ffmpeg from a test picture of `size` ("WxH"), `frames` frames, with the
// encoder arguments `args`, and reads it back as access units (stream type 8, 12 or 1).
const Stream& stream(const std::string& name, const std::string& size, int frames, const std::string& args,
                     int streamType);

// Picture types ffprobe reports ('I', 'P', 'B'), in the order of the frames in the file.
std::string pictureTypesInFileOrder(const std::string& path);

}  // namespace bitstream_test
