// TCP connect helpers: a non-blocking connect with a 10-second limit per address that hands
// back an ordinary blocking socket. The program ignores SIGPIPE (Linux has no per-socket
// SO_NOSIGPIPE), so a write to a closed peer fails with EPIPE instead of ending the process.
#pragma once

#include <atomic>
#include <cstdint>

// Code of the last failed connect (not cleared on success). Process-wide.
extern std::atomic<int32_t> last_connect_error;

// Loopback ("127.0.0.1" exactly) on an IPv4 path of its own, anything else through
// setupSocket64. Answers the connected socket, -2 when the loopback connect failed at once
// with ENETUNREACH, else -1.
int setupSocket2(const char* host, int port, int nodelay);
// Resolves `host` (IPv4 and IPv6) and tries each address in the resolver's order.
int setupSocket64(const char* host, int port, int nodelay);
// setupSocket2 without TCP_NODELAY: the application's device sockets.
int live_setupSocket(const char* host, int port);

// The per-address connect limit.
constexpr int kLiveConnectTimeoutSeconds = 10;
