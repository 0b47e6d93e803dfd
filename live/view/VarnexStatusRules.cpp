/*
 * Folds one frame's status into the live record, gathering refresh bits where values differ and
 * their panels follow.
 */
#include "live/view/VarnexStatusRules.h"

#include "live/view/StatusRules.h"

namespace liveview {

uint32_t interpretVarnexStatus(const tagStreamFrame& f, app::_tagZKV_LiveCH& rec, const VarnexStatusView& v) {
    uint32_t posts = 0;
    // Sizes are stored as int16_t, so they are compared unsigned: 40000 is kept as -25536 and
    // would otherwise differ on every frame.
    if (uint16_t(rec.videoWidth) != f.width || uint16_t(rec.videoHeight) != f.height) {
        rec.videoWidth = int16_t(f.width);
        rec.videoHeight = int16_t(f.height);
        if (!v.hasTile) posts |= kRefreshLiveResolution;
    }
    if (rec.quality != f.qualityIndex) {
        rec.quality = f.qualityIndex;
        if (v.refreshAllowed) posts |= kRefreshLiveQuality;
    }
    if (rec.onlineUsers != f.onlineUserCount) {
        rec.onlineUsers = f.onlineUserCount;
        if (v.refreshAllowed) posts |= kRefreshLiveOnlineUser;
    }
    const SYSTEMTIMERec& t = f.deviceTime;
    if (v.timeAllowed && f.timePresent &&
        storeDeviceTime(rec, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}))
        posts |= kRefreshLiveServerTime;
    // A status of 0x00020001 gives loss mask 1 and covert mask 2.
    rec.vlossMask = uint16_t(f.status & 0xFFFF);
    rec.covertMask = uint16_t(f.status >> 16);
    return posts;
}

}  // namespace liveview
