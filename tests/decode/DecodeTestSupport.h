// Shared by the decode tests: a temporary folder, running ffmpeg / ffprobe, clips made by
// ffmpeg at test time, and picture comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/decode/StreamFiles.h"

namespace decode_test {

// A folder under the system's temporary folder, removed with everything in it at exit.
const std::string& tempDir();

// Runs a shell command; returns what it printed on standard output (and standard error when
// `withStderr`). `status` (optional) receives the exit status.
std::string run(const std::string& command, bool withStderr = false, int* status = nullptr);

std::vector<uint8_t> readFile(const std::string& path);

// Makes a file by running ffmpeg with `args` (input and encoder options, without the output
// name) and returns its path, which has the extension of `name`. Files are kept in a folder of the build tree
// shared by every test process, under a name drawn from `args` and the ffmpeg installed, so each
// recipe is encoded once per build; a file appears there whole or not at all.
std::string makeFile(const std::string& name, const std::string& args);

// What `command` prints on standard output, run once per build and kept beside the files of
// makeFile. Only for commands whose output depends on nothing but their text and files made by
// makeFile (ffprobe or ffmpeg reading such a file).
std::string runCached(const std::string& command);

// A clip of a codec ("h264", "h265", "mpeg4", "mjpeg") of the given size and frame count,
// without B-frames, a key frame every 4 frames; with its access units.
struct Clip {
    std::string path;
    int streamType = 0;
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};
const Clip& clip(const std::string& codec, int width = 176, int height = 144, int frames = 8);

// A 176x144, 8-frame clip as the devices record it: for "h265" every key frame carries its
// parameter sets and every unit a 4-byte start code; other codecs as clip().
const Clip& deviceClip(const std::string& codec);

// The encoder arguments ffmpeg uses for a codec's elementary stream.
std::string encoderArgs(const std::string& codec);

// Four 176x144 H.264 pictures without colour, so that weaving the planes of the decoder's
// format shows the same rows as weaving RGB; with its access units.
Clip greyClip();

// Half-height pictures whose every second picture is a non-reference slice (00 00 00 01 01):
// x264's B-frames. Joined in decoding order [P2|B1], [P4|B3], ... each buffer yields the
// display pictures 2k and 2k+1 as its two fields.
struct FieldClip {
    Clip clip;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::vector<uint8_t>> reference;  // ffmpeg's RGB24 pictures of the half-height clip
};
// `grey`: without colour, so weaving the planes of the decoder's format shows the same rows as
// weaving RGB.
const FieldClip& fieldClip(bool grey = false);

// ffmpeg's pictures of a file, top-down, in a pixel format of ffmpeg's (fast-bilinear scaling);
// `filter` (optional) goes first.
std::vector<std::vector<uint8_t>> ffmpegPictures(const std::string& path, const char* pixFmt, int width, int height,
                                                 int bpp, const std::string& filter = "");

// Peak signal-to-noise ratio of two pictures of an output format (1..8), over 8-bit channel
// values; +infinity when equal.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int outputFormat);

}  // namespace decode_test
