// RTSP connections: receiving and splitting answers, queuing and writing requests, removing
// sessions and logging them out.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/live_scan.h"
#include "live/client/media_session.h"
#include "live/client/rtsp_request.h"

namespace live {
namespace {

constexpr int kIncomplete = 1;  // handle_request: the body has not all arrived yet

// Without a '\r', find gives npos and substr takes the whole text.
std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\r')); }

// The result is the offset of the first byte after the blank line, where a body begins. The search
// starts at the buffer's beginning on each read, so a separator split between two reads is still
// found.
size_t findHeaderEnd(const conn* c) {
    std::string_view all(c->req_buf.data(), c->req_len);
    size_t at = all.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

// Writes what the ring holds without waiting; returns the last send's result (1 when nothing
// was queued, a negative value on an error other than a full socket buffer).
ssize_t writeRing(conn* c, int target) {
    ssize_t last = 1;
    while (c->send_out != c->send_fill) {
        // One send covers only bytes that lie in a row. In a ring of 100 with send_out 90 and
        // send_fill 10, the first pass sends 90 to 99, send_out wraps to 0, and the second pass
        // sends 0 to 9.
        size_t end = c->send_fill > c->send_out ? c->send_fill : kSendBufferSize;
        ssize_t n = send(target, c->send_buf.data() + c->send_out, end - c->send_out, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer is no failure: the unsent bytes stay between the two indices, and
        // conn_write keeps the event enabled until they are gone.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
        if (n <= 0) return n;
        c->send_out = (c->send_out + static_cast<size_t>(n)) % kSendBufferSize;
        last = n;
    }
    return last;
}

// Returns 0 when the message is dealt with, -1 when it cannot be used and kIncomplete when bytes
// are missing. readAndHandle empties the buffer only on 0, so an incomplete message is parsed
// again from its first byte after the next read.
int handle_request(conn* c) {
    if (c->req_len == 0) return -1;
    std::string_view all(c->req_buf.data(), c->req_len);
    req r;
    r.c = c;
    if (parse_message(all, r.msg) < 0) {
        live_log(0, "handle_request: unreadable answer");
        return -1;
    }
    r.content_type = get_header(r.msg, "Content-Type");
    r.content_length = get_header(r.msg, "Content-Length");
    r.if_modified_since = get_header(r.msg, "If-Modified-Since");
    r.authorization = get_header(r.msg, "Authorization");
    r.cookie = get_header(r.msg, "Cookie");
    size_t end = c->body;
    if (r.content_length) {
        auto length = parse_content_length(*r.content_length);
        if (!length) {
            live_log(2, "content-length is unreadable: %.40s", r.content_length->c_str());
            return -1;
        }
        // The limit is checked before the sums below, so a huge length can neither overflow them
        // nor make the buffer grow without bound.
        if (*length > kMaxContentLength) {
            live_log(2, "content-length is too large! length = %llu", static_cast<unsigned long long>(*length));
            return -1;
        }
        if (c->body + *length > c->req_len) {
            // Wait for the rest of the body without holding up the loop; make room for it.
            size_t needed = c->body + *length + 2;
            // The 2 matches the bytes readAndHandle keeps back: with the body at 200 and a length
            // of 5000, a buffer of 5202 has room for exactly the 5200 bytes of the message.
            // Growing may move the storage `all` points into, so nothing may read `all` after
            // this.
            if (c->req_buf.size() < needed) c->req_buf.resize(needed);
            return kIncomplete;
        }
        r.content.assign(all.substr(c->body, *length));
        end = c->body + *length;
    }
    // Without a Content-Length, `end` is still the end of the header, so everything after the
    // blank line counts as following data.
    r.following = all.substr(end);

    if (!r.msg.is_response &&
        (startsWithNoCase(r.msg.protocol, "IPCP/") || startsWithNoCase(r.msg.protocol, "CCSP/"))) {
        // A request of the device's own protocols: refuse it, then end the connection.
        c->close_after_write = true;
        message reply;
        reply.is_response = true;
        reply.protocol = r.msg.protocol;
        reply.code = 501;
        reply.reason = "Not Implemented";
        copy_headers(reply, r.msg, "CSeq");
        send_reply(c, reply, 0);
        // Not an error yet: the connection has to live until the reply is written. conn_write then
        // returns -1 once the ring is empty.
        return 0;
    }
    return rtsp_handle_msg(&r) < 0 ? -1 : 0;
}

// The caller holds c->lock. The event loop takes a result below 1 as failure, so a full buffer and
// a close by the peer (recv gives 0) end the connection, while having nothing to read yet is
// reported as 1.
int readAndHandle(conn* c) {
    if (c->req_len + 2 >= c->req_buf.size()) {
        live_log(1, "#%d do_read: receive buffer full, %zu bytes", c->plive_client ? c->plive_client->m_channel : 0,
                 c->req_len);
        return 0;
    }
    // Two bytes stay free; one of them takes the '\0' written below, even after a read that fills
    // all the room.
    size_t room = c->req_buf.size() - 2 - c->req_len;
    ssize_t n = recv(c->fd, c->req_buf.data() + c->req_len, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
    if (n <= 0) return static_cast<int>(n);
    c->req_len += static_cast<size_t>(n);
    c->req_buf[c->req_len] = '\0';
    size_t headerEnd = findHeaderEnd(c);
    if (headerEnd == std::string_view::npos) return static_cast<int>(n);
    c->body = headerEnd;
    int handled = handle_request(c);
    if (handled == 0) {
        // One answer per read: whatever followed it has been handed on or is dropped.
        c->req_len = 0;
        // handle_request may have grown the buffer for a long body. Going back to the usual size
        // keeps one large answer from holding that memory for the rest of the connection.
        if (c->req_buf.size() != kReceiveBufferSize) {
            c->req_buf.resize(kReceiveBufferSize);
            c->req_buf.shrink_to_fit();
        }
    }
    return static_cast<int>(std::min<ssize_t>(n, 1 << 30));
}

}  // namespace

// Returns null when memory runs short, after freeing what was made so far. The new connection is
// in no list yet, so the caller must pass it on to live_link_connection or
// discard_unlinked_connection.
conn* live_create_connection(int fd, int proto, int resp_state, live_client* client) {
    auto* c = new (std::nothrow) conn;
    if (!c) return nullptr;
    try {
        c->req_buf.resize(kReceiveBufferSize);
        c->send_buf.resize(kSendBufferSize);
    } catch (const std::bad_alloc&) {
        delete c;
        return nullptr;
    }
    c->fd = fd;
    c->proto = proto;
    c->resp_state = resp_state;
    c->plive_client = client;
    const int channel = client ? client->m_channel : 0;
    // Only the read event carries the drop callback: both events share c, and one of them has to
    // stand for the connection when the loop drops it.
    c->read_event = new_event(fd, 0, 0, do_read, c, {channel, EVENT_EX_CONNECTING, drop_conn_and_connection});
    c->write_event = new_event(fd, 1, 0, conn_write, c, {channel, EVENT_EX_CONNECTING, nullptr});
    if (!c->read_event || !c->write_event) {
        delete c->read_event;
        delete c->write_event;
        delete c;
        return nullptr;
    }
    // new_event turns on each event it makes; left on, this one would have conn_write called for
    // an empty ring.
    c->write_event->flags.store(0);  // enabled when a request is queued
    return c;
}

// Takes conn_list_lock first and event_list_lock inside link_events; code that needs both must
// keep this order. The events go in last, because the loop may call do_read with c as soon as they
// are listed.
void live_link_connection(conn* c) {
    LiveState& s = state();
    {
        // All under the connection list's lock: the loop cannot drop the connection (its first
        // step) before the caller has let go of it.
        std::lock_guard lock(s.conn_list_lock);
        c->next = s.conn_list;
        if (s.conn_list) s.conn_list->prev = c;
        s.conn_list = c;
        link_events({c->read_event, c->write_event});
    }
    wake_event_loop();
}

// Deletes the events directly, which is right only while the loop has not seen them. Once linked,
// they are freed by strip_events, and the connection must go through drop_conn.
void discard_unlinked_connection(conn* c) {
    delete c->read_event;
    delete c->write_event;
    delete c;
}

// Queues the whole text and returns 0, or queues nothing and returns 1; half a request would
// garble the stream. It takes no lock itself: do_read already holds c->lock when a reply comes
// through here, and conn_write uses the same indices under that lock.
int send_data(conn* c, std::string_view text) {
    live_log(0, "send_data %.*s\n\n", static_cast<int>(firstLine(text).size()), text.data());
    std::string encoded;
    if (c->tunnel_base64 && !text.empty()) {
        if (auto b = base64EncodeAscii(text)) {
            encoded = std::move(*b);
            // `encoded` is declared outside this block because `text` views it until the copy
            // below is done.
            text = encoded;
        }
    }
    // One byte always stays free, as equal indices mean an empty ring. With a size of 100,
    // send_out 10 and send_fill 40, the room is (10 + 100 - 40 - 1) % 100 = 69; an empty ring has
    // 99.
    size_t room = (c->send_out + kSendBufferSize - c->send_fill - 1) % kSendBufferSize;
    if (room < text.size()) {
        live_log(1, "send_data: no room for %zu bytes, request dropped", text.size());
        return 1;
    }
    for (char ch : text) {
        c->send_buf[c->send_fill] = ch;
        c->send_fill = (c->send_fill + 1) % kSendBufferSize;
    }
    set_event_enabled(c->write_event, true);
    return 0;
}

// Lays the text flat at the start of the buffer, replacing whatever was there; the direct_write
// branch of conn_write sends from that same offset 0. Empty text leaves the buffer alone and only
// enables the write event.
int send_data2(conn* c, std::string_view text) {
    if (!text.empty()) {
        std::string encoded;
        if (c->tunnel_base64) {
            if (auto b = base64EncodeAscii(text)) {
                encoded = std::move(*b);
                text = encoded;
            }
        }
        if (text.size() > kSendBufferSize) {
            live_log(1, "send_data2: %zu bytes do not fit, request dropped", text.size());
            return 1;
        }
        std::copy(text.begin(), text.end(), c->send_buf.begin());
        c->send_out = 0;
        c->send_fill = text.size();
    }
    set_event_enabled(c->write_event, true);
    return 0;
}

int send_reply(conn* c, const message& reply, int bodyLength) {
    if (!reply.is_response) return -1;
    std::string text = format_reply(reply, bodyLength);
    if (text.size() >= 2048) return -1;
    return send_data(c, text) == 0 ? 0 : -1;
}

// deliver_pending runs after c->lock is released, since it takes that lock itself and the host's
// callbacks should not run under it.
int do_read(event_info* info, void* data) {
    auto* c = static_cast<conn*>(data);
    int result;
    {
        std::lock_guard lock(c->lock);
        result = readAndHandle(c);
    }
    deliver_pending(c);
    return result;
}

int conn_write(event_info* info, void* data) {
    auto* c = static_cast<conn*>(data);
    std::lock_guard lock(c->lock);
    const int target = c->second_fd > 0 ? c->second_fd : c->fd;
    ssize_t result;
    if (c->direct_write) {
        result = c->send_fill > 0 ? send(target, c->send_buf.data(), c->send_fill, MSG_NOSIGNAL | MSG_DONTWAIT) : 1;
        if (result > 0) c->send_fill = 0;
    } else {
        result = writeRing(c, target);
    }
    if (result == 0) return 0;
    if (result < 0) {
        int err = errno;
        live_log(2, "??? [conn_write] write error: %s(%d), (%d ? %d : %d)", std::strerror(err), err, c->second_fd,
                 c->second_fd, c->fd);
        return static_cast<int>(result);
    }
    // The failure result comes only when the ring is empty, so the refusal queued by
    // handle_request is handed to the socket before the loop drops the connection.
    if (c->close_after_write && c->send_out == c->send_fill) return -1;
    // An idle socket is nearly always writable; an event left enabled would end every wait of the
    // loop at once.
    if (c->send_out == c->send_fill || c->direct_write) set_event_enabled(c->write_event, false);
    return static_cast<int>(std::min<ssize_t>(result, 1 << 30));
}

// Takes the connection out of the list, stops its events, then closes and frees everything it
// owns, including its client and session. The events are only marked here, and their data pointer
// dangles until strip_events frees them, so c must not be reached through a marked event.
void drop_conn(conn* c, bool flush) {
    if (!c) return;
    LiveState& s = state();
    {
        std::lock_guard lock(s.conn_list_lock);
        // A sole list member has neither neighbour but is the head; a connection that was never
        // linked fails all three tests.
        bool linked = s.conn_list == c || c->prev || c->next;
        if (linked) {
            if (c->prev) c->prev->next = c->next;
            else s.conn_list = c->next;
            if (c->next) c->next->prev = c->prev;
        }
        c->prev = c->next = nullptr;
    }
    remove_event(c->read_event);
    remove_event(c->write_event);
    live_client* client = c->plive_client;
    {
        std::lock_guard lock(c->lock);
        // Last chance for queued bytes. The write does not wait, so what the socket refuses now is
        // lost.
        if (flush && !c->direct_write) writeRing(c, c->second_fd > 0 ? c->second_fd : c->fd);
    }
    // When both fields hold one descriptor it must be closed once: a second close could hit a
    // descriptor that another thread has just been given.
    if (c->second_fd == c->fd) c->second_fd = -1;
    if (c->fd >= 0) close(c->fd);
    if (c->second_fd >= 0 && !(client && client->m_tunnel_stage == 2)) close(c->second_fd);
    if (client) {
        FreeMediaSession(client->m_session);
        client->m_session = nullptr;
        free_live_client(client);
    }
    delete c;
}

int drop_conn_and_connection(void* ignored, conn* c, int code, int extra) {
    if (!c) return 1;
    live_client* client = c->plive_client;
    const int channel = client ? client->m_channel : 0;
    if (code == 1) {
        // Copied before drop_conn, which frees the client that holds them; the channel above and
        // the flag below are read early for the same reason.
        live_callbacks callbacks = client && client->m_has_callbacks ? client->m_callbacks : live_callbacks{};
        int32_t flag = ((c->resp_state == RESP_TUNNEL_GET || c->resp_state == RESP_TUNNEL_POST) && extra) ? 1 : 0;
        drop_conn(c);
        if (callbacks.on_event) callbacks.on_event(channel, ZKV_CALLBACK_RELOGIN, &flag, callbacks.user_data);
    } else {
        drop_conn(c, true);
        call_last_event_callback(channel, ZKV_CALLBACK_LOGOUT, nullptr);
    }
    return 1;
}

// Returns 0 when the channel has no connection, else 1. The teardown runs with conn_list_lock
// held, so drop_conn cannot unlink and free the connection between the search and its use; c->lock
// is taken second.
int handle_logout(int channel, int manualFree) {
    LiveState& s = state();
    conn* found = nullptr;
    {
        std::lock_guard lock(s.conn_list_lock);
        for (conn* c = s.conn_list; c; c = c->next) {
            if (c->plive_client && c->plive_client->m_channel == channel && c->read_event &&
                c->read_event->ev.ex_info.func_type == EVENT_EX_CONNECTING && !c->read_event->ev.fd.write) {
                found = c;
                break;
            }
        }
        if (!found) return 0;
        std::lock_guard connLock(found->lock);
        teardownMediaSession(found, found->plive_client, found->plive_client->m_session);
    }
    if (manualFree) {
        drop_conn(found);
        call_last_event_callback(channel, ZKV_CALLBACK_LOGOUT, nullptr);
        return 1;
    }
    {
        std::lock_guard lock(s.event_list_lock);
        for (event* e = s.event_list; e; e = e->next) {
            if (e->ev.ex_info.channel == channel && e->ev.ex_info.func_type == EVENT_EX_STREAMING && !e->ev.fd.write &&
                !(e->flags.load() & EVENT_F_REMOVE)) {
                live_log(0, "#%d CH%d handle_logout: EVENT_EX_STREAMING, e=%p. \n", channel, channel, static_cast<void*>(e));
                // The mark is enough: the cycle gathers marked channels and drops every event of
                // such a channel, the connection's included.
                e->ev.ex_info.IsNeedRemove = true;
                return 1;
            }
        }
    }
    // No media yet: the session is still in its handshake. It ends all the same.
    found->read_event->ev.ex_info.IsNeedRemove = true;
    return 1;
}

void run_queued_logouts() {
    LiveState& s = state();
    std::vector<std::pair<int, int>> requests;
    {
        std::lock_guard lock(s.logout_lock);
        // The swap lets handle_logout and its callbacks run without logout_lock; a logout queued
        // meanwhile waits for the next cycle.
        requests.swap(s.logout_requests);
    }
    for (auto [channel, manualFree] : requests) handle_logout(channel, manualFree);
}

// Returns null when the host wants no events. The pointer leads into c->pending and is good only
// until the next event is queued, so fill it in at once, with c->lock held.
PendingEvent* queue_event(conn* c, int code) {
    live_client* client = c->plive_client;
    if (!client || !client->m_has_callbacks || !client->m_callbacks.on_event) return nullptr;
    PendingEvent e;
    e.callback = client->m_callbacks.on_event;
    e.user_data = client->m_callbacks.user_data;
    e.channel = client->m_channel;
    e.code = code;
    c->pending.push_back(e);
    return &c->pending.back();
}

void queue_event_int(conn* c, int code, int32_t value) {
    if (PendingEvent* e = queue_event(c, code)) {
        e->data = PendingEvent::Int;
        e->value = value;
    }
}

// Works on a copy of the queue, in the order of queuing, and does not touch c once the callbacks
// begin. The data pointer refers to that copy and is valid only during the call.
void deliver_pending(conn* c) {
    std::vector<PendingEvent> events;
    {
        std::lock_guard lock(c->lock);
        events.swap(c->pending);
    }
    for (PendingEvent& e : events) {
        void* data = nullptr;
        if (e.data == PendingEvent::Int) data = &e.value;
        if (e.data == PendingEvent::AvOption) data = &e.av;
        e.callback(e.channel, e.code, data, e.user_data);
    }
}

void call_last_event_callback(int channel, int code, void* data) {
    LiveState& s = state();
    live_event_callback callback;
    void* user;
    {
        std::lock_guard lock(s.callback_lock);
        // Copied under the lock and called after it, so a callback is free to take callback_lock
        // again.
        callback = s.last_event_callback;
        user = s.last_event_user;
    }
    if (callback) callback(channel, code, data, user);
}

}  // namespace live
