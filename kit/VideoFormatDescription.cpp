// Format descriptions: the parameter sets of a stream, checked and read for the picture size as
// the standards define it (cropping in chroma units, per field pair when field-coded).
#include <algorithm>

#include "kit/VideoDecoderSession.h"

namespace kit {

namespace {

// Removes emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> unescape(std::span<const uint8_t> in) {
    // Input without escapes passes through unchanged, and the output is never longer than the
    // input, so one reservation is enough.
    std::vector<uint8_t> out;
    out.reserve(in.size());
    int zeros = 0;
    for (uint8_t b : in) {
        // Dropping the 3 resets the count, so the next one needs two fresh zeros: 00 00 03 00 00
        // 03 01 becomes 00 00 00 00 01. Left in, the extra byte would shift every field after it.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Most significant bit first; reading past the end sets `failed` and reads zeros.
class Bits {
public:
    // Keeps a reference, not a copy, so the vector has to outlive the reader; both size functions
    // hold it in a local.
    explicit Bits(const std::vector<uint8_t>& data) : data_(data) {}
    bool failed() const { return failed_; }

    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= data_.size() * 8) {
                failed_ = true;
                return 0;
            }
            // Bit 10, for example, lies in byte 1 and is shifted down by 7 - 2 = 5.
            v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return v;
    }
    void skip(size_t n) {
        pos_ += n;
        if (pos_ > data_.size() * 8) failed_ = true;
    }
    // ue(v); codes longer than 32 bits fail.
    uint32_t ue() {
        // Counts the zeros before the first 1, then adds that many further bits to 2^zeros - 1:
        // 00101 has two zeros, so 3 + 1 = 4. Past the end u() keeps answering 0, which is why the
        // loop also tests failed_.
        int zeros = 0;
        while (!failed_ && u(1) == 0)
            if (++zeros > 31) failed_ = true;
        if (failed_) return 0;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + u(zeros));
    }
    int32_t se() {
        // Odd codes are positive, even ones zero or negative: 1, 2, 3, 4 give 1, -1, 2, -2.
        int64_t k = ue();
        return static_cast<int32_t>((k & 1) ? (k + 1) / 2 : -(k / 2));
    }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

constexpr int64_t kMaxSide = 16888;  // the largest picture side the levels of either standard allow

// Also catches the zero or negative size left by a crop larger than the picture, and keeps the
// later casts to int32_t from losing anything.
bool plausible(int64_t width, int64_t height) { return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide; }

bool h264HasChromaInfo(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

void skipScalingList(Bits& b, int size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size && !b.failed(); ++j) {
        // Each delta builds on the last value, modulo 256. Once next is 0 the list holds no more
        // codes, so reading must stop: a first delta of -8 gives 8 - 8 = 0 and the list takes up
        // one code only.
        if (next != 0) next = ((last + b.se()) % 256 + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The cropped size of an H.264 SPS unit (with its header byte).
bool h264Size(std::span<const uint8_t> unit, int32_t* width, int32_t* height) {
    // The low five bits of the header are the unit type: 0x67 gives 7, an SPS. Four bytes just
    // hold the header, profile, constraint flags and level.
    if (unit.size() < 4 || (unit[0] & 0x1F) != 7) return false;
    std::vector<uint8_t> rbsp = unescape(unit.subspan(1));
    Bits b(rbsp);
    const uint32_t profile = b.u(8);
    b.skip(16);  // constraint flags, level
    if (b.ue() > 31) return false;
    // Profiles without the chroma fields are 4:2:0, hence the default of 1.
    uint32_t chroma = 1, separatePlanes = 0;
    if (h264HasChromaInfo(profile)) {
        chroma = b.ue();
        if (chroma > 3) return false;
        if (chroma == 3) separatePlanes = b.u(1);
        // The values are not used, but the fields have to be read to reach the ones behind them.
        b.ue();
        b.ue();
        b.u(1);
        if (b.u(1)) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (b.u(1)) skipScalingList(b, i < 6 ? 16 : 64);
        }
    }
    b.ue();  // log2_max_frame_num_minus4
    const uint32_t pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.se();
        b.se();
        const uint32_t cycle = b.ue();
        // The cap keeps a damaged count from driving billions of reads.
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i) b.se();
    } else if (pocType > 2) {
        return false;
    }
    b.ue();  // max_num_ref_frames
    b.u(1);
    // Stored as the count minus one; widening first keeps the + 1 from wrapping.
    const int64_t widthMbs = int64_t{b.ue()} + 1;
    const int64_t heightUnits = int64_t{b.ue()} + 1;
    // 0 allows field coding: the height then counts units of two macroblock rows, so 2 -
    // frameMbsOnly doubles both the height and the vertical crop unit.
    const int64_t frameMbsOnly = b.u(1);
    if (!frameMbsOnly) b.u(1);
    b.u(1);
    int64_t crop[4] = {0, 0, 0, 0};
    if (b.u(1))
        for (int64_t& c : crop) c = b.ue();
    // One check covers the reads above, since a reader that has failed stays failed.
    if (b.failed()) return false;
    const uint32_t chromaArrayType = separatePlanes ? 0 : chroma;
    const int64_t cropX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const int64_t cropY = (chromaArrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    // 1080 rows in 4:2:0 frames: 68 * 16 = 1088, less a bottom crop of 4 units of 2 rows.
    // Field-coded, 34 units give the same 1088 and the crop is 2 units of 4 rows.
    const int64_t w = widthMbs * 16 - cropX * (crop[0] + crop[1]);
    const int64_t h = (2 - frameMbsOnly) * heightUnits * 16 - cropY * (crop[2] + crop[3]);
    if (!plausible(w, h)) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

// The cropped size of an HEVC SPS unit (with its two header bytes).
bool hevcSize(std::span<const uint8_t> unit, int32_t* width, int32_t* height) {
    // The type is the six bits above the lowest one: 0x42 gives 33, an SPS.
    if (unit.size() < 4 || ((unit[0] >> 1) & 0x3F) != 33) return false;
    std::vector<uint8_t> rbsp = unescape(unit.subspan(2));
    Bits b(rbsp);
    b.u(4);
    const uint32_t subLayers = b.u(3);
    b.u(1);
    b.skip(88 + 8);  // general profile and level
    bool profile[8] = {}, level[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i) {
        profile[i] = b.u(1);
        level[i] = b.u(1);
    }
    // The flag pairs are padded to eight sub-layers: with two, 4 bits are read and 12 skipped.
    // With none there is no padding at all.
    if (subLayers > 0) b.skip(2 * (8 - subLayers));
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (profile[i]) b.skip(88);
        if (level[i]) b.skip(8);
    }
    if (b.ue() > 15) return false;
    const uint32_t chroma = b.ue();
    if (chroma > 3) return false;
    const uint32_t separatePlanes = chroma == 3 ? b.u(1) : 0;
    const int64_t w = b.ue();
    const int64_t h = b.ue();
    int64_t window[4] = {0, 0, 0, 0};
    if (b.u(1))
        for (int64_t& o : window) o = b.ue();
    if (b.failed()) return false;
    // Window offsets count chroma samples: in 4:2:0, 1088 rows with a bottom offset of 4 leave
    // 1088 - 2 * 4 = 1080.
    const int64_t subWidth = !separatePlanes && (chroma == 1 || chroma == 2) ? 2 : 1;
    const int64_t subHeight = !separatePlanes && chroma == 1 ? 2 : 1;
    const int64_t cw = w - subWidth * (window[0] + window[1]);
    const int64_t ch = h - subHeight * (window[2] + window[3]);
    if (!plausible(w, h) || !plausible(cw, ch)) return false;
    *width = static_cast<int32_t>(cw);
    *height = static_cast<int32_t>(ch);
    return true;
}

}  // namespace

// Walks the sets once, reading the size and copying the bytes. `*out` is written only on success,
// so a failure leaves the caller's former value.
int32_t VideoFormatDescription::create(VideoCodec codec, const ParameterSets& sets, int nalUnitHeaderLength,
                                       std::shared_ptr<const VideoFormatDescription>* out) {
    if (!out || (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4))
        return kVideoFormatDescriptionInvalidErr;
    // The constructor is private, out of reach of make_shared.
    std::shared_ptr<VideoFormatDescription> d(new VideoFormatDescription);
    d->codec_ = codec;
    d->nalUnitHeaderLength_ = nalUnitHeaderLength;
    bool sizeKnown = false, haveVps = false, havePps = false;
    for (size_t i = 0; i < sets.size(); ++i) {
        std::span<const uint8_t> set = sets[i];
        if (set.empty()) return kVideoFormatDescriptionInvalidErr;
        if (codec == VideoCodec::H264) {
            const int type = set[0] & 0x1F;
            // Anything but an SPS in first place leaves sizeKnown false and fails at the end; a
            // second SPS is refused.
            if (i == 0) sizeKnown = h264Size(set, &d->width_, &d->height_);
            else if (type == 8) havePps = true;
            else return kVideoFormatDescriptionInvalidErr;
        } else {
            const int type = (set[0] >> 1) & 0x3F;
            // Once an SPS has given the size, further ones are stored without being parsed.
            if (type == 32) haveVps = true;
            else if (type == 34) havePps = true;
            else if (type == 33 && !sizeKnown) sizeKnown = hevcSize(set, &d->width_, &d->height_);
            else if (type != 33) return kVideoFormatDescriptionInvalidErr;
        }
        d->sets_.emplace_back(set.begin(), set.end());
    }
    // An empty list of sets ends here too.
    if (!sizeKnown || !havePps || (codec == VideoCodec::HEVC && !haveVps)) return kVideoFormatDescriptionInvalidErr;
    *out = std::move(d);
    return kVideoDecoderNoErr;
}

int32_t VideoFormatDescription::createFromH264ParameterSets(const ParameterSets& sets, int nalUnitHeaderLength,
                                                            std::shared_ptr<const VideoFormatDescription>* out) {
    return create(VideoCodec::H264, sets, nalUnitHeaderLength, out);
}

int32_t VideoFormatDescription::createFromHEVCParameterSets(const ParameterSets& sets, int nalUnitHeaderLength,
                                                            std::shared_ptr<const VideoFormatDescription>* out) {
    return create(VideoCodec::HEVC, sets, nalUnitHeaderLength, out);
}

bool VideoFormatDescription::equals(const VideoFormatDescription& other) const {
    // Sets are compared byte for byte and in order, so the same sets listed in another order make
    // a different format.
    return this == &other ||
           (codec_ == other.codec_ && nalUnitHeaderLength_ == other.nalUnitHeaderLength_ && sets_ == other.sets_);
}

int32_t VideoSampleBuffer::set(std::shared_ptr<const VideoFormatDescription> format, std::span<const uint8_t> bytes) {
    // A refused call leaves the former format and bytes in place.
    if (!format || bytes.empty()) return kVideoDecoderParameterErr;
    format_ = std::move(format);
    bytes_.assign(bytes.begin(), bytes.end());
    return kVideoDecoderNoErr;
}

}  // namespace kit
