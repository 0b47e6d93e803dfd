/*
 * Compares the status fields that come with a video frame against what the live record and the
 * view state already hold, stores the differences and returns refresh bits for the caller to act
 * on. interpretStatus bundles its inputs in a Ctx, runs the recorder steps or the camera steps,
 * then the steps common to both. The steps share the record and the view state, so order matters:
 * the list form stored first selects the fields read for the marks, and the PTZ permission settled
 * early decides whether the channel switches are read. Values are generally stored even when the
 * view does not show them; visibility only limits the refresh.
 */
#include "live/view/StatusRules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decode/view/DisplayMask.h"
#include "live/client/frame_record.h"

namespace liveview {
namespace {

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;
using Row = ZKV::_tagZKV_CapabilityCH;

// A text field of the frame up to its terminator or its size.
template <size_t N>
std::string_view textOf(const char (&text)[N]) {
    // strnlen stops at the array's size, so a field filled to its last byte without a terminator
    // is still read within bounds. The view points into the field itself and must not outlive it.
    return std::string_view(text, strnlen(text, N));
}

// Stores `from` into the record's text when they differ; true on a change.
template <size_t N, size_t M>
bool storeText(char (&to)[N], const char (&from)[M]) {
    // A source of the same size may fill all its bytes, so the text is cut to N - 1 to leave room
    // for the terminator. The cut comes before the comparison: otherwise an overlong text would
    // differ from its stored form on each frame and report a change every time.
    static_assert(N >= M);
    const std::string_view a = textOf(from).substr(0, N - 1);
    if (a == textOf(to)) return false;
    std::memcpy(to, a.data(), a.size());
    to[a.size()] = '\0';
    return true;
}

// Both the comparison and the store use the value converted to the field's type. An int 300 going
// into a uint8_t is stored as 44, and the next 300 also compares as 44, so it is not reported as a
// change again.
template <typename T, typename U>
bool storeValue(T& to, U from) {
    if (to == T(from)) return false;
    to = T(from);
    return true;
}

// The range test keeps the shift valid and makes channel 0 or a channel above 32 count as not set.
bool bitOf(uint32_t mask, int channel) { return channel >= 1 && channel <= 32 && (mask >> (channel - 1) & 1); }

// Counts that form a split layout. 36 is accepted only for text lists, since the byte list is
// counted up to 16 entries.
bool layoutCount(int n, bool allow36) {
    switch (n) {
    case 1: case 4: case 6: case 8: case 9: case 12: case 16: return true;
    case 36: return allow36;
    default: return false;
    }
}

// Non-empty entries of the first 127 characters of a ","-list.
int countEntries(std::string_view text) {
    // An entry is counted at its first character, so doubled, leading or trailing commas add
    // nothing: ",1,,12," gives 2.
    text = text.substr(0, 127);
    int count = 0;
    bool inEntry = false;
    for (char c : text) {
        if (c == ',') {
            inEntry = false;
        } else if (!inEntry) {
            inEntry = true;
            ++count;
        }
    }
    return count;
}

bool isPerChannelStreamRecorder(int family) {
    switch (family) {
    case 39: case 40: case 46: case 47: case 52: case 53: return true;
    default: return false;
    }
}

// Working set of one interpretStatus call. It holds references to the caller's frame, record and
// view, so the steps change those directly, while `out` collects the result. It is filled by
// position in interpretStatus, so the member order must match the initializer there.
struct Ctx {
    const Frame& f;
    app::_tagZKV_LiveCH& rec;
    const StatusEntry& e;
    StatusView& v;
    StatusOutcome out;
    int form;
    int channel;
    bool multi;
    bool single;  // the view shows one channel
    bool nvr;
    Row* row;  // the frame channel's row; null above 64

    // In form 2 the channels come as comma-separated text; in the other forms they are bits, with
    // bit n - 1 for channel n. coverOf and denyOf follow the same split.
    bool lossOf(int ch) const {
        return form == 2 ? decode::charArrayHasValue(textOf(f.szVLoss), ch) : bitOf(f.wVLossBits, ch);
    }
    bool coverOf(int ch) const {
        return form == 2 ? decode::charArrayHasValue(textOf(f.szVCover), ch) : bitOf(f.wVCoverBits, ch);
    }
    bool denyOf(int ch) const {
        return form == 2 ? decode::charArrayHasValue(textOf(f.szDenyCh), ch) : bitOf(f.wDenyChBits, ch);
    }
    void post(uint32_t bit) { out.posts |= bit; }
};

// A refresh is posted only when the view crosses between one channel and several: a single view
// receiving 4 channels posts it, a split going from 4 to 9 does not. In login mode 2 the count is
// not taken over as the cut mode.
void layoutTest(Ctx& c, int count) {
    const bool flips = (c.single && count != 1) || (!c.single && count == 1);
    if (c.e.isLoginMode != 2) c.out.cutMode = count;
    if (flips) c.post(kRefreshLiveSubChannel);
}

void recorderLayout(Ctx& c) {
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    // The form is stored before the multi-device return because channelMarks and
    // firstUsableChannel read it for those tiles too.
    rec.listMode = uint8_t(c.form);
    if (c.form == 2) storeText(rec.channelList, f.szChannel);
    if (c.multi) return;
    rec.displayMask = f.wChannelBits;
    if (c.form == 2) {
        const int count = countEntries(textOf(f.szChannel));
        // A count that is no layout, such as 5, leaves the cut mode untouched.
        if (layoutCount(count, true)) layoutTest(c, count);
    } else if (c.form == 1) {
        // While a swipe count is pending each frame is marked to be dropped. A frame with the same
        // first channel lowers the count by one; a different first channel ends the wait at once,
        // though that frame is still dropped. With a count of 3 and an unchanged first channel,
        // three frames are dropped. This must run before the copy below, which overwrites the old
        // first channel.
        if (rec.swipeCount != 0) {
            rec.swipeCount = rec.splitChannels[0] == f.abChannelList[0] ? uint8_t(rec.swipeCount - 1) : 0;
            c.out.drop = true;
        }
        std::memcpy(rec.splitChannels, f.abChannelList, sizeof rec.splitChannels);
        // The list ends at its first zero, or after 16 entries when it is full.
        int count = 0;
        while (count < 16 && rec.splitChannels[count] != 0) ++count;
        if (layoutCount(count, false)) {
            layoutTest(c, count);
            c.out.clearSwipeOnCut = c.out.cutMode != 0;
        }
    }
    if (storeValue(rec.viewFlag, f.bPlaybackStatus) && !c.v.hasTile) c.post(kRefreshPlaybackPanelStatus);
}

// The view keeps the inverse of the frame's flag: "on" equal to 1 clears bFrameCtrlOff, 0 sets it,
// and another value changes nothing. A change posts the DB refresh whether or not the view is
// visible.
void frameRateControl(Ctx& c) {
    if (c.f.bFrameRateCtrl != 1) return;
    bool changed = false;
    if (c.v.bFrameCtrlOff && c.f.bFrameRateCtrlOn == 1) {
        c.v.bFrameCtrlOff = false;
        changed = true;
    } else if (!c.v.bFrameCtrlOff && c.f.bFrameRateCtrlOn == 0) {
        c.v.bFrameCtrlOff = true;
        changed = true;
    }
    if (!changed) return;
    c.out.frameCtrlChanged = true;
    const bool visible = c.multi ? (c.v.allSameDevice || (c.single && c.v.index == c.v.curSingleIndex))
                                 : (!c.v.hasTile || c.v.tileSingleLevel1);
    if (visible) c.post(kRefreshFrameRateCtrlStatus);
    c.post(kRefreshFrameRateCtrlStatusDB);
}

// Posts even when the permission was already given, because ptzPermission also calls this after a
// change of command channel. withdraw, in contrast, does nothing without a permission to take
// away.
void grant(Ctx& c) {
    c.v.ptzPermit = true;
    c.v.presetSetType = 0;
    c.post(kRefreshPTZPanelStatus);
}

void withdraw(Ctx& c) {
    if (!c.v.ptzPermit) return;
    c.v.ptzPermit = false;
    c.v.presetSetType = 0;
    c.post(kRefreshPTZPanelStatus);
}

void ptzPermission(Ctx& c) {
    // These cases leave both the permission and the command channel as they are, unlike the tests
    // below, which withdraw the permission.
    if (c.multi || c.e.cgiAction != 0 || c.v.curAnimationView != 0) return;
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    const bool seq = c.v.seqTimerRun;
    const int ptz = f.bStreamAttr;
    if ((c.v.hasTile && !c.v.tileSingleLevel1) || (!c.single && c.e.isLoginMode != 0)) return withdraw(c);
    if (ptz & 0x80) return withdraw(c);
    // For these families the frame's own channel becomes the command channel. It is stored even
    // when a running sequence or user level 3 prevents the grant.
    if (isPerChannelStreamRecorder(c.e.webServerID)) {
        if (c.channel == 0) {
            withdraw(c);
        } else if (c.channel != rec.cmdChannel) {
            rec.cmdChannel = uint8_t(c.channel);
            if (!seq && c.e.userLevelID != 3) grant(c);
        } else if (!c.v.ptzPermit && !seq && c.e.userLevelID != 3) {
            grant(c);
        }
        return;
    }
    bool blocked = false;
    bool changed = false;
    if (c.e.userLevelID == 3) {
        blocked = true;
    } else if (c.single && c.channel != 0) {
        // In a single view the channel must have video, must not be denied, and must not be covert
        // unless the covert unlock is set.
        blocked = c.lossOf(c.channel) || (c.coverOf(c.channel) && !rec.bCovertUnlock) || c.denyOf(c.channel);
    } else if (c.form == 2) {
        // A split in the text form ends here, with permission and command channel unchanged.
        return;
    }
    if (!(c.e.userLevelID == 3 && c.form == 2)) {
        // The text form takes the whole value, the others only the low five bits: 0x45 gives 69 in
        // form 2 and 5 otherwise.
        const int current = c.form == 2 ? ptz : (ptz & 0x1F);
        changed = storeValue(rec.cmdChannel, current);
    }
    if (blocked) withdraw(c);
    else if (!seq && (!c.v.ptzPermit || changed)) grant(c);
}

void alarmOutputs(Ctx& c) {
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    if (rec.bAlarmOutCtrl) {
        bool changed;
        if (c.form == 2) {
            // The second store stands to the left of `||` so that it runs even when the first one
            // found a change; the other way round the camera list would stay old for that frame.
            // The same pattern is used for the masks below.
            changed = storeText(rec.alarmOutList, f.szAlarmOut);
            changed = storeText(rec.cameraAlarmOutList, f.szAlarmOutCamera) || changed;
        } else {
            changed = storeValue(rec.alarmOutMask, f.dwAlarmOutBits);
            changed = storeValue(rec.cameraAlarmOutMask, f.dwAlarmOutCameraBits) || changed;
        }
        if (changed && c.v.thirdPanel == 2600) c.post(kRefreshLiveAlarmOutRelay);
        return;
    }
    if (c.nvr) return;
    bool changed = storeValue(rec.alarmOutMask, f.dwAlarmOutBits);
    if (c.form == 2) changed = storeText(rec.alarmOutList, f.szAlarmOut) || changed;
    const bool visible = c.multi ? c.v.index == c.v.curSingleIndex : c.channel == rec.cmdChannel;
    if (changed && c.single && c.v.shown && visible) c.post(kRefreshLiveAlarmOut);
}

void cameraSteps(Ctx& c) {
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    if ((c.v.hasTile || c.v.videoWidth > 0) && rec.capability.bValid && rec.capability.ch[0].bManualRecord == 1) {
        const bool recording = f.bRecord != 0 && f.wRecordBits != 0;
        if (storeValue(rec.bRecStatusValid, recording ? 1 : 0) && c.single && c.v.shown &&
            (!c.multi || c.v.index == c.v.curSingleIndex))
            c.post(kRefreshLiveManualRecord);
    }
    bool changed = storeValue(rec.bInfoLabel, f.bExtText ? 1 : 0);
    if (f.bExtText && (rec.liveText[0] == '\0' || textOf(rec.liveText) != textOf(f.szExtText)))
        changed = storeText(rec.liveText, f.szExtText) || changed;
    // The text is stored only while the frame carries one, so the last text stays in the record
    // after the label goes off; the change of bInfoLabel alone then posts the refresh.
    if (changed && c.v.index == -1 && !c.v.hasTile && c.single) c.post(kRefreshLiveCamInfo);
}

// The level switches store nothing while the LED panel edits that level (or is recorded as open
// without its object).
bool levelEditable(const Ctx& c, int mode) {
    // With panel 900 open in mode 1, for example, levels 0 and 2 still follow the frame while
    // level 1 keeps the value being edited.
    if (c.v.thirdPanel != 900) return true;
    return c.v.ledPanelPresent && c.v.thirdPanelMode != mode;
}

void channelSwitches(Ctx& c) {
    if (c.e.isDVRServer && !c.multi && !c.nvr) return;
    // For a single recorder view this is the permission ptzPermission has just settled from the
    // same frame, so that step has to run first.
    if (!c.v.ptzPermit || !c.row) return;
    const Frame& f = c.f;
    Row& row = *c.row;
    const uint16_t changedBits = f.wControlChanged;
    const uint16_t state = f.wControlState;
    bool visible;
    if (c.multi) visible = c.single && c.v.index == c.v.curSingleIndex;
    else if (c.nvr) visible = c.v.shown && c.single && c.channel == c.rec.cmdChannel;
    else visible = c.v.shown;
    auto on = [&](uint16_t bit) { return (state & bit) ? 1 : 0; };
    // A switch is taken only when its bit is in the changed set; otherwise the stored flag stands
    // even if the state bit differs. storeValue comes first in the condition so that a view that
    // is not visible still updates the row. A refresh of 0 means store silently.
    auto apply = [&](uint16_t bit, uint8_t& flag, int value, uint32_t refresh) {
        if (!(changedBits & bit)) return;
        if (storeValue(flag, value) && visible && refresh) c.post(refresh);
    };
    apply(0x1, row.bDPTZOn, on(0x1), kRefreshDPTZRelateStatus2);
    // The infrared flag is not a plain 0 or 1: a set bit stores 0 and a clear bit stores 2.
    apply(0x2, row.irMode, on(0x2) ? 0 : 2, kRefreshLiveIRControl);
    apply(0x4, row.bFaceDetect, on(0x4), 0);
    apply(0x8, row.bSmartZoom, on(0x8), 0);
    apply(0x10, row.streamFormat, f.bCtrlStreamFormat, kRefreshFaceStatus);
    if (levelEditable(c, 0)) apply(0x80, row.ledLevel, f.bLedLevel, 0);
    if (levelEditable(c, 1)) apply(0x200, row.shutterLevel, f.bShutterLevel, 0);
    if (levelEditable(c, 2)) apply(0x800, row.irIntensity, f.bIRIntensity, 0);
    apply(0x100, row.bLEDAuto, on(0x100), kRefreshLiveLED);
    apply(0x40, row.bAlarmOutOn, on(0x40), kRefreshLiveAlarmOut);
    // One refresh per burst of "HA=Changed": only when the previous frame did not carry it.
    if ((changedBits & 0x400) && !(uint16_t(row.spare60) & 0x400) && visible) c.post(kRefreshHAStatus);
    // Kept for the next frame's comparison of bit 0x400. It must be written after that test, or
    // the bit would always look already seen.
    row.spare60 = int16_t(changedBits);
}

// The first channel the information panel can show of a per-channel split: shown, neither
// denied, lost nor covert; 0 when none.
int firstUsableChannel(const Ctx& c) {
    // Uses the loss, cover and deny marks of the current frame, not those in the record. The text
    // form looks at channels up to 64, the mask form up to 16, and a missing channel list gives 0.
    const uint32_t mask = c.v.displayCHMask;
    if (c.rec.listMode == 2) {
        const char* list = decode::cutModeToCharArray(mask, c.e.videoSupportCH);
        if (!list) return 0;
        for (int ch = 1; ch <= 64; ++ch)
            if (decode::charArrayHasValue(list, ch) && !c.denyOf(ch) && !c.lossOf(ch) && !c.coverOf(ch)) return ch;
        return 0;
    }
    for (int ch = 1; ch <= 16; ++ch)
        if (bitOf(mask, ch) && !c.denyOf(ch) && !c.lossOf(ch) && !c.coverOf(ch)) return ch;
    return 0;
}

void pictureAndClock(Ctx& c) {
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    // Resolution.
    if (!(!c.multi && !c.single && c.e.isLoginMode != 0)) {
        // In login mode 2 the size of a frame from a channel without video is ignored, so it does
        // not replace the shown resolution.
        const bool counts = c.e.isLoginMode != 2 || c.channel == 0 || !c.lossOf(c.channel);
        // The record holds signed 16-bit sizes. Without the casts a width of 40000 would read back
        // as -25536 and differ on every frame.
        if (counts && !c.multi && !c.v.hasTile && (uint16_t(rec.videoWidth) != f.wWidth || uint16_t(rec.videoHeight) != f.wHeight)) {
            rec.videoWidth = int16_t(f.wWidth);
            rec.videoHeight = int16_t(f.wHeight);
            c.post(kRefreshLiveResolution);
        }
    }
    // Quality.
    const bool panelFollows = c.v.hasTile ? (c.v.tileSingleLevel1 && c.v.infoPanelShow) : !c.multi;
    if (f.bStreamLevel != rec.quality) {
        // Evaluated before the stored quality is replaced, since it looks at the old value. In a
        // login mode 2 split the refresh otherwise comes only from the first usable channel, so
        // tiles of different quality do not all drive the panel.
        const bool plain = rec.quality == 15 || c.e.isLoginMode != 2 || c.single;
        rec.quality = f.bStreamLevel;
        if (panelFollows && (plain || firstUsableChannel(c) == c.channel)) c.post(kRefreshLiveQuality);
    }
    // Users.
    if (storeValue(rec.onlineUsers, f.bStreamType) && c.v.index == -1 &&
        (!c.v.hasTile || (c.v.tileSingleLevel1 && c.v.infoPanelShow)))
        c.post(kRefreshLiveOnlineUser);
    // The device asks for its clock once per live record.
    if (f.bStreamFlag == 0 && c.e.webServerID != kLiteServerFamily && !rec.bTimeSyncAsked) {
        // Set before the user level is checked, so a user of another level is also asked about
        // only once per record.
        rec.bTimeSyncAsked = 1;
        if (c.e.userLevelID == 0) c.post(kRefreshSyncServerTime);
    }
    // Device time.
    if (!c.v.infoPanelShow || !f.bDeviceTime) return;
    const bool follows = c.multi ? c.v.isCurSubItem : c.v.shown;
    const ZKV::SYSTEMTIMERec& t = f.stDeviceTime;
    // The store is on the left so that the record's clock advances even when the view does not
    // follow it.
    if (storeDeviceTime(rec, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}) && follows)
        c.post(kRefreshLiveServerTime);
}

// Loss and cover marks of one frame slot from channel `ch`.
void markSlot(Ctx& c, int slot, int ch) {
    // Slots come from the view's tile table as well as from channel numbers, so one outside the 64
    // marks is skipped.
    if (slot < 0 || slot >= 64) return;
    const app::_tagZKV_LiveCH& rec = c.rec;
    const bool loss = c.lossOf(ch) && !rec.bVlossImage && (!(c.e.cgiAction & 1) || rec.bVlossShown);
    const bool cover = c.coverOf(ch) && !rec.bCovertUnlock;
    uint8_t& m = c.v.osd[size_t(slot)];
    // Only the loss and cover bits are replaced; the oversize bit 0x04 survives. A mark of 0x05
    // whose channel turns from lost to covert becomes 0x06.
    const uint8_t next = uint8_t((m & ~0x03) | (loss ? 0x01 : 0) | (cover ? 0x02 : 0));
    if (next != m) {
        m = next;
        c.out.marksChanged = true;
    }
}

void channelMarks(Ctx& c) {
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    bool textChanged = false;
    if (rec.listMode == 2) {
        // A change of either list redraws the marks (a changed loss list alone would otherwise
        // leave a tile's loss mark stale in this form, whose masks stay 0).
        textChanged = storeText(rec.vlossList, f.szVLoss);
        textChanged = storeText(rec.covertList, f.szVCover) || textChanged;
    }
    // bVlossShown forces one pass even when no list changed. It is cleared only at the end of the
    // block because markSlot reads it.
    if (f.wVCoverBits != rec.covertMask || f.wVLossBits != rec.vlossMask || textChanged || rec.bVlossShown) {
        rec.covertMask = f.wVCoverBits;
        rec.vlossMask = f.wVLossBits;
        if (!c.multi) {
            c.post(kRefreshDVRCHStatus);
            if ((c.nvr || c.e.bHybridDVR) && c.e.cgiAction == 0 && c.e.userLevelID != 3 && c.e.avOption == 3)
                c.post(kRefreshNVRAudioStatus);
            // Needs the loss lists and masks stored just above, as liveTilesShowing counts from
            // the record and not from the frame.
            if (c.e.isLoginMode == 2 && !c.single)
                rec.liveTileCount = uint8_t(liveTilesShowing(c.v.displayMode, c.v.displayCHMask, rec, c.e.videoSupportCH));
            if (c.e.isLoginMode != 0 || (rec.listMode != 0 && c.e.isNeedDisplayOSD)) {
                const int n = c.e.videoSupportCH < 64 ? c.e.videoSupportCH : 64;
                for (int i = 0; i < n; ++i) markSlot(c, i, i + 1);
                if (c.e.isLoginMode == 2) c.post(kRefreshDVRStatusIcon);
            }
        } else if (c.e.isDVRServer) {
            // In a multi-device view the marks of a recorder go through the table that pairs each
            // tile slot with its channel, since slot and channel numbers need not agree there.
            for (int i = 0; i < c.v.subSlotCount; ++i) markSlot(c, c.v.subSlots[i].slot, c.v.subSlots[i].subCH);
            c.post(kRefreshDVRStatusIcon | kRefreshDVRCHStatus2);
        }
        rec.bVlossShown = 0;
    }
    // Oversize.
    int slot = c.multi ? c.v.index : c.channel - 1;
    // Channel 0 gives slot -1, which falls back to the first slot.
    if (slot < 0 || slot > 63) slot = 0;
    uint8_t& m = c.v.osd[size_t(slot)];
    // Multiplied in 64 bits, so large dimensions cannot overflow.
    const bool over = int64_t(f.wWidth) * int64_t(f.wHeight) > kOversizePixels;
    if (over != bool(m & 0x04)) {
        m = uint8_t(over ? (m | 0x04) : (m & ~0x04));
        c.out.marksChanged = true;
        if (c.multi) {
            c.post(kRefreshDVRStatusIcon | kRefreshDVRCHStatus2);
        } else if (c.e.isDVRServer) {
            if (!c.v.hasTile || c.v.channelPanelOpen) c.post(kRefreshDVRCHStatus);
            if (c.e.isLoginMode == 2) c.post(kRefreshDVRStatusIcon);
        }
    }
    // Deny list.
    const bool denyChanged =
        rec.listMode == 2 ? storeText(rec.blockedList, f.szDenyCh) : storeValue(rec.blockedMask, f.wDenyChBits);
    if (denyChanged) c.post(c.multi ? kRefreshDVRCHStatus2 : kRefreshDVRCHStatus);
}

void manualRecord(Ctx& c) {
    if (!c.row) return;
    const Frame& f = c.f;
    app::_tagZKV_LiveCH& rec = c.rec;
    const ZKV::_tagZKV_CapabilityCH* rows = rec.capability.ch;
    bool applies = c.multi;
    if (!c.multi) {
        // A hybrid recorder decides by the channel's source type, an NVR by the channel's own
        // capability, and other devices by the first row.
        if (c.e.bHybridDVR) applies = c.row->sourceType == 1;
        else applies = (c.nvr ? c.row->bManualRecord : rows[0].bManualRecord) != 0;
    }
    if (!applies) return;
    const bool present = f.bItem15Count != 0;
    rec.bRecStatusValid = present ? 1 : 0;
    // Without the item the channel counts as not recording, so a missing item also switches off a
    // recording shown earlier.
    const int state = present && f.abItem15[0][0] != 0 ? 1 : 0;
    if (!storeValue(c.row->bManualRecordOn, state)) return;
    bool visible;
    if (c.multi) visible = c.single && c.v.index == c.v.curSingleIndex;
    else if (c.e.bHybridDVR) visible = c.single && c.v.shown;
    else if (c.nvr) visible = c.v.shown && c.single && c.channel == rec.cmdChannel;
    else visible = c.v.shown;
    if (visible) c.post(kRefreshLiveManualRecord);
}

void nvrDigitalPtz(Ctx& c) {
    // Bit 0x80 tells that the value is present and bit 0 carries it: 0x81 is on, 0x80 is off, and
    // 0x01 is ignored.
    if (!c.nvr || !c.row || c.v.skipEPTZStatus || !(c.f.bItem16Value & 0x80)) return;
    if (!storeValue(c.row->bSpare37, c.f.bItem16Value & 1)) return;
    if (!c.multi) {
        if (c.v.shown && c.single && c.channel == c.rec.cmdChannel) c.post(kRefreshNVREPTZStatus);
    } else if (c.single && c.v.curSingleIndex >= 0 && c.v.index == c.v.curSingleIndex) {
        c.post(kRefreshMultiEPTZStatus);
    }
}

}  // namespace

StatusOutcome interpretStatus(const Frame& f, app::_tagZKV_LiveCH& rec, const StatusEntry& e, StatusView& v) {
    const int channel = f.bMultiSubChannel;
    // The row index is the channel less one, with channel 0 sharing row 0. Above 64 the row is
    // null, and the steps that need it return early.
    Ctx c{f, rec, e, v, {}, f.bTextMode, channel, v.index >= 0, v.displayMode == 1,
          e.webServerID == kNvrServerFamily, channel <= 64 ? &rec.capability.ch[channel >= 1 ? channel - 1 : 0] : nullptr};
    if (e.isDVRServer) {
        recorderLayout(c);
        frameRateControl(c);
        ptzPermission(c);
        alarmOutputs(c);
    } else {
        cameraSteps(c);
    }
    channelSwitches(c);
    pictureAndClock(c);
    channelMarks(c);
    manualRecord(c);
    nvrDigitalPtz(c);
    return c.out;
}

bool applyStreamProfile(int p, ZKV::_tagZKV_CapabilityCH& row) {
    if (p < 1 || p > 8) return false;
    // The profile is remembered even when the row does not meet the next test; true is returned
    // only when the on state really changed. Profile 3 reads dptzState[2].
    row.dptzIndex = uint8_t(p);
    if (row.bIDPTZ != 1 || row.bSpare46 != 1) return false;
    return storeValue(row.bDPTZOn, row.dptzState[p - 1]);
}

int liveTilesShowing(int displayMode, uint32_t mask, const app::_tagZKV_LiveCH& record, int videoSupportCH) {
    int lost = 0;
    if (record.listMode == 2) {
        if (const char* shown = decode::cutModeToCharArray(mask, videoSupportCH))
            lost = decode::intersectionForTwoCharArray(shown, textOf(record.vlossList));
    } else {
        // Counts the shown channels that are lost: with display mode 4, mask 0x0F and loss mask
        // 0x12 only bit 1 is common, so 3 tiles remain.
        lost = __builtin_popcount(uint32_t(record.vlossMask) & mask & 0xFFFF);
    }
    return std::max(0, displayMode - lost);
}

int64_t packedQualityField(int quality, int ivsSupport, int isDVRServer, int supportMultiLogin, int alarmOutDuration,
                           int videoSupportCH, int frameCtrlFlag, int frameCtrlOff) {
    // Quality takes bits 0 to 3, the next two values bits 4 and 5, multi-login starts at bit 6,
    // the duration at 8, the channel count at 16, and the two flags are bits 24 and 25. The parts
    // are added, so a value too large for its place carries into the next: quality 2, IVS 1,
    // recorder 1, duration 5, 16 channels and the first flag give 17827122.
    return int64_t(quality) + 16 * int64_t(ivsSupport) + 32 * int64_t(isDVRServer) + 64 * int64_t(supportMultiLogin) +
           256 * int64_t(alarmOutDuration) + 65536 * int64_t(videoSupportCH) + (int64_t(frameCtrlFlag) << 24) +
           (int64_t(frameCtrlOff) << 25);
}

bool storeDeviceTime(app::_tagZKV_LiveCH& rec, const DeviceTime& t) {
    const bool valid = t.wYear >= 0 && t.wYear < 10000 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
                       t.wDay <= 31 && t.wHour >= 0 && t.wHour < 24 && t.wMinute >= 0 && t.wMinute < 60 &&
                       t.wSecond >= 0 && t.wSecond < 60;
    if (!valid) {
        // An invalid time keeps the old fields and only drops the valid flag. It reports a change
        // once, when the time was valid before.
        const bool wasValid = rec.bTimeValid != 0;
        rec.bTimeValid = 0;
        return wasValid;
    }
    // The valid flag is tested first, so the same time arriving after an invalid one counts as a
    // change and is shown again.
    if (rec.bTimeValid && rec.timeYear == t.wYear && rec.timeMonth == t.wMonth && rec.timeDay == t.wDay &&
        rec.timeHour == t.wHour && rec.timeMinute == t.wMinute && rec.timeSecond == t.wSecond)
        return false;
    rec.timeYear = t.wYear;
    rec.timeMonth = t.wMonth;
    rec.timeDay = t.wDay;
    rec.timeHour = t.wHour;
    rec.timeMinute = t.wMinute;
    rec.timeSecond = t.wSecond;
    rec.bTimeValid = 1;
    return true;
}

}  // namespace liveview
