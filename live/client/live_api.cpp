// Live_Init, Live_Login, Live_Logout and Live_SetParameter.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/live_socket.h"
#include "live/client/live_url.h"
#include "live/client/media_session.h"

using namespace live;

namespace live {

// Never deleted, because the detached event-loop thread may still use it while the process is
// shutting down and static objects are being destroyed.
LiveState& state() {
    static auto* s = new LiveState;
    return *s;
}

// Steps by two, so that each caller gets a port and the one after it: 5000, then 5002. A value of
// 0 is returned as it is and never advances; an even sequence wraps to 0 after 65534 and stays
// there.
uint16_t take_rtp_client_port() {
    LiveState& s = state();
    std::lock_guard lock(s.rtp_port_lock);
    uint16_t port = s.rtp_port_next;
    if (port != 0) s.rtp_port_next = static_cast<uint16_t>(port + 2);
    return port;
}

}  // namespace live

live_client* create_live_client() { return new (std::nothrow) live_client; }

void free_live_client(live_client* client) { delete client; }

// Callers that arrive together wait until the first has finished. If the thread cannot start,
// `started` stays false and later calls do not try again; the result is still 0, so Live_Login
// checks the flag itself.
int Live_Init(void* ignored) {
    static std::once_flag once;
    std::call_once(once, [] {
        live_log_init(0);
        LiveState& s = state();
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // Stored before the thread starts, so that it is in place when the loop first runs.
        s.wake_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        try {
            // The loop serves every session for the life of the process.
            std::thread(event_loop, 0).detach();
            s.started.store(true);
        } catch (const std::system_error& e) {
            live_log(2, "??? Live_Init: cannot start the event loop: %s", e.what());
        }
    });
    return 0;
}

namespace {

// Copies the record's texts, refusing any that fills its field without an ending NUL.
bool readTexts(const live_login_info& info, live_client& client, std::string_view& loginPath) {
    auto user = field_text(info.user, sizeof info.user);
    auto password = field_text(info.password, sizeof info.password);
    auto account = field_text(info.cloud_account, sizeof info.cloud_account);
    auto path = field_text(info.login_path, sizeof info.login_path);
    auto host = field_text(info.host, sizeof info.host);
    auto videoCh = field_text(info.video_ch_text, sizeof info.video_ch_text);
    // Names the first field that failed, for the log. Nothing is copied to the client until all
    // six have passed.
    const char* bad = !user ? "user" : !password ? "password" : !account ? "cloud_account" : !path ? "login_path"
                      : !host ? "host" : !videoCh ? "video_ch_text" : nullptr;
    if (bad) {
        live_log(1, "???#%d handle_login: %s does not fit its field", info.channel_key, bad);
        return false;
    }
    client.m_username.assign(*user);
    client.m_password.assign(*password);
    if (!account->empty()) client.m_cloud_account = std::string(*account);
    client.m_ip_address.assign(*host);
    client.m_video_ch.assign(*videoCh);
    // This is a view into the caller's record, not a copy, so it is good only while that record is
    // unchanged.
    loginPath = *path;
    return true;
}

}  // namespace

// Fills a client from the record, builds the URL, gets a socket, sends the first request and only
// then hands the connection to the event loop. Each failure after the client is created resets
// info->client to null and frees the client, so the host is not left with a dangling pointer.
int Live_Login(live_login_info* info, live_callbacks* callbacks) {
    if (!info) return 0;
    Live_Init(nullptr);
    LiveState& s = state();
    if (!s.started.load()) {
        live_log(1, "???#%d handle_login: the live client is not running", info->channel_key);
        return 0;
    }
    live_client* client = create_live_client();
    info->client = client;
    if (!client) return 0;

    client->m_tunnel_stage = info->tunnel_stage;
    client->m_cache_bytes = info->cache_bytes;
    client->m_tcp_nodelay = info->tcp_nodelay;
    client->m_channel = info->channel_key;
    client->m_frame_rate_ctrl = info->frame_rate_ctrl;
    std::string_view loginPath;
    auto portText = field_text(info->port, sizeof info->port);
    std::optional<int> port = portText ? parse_port_text(*portText) : std::nullopt;
    // The order of the tests matters: readTexts fills m_ip_address, which the last one reads.
    if (!readTexts(*info, *client, loginPath) || !port || client->m_ip_address.empty()) {
        if (!port) live_log(1, "???#%d handle_login: bad port", info->channel_key);
        if (client->m_ip_address.empty()) live_log(1, "???#%d handle_login: no host", info->channel_key);
        info->client = nullptr;
        free_live_client(client);
        return 0;
    }
    client->m_port = *port;
    client->m_playback = info->playback;

    LiveUrlInput in;
    in.host = client->m_ip_address;
    // `port` has a value only if `portText` has one, so the check above also covers this
    // dereference.
    in.port_text = *portText;
    in.port = client->m_port;
    in.playback = info->playback;
    in.web_server_id = info->web_server_id;
    in.login_path = loginPath;
    in.channel = info->channel;
    in.per_channel_path = info->per_channel_path;
    in.audio_code = info->audio_code;
    in.video_code = info->video_code;
    in.dotted_codec_name = info->dotted_codec_name;
    LiveUrl url = build_live_url(in);
    // Written back so that the host sees the code the URL was built with.
    info->video_code = url.video_code;
    client->m_web_server_id = info->web_server_id;
    live_log(0, "#%d handle_login: loginPath=%s, rtsp url = %s. \n", info->channel_key, url.path_word.c_str(),
             url.url.c_str());
    client->m_url = url.url;
    client->m_url_suffix = url.suffix;
    client->m_video_format = url.path_word;

    client->m_socket_type = info->socket_type;
    client->m_av_option = info->audio_code;
    client->m_channel_mask = info->channel_mask;
    client->m_streamUsingTCP = info->socket_type == 1 ? 1 : 0;
    if (callbacks) {
        client->m_callbacks = *callbacks;
        client->m_has_callbacks = true;
        // The logout event goes to the latest login's callback, so each login with callbacks
        // replaces this process-wide pair. The lock keeps function and user data together.
        std::lock_guard lock(s.callback_lock);
        s.last_event_callback = callbacks->on_event;
        s.last_event_user = callbacks->user_data;
    }
    if (info->socket_type == 1) client->m_TunnelOverHTTPPortNum = static_cast<uint16_t>(client->m_port);

    // A socket from input_socket stays the host's, and the failure paths below leave it open. One
    // from spare_input_socket is not marked that way and is closed there like a socket opened
    // here.
    if (info->input_socket >= 0) {
        client->m_InputSocketNum = info->input_socket;
        client->m_input_from_host = 1;
    } else if (info->spare_input_socket >= 0) {
        client->m_InputSocketNum = info->spare_input_socket;
    } else {
        int fd = setupSocket2(client->m_ip_address.c_str(), client->m_port, client->m_tcp_nodelay);
        if (fd < 0) {
            live_log(0, "setupSocket RET=%d", fd);
            live_log(2, "???#%d CH%d handle_login: setupSocket error. error_code = %d\n", info->channel_key,
                     info->channel_key, last_connect_error.load());
            info->client = nullptr;
            free_live_client(client);
            return 0;
        }
        client->m_InputSocketNum = fd;
    }
    if (info->output_socket >= 0) client->m_OutputSocketNum = info->output_socket;

    // The first state names the answer to wait for, so it must match the request sent below. Given
    // a port other than 0, socket_type 1 with stage 0 or 1 opens the HTTP tunnel and with stage 2
    // starts at DESCRIBE; other socket types start at OPTIONS.
    const bool tunnel = client->m_TunnelOverHTTPPortNum != 0 && client->m_tunnel_stage < 2;
    const int firstState = tunnel ? RESP_TUNNEL_GET : client->m_TunnelOverHTTPPortNum != 0 ? RESP_DESCRIBE : RESP_OPTIONS;
    conn* c = live_create_connection(client->m_InputSocketNum, CONN_PROTO_RTSP, firstState, client);
    if (!c) {
        if (!client->m_input_from_host) close(client->m_InputSocketNum);
        info->client = nullptr;
        free_live_client(client);
        return 0;
    }
    live_log(0,
             "#%d CH%d handle_login: 3. m_InputSocketNum=%d, m_OutputSocketNum=%d, m_streamUsingTCP=%d, "
             "m_socket_type=%d, m_port=%d, m_TunnelOverHTTPPortNum=%d. \n",
             info->channel_key, info->channel_key, client->m_InputSocketNum, client->m_OutputSocketNum,
             client->m_streamUsingTCP, client->m_socket_type, client->m_port, client->m_TunnelOverHTTPPortNum);

    int sent;
    {
        std::lock_guard lock(c->lock);  // not shared yet; taken for the lock's own contract
        if (tunnel)
            sent = setupHTTPTunneling(client, c);
        else if (client->m_TunnelOverHTTPPortNum != 0)
            sent = send_describe(c);
        else
            sent = send_options(c);
    }
    if (sent < 0) {
        // Nothing went out: end it here, without events.
        discard_unlinked_connection(c);
        // The connection is discarded first, because it was given both the socket and the client
        // that are released here.
        if (!client->m_input_from_host) close(client->m_InputSocketNum);
        info->client = nullptr;
        free_live_client(client);
        return 0;
    }
    // Linking comes last: from here on the event-loop thread can work on the session, so neither
    // `c` nor `client` is touched afterwards.
    live_link_connection(c);
    return 1;
}

// Only queues the request; the session ends later, on the event-loop thread. The result is 1 even
// if the channel has no session. Live_Init makes sure the queue and the wake descriptor are set up
// when this is the host's first call.
int Live_Logout(int channel, int manualFree) {
    live_log(0, "CH%d handle_logout:, manualFree=%d", channel, manualFree);
    Live_Init(nullptr);
    LiveState& s = state();
    {
        std::lock_guard lock(s.logout_lock);
        s.logout_requests.emplace_back(channel, manualFree);
    }
    // Called after the lock is released, so the woken loop need not wait for it.
    wake_event_loop();
    return 1;
}

// All pairs are checked and copied before anything is passed on, so one text without an ending NUL
// refuses the whole call. A key can thus have at most 31 characters and a value 255.
int Live_SetParameter(int channel, const char (*keys)[32], const char (*values)[256], int count) {
    if (!keys || !values || count < 1) return 0;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < count; ++i) {
        auto key = field_text(keys[i], sizeof keys[i]);
        auto value = field_text(values[i], sizeof values[i]);
        if (!key || !value) {
            live_log(1, "CH%d Live_SetParameter: key or value does not fit its field", channel);
            return 0;
        }
        pairs.emplace_back(std::string(*key), std::string(*value));
    }
    setMediaSessionParameter(channel, pairs);
    return 1;
}
