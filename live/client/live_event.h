// The live client's event list and its one event-loop thread. Every watched descriptor (an
// RTSP connection's read and write side, a media source, an RTCP timer) is an `event` in one
// process-wide list; the loop polls them, calls their callbacks, watches the per-channel
// handshake and media time-outs on the program clock, and removes the sessions that failed or
// logged out. poll() is used rather than select(): descriptors of a busy process can exceed
// FD_SETSIZE.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "compat/Clock.h"

namespace live {

struct event;
struct conn;

struct event_info {
    event* e;
    int type;  // always 2
    int zero;
};

// Below 1 means failure.
using event_func = int (*)(event_info* info, void* data);
// `code` 0 logout, 1 relogin; `extra` the channel's handshake time-out flag.
using drop_func = int (*)(void* ignored, conn* c, int code, int extra);

constexpr uint32_t EVENT_F_ENABLED = 1u << 0;
constexpr uint32_t EVENT_F_REMOVE = 1u << 1;
constexpr uint32_t EVENT_F_SELECTED = 1u << 3;

constexpr int EVENT_EX_CONNECTING = 1;  // a connection's own read and write events
constexpr int EVENT_EX_STREAMING = 2;   // media read events
constexpr int EVENT_EX_RTCP = 3;        // RTCP events

// Channels 1..32 have a handshake time-out.
constexpr int kMaxChannel = 32;
constexpr int kHandshakeTimeoutMs = 20000;
// Each answer byte restarts the silence timer; the whole handshake still ends here.
constexpr int kHandshakeOverallMs = 60000;
constexpr int kStreamTimeoutMs = 20000;
constexpr int kRtcpPeriodMs = 5000;
constexpr int kCycleMs = 1000;

struct event_ex_info {
    int channel = 0;
    int func_type = 0;
    std::atomic<bool> IsNeedRemove{false};  // set by host paths too
    bool IsNeedRelogin = false;             // loop thread only
    drop_func drop_callback = nullptr;      // a connection's read event only
};

struct event_fd {
    int fd = -1;
    int write = 0;  // 0 wait for readable, 1 for writable
};

struct event {
    event* prev = nullptr;
    event* next = nullptr;
    event_func func = nullptr;
    void* data = nullptr;
    int type = 2;
    std::atomic<uint32_t> flags{0};
    compat::Nanos timer{0};  // a deadline on the program clock; zero when not armed (loop thread)
    struct {
        event_fd fd;  // loop thread, or before the event is linked
        event_ex_info ex_info;
    } ev;
};

// What an event belongs to, set before it is linked into the list.
struct event_ex_init {
    int channel = 0;
    int func_type = 0;
    drop_func drop_callback = nullptr;
};

// Creates an enabled event and links it at the head of the list. Null when memory is short.
event* add_fd_event(int fd, int write, uint32_t flags, event_func func, void* data, const event_ex_init& ex = {});
// The two halves of add_fd_event: an event not yet seen by the loop, and the linking of such
// events (all at once).
event* new_event(int fd, int write, uint32_t flags, event_func func, void* data, const event_ex_init& ex = {});
void link_events(std::initializer_list<event*> events);
// Marks the event to be freed at the end of the current cycle; it is not called again.
void remove_event(event* e);
void set_event_enabled(event* e, bool enabled);
// Moves an event to another descriptor (loop thread).
void set_event_fd(event* e, int fd);
// Wakes the loop from its wait, so that a newly enabled event is looked at at once.
void wake_event_loop();

// The loop's thread body: cycles for the life of the process (once = 0), or one cycle.
void event_loop(int once);
// True on the event-loop thread.
bool on_event_loop_thread();

// A deadline counts as reached when now - deadline, in milliseconds rounded to the nearest, is
// greater than -5 (about 4 ms early).
bool time_reached(compat::Nanos deadline, compat::Nanos now);
compat::Nanos time_after(int ms);

}  // namespace live
