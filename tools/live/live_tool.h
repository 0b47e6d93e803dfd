// The pieces of the `live` developer tool that read text: its RTSP URL, its options, and the
// names it prints for codes. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace livetool {

struct RtspUrl {
    std::string host;
    int port = 554;
    std::string path;  // without the leading '/'
    std::string user;
    std::string password;
};
// "rtsp://[user[:password]@]host[:port]/path" (user and password may be %-encoded). nullopt
// for another scheme, a missing host or path, a bad port, an IPv6 literal, or parts that do not
// fit the login record.
std::optional<RtspUrl> parseRtspUrl(std::string_view url);

struct Options {
    RtspUrl url;
    std::string outputPath;  // -o: the video frames, one after another
    double seconds = 0;      // -t: 0 = until interrupted
    bool udp = false;
    bool audio = false;
    uint16_t webServerId = 0xFFFD;  // the URL's path as it is
    int channel = 1;
};
// Reads the command line (without the program name); on failure answers nullopt with `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
std::string usage();

// The path word the login record gets for the URL's path: as it is for the lightweight
// cameras' id 0xFFFD, below "/live/" for other devices.
std::string loginPathFor(const Options& o);

// FFmpeg's name of the codec of a frame record's stream format (1 H.264, 2 MPEG-4, 3 Motion
// JPEG, 4 H.265): what `ffmpeg -f` takes for the frames written with -o; "unknown" otherwise.
std::string codecName(int streamFormat);
const char* eventName(int code);

}  // namespace livetool
