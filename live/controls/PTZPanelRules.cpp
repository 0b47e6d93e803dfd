/*
 * Turns a snapshot of facts about the channel on screen into the ordered buttons of the feature
 * bar, and a clicked tag into the action it stands for. ptzBarLayout appends buttons in screen
 * order and takes the channel's own ones from its function list, from its capability flags, or
 * from a fixed set when its capabilities are not valid. A last pass sets the looks of buttons
 * already placed. ptzClick reads the same kind of facts again, so both have to agree on which
 * device offers what. Nothing here keeps state or sends anything.
 */
#include "live/controls/PTZPanelRules.h"

#include <algorithm>
#include <initializer_list>

#include "device/CGIParseUtil.h"

namespace livecontrols {

namespace {

// A recorder with this webServerID takes the camera's side in several choices below: its alarm-out
// state comes from the row, and its record and IR clicks use the camera's commands.
constexpr uint16_t kNVR = 98;

// A substring test, not a token test: "dptz" is also found inside "idptz". Where whole names
// matter, functionListButtons compares the pieces from tokens instead.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Keeps empty pieces: "led,,ha" gives three, and an empty list gives one empty piece; these match
// no button name. The pieces are views, so the list's text must outlive them.
std::vector<std::string_view> tokens(std::string_view list) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at <= list.size()) {
        // After the last comma find returns npos, which min turns into the list's end; the next
        // start then lies past the size and ends the loop. For "z-,z+" (size 5) the starts are 0,
        // 3 and 6.
        const size_t end = std::min(list.find(',', at), list.size());
        out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Writes straight into the layout's vector, so the order of add calls is the order on screen. It
// holds a reference and must not outlive that vector.
class Bar {
public:
    explicit Bar(std::vector<PTZButton>& b) : buttons_(b) {}
    // The returned reference is good only until the vector grows again, so callers set a look on
    // it at once and do not keep it.
    PTZButton& add(int tag, bool enabled = true) {
        buttons_.push_back({tag, enabled});
        return buttons_.back();
    }
    PTZButton* find(int tag) {
        for (auto& b : buttons_)
            if (b.tag == tag) return &b;
        return nullptr;
    }

private:
    std::vector<PTZButton>& buttons_;
};

// The swipe button: enabled or not, or none (false).
bool swipeRule(const PTZBarFacts& f, bool& enabled) {
    // `enabled` is written only when the result is true, so the caller may read it only then.
    const bool lite = f.webServerID == kLiteServerId;
    // The first matching ability decides. With the list "dptz,automove", digital PTZ off and auto
    // move on, the button is shown but disabled, because auto move is not reached. Real PTZ or a
    // zoom token comes first and enables swipe whatever the other modes are doing.
    auto perChannel = [&]() -> bool {
        bool dptz = false, eptz = false, autoMove = false, zoom = false;
        if (f.row[kRowFunctionList] && !f.functionList.empty()) {
            if (contains(f.functionList, "dptz") || contains(f.functionList, "idptz")) dptz = true;
            else if (contains(f.functionList, "eptz")) eptz = true;
            autoMove = contains(f.functionList, "automove");
            zoom = contains(f.functionList, "z-") || contains(f.functionList, "z+");
        }
        if (f.row[kRowPTZ] || zoom) enabled = true;
        else if (dptz) enabled = f.row[kRowDPTZOn] != 0;
        else if (eptz) enabled = true;
        else if (autoMove) enabled = f.row[kRowAutoMoveOn] != 0;
        else return false;
        return true;
    };
    // A recorder must have dvrLayout and a nonzero listMode before its channel is asked at all;
    // without valid capabilities it then gets an enabled button.
    if (f.recorder) {
        if (!f.dvrLayout || f.listMode == 0) return false;
        if (f.capValid) return perChannel();
        enabled = true;
        return true;
    }
    // Valid capabilities settle the matter, even when the answer is no button. The protocol and
    // login-data tests below are only for cameras without them.
    if (f.capValid) return perChannel();
    if (f.cameraPTZ && (f.ptzProtocol == 8 || f.ptzProtocol == 26) && !f.ptzReduced) {
        enabled = true;
        return true;
    }
    if (lite && f.liteFourDirection) {
        enabled = true;
        return true;
    }
    return false;
}

// The list's own order becomes the screen order, and unknown names are passed over. `relay` says
// that the relay button is already in the bar, in which case "alarmout" adds nothing.
void functionListButtons(const PTZBarFacts& f, Bar& bar, bool relay, bool irBarred, PTZBarLayout& out) {
    const std::string_view list = f.functionList;
    if (list.empty()) return;
    // Looked up before the loop because "s-" and "s+" may come ahead of it: "s-,s+,shutterlevel"
    // yields the shutter-level button alone.
    const bool shutterLevel = contains(list, "shutterlevel");
    bool zoomToken = false;
    for (std::string_view t : tokens(list)) {
        if (t == "record") bar.add(kTagRecord);
        else if (t == "dptz" || t == "idptz") bar.add(kTagDPTZ);
        else if (t == "preset") bar.add(kTagPreset);
        else if (t == "autopan") bar.add(kTagAutoPan);
        else if (t == "z-") bar.add(kTagZoomOut), zoomToken = true;
        else if (t == "z+") bar.add(kTagZoomIn), zoomToken = true;
        else if (t == "led") bar.add(kTagLED);
        else if (t == "ircontrol") {
            if (!irBarred) bar.add(kTagIR);
        } else if (t == "irintensity") out.irIntensity = true;
        else if (t == "s-") {
            if (!shutterLevel) bar.add(kTagShutterMinus);
        } else if (t == "s+") {
            if (!shutterLevel) bar.add(kTagShutterPlus);
        } else if (t == "shutterlevel") bar.add(kTagShutterLevel);
        else if (t == "alarmout") {
            if (!relay) bar.add(kTagAlarmOut);
        } else if (t == "vafr") bar.add(kTagFace);
        else if (t == "facedetect") bar.add(kTagFace, f.row[kRowFaceState] != 3);
        else if (t == "autotracking") bar.add(kTagAutoTracking);
        else if (t == "sz" || t == "dsz") bar.add(kTagSmartZoom);
        else if (t == "sz_10") bar.add(kTagSmartZoom10);
        else if (t == "focusfar") bar.add(kTagFocusFar);
        else if (t == "focusnear") bar.add(kTagFocusNear);
        else if (t == "eptz") bar.add(kTagEPTZ);
        else if (t == "ha") {
            // The view, device, user level and haFile decide whether the button exists; haLoaded
            // only decides whether it is enabled.
            if (!f.multiView && !f.recorder && f.userLevel != 3 && f.haFile) bar.add(kTagHome, f.haLoaded);
        } else if (t == "focuszone") bar.add(kTagFocusZone);
        else if (t == "focusassist") bar.add(kTagFocusAssist);
    }
    const bool zoom = f.row[kRowZoom] || zoomToken || f.row[kRowDPTZOn];
    for (int tag : {kTagZoomIn, kTagZoomOut})
        if (auto* b = bar.find(tag)) b->enabled = zoom;
}

// Serves channels whose row announces no function list. Flags carry no order, so the sequence of
// calls fixes it, and it differs between digital-PTZ channels and the rest.
void flagButtons(const PTZBarFacts& f, Bar& bar, bool irBarred) {
    const uint8_t* r = f.row;
    // The IR flag alone chooses the branch: a channel with IR control that is barred to the user
    // gets neither button, since LED is tested only when the IR flag is 0.
    auto irOrLED = [&] {
        if (r[kRowIRControl]) {
            if (!irBarred) bar.add(kTagIR);
        } else if (r[kRowLED]) {
            bar.add(kTagLED);
        }
    };
    const bool record = r[kRowManualRecord] || r[kRowRecordBy7];
    if (r[kRowDPTZ]) {
        if (record) bar.add(kTagRecord);
        irOrLED();
        if (r[kRowAutoTracking]) bar.add(kTagAutoTracking);
        if (r[kRowSmartZoom10]) bar.add(kTagSmartZoom10);
        if (r[kRowSmartZoom]) bar.add(kTagSmartZoom);
        bar.add(kTagDPTZ);
        // A digital-PTZ channel shows both zoom buttons in any case, but without the zoom flag
        // they are enabled only while digital PTZ is on. Other channels show them only with the
        // zoom flag.
        const bool zoom = r[kRowZoom] || r[kRowDPTZOn];
        bar.add(kTagZoomOut, zoom);
        bar.add(kTagZoomIn, zoom);
        if (r[kRowPreset]) bar.add(kTagPreset);
        if (r[kRowAutoPan]) bar.add(kTagAutoPan);
        if (r[kRowFace]) bar.add(kTagFace, r[kRowFaceState] != 3);
        if (r[kRowShutter]) bar.add(kTagShutterMinus), bar.add(kTagShutterPlus);
        if (r[kRowFocus]) bar.add(kTagFocusNear), bar.add(kTagFocusFar);
        return;
    }
    if (r[kRowZoom]) bar.add(kTagZoomOut), bar.add(kTagZoomIn);
    if (r[kRowFocus]) bar.add(kTagFocusNear), bar.add(kTagFocusFar);
    if (r[kRowAutoTracking]) bar.add(kTagAutoTracking);
    if (r[kRowPreset]) bar.add(kTagPreset);
    if (r[kRowSmartZoom10]) bar.add(kTagSmartZoom10);
    if (r[kRowSmartZoom]) bar.add(kTagSmartZoom);
    if (r[kRowFace]) bar.add(kTagFace, r[kRowFaceState] != 3);
    if (record) bar.add(kTagRecord);
    if (r[kRowAutoPan]) bar.add(kTagAutoPan);
    irOrLED();
    if (r[kRowShutter]) bar.add(kTagShutterMinus), bar.add(kTagShutterPlus);
}

}  // namespace

const PTZButton* PTZBarLayout::find(int tag) const {
    for (const auto& b : buttons)
        if (b.tag == tag) return &b;
    return nullptr;
}

// The order of the sections matters: the relay button is decided before alarm out is considered,
// commandValid before the channel's buttons, and looks come last because they need buttons to land
// on.
PTZBarLayout ptzBarLayout(const PTZBarFacts& f) {
    PTZBarLayout out;
    Bar bar(out.buttons);
    const bool lite = f.webServerID == kLiteServerId;

    // Picture zoom and frame control.
    if (f.multiView && !f.singleMode) {
        // While several channels are visible, one frame-control button stands for them all, so
        // they must belong to one device whose first sub view is logged in.
        if (f.allSameDevice && f.firstSubLoggedIn && f.frameCtrlFlag) bar.add(kTagFrameCtrl).selected = f.frameCtrlOff;
        out.scale = ScaleMode::Close;
    } else {
        // A multi view gets here only while it shows one channel, and then picture zoom opens
        // whatever the stream. Otherwise a JPEG stream closes it before login mode or recorder is
        // asked.
        if (f.multiView) out.scale = ScaleMode::Open;
        else if (f.jpegStream) out.scale = ScaleMode::Close;
        else if (f.isLoginMode == 2) out.scale = f.singleMode ? ScaleMode::Open : ScaleMode::Close;
        else if (f.recorder) out.scale = f.singleMode && f.scaleModeEnable ? ScaleMode::Open : ScaleMode::Close;
        else out.scale = ScaleMode::Open;
        if (f.hasEntry && f.frameCtrlFlag) bar.add(kTagFrameCtrl).selected = f.frameCtrlOff;
    }

    // Relay, door, security.
    bool relay = false;
    if (f.hasRecord && !f.multiView) {
        if (f.userLevel != 3 && f.relayList) {
            bar.add(kTagRelay);
            relay = true;
        }
        if (f.userLevel == 0 && f.doors) bar.add(kTagDoor).selected = f.doorPanelOpen;
        // Bar can only append, so the security button goes in through the vector itself to stand
        // ahead of everything added so far.
        if (f.userLevel == 0 && f.capValid && f.securitySupported)
            out.buttons.insert(out.buttons.begin(), PTZButton{kTagSecurity, true, f.armed});
    }

    // Stream button and PTZ permission: single mode only.
    if (f.singleMode) {
        // These cases mirror the stream branch of ptzClick. Change both together, or the button
        // can appear with no panel to open.
        const bool stream = (f.recorder && f.supportStreamPath != 0) ||
                            (!f.recorder && (f.supportProfile || f.resIndependentWithList)) ||
                            (lite && (f.tablet || !f.multiView));
        if (stream && (f.tablet || f.hasEntry)) bar.add(kTagStream, !f.channelRecording);
        // Outside single mode commandValid keeps its initial false, which leaves out the channel's
        // buttons and clears swipe further down.
        out.commandValid = f.hasRecord && f.channelIndex >= 0 && f.userLevel != 3 && (f.tablet || f.ptzFunctionPermit);
    }
    // Login data makes a lightweight camera count as valid within this same rebuild, without
    // waiting for the entry's flag; liteCGIValid reports it to the caller.
    const bool cgiValid = f.ptzCGIValid || (lite && f.liteLoginData);
    out.liteCGIValid = lite && f.liteLoginData;

    if (out.commandValid) {
        bool enabled = false;
        if (swipeRule(f, enabled)) bar.add(kTagSwipe, enabled).status = f.swipeOn;
        // On webServerID 98 a row flag bars the IR button; elsewhere every user level but 0 is
        // barred.
        const bool irBarred = f.webServerID == kNVR ? f.row[kRowIRBarred] != 0 : f.userLevel != 0;
        if (f.capValid) {
            if (f.row[kRowFunctionList]) {
                functionListButtons(f, bar, relay, irBarred, out);
            } else {
                flagButtons(f, bar, irBarred);
                if (!relay && f.row[kRowAlarmOut]) bar.add(kTagAlarmOut);
            }
            if (f.imageSettingsNamed && f.userLevel == 0 && !f.oem) bar.add(kTagZirk);
        } else if ((f.cameraPTZ && (f.ptzProtocol == 8 || f.ptzProtocol == 26)) || f.recorder) {
            // The fixed set for devices without valid capabilities. ptzReduced plays no part here,
            // although it rules out the protocol-based swipe button in swipeRule.
            for (int tag : {kTagZoomOut, kTagZoomIn, kTagFocusNear, kTagFocusFar, kTagAutoTracking, kTagPreset})
                bar.add(tag);
        } else if (lite && cgiValid) {
            if (f.tablet) bar.add(kTagPreset);
            for (int tag : {kTagZoomIn, kTagZoomOut, kTagShutterMinus, kTagShutterPlus, kTagFocusNear, kTagFocusFar})
                bar.add(tag);
            if (!f.tablet) bar.add(kTagPreset);
        }
    } else {
        out.swipeCleared = true;
    }

    // Looks that follow the device's state.
    const bool recorderNotNVR = f.recorder && f.webServerID != kNVR;
    // Without a live state record these statuses stay false. The IR flag counts the other way
    // round (0 lights the status), and LED needs exactly 1.
    if (f.hasRecord) {
        if (auto* b = bar.find(kTagIR)) b->status = f.row[kRowIROff] == 0;
        if (auto* b = bar.find(kTagLED)) b->status = f.row[kRowLEDAuto] == 1;
        if (auto* b = bar.find(kTagAlarmOut))
            b->status = recorderNotNVR ? f.localAlarmOut : f.row[kRowAlarmOutOn] != 0;
        if (auto* b = bar.find(kTagFace)) b->status = f.row[kRowFaceOn] != 0;
    }
    return out;
}

std::vector<PTZButton> imageSettingsRow(const PTZBarFacts& f) {
    static constexpr std::pair<std::string_view, int> kByName[] = {
        {"Day&Night", kTagDayNight}, {"Lighting Control", kTagLight}, {"Noise Reduction", kTagNoise},
        {"Optical", kTagOptical},    {"Color", kTagColor},            {"Image Enhance", kTagImage},
    };
    std::vector<PTZButton> row{{kTagZirkReset, f.imageSettingsChanged}};
    if (f.userLevel != 0) return row;
    // The outer loop runs over the device's items, so their order wins over the table's and
    // unknown names drop out. "Optical", "Other", "Color" give the tags 1026, 1024, 1019.
    for (const std::string& name : f.imageSettingsItems)
        for (const auto& [known, tag] : kByName)
            if (device::equalsNoCase(name, known)) row.push_back({tag});
    return row;
}

// A tag refused here still works as a click, for which ptzClick sends action 7 with the tag.
bool pressAndHold(int tag, bool hasEntry, bool ptzCGIValid, bool lite) {
    if (!hasEntry || !ptzCGIValid) return false;
    if (tag == kTagZoomIn || tag == kTagZoomOut) return true;
    return lite && (tag == kTagFocusNear || tag == kTagFocusFar || tag == kTagShutterPlus || tag == kTagShutterMinus);
}

// True when the open panel belongs to the same family as the button. Alarm out (313) keeps 2600
// but not 2100. The range test relies on the image-settings tags running from 1019 to 1026 without
// foreign tags between them.
bool keepsThirdPanel(int tag, int open) {
    if (tag >= kTagColor && tag <= kTagZirkReset) return open == 2100;
    switch (tag) {
    case kTagPreset: case kTagLED: case kTagShutterLevel: case kTagStream: case kTagIR: case kTagAlarmOut:
    case kTagRelay: case kTagDoor:
        return open == 900 || open == 2600 || open == 2700 || open == 3000;
    default: return false;
    }
}

// The result starts as None, and branches that find no fitting command leave it so.
PTZClick ptzClick(int tag, const PTZBarFacts& f, bool irIntensity) {
    PTZClick c;
    const bool lite = f.webServerID == kLiteServerId;
    const bool recorder = f.recorder && f.webServerID != kNVR;
    auto command = [&](int action, int param) {
        c.kind = PTZClick::Command;
        c.action = action;
        c.param = param;
    };
    auto panel = [&](int id, int mode) {
        c.kind = PTZClick::Panel;
        c.panel = id;
        c.mode = mode;
    };
    const int type = f.row[kRowType];
    switch (tag) {
    case kTagRelay: panel(2600, 0); break;
    case kTagDoor: panel(2700, 0); break;
    case kTagZirk: c.kind = PTZClick::ZirkToggle; break;
    case kTagZirkReset: c.kind = PTZClick::ZirkReset; break;
    case kTagPreset: lite ? panel(3000, 0) : panel(900, 4); break;
    case kTagHome: c.kind = PTZClick::HomePage; break;
    case kTagLED: panel(900, 0); break;
    case kTagDayNight: panel(2100, 0); break;
    case kTagLight: panel(2100, 1); break;
    case kTagNoise: panel(2100, 2); break;
    case kTagOptical: panel(2100, 3); break;
    case kTagColor: panel(2100, 4); break;
    case kTagImage: panel(2100, 5); break;
    case kTagShutterLevel: panel(900, 1); break;
    case kTagRecord:
        if (recorder) {
            if (f.capValid && type == 30) command(19, 300);
        } else {
            command(f.row[kRowRecordBy7] ? 7 : 20, f.row[kRowRecordBy7] ? 312 : 300);
        }
        break;
    case kTagIR:
        // Adjustable intensity turns the button into a panel opener, and the break skips
        // closeThirdFirst, which belongs to the direct commands.
        if (irIntensity) {
            panel(900, 2);
            break;
        }
        c.closeThirdFirst = true;
        if (recorder) {
            if (!f.capValid) break;
            if (f.hybrid && f.row[kRowHybridDirect]) command(21, 302);
            else if (type == 30) command(19, 302);
        } else {
            command(21, 302);
        }
        break;
    case kTagDPTZ: command(22, 307); break;
    case kTagStream:
        if (f.recorder && f.supportStreamPath != 0) panel(900, 3);
        else if (!f.recorder && f.supportProfile) panel(900, 6);
        else if (!f.recorder && f.resIndependentWithList) panel(900, 7);
        else if (lite) panel(900, 3);
        break;
    case kTagAlarmOut:
        // Hybrid is tested ahead of recorder, so a hybrid whose row has the direct flag sends
        // 24/313 like a camera, while other recorders choose the output in a panel.
        if (f.hybrid) {
            if (f.row[kRowHybridDirect]) c.closeThirdFirst = true, command(24, 313);
            else panel(900, 5);
        } else if (recorder) {
            panel(900, 5);
        } else {
            c.closeThirdFirst = true;
            command(24, 313);
        }
        break;
    case kTagFocusZone: c.kind = PTZClick::FocusZone; break;
    case kTagSecurity: command(94, 1029); break;
    case kTagSwipe: c.kind = PTZClick::Swipe; break;
    // Buttons without a case of their own send their tag as the parameter: zoom in becomes 7 with
    // 30.
    default: command(7, tag); break;
    }
    return c;
}

std::string litePresetText(std::string_view commandAndNumber) {
    // Without '&' the whole text is the command and the number stays empty. "setpreset&3" gives
    // command setpreset, preset 3 and the extra flag 1, which other commands do not get.
    const size_t amp = commandAndNumber.find('&');
    const std::string_view cmd = commandAndNumber.substr(0, amp);
    const std::string_view number = amp == std::string_view::npos ? std::string_view() : commandAndNumber.substr(amp + 1);
    std::string text = "<xml><cmd>" + std::string(cmd) + "</cmd><preset>" + std::string(number) + "</preset>";
    if (cmd == "setpreset") text += "<flag>1</flag>";
    return text + "</xml>";
}

}  // namespace livecontrols
