/*
 * Turns a login record's fields into an RTSP URL, its path suffix and its last path word, and
 * checks raw port and fixed-width text. build_live_url first settles the part before the word from
 * port, playback flag and web-server id, then the word itself: a given login path wins, and a
 * codec name is made up only without one. Both routes share the helpers that decide the /ch part.
 */
#include "live/client/live_url.h"

#include <cstring>

#include "compat/helpers.h"

namespace live {
namespace {

constexpr uint16_t kLite = 0xFFFD;
constexpr uint16_t kPlain = 0xFFFF;

std::string channelSuffix(int channel) { return "/ch" + std::to_string(channel); }

// The /ch suffix rule shared by a given path and a built one (outside the family-4 recorders
// with per-channel live paths).
bool wantsChannelSuffix(const LiveUrlInput& in) {
    bool family4Old = in.web_server_id < 83 && server_family(in.web_server_id) == 4;
    return in.channel > 0 && (family4Old || in.per_channel_path == 1);
}

bool perChannelLivePath(uint16_t id) { return server_family(id) == 4 && server_live_channel_path(id); }

// Channels 1 to 16 keep their number, so 5 gives /ch5, while 0 or 17 falls back to /ch1.
std::string recorderSuffix(int channel) { return channel >= 1 && channel <= 16 ? channelSuffix(channel) : "/ch1"; }

}  // namespace

LiveUrl build_live_url(const LiveUrlInput& in) {
    LiveUrl out;
    out.video_code = in.video_code;
    const std::string host(in.host), port(in.port_text);
    std::string base;
    if (in.port == 80)
        base = "rtsp://" + host + (in.playback == 1 ? "/playback/" : "/live/");
    else if (in.playback == 1)
        base = "rtsp://" + host + ":" + port + "/playback/";
    else if (in.web_server_id == kLite)
        base = "rtsp://" + host + ":" + port + "/";
    else
        base = "rtsp://" + host + ":" + port + "/live/";

    std::string word;
    if (!in.login_path.empty()) {
        word.assign(in.login_path);
        // A path that already holds /ch is left alone, so the channel is not added twice. A mobile
        // path follows per_channel_path alone and skips the recorder rules.
        if (in.web_server_id != kLite && word.find("/ch") == std::string::npos) {
            if (word.find("mobile") != std::string::npos) {
                if (in.per_channel_path == 1 && in.channel > 0) word += channelSuffix(in.channel);
            } else if (perChannelLivePath(in.web_server_id)) {
                word += recorderSuffix(in.channel);
            } else if (wantsChannelSuffix(in)) {
                word += channelSuffix(in.channel);
            }
        }
    } else if (in.web_server_id == kPlain) {
        word = "h264";
        out.video_code = 1;
    } else if (perChannelLivePath(in.web_server_id)) {
        word = in.audio_code == 3 ? "mpeg4_g723" : "mpeg4";
        word += recorderSuffix(in.channel);
    } else {
        // 255 is rewritten in the result too, so the caller sees 2. Another unlisted code such as
        // 7 gets the same word but keeps its value.
        if (out.video_code == 255) out.video_code = 2;
        bool dotted = in.dotted_codec_name == 1;
        switch (out.video_code) {
            case 1: word = dotted ? "h.264" : "h264"; break;
            case 3: word = "mjpeg"; break;
            default: word = dotted ? "m.peg4" : "mpeg4"; break;  // 2, and codes the hosts never use
        }
        if (in.audio_code == 3) word += "_ulaw";
        if (wantsChannelSuffix(in)) word += channelSuffix(in.channel);
    }

    out.url = base + word;
    if (in.playback == 1)
        out.suffix = "/playback/" + word;
    else if (in.web_server_id == kLite)
        out.suffix = "/" + word;
    else
        out.suffix = "/live/" + word;
    out.path_word = word;
    return out;
}

std::optional<int> parse_port_text(std::string_view text) {
    // Five digits at most keep the number at 99999 or less, so it cannot overflow before the range
    // check, which is where 70000 is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::optional<std::string_view> field_text(const char* field, size_t width) {
    // The view points into the field, so the field must outlive it. A NUL in the first byte gives
    // an empty view, not nullopt.
    const void* nul = std::memchr(field, '\0', width);
    if (!nul) return std::nullopt;
    return std::string_view(field, static_cast<size_t>(static_cast<const char*>(nul) - field));
}

}  // namespace live
