// The RTSP URL of a live or playback channel, built from the login record's path, codes and
// web-server id. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace live {

struct LiveUrlInput {
    std::string_view host;
    std::string_view port_text;
    int port = 0;
    uint8_t playback = 0;
    uint16_t web_server_id = 0;
    std::string_view login_path;
    int channel = 0;
    uint8_t per_channel_path = 0;
    uint8_t audio_code = 0;
    uint8_t video_code = 0;
    uint8_t dotted_codec_name = 0;
};

struct LiveUrl {
    std::string url;        // m_url
    std::string suffix;     // m_url_suffix: "/live/<word>", "/playback/<word>" or "/<word>"
    std::string path_word;  // m_video_format
    uint8_t video_code = 0; // the record's video code after the build (255 becomes 2; 0xFFFF gives 1)
};

LiveUrl build_live_url(const LiveUrlInput& in);

// The decimal port of the record's text: digits only, 1..65535.
std::optional<int> parse_port_text(std::string_view text);

// A NUL-terminated text inside a fixed field of `width` bytes; nullopt when the field has no NUL.
std::optional<std::string_view> field_text(const char* field, size_t width);

}  // namespace live
