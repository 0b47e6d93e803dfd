/*
 * Runs a Python RTSP server as a child process on clips that ffmpeg generates. The constructor
 * turns each mount's stream kinds into clip files through testClip, joins them into command-line
 * arguments, then starts the process and waits for its port. Clips come first, so a clip that
 * cannot be made sets the error text and no server is started. The clip folder is a cache shared
 * between processes: a clip already there is reused, and a new one takes its final name only when
 * it is complete.
 */
#include "rtsp_server_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "BuildPaths.h"

namespace peers {
namespace {

// An empty file counts as missing, so a clip left at zero bytes is made again.
bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The order of the arguments matters to ffmpeg: "-f lavfi" stands before "-i" and describes the
// input, while the later "-f" describes the output file. An unknown kind gives an empty list,
// which testClip treats as a failure.
std::vector<std::string> ffmpegArgs(const std::string& kind, int seconds, const std::string& out) {
    std::vector<std::string> a = {"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi"};
    const std::string duration = std::to_string(seconds);
    // Appends to the list begun above, whose last words "-f lavfi" apply to the "-i" added here.
    // Being placed behind the input, "-t" limits the length of the output.
    auto video = [&](std::vector<std::string> codec, const char* size = "320x240", const char* format = "matroska") {
        a.insert(a.end(), {"-i", std::string("testsrc=size=") + size + ":rate=25", "-t", duration});
        a.insert(a.end(), codec.begin(), codec.end());
        a.insert(a.end(), {"-f", format, out});
    };
    auto audio = [&](const char* rate, std::vector<std::string> codec, const char* format) {
        a.insert(a.end(), {"-i", std::string("sine=frequency=440:sample_rate=") + rate, "-t", duration, "-ac", "1"});
        a.insert(a.end(), codec.begin(), codec.end());
        a.insert(a.end(), {"-f", format, out});
    };
    if (kind == "h264")
        video({"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-g", "25", "-pix_fmt", "yuv420p"});
    else if (kind == "h265")
        video({"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-g", "25", "-pix_fmt",
               "yuv420p"});
    else if (kind == "h264_1080p")
        video({"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-g", "25", "-b:v", "4M",
               "-pix_fmt", "yuv420p"},
              "1920x1080");
    else if (kind == "h265_1080p")
        video({"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-g", "25", "-b:v", "4M",
               "-pix_fmt", "yuv420p"},
              "1920x1080");
    else if (kind == "h264_4k") {
        // A detailed still picture: key pictures of about 1.6 MB, tiny P pictures between them.
        a.insert(a.end(), {"-i", "testsrc2=size=3840x2160:rate=25,noise=alls=4,loop=loop=-1:size=1,setpts=N/25/TB", "-t",
                           duration, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-qp", "20", "-pix_fmt",
                           "yuv420p", "-f", "matroska", out});
    } else if (kind == "h264_es")
        video({"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-g", "25", "-pix_fmt", "yuv420p"},
              "320x240", "h264");
    else if (kind == "h264_es_4m")
        video({"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-g", "25", "-b:v", "4M",
               "-minrate", "4M", "-maxrate", "4M", "-bufsize", "1M", "-x264-params", "nal-hrd=cbr", "-pix_fmt",
               "yuv420p"},
              "1280x720", "h264");
    else if (kind == "mpeg4_es")
        video({"-c:v", "mpeg4", "-g", "25"}, "320x240", "m4v");
    else if (kind == "mjpeg")
        video({"-c:v", "mjpeg", "-q:v", "8", "-huffman", "default", "-force_duplicated_matrix", "1", "-pix_fmt",
               "yuvj420p"});
    else if (kind == "mpeg4")
        video({"-c:v", "mpeg4", "-g", "25"});
    else if (kind == "pcmu")
        audio("8000", {"-c:a", "pcm_mulaw"}, "wav");
    else if (kind == "pcma")
        audio("8000", {"-c:a", "pcm_alaw"}, "wav");
    else if (kind == "aac")
        audio("16000", {"-c:a", "aac"}, "adts");
    else
        return {};
    return a;
}

// Kinds not named here get ".mkv", in step with the Matroska default of the video helper above; a
// new kind with another container needs a line in both functions.
std::string extension(const std::string& kind) {
    if (kind == "h264_es" || kind == "h264_es_4m") return ".h264";
    if (kind == "mpeg4_es") return ".m4v";
    if (kind == "pcmu" || kind == "pcma") return ".wav";
    if (kind == "aac") return ".aac";
    return ".mkv";
}

}  // namespace

std::string testClip(const std::string& kind, int seconds) {
    const std::string dir = VM_TEST_CLIP_DIR;
    // The result is ignored because the folder usually exists already; if it could not be made,
    // ffmpeg fails to write and the clip is reported as failed.
    mkdir(dir.c_str(), 0755);
    // The Motion JPEG clip's name says how it is made: an older one had other Huffman tables.
    std::string name = kind == "mjpeg" ? "mjpeg-rtp" : kind;
    // The length is part of the name, so clips of different lengths do not replace each other:
    // "h264" gives h264.mkv for 30 seconds and h264-10s.mkv for 10.
    if (seconds != 30) name += "-" + std::to_string(seconds) + "s";
    const std::string path = dir + "/" + name + extension(kind);
    if (exists(path)) return path;
    // Made under a name of this process and renamed, so that test processes running at the
    // same time never see half a clip.
    const std::string partial = dir + "/." + name + "." + std::to_string(getpid()) + extension(kind);
    auto args = ffmpegArgs(kind, seconds, partial);
    // A good exit status is not enough: the file must also be there and hold something before it
    // may enter the cache.
    if (args.empty() || runCommand(args) != 0 || !exists(partial)) {
        unlink(partial.c_str());
        return {};
    }
    // Both names lie in the same folder, so the rename replaces the target in one step. When it
    // fails, a clip that another process finished meanwhile is just as good.
    if (rename(partial.c_str(), path.c_str()) != 0) {
        unlink(partial.c_str());
        return exists(path) ? path : std::string();
    }
    return path;
}

RtspServerOptions RtspServerPeer::standardMounts() {
    RtspServerOptions o;
    o.mounts = {{"/live/h264", {"h264"}},
                {"/live/h265", {"h265"}},
                {"/live/mjpeg", {"mjpeg"}},
                {"/live/mpeg4", {"mpeg4"}},
                {"/live/h264_ulaw", {"h264", "pcmu"}}};
    return o;
}

RtspServerPeer::RtspServerPeer(const RtspServerOptions& options) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VM_SOURCE_DIR) + "/tests/peers/rtsp_server.py"};
    for (const RtspMount& m : options.mounts) {
        std::string streams;
        for (const std::string& kind : m.kinds) {
            // Only the clip lookup maps "pcmu20" to "pcmu"; the argument below keeps the kind as
            // given, so the server can still tell the two apart.
            std::string clip = testClip(kind == "pcmu20" ? "pcmu" : kind, options.clipSeconds);
            if (clip.empty()) {
                error_ = "ffmpeg could not make the " + kind + " clip";
                return;
            }
            if (!streams.empty()) streams += ",";
            streams += kind + ":" + clip;
        }
        argv.push_back("--mount");
        // One mount gives, for example, "/live/h264_ulaw=h264:<clip>,pcmu:<clip>", with the
        // streams in the order of the kinds.
        argv.push_back(m.path + "=" + streams);
    }
    if (options.count) argv.push_back("--count");
    if (!options.user.empty()) {
        argv.insert(argv.end(), {"--user", options.user, "--password", options.password, "--auth",
                                 options.digest ? "digest" : "basic"});
    }
    if (!process_.start(argv)) {
        error_ = "cannot start /usr/bin/python3";
        return;
    }
    port_ = process_.waitForPort();
    if (port_ <= 0) {
        // Callers test for 0, so a negative answer is evened out here; the child is stopped at
        // once and does not linger until the object ends.
        port_ = 0;
        error_ = "the RTSP server did not start (GStreamer's RTSP server and python3-gi are needed)";
        process_.stop();
    }
}

}  // namespace peers
