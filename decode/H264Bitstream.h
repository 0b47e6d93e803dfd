// Reading H.264 and MPEG-4 Part 2 headers without decoding: an exp-Golomb bit reader, the H.264
// sequence parameter set, and the picture size of the first SPS or video object layer in a
// buffer. Plain functions over the caller's bytes: nothing is kept between calls, nothing is
// logged, and no read goes past the given length whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>

// Most significant bit first. A bit past the end reads as 0 and does not advance; `overrun`
// then records that the data ran out, so a parser can tell a real 0 from a missing one.
struct h264_bitreader {
    const uint8_t* start = nullptr;
    const uint8_t* p = nullptr;  // current byte
    const uint8_t* end = nullptr;
    int bits_left = 8;           // unread bits of *p
    bool overrun = false;
};

void h264_bitreader_init(h264_bitreader* br, const uint8_t* data, size_t size);
// u(n), n = 0..32.
uint32_t h264_read_u(h264_bitreader* br, int n);
uint32_t h264_read_u1(h264_bitreader* br);
uint32_t h264_read_u8(h264_bitreader* br);
// ue(v); a prefix of more than 32 zero bits ends at 32, and values past 2^32 - 1 read as 2^32 - 1.
uint32_t h264_read_ue(h264_bitreader* br);
// se(v): code k gives (k + 1) / 2 for odd k and -k / 2 for even k, held within 32 bits.
int32_t h264_read_se(h264_bitreader* br);
// Skips the rest of the current byte (nothing when at a byte boundary).
void h264_skip_to_byte(h264_bitreader* br);

// NAL unit header.
struct h264_nal {
    int32_t forbidden_zero_bit = 0;
    int32_t nal_ref_idc = 0;
    int32_t nal_unit_type = 0;
};

// HRD parameters (E.1.2); at most 32 CPB specifications.
struct h264_hrd {
    int32_t cpb_cnt_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t bit_rate_value_minus1[32];
    int32_t cpb_size_value_minus1[32];
    int32_t cbr_flag[32];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};

// VUI parameters (E.1.1).
struct h264_vui {
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t timing_info_present_flag;
    int32_t num_units_in_tick;
    int32_t time_scale;
    int32_t fixed_frame_rate_flag;
    int32_t nal_hrd_parameters_present_flag;
    int32_t vcl_hrd_parameters_present_flag;
    int32_t low_delay_hrd_flag;
    int32_t pic_struct_present_flag;
    int32_t bitstream_restriction_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_mb_denom;
    int32_t log2_max_mv_length_horizontal;
    int32_t log2_max_mv_length_vertical;
    int32_t max_num_reorder_frames;
    int32_t max_dec_frame_buffering;
    h264_hrd nal_hrd;
    h264_hrd vcl_hrd;
};

// seq_parameter_set_data() (7.3.2.1.1), one field per syntax element, and the picture size.
struct h264_sps {
    int32_t profile_idc;
    int32_t constraint_set0_flag;
    int32_t constraint_set1_flag;
    int32_t constraint_set2_flag;
    int32_t constraint_set3_flag;
    int32_t constraint_set4_flag;
    int32_t constraint_set5_flag;
    int32_t reserved_zero_2bits;
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t chroma_format_idc;  // 1 when the profile does not carry it
    int32_t separate_colour_plane_flag;
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    int32_t qpprime_y_zero_transform_bypass_flag;
    int32_t seq_scaling_matrix_present_flag;
    int32_t seq_scaling_list_present_flag[12];
    int32_t ScalingList4x4[6][16];
    int32_t ScalingList8x8[6][64];
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t UseDefaultScalingMatrix8x8Flag[6];
    int32_t log2_max_frame_num_minus4;
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[256];
    int32_t max_num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    int32_t pic_width_in_mbs_minus1;
    int32_t pic_height_in_map_units_minus1;
    int32_t frame_mbs_only_flag;
    int32_t mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag;
    int32_t frame_crop_left_offset;
    int32_t frame_crop_right_offset;
    int32_t frame_crop_top_offset;
    int32_t frame_crop_bottom_offset;
    int32_t vui_parameters_present_flag;
    h264_vui vui;
    // Derived: the cropped picture size.
    int32_t width;
    int32_t height;
};

// Largest picture side any parser here reports; larger values come only from corrupt headers.
inline constexpr int32_t kMaxBitstreamPictureSide = 32768;

// Finds the next NAL unit: a start code 00 00 01 or 00 00 00 01 beginning below
// max(size, 5) - 4. The unit runs from after the start code to where the next 00 00 00 or
// 00 00 01 begins, or to the end. 1 with `*nalStart` / `*nalEnd` set; 0 when there is none.
int h264_next_nal(const uint8_t* data, size_t size, size_t* nalStart, size_t* nalEnd);

// Reads the NAL header byte.
void h264_read_nal_header(h264_nal* nal, h264_bitreader* br);

// Copies `size` bytes of a unit's payload into `dst` (at least `size` bytes), turning each
// 00 00 03 into 00 00; a 00 00 01 ends the copy. Returns the number of bytes written.
size_t h264_unescape_nal(const uint8_t* src, size_t size, uint8_t* dst);

// Parses an unescaped SPS payload (after the header byte) into `sps`, VUI and HRD included.
// 1 when the picture size is known; 0 when the data ran out before it, a count or size is beyond
// what the standard allows, or the cropping leaves no picture. A fault in the VUI or HRD after
// the size ends their reading early but keeps the size.
int h264_parse_sps(h264_sps* sps, h264_bitreader* br);

// The first usable SPS in an Annex-B buffer into `sps`: 1, or 0 when there is none.
int FindH264Sps(const uint8_t* data, int len, h264_sps* sps);

// The cropped picture size of the first usable SPS in an Annex-B buffer: 1 with width and
// height, 0 when there is none.
int GetH264SpsDimension(const uint8_t* data, int len, int* width, int* height);

// The size of the first rectangular video object layer (ISO/IEC 14496-2, 6.2.3) whose header
// lies within `len` bytes: 1 with width and height, else 0.
int GetMpeg4VolDimension(const uint8_t* data, int len, int* width, int* height);
