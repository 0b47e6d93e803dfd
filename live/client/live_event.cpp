/*
 * Polls the descriptors of all linked events on one thread and calls their callbacks, one cycle
 * after another. Callbacks and time-outs do not tear a session down on the spot: they mark its
 * events, and a later step of the same cycle gathers the marked channels and drops all that
 * belongs to them. Events are freed only as the cycle's last step, so pointers collected earlier
 * in it stay valid. Other threads may link, enable or mark events; the list is guarded by
 * event_list_lock, the flags are atomic, and an eventfd cuts the wait short.
 */
#include "live/client/live_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <vector>

#include "compat/Poll.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"

namespace live {
namespace {

using std::chrono::milliseconds;

int64_t millisAgo(compat::Nanos deadline, compat::Nanos now) {
    return std::chrono::duration_cast<milliseconds>(now - deadline).count();
}

// One polled event of a cycle: where its descriptor sits in the poll set, and its result.
struct Selected {
    event* e;
    // Slot 0 of the poll set is the wake descriptor, so the first event sits at 1.
    size_t index;
    bool ready = false;
    int result = 1;
};

// Errors and hang-ups count as ready: the callback then meets the error in its own read or write
// and returns the failure the loop acts on.
bool readyFor(const pollfd& p, int write) {
    short mask = write ? (POLLOUT | POLLERR | POLLHUP | POLLNVAL) : (POLLIN | POLLERR | POLLHUP | POLLNVAL);
    return (p.revents & mask) != 0;
}

// The table is indexed by the channel number itself. Null for other channels, such as the 0 of a
// connection without a client, which therefore get no handshake time-out.
HandshakeEntry* handshakeEntry(int channel) {
    if (channel < 1 || channel > kMaxChannel) return nullptr;
    return &state().handshake_table[channel];
}

// Copies the list so that the loop can run callbacks that link new events without holding
// event_list_lock.
void snapshot(std::vector<event*>& all) {
    LiveState& s = state();
    all.clear();
    std::lock_guard lock(s.event_list_lock);
    for (event* e = s.event_list; e; e = e->next) all.push_back(e);
}

// Unlinks marked events under the lock and deletes them after it. `next` is read first, so the
// walk does not depend on the event just removed.
void strip_events() {
    LiveState& s = state();
    std::vector<event*> dead;
    {
        std::lock_guard lock(s.event_list_lock);
        for (event* e = s.event_list; e;) {
            event* next = e->next;
            if (e->flags.load() & EVENT_F_REMOVE) {
                if (e->prev) e->prev->next = e->next;
                else s.event_list = e->next;
                if (e->next) e->next->prev = e->prev;
                dead.push_back(e);
            }
            e = next;
        }
    }
    for (event* e : dead) delete e;
}

// An eventfd read returns the counter and resets it. The loop ends when a read fails, which needs
// a non-blocking descriptor.
void drainWake(int fd) {
    uint64_t n = 0;
    while (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
    }
}

// Steps 1 to 7 of one cycle.
void cycle() {
    LiveState& s = state();
    // Runs first, so that the marks it sets are acted on in this same cycle.
    run_queued_logouts();

    // 1. The poll set: enabled events; RTCP reports only when their period is up. The sets are
    // kept from cycle to cycle: a cycle runs for every wake-up of every session.
    thread_local std::vector<pollfd> fds;
    thread_local std::vector<Selected> selected;
    thread_local std::vector<event*> all;
    fds.clear();
    selected.clear();
    fds.push_back(pollfd{s.wake_fd, POLLIN, 0});
    compat::Nanos now = compat::now();
    compat::Nanos wakeAt = now + milliseconds(kCycleMs);
    {
        std::lock_guard lock(s.event_list_lock);
        for (event* e = s.event_list; e; e = e->next) {
            uint32_t flags = e->flags.load();
            if (!(flags & EVENT_F_ENABLED) || (flags & EVENT_F_REMOVE)) {
                e->flags.fetch_and(~EVENT_F_SELECTED);
                continue;
            }
            // A datagram or stream socket is nearly always writable, so a report event joins the
            // poll set only when due. Linked at 0 ms, it first runs at about 5000 ms; until then
            // its timer only shortens the wait.
            if (e->ev.ex_info.func_type == EVENT_EX_RTCP && e->ev.fd.write) {
                if (e->timer == compat::Nanos{0}) e->timer = now + milliseconds(kRtcpPeriodMs);
                if (!time_reached(e->timer, now)) {
                    e->flags.fetch_and(~EVENT_F_SELECTED);
                    if (e->timer < wakeAt) wakeAt = e->timer;
                    continue;
                }
                e->timer = now + milliseconds(kRtcpPeriodMs);
            }
            e->flags.fetch_or(EVENT_F_SELECTED);
            selected.push_back(Selected{e, fds.size()});
            fds.push_back(pollfd{e->ev.fd.fd, static_cast<short>(e->ev.fd.write ? POLLOUT : POLLIN), 0});
        }
    }

    // 2. Wait at most one second of the program clock, and no longer than the nearest time-out
    // or report, so that each comes when it is due rather than up to a cycle later.
    for (const HandshakeEntry& h : s.handshake_table)
        if (h.armed && h.deadline < wakeAt) wakeAt = h.deadline;
    for (const Selected& sel : selected) {
        const event* e = sel.e;
        if (e->ev.ex_info.func_type == EVENT_EX_STREAMING && e->timer != compat::Nanos{0} && e->timer < wakeAt)
            wakeAt = e->timer;
    }
    int r = compat::pollUntil(fds.data(), fds.size(), wakeAt);
    if (r < 0) live_log(0, "event_loop: poll: %d", errno);
    if (fds[0].revents & POLLIN) drainWake(s.wake_fd);

    // 3. Callbacks; handshake time-outs of connections that stay silent.
    now = compat::now();
    for (Selected& sel : selected) {
        event* e = sel.e;
        // A callback earlier in this pass may have removed this event; remove_event clears the
        // flag, and its data may already be gone.
        if (!(e->flags.load() & EVENT_F_SELECTED)) continue;  // removed meanwhile
        const int channel = e->ev.ex_info.channel;
        const int type = e->ev.ex_info.func_type;
        sel.ready = readyFor(fds[sel.index], e->ev.fd.write);
        if (sel.ready) {
            event_info info{e, 2, 0};
            sel.result = e->func(&info, e->data);
            // Step 4 judges the media result, together with the silence timer.
            if (type == EVENT_EX_STREAMING) continue;
            if (type == EVENT_EX_RTCP) {
                if (sel.result < 1) {
                    live_log(1, "#%d CH%d event_loop: EVENT_EX_RTCP fail. \n", channel, channel);
                    e->ev.ex_info.IsNeedRelogin = true;
                }
                continue;
            }
            if (sel.result < 1) {
                live_log(2, "!!!!!!!!!!!! #%d CH%d event_loop: RTSP hanshake error, fd=%d, writeflag=%d. \n", channel,
                         channel, e->ev.fd.fd, e->ev.fd.write);
                e->ev.ex_info.IsNeedRelogin = true;
            } else if (type == EVENT_EX_CONNECTING) {
                HandshakeEntry* h = handshakeEntry(channel);
                if (h && !static_cast<conn*>(e->data)->playing) {
                    if (!h->armed) h->started = now;
                    // Each successful call moves the deadline, but never past the overall limit.
                    // With calls at 0, 15, 30 and 45 s, it becomes 20, 35, 50 and then 60 s, not
                    // 65.
                    h->deadline = std::min(time_after(kHandshakeTimeoutMs), h->started + milliseconds(kHandshakeOverallMs));
                    h->armed = true;
                }
            }
        } else if (type == EVENT_EX_CONNECTING && (e->flags.load() & EVENT_F_ENABLED)) {
            HandshakeEntry* h = handshakeEntry(channel);
            if (h && h->armed && time_reached(h->deadline, now)) {
                live_log(2, "#%d CH%d event_loop: EVENT_EX_CONNECTING count timeout, time_ago, e=%p, diff=%lld. \n",
                         channel, channel, static_cast<void*>(e), static_cast<long long>(millisAgo(h->deadline, now)));
                e->ev.ex_info.IsNeedRelogin = true;
                // Disarmed so that the time-out fires once; timed_out stays set for the drop
                // callback in step 6.
                h->armed = false;
                h->timed_out = true;
            }
        }
    }

    // 4. Media silence.
    for (Selected& sel : selected) {
        event* e = sel.e;
        uint32_t flags = e->flags.load();
        if (e->ev.ex_info.func_type != EVENT_EX_STREAMING || e->ev.fd.write || (flags & EVENT_F_REMOVE)) continue;
        if (!(flags & EVENT_F_SELECTED)) continue;
        const int channel = e->ev.ex_info.channel;
        // A media event's first cycle only arms the timer, giving a new stream the full 20 s to
        // send something.
        if (e->timer == compat::Nanos{0}) e->timer = now + milliseconds(kStreamTimeoutMs);
        if (sel.ready) {
            e->timer = now + milliseconds(kStreamTimeoutMs);
            if (sel.result < 1) {
                live_log(2, "#%d CH%d event_loop: e=%p, IsPacketReadOK=0, e->ev.ex_info.IsNeedRelogin = TRUE. \n",
                         channel, channel, static_cast<void*>(e));
                e->ev.ex_info.IsNeedRelogin = true;
            }
        } else if (time_reached(e->timer, now)) {
            live_log(2, "#%d CH%d event_loop: count timeout, time_ago, e=%p, diff=%lld. \n", channel, channel,
                     static_cast<void*>(e), static_cast<long long>(millisAgo(e->timer, now)));
            e->ev.ex_info.IsNeedRelogin = true;
        }
    }

    // 5. Channels to log out and to drop for relogin.
    snapshot(all);
    std::set<int> logout, relogin;
    for (event* e : all) {
        // A mark on one event condemns the whole channel: a failed RTCP report also takes the
        // media and the connection with it.
        if (e->ev.ex_info.IsNeedRelogin) relogin.insert(e->ev.ex_info.channel);
        if (e->ev.ex_info.IsNeedRemove.load()) logout.insert(e->ev.ex_info.channel);
    }

    // 6. Remove them; logout wins over relogin. Events made by the callbacks of this step are
    // not in the snapshot, so a session logged in again from a callback is left alone.
    if (!logout.empty() || !relogin.empty()) {
        std::set<int> timedOut;
        // Collected before the loop below, which resets the table entry at the channel's first
        // event, while the read event that needs the answer may come later.
        for (int ch : relogin)
            if (HandshakeEntry* h = handshakeEntry(ch); h && h->timed_out) timedOut.insert(ch);
        for (event* e : all) {
            const int channel = e->ev.ex_info.channel;
            bool out = logout.count(channel) != 0;
            if (!out && relogin.count(channel) == 0) continue;
            uint32_t flags = e->flags.load();
            // The REMOVE test must come before e->data is used: a marked connection event may
            // point at a conn that drop_conn has already freed.
            if (!(flags & EVENT_F_REMOVE) && e->ev.ex_info.func_type == EVENT_EX_CONNECTING && !e->ev.fd.write &&
                e->ev.ex_info.drop_callback) {
                conn* c = static_cast<conn*>(e->data);
                if (out)
                    e->ev.ex_info.drop_callback(nullptr, c, 0, 0);
                else
                    e->ev.ex_info.drop_callback(nullptr, c, 1, timedOut.count(channel) ? 1 : 0);
            }
            if (HandshakeEntry* h = handshakeEntry(channel)) *h = HandshakeEntry{};
            // Covers the channel's media and RTCP events too; marking an event twice does no harm.
            remove_event(e);
        }
    }

    // 7.
    strip_events();
}

}  // namespace

// The division cuts toward zero, which shifts the limit a little: 5 ms early gives -4500 / 1000 =
// -4 and counts as reached, while 5.5 ms early gives -5 and does not.
bool time_reached(compat::Nanos deadline, compat::Nanos now) {
    int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now - deadline).count();
    int64_t ms = (micros + 500) / 1000;
    return ms > -5;
}

compat::Nanos time_after(int ms) { return compat::now() + milliseconds(ms); }

event* new_event(int fd, int write, uint32_t flags, event_func func, void* data, const event_ex_init& ex) {
    auto* e = new (std::nothrow) event;
    if (!e) return nullptr;
    e->func = func;
    e->data = data;
    e->type = 2;
    e->ev.fd.fd = fd;
    e->ev.fd.write = write;
    e->ev.ex_info.channel = ex.channel;
    e->ev.ex_info.func_type = ex.func_type;
    e->ev.ex_info.drop_callback = ex.drop_callback;
    e->flags.store(flags | EVENT_F_ENABLED);
    return e;
}

// One lock for the whole group, so the loop cannot see a connection's read event without its write
// event. Each goes in at the head, so the last one given comes first.
void link_events(std::initializer_list<event*> events) {
    LiveState& s = state();
    {
        std::lock_guard lock(s.event_list_lock);
        for (event* e : events) {
            e->next = s.event_list;
            if (s.event_list) s.event_list->prev = e;
            s.event_list = e;
        }
    }
    wake_event_loop();
}

// The loop may call func before this returns, so data must be complete beforehand.
event* add_fd_event(int fd, int write, uint32_t flags, event_func func, void* data, const event_ex_init& ex) {
    event* e = new_event(fd, write, flags, func, data, ex);
    if (e) link_events({e});
    return e;
}

// Does not free the event, and does not wait for a callback already running on the loop thread.
void remove_event(event* e) {
    if (!e) return;
    e->flags.fetch_and(~(EVENT_F_ENABLED | EVENT_F_SELECTED));
    e->flags.fetch_or(EVENT_F_REMOVE);
}

void set_event_enabled(event* e, bool enabled) {
    if (!e) return;
    if (enabled) {
        // Only a change from off to on needs a wake-up, as an enabled event is already in the poll
        // set. Turning an event off leaves its SELECTED flag, so its callback may still be called
        // once in the current cycle.
        uint32_t before = e->flags.fetch_or(EVENT_F_ENABLED);
        if (!(before & EVENT_F_ENABLED)) wake_event_loop();
    } else {
        e->flags.fetch_and(~EVENT_F_ENABLED);
    }
}

void set_event_fd(event* e, int fd) {
    if (e) e->ev.fd.fd = fd;
}

void wake_event_loop() {
    LiveState& s = state();
    int fd = s.wake_fd.load();
    // On the loop thread no wake-up is needed: the next cycle builds its poll set after the
    // callbacks have finished.
    if (fd < 0 || on_event_loop_thread()) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

bool on_event_loop_thread() { return state().loop_thread.load() == std::this_thread::get_id(); }

void event_loop(int once) {
    LiveState& s = state();
    // Stored before the first cycle, because wake_event_loop compares against it to tell the
    // loop's own calls from those of other threads.
    s.loop_thread.store(std::this_thread::get_id());
    for (HandshakeEntry& h : s.handshake_table) h.armed = false;
    do {
        cycle();
    } while (!once);
}

}  // namespace live
