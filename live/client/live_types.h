// Records shared between the live client library and its hosts.
#pragma once

#include <cstddef>
#include <cstdint>

struct live_client;

// The login record of one live channel. The host owns it: it fills it, keeps it for relogins
// and passes it to Live_Login, which reads it and writes back `client` (and may rewrite
// `video_code`). Texts are zero-terminated within their arrays.
struct live_login_info {
    char user[32];
    char password[32];
    char cloud_account[128];  // empty when there is none
    char login_path[128];     // empty: the library builds the path from the codes below
    char host[64];
    char port[8];             // decimal text
    int32_t channel;          // number of the /ch suffix of the path
    int32_t cache_bytes;
    int32_t input_socket;        // connected by the host (tunnel), or -1
    int32_t output_socket;       // the HTTP tunnel's POST side, or -1
    int32_t spare_input_socket;  // used when input_socket is -1; -1 for none
    uint16_t channel_key;        // the session's channel: first argument of every callback
    uint8_t playback;            // 1: RTSP playback session
    uint8_t tunnel_stage;        // with socket_type 1: 0/1 open the HTTP tunnel, 2 plain RTSP
    uint8_t frame_rate_ctrl;     // 0 no line, 1 "OFF", other "ON"
    uint8_t tcp_nodelay;
    uint8_t socket_type;         // 1 interleaved on the RTSP connection, 2 UDP
    uint8_t audio_code;          // 3 audio with video, 1 video only
    uint8_t video_code;          // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 255 not yet known
    uint8_t dotted_codec_name;   // 1: "h.264" / "m.peg4" path words
    uint8_t per_channel_path;    // 1: append the /ch suffix
    uint16_t web_server_id;
    uint16_t channel_mask;       // bit k: channel k+1 in "video_ch"
    char video_ch_text[128];     // explicit "video_ch" value; empty: from channel_mask
    live_client* client;         // written by Live_Login
};

// The layout crosses the boundary between the host and the library; keep it fixed.
static_assert(offsetof(live_login_info, channel) == 392);
static_assert(offsetof(live_login_info, channel_key) == 412);
static_assert(offsetof(live_login_info, web_server_id) == 424);
static_assert(offsetof(live_login_info, video_ch_text) == 428);
static_assert(sizeof(live_login_info) <= 600, "the address-book entry keeps a copy in 600 bytes");
