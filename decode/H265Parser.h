// A small H.265 parser: splits an Annex-B stream into NAL units, removes emulation-prevention
// bytes and reads the sequence parameter set as far as the picture size and its conformance
// window. Used to probe recorded clips for their picture size and to classify live frames.
// Nothing is read past the bytes given, whatever they say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/H264Bitstream.h"

// Result of a probe or of the live frame classifier; callers zero it before the call.
struct H265FrameInfo {
    int32_t width;
    int32_t height;
    // 6 no unit handled; 7 VPS seen; 8 SPS parsed; 9 PPS seen while still 6; 10 IDR_W_RADL
    // slice right after an SPS of this call; 1 IDR_W_RADL slice otherwise; 2 any other slice.
    int32_t frameType;
    int32_t sliceOffset;  // start-code offset of the slice (the live classifier)
};

enum H265FrameType : int32_t {
    kH265FrameIdr = 1,
    kH265FrameOther = 2,
    kH265FrameNone = 6,
    kH265FrameVps = 7,
    kH265FrameSps = 8,
    kH265FramePps = 9,
    kH265FrameIdrAfterSps = 10,
};

enum H265NalType : int32_t {
    kH265NalIdrWRadl = 19,
    kH265NalVps = 32,
    kH265NalSps = 33,
    kH265NalPps = 34,
    kH265NalAud = 35,
    kH265NalFiller = 38,
};

// Header of the unit being handled.
struct h265_nal {
    int32_t forbidden_zero_bit;
    int32_t nal_unit_type;  // 0..63
    int32_t nuh_layer_id;
    int32_t nuh_temporal_id_plus1;
    void* parsed;           // the record parsed from the unit, or null
    int32_t parsed_size;    // its size in bytes, or 0
};

// profile_tier_level() (7.3.3): the general layer and up to seven sub-layers.
struct h265_profile_tier_level {
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint32_t general_profile_compatibility_flags;  // flag j at bit 31 - j
    uint8_t general_progressive_source_flag;
    uint8_t general_interlaced_source_flag;
    uint8_t general_non_packed_constraint_flag;
    uint8_t general_frame_only_constraint_flag;
    uint64_t general_constraint_bits;  // the following 43 constraint bits and the inbld/reserved bit
    uint8_t general_level_idc;
    uint8_t sub_layer_profile_present_flag[7];
    uint8_t sub_layer_level_present_flag[7];
    uint8_t sub_layer_profile_space[7];
    uint8_t sub_layer_tier_flag[7];
    uint8_t sub_layer_profile_idc[7];
    uint32_t sub_layer_profile_compatibility_flags[7];
    uint8_t sub_layer_progressive_source_flag[7];
    uint8_t sub_layer_interlaced_source_flag[7];
    uint8_t sub_layer_non_packed_constraint_flag[7];
    uint8_t sub_layer_frame_only_constraint_flag[7];
    uint64_t sub_layer_constraint_bits[7];
    uint8_t sub_layer_level_idc[7];
};

// seq_parameter_set_rbsp() (7.3.2.2) up to the conformance window; later fields are not read.
struct h265_sps {
    uint8_t sps_video_parameter_set_id;
    uint8_t sps_max_sub_layers_minus1;
    uint8_t sps_temporal_id_nesting_flag;
    h265_profile_tier_level ptl;
    int32_t sps_seq_parameter_set_id;
    int32_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;  // meaningful only when chroma_format_idc is 3
    int32_t pic_width_in_luma_samples;
    int32_t pic_height_in_luma_samples;
    int32_t conformance_window_flag;
    int32_t conf_win_left_offset;
    int32_t conf_win_right_offset;
    int32_t conf_win_top_offset;
    int32_t conf_win_bottom_offset;
};

// The cropped picture size of an SPS (Table 6-1 chroma units).
void h265_sps_picture_size(const h265_sps* sps, int32_t* width, int32_t* height);

inline constexpr int kH265MaxSps = 32;

// One per tool object, used by one thread at a time.
struct h265_parser {
    h265_nal nal;
    h265_sps sps_table[kH265MaxSps];  // indexed by sps_seq_parameter_set_id
    h265_sps* sps;                    // the entry last written; the first at creation
    uint8_t pic_type;                 // of the last access unit delimiter
};

h265_parser* h265_parser_new();
void h265_parser_free(h265_parser* parser);

// Copies src[offset .. *length - 1] to dst, dropping each emulation-prevention 0x03 that follows
// two zero bytes. On success *length becomes the index where copying stopped and *capacity the
// bytes written, which are also returned. -1 for two zero bytes followed by 0x00..0x02, a 0x03
// after two zeros followed by a byte above 0x03, or a full dst. A 0x03 after two zeros in the
// last position ends the copy uncopied. An offset at or past *length gives 0.
int h265_unescape_nal(int offset, const uint8_t* src, int* length, uint8_t* dst, int* capacity);

// Reads an unescaped SPS payload (after the two-byte header) into the table entry of its id and
// makes that entry current. 1 stored; 0 when the data ran out before the conformance window was
// read, the id is beyond the table, the chroma format is unknown, or the sizes leave no picture
// (nothing is changed then).
int h265_parse_sps(h265_parser* parser, h264_bitreader* br);

// Reads pic_type u(3) of an access unit delimiter and skips the rest of the byte.
void h265_parse_aud(h265_parser* parser, h264_bitreader* br);

class H265Tool {
public:
    H265Tool();
    virtual ~H265Tool();
    H265Tool(const H265Tool&) = delete;
    H265Tool& operator=(const H265Tool&) = delete;

    // Walks the NAL units of `data` and fills `info`: the frame-type code shows the last
    // transition, and an SPS sets the picture size. 1 when at least one unit was handled and the
    // buffer ended; 0 for an empty buffer, no start code at all, or a filler-data unit (at once,
    // whatever was handled before); -1 when a unit fails to unescape (fields set so far stay).
    int ProbeFrame(const uint8_t* data, int length, H265FrameInfo* info);

private:
    h265_parser* parser_;
    std::vector<uint8_t> payload_;  // the unescaped unit, reused
};
