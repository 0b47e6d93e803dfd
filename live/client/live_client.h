// The live client's front door: one RTSP session per channel of a device, all served by one
// process-wide event-loop thread that calls the host back with frames and session events.
//
// Threads: Live_Init, Live_Login, Live_Logout and Live_SetParameter may be called from any host
// thread. Every callback runs on the event-loop thread; a record handed to a callback is valid
// only during the call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZKV {
struct _tagZKV_BITSTREAM_PROPERTIES;  // the frame record, defined with frame composition
}
struct live_audio_frame;  // the audio frame record, defined with frame composition
struct live_client;

// Event codes given to `on_event`.
enum : int32_t {
    ZKV_CALLBACK_LOGIN_OK = 0,         // no data: the session is playing
    ZKV_CALLBACK_LOGIN_FAIL = -1,      // data: int32_t* status code of the failing answer
    ZKV_CALLBACK_RELOGIN = -2,         // data: int32_t* 1 when the handshake timed out on a tunnel answer
    ZKV_CALLBACK_AV_OPTION = -3,       // data: av_option_record*
    ZKV_CALLBACK_LOGOUT = -6,          // no data; goes to the latest login's event callback
    ZKV_CALLBACK_TUNNEL_GET_OK = -8,   // no data
    ZKV_CALLBACK_TUNNEL_POST_OK = -9,  // no data
    ZKV_CALLBACK_NO_MEMORY = -10,      // no data; sent by the frame pacer
};

using live_video_callback = int (*)(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user_data);
using live_audio_callback = int (*)(int channel, live_audio_frame* frame, void* user_data);
using live_event_callback = int (*)(int channel, int code, void* data, void* user_data);

struct live_callbacks {
    live_video_callback video;
    live_audio_callback audio;
    live_event_callback on_event;
    void* user_data;
};

// What the session description offers for audio; sent with ZKV_CALLBACK_AV_OPTION.
struct av_option_record {
    uint8_t audio_code;     // 1: the description holds one subsession (video only); else 3
    uint8_t channels;       // low 8 bits of the audio rtpmap's encoding parameter
    uint16_t clock_rate;    // low 16 bits of the audio RTP clock rate
    char codec_name[32];    // e.g. "PCMU", "MPEG4-GENERIC"; empty without an audio subsession
};
static_assert(sizeof(av_option_record) == 36);

// The login record of one channel, filled and kept by the host. Text fields are NUL-terminated
// within their width; Live_Login refuses a record whose text fills its field.
struct live_login_info {
    char user[32];
    char password[32];
    char cloud_account[128];   // empty: no CloudAccount header
    char login_path[128];      // empty: build the path word from the codes below
    char host[64];
    char port[8];              // decimal
    int32_t channel;           // for the /ch suffix of the path
    int32_t cache_bytes;
    int32_t input_socket;      // connected by the host, or -1
    int32_t output_socket;     // the HTTP tunnel's POST side connected by the host, or -1
    int32_t spare_input_socket;
    uint16_t channel_key;      // the session's channel: key of Live_Logout and Live_SetParameter
    uint8_t playback;          // 1: RTSP playback session
    uint8_t tunnel_stage;      // with socket_type 1: 0/1 HTTP tunnel, 2 plain RTSP from DESCRIBE
    uint8_t frame_rate_ctrl;   // 0 none, 1 "FrameRateCtrl: OFF", other "FrameRateCtrl: ON"
    uint8_t tcp_nodelay;
    uint8_t socket_type;       // 1: media interleaved on the RTSP connection; 2: media over UDP
    uint8_t audio_code;        // 3 audio with video, 1 video only
    uint8_t video_code;        // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 255 unknown (rewritten to 2)
    uint8_t dotted_codec_name; // 1: "h.264" / "m.peg4"
    uint8_t per_channel_path;  // 1: append the /ch suffix
    uint16_t web_server_id;
    uint16_t channel_mask;     // bit k: channel k+1 in the "video_ch" parameter
    char video_ch_text[128];   // explicit "video_ch" value; empty: from channel_mask
    live_client* client;       // written by Live_Login
};
static_assert(offsetof(live_login_info, channel) == 392);
static_assert(offsetof(live_login_info, channel_key) == 412);
static_assert(offsetof(live_login_info, web_server_id) == 424);
static_assert(offsetof(live_login_info, video_ch_text) == 428);
static_assert(sizeof(live_login_info) == 568);

constexpr uint16_t kWebServerIdLite = 0xFFFD;   // lightweight IP cameras: path as given
constexpr uint16_t kWebServerIdPlain = 0xFFFF;  // "h264" without suffixes

// Starts the library (log, process-wide state, event-loop thread) once; later calls do
// nothing. Returns 0.
int Live_Init(void* ignored);

// Creates the channel's session, connects (or takes the host's sockets) and queues the first
// request. Returns 1 when that is done, 0 when the record is refused, memory is short or the
// connect fails (no event follows a 0). The outcome of the handshake arrives as events.
// `callbacks` may be null (no events, no frames). May rewrite `info->video_code`.
int Live_Login(live_login_info* info, live_callbacks* callbacks);

// Ends the channel's session on the event loop: TEARDOWN, then ZKV_CALLBACK_LOGOUT. Returns 1.
int Live_Logout(int channel, int manualFree);

// Sends one SET_PARAMETER with `count` "key: value" lines on the channel's session. `keys` are
// texts of 32 bytes, `values` texts of 256 bytes. The answer is not awaited. Returns 1 when
// queued, 0 otherwise (callers may ignore it).
int Live_SetParameter(int channel, const char (*keys)[32], const char (*values)[256], int count);
