// Analytics replies: face recognition and licence-plate settings, the outputs and access
// control their events drive, the partner notification service, HTTP push targets and the
// face and plate lists.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

namespace {

// Turns analytics reply lines into settings records, lists and single texts. A key/value handler
// compares the key with fixed names and writes the matching field of the caller's record; keys it
// doesn't know change nothing. The face and plate handlers first search a table pairing each key
// with a pointer to a flag member, then the text and number keys, and pass what is left to the
// shared LED scroller step. Whole-line handlers chain each line as a new node through the reply
// scratch state, or keep a line as one heap text. Records are filled line by line, so settings
// from earlier lines stay in place.
struct FlagKey {
    const char* key;
    uint8_t _tagZKV_FR::*field;
};

// Face keys whose value "ON" sets a flag; the flags are never cleared by a reply.
constexpr FlagKey kFaceFlags[] = {
    {"VideoAnalytics.FR.Enable", &_tagZKV_FR::bEnable},
    {"VideoAnalytics.FR.LEDScroller.Enable", &_tagZKV_FR::bLEDEnable},
    {"VideoAnalytics.FR.Event.Enable", &_tagZKV_FR::logEnable},
    {"VideoAnalytics.FR.Event.Audio", &_tagZKV_FR::audioEnable},
    {"VideoAnalytics.FR.WhiteList.Push", &_tagZKV_FR::bWhitePush},
    {"VideoAnalytics.FR.WhiteList.AlarmOut", &_tagZKV_FR::bWhiteAlarmout},
    {"VideoAnalytics.FR.WhiteList.HTTP", &_tagZKV_FR::bWhiteHTTP},
    {"VideoAnalytics.FR.WhiteList.Record", &_tagZKV_FR::bWhiteRecord},
    {"VideoAnalytics.FR.WhiteList.AccessControl", &_tagZKV_FR::bWhiteAccessCtrl},
    {"VideoAnalytics.FR.BlackList.Push", &_tagZKV_FR::bBlackPush},
    {"VideoAnalytics.FR.BlackList.AlarmOut", &_tagZKV_FR::bBlackAlarmout},
    {"VideoAnalytics.FR.BlackList.HTTP", &_tagZKV_FR::bBlackHTTP},
    {"VideoAnalytics.FR.BlackList.Record", &_tagZKV_FR::bBlackRecord},
    {"VideoAnalytics.FR.BlackList.AccessControl", &_tagZKV_FR::bBlackAccessCtrl},
    {"VideoAnalytics.FR.VisitorList.Push", &_tagZKV_FR::bVisitorPush},
    {"VideoAnalytics.FR.VisitorList.AlarmOut", &_tagZKV_FR::bVisitorAlarmout},
    {"VideoAnalytics.FR.VisitorList.HTTP", &_tagZKV_FR::bVisitorHTTP},
    {"VideoAnalytics.FR.VisitorList.Record", &_tagZKV_FR::bVisitorRecord},
    {"VideoAnalytics.FR.VisitorList.AccessControl", &_tagZKV_FR::bVisitorAccessCtrl},
};

// A pointer to member is bound to one class, so the plate record needs its own row type although
// the layout matches the face one.
struct PlateFlagKey {
    const char* key;
    uint8_t _tagZKV_LPR::*field;
};

// As with the face table, a row is matched on the whole key and only "ON" writes its flag, so a
// flag that starts at 0 stays 0 when the reply says anything else.
constexpr PlateFlagKey kPlateFlags[] = {
    {"VideoAnalytics.LPR.Enable", &_tagZKV_LPR::bEnable},
    {"VideoAnalytics.LPR.LEDScroller.Enable", &_tagZKV_LPR::bLEDEnable},
    {"VideoAnalytics.LPR.WhiteList.Push", &_tagZKV_LPR::bWhitePush},
    {"VideoAnalytics.LPR.WhiteList.AlarmOut", &_tagZKV_LPR::bWhiteAlarmout},
    {"VideoAnalytics.LPR.WhiteList.HTTP", &_tagZKV_LPR::bWhiteHTTP},
    {"VideoAnalytics.LPR.WhiteList.RereDizi", &_tagZKV_LPR::bWhiteRereDizi},
    {"VideoAnalytics.LPR.BlackList.Push", &_tagZKV_LPR::bBlackPush},
    {"VideoAnalytics.LPR.BlackList.AlarmOut", &_tagZKV_LPR::bBlackAlarmout},
    {"VideoAnalytics.LPR.BlackList.HTTP", &_tagZKV_LPR::bBlackHTTP},
    {"VideoAnalytics.LPR.BlackList.RereDizi", &_tagZKV_LPR::bBlackRereDizi},
    {"VideoAnalytics.LPR.VisitorList.Push", &_tagZKV_LPR::bVisitorPush},
    {"VideoAnalytics.LPR.VisitorList.AlarmOut", &_tagZKV_LPR::bVisitorAlarmout},
    {"VideoAnalytics.LPR.VisitorList.HTTP", &_tagZKV_LPR::bVisitorHTTP},
    {"VideoAnalytics.LPR.VisitorList.RereDizi", &_tagZKV_LPR::bVisitorRereDizi},
};

// Drops one semicolon at most: "a;b;" becomes "a;b", and "a;;" becomes "a;". The result is a view
// into the same text, so it must be copied before that text goes away.
std::string_view withoutTrailingSemicolon(std::string_view v) {
    if (!v.empty() && v.back() == ';') v.remove_suffix(1);
    return v;
}

// The LED scroller keys, shared by the face and plate settings. Answers whether the key was
// one of them.
bool parseLEDScroller(std::string_view k, std::string_view v, _tagZKV_LED& led) {
    constexpr std::string_view base = "Misc.LEDScroller.";
    // Keys outside the scroller group leave here with the record untouched.
    if (!startsWith(k, base)) return false;
    if (k == "Misc.LEDScroller.ModuleList") {
        replaceHeapText(led.pLEDModuleList, withoutTrailingSemicolon(v));
        return true;
    }
    // Stores the module name that the per-module keys below are matched against, so this line has
    // to come before them in the reply.
    if (k == "Misc.LEDScroller.Module") {
        replaceHeapText(led.pLEDModule, v);
        return true;
    }
    // Per-module keys count only for the module named last.
    if (!led.pLEDModule) return false;
    std::string_view rest = k.substr(base.size());
    const std::string_view module(led.pLEDModule);
    // With module "M1", the key "Misc.LEDScroller.M1.Port" leaves "M1.Port" and then ".Port". A
    // key for "M12" also passes this prefix test, but leaves "2.Port", which equals none of the
    // suffixes below and is answered with false.
    if (!startsWith(rest, module)) return false;
    rest.remove_prefix(module.size());
    // Converted once for all the numeric suffixes; the text branches ignore it. A negative number
    // wraps to a large unsigned one.
    const uint32_t number = static_cast<uint32_t>(atoi32(v));
    if (rest == ".IPAddress") replaceHeapText(led.pLEDIPAddr, v);
    else if (rest == ".Port") led.ledPort = number;
    else if (rest == ".StartX") led.ledStartX = number;
    else if (rest == ".StartY") led.ledStartY = number;
    else if (rest == ".Width") led.ledWidth = number;
    else if (rest == ".Height") led.ledHeight = number;
    else if (rest == ".ActionList") replaceHeapText(led.pLEDActionList, withoutTrailingSemicolon(v));
    else if (rest == ".Action") replaceHeapText(led.pLEDAction, v);
    else if (rest == ".PlaySpeed") led.ledPlaySpeed = number;
    else if (rest == ".StaySeconds") led.ledStaySeconds = number;
    else return false;
    return true;
}

// Keeps the largest "WxH" of a list; ties keep the earlier one.
void largestResolution(std::string_view list, uint32_t& width, uint32_t& height) {
    // The search starts from the size already in width and height, so a second list competes with
    // the result of the first. From 0x0, "640x480,1920x1080;1280x720" stores 640x480, replaces it
    // with 1920x1080 (2073600 over 307200 pixels) and passes over 1280x720 (921600).
    for (auto token : tokens(list, ",;")) {
        int32_t wh[2];
        // An entry that doesn't yield both numbers is skipped and the rest of the list still
        // counts.
        if (scanInts(token, "%dx%d", wh, 2) != 2) continue;
        // Widened before multiplying, because two 32-bit sides can overflow a 32-bit product.
        const long long product = static_cast<long long>(wh[0]) * wh[1];
        const unsigned long long stored = static_cast<unsigned long long>(width) * height;
        // While the width is 0 nothing is stored yet, so the next readable pair is taken whatever
        // its product. The test for a positive product comes before the cast, which would turn a
        // negative product into a huge unsigned one.
        if (width == 0 || (product > 0 && static_cast<unsigned long long>(product) > stored)) {
            width = static_cast<uint32_t>(wh[0]);
            height = static_cast<uint32_t>(wh[1]);
        }
    }
}

// Wraps one reply line in a zeroed node with its own heap copy of the text. The address of the
// caller's head pointer is passed as the chain's owner, so the pointer itself has to be handed in
// by reference, not a copy of it.
void appendLine(ReplyScratch& scratch, _tagZKV_StringLinkList*& head, std::string_view line) {
    auto* node = new _tagZKV_StringLinkList{};
    node->pText = heapCopy(line);
    appendChain(scratch, &head, head, node);
}

}  // namespace

void CGICommand::ParseConfigCGI_FR(const char* key, const char* value, _tagZKV_FR* fr) {
    if (!fr || !key || !value) return;
    const std::string_view k(key), v(value);
    // The mere presence of these keys tells which actions the device offers for the lists.
    if (k == "VideoAnalytics.FR.WhiteList.HTTP") fr->bWhiteMask |= 2;
    // Both presence tests stay ahead of the table loop, which returns on a match and would hide
    // them. A reply with both keys adds 2 and 8, giving 10, even if both values are "OFF".
    if (k == "VideoAnalytics.FR.WhiteList.Record") fr->bWhiteMask |= 8;
    // A matched key ends the call even when its value isn't "ON", so a flag key never reaches the
    // text tests or the scroller step.
    for (const auto& f : kFaceFlags) {
        if (k == f.key) {
            if (v == "ON") fr->*f.field = 1;
            return;
        }
    }
    // The casts set the usable ranges: up to 255 for the photo count and up to 65535 for the
    // interval.
    if (k == "VideoAnalytics.FR.DisplayList") storeText(fr->displaylist, v);
    else if (k == "VideoAnalytics.FR.Display") storeText(fr->display, v);
    else if (k == "VideoAnalytics.FR.MaxPhoto") fr->maxPhoto = static_cast<uint8_t>(atoi32(v));
    else if (k == "VideoAnalytics.FR.Interval") fr->interval = static_cast<uint16_t>(atoi32(v));
    else if (k == "VideoAnalytics.FR.Duration") fr->duration = static_cast<uint32_t>(atoi32(v));
    else if (k == "VideoAnalytics.FR.Region.Vertex") storeText(fr->vertex, v);
    else if (k == "Media.Profiles.VideoResolution.Value") largestResolution(v, fr->width, fr->height);
    else parseLEDScroller(k, v, fr->ledData);
}

void CGICommand::ParserConfigCGI_LPR(const char* key, const char* value, _tagZKV_LPR* lpr) {
    if (!lpr || !key || !value) return;
    const std::string_view k(key), v(value);
    for (const auto& f : kPlateFlags) {
        if (k == f.key) {
            if (v == "ON") lpr->*f.field = 1;
            return;
        }
    }
    // The plate size comes from two separate keys and is stored as sent, while the face handler
    // picks the largest entry of a resolution list.
    if (k == "VideoAnalytics.LPR.DisplayList") storeText(lpr->displaylist, v);
    else if (k == "VideoAnalytics.LPR.Display") storeText(lpr->display, v);
    else if (k == "VideoAnalytics.LPR.Level") storeText(lpr->level, v);
    else if (k == "VideoAnalytics.LPR.Region.Vertex") storeText(lpr->vertex, v);
    else if (k == "Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.Width")
        lpr->width = static_cast<uint32_t>(atoi32(v));
    else if (k == "Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.Height")
        lpr->height = static_cast<uint32_t>(atoi32(v));
    else parseLEDScroller(k, v, lpr->ledData);
}

void CGICommand::ParserConfigCGI_EXTERNAL(const char* key, const char* value, _tagZKV_LPR* lpr) {
    if (!lpr || !key || !value) return;
    const std::string_view k(key), v(value);
    if (k == "misc.external.do.port1.active") {
        // Only raises the mark; another value leaves what the record held. The keys and "high" are
        // lower case here, while the face variant expects "High".
        if (v == "high") lpr->bAlarmoutActive = 1;
    } else if (k == "misc.external.do.manual.duration") {
        lpr->wAlarmoutDuration = static_cast<uint16_t>(atoi32(v));
    }
}

void CGICommand::ParserConfigCGI_EXTERNAL_FACE(const char* key, const char* value, _tagZKV_FR* fr) {
    if (!fr || !key || !value) return;
    const std::string_view k(key), v(value);
    if (k == "Misc.External.AccessControl.Door.Active") storeText(fr->doorActive, v);
    else if (k == "Misc.External.AccessControl.Exit.Active") storeText(fr->exitActive, v);
    else if (k == "Misc.External.AccessControl.Sensor.Active") storeText(fr->sensorActive, v);
    else if (k == "Misc.External.AccessControl.Door.Duration") fr->wDoorDuration = static_cast<uint16_t>(atoi32(v));
    else if (k == "Misc.External.Do.Port1.Active") {
        // Raised only by "High" in exactly this spelling, and not cleared by another value.
        if (v == "High") fr->bAlarmoutActive = 1;
    } else if (k == "Misc.External.Do.Manual.Duration") {
        fr->wAlarmoutDuration = static_cast<uint16_t>(atoi32(v));
    }
}

void CGICommand::ParserConfigCGI_REREDIZI(const char* key, const char* value, _tagZKV_LPR* lpr) {
    if (!lpr || !key || !value) return;
    const std::string_view k(key);
    // Each text gets its own heap copy in the plate record, and a repeated key replaces the
    // earlier copy.
    if (k == "Notification.RereDizi.Device.ID") replaceHeapText(lpr->pRereDiziID, value);
    else if (k == "Notification.RereDizi.Device.Token") replaceHeapText(lpr->pRereDiziToken, value);
    else if (k == "Notification.RereDizi.Device.URL") replaceHeapText(lpr->pRereDiziUrl, value);
}

void CGICommand::ParserConfigCGI_REREDIZI_SECURITY(const char* key, const char* value, _tagZKV_Capability* cap) {
    if (!cap || !key || !value) return;
    // Unlike the list flags, this one is written both ways: exactly "ON" gives 1 and any other
    // value gives 0.
    if (std::strcmp(key, "Notification.RereDizi.Device.Enable") == 0)
        cap->bRereDiziEnable = std::strcmp(value, "ON") == 0 ? 1 : 0;
}

void CGICommand::ParserConfigCGI_Notification(std::string_view line, void* record) {
    if (!record || line.empty()) return;
    // The untyped record is cast by the action number alone, 80 for plates and 83 for faces, so
    // the caller must pass the record type belonging to the running action. Other actions drop the
    // line.
    if (cmdInfo.iCGIActionID == 80) appendLine(replyScratch_, static_cast<_tagZKV_LPR*>(record)->pHttpData, line);
    else if (cmdInfo.iCGIActionID == 83) appendLine(replyScratch_, static_cast<_tagZKV_FR*>(record)->pHttpData, line);
}

void CGICommand::ParseFACECGI_List(std::string_view line, _tagZKV_StringLinkList** head) {
    if (!head || line.empty()) return;
    // The list grows behind the caller's own head pointer, one node for each non-empty line.
    appendLine(replyScratch_, *head, line);
}

void CGICommand::ParseFACECGI_Get(std::string_view line, _tagZKV_CGIRet* record) {
    if (!record || line.empty()) return;
    // Each non-empty line replaces the one before, so the last of them is what remains.
    replaceHeapText(record->pData, line);
}
