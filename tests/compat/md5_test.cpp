/*
 * Checks the MD5 functions against fixed digests, against the system's md5sum and against each
 * other. hexLower wraps the one-shot lower-case form and serves as the reference for the
 * upper-case form and for the stepwise MD5Init, MD5Update, MD5Final sequence. Output buffers are
 * filled with a marker character where the tests must show how far a function writes.
 */
#include "compat/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hexLower(const std::string& text) {
    // 16 digest bytes give 32 hex digits, plus one place for the terminator. The text is passed as
    // a C string, so it must not contain a NUL byte.
    char out[33];
    md5_hex_lower(out, text.c_str());
    return out;
}

// The digest as the system's md5sum prints it.
std::string md5sumOf(const std::string& text) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/vm_md5_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // Failures are returned as text that cannot equal a digest, so the comparison in the caller
    // fails and shows the reason.
    std::string digest = written ? "" : "write failed";
    if (written) {
        FILE* pipe = popen((std::string("md5sum ") + path).c_str(), "r");
        char line[128] = {};
        // md5sum prints the digest first and the file name after it, so the first 32 characters
        // are the digits.
        if (pipe && std::fgets(line, sizeof line, pipe)) digest.assign(line, 32);
        if (pipe) pclose(pipe);
    }
    unlink(path);
    return digest;
}

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexLower(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5, AgreesWithMd5sum) {
    // Padding takes one byte and the length field eight. 55 bytes plus 9 fill a 64-byte block
    // exactly, 56 spill into a second block, and 64 leave the padding a block of its own.
    const std::string texts[] = {
        "user=admin&session=12345",
        std::string(55, 'x'),  // block-boundary lengths around the length field
        std::string(56, 'x'),
        std::string(64, 'x'),
        std::string(1000, 'q') + "tail",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",  // UTF-8 bytes are hashed as they are
        "line1\nline2\r\n",
    };
    for (const std::string& text : texts) EXPECT_EQ(hexLower(text), md5sumOf(text)) << text.size() << " bytes";
}

TEST(Md5, UpperCaseFormIsAPrefixOfTheSameDigits) {
    const std::string text = "83920417OK";
    std::string lower = hexLower(text);
    for (char& c : lower) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    char full[33];
    // The last argument counts digest bytes, not characters: 16 gives all 32 digits. Unlike
    // md5_hex_lower, this function takes the text first and the buffer second.
    md5_hex_upper(text.c_str(), full, 16);
    EXPECT_EQ(std::string(full), lower);

    // Ten bytes give 20 digits at 0 to 19 and the terminator at 20, which leaves index 21 to show
    // any write too far.
    char ten[22];
    std::fill(std::begin(ten), std::end(ten), '#');
    md5_hex_upper(text.c_str(), ten, 10);
    EXPECT_EQ(std::string(ten), lower.substr(0, 20));
    EXPECT_EQ(ten[21], '#') << "nothing past 2n + 1 characters";

    char one[4] = {'#', '#', '#', '#'};
    md5_hex_upper("", one, 1);
    EXPECT_EQ(std::string(one), "D4");
    EXPECT_EQ(one[3], '#');
}

TEST(Md5, UpperWithZeroBytesLeavesOutUntouched) {
    char out[4] = {'#', '#', '#', '#'};
    // With a count of zero or less not even a terminator is written, so the caller's buffer keeps
    // its old content.
    md5_hex_upper("abc", out, 0);
    md5_hex_upper("abc", out, -3);
    EXPECT_EQ(std::string(out, 4), "####");
}

TEST(Md5, StepsFedInPiecesGiveTheOneShotDigest) {
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over for a longer block";
    MD5Context context;
    ASSERT_EQ(MD5Init(&context), 1);
    // The text has 74 bytes, so steps of 7 end with a piece of 4, and the tenth piece, bytes 63 to
    // 69, crosses the 64-byte block boundary.
    for (size_t at = 0; at < text.size(); at += 7) {
        const size_t n = std::min<size_t>(7, text.size() - at);
        ASSERT_EQ(MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data() + at), uint32_t(n)), 1);
    }
    // An empty update may come with a null pointer and must change nothing, as the count and the
    // digest below confirm.
    ASSERT_EQ(MD5Update(&context, nullptr, 0), 1);
    // The count is kept in bits, low word first: 74 bytes make 592.
    EXPECT_EQ(context.count[0], uint32_t(text.size() * 8));
    EXPECT_EQ(context.count[1], 0u);
    ASSERT_EQ(MD5Final(&context), 1);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands on hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", context.digest[i]);
    EXPECT_EQ(std::string(hex), hexLower(text));
}

}  // namespace
