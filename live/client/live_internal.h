// The live client's internal records: the per-login client, the RTSP connection, and the
// process-wide state that Live_Init creates.
//
// Locks, always taken in this order: conn_list_lock, then a connection's `lock`, then
// event_list_lock. The loop thread holds none of them while it calls a callback of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "compat/Clock.h"
#include "live/client/live_client.h"
#include "live/client/live_event.h"
#include "live/client/rtsp_message.h"

namespace live {
struct CMediaSession;
}

struct live_client {
    std::string m_video_ch;
    std::string m_username;
    std::string m_password;
    std::string m_url;
    std::string m_url_suffix;
    std::string m_ip_address;
    std::string m_video_format;
    std::optional<std::string> m_cloud_account;
    int m_port = 0;
    uint8_t m_socket_type = 0;
    uint8_t m_av_option = 0;
    uint16_t m_channel = 0;
    int32_t m_cache_bytes = 0;
    int m_cseq = 0;
    int m_server_kind = 0;  // 1 "WMServe", 2 "Kasenna"
    uint16_t m_web_server_id = 0;
    uint16_t m_TunnelOverHTTPPortNum = 0;
    struct {
        int m_auth_kind = 0;  // 0 and 2 Basic, 1 Digest
        std::string m_Realm;
        std::string m_Nonce;
        std::string m_auth_header;
    } m_auth;
    int m_streamUsingTCP = 0;
    uint16_t m_channel_mask = 0;
    live::CMediaSession* m_session = nullptr;
    std::string m_LastSessionId;
    int32_t m_session_timeout = 0;
    int m_InputSocketNum = -1;
    int m_OutputSocketNum = -1;
    std::string m_session_cookie;
    int m_input_from_host = 0;
    uint8_t m_tunnel_stage = 0;
    uint8_t m_tcp_nodelay = 0;
    uint8_t m_frame_rate_ctrl = 0;
    uint8_t m_playback = 0;
    live_callbacks m_callbacks{};
    bool m_has_callbacks = false;
    uint8_t m_interleave_next = 0;
    int m_redirects = 0;       // DESCRIBE redirects followed
    int m_digest_retries = 0;  // requests sent again after a Digest challenge
};

// A zeroed client with both sockets -1; null when memory is short.
live_client* create_live_client();
// Frees the client's texts and the record; sockets and the media session are not touched.
void free_live_client(live_client* client);

namespace live {

constexpr int CONN_PROTO_RTSP = 1;
constexpr int CONN_PROTO_HTTP = 2;
constexpr int CONN_PROTO_IPCP = 4;
constexpr int CONN_PROTO_CCSP = 5;

// Answer states: the request whose answer is awaited.
constexpr int RESP_OPTIONS = 2, RESP_DESCRIBE = 3, RESP_SETUP = 4, RESP_PLAY = 5, RESP_SET_PARAMETER = 8,
              RESP_TEARDOWN = 10, RESP_TUNNEL_GET = 11, RESP_TUNNEL_POST = 12;

constexpr size_t kReceiveBufferSize = 4096;
constexpr size_t kSendBufferSize = 4096;
// Redirects of one DESCRIBE chain, and Digest re-sends of one session, before the login fails.
constexpr int kMaxRedirects = 10;
constexpr int kMaxDigestRetries = 3;

// An event for the host, queued under the connection's lock and delivered after it is released.
struct PendingEvent {
    live_event_callback callback = nullptr;
    void* user_data = nullptr;
    int channel = 0;
    int code = 0;
    enum { None, Int, AvOption } data = None;
    int32_t value = 0;
    av_option_record av{};
};

struct conn {
    conn* next = nullptr;
    conn* prev = nullptr;
    int fd = -1;
    int second_fd = -1;
    event* read_event = nullptr;
    event* write_event = nullptr;
    int proto = 0;
    std::vector<char> req_buf;  // kReceiveBufferSize; grows only to hold a long body
    size_t req_len = 0;
    size_t body = 0;
    std::vector<char> send_buf;  // ring of kSendBufferSize bytes
    size_t send_out = 0;
    size_t send_fill = 0;
    bool close_after_write = false;
    int resp_state = 0;
    bool tunnel_base64 = false;
    bool direct_write = false;
    bool playing = false;  // PLAY was answered: the handshake time-out no longer applies
    live_client* plive_client = nullptr;
    std::mutex lock;  // the client's protocol state, the send ring and `pending`
    std::vector<PendingEvent> pending;
};

struct req {
    conn* c = nullptr;
    message msg;
    const std::string* content_type = nullptr;
    const std::string* content_length = nullptr;
    const std::string* if_modified_since = nullptr;
    const std::string* authorization = nullptr;
    const std::string* cookie = nullptr;
    std::string content;
    std::string_view following;  // bytes after this message in the receive buffer
};

struct HandshakeEntry {
    compat::Nanos deadline{0};
    compat::Nanos started{0};  // when the silence timer was first armed: the overall deadline counts from here
    bool armed = false;
    bool timed_out = false;
};

struct LiveState {
    std::mutex event_list_lock;
    event* event_list = nullptr;
    std::mutex conn_list_lock;
    conn* conn_list = nullptr;
    std::mutex rtp_port_lock;
    uint16_t rtp_port_next = 2000;
    HandshakeEntry handshake_table[kMaxChannel + 1];  // loop thread
    std::mutex callback_lock;
    live_event_callback last_event_callback = nullptr;
    void* last_event_user = nullptr;
    std::mutex logout_lock;
    std::vector<std::pair<int, int>> logout_requests;  // channel, manualFree
    std::atomic<int> wake_fd{-1};
    std::atomic<bool> started{false};
    std::atomic<std::thread::id> loop_thread{};
};

// Never destroyed: the loop thread runs until the process ends.
LiveState& state();

// The next RTP client port (n, n+1), advanced by 2; 0 when no port is assigned.
uint16_t take_rtp_client_port();

// Connections. A new connection and its events are not yet seen by the loop: its first request
// is queued before live_link_connection hands it over; from then on only the loop frees it.
conn* live_create_connection(int fd, int proto, int resp_state, live_client* client);
void live_link_connection(conn* c);
// Frees a connection that was never linked (its client and socket stay with the caller).
void discard_unlinked_connection(conn* c);
// Caller holds c->lock. 0 queued, 1 no room (dropped).
int send_data(conn* c, std::string_view text);
int send_data2(conn* c, std::string_view text);
int send_reply(conn* c, const message& reply, int bodyLength);
int do_read(event_info* info, void* data);
int conn_write(event_info* info, void* data);
// Unlinks the connection and frees it with its client and media session. Queued bytes are
// written first when `flush` is set (the TEARDOWN of a logout).
void drop_conn(conn* c, bool flush = false);
int drop_conn_and_connection(void* ignored, conn* c, int code, int extra);
int handle_logout(int channel, int manualFree);
// Runs the logouts that Live_Logout queued (loop thread).
void run_queued_logouts();
// Queues an event for the client's own callback (caller holds c->lock); null when the client
// has no event callback.
PendingEvent* queue_event(conn* c, int code);
void queue_event_int(conn* c, int code, int32_t value);
// Delivers the queued events (caller does not hold c->lock).
void deliver_pending(conn* c);
// Calls the latest login's event callback.
void call_last_event_callback(int channel, int code, void* data);

// RTSP.
int rtsp_handle_msg(req* r);
int send_describe(conn* c);
int send_options(conn* c);
int setupHTTPTunneling(live_client* client, conn* c);
int teardownMediaSession(conn* c, live_client* client, CMediaSession* session);
void setMediaSessionParameter(int channel, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace live
