// Config.cgi (category 3): reading groups of configuration keys and writing settings.
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIQueries.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRequest.h"

namespace device {
namespace {

using namespace query;
using ZKV::_tagZKV_CGIInfo;

// Turns one request block into the query text for Config.cgi, choosing the form by action number.
// configQuery empties the result, tries the table of constant queries, then a switch whose larger
// cases go to helpers for resolution and quality, face recognition and plate recognition. The
// helpers read the same parameter block, but the meaning of its fields changes with the action, so
// a field name says little about what is sent. A refused request answers -5 before anything is
// written, which leaves the query empty. No state is kept between calls.
constexpr int kNoRequest = -5;

// Texts read by a group key, by action.
struct Fixed {
    // Must not also appear in configQuery's switch: the table is searched first, so such a case
    // would never run.
    int action;
    // Copied out unchanged and not used as a format, so a channel number or other variable part
    // cannot be placed here; such actions belong in the switch.
    const char* query;
};
// Searched from the top and the first match wins, so the order matters only if an action were
// listed twice. Two actions may share a text, as 75 and 95 or 80 and 83 do.
constexpr Fixed kFixed[] = {
    {3, "action=get&category=DVR.Device.*,DVR.Misc.Interface.*"},
    {6, "action=get&category=Camera.System.*"},
    {8, "action=get&category=Notification.Guard"},
    {26, "action=get&category=Network.SNTP.*"},
    {28, "action=set&Notification.Log.Push.Action=ON"},
    {33, "action=reset&command=ignore"},
    {45, "action=get&category=DVR.Camera.*"},
    {49, "action=get&category=Account.EmailAddr.*"},
    {52, "action=get&category=NVR.Detection.*"},
    {54, "action=get&category=VideoAnalytics.FR.*,Media.Profiles.VideoResolution.*,Misc.LEDScroller.*"},
    {66, "action=get&category=NVR.Record.*,NVR.Camera.*,DVR.Misc.DaylightSaving.*"},
    {68, "action=set&Network.SNTP.ForceSync=YES"},
    {70, "action=get&category=VideoAnalytics.LPR.*,Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.*,"
         "Misc.LEDScroller.*"},
    {74, "action=get&category=Misc.External.DO.*"},
    {75, "action=get&category=Notification.RereDizi.Device.*"},
    {95, "action=get&category=Notification.RereDizi.Device.*"},
    {80, "action=get&category=Notification.HTTP.*"},
    {83, "action=get&category=Notification.HTTP.*"},
    {87, "action=get&category=Misc.External.AccessControl.*"},
    {88, "action=get&category=Screen.ID0.Live.Channels"},
    {89, "action=get&category=Screen.ID0.Playback.Channels"},
    {90, "action=get&category=Account.Permission.*,Account.Cloud.*"},
    {91, "action=get&category=VideoAnalytics.ThermalImager.*"},
};

// The key must bring its own lead, either "action=set&" for the first setting or "&" for a later
// one, because only "=ON" or "=OFF" is added here.
std::string onOff(const char* key, bool on) { return std::string(key) + (on ? "=ON" : "=OFF"); }

// Gives null for an unknown format, so the result has to be tested before it reaches a %s or a
// string concatenation.
const char* formatWord(int videoFmt) {
    switch (videoFmt) {
    case 1: return "H264";
    case 2: return "Mpeg4";
    case 3: return "Jpeg";
    default: return nullptr;
    }
}

// Only 0 to 3 have a word. For other values the null result makes resolutionQuality refuse the
// whole request, even when its resolution part was already built.
const char* qualityWord(int quality) {
    switch (quality) {
    case 0: return "BEST";
    case 1: return "HIGH";
    case 2: return "NORMAL";
    case 3: return "BASIC";
    default: return nullptr;
    }
}

// Action 4: resolution and quality, together or one of them.
int resolutionQuality(const _tagZKV_CGIInfo& info, std::string& q) {
    // The two flags select the parts: onlyQua 0 with onlyRes 1 sends the resolution alone, both 0
    // sends both, onlyQua set with onlyRes 0 sends the quality alone, and both set is refused.
    const auto& r = info.parameter.Res_Qua;
    std::string text;
    if (r.onlyQua == 0) {
        const char* format = formatWord(r.videoFmt);
        if (!format) return kNoRequest;
        const char* name;
        // Mode 4 takes the name straight from the resolution number. The other modes know just a
        // small and a large picture, named after the device's family.
        if (r.videoMode == 4) {
            name = resolution_name_upper(r.resolution);
            if (!name) return kNoRequest;
        } else {
            // The family is 1 for CIF, 2 for VGA and 3 for CGA names. Mode 0 means the caller did
            // not choose, so it is derived from the server ID.
            int family = r.videoMode;
            if (family == 0) {
                const uint16_t id = info.wWebServerID;
                // The ID must be below 256 before the cast to char, which would otherwise drop the
                // high byte: ID 321 (0x141) would be looked up as 65 (0x41) and could match the
                // wrong product. The VGA test comes first and wins if both would match.
                family = server_vga_resolutions(id) ? 2 : (id < 256 && product_code_is_cga(static_cast<char>(id))) ? 3 : 1;
            }
            // Resolution 5 is the small picture and any other number counts as the large one, so
            // this path has no refusal for an odd resolution. For instance, family 2 gives QVGA
            // for 5 and VGA for 6.
            const bool small = r.resolution == 5;
            name = family == 3 ? (small ? "CGA" : "4CGA") : family == 2 ? (small ? "QVGA" : "VGA") : (small ? "CIF" : "4CIF");
        }
        // With format 1 and name QVGA this becomes "action=set&Video.I0.H264.Resolution=QVGA". The
        // text is kept apart from the result because a bad quality below can still refuse the
        // request.
        text = std::string("action=set&Video.I0.") + format + ".Resolution=" + name;
        if (r.onlyRes == 1) {
            q = text;
            return 1;
        }
    } else {
        // Quality only: the text starts with the bare action, and the quality key is appended to
        // it below just as it is after a resolution setting.
        if (r.onlyRes != 0) return kNoRequest;
        text = "action=set";
    }
    const char* quality = qualityWord(r.quality);
    if (!quality) return kNoRequest;
    // Path 1 keys the quality by format and resolution, so both names must exist. Path 0 keys it
    // by format alone, and any other value uses the Mobile key.
    if (r.mobilePath == 1) {
        const char* format = formatWord(r.videoFmt);
        const char* name = resolution_name_upper(r.resolution);
        if (!format || !name) return kNoRequest;
        q = fmt("%s&Video.I0.%s.%s.Quality=%s", text.c_str(), format, name, quality);
    } else if (r.mobilePath == 0) {
        // When only the quality is sent, nothing has checked videoFmt before, and a value other
        // than 1 or 2 is written as Jpeg instead of being refused. After a resolution part the
        // format is already known to be 1, 2 or 3.
        const char* format = r.videoFmt == 1 ? "H264" : r.videoFmt == 2 ? "Mpeg4" : "Jpeg";
        q = fmt("%s&Video.I0.%s.Quality=%s", text.c_str(), format, quality);
    } else {
        q = fmt("%s&Video.I0.Mobile.Quality=%s", text.c_str(), quality);
    }
    return 1;
}

// Action 55: face recognition. The display text is cut to the 100 bytes the device takes.
std::string faceSettings(const _tagZKV_CGIInfo& info) {
    // The command fields are borrowed as plain values here: deviceID is the master switch,
    // baudRate the interval, and the rest the push, access, HTTP and record switches of the three
    // lists.
    const auto& c = info.parameter.cmd;
    std::string q = "action=set";
    q += onOff("&VideoAnalytics.FR.Enable", c.deviceID != 0);
    // The cut comes before the escaping, so the limit counts bytes of the text itself and cannot
    // split an escape sequence.
    q += "&VideoAnalytics.FR.Display=" + escapeQueryValue(cutUTF8(field(info.parameter.DDNS.hostname), 100));
    q += fmt("&VideoAnalytics.FR.Interval=%d", c.baudRate);
    const struct {
        const char* key;
        bool on;
    } flags[] = {
        {"&VideoAnalytics.FR.WhiteList.Push", c.commandIndex != 0},
        {"&VideoAnalytics.FR.WhiteList.AccessControl", c.turbo != 0},
        {"&VideoAnalytics.FR.WhiteList.HTTP", c.value != 0},
        {"&VideoAnalytics.FR.WhiteList.Record", c.gestureCmd != 0},
        {"&VideoAnalytics.FR.BlackList.Push", c.presetSetType != 0},
        {"&VideoAnalytics.FR.BlackList.AccessControl", c.subChannel != 0},
        {"&VideoAnalytics.FR.BlackList.HTTP", c.xSpeed != 0},
        {"&VideoAnalytics.FR.BlackList.Record", c.ySpeed != 0},
        {"&VideoAnalytics.FR.VisitorList.Push", c.isDCCSDevice != 0},
        {"&VideoAnalytics.FR.VisitorList.AccessControl", c.eptz != 0},
        {"&VideoAnalytics.FR.VisitorList.HTTP", c.nvrVideoServer != 0},
        {"&VideoAnalytics.FR.VisitorList.Record", c.autoMoveOn != 0},
    };
    for (const auto& f : flags) q += onOff(f.key, f.on);
    return q;
}

// Action 72: plate recognition. Display and level are cut to 99 and 101 bytes.
std::string plateSettings(const _tagZKV_CGIInfo& info) {
    // The borrowed fields differ from faceSettings: baudRate is the alarm output of the white list
    // here but the interval there, and nvrVideoServer is the LED scroller instead of a visitor
    // switch. A caller cannot fill the block once for both actions.
    const auto& c = info.parameter.cmd;
    std::string q = "action=set";
    q += onOff("&VideoAnalytics.LPR.Enable", c.deviceID != 0);
    q += "&VideoAnalytics.LPR.Display=" + escapeQueryValue(cutUTF8(field(info.parameter.DDNS.hostname), 99));
    q += "&VideoAnalytics.LPR.Level=" + escapeQueryValue(cutUTF8(field(info.parameter.LOGOInfo.path), 101));
    const struct {
        const char* key;
        bool on;
    } flags[] = {
        {"&VideoAnalytics.LPR.LEDScroller.Enable", c.nvrVideoServer != 0},
        {"&VideoAnalytics.LPR.WhiteList.Push", c.deviceType != 0},
        {"&VideoAnalytics.LPR.WhiteList.AlarmOut", c.baudRate != 0},
        {"&VideoAnalytics.LPR.WhiteList.RereDizi", c.commandIndex != 0},
        {"&VideoAnalytics.LPR.WhiteList.HTTP", c.turbo != 0},
        {"&VideoAnalytics.LPR.BlackList.Push", c.value != 0},
        {"&VideoAnalytics.LPR.BlackList.AlarmOut", c.gestureCmd != 0},
        {"&VideoAnalytics.LPR.BlackList.RereDizi", c.presetSetType != 0},
        {"&VideoAnalytics.LPR.BlackList.HTTP", c.subChannel != 0},
        {"&VideoAnalytics.LPR.VisitorList.Push", c.xSpeed != 0},
        {"&VideoAnalytics.LPR.VisitorList.AlarmOut", c.ySpeed != 0},
        {"&VideoAnalytics.LPR.VisitorList.RereDizi", c.isDCCSDevice != 0},
        {"&VideoAnalytics.LPR.VisitorList.HTTP", c.eptz != 0},
    };
    // Every switch is written, on or off, so a field the caller left at zero turns its setting off
    // on the device instead of leaving it as it was.
    for (const auto& f : flags) q += onOff(f.key, f.on);
    return q;
}

}  // namespace

int configQuery(const _tagZKV_CGIInfo& info, const void* returnData, std::string& q) {
    q.clear();
    const int action = info.iCGIActionID;
    const auto& p = info.parameter;
    const int sub = p.cmd.subChannel;
    for (const auto& f : kFixed) {
        if (f.action == action) {
            q = f.query;
            return 1;
        }
    }
    switch (action) {
    case 4: return resolutionQuality(info, q);
    case 9: q = onOff("action=set&Notification.Guard", p.cmd.commandIndex != 0); return 1;
    case 20: q = "action=set&Camera.Record.Manual.Enable=ON" + suffixA(info, sub); return 1;
    case 21:
        q = fmt("action=set&Camera.General.IRControl.Value=%d", p.cmd.value);
        // A zero intensity is left out, so the device receives just the control value. Zero
        // therefore means "do not change" and cannot be sent as a level.
        if (p.cmd.turbo != 0) q += fmt("&Camera.General.IRIntensity.Value=%d", p.cmd.turbo);
        q += suffixA(info, sub);
        return 1;
    case 22:
        // A non-zero profile index moves the switch to that profile's own key: index 2 with value
        // 1 gives "action=set&Media.Profiles.Profile2.DPTZ=ON". Index 0 uses the camera-wide key.
        q = info.profileIndex != 0 ? fmt("action=set&Media.Profiles.Profile%d.DPTZ=%s", info.profileIndex,
                                         p.cmd.value == 1 ? "ON" : "OFF")
                                   : onOff("action=set&Camera.DPTZ", p.cmd.value == 1);
        q += suffixB(info, sub);
        return 1;
    case 25: q = onOff("action=set&Camera.Led.Auto.Enable", p.cmd.value == 1) + suffixA(info, sub); return 1;
    case 29: q = fmt("action=set&Camera.Focus.Zone.Location=%d", p.cmd.commandIndex) + suffixA(info, sub); return 1;
    case 32:
        q = "action=set&Misc.Wizard.Auto=NO&Network.DNSUpdate.Enabled=YES&hostname=" +
            escapeQueryValue(field(p.DDNS.hostname));
        return 1;
    case 35:
        // Only resolution 7 selects 720x480; any other number falls back to 352x240.
        q = p.Res_Qua.resolution == 7
                ? "action=set&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Width=720"
                  "&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Height=480"
                : "action=set&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Width=352"
                  "&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Height=240";
        return 1;
    case 39:
    // The caller supplies the complete query, including its "action=" part, and nothing is added
    // or escaped.
    case 40: q = cstr(p.WebData.inData); return 1;
    case 53: {
        // The caller's record is the input here: one enable byte per channel.
        if (info.videoSupportCH > 0 && !returnData) {
            vm_log_warning("??? Config.cgi detection switches without the channel bytes");
            return kNoRequest;
        }
        // The record must hold at least videoSupportCH bytes, since nothing here can check its
        // length. Channels count from 1 and bytes from 0: the bytes 1, 0 for two channels give CH1
        // ON and CH2 OFF.
        const auto* enable = static_cast<const uint8_t*>(returnData);
        q = "action=set";
        for (int n = 1; n <= info.videoSupportCH; ++n)
            q += fmt("%s.CH%d.GuardEnable=%s", "&NVR.Detection", n, enable[n - 1] ? "ON" : "OFF");
        return 1;
    }
    case 55: q = faceSettings(info); return 1;
    case 62: q = fmt("action=set&DVR.Camera.CH%d.Title=", sub) + urlQueryEncode(field(p.DDNS.hostname)); return 1;
    case 64: q = fmt("action=get&category=Camera.Detection.*&operate=redirect&nvr_channel=%d", sub); return 1;
    case 65:
        q = "action=set&Camera.Detection.MaskArea=" + escapeQueryValue(cstr(p.pData)) +
            fmt("&operate=redirect&nvr_channel=%d", sub);
        return 1;
    case 67:
        // Both channels are switched together, and a value other than 1 means OFF.
        q = p.cmd.value == 1 ? "action=set&NVR.Record.CH1.Audio=ON&NVR.Record.CH2.Audio=ON"
                             : "action=set&NVR.Record.CH1.Audio=OFF&NVR.Record.CH2.Audio=OFF";
        return 1;
    case 69: q = fmt("action=set&Network.SNTP.GMT=%d&Network.SNTP.GMTOffset=%d", p.cmd.commandIndex, p.cmd.value); return 1;
    case 71: q = "action=set" + onOff("&VideoAnalytics.FR.Event.Audio", p.cmd.deviceType != 0); return 1;
    case 72: q = plateSettings(info); return 1;
    case 73: q = "action=set&VideoAnalytics.LPR.Region.Vertex=" + escapeQueryValue(field(p.LOGOInfo.path)); return 1;
    case 76:
        // deviceID picks the active level of the port, and deviceType carries the duration of a
        // manual output.
        q = "action=set" + std::string(p.cmd.deviceID != 0 ? "&Misc.External.DO.Port1.Active=HIGH"
                                                           : "&Misc.External.DO.Port1.Active=LOW") +
            fmt("&Misc.External.DO.Manual.Duration=%d", p.cmd.deviceType);
        return 1;
    case 77:
    case 93:
        // A ready list of settings: its "&" and "=" are the query's own.
        q = "action=set&" + std::string(cstr(p.pData));
        return 1;
    // Ready queries are passed on whole. Unlike 77 and 93 they get no "action=set&" in front, so
    // the caller's text must bring its own action.
    case 81: case 82: case 84: case 86: q = cstr(p.pData); return 1;
    case 85: q = "action=set&VideoAnalytics.FR.Region.Vertex=" + escapeQueryValue(field(p.LOGOInfo.path)); return 1;
    case 92: {
        // The guard limit also sets the colour bar, five below to five above it: 38 gives a
        // maximum of 38 and a bar from 33 to 43.
        const long long v = p.cmd.value;  // v - 5 and v + 5 without overflow
        q = fmt("action=set&VideoAnalytics.ThermalImager.Guard.MaxTemperature=%lld"
                "&VideoAnalytics.ThermalImager.ColorBar.Manual.MinTemperature=%lld"
                "&VideoAnalytics.ThermalImager.ColorBar.Manual.MaxTemperature=%lld",
                v, v - 5, v + 5);
        return 1;
    }
    case 94: q = onOff("action=set&Notification.RereDizi.Device.Enable", p.cmd.value == 1); return 1;
    case 96: q = fmt("action=get&category=NVR.Camera.CH%d.Vendor", sub); return 1;
    // An unknown action is not an error: it answers 1 with an empty query, and the path is then
    // sent alone.
    default: return 1;  // the device's default page
    }
}

}  // namespace device
