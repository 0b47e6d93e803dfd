/*
 * Turns a device request block into the text of an HTTP/1.1 request and gives the buffer size and
 * time limit for reading its reply. buildCGIPathQuery comes first: it finds the category in a
 * fixed table, takes the path from that row or from the block, and has categoryQuery or a
 * per-category builder write the query. composeCGIRequest then needs the same block along with
 * that path and query, because it decides by category again how the two are joined, whether
 * credentials are sent and whether a body follows. Nothing is kept between calls. The output
 * strings are meant to be used only when the result is 1.
 */
#include "device/CGIRequest.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compat/Base64.h"
#include "device/CGIQueries.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRecords.h"

namespace device {
namespace {

using ZKV::_tagZKV_CGIInfo;
using namespace query;

// The category table. Rows with a null path choose it from the block (buildCGIPathQuery).
constexpr CGICategory kCategories[] = {
    {0, "/Login.cgi", Unlisted::Any},
    {1, "/cgi-bin/nobody/Machine.cgi", Unlisted::None},
    {2, "/cgi-bin/user/Serial.cgi", Unlisted::Bare},
    {3, "/cgi-bin/user/Config.cgi", Unlisted::Bare},
    {4, "/cgi-bin/user/PTZ.cgi", Unlisted::Bare},
    {5, nullptr, Unlisted::None},
    {6, nullptr, Unlisted::Any},
    {7, "", Unlisted::Any},
    {8, nullptr, Unlisted::Bare},
    {9, "/cgi-bin/supervisor/DVR.cgi", Unlisted::Bare},
    {10, "/cgi-bin/nobody/Capability.cgi", Unlisted::Bare},
    {11, nullptr, Unlisted::Any},
    {12, "/cgi-bin/GetKey.cgi?", Unlisted::Any},
    {13, "/cgi-bin/nobody/Status.cgi", Unlisted::Any},
    {14, nullptr, Unlisted::None},
    {15, "/cgi-bin/user/IO.cgi", Unlisted::Bare},
    {16, nullptr, Unlisted::None},
    {17, "/cgi-bin/supervisor/System.cgi", Unlisted::None},
    {18, "/cgi-bin/supervisor/HomeAutomatic.cgi", Unlisted::None},
    {19, nullptr, Unlisted::Any},
    {20, nullptr, Unlisted::Any},
    {21, "/cgi-bin/supervisor/CloudSetup.cgi", Unlisted::Any},
    {22, "/cgi-bin/supervisor/Firmware.cgi", Unlisted::Bare},
    {23, nullptr, Unlisted::Any},
    {24, "/cgi-bin/PushSetSound.cgi?", Unlisted::Any},
    {25, "/cgi-bin/supervisor/PwdGrp.cgi", Unlisted::Bare},
    {26, nullptr, Unlisted::Any},
    {27, "/cgi-bin/supervisor/Factory.cgi", Unlisted::Any},
    {28, "/cgi-bin/supervisor/NVR.cgi", Unlisted::Any},
    {29, "/cgi-bin/supervisor/Rule.cgi", Unlisted::Bare},
    {30, "/cgi-bin/supervisor/Log.cgi", Unlisted::Bare},
    {31, "/cgi-bin/supervisor/AlarmSystem.cgi", Unlisted::Any},
    {32, "/cgi-bin/supervisor/Face.cgi", Unlisted::Bare},
    {33, nullptr, Unlisted::Any},
    {34, "/cgi-bin/supervisor/OverheadDoor.cgi", Unlisted::Bare},
    {35, "/cgi-bin/supervisor/WIFI.cgi", Unlisted::Bare},
    {36, "/Thermal/ColorBarH.jpg", Unlisted::Any},
    {37, "", Unlisted::Any},
    {38, "/cgi-bin/supervisor/Search.cgi", Unlisted::Any},
    {39, "/cgi-bin/supervisor/LastFirmware.cgi", Unlisted::Bare},
    {40, "/cgi-bin/supervisor/Hdd.cgi", Unlisted::Bare},
    {41, "/cgi-bin/supervisor/LPR.cgi", Unlisted::Bare},
    {42, "/cgi-bin/getuid", Unlisted::Any},
};
// cgiCategory uses the id as an array index, so row n must carry id n without gaps. This check
// catches a row added or lost, but not two rows swapped.
static_assert(std::size(kCategories) == 43);

// Function names of DVR.cgi action 19, searched in this order.
struct FunctionName {
    // Compared with the block's cmd.commandIndex; it is never sent to the device.
    int command;
    const char* name;
};
// Several commands share one name: 30 and 31 both send name=ZoomInOut, so the value parameter is
// all that can tell them apart on the device. A command missing from this table is refused rather
// than sent without a name.
constexpr FunctionName kDVRFunctionNames[] = {
    {62, "ZoomMaxMin"},   {303, "ZoomMore"},          {304, "ZoomMore"},     {301, "SZ_10"},
    {30, "ZoomInOut"},    {31, "ZoomInOut"},          {300, "ManualRecord10Min"},
    {32, "FocusNearFar"}, {33, "FocusNearFar"},       {80, "AutoTracking"},  {306, "GotoPreset"},
    {305, "SetPreset"},   {302, "IRControl"},
};

// A value outside 0 to 2 gives an empty word, which leaves "command=" in the query with nothing
// after it.
const char* directionWord(int directory) {
    switch (directory) {
    case 0: return "latest";
    case 1: return "backward";
    case 2: return "forward";
    default: return "";
    }
}

// Face.cgi and LPR.cgi action 17.
std::string faceEventLog(const _tagZKV_CGIInfo& info, bool plate) {
    // The result depends on the direction. Latest entries need only a count, while paging backward
    // or forward also needs a starting point, and may be narrowed to one name or plate.
    const auto& log = info.parameter.eventLog_info;
    std::string q = fmt("action=query&type=event_log&log_num=%d&command=", log.listNum);
    q += directionWord(log.directory);
    if (log.directory == 0) return q;
    // Exactly one starting point is sent, and a start time wins over an event ID when both are
    // filled in.
    if (log.startTime)
        q += fmt("&start_time=%d %d %d %d %d %d", log.year, log.month, log.day, log.hour, log.minute, log.second);
    else
        q += fmt("&eventID=%d", log.eventID);
    if (log.chArray[0]) {
        std::string add = std::string(plate ? "&plate=" : "&username=") + escapeQueryValue(field(log.chArray));
        // The addition is at most 31 characters; never cut an escape in two.
        if (add.size() > 31) {
            // With "&username=" taking 10 characters, 20 letters followed by a space put the "%"
            // of "%20" at index 30, so the cut moves to 30. With 19 letters it stands at index 29,
            // and the cut moves to 29. An escape that ends exactly at the limit is kept whole.
            size_t cut = 31;
            if (add[cut - 1] == '%') cut -= 1;
            else if (cut >= 2 && add[cut - 2] == '%') cut -= 2;
            add.resize(cut);
        }
        q += add;
    }
    return q;
}

// Start of the counted period, with the parts finer than the period set to their first value. For
// May 7, 2024 type 0 gives "2024 01 01 00 00 00", type 1 "2024 05 01 00 00 00", and any other type
// "2024 05 07 00 00 00".
std::string countStart(const ZKV::_tagZKV_REQ_EventCounting& c) {
    if (c.timeType == 0) return fmt("%d 01 01 00 00 00", c.year);
    if (c.timeType == 1) return fmt("%d %02d 01 00 00 00", c.year, c.month);
    return fmt("%d %02d %02d 00 00 00", c.year, c.month, c.day);
}

const char kHex[] = "0123456789ABCDEF";

// Writes one byte as a percent sign and two uppercase hex digits: "/" is 0x2F, so the digits at 2
// and 15 give "%2F". The parameter must be unsigned, or bytes from 0x80 up could shift to a
// negative index.
void appendEscape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

// Declared between the two unnamed namespaces because categoryQuery calls it, while its definition
// comes later and has to be visible to other sources. Declaring it inside the unnamed namespace
// would create a different function.
std::string stringWithURLEncode(std::string_view text);

namespace {

// Negative, so buildCGIPathQuery hands it straight back to its caller as a failure.
constexpr int kNoRequest = -5;
// Positive, so it passes the failure test in buildCGIPathQuery. It is translated there and does
// not reach callers.
constexpr int kBare = 2;  // internal: use the category's unlisted rule

// Query of one category and action; answers 1 (query set), kBare (not listed) or the result
// of a request that is not built (-5, -60).
int categoryQuery(const _tagZKV_CGIInfo& info, const void* returnData, const QueryEnvironment& env, std::string& path,
                  std::string& q) {
    // The path arrives already set to the table row's path, or empty when the row has none. A case
    // therefore assigns it only when the path depends on the block.
    const int cat = info.iCGICatagoryID;
    const int action = info.iCGIActionID;
    const auto& p = info.parameter;
    const int sub = p.cmd.subChannel;
    switch (cat) {
    case 0:
        // The credentials go into the path and not the query, because composeCGIRequest drops the
        // query for this category. Other device kinds keep the plain path from the table.
        if (info.deviceKind == 0)
            path = "/Login.cgi?Username=" + escapeQueryValue(field(info.chUserName)) +
                   "&Password=" + escapeQueryValue(field(info.chPassword));
        return 1;
    case 2: return serialQuery(info, env, q);
    case 3: return configQuery(info, returnData, q);
    case 4: return ptzQuery(info, q);
    case 5:
    case 6:
    case 11:
    case 12:
    case 24: return pushQuery(info, env, path, q);
    case 29: return ruleQuery(info, q);
    case 1:
        // The only two actions of this category. Its table row refuses unlisted actions, so the
        // bare result for anything else ends as no request.
        if (action == 13) q = "action=get_capability";
        else if (action == 14) q = "action=check_network";
        else return kBare;
        return 1;
    case 8: {
        // The path is set before the action is looked at, so an unlisted action still has a target
        // when it is sent without a query.
        path = info.wWebServerID > 60 ? "/cgi-bin/power/NetworkBk.cgi" : "/cgi-bin/supervisor/NetworkBk.cgi";
        const auto& c = p.eventCount_info;
        const auto& log = p.eventLog_info;
        switch (action) {
        case 15:
            // Both the channel list and the event list are required here, since each fills a
            // parameter that is always written.
            if (!c.chStr[0] || !c.chEventList[0]) return kNoRequest;
            q = "action=query";
            q += c.timeType == 0 ? "&type=count_month" : c.timeType == 1 ? "&type=count_day" : "&type=count_hour";
            q += "&hdd_num=255&channel=";
            q += field(c.chStr);
            q += "&item=";
            q += field(c.chEventList);
            q += "&start_time=" + countStart(c);
            return 1;
        case 16: q = "action=query&type=list_type_set"; return 1;
        case 17:
            // A search has to name its channels unless the list type is "Manual"; only then is the
            // channel parameter left out.
            if (!log.chArray[0] && field(log.chEventList) != "Manual") return kNoRequest;
            q = "action=query&type=search_list&list_mode=calendar&command=";
            q += directionWord(log.directory);
            q += fmt("&hdd_num=255&list_num=%d&list_type=", log.listNum);
            q += field(log.chEventList);
            if (log.chArray[0]) {
                q += "&channel=";
                q += field(log.chArray);
            }
            // Paging continues from the entry ID, even if a start time is also set. The start time
            // counts only for the latest page, the opposite preference to faceEventLog, where the
            // latest page carries no starting point.
            if (log.directory != 0)
                q += fmt("&id=%d", log.eventID);
            else if (log.startTime)
                q += fmt("&start_time=%d %d %d %d %d %d", log.year, log.month, log.day, log.hour, log.minute,
                         log.second);
            return 1;
        case 36: q = "action=query&type=hdd"; return 1;
        case 51:
            // The caller supplies the complete query text here. It is used as given, so its values
            // must already be escaped; a null pointer means there is nothing to send.
            if (!p.pData) return kNoRequest;
            q = p.pData;
            return 1;
        case 100:
            q = "action=query";
            // Unlike the counts of action 15, any other time type asks for minutes, and the
            // channel list is optional: without it the disk and channel parameters are both left
            // out.
            q += c.timeType == 0 ? "&type=record_month" : c.timeType == 1 ? "&type=record_day" : "&type=record_min";
            if (c.chStr[0]) {
                q += "&hdd_num=255&channel=";
                q += field(c.chStr);
            }
            q += "&start_time=" + countStart(c);
            return 1;
        case 101: q = "action=query&type=event_types"; return 1;
        default: return kBare;
        }
    }
    case 9:
        switch (action) {
        case 18: q = fmt("action=avk&command=get&channel=%d", sub); return 1;
        case 19:
            // A linear search that stops at the first match. Falling out of the loop means the
            // command has no name on this path.
            for (const auto& f : kDVRFunctionNames) {
                if (f.command == p.cmd.commandIndex) {
                    q = fmt("action=avk&command=set&channel=%d&name=%s&value=%d", sub, f.name, p.cmd.value);
                    return 1;
                }
            }
            return kNoRequest;
        case 47:
            q = fmt("action=zirk&command=set&channel=%d&code=", p.Zirk.subChannel);
            q += cstr(p.Zirk.pCode);
            q += fmt("&value=%d", p.Zirk.value);
            return 1;
        case 48:
            q = fmt("action=zirk&command=reset&channel=%d&data=", p.Zirk.subChannel);
            q += cstr(p.Zirk.pCode);
            return 1;
        default: return kBare;
        }
    case 10: {
        if (action == 45) {
            q = "action=get&operate=redirect&nvr_channel=";
            q += cstr(p.pData);
            return 1;
        }
        if (action != 0) return kBare;
        const auto* cap = static_cast<const ZKV::_tagZKV_Capability*>(returnData);
        // Guards both uses of sub below: as index sub - 1 into the capability table and as a shift
        // count. Channels are counted from 1, so channel 3 uses entry 2 and bit 2.
        const bool inRange = sub >= 1 && sub <= 64;
        if (info.wWebServerID == 98) {
            q = sub >= 1 ? fmt("action=get&operate=redirect&nvr_channel=%d", sub) : "action=get";
        } else if (info.bHybridDVR == 1) {
            if (sub >= 1) {
                // Only a channel known to be an IP source is redirected. Without an earlier
                // capability record, or with a channel outside the table, the request falls back
                // to the recorder's own channel parameter.
                bool ip = cap && inRange && cap->ch[sub - 1].sourceType == 1;
                q = fmt(ip ? "action=get&operate=redirect&nvr_channel=%d" : "action=get&channel=%d", sub);
            } else {
                q = info.videoSupportCH ? "action=get&channel=" + channelList(info.videoSupportCH) : "action=get";
            }
        } else {
            q = sub >= 1 ? "action=get&channel=" + channelList(sub) : "action=get";
        }
        q += "&remote=2";
        // Needs a capability record from before, passed in as the result record. On a first
        // request with none, the flag is simply left out.
        if ((info.wWebServerID == 98 || info.bHybridDVR == 1) && inRange && cap &&
            (cap->wZirkChannels >> (sub - 1)) & 1)
            q += "&zirk=yes";
        return 1;
    }
    case 13:
        // Recorders and hybrids forward the request to the camera behind the channel, and a
        // channel below 1 asks the recorder itself. On other devices channel 1 is also asked
        // without a channel parameter, since the test there is above 1.
        if (info.wWebServerID == 98 || info.bHybridDVR == 1) {
            if (sub < 1) q = "action=get";
            else if (info.bHybridDVR == 1) q = fmt("action=get&operate=redirect&nvr_channel=%d", sub);
            else if (info.nvrSource == 2)
                q = fmt("action=get&operate=redirect&nvr_channel=%d&video_source=%s&video_path=direct", sub,
                        videoSourceWord(info));
            else
                q = fmt("action=get&operate=redirect&nvr_channel=%d&video_source=%s", sub, videoSourceWord(info));
        } else {
            q = sub > 1 ? "action=get&channel=" + channelList(sub) : "action=get";
        }
        return 1;
    case 14: {
        // This server ID has separate scripts for starting and ending audio; the others use one
        // script and tell the two apart by the action parameter.
        const bool light = info.wWebServerID == 65533;
        if (action == 23) {
            path = light ? "/cgi-bin/supervisor/Audio_start.cgi" : "/cgi-bin/supervisor/Audio.cgi";
            q = "action=transmit&mode=mono&sample_bits=8&sample_rate=8000";
        } else if (action == 61) {
            path = light ? "/cgi-bin/supervisor/Audio_end.cgi" : "/cgi-bin/supervisor/Audio.cgi";
            q = "action=close";
        } else {
            return kNoRequest;
        }
        if (info.wWebServerID == 98 || info.bHybridDVR == 1) q += fmt("&channel=%d", sub);
        return 1;
    }
    case 15:
        switch (action) {
        case 0: q = "action=get&command=capacity"; return 1;
        case 1: {
            const char* iface = p.cmd.deviceType == 0 ? "local" : p.cmd.deviceType == 1 ? "camera" : "iobox";
            q = fmt("action=set&command=output&interface=%s&ch=%d&value=%d", iface, sub, p.cmd.value);
            return 1;
        }
        case 24:
            q = p.cmd.value == 1 ? "action=set&command=output&number=1&value=1"
                                 : "action=set&command=output&number=1&value=0";
            // Either the recorder suffix or the output channel with its duration is added, not
            // both. A device that is neither kind gets only the fixed output number 1.
            if (isHybridIP(info) || (info.bHybridDVR != 1 && info.wWebServerID == 98))
                q += suffixA(info, sub);
            else if (info.isDVRServer == 1)
                q += fmt("&ch=%d&duration=%d", sub, p.cmd.turbo);
            return 1;
        default: return kBare;
        }
    case 16: {
        const auto& t = p.time_info;
        // Reading the time goes through the guest script and setting it through the supervisor
        // one, which is why the table row has no path.
        if (action == 0 || action == 26) {
            path = "/cgi-bin/guest/Time.cgi";
            q = action == 0 ? "action=get" : "action=get_sync_status";
            return 1;
        }
        if (action == 1) {
            path = "/cgi-bin/supervisor/Time.cgi";
            q = fmt("action=set&year=%d&month=%d&day=%d&hour=%d&minute=%d&second=%d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
            return 1;
        }
        return kNoRequest;
    }
    case 17:
        if (action != 27) return kNoRequest;
        q = "action=privacy" + suffixA(info, sub);
        return 1;
    case 18:
        if (action != 0) return kNoRequest;
        q = "action=get_info";
        return 1;
    case 19:
        q = field(p.HAInfo.path);
        return 1;
    case 20: {
        // The whole target, path included, goes into the query and the path stays empty, because
        // composeCGIRequest sends only the query for picture downloads. The tests run from
        // recorder to single camera, and the preview choice matters only for the last.
        const int ch = info.snapshotCH;
        if (info.wWebServerID == 98 || isHybridIP(info))
            q = fmt("/cgi-bin/guest/Video.cgi?media=JPEG&profile=3&resolution=CIF&operate=redirect&nvr_channel=%d", ch);
        else if (info.isDVRServer == 1)
            q = fmt("/cgi-bin/guest/Video.cgi?media=JPEG&channel=%d", ch);
        else if (p.VideoCGI.d1Preview == 2)
            q = "/cgi-bin/guest/Video.cgi?media=JPEG&profile=2";
        else if (p.VideoCGI.d1Preview == 1)
            q = "/cgi-bin/guest/Video.cgi?media=JPEG&resolution=D1";
        else
            q = "/cgi-bin/guest/Video.cgi?media=JPEG&resolution=CIF";
        return 1;
    }
    case 21: q = "RemoveCloudUser=YES"; return 1;
    case 22:
        switch (action) {
        case 0: q = "action=get&information=progress"; return 1;
        case 30: q = "action=auto_upgrade&command=upgrade_all"; return 1;
        case 31: q = "action=auto_upgrade&command=get_download_percent"; return 1;
        case 62:
            // The font's file name is carried in the hostname field, and composeCGIRequest reads
            // the same field for the upload. A name containing "headDoor" therefore selects the
            // door font here.
            q = field(p.DDNS.hostname).find("headDoor") != std::string_view::npos ? "action=upgrade_OverheadDoor_font"
                                                                                   : "action=upgrade_title_font";
            return 1;
        default: return kBare;
        }
    case 23:
    case 33: {
        std::string_view target = field(p.LOGOInfo.path);
        // A bare name gets a leading slash, so "logo.jpg" becomes "/logo.jpg". A text that already
        // contains a slash is taken as it stands.
        q = target.find('/') != std::string_view::npos ? std::string(target) : "/" + std::string(target);
        return 1;
    }
    case 25: {
        std::string user(field(p.Account.chUserName)), pwd(field(p.Account.chPassword));
        switch (action) {
        case 33:
            if (!p.pData) return kNoRequest;
            q = p.pData;
            return 1;
        case 37: q = "action=list"; return 1;
        case 38: q = "action=update&user=" + escapeQueryValue(user) + "&pwd=" + escapeQueryValue(pwd); return 1;
        case 39:
            // This flag selects the encoder with the wider set of punctuation: "a@b" is sent as
            // "a%40b" here and stays "a@b" in the other branch.
            if (p.cmd.privateValue == 1) {
                user = stringWithURLEncode(user);
                pwd = stringWithURLEncode(pwd);
            } else {
                user = escapeQueryValue(user);
                pwd = escapeQueryValue(pwd);
            }
            q = "action=add&user=" + user + "&pwd=" + pwd + "&grp=SUPERVISOR&lifetime=INFINITE";
            return 1;
        case 40: q = "action=del&user=" + escapeQueryValue(user); return 1;
        default: return kBare;
        }
    }
    case 26:
        if (!p.WebData.inData) return kNoRequest;
        q = p.WebData.inData;
        return 1;
    case 27:
        // Only action 1 confirms the cleaning; any action other than 0 and 1 sends the refusal.
        q = action == 0 ? "action=get" : action == 1 ? "action=clean_hdd_yes" : "action=clean_hdd_no";
        return 1;
    case 28:
        q = action == 50 ? "action=get&command=hdd_extra_info" : "action=get&command=hdd_physical_info";
        return 1;
    case 30: {
        if (action != 0) return kBare;
        const auto& log = p.eventLog_info;
        // The direction is reduced to two cases, and no cursor or start time is sent with either.
        q = fmt(log.directory != 0 ? "action=query&type=event_log&command=backward&log_type=ALL&log_num=%d"
                                   : "action=query&type=event_log&command=latest&log_type=ALL&log_num=%d",
                log.listNum);
        return 1;
    }
    case 31:
        q = action == 0 ? "action=get&operate=arm"
                        : p.cmd.value == 1 ? "action=set&operate=arm&value=on" : "action=set&operate=arm&value=off";
        return 1;
    case 32:
    case 41: {
        const bool face = cat == 32;
        // These actions are the same for faces and plates. Those in the second switch exist for
        // faces only, so for plates they fall to the category's rule for unlisted actions.
        switch (action) {
        case 0: q = fmt("action=get&userID=%d", p.cmd.commandIndex); return 1;
        case 17: q = faceEventLog(info, !face); return 1;
        case 33: q = "action=query&type=event_log&command=clean"; return 1;
        case 37: q = "action=list"; return 1;
        case 38:
        case 58:
            if (!p.pData) return kNoRequest;
            q = p.pData;
            return 1;
        case 40: q = fmt("action=del&userID=%d", p.cmd.commandIndex); return 1;
        default: break;
        }
        if (!face) return kBare;
        switch (action) {
        case 39:
        // Both actions send the same query, but action 39 is posted with a photo as a multipart
        // upload, while 60 goes out as a plain GET.
        case 60: q = fmt("action=add&userID=%d", p.cmd.commandIndex); return 1;
        case 56: q = "action=del&photo=" + escapeQueryValue(field(p.LOGOInfo.path)); return 1;
        case 59:
            if (!p.pData) return kNoRequest;
            q = p.pData;
            return 1;
        case 61: q = "action=quit"; return 1;
        default: return kBare;
        }
    }
    case 34:
        switch (action) {
        case 1: q = "action=set&" + std::string(field(p.LOGOInfo.path)); return 1;
        case 37: q = "action=list"; return 1;
        case 38: q = "action=edit&name=" + urlQueryEncode(field(p.DDNS.hostname)) + fmt("&item=%d", p.cmd.value); return 1;
        case 57: {
            static const char* const kDoor[] = {nullptr, "action=up&item=%d", "action=stop&item=%d",
                                                "action=down&item=%d", "action=open&item=%d"};
            // Keeps the index within the table and away from its null first entry. Command 2 with
            // value 5, for example, gives "action=stop&item=5".
            if (p.cmd.commandIndex < 1 || p.cmd.commandIndex > 4) return kBare;
            q = fmt(kDoor[p.cmd.commandIndex], p.cmd.value);
            return 1;
        }
        default: return kBare;
        }
    case 35:
        switch (action) {
        case 1:
            q = "action=setWiFiInfo&ap_ssid=" + escapeQueryValue(field(p.notify_info.name)) +
                "&ap_pass=" + escapeQueryValue(field(p.notify_info.session));
            return 1;
        case 13: q = "action=getWiFiInfo"; return 1;
        case 17: q = "action=scanning"; return 1;
        case 33: q = "action=ResetAll"; return 1;
        case 37: q = "action=getFreeCH"; return 1;
        case 50: q = "action=getAPInfo"; return 1;
        case 51: q = "action=FindMe"; return 1;
        // The data is appended unescaped, so the caller has to encode it beforehand.
        case 63: q = "action=connect&data=" + std::string(cstr(p.WebData.inData)); return 1;
        default: return kBare;
        }
    case 36: q = "/Thermal/ColorBarH.jpg"; return 1;
    case 38: q = "action=scan_easy"; return 1;
    case 39:
        switch (action) {
        case 14: q = "action=check"; return 1;
        case 30: q = "action=upgrade"; return 1;
        case 78: q = "action=ipcamCheck"; return 1;
        default: return kBare;
        }
    case 40:
        switch (action) {
        case 0: q = "action=get_clean_progress"; return 1;
        case 33: q = fmt("action=clean&hddno=%d", p.cmd.commandIndex); return 1;
        case 39: q = fmt("action=mount&hddno=%d", p.cmd.commandIndex); return 1;
        case 40: q = fmt("action=umount&hddno=%d", p.cmd.commandIndex); return 1;
        default: return kBare;
        }
    case 42:
        // The parameters are part of the path and the query stays empty; composeCGIRequest then
        // adds no second question mark.
        path = "/cgi-bin/getuid?username=" + escapeQueryValue(field(info.chUserName)) +
               "&password=" + escapeQueryValue(field(info.chPassword));
        return 1;
    default: return kBare;
    }
}

// Rejects spaces, control characters and DEL, since a space or line break would end the target or
// the header line early. Bytes from 0x80 up pass, and so does an empty text.
bool travelsInRequestLine(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

std::string stringWithURLEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The zero test must come first: strchr also matches the terminator of its set, so a NUL
        // byte would otherwise count as listed. Control characters and bytes from 0x80 up are
        // copied unchanged.
        if (c != 0 && std::strchr("%,!@$^[]*+=()&#? ", c) != nullptr) appendEscape(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

// Returns a row with static lifetime, or null for an id outside the table, including negative
// ones.
const CGICategory* cgiCategory(int id) {
    if (id < 0 || id >= static_cast<int>(std::size(kCategories))) return nullptr;
    return &kCategories[id];
}

const char* videoSourceWord(const _tagZKV_CGIInfo& info) {
    if (info.wWebServerID == 98 && info.nvrSource == 2) return "record";
    if (info.wWebServerID == 98 && info.nvrSource == 1) return "live";
    return "mobile";
}

// Both outputs are cleared first, so nothing from an earlier request survives. After a failure
// they may hold a partly built path or query.
int buildCGIPathQuery(const _tagZKV_CGIInfo& info, const void* returnData, std::string& path, std::string& query,
                      const QueryEnvironment& env) {
    path.clear();
    query.clear();
    const CGICategory* row = cgiCategory(info.iCGICatagoryID);
    if (!row) return kNoRequest;
    // An empty request target is not a request a device can answer.
    if (row->path && !*row->path) return kNoRequest;
    if (row->path) path = row->path;
    int r = categoryQuery(info, returnData, env, path, query);
    if (r < 0) return r;
    if (r == kBare) {
        // Whether an unlisted action is refused or sent with an empty query is decided by the
        // table row alone.
        query.clear();
        if (row->unlisted == Unlisted::None) return kNoRequest;
    }
    // An equal length is refused too, which leaves room for a terminating NUL in a buffer of that
    // size.
    if (path.size() >= kPathBufferSize || query.size() >= kQueryBufferSize) return kNoRequest;
    return 1;
}

// The "#" is replaced only when the query also contains a space: "a b#c" becomes "a%20b%23c",
// while "a#c" is returned unchanged. Existing percent escapes are kept, so values escaped earlier
// are not escaped twice.
std::string rewriteQuerySpaces(std::string_view query) {
    if (query.find(' ') == std::string_view::npos) return std::string(query);
    std::string out;
    out.reserve(query.size() + 16);
    for (char c : query) {
        if (c == ' ') out += "%20";
        else if (c == '#') out += "%23";
        else out += c;
    }
    return out;
}

// Works from a list of allowed characters, so everything else is escaped, UTF-8 bytes included:
// "é" becomes "%C3%A9". NUL is excluded separately because strchr finds it at the end of its set,
// and it comes out as "%00".
std::string urlQueryEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~!$'()*,;:@/", c) != nullptr;
        if (allowed && c != 0) out += static_cast<char>(c);
        else appendEscape(out, c);
    }
    return out;
}

// Escapes only what would break the query or the request line: "a&b c" becomes "a%26b%20c". The
// first test already catches NUL before strchr sees it. Bytes from 0x80 up and "+" are left as
// they are.
std::string escapeQueryValue(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || std::strchr("%&#?=", c) != nullptr) appendEscape(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

std::string base64Encode(std::string_view data) { return compat::base64Encode(data); }

bool isMultipartUpload(int category, int action) {
    return (category == 22 && action == 62) || (category == 32 && (action == 39 || action == 58));
}

bool isBinaryDownload(int category) {
    // For these categories the query holds the complete target, and composeCGIRequest ignores the
    // path. A category added here must build its query that way.
    return category == 19 || category == 20 || category == 23 || category == 26 || category == 33 || category == 36;
}

int composeCGIRequest(const _tagZKV_CGIInfo& info, const std::string& path, const std::string& query,
                      std::string& out) {
    out.clear();
    const int cat = info.iCGICatagoryID;
    const int action = info.iCGIActionID;
    std::string_view host = field(info.chIPAddr), port = field(info.chPort);
    // Both values go into the Host header, so a line break in either would start a new header
    // line.
    if (!travelsInRequestLine(host) || !travelsInRequestLine(port)) return kNoRequest;

    const std::string credentials =
        base64Encode(std::string(field(info.chUserName)) + ":" + std::string(field(info.chPassword)));
    const std::string cloud = info.chCloudAccount[0] ? base64Encode(field(info.chCloudAccount)) : std::string();
    // The connection stays open only for the audio transmit request, and only when no cloud
    // account is set; all other requests ask the device to close it.
    const bool keepAlive = cat == 14 && action == 23 && cloud.empty();
    const std::string hostLine = "Host: " + std::string(host) + ":" + std::string(port) + "\r\n";
    const std::string userAgent = std::string("User-Agent: ") + kUserAgent + "\r\n";
    const std::string authLines =
        "Authorization: Basic " + credentials + "\r\n" + (cloud.empty() ? "" : "CloudAccount: " + cloud + "\r\n");

    if (isMultipartUpload(cat, action)) {
        const bool font = cat == 22;
        std::string fileName, data;
        if (font) {
            fileName = field(info.parameter.DDNS.hostname);
            // The font bytes come from memory, with Zirk.value as their length. The length is
            // explicit because the data may contain NUL bytes.
            if (info.parameter.Zirk.value > 0 && info.parameter.Zirk.pCode)
                data.assign(info.parameter.Zirk.pCode, static_cast<size_t>(info.parameter.Zirk.value));
        } else {
            std::string photo(field(info.parameter.LOGOInfo.path));
            // Only the part after the last slash is sent as the file name, so "/tmp/a.jpg" is
            // announced as "a.jpg", while the full path is used to open the file.
            size_t slash = photo.rfind('/');
            fileName = slash == std::string::npos ? photo : photo.substr(slash + 1);
            std::ifstream in(photo, std::ios::binary);
            if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The name stands between quotes in a part header; a quote or line break would end it
        // early.
        if (fileName.find_first_of("\"\r\n") != std::string::npos) return kNoRequest;
        std::string part = std::string("--") + kUploadBoundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"" + (font ? "firmware" : "frPhotoUpload") +
                           "\"; filename=\"" + fileName + "\"\r\n" +
                           (font ? "Content-Type: application/octet-stream" : "Content-Type: image/jpeg") +
                           "\r\n\r\n";
        if (part.size() > kRequestBufferSize - 1) return kNoRequest;
        // No spaces are rewritten on this route, so a query that contains one is refused by the
        // check below.
        std::string target = path + "?" + query;
        if (!travelsInRequestLine(target)) return kNoRequest;
        const std::string closing = std::string("\r\n--") + kUploadBoundary + "--\r\n";
        // Counts the part header, the file bytes and the closing boundary with its leading line
        // break, but not the request headers. Any change to the body pieces has to be reflected in
        // this sum.
        const size_t length = part.size() + data.size() + closing.size();
        out = "POST " + target + " HTTP/1.1\r\n" + "Accept: */*\r\n" + "Accept-Language: en-us\r\n" +
              "Content-Type: multipart/form-data; boundary=" + kUploadBoundary + "\r\n" +
              "Content-Length: " + std::to_string(length) + "\r\n" + userAgent + "Connection: Close\r\n" +
              hostLine + authLines + "\r\n";
        // Tested before the body is appended, so the limit covers only the headers and the file
        // itself may be larger.
        if (out.size() > kRequestBufferSize - 1) return kNoRequest;
        out += part;
        out += data;
        out += closing;
        return 1;
    }

    std::string target;
    bool withAuth = true;
    if (cat == 11 || cat == 12 || cat == 24) {
        // Joined without a separator, so the path must already end in "?" or the query must bring
        // its own. These requests carry no authorization lines.
        target = path + query;
        withAuth = false;
    } else if (isBinaryDownload(cat)) {
        target = query;
    } else {
        std::string p = path;
        // The login request keeps its parameters in the path, so a query is dropped here.
        std::string q = cat == 0 ? std::string() : query;
        // The question mark is added only when a query follows and the path does not already end
        // in one. The length check makes room for that extra character.
        if (!q.empty() && (p.empty() || p.back() != '?')) {
            if (p.size() + 1 >= kPathBufferSize) return kNoRequest;
            p += '?';
        }
        target = p + rewriteQuerySpaces(q);
    }
    // Spaces in the query have been rewritten by now, so this refuses spaces left in the path, and
    // control characters anywhere in the target.
    if (target.empty() || !travelsInRequestLine(target)) return kNoRequest;
    out = "GET " + target + " HTTP/1.1\r\n" + "Accept: */*\r\n" + "Accept-Language: en-us\r\n" + userAgent +
          hostLine + (keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: Close\r\n") +
          (withAuth ? authLines : std::string()) + "\r\n";
    if (out.size() > kRequestBufferSize - 1) return kNoRequest;
    return 1;
}

// Replies that can run long get the large buffer; for several categories only some actions do. A
// new action gets the normal size unless it is listed here.
int replyBufferSize(int category, int action) {
    switch (category) {
    case 0: case 1: case 10: case 19: case 20: case 23: case 26: case 30: case 33: case 36: case 37: case 38:
        return kLargeReplySize;
    case 15: case 27: case 29: return action == 0 ? kLargeReplySize : kRequestBufferSize;
    case 3:
        switch (action) {
        case 3: case 45: case 49: case 52: case 54: case 64: case 66: case 70: case 74: case 75: case 80: case 83:
        case 87: case 90: case 91: case 95: return kLargeReplySize;
        default: return kRequestBufferSize;
        }
    case 8: return action == 17 || action == 100 ? kLargeReplySize : kRequestBufferSize;
    case 32: case 41: return action == 17 || action == 37 ? kLargeReplySize : kRequestBufferSize;
    case 34: return action == 37 ? kLargeReplySize : kRequestBufferSize;
    case 35: return action == 17 ? kLargeReplySize : kRequestBufferSize;
    default: return kRequestBufferSize;
    }
}

int readTimeLimitMs(const ReadLimitInput& in) {
    int ms;
    // With an address-book entry the category plays no part at this stage; without one it chooses
    // the limit.
    if (in.hasEntry) {
        if (in.entryDeviceKind != 0 && in.conDirect) ms = 5000;
        else ms = in.entryConnectMethod == 3 ? 30000 : 10000;
    } else {
        ms = in.category == 10 ? 50000 : in.category == 20 ? 5000 : in.category == 38 ? 20000 : 10000;
    }
    // Comes last and overrides both branches above. A capability request without an entry would
    // get 50000, but with connect method 3 it gets 30000; a snapshot gets 5000 even then.
    if (in.category == 5 || in.blockConnectMethod == 3) ms = in.category == 20 ? 5000 : 30000;
    return ms;
}

}  // namespace device
