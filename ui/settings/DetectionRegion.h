// The detection region of a plate or face camera, drawn on its picture: how the picture's view is
// sized from the camera's resolution, how a drag is held inside the picture, and how the region
// travels between the view's points and the device's pixels ("x1,y1,x2,y2").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Geometry.h"

namespace ZKV {
struct _tagZKV_FR;
struct _tagZKV_LPR;
}  // namespace ZKV

namespace settings {

// What the region page reads of a configuration record: the resolution the region's pixels refer
// to and the stored region text.
struct RegionRecord {
    bool plate = false;
    int width = 0, height = 0;
    std::string vertex;
};
// None when the record gives no usable resolution: such a record cannot place a region.
std::optional<RegionRecord> regionRecord(const ZKV::_tagZKV_LPR& config);
std::optional<RegionRecord> regionRecord(const ZKV::_tagZKV_FR& config);

// A region by its two corners in the view's points: the smaller first once committed. Kept as
// corners (not origin and size) so the device's pixels come from the very values committed.
struct RegionCorners {
    kit::Point start, end;
    kit::Rect rect() const;
    friend bool operator==(const RegionCorners&, const RegionCorners&) = default;
};

// The picture's view: `width` wide, as high as the record's proportions say, or the picture's
// when there is no record.
kit::Size regionViewSize(double width, const std::optional<RegionRecord>& record, kit::Size picture);

// The rectangle two touch points span, its smaller corner not below 0 and its larger corner not
// beyond the view.
RegionCorners clampedRegion(kit::Point a, kit::Point b, kit::Size view);

// The stored region in the view's points: values k = 0..3 of `vertex` (split at ",") are
// x1, y1, x2, y2 in device pixels; a missing or unreadable value is 0.
RegionCorners storedRegion(std::string_view vertex, kit::Size view, int resolutionWidth, int resolutionHeight);

// The command that applies `region` (view points) to the camera: "13&x1,y1,x2,y2" for plates,
// "22&..." for faces, each corner coordinate c as trunc(trunc(c) x resolution / view size).
std::string regionCommand(const RegionRecord& record, const RegionCorners& region, kit::Size view);

}  // namespace settings
