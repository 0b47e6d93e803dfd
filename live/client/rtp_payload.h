// The payload handlers of the live video sources: RTP payloads turned into an elementary stream
// with start codes (H.264 RFC 6184, H.265 RFC 7798, JPEG RFC 2435 with its JPEG header rebuilt),
// the test of a payload that opens a frame, the frame kind of such a payload, and the JPEG size
// patch of devices that send their true size in a trailer. Pure functions over bytes; a handler
// writes only into the room it is told of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class H265Tool;
struct h265_parser;

namespace live {

// Stream formats of the frame record.
constexpr uint8_t kFormatH264 = 1, kFormatMPEG4 = 2, kFormatMJPEG = 3, kFormatH265 = 4;

// Frame kinds of the payload that opens a frame.
enum FrameKind : int {
    kKindKey = 1,           // key picture
    kKindOther = 2,         // other picture
    kKindSequence = 3,      // sequence parameter set first
    kKindParameters = 4,    // SEI or picture parameter set only
    kKindNothing = 6,       // nothing decisive
    kKindVPS = 7,
    kKindSPS = 8,
    kKindPPS = 9,
    kKindKeyAfterSPS = 10,  // key picture after an SPS in the same payload
};

// The handler's result: where the rewritten payload now starts and how long it is, and whether
// it begins and completes a unit.
struct PayloadOut {
    const uint8_t* start = nullptr;
    size_t length = 0;
    bool begins = false;
    bool completes = false;
};

// The bytes in front of a payload that a handler may overwrite (the RTP header and the packet
// buffer's front room), and a work area for aggregation packets, which grow.
struct PayloadRoom {
    size_t front = 0;
    std::vector<uint8_t>* work = nullptr;
};

// Each answers false for a payload it cannot read (the composer then ends the packet with -4).
bool H264ProcessSpecialHeader(uint8_t* payload, size_t length, PayloadRoom room, PayloadOut& out);
bool H265ProcessSpecialHeader(uint8_t* payload, size_t length, PayloadRoom room, PayloadOut& out);

// The JPEG state of a source: set once a header gave a width or height of 0 (2048 follows).
struct JpegState {
    bool sawZeroSize = false;
};
// Rebuilds the JPEG header in front of the first fragment of a frame (needs kJpegHeaderRoom bytes
// of front room); later fragments only lose their RTP/JPEG headers.
bool JPEGProcessSpecialHeader(uint8_t* payload, size_t length, PayloadRoom room, JpegState& state, PayloadOut& out);
constexpr size_t kJpegHeaderRoom = 1024;

// The JPEG header for one frame (SOI, APP0, DRI, DQT, SOF0, DHT, SOS). `tables` holds one or two
// 64-byte quantisation tables in zig-zag order. Answers its length (at most kJpegHeaderRoom).
size_t MakeJpegHeader(uint8_t* out, int type, int width, int height, const uint8_t* tables, size_t tablesLength,
                      int restartInterval);
// The two tables RFC 2435 makes from a Q factor of 1..99, in zig-zag order.
void MakeJpegTables(int q, uint8_t tables[128]);

// Whether a staged payload opens a frame (JPEG SOI and a known marker, or a start code).
bool IsFrameStart(const uint8_t* data, size_t length);

// The frame kind of the payload that opens a frame, for a stream format; false when the payload
// says nothing usable (no start code, no VOP, no SOF0, an H.265 unit that fails to unescape).
// Kinds start at kKindNothing; a Motion JPEG payload leaves the kind as it was.
class H265ToolLive {
public:
    H265ToolLive();
    ~H265ToolLive();
    H265ToolLive(const H265ToolLive&) = delete;
    H265ToolLive& operator=(const H265ToolLive&) = delete;
    bool Classify(const uint8_t* data, size_t length, int& kind);

private:
    h265_parser* m_Parser;
    std::vector<uint8_t> m_Unit;
};
bool ParserBitsHead(uint8_t streamFormat, const uint8_t* data, size_t length, H265ToolLive& h265, int& kind);

// The JPEG size patch: a frame ending in the 20-byte trailer (FF E0 twenty bytes from its end,
// width and height eight and six bytes from it) gets that size in its SOF0 marker, when both are
// at most 10000. Answers true and the size when it applied.
bool JpegSizePatch(uint8_t* frame, size_t length, uint16_t& width, uint16_t& height);

}  // namespace live
