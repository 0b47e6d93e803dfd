/*
 * Computes MD5 digests through OpenSSL's EVP interface and writes them as hexadecimal text. The
 * two hex helpers hand their text to digestOf, which runs MD5Init, MD5Update and MD5Final in that
 * order on a context on the stack, and then spell the digest with writeHex. A null evp marks a
 * context as failed or finished, so a later update or final step on it answers 0.
 */
#include "compat/md5.h"

#include <openssl/evp.h>

#include <cstring>

extern "C" int MD5Init(MD5Context* context) {
    std::memset(context, 0, sizeof *context);
    context->evp = EVP_MD_CTX_new();
    if (!context->evp) return 0;
    if (EVP_DigestInit_ex(context->evp, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(context->evp);
        context->evp = nullptr;
        return 0;
    }
    return 1;
}

extern "C" int MD5Update(MD5Context* context, const unsigned char* input, uint32_t length) {
    if (!context->evp) return 0;
    const uint32_t before = context->count[0];
    // The shift loses the top three bits of length, and length >> 29 adds them to the high word. A
    // piece of 0x40000000 bytes adds 0 here and 2 there, which is 2^33 bits.
    context->count[0] += length << 3;
    if (context->count[0] < before) ++context->count[1];
    context->count[1] += length >> 29;
    if (length == 0) return 1;
    if (EVP_DigestUpdate(context->evp, input, length) != 1) {
        // Poison the context so MD5Final reports the failure instead of a wrong digest.
        EVP_MD_CTX_free(context->evp);
        context->evp = nullptr;
        return 0;
    }
    return 1;
}

extern "C" int MD5Final(MD5Context* context) {
    std::memset(context->digest, 0, sizeof context->digest);
    if (!context->evp) return 0;
    unsigned int size = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    const bool ok = EVP_DigestFinal_ex(context->evp, digest, &size) == 1 && size == sizeof context->digest;
    // The state is released whether or not the digest succeeded, so a second MD5Final finds null
    // and answers 0.
    EVP_MD_CTX_free(context->evp);
    context->evp = nullptr;
    if (!ok) return 0;
    std::memcpy(context->digest, digest, sizeof context->digest);
    return 1;
}

namespace {

// Digest of the text's bytes before its NUL; false when OpenSSL failed.
bool digestOf(const char* text, MD5Context& context) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    if (!MD5Init(&context)) return false;
    // Fed in pieces, as the update step counts in 32 bits.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t done = 0; done < length;) {
        const size_t piece = length - done < 0x40000000u ? length - done : 0x40000000u;
        // The result can go unchecked because a failed update leaves evp null, which makes
        // MD5Final answer 0.
        MD5Update(&context, p + done, static_cast<uint32_t>(piece));
        done += piece;
    }
    return MD5Final(&context) == 1;
}

void writeHex(const unsigned char* bytes, int n, const char* digits, char* out) {
    for (int i = 0; i < n; ++i) {
        // High nibble first: byte 0x3C gives '3', then 'C'.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * n] = '\0';
}

}  // namespace

// On a digest failure both helpers write the empty text, which matches no digest.
extern "C" void md5_hex_upper(const char* text, char* out, int n) {
    if (n <= 0) return;
    if (n > 16) n = 16;
    MD5Context context;
    if (!digestOf(text, context)) {
        out[0] = '\0';
        return;
    }
    writeHex(context.digest, n, "0123456789ABCDEF", out);
}

extern "C" void md5_hex_lower(char* out, const char* text) {
    MD5Context context;
    if (!digestOf(text, context)) {
        out[0] = '\0';
        return;
    }
    writeHex(context.digest, 16, "0123456789abcdef", out);
}
