// The recording file's main header: its fields, and the extension items by flag, read only as
// far as the bytes go.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "stream/readers/ZkvHeader.h"

namespace {

// Recording headers are built byte by byte in memory and then parsed whole, cut short, or by way
// of a temporary file. All numbers are little-endian. The fixed part takes 80 bytes, and the
// optional items follow back to back without tags, so an item's place depends on which flags
// before it are set. The order of the conditions in header() is therefore the file layout and must
// match the order in which the parser steps through it.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void append32(std::vector<uint8_t>& b, uint32_t v) {
    // The vector grows first because put32 overwrites existing bytes and does not check the size.
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// A header with `flags` and its extension items (wrap point, reserved/channel bits, text,
// duration, channel), as a writer lays them out.
std::vector<uint8_t> header(uint32_t flags, uint32_t channelBits = 0) {
    std::vector<uint8_t> b(80);
    put16(b, 0, ZKV::kZkvMagic);
    b[4] = 'Q', b[5] = 'R', b[6] = 'D', b[7] = 'K';
    put32(b, 40, 1000), put32(b, 44, 9000), put32(b, 48, 250);
    b[52] = 10, b[53] = 0, b[54] = 0, b[55] = 7;
    put16(b, 56, 44);
    b[58] = 2, b[59] = 1;
    const char user[] = "admin";
    // Copied without its terminator; the zero bytes left before the flags at offset 76 end the
    // name.
    std::copy(user, user + 5, b.begin() + 60);
    put32(b, 76, flags);
    // The wrap point takes eight bytes, the value and a zero word, so whatever follows it starts
    // at offset 88.
    if (flags & ZKV::kZkvExtWrapPoint) append32(b, 0x02D82D82), append32(b, 0);
    if (flags & ZKV::kZkvExtReserved) append32(b, channelBits);
    // A 16-bit length of 3, then the characters without a terminator.
    if (flags & ZKV::kZkvExtText) b.insert(b.end(), {3, 0, 'a', 'b', 'c'});
    if (flags & ZKV::kZkvExtDuration) append32(b, 60000);
    if (flags & ZKV::kZkvExtChannel) b.push_back(5);
    // The length is known only once the items are in place. The two 0xFF bytes added afterwards
    // lie outside it, as data that follows the header.
    put16(b, 2, uint16_t(b.size()));
    b.insert(b.end(), {0xFF, 0xFF});
    return b;
}

TEST(ZkvHeader, MainFields) {
    const auto h = ZKV::parseZkvMainHeader(header(0x22));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->magic, 0x5A4B);
    EXPECT_EQ(h->headerLength, 80 + 8 + 1);
    EXPECT_EQ(h->productTag, "QRDK");
    EXPECT_EQ(h->startTimestamp, 1000u);
    EXPECT_EQ(h->endTimestamp, 9000u);
    EXPECT_EQ(h->frameCount, 250u);
    EXPECT_EQ(h->deviceAddress[3], 7);
    EXPECT_EQ(h->headerVersion, 44);
    EXPECT_EQ(h->streamFormat, 2);
    EXPECT_EQ(h->userName, "admin");
    EXPECT_EQ(h->wrapPoint, 0x02D82D82u);
    EXPECT_EQ(h->channel, 5);
    EXPECT_FALSE(h->reserved);
    EXPECT_FALSE(ZKV::parseZkvMainHeader(std::vector<uint8_t>(79))) << "shorter than the main header";
}

TEST(ZkvHeader, ExtensionItemsAsATable) {
    struct Case {
        const char* what;
        uint32_t flags;
        size_t cut;  // bytes kept (0: all)
        std::optional<uint32_t> channels;
        std::optional<std::string> text;
        std::optional<uint32_t> duration;
        std::optional<uint8_t> channel;
    };
    // The cuts fall inside an item: 84 is halfway through the wrap point, 90 is two bytes into the
    // channel bits at 88, and 87 leaves one character of a three-character text. Parsing still
    // succeeds each time, and items complete before the cut keep their values, as the channel bits
    // do in the last row.
    const Case cases[] = {
        {"the writer's usual: wrap point only", 0x02, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"channel bits after the wrap point", 0x06, 0, 0x5u, std::nullopt, std::nullopt, std::nullopt},
        {"channel bits straight after the header", 0x04, 0, 0x5u, std::nullopt, std::nullopt, std::nullopt},
        {"the marker takes no bytes", 0x05, 0, 0x5u, std::nullopt, std::nullopt, std::nullopt},
        {"every item", 0x3F, 0, 0x5u, "abc", 60000u, 5},
        {"cut inside the wrap point", 0x06, 84, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"cut inside the channel bits", 0x06, 90, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a text longer than the file", 0x0C, 80 + 4 + 2 + 1, 0x5u, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = header(c.flags, 0x5);
        // The length field still states the full size, so the parser has to go by the bytes it
        // really has.
        if (c.cut) bytes.resize(c.cut);
        const auto h = ZKV::parseZkvMainHeader(bytes);
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(h->reserved, c.channels) << c.what;
        EXPECT_EQ(h->text, c.text) << c.what;
        EXPECT_EQ(h->duration, c.duration) << c.what;
        EXPECT_EQ(h->channel, c.channel) << c.what;
    }
}

TEST(ZkvHeader, ChannelBitsOfAFile) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zkv_header_test.zkv";
    auto write = [&](const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        // A failed ASSERT leaves only this lambda, and the test body carries on after the call.
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // 99 shows whether the call wrote anything. True means that the file could be opened, not that
    // channel bits were found, so a caller has to preset the variable to tell the two apart.
    uint32_t channels = 99;
    write(header(0x06, 0x7));
    EXPECT_TRUE(ZKV::readZkvChannelBits(path, channels));
    EXPECT_EQ(channels, 0x7u);
    channels = 99;
    write({1, 2, 3});
    EXPECT_TRUE(ZKV::readZkvChannelBits(path, channels)) << "a short file opens, and gives nothing";
    EXPECT_EQ(channels, 99u);
    std::filesystem::remove(path);
    EXPECT_FALSE(ZKV::readZkvChannelBits(path, channels));
    EXPECT_FALSE(ZKV::readZkvChannelBits("", channels));
}

}  // namespace
