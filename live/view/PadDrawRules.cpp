#include "live/view/PadDrawRules.h"

#include <algorithm>
#include <cstdlib>

#include "compat/Log.h"

namespace liveview {

namespace {

constexpr double kStatusSide = 64;

bool reportsLoss(const decode::LiveState& live) { return live.vlossMask != 0 || !live.vlossText.empty(); }
bool reportsCover(const decode::LiveState& live) { return live.coverMask != 0 || !live.coverText.empty(); }

kit::Rect centredIn(double x, double y, double w, double h, kit::Size side) {
    return {x + (w - side.width) / 2, y + (h - side.height) / 2, side.width, side.height};
}

// The picture of a channel's osdStatus; loss only when the entry shows it (OSD mode 1).
decode::StatusPicture pictureFor(uint8_t osd, const decode::DeviceEntry& entry, const decode::LiveState& live) {
    decode::StatusPicture p = decode::statusPictureFor(osd, live.coverSuppress);
    if (p == decode::StatusPicture::VideoLoss && entry.isNeedDisplayOSD != 1) return decode::StatusPicture::None;
    return p;
}

}  // namespace

std::vector<decode::PlacedStatus> padStatusPlacements(const PadOverlayInput& in, const decode::DeviceEntry& entry,
                                                      const decode::LiveState& live,
                                                      const decode::_tagVIDEOCHANNELS* records) {
    std::vector<decode::PlacedStatus> out;
    const double W = in.width, H = in.height;
    const kit::Size flat{kStatusSide, in.switchStatus ? kStatusSide : 42};
    if (entry.isLoginMode != 0) {
        out.push_back({centredIn(0, 0, W, H, flat), decode::StatusPicture::VideoLoss});
        return out;
    }
    if (entry.isNeedDisplayOSD == 0 || live.statusHidden != 0) return out;
    if (!reportsLoss(live) && !(reportsCover(live) && live.coverSuppress[0] == 0)) return out;
    if (in.displayMode == 1) {
        int c = live.chMapKind == 2 ? decode::cellChannel(live, 0) : live.currentChannel;
        if (c < 1 || c > 16) {
            vm_log_warning("???Error Channel=%d", c);
            return out;
        }
        decode::StatusPicture p = pictureFor(records[c - 1].osdStatus, entry, live);
        if (p != decode::StatusPicture::None) out.push_back({centredIn(0, 0, W, H, {kStatusSide, kStatusSide}), p});
        return out;
    }
    const kit::Size side = in.level == 1 ? kit::Size{32, 32} : in.level == 0 ? flat : kit::Size{kStatusSide, kStatusSide};
    const int n = decode::splitGrid(in.displayMode);
    const double cw = W / n, ch = H / n;
    for (int k = 0; k < in.displayMode && k < n * n; ++k) {
        int c = decode::cellChannel(live, k);
        if (c < 1 || c > decode::kVideoChannelCount) continue;
        decode::StatusPicture p = pictureFor(records[c - 1].osdStatus, entry, live);
        if (p == decode::StatusPicture::None) continue;
        out.push_back({centredIn((k % n) * cw, (k / n) * ch, cw, ch, side), p});
    }
    return out;
}

int padFocusChannel(const decode::DeviceEntry& entry, const decode::LiveState& live) {
    return entry.isDVRServer == 1 ? live.currentChannel : 1;
}

std::optional<decode::FocusFrame> padFocusFrame(const decode::FocusZone& zone, int width, int height) {
    const int on = zone[1], columns = zone[2], rows = zone[3], cell = zone[4];
    if (!on || !columns || !rows || width <= 0 || height <= 0) return std::nullopt;
    const double W = width, H = height, lw = 2.0 * W / 352;
    kit::Rect r{0, 0, W, H};
    if (cell != 255) {
        const double cw = W / columns, ch = H / rows;
        r = {(cell % columns) * cw, double(cell / columns) * ch, cw, ch};
    }
    const double x0 = std::max(0.0, r.x()), y0 = std::max(0.0, r.y());
    const double x1 = std::min(W, r.x() + r.width()), y1 = std::min(H, r.y() + r.height());
    if (x1 - x0 <= lw || y1 - y0 <= lw) return std::nullopt;
    // The stroke is centred on the path: half a line in, so all of it lies on the picture.
    return decode::FocusFrame{{x0 + lw / 2, y0 + lw / 2, x1 - x0 - lw, y1 - y0 - lw}, lw};
}

decode::ZoomFit padZoomFit(bool ratio, double V, double H, double P, double Q) {
    decode::ZoomFitInput in;
    in.portrait = false;
    in.landscapeRatio = ratio;
    in.scrollWidth = V;
    in.scrollHeight = H;
    in.vw = P;
    in.vh = Q;
    in.imageSize = {P, Q};
    if (ratio && V > P && H > Q) {
        // Smaller both ways: shown as it is, centred, zoomable up to the view's width.
        decode::ZoomFit f;
        f.scaleMode = 0;
        f.viewSize = {P, Q};
        f.maximumZoom = V / P;
        f.minimumZoom = 1;
        f.zoom = 1;
        f.insets = {(H - Q) / 2, (V - P) / 2, 0, 0};
        return f;
    }
    return decode::fitZoomView(in);
}

int padIconSide(int tileCells, int wallCells, int level) {
    if (tileCells == 16 && level == 0 && wallCells == 16) return 22;
    if (tileCells == 16 && level == 0 && wallCells == 9) return 27;
    return 32;
}

kit::Rect padCurrentRect(const kit::Rect& bounds, int cells, bool keepRatio) {
    if (!keepRatio || cells == 1 || bounds.width() <= 0 || bounds.height() <= 0) return bounds;
    const double aspect = cells == 12 ? 1280.0 / 720 : cells == 6 ? 960.0 / 480 : 320.0 / 240;
    double w = bounds.width(), h = w / aspect;
    if (h > bounds.height()) {
        h = bounds.height();
        w = h * aspect;
    }
    return {bounds.x() + (bounds.width() - w) / 2, bounds.y() + (bounds.height() - h) / 2, w, h};
}

}  // namespace liveview
