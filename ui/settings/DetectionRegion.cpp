/*
 * Converts a detection region between the camera's pixels and the points of the view that shows
 * its picture. A configuration record is first reduced to a RegionRecord; its stored text is then
 * scaled into view points, touch points are held inside the view, and the committed corners are
 * scaled back to pixels in a command string. Nothing is kept between calls, so the same view size
 * has to be passed in both directions or the region shifts.
 */
#include "ui/settings/DetectionRegion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "device/CGIReplyRecords.h"

namespace settings {

namespace {

constexpr int kPlateRegionCode = 13, kFaceRegionCode = 22;

template <typename Record> std::optional<RegionRecord> fromRecord(const Record& config, bool plate) {
    // regionViewSize divides by the width, so a zero must stop here.
    if (config.width == 0 || config.height == 0) return std::nullopt;
    // Resolutions beyond int come from a broken reply; they would overflow the pixel sums.
    if (config.width > uint32_t(std::numeric_limits<int>::max()) || config.height > uint32_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    RegionRecord r;
    r.plate = plate;
    r.width = int(config.width);
    r.height = int(config.height);
    // strnlen bounds the read, so a text that fills the whole array without a terminator is still
    // copied correctly.
    r.vertex.assign(config.vertex, strnlen(config.vertex, sizeof config.vertex));
    return r;
}

// A value of the region text: its leading number, 0 when it has none.
double vertexValue(std::string_view text) {
    const std::string value(text);
    return double(std::strtol(value.c_str(), nullptr, 10));
}

int toPixels(double c, int resolution, double viewSize) {
    if (viewSize <= 0) return 0;
    // Both truncations count: 100.7 in a 320 point view at 1920 pixels gives 100 x 1920 / 320 =
    // 600, not 604. The clamp below is needed because casting an out-of-range double to int is
    // undefined.
    const double pixels = std::trunc(std::trunc(c) * resolution / viewSize);
    return int(std::clamp(pixels, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}  // namespace

std::optional<RegionRecord> regionRecord(const ZKV::_tagZKV_LPR& config) { return fromRecord(config, true); }
std::optional<RegionRecord> regionRecord(const ZKV::_tagZKV_FR& config) { return fromRecord(config, false); }

kit::Size regionViewSize(double width, const std::optional<RegionRecord>& record, kit::Size picture) {
    if (record) return {width, width * record->height / record->width};
    if (picture.width <= 0) return {width, 0};
    return {width, width * picture.height / picture.width};
}

kit::Rect RegionCorners::rect() const {
    return {std::min(start.x, end.x), std::min(start.y, end.y), std::abs(end.x - start.x), std::abs(end.y - start.y)};
}

RegionCorners clampedRegion(kit::Point a, kit::Point b, kit::Size view) {
    // Taking the minimum and maximum per axis makes the drag's direction irrelevant: (300,50) to
    // (-10,120) in a 320x180 view becomes (0,50) and (300,120).
    const double x1 = std::clamp(std::min(a.x, b.x), 0.0, view.width), y1 = std::clamp(std::min(a.y, b.y), 0.0, view.height);
    const double x2 = std::clamp(std::max(a.x, b.x), 0.0, view.width), y2 = std::clamp(std::max(a.y, b.y), 0.0, view.height);
    return {{x1, y1}, {x2, y2}};
}

RegionCorners storedRegion(std::string_view vertex, kit::Size view, int resolutionWidth, int resolutionHeight) {
    double v[4] = {0, 0, 0, 0};
    size_t k = 0, from = 0;
    // Without a further comma the piece runs to the end and `from` passes size(), which ends the
    // loop; "10,20" leaves the last two values 0.
    while (k < 4 && from <= vertex.size()) {
        const size_t comma = std::min(vertex.find(',', from), vertex.size());
        v[k++] = vertexValue(vertex.substr(from, comma - from));
        from = comma + 1;
    }
    if (resolutionWidth <= 0 || resolutionHeight <= 0) return {};
    const double sx = view.width / resolutionWidth, sy = view.height / resolutionHeight;
    return {{v[0] * sx, v[1] * sy}, {v[2] * sx, v[3] * sy}};
}

std::string regionCommand(const RegionRecord& record, const RegionCorners& region, kit::Size view) {
    const int code = record.plate ? kPlateRegionCode : kFaceRegionCode;
    return std::to_string(code) + "&" + std::to_string(toPixels(region.start.x, record.width, view.width)) + "," +
           std::to_string(toPixels(region.start.y, record.height, view.height)) + "," +
           std::to_string(toPixels(region.end.x, record.width, view.width)) + "," +
           std::to_string(toPixels(region.end.y, record.height, view.height));
}

}  // namespace settings
