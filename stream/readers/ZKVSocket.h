// The stream readers' leaf helpers: TCP connections and transfers with time-outs on the
// program clock, the debug log, Base64, byte order, the date check and mu-law expansion.
// Descriptors are -1 when closed. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "compat/Clock.h"
#include "decode/SystemTimeRec.h"

class CSocketAPI {
public:
    // Connects to `host`:`port` within `timeoutSec` per address and stores the descriptor in
    // *sock: 1 connected, 0 otherwise (*sock = -1). Only mode 1 does anything; another mode
    // answers 0 and leaves *sock alone. "127.0.0.1" is addressed directly; any other name is
    // resolved and its addresses (IPv6 and IPv4) are tried in the resolver's order.
    static int setupSocket642(int* sock, const char* host, uint16_t port, int mode, int timeoutSec);
    // Bytes sent: all of them, or fewer when a wait timed out or a send failed. Never raises
    // SIGPIPE.
    static int SendWithTimeout(int sock, const void* data, int length, int timeoutSec);
    // One receive after the socket became readable: bytes received; 0 on time-out, a closed
    // connection or an error; -1 when interrupted or when it would block after all.
    static int RecvWithTimeout(int sock, void* buffer, int size, int timeoutSec);
    // The same, waiting no later than `deadline` either (program clock).
    static int RecvWithTimeout(int sock, void* buffer, int size, int timeoutSec, compat::Nanos deadline);
};

struct addrinfo;
// The resolved-name path of setupSocket642: the first address of `list`, in order, that
// connects within `timeoutSec`; its descriptor, or -1.
int ZKV_ConnectFirst(const addrinfo* list, int timeoutSec);

// Closes *sock when open and marks it closed.
void ZKV_CloseSocket(int* sock);

// A debug line (printf-style) through the program's one log; a format longer than 3,072
// characters is skipped.
int ZKV_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The verbose trace lines: accepted and dropped.
int ZKV_NoLog(const char* format, ...);

// RFC 4648 Base64 of the text's bytes (any byte value); empty for an empty text.
std::string ZKV_Base64Encode(const std::string& text);

int ZKV_PutLE32(uint8_t* place, uint32_t value);
int ZKV_PutLE16(uint8_t* place, uint16_t value);
uint32_t ZKV_GetBE32(const uint8_t* place);
uint16_t ZKV_GetBE16(const uint8_t* place);
int ZKV_ToUpper(char* buffer, int count);
// 1 when year 1970-2500, month 1-12, day 1-31, hour 0-24, minute 0-60, second 0-60.
int ZKV_CheckSystemTime(const SYSTEMTIMERec* time);
int16_t ZKV_ULawToPCM16(uint8_t byte);
