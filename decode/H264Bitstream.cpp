/*
 * Reads H.264 and MPEG-4 Part 2 headers bit by bit to learn a picture's size without decoding it.
 * For H.264, FindH264Sps splits the buffer with h264_next_nal, copies a type 7 unit through
 * h264_unescape_nal and gives the result to h264_parse_sps; a rejected unit sends it on to the
 * next. For MPEG-4, GetMpeg4VolDimension finds the layer's start code itself and reads the raw
 * bytes. Both rest on one reader that yields zeros past the end and sets a sticky overrun flag,
 * which the parsers test before they report a size.
 */
#include "decode/H264Bitstream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// A null `data` gives an empty reader whatever `size` says, so the first read sets `overrun`. The
// bytes are borrowed and must outlive the reader.
void h264_bitreader_init(h264_bitreader* br, const uint8_t* data, size_t size) {
    br->start = data;
    br->p = data;
    br->end = data ? data + size : data;
    br->bits_left = 8;
    br->overrun = false;
}

namespace {

inline uint32_t readBit(h264_bitreader* br) {
    if (br->p >= br->end) {
        br->overrun = true;
        return 0;
    }
    uint32_t bit = (*br->p >> (br->bits_left - 1)) & 1u;
    if (--br->bits_left == 0) {
        ++br->p;
        br->bits_left = 8;
    }
    return bit;
}

}  // namespace

uint32_t h264_read_u(h264_bitreader* br, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n && i < 32; ++i) v = (v << 1) | readBit(br);
    return v;
}

uint32_t h264_read_u1(h264_bitreader* br) { return readBit(br); }

uint32_t h264_read_u8(h264_bitreader* br) { return h264_read_u(br, 8); }

uint32_t h264_read_ue(h264_bitreader* br) {
    // Counts leading zeros, the loop itself consuming the 1 that ends them, then adds as many
    // suffix bits: 00101 has two zeros and the suffix 01, so 3 + 1 = 4. An exhausted reader gives
    // 32 zeros and a zero suffix, hence 2^32 - 1, which range checks such as the one on the SPS id
    // turn down.
    int zeros = 0;
    while (zeros < 32 && readBit(br) == 0) ++zeros;
    // 64 bits are needed because 32 zeros with a full suffix reach 2^33 - 2.
    uint64_t v = (uint64_t{1} << zeros) - 1 + h264_read_u(br, zeros);
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

int32_t h264_read_se(h264_bitreader* br) {
    int64_t k = h264_read_ue(br);
    // Codes 3 and 4 give 2 and -2. The code 2^32 - 1 gives 2^31, one past INT32_MAX, so the clamp
    // below is needed.
    int64_t v = (k & 1) ? (k + 1) / 2 : -(k / 2);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void h264_skip_to_byte(h264_bitreader* br) {
    if (br->bits_left != 8 && br->p < br->end) {
        ++br->p;
        br->bits_left = 8;
    }
}

int h264_next_nal(const uint8_t* data, size_t size, size_t* nalStart, size_t* nalEnd) {
    if (!data) return 0;
    // A buffer of 10 bytes is searched at offsets 0 to 5, one of 5 bytes or fewer at offset 0
    // alone; `i + 2 < size` keeps the shortest from being read past their end.
    const size_t limit = std::max<size_t>(size, 5) - 4;
    for (size_t i = 0; i < limit && i + 2 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0) continue;
        size_t start;
        if (data[i + 2] == 1) start = i + 3;
        else if (data[i + 2] == 0 && i + 3 < size && data[i + 3] == 1) start = i + 4;
        else continue;
        size_t end = size;
        for (size_t k = start; k + 2 < size; ++k) {
            // Escaping keeps 00 00 00 and 00 00 01 out of a well-formed unit, so either marks its
            // end, and zeros before the next start code are left out. Start codes back to back
            // give an empty unit with end equal to start, which callers have to expect.
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] <= 1) {
                end = k;
                break;
            }
        }
        *nalStart = start;
        *nalEnd = end;
        return 1;
    }
    return 0;
}

void h264_read_nal_header(h264_nal* nal, h264_bitreader* br) {
    // The three reads must keep this order, as each moves the reader: 0x67 gives 0, 3 and 7, an
    // SPS.
    nal->forbidden_zero_bit = static_cast<int32_t>(h264_read_u1(br));
    nal->nal_ref_idc = static_cast<int32_t>(h264_read_u(br, 2));
    nal->nal_unit_type = static_cast<int32_t>(h264_read_u(br, 5));
}

size_t h264_unescape_nal(const uint8_t* src, size_t size, uint8_t* dst) {
    size_t written = 0;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = src[i];
        // The count restarts after a dropped 03, so in 00 00 03 01 the 01 is payload and is kept,
        // while an unescaped 00 00 01 stops the copy. Output is never longer than input, so `size`
        // bytes of `dst` suffice.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        if (zeros >= 2 && b == 1) break;
        dst[written++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return written;
}

namespace {

// Profiles whose SPS carries the chroma format, bit depths and scaling matrices (7.3.2.1.1).
bool hasChromaInfo(int profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135: case 144:
        return true;
    default:
        return false;
    }
}

// Entries are coded as differences from the one before, starting from 8. A running value of 0 ends
// the coded part and the rest repeats the last entry: differences 2 and -10 give 10, then 10 to
// the end. A 0 at the very first entry instead sets `useDefault` and the list is filled with 8, so
// the flag must be looked at before the list.
void readScalingList(h264_bitreader* br, int32_t* list, int size, int32_t* useDefault) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int64_t delta = h264_read_se(br);
            // C++ remainders keep the sign, so 256 is added to bring the value into 0..255: 8 - 20
            // = -12 becomes 244.
            next = ((last + delta) % 256 + 256) % 256;
            *useDefault = (j == 0 && next == 0) ? 1 : 0;
        }
        list[j] = static_cast<int32_t>(next == 0 ? last : next);
        last = list[j];
    }
}

// False when the CPB count is beyond the standard's 32: the arrays end there.
bool readHrd(h264_bitreader* br, h264_hrd* hrd) {
    uint32_t count = h264_read_ue(br);
    if (count > 31) return false;
    hrd->cpb_cnt_minus1 = static_cast<int32_t>(count);
    hrd->bit_rate_scale = static_cast<int32_t>(h264_read_u(br, 4));
    hrd->cpb_size_scale = static_cast<int32_t>(h264_read_u(br, 4));
    // The count is coded less one, so 0 still means one entry and 31 fills the arrays.
    for (uint32_t i = 0; i <= count; ++i) {
        hrd->bit_rate_value_minus1[i] = static_cast<int32_t>(h264_read_ue(br));
        hrd->cpb_size_value_minus1[i] = static_cast<int32_t>(h264_read_ue(br));
        hrd->cbr_flag[i] = static_cast<int32_t>(h264_read_u1(br));
    }
    hrd->initial_cpb_removal_delay_length_minus1 = static_cast<int32_t>(h264_read_u(br, 5));
    hrd->cpb_removal_delay_length_minus1 = static_cast<int32_t>(h264_read_u(br, 5));
    hrd->dpb_output_delay_length_minus1 = static_cast<int32_t>(h264_read_u(br, 5));
    hrd->time_offset_length = static_cast<int32_t>(h264_read_u(br, 5));
    return true;
}

// Fills a record h264_parse_sps has already zeroed, so an element whose flag is 0 stays 0. The
// order of reads is the syntax itself; one read too many or too few shifts all that follow. The
// data may end within the VUI: flags then read 0, and a missing ue element is stored as -1.
void readVui(h264_bitreader* br, h264_vui* v) {
    auto u = [br](int n) { return static_cast<int32_t>(h264_read_u(br, n)); };
    auto ue = [br] { return static_cast<int32_t>(h264_read_ue(br)); };
    v->aspect_ratio_info_present_flag = u(1);
    if (v->aspect_ratio_info_present_flag) {
        v->aspect_ratio_idc = u(8);
        if (v->aspect_ratio_idc == 255) {  // Extended_SAR
            v->sar_width = u(16);
            v->sar_height = u(16);
        }
    }
    v->overscan_info_present_flag = u(1);
    if (v->overscan_info_present_flag) v->overscan_appropriate_flag = u(1);
    v->video_signal_type_present_flag = u(1);
    if (v->video_signal_type_present_flag) {
        v->video_format = u(3);
        v->video_full_range_flag = u(1);
        v->colour_description_present_flag = u(1);
        if (v->colour_description_present_flag) {
            v->colour_primaries = u(8);
            v->transfer_characteristics = u(8);
            v->matrix_coefficients = u(8);
        }
    }
    v->chroma_loc_info_present_flag = u(1);
    if (v->chroma_loc_info_present_flag) {
        v->chroma_sample_loc_type_top_field = ue();
        v->chroma_sample_loc_type_bottom_field = ue();
    }
    v->timing_info_present_flag = u(1);
    if (v->timing_info_present_flag) {
        v->num_units_in_tick = u(32);
        v->time_scale = u(32);
        v->fixed_frame_rate_flag = u(1);
    }
    v->nal_hrd_parameters_present_flag = u(1);
    // After a refused HRD the position of the next element is unknown, so reading stops and the
    // later fields stay 0.
    if (v->nal_hrd_parameters_present_flag && !readHrd(br, &v->nal_hrd)) return;
    v->vcl_hrd_parameters_present_flag = u(1);
    if (v->vcl_hrd_parameters_present_flag && !readHrd(br, &v->vcl_hrd)) return;
    if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag) v->low_delay_hrd_flag = u(1);
    v->pic_struct_present_flag = u(1);
    v->bitstream_restriction_flag = u(1);
    if (v->bitstream_restriction_flag) {
        v->motion_vectors_over_pic_boundaries_flag = u(1);
        v->max_bytes_per_pic_denom = ue();
        v->max_bits_per_mb_denom = ue();
        v->log2_max_mv_length_horizontal = ue();
        v->log2_max_mv_length_vertical = ue();
        v->max_num_reorder_frames = ue();
        v->max_dec_frame_buffering = ue();
    }
}

}  // namespace

// Zeroes the record, then reads in syntax order, since the position of an element depends on those
// before it. A 0 return leaves the fields read so far in `sps`, so its contents count only after
// 1.
int h264_parse_sps(h264_sps* sps, h264_bitreader* br) {
    *sps = h264_sps{};
    auto u = [br](int n) { return static_cast<int32_t>(h264_read_u(br, n)); };
    sps->profile_idc = u(8);
    sps->constraint_set0_flag = u(1);
    sps->constraint_set1_flag = u(1);
    sps->constraint_set2_flag = u(1);
    sps->constraint_set3_flag = u(1);
    sps->constraint_set4_flag = u(1);
    sps->constraint_set5_flag = u(1);
    sps->reserved_zero_2bits = u(2);
    sps->level_idc = u(8);
    const uint32_t id = h264_read_ue(br);
    if (id > 31) return 0;
    sps->seq_parameter_set_id = static_cast<int32_t>(id);

    sps->chroma_format_idc = 1;
    if (hasChromaInfo(sps->profile_idc)) {
        const uint32_t chroma = h264_read_ue(br);
        if (chroma > 3) return 0;
        sps->chroma_format_idc = static_cast<int32_t>(chroma);
        if (chroma == 3) sps->separate_colour_plane_flag = u(1);
        sps->bit_depth_luma_minus8 = static_cast<int32_t>(h264_read_ue(br));
        sps->bit_depth_chroma_minus8 = static_cast<int32_t>(h264_read_ue(br));
        sps->qpprime_y_zero_transform_bypass_flag = u(1);
        sps->seq_scaling_matrix_present_flag = u(1);
        if (sps->seq_scaling_matrix_present_flag) {
            // 4:4:4 carries six 8x8 lists, the other formats two.
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                sps->seq_scaling_list_present_flag[i] = u(1);
                if (!sps->seq_scaling_list_present_flag[i]) continue;
                // Lists 0 to 5 are 4x4 and the rest 8x8, so index 11 is ScalingList8x8[5]. Absent
                // lists stay zero.
                if (i < 6) readScalingList(br, sps->ScalingList4x4[i], 16, &sps->UseDefaultScalingMatrix4x4Flag[i]);
                else readScalingList(br, sps->ScalingList8x8[i - 6], 64, &sps->UseDefaultScalingMatrix8x8Flag[i - 6]);
            }
        }
    }
    sps->log2_max_frame_num_minus4 = static_cast<int32_t>(h264_read_ue(br));
    const uint32_t pocType = h264_read_ue(br);
    if (pocType > 2) return 0;
    sps->pic_order_cnt_type = static_cast<int32_t>(pocType);
    if (pocType == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = static_cast<int32_t>(h264_read_ue(br));
    } else if (pocType == 1) {
        sps->delta_pic_order_always_zero_flag = u(1);
        sps->offset_for_non_ref_pic = h264_read_se(br);
        sps->offset_for_top_to_bottom_field = h264_read_se(br);
        const uint32_t cycle = h264_read_ue(br);
        // The standard allows 255; more would run past the record (and take ages to read).
        if (cycle > 255) return 0;
        sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
        for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = h264_read_se(br);
    }
    sps->max_num_ref_frames = static_cast<int32_t>(h264_read_ue(br));
    sps->gaps_in_frame_num_value_allowed_flag = u(1);
    const uint32_t widthMbs = h264_read_ue(br);
    const uint32_t heightUnits = h264_read_ue(br);
    sps->frame_mbs_only_flag = u(1);
    if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = u(1);
    sps->direct_8x8_inference_flag = u(1);
    sps->frame_cropping_flag = u(1);
    uint32_t crop[4] = {0, 0, 0, 0};
    if (sps->frame_cropping_flag)
        for (uint32_t& c : crop) c = h264_read_ue(br);
    // Tested before the VUI, so data ending there does not cost the size, while a size built from
    // missing bits is refused.
    if (br->overrun) return 0;

    // Crop units of 7.4.2.1.1: in chroma samples, and per field pair when field-coded.
    const int chromaArrayType = sps->separate_colour_plane_flag ? 0 : sps->chroma_format_idc;
    const int subWidthC = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
    const int subHeightC = chromaArrayType == 1 ? 2 : 1;
    // Height counts map units of 16 rows, or 32 when fields are allowed. For 4:2:0 frames, 119 and
    // 67 give 1920 x 1088, and a bottom crop of 4 units of 2 rows leaves 1080. Field-coded, 33
    // gives 2 * 34 * 16 = 1088, and a crop of 2 units of 4 rows leaves 1080.
    const int64_t fieldFactor = 2 - sps->frame_mbs_only_flag;
    const int64_t cropUnitX = chromaArrayType == 0 ? 1 : subWidthC;
    const int64_t cropUnitY = (chromaArrayType == 0 ? 1 : subHeightC) * fieldFactor;
    const int64_t width = (int64_t{widthMbs} + 1) * 16 - cropUnitX * (int64_t{crop[0]} + crop[1]);
    const int64_t height = fieldFactor * (int64_t{heightUnits} + 1) * 16 - cropUnitY * (int64_t{crop[2]} + crop[3]);
    // The sums are signed and 64-bit, so an excessive crop shows as a side below 1 rather than
    // wrapping.
    if (width < 1 || height < 1 || width > kMaxBitstreamPictureSide || height > kMaxBitstreamPictureSide) return 0;
    sps->pic_width_in_mbs_minus1 = static_cast<int32_t>(widthMbs);
    sps->pic_height_in_map_units_minus1 = static_cast<int32_t>(heightUnits);
    sps->frame_crop_left_offset = static_cast<int32_t>(crop[0]);
    sps->frame_crop_right_offset = static_cast<int32_t>(crop[1]);
    sps->frame_crop_top_offset = static_cast<int32_t>(crop[2]);
    sps->frame_crop_bottom_offset = static_cast<int32_t>(crop[3]);
    sps->width = static_cast<int32_t>(width);
    sps->height = static_cast<int32_t>(height);

    sps->vui_parameters_present_flag = u(1);
    if (sps->vui_parameters_present_flag) readVui(br, &sps->vui);
    h264_skip_to_byte(br);
    return 1;
}

int FindH264Sps(const uint8_t* data, int len, h264_sps* sps) {
    if (!data || len <= 0) return 0;
    const size_t size = static_cast<size_t>(len);
    std::vector<uint8_t> payload;
    size_t pos = 0;
    while (pos < size) {
        size_t start = 0, end = 0;
        if (!h264_next_nal(data + pos, size - pos, &start, &end)) return 0;
        // h264_next_nal counts from the position it was given, so its offsets are moved to the
        // whole buffer.
        start += pos;
        end += pos;
        if (end > start) {
            h264_bitreader br;
            h264_bitreader_init(&br, data + start, 1);
            h264_nal nal;
            h264_read_nal_header(&nal, &br);
            if (nal.nal_unit_type == 7) {
                payload.resize(end - start);
                size_t n = h264_unescape_nal(data + start + 1, end - start - 1, payload.data());
                h264_bitreader_init(&br, payload.data(), n);
                if (h264_parse_sps(sps, &br)) return 1;
            }
        }
        // `end` lies beyond the start code just found, so each round advances.
        pos = end;
    }
    return 0;
}

int GetH264SpsDimension(const uint8_t* data, int len, int* width, int* height) {
    // The record takes about 4 KB, so it goes on the heap rather than the stack.
    auto sps = std::make_unique<h264_sps>();
    if (!FindH264Sps(data, len, sps.get())) return 0;
    if (width) *width = sps->width;
    if (height) *height = sps->height;
    return 1;
}

namespace {

// Bits of vop_time_increment for a resolution: the bit length of resolution - 1, at least 1.
int timeIncrementBits(uint32_t resolution) {
    // For resolution 25 the largest increment is 24, and the loop stops at 5 bits since 32 is not
    // below 25. The 16-bit field keeps the shift at 16 or less.
    int bits = 1;
    while (resolution > 1 && (uint32_t{1} << bits) < resolution) ++bits;
    return bits;
}

}  // namespace

int GetMpeg4VolDimension(const uint8_t* data, int len, int* width, int* height) {
    if (!data || len < 4) return 0;
    const size_t size = static_cast<size_t>(len);
    // Start codes are byte-aligned, so a layer that is not rectangular resumes the search at
    // the byte after its start code.
    // The 01 of each start code is found with memchr: a frame is walked once, not byte by byte.
    for (size_t p = 0; p + 4 <= size; ++p) {
        // Searches from p + 2 up to the last byte but one, so that a 01 found has room for two
        // bytes before it and the code byte after it. With a 01 at offset 9, p becomes 7; on a
        // mismatch the loop goes on from 8 and the next search from 10.
        const auto* one = static_cast<const uint8_t*>(std::memchr(data + p + 2, 1, size - 1 - (p + 2)));
        if (!one) break;
        p = size_t(one - data) - 2;
        if (data[p] != 0 || data[p + 1] != 0 || (data[p + 3] & 0xF0) != 0x20) continue;
        h264_bitreader br;
        h264_bitreader_init(&br, data + p + 4, size - p - 4);
        auto u = [&br](int n) { return h264_read_u(&br, n); };
        u(1);  // random_accessible_vol
        u(8);  // video_object_type_indication
        uint32_t verid = 1;
        if (u(1)) {  // is_object_layer_identifier
            verid = u(4);
            u(3);  // video_object_layer_priority
        }
        if (u(4) == 15) {  // aspect_ratio_info: extended PAR
            u(8);
            u(8);
        }
        if (u(1)) {  // vol_control_parameters
            u(2);  // chroma_format
            u(1);  // low_delay
            if (u(1)) {  // vbv_parameters
                u(15); u(1); u(15); u(1);  // bit rate
                u(15); u(1); u(3);         // buffer size
                u(11); u(1); u(15); u(1);  // occupancy
            }
        }
        const uint32_t shape = u(2);
        if (shape == 3 && verid != 1) u(4);  // video_object_layer_shape_extension
        // This and the other unnamed single bits around the resolution and size are marker bits;
        // they are consumed for position and not checked.
        u(1);
        const uint32_t resolution = u(16);
        u(1);
        if (u(1)) u(timeIncrementBits(resolution));  // fixed_vop_rate: fixed_vop_time_increment
        // Shape 0 is rectangular, the one shape whose header carries a width and height at this
        // point.
        if (shape != 0) continue;
        u(1);
        const uint32_t w = u(13);
        u(1);
        const uint32_t h = u(13);
        if (br.overrun) continue;  // the header runs past the buffer
        if (width) *width = static_cast<int>(w);
        if (height) *height = static_cast<int>(h);
        return 1;
    }
    return 0;
}
