// Recordings made hostile after they were written, for the engine's readers of recording files.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "stream/readers/ZkvRecord.h"
#include "tests/decode/DecodeTestSupport.h"

namespace cuttertest {

// Packet `n` (1-based, by the index) of a recording claims `length` bytes; its checksum is made
// right again, so only the length is hostile.
inline void claimLength(const std::string& zkv, uint32_t n, uint32_t length) {
    const auto index = decode_test::readFile(zkv.substr(0, zkv.size() - 3) + "idx");
    ASSERT_GE(index.size(), n * ZKV::kZkvIndexRecordSize);
    const uint32_t offset = ZKV::decodeZkvIndexRecord(index.data() + (n - 1) * ZKV::kZkvIndexRecordSize).offset;
    std::vector<uint8_t> bytes = decode_test::readFile(zkv);
    const auto header = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bytes).subspan(offset));
    ASSERT_TRUE(header);
    uint8_t* h = bytes.data() + offset;
    std::memcpy(h + 8, &length, 4);  // behind the flags word and the frame number
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 < header->size; ++i) sum += h[i];
    h[header->size - 4] = uint8_t(sum), h[header->size - 3] = uint8_t(sum >> 8);
    ASSERT_TRUE(ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bytes).subspan(offset))) << "the checksum holds";
    FILE* f = std::fopen(zkv.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline long peakKilobytes() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

}  // namespace cuttertest
