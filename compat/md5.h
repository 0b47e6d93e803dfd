// MD5 digests (RFC 1321) of short texts, written as hexadecimal text. The digest itself is
// computed by OpenSSL; this keeps the RFC's step names and the two text forms the callers use.
#pragma once

#include <stdint.h>

struct evp_md_ctx_st;

// Begun by MD5Init, fed by MD5Update, finished by MD5Final, which stores the digest in `digest`
// and releases the OpenSSL state. A context that is initialised must be finished.
struct MD5Context {
    uint32_t count[2];         // message length in bits, low word first
    unsigned char digest[16];  // the finished digest, valid after MD5Final answered 1
    evp_md_ctx_st* evp;        // OpenSSL's running state; null when it could not be set up
};

extern "C" {

// Each answers 1, or 0 when OpenSSL could not set up or run the digest (MD5Final then zeroes
// `digest`). A failure in MD5Init or MD5Update makes MD5Final fail too.
int MD5Init(MD5Context* context);
int MD5Update(MD5Context* context, const unsigned char* input, uint32_t length);
int MD5Final(MD5Context* context);

// Writes the first `n` (0..16) digest bytes of MD5(text) as 2n upper-case hex digits and a NUL;
// `out` holds 2n + 1 characters. n = 0 writes nothing; n above 16 counts as 16.
void md5_hex_upper(const char* text, char* out, int n);
// Writes all 16 digest bytes of MD5(text) as 32 lower-case hex digits and a NUL into out[33].
void md5_hex_lower(char* out, const char* text);

}  // extern "C"
