/*
 * Turns Annex-B H.265 bytes into a frame-type code and a cropped picture size. ProbeFrame drives
 * the rest: it cuts out one unit at a time, decodes the two header bytes, unescapes the remainder
 * into payload_ and passes a bit reader over it to the SPS or delimiter parser. The parser object
 * carries state across units and calls, namely the SPS table, the current entry and the header
 * last decoded. info->frameType is state too, since the code left by earlier units decides what an
 * IDR slice or a PPS reports.
 */
#include "decode/H265Parser.h"

#include "compat/Log.h"

// Window offsets count chroma units, so each is scaled by the chroma subsampling before it is
// subtracted. For 4:2:0, a coded height of 1088 with a bottom offset of 4 gives 1088 - 2 * 4 =
// 1080. Separately coded colour planes count as unsubsampled.
void h265_sps_picture_size(const h265_sps* sps, int32_t* width, int32_t* height) {
    const bool planes = sps->chroma_format_idc == 3 && sps->separate_colour_plane_flag;
    const int64_t subWidthC = !planes && (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
    const int64_t subHeightC = !planes && sps->chroma_format_idc == 1 ? 2 : 1;
    int64_t w = sps->pic_width_in_luma_samples;
    int64_t h = sps->pic_height_in_luma_samples;
    if (sps->conformance_window_flag) {
        w -= subWidthC * (int64_t{sps->conf_win_left_offset} + sps->conf_win_right_offset);
        h -= subHeightC * (int64_t{sps->conf_win_top_offset} + sps->conf_win_bottom_offset);
    }
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
}

h265_parser* h265_parser_new() {
    auto* parser = new h265_parser{};
    // Points at a zeroed entry, so sps is never null, and before the first stored SPS it describes
    // a 0 x 0 picture.
    parser->sps = &parser->sps_table[0];
    return parser;
}

void h265_parser_free(h265_parser* parser) { delete parser; }

int h265_unescape_nal(int offset, const uint8_t* src, int* length, uint8_t* dst, int* capacity) {
    if (!src || !length || !capacity || offset < 0) return -1;
    const int end = *length;
    // This return leaves *length and *capacity as the caller set them, unlike the normal exit.
    if (offset >= end) return 0;
    int written = 0, zeros = 0, i = offset;
    for (; i < end; ++i) {
        const uint8_t b = src[i];
        if (zeros >= 2) {
            if (b <= 2) return -1;
            if (b == 3) {
                // i stays on the 0x03 here, so *length reports its index rather than the end of
                // the input.
                if (i + 1 >= end) break;  // a trailing emulation-prevention byte ends the copy
                if (src[i + 1] > 3) return -1;
                // The zero count restarts after a dropped byte, so runs of zeros unescape
                // correctly: 00 00 03 00 00 03 01 becomes 00 00 00 00 01.
                zeros = 0;
                continue;
            }
        }
        if (!dst || written >= *capacity) return -1;
        dst[written++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    *length = i;
    *capacity = written;
    return written;
}

namespace {

// The 88 bits of a (sub-)layer's profile: space, tier, idc, compatibility, the four source and
// constraint flags, then 43 constraint bits and the inbld/reserved bit.
void readProfile(h264_bitreader* br, uint8_t* space, uint8_t* tier, uint8_t* idc, uint32_t* compatibility,
                 uint8_t flags[4], uint64_t* constraints) {
    *space = static_cast<uint8_t>(h264_read_u(br, 2));
    *tier = static_cast<uint8_t>(h264_read_u1(br));
    *idc = static_cast<uint8_t>(h264_read_u(br, 5));
    *compatibility = h264_read_u(br, 32);
    // Stream order is progressive, interlaced, non-packed, frame-only; the callers index flags[]
    // by it. The remaining 44 bits are then joined from a 32-bit and a 12-bit read.
    for (int i = 0; i < 4; ++i) flags[i] = static_cast<uint8_t>(h264_read_u1(br));
    *constraints = (uint64_t{h264_read_u(br, 32)} << 12) | h264_read_u(br, 12);
}

// maxSubLayersMinus1 comes from a 3-bit field, so it is at most 7 and fits the seven-entry arrays.
void readProfileTierLevel(h264_bitreader* br, h265_profile_tier_level* ptl, int maxSubLayersMinus1) {
    uint8_t flags[4];
    readProfile(br, &ptl->general_profile_space, &ptl->general_tier_flag, &ptl->general_profile_idc,
                &ptl->general_profile_compatibility_flags, flags, &ptl->general_constraint_bits);
    ptl->general_progressive_source_flag = flags[0];
    ptl->general_interlaced_source_flag = flags[1];
    ptl->general_non_packed_constraint_flag = flags[2];
    ptl->general_frame_only_constraint_flag = flags[3];
    ptl->general_level_idc = static_cast<uint8_t>(h264_read_u8(br));
    // The presence flags of all sub-layers precede the data of the first one, hence two separate
    // loops.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        ptl->sub_layer_profile_present_flag[i] = static_cast<uint8_t>(h264_read_u1(br));
        ptl->sub_layer_level_present_flag[i] = static_cast<uint8_t>(h264_read_u1(br));
    }
    // Pads the flag pairs to eight, 16 bits in total: with 2 sub-layers, 2 pairs are followed by 6
    // reserved ones. With none, the stream has no padding either, and reading it would shift every
    // later field.
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i) h264_read_u(br, 2);  // reserved_zero_2bits
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (ptl->sub_layer_profile_present_flag[i]) {
            readProfile(br, &ptl->sub_layer_profile_space[i], &ptl->sub_layer_tier_flag[i],
                        &ptl->sub_layer_profile_idc[i], &ptl->sub_layer_profile_compatibility_flags[i], flags,
                        &ptl->sub_layer_constraint_bits[i]);
            ptl->sub_layer_progressive_source_flag[i] = flags[0];
            ptl->sub_layer_interlaced_source_flag[i] = flags[1];
            ptl->sub_layer_non_packed_constraint_flag[i] = flags[2];
            ptl->sub_layer_frame_only_constraint_flag[i] = flags[3];
        }
        if (ptl->sub_layer_level_present_flag[i]) ptl->sub_layer_level_idc[i] = static_cast<uint8_t>(h264_read_u8(br));
    }
}

}  // namespace

// Everything is read into a local record and copied to the table only after the last check, so a
// refused SPS cannot damage an entry already stored.
int h265_parse_sps(h265_parser* parser, h264_bitreader* br) {
    h265_sps sps{};
    sps.sps_video_parameter_set_id = static_cast<uint8_t>(h264_read_u(br, 4));
    sps.sps_max_sub_layers_minus1 = static_cast<uint8_t>(h264_read_u(br, 3));
    sps.sps_temporal_id_nesting_flag = static_cast<uint8_t>(h264_read_u1(br));
    readProfileTierLevel(br, &sps.ptl, sps.sps_max_sub_layers_minus1);
    const uint32_t id = h264_read_ue(br);
    const uint32_t chroma = h264_read_ue(br);
    // The flag is in the stream only for chroma format 3; reading it otherwise would misalign the
    // width.
    if (chroma == 3) sps.separate_colour_plane_flag = static_cast<uint8_t>(h264_read_u1(br));
    const uint32_t width = h264_read_ue(br);
    const uint32_t height = h264_read_ue(br);
    sps.conformance_window_flag = static_cast<int32_t>(h264_read_u1(br));
    uint32_t window[4] = {0, 0, 0, 0};
    if (sps.conformance_window_flag)
        for (uint32_t& w : window) w = h264_read_ue(br);
    // One overrun test covers all the reads above, so none of the values may be used before it.
    // The id is compared while unsigned, before it serves as an index.
    if (br->overrun || id >= kH265MaxSps || chroma > 3) return 0;
    if (width < 1 || height < 1 || width > kMaxBitstreamPictureSide || height > kMaxBitstreamPictureSide) return 0;
    for (uint32_t w : window)
        if (w > kMaxBitstreamPictureSide) return 0;
    sps.sps_seq_parameter_set_id = static_cast<int32_t>(id);
    sps.chroma_format_idc = static_cast<int32_t>(chroma);
    sps.pic_width_in_luma_samples = static_cast<int32_t>(width);
    sps.pic_height_in_luma_samples = static_cast<int32_t>(height);
    sps.conf_win_left_offset = static_cast<int32_t>(window[0]);
    sps.conf_win_right_offset = static_cast<int32_t>(window[1]);
    sps.conf_win_top_offset = static_cast<int32_t>(window[2]);
    sps.conf_win_bottom_offset = static_cast<int32_t>(window[3]);
    int32_t croppedWidth = 0, croppedHeight = 0;
    h265_sps_picture_size(&sps, &croppedWidth, &croppedHeight);
    // The window may consume the whole picture: 4:2:0 with width 16 and left and right offsets of
    // 4 leaves 16 - 2 * 8 = 0.
    if (croppedWidth < 1 || croppedHeight < 1) return 0;

    parser->sps_table[id] = sps;
    parser->sps = &parser->sps_table[id];
    // Points into the parser's own table, so the record must not be freed separately, and a later
    // SPS with the same id overwrites it.
    parser->nal.parsed = parser->sps;
    parser->nal.parsed_size = static_cast<int32_t>(sizeof(h265_sps));
    return 1;
}

void h265_parse_aud(h265_parser* parser, h264_bitreader* br) {
    parser->pic_type = static_cast<uint8_t>(h264_read_u(br, 3));
    h264_skip_to_byte(br);
    parser->nal.parsed = &parser->pic_type;
    parser->nal.parsed_size = 1;
}

H265Tool::H265Tool() : parser_(h265_parser_new()) {}

H265Tool::~H265Tool() { h265_parser_free(parser_); }

int H265Tool::ProbeFrame(const uint8_t* data, int length, H265FrameInfo* info) {
    if (!info) return 0;
    info->frameType = kH265FrameNone;
    if (!data || length < 1) return 0;
    const size_t size = static_cast<size_t>(length);
    bool handled = false;
    size_t pos = 0;
    while (pos < size) {
        size_t start = 0, end = 0;
        if (!h264_next_nal(data + pos, size - pos, &start, &end)) break;
        start += pos;
        end += pos;
        pos = start;  // the next search begins at this unit's header byte
        // Such a unit does not count as handled; a buffer holding nothing else returns 0.
        if (end - start < 2) continue;  // no room for a header

        const uint8_t* unit = data + start;
        h265_nal& nal = parser_->nal;
        // Example: header bytes 42 01 give type (0x42 >> 1) & 0x3F = 33, an SPS, with layer 0 and
        // temporal id plus one of 1.
        nal.forbidden_zero_bit = unit[0] >> 7;
        nal.nal_unit_type = (unit[0] >> 1) & 0x3F;
        nal.nuh_layer_id = ((unit[0] & 1) << 5) | (unit[1] >> 3);
        nal.nuh_temporal_id_plus1 = unit[1] & 7;
        nal.parsed = nullptr;
        nal.parsed_size = 0;

        // Copies, because h265_unescape_nal overwrites both arguments. Unescaping never lengthens
        // data, so a buffer of the unit's size is enough.
        int unitLength = static_cast<int>(end - start);
        int capacity = unitLength;
        payload_.resize(static_cast<size_t>(unitLength));
        const int payloadLength = h265_unescape_nal(2, unit, &unitLength, payload_.data(), &capacity);
        if (payloadLength < 0) return -1;
        handled = true;

        h264_bitreader br;
        h264_bitreader_init(&br, payload_.data(), static_cast<size_t>(payloadLength));
        const int type = nal.nal_unit_type;
        if (type <= 9 || (type >= 16 && type <= 21)) {
            // SPS, PPS, IDR gives 10, because the PPS leaves code 8 standing. A second IDR slice
            // in the same buffer then finds 10 instead of 8 and turns the result into 1.
            if (type == kH265NalIdrWRadl)
                info->frameType = info->frameType == kH265FrameSps ? kH265FrameIdrAfterSps : kH265FrameIdr;
            else
                info->frameType = kH265FrameOther;
        } else if (type <= 31) {
            vm_log("Note: found reserved VCL NAL unit.");
        } else if (type == kH265NalVps) {
            info->frameType = kH265FrameVps;
        } else if (type == kH265NalSps) {
            // An SPS that is refused leaves the earlier code and picture size in place.
            if (h265_parse_sps(parser_, &br)) {
                info->frameType = kH265FrameSps;
                h265_sps_picture_size(parser_->sps, &info->width, &info->height);
            }
        } else if (type == kH265NalPps) {
            // Recorded only if nothing came before, so that a PPS does not hide the SPS an IDR
            // slice looks for.
            if (info->frameType == kH265FrameNone) info->frameType = kH265FramePps;
        } else if (type == kH265NalAud) {
            h265_parse_aud(parser_, &br);
        } else if (type == kH265NalFiller) {
            return 0;
        } else if (type >= 41 && type <= 47) {
            vm_log("Note: found reserved NAL unit.");
        } else if (type >= 48) {
            vm_log("Note: found unspecified NAL unit.");
        }
        // 36, 37 (end of sequence and of bitstream) and 39, 40 (SEI) change nothing.
    }
    return handled ? 1 : 0;
}
