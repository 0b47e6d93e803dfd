/*
 * Builds bitstreams by hand and fetches real ones made by ffmpeg. Hand-made headers go from
 * BitWriter's bits through nal, which escapes the payload, to annexB, which puts start codes
 * between units; splitUnits takes such a buffer apart again. Encoded streams come from stream,
 * which relies on decode_test for the file and the ffprobe answer and keeps the parsed result for
 * the life of the process. The order of pictures in a file is worked out separately, from packet
 * positions.
 */
#include "tests/decode/BitstreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/decode/DecodeTestSupport.h"

namespace bitstream_test {

void BitWriter::u(int n, uint64_t value) {
    for (int i = n - 1; i >= 0; --i) {
        // used_ starts at 8 with no bytes, so the first bit appends a byte before back() is
        // touched. After a full byte it stays 8, so no empty byte is left at the end.
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        ++used_;
    }
}

// Exp-Golomb: as many zeros as there are bits after the leading 1 of value + 1, then that number.
// 4 gives code 5 (101), bits 2, written as 00101.
void BitWriter::ue(uint64_t value) {
    const uint64_t code = value + 1;
    int bits = 0;
    while ((code >> bits) > 1) ++bits;
    u(bits, 0);
    u(bits + 1, code);
}

// Maps signed to unsigned by turns: 0, 1, -1, 2 become 0, 1, 2, 3.
void BitWriter::se(int64_t value) { ue(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value)); }

void BitWriter::longCode(int zeros, uint64_t suffix) {
    for (int i = 0; i < zeros; ++i) u(1, 0);
    u(1, 1);
    // Suffix positions from 64 up are written as 0, since shifting a 64-bit value that far is
    // undefined.
    for (int i = zeros - 1; i >= 0; --i) u(1, i < 64 ? (suffix >> i) & 1 : 0);
}

void BitWriter::trailing() {
    u(1, 1);
    if (used_ != 8) u(8 - used_, 0);
}

Bytes escape(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // 00 00 01 becomes 00 00 03 01. The inserted 3 ends the zero run, so four zeros become 00
        // 00 03 00 00.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

Bytes nal(const Bytes& header, const Bytes& rbsp) { return header + escape(rbsp); }

Bytes annexB(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<Bytes> splitUnits(const Bytes& s) {
    std::vector<Bytes> units;
    std::vector<std::pair<size_t, size_t>> codes;  // start code offset, payload offset
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero just before 00 00 01 belongs to a four-byte start code, so the previous unit
            // must end ahead of it.
            size_t begin = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            codes.push_back({begin, i + 3});
            i += 2;
        }
    }
    for (size_t k = 0; k < codes.size(); ++k) {
        size_t end = k + 1 < codes.size() ? codes[k + 1].first : s.size();
        units.emplace_back(s.begin() + static_cast<ptrdiff_t>(codes[k].second), s.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

Bytes operator+(const Bytes& a, const Bytes& b) {
    Bytes out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

const Stream& stream(const std::string& name, const std::string& size, int frames, const std::string& args,
                     int streamType) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Stream>> streams;
    std::lock_guard guard(lock);
    // Only the name is the key: a later call with the same name gets the first stream, whatever
    // its other arguments. The reference stays valid until exit.
    auto& slot = streams[name];
    if (!slot) {
        slot = std::make_unique<Stream>();
        slot->path = decode_test::makeFile(name, "-f lavfi -i testsrc2=s=" + size + ":r=25 -frames:v " +
                                                     std::to_string(frames) + " " + args);
        std::string out = decode_test::runCached("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                           "-of csv=p=0 " + slot->path);
        char comma = 0;
        std::istringstream(out) >> slot->width >> comma >> slot->height;
        std::string error;
        EXPECT_TRUE(decode_tool::readAccessUnits(slot->path, streamType, slot->units, error)) << error;
    }
    return *slot;
}

std::string pictureTypesInFileOrder(const std::string& path) {
    std::string out = decode_test::runCached("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos,pict_type "
                                       "-of csv=p=0 " + path);
    std::vector<std::pair<long, char>> frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "pkt_pos,pict_type" in the order of the fields asked for as ffprobe prints them.
        auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        std::string a = line.substr(0, comma), b = line.substr(comma + 1);
        // The field that does not begin with a digit is taken as the picture type, so either
        // column order works.
        if (!b.empty() && !std::isdigit(static_cast<unsigned char>(b[0]))) frames.push_back({std::stol(a), b[0]});
        else if (!a.empty()) frames.push_back({std::stol(b), a[0]});
    }
    // Sorting by byte position turns ffprobe's output order into the order of storage.
    std::sort(frames.begin(), frames.end());
    std::string types;
    for (auto& f : frames) types += f.second;
    return types;
}

}  // namespace bitstream_test
