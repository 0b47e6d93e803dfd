// File helpers of the decode tool (also used by the decode tests and benchmarks): reading an
// elementary video stream as access units, and writing an RGB picture as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace decode_tool {

struct AccessUnit {
    std::vector<uint8_t> data;
    bool key = false;
};

// Converter stream type of a name: "h264" 8, "h265"/"hevc" 12, "mpeg4" 1, "mjpeg" 2; 0 unknown.
int streamTypeFromName(const std::string& name);
// Decoder video type of a converter stream type: 8 -> 2, 12 -> 4, 1 -> 1, 2 -> 3; 0 unknown.
int decoderTypeFor(int streamType);

struct StreamInfo {
    int width = 0, height = 0;  // picture size the stream's headers give
};

// Splits an elementary stream file (H.264, H.265, MPEG-4 Part 2, Motion JPEG) into access units
// with FFmpeg's raw demuxer. False with `error` set when the file cannot be read.
bool readAccessUnits(const std::string& path, int streamType, std::vector<AccessUnit>& units, std::string& error,
                     StreamInfo* info = nullptr);

// Writes top-down RGB24 pixels (rows of width*3 bytes) as a PNG file. False on failure.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height);

}  // namespace decode_tool
