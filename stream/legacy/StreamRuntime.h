// The legacy stream library's own thin runtime: events, a recursive mutex, threads with an
// exit event, sleeps and interval timers, URL splitting, text and byte helpers, and TCP helpers
// with time-outs. The stream objects and the stream manager reach the system only through it.
// Every wait and timer reads the program clock (compat/Clock.h), so tests drive it by hand.
// The library keeps its own result codes for these services (below), apart from the rest of
// the program's. Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

#include "compat/Clock.h"

// Results of the event, mutex and thread services.
constexpr int kStreamOk = 0;
constexpr int kStreamTimedOut = -987;
constexpr int kStreamNullObject = -995;
constexpr int kStreamNotCreated = -998;
constexpr int kStreamSystemFailure = -999;

class StreamEvent {
public:
    StreamEvent() { Init(); }
    ~StreamEvent() { Destroy(); }
    StreamEvent(const StreamEvent&) = delete;
    StreamEvent& operator=(const StreamEvent&) = delete;

    // Marks the event not created (state -1).
    void Init();
    // A manual-reset event stays set until Reset; an auto-reset one lets one waiter through.
    int Create(bool manualReset, bool initiallySignalled);
    int Set();
    int Reset();
    // Waits until the event is set (loops over spurious wake-ups); an auto-reset event is
    // cleared by the wait.
    int Wait();
    // 0 when set within `milliseconds` (0 only looks), kStreamTimedOut when the time passed.
    // An auto-reset event is cleared afterwards, whatever the outcome.
    int TimedWait(int64_t milliseconds);
    void Destroy();
    // -1 not created or destroyed, 0 not signalled, 1 signalled.
    int state() const;

private:
    mutable std::mutex mutex_;
    compat::CondVar cv_;
    bool manualReset_ = false;
    int state_ = -1;
};

class StreamMutex {
public:
    StreamMutex() { Init(); }
    ~StreamMutex() { Destroy(); }
    StreamMutex(const StreamMutex&) = delete;
    StreamMutex& operator=(const StreamMutex&) = delete;

    void Init() { initialised_ = false; }
    int Create();
    int Lock();
    int Unlock();
    void Destroy() { initialised_ = false; }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
    bool initialised_ = false;
};

class StreamThread {
public:
    using Entry = void (*)(void*);

    StreamThread() { Init(); }
    ~StreamThread() { Destroy(); }
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    void Init();
    // 1 when the thread started (then at priority level 4), 0 otherwise (also for a null entry).
    int Create(Entry entry, void* argument);
    // Joins a thread whose entry has returned; answers whether it still runs.
    bool IsRunning();
    // Waits for the entry to return and joins the thread; any number of callers may wait.
    void Join();
    // Level 0 (the policy's highest) to 4 (its lowest); 0 for another level, 1 otherwise.
    int SetPriority(int level);
    void Destroy();

private:
    static void* body(void* self);

    pthread_t thread_{};
    bool running_ = false;
    Entry entry_ = nullptr;
    void* argument_ = nullptr;
    StreamEvent exit_;
    StreamMutex mutex_;
    int joiners_ = 0;
};

// Sleeps on the program clock; 0 yields the processor.
void StreamSleep(int64_t milliseconds);
// Microseconds of the program clock (monotonic: intervals only, never dates).
uint64_t StreamNowMicroseconds();

// Milliseconds since a start; ticks are microseconds of the program clock.
struct StreamTimer {
    uint64_t ticksPerSecond = 0;  // 0: never started
    uint64_t startTick = 0;
    uint64_t lastTick = 0;

    void Init() { ticksPerSecond = startTick = lastTick = 0; }
    // With restart: starts over and answers 1. Otherwise the milliseconds since the start
    // (starting a timer that never ran).
    uint64_t Elapsed(bool restart);
    // 1 once `milliseconds` have passed since the start (and starts over); the first call
    // only starts the timer and answers 0.
    int IntervalPassed(uint64_t milliseconds);
};

// "scheme://[user@]host[:port]/path": the host (under 100 characters), the port (80 when
// none; else 1..65535) and where the path starts in `url`. 1, or 0 for a URL that does not
// split so. Every out argument may be null.
int SplitStreamUrl(std::string_view url, std::string* host, int* port, size_t* rest);

// Standard Base64 of a text; nothing for an empty text or one with bytes above 127.
std::optional<std::string> Base64Encode(std::string_view text);
void UpperCaseInPlace(char* buffer, size_t length);
uint32_t ReadBE32(const uint8_t* bytes);
uint16_t ReadBE16(const uint8_t* bytes);
// Pairs of hexadecimal digits into `bytes` (zeroed first), skipping every `separator`, until
// the text ends or `size` bytes are written.
void HexTextToBytes(std::string_view text, uint8_t* bytes, size_t size, char separator);
// Both texts exactly 4 characters, else -1; 1 when `a` is smaller at the first difference, 2
// when larger, 0 when equal.
int CompareVersion4(std::string_view a, std::string_view b);
// 2 when the text holds only digits and ".", else 1.
int IsDottedNumber(std::string_view text);

// IPv4 address of `host` with `port` in network order; 1 or 0.
int ResolveHost(const char* host, int port, struct sockaddr_in* address);
// Kind 1: connects the TCP socket in `*slot` (made when the slot is 0) to host:port within
// `timeoutSec`; the socket stays non-blocking. Kind 2: makes a UDP socket into an empty slot.
// 1, or 0 (a failed connect closes the socket and zeroes the slot). Descriptors are never 0,
// which the slots use for "none".
int TcpConnect(int* slot, const char* host, int port, int kind, int timeoutSec, bool skipResolve = false);
// Sends all of `data`, each part within `timeoutSec`: the byte count, or 0.
int SendAll(int socket, const void* data, int length, int timeoutSec);
// One receive once readable within `timeoutSec`: the byte count, or 0 on a time-out, an
// error or a closed connection.
int RecvSome(int socket, void* buffer, int size, int timeoutSec);
// Closes `*slot` when open and zeroes it.
void CloseSocketSlot(int* slot);
