// GStreamer's RTSP server as a test peer (tests/peers/rtsp_server.py), serving clips that
// ffmpeg makes on first use. Loopback only; the server ends with the object at the latest.
#pragma once

#include <string>
#include <vector>

#include "peer_process.h"

namespace peers {

// Clip kinds: video "h264", "h265", "mjpeg", "mpeg4" (Matroska); audio "pcmu", "pcma" (WAV),
// "aac" (ADTS); as a mount's stream, "pcmu20" serves the "pcmu" clip in packets of 20 ms. Each is 320x240 at 25 frames/s, or 8 kHz mono (16 kHz for AAC), `seconds` long
// (30 by default); "h264_1080p" and "h265_1080p" are 1920x1080 at 4 Mbit/s; "h264_4k" 3840x2160 H.264 whose key pictures
// are about 1.6 MB; "h264_es" and "mpeg4_es" are elementary
// streams (Annex B, MPEG-4 Part 2) of 320x240, "h264_es_4m" one of 1280x720 at a constant
// 4 Mbit/s (filler units make up the rate). The Motion JPEG clip uses the standard Huffman tables
// and both quantisation tables, as RTP/JPEG (RFC 2435) needs. Answers the clip's path (made once
// and shared by the test processes of a build), or an empty text when ffmpeg failed.
std::string testClip(const std::string& kind, int seconds = 30);

struct RtspMount {
    std::string path;                 // "/live/h264"
    std::vector<std::string> kinds;   // streams in order: {"h264", "pcmu"}
};

struct RtspServerOptions {
    std::vector<RtspMount> mounts;
    std::string user;                 // empty: no authorisation
    std::string password;
    bool digest = false;              // Digest instead of Basic
    int clipSeconds = 30;             // length of every clip served
    bool count = false;               // report frames sent ("EOS"/"SENT") and RTCP received ("RTCP")
};

class RtspServerPeer {
public:
    // Starts the server; port() is 0 when that failed (error() says why).
    explicit RtspServerPeer(const RtspServerOptions& options);
    ~RtspServerPeer() { stop(); }

    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Ends the server and every session it holds at once.
    void stop() { process_.stop(); }
    // The server's request log: "<METHOD> <uri>" lines, and "CLOSED".
    PeerProcess& log() { return process_; }

    // The mounts every live test uses: /live/h264, /live/h265, /live/mjpeg, /live/mpeg4 and
    // /live/h264_ulaw (H.264 with PCMU audio).
    static RtspServerOptions standardMounts();

private:
    PeerProcess process_;
    int port_ = 0;
    std::string error_;
};

}  // namespace peers
