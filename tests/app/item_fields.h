// Test helper: the fields of an entry that ADDRESSBOOK2 keeps, by name, so that two entries can
// be compared after a round trip. The list is written from the table's column layouts, not
// from the code under test.
#pragma once

#include <map>
#include <string>

#include "app/AddrItem.h"

namespace testsupport {

// Flattens an entry into a map from field name to text, so that strings and numbers of different
// widths can be compared in one loop. The map sorts by name, which makes the order of reported
// differences steady. A stored field that is missing here is never compared, so a newly stored
// field needs a line here and a value in fillEveryStoredField.
inline std::map<std::string, std::string> storedFields(const AddrItem& e) {
    std::map<std::string, std::string> f;
    // Taking long long lets one lambda serve the integer fields whatever their width or sign: a
    // shareTime of -5 becomes "-5" and a shareNumber of 65535 becomes "65535". The value is
    // assigned by name, so using a name twice would keep only the later field and hide the earlier
    // one.
    auto n = [&](const char* name, long long v) { f[name] = std::to_string(v); };
    f["uuid"] = e.uuid();
    f["groupID"] = e.groupID();
    n("modifyTime", e.modifyTime);
    n("sortTime", e.sortTime);
    n("deviceKind", e.deviceKind);
    f["name"] = e.name();
    f["ipAddress"] = e.ipAddress();
    f["port"] = e.port();
    f["userName"] = e.userName();
    f["password"] = e.password();
    // FIELD_AUDIO
    n("audioActiveCH", e.audioActiveCH);
    n("avOption", e.avOption);
    n("supportAudioMute", e.supportAudioMute);
    n("audioSupportCH", e.audioSupportCH);
    n("staticCH", e.staticCH);
    // FIELD_RESOLUTION
    n("profileMode", e.profileMode);
    n("supportStreamPath", e.supportStreamPath);
    n("streamPath", e.streamPath);
    n("supportProfile", e.supportProfile);
    n("profileIndex", e.profileIndex);
    n("dlResolution", e.dlResolution);
    n("resolution", e.resolution);
    n("resIndependent", e.resIndependent);
    n("supportArm", e.supportArm);
    n("hybridLikeNVRStreamPath", e.hybridLikeNVRStreamPath);
    n("supportRTSPPB", e.supportRTSPPB);
    n("bWiFiNVR", e.bWiFiNVR);
    n("fwMark", e.fwMark);
    n("fwSkip", e.fwSkip);
    // FIELD_QUALITY
    n("quality", e.quality);
    n("ivsSupport", e.ivsSupport);
    n("isDVRServer", e.isDVRServer);
    n("bSupportMultiLogin", e.bSupportMultiLogin);
    n("alarmOutDuration", e.alarmOutDuration);
    n("videoSupportCH", e.videoSupportCH);
    n("bFrameCtrlFlag", e.bFrameCtrlFlag);
    n("bFrameCtrlOff", e.bFrameCtrlOff);
    n("bRTSPPath", e.bRTSPPath);
    n("pbOptionMask", e.pbOptionMask);
    // FIELD_SERVERID
    n("webServerID", e.webServerID);
    n("supportIndepLogin", e.supportIndepLogin);
    n("indepLogin", e.indepLogin);
    n("accountRemind", e.accountRemind);
    n("bSkipCGILogin", e.bSkipCGILogin);
    n("bHybridDVR", e.bHybridDVR);
    n("serverSpecialType", e.serverSpecialType);
    n("bNotSupport", e.bNotSupport);
    n("bVornKind", e.bVornKind);
    n("bMobileRes", e.bMobileRes);
    n("bVideoTimestamp", e.bVideoTimestamp);
    n("bCapValid", e.bCapValid);
    n("bNeedCompose2Field", e.bNeedCompose2Field);
    n("bShowTitle", e.bShowTitle);
    // FIELD_FUNCEVENT
    n("isInitEvent", e.isInitEvent);
    n("eventCH", e.eventCH);
    f["macAddress"] = e.macAddress();
    // FIELD_PUSHNOTIFY
    n("pushNotify", e.pushNotify);
    n("pushMethod", e.pushMethod);
    n("videoMode", e.videoMode);
    n("wProductShortName", e.wProductShortName);
    n("videoFMT", e.videoFMT);
    n("layoutSyncDevice", e.layoutSyncDevice);
    // FIELD_PUSHMESSAGE
    n("systemNotify", e.systemNotify);
    n("isSupportSystemNotify", e.isSupportSystemNotify);
    // FIELD_SORTINDEX
    n("sortIndex", e.sortIndex);
    n("groupIndex", e.groupIndex);
    f["deviceName"] = e.deviceName();
    // FIELD_PARAM
    f["staticType"] = e.staticType();
    f["serverIP"] = e.serverIP();
    n("shareTime", e.shareTime);
    f["resList"] = e.resList();
    f["userEncrypt"] = e.userEncrypt();
    f["passwordEncrypt"] = e.passwordEncrypt();
    f["chVideoFormat"] = e.chVideoFormat();
    f["chMobileFormat"] = e.chMobileFormat();
    f["chAudioFormat"] = e.chAudioFormat();
    f["chMobileRes"] = e.chMobileRes();
    // FIELD_STATUS
    n("isOnline", e.isOnline);
    n("isShareOn", e.isShareOn);
    n("isShareBuddyOn", e.isShareBuddyOn);
    n("userCloudLevel", e.userCloudLevel);
    n("cloudModel", e.cloudModel);
    n("shareNumber", e.shareNumber);
    return f;
}

// The fields in which two entries differ, as "name: a != b" lines; empty when they agree.
inline std::string fieldDifferences(const AddrItem& a, const AddrItem& b) {
    // Both maps come from the same function and so hold the same names. That is why walking one of
    // them is enough, and why fb.at() finds a value for every name instead of throwing.
    const auto fa = storedFields(a), fb = storedFields(b);
    std::string out;
    for (const auto& [name, value] : fa)
        if (fb.at(name) != value) out += name + ": " + value + " != " + fb.at(name) + "\n";
    return out;
}

// An entry with a distinct, in-range value in every stored field (none at its default).
inline void fillEveryStoredField(AddrItem& e) {
    e.setUuid("0123abcd-0000-4000-8000-00000000000a");
    e.setGroupID("11111111-2222-3333-4444-555555555555");
    // The two times differ by one, so reading one column into the other field shows up as a
    // difference.
    e.modifyTime = 1700000001;
    e.sortTime = 1700000002;
    e.deviceKind = 1;
    // Quotes and equals signs have a meaning in SQL text and in key=value text. Having them in the
    // name, user name and password shows whether they come back as plain characters.
    e.setName("Front 'gate' = north");
    e.setIpAddress("cam.example.test");
    e.setPort("8080");
    e.setUserName("o'brien=admin");
    e.setPassword("p'a=ss;word?");  // ";" is kept: credentials have columns of their own
    e.audioActiveCH = 7;
    e.avOption = 3;
    e.supportAudioMute = 1;
    e.audioSupportCH = 4;
    // The top one of 32 bits is set, so a value cut to 31 bits on its way through the column would
    // come back different.
    e.staticCH = 0xDEADBEEF;
    // Numbers in the packed groups must fit their bit fields, or they come back cut. In this group
    // profileIndex has 3 bits (at most 7), dlResolution 4 (at most 15) and resolution 8 (at most
    // 255).
    e.profileMode = 2;
    e.supportStreamPath = 1;
    e.streamPath = 2;
    e.supportProfile = 1;
    e.profileIndex = 5;
    e.dlResolution = 9;
    e.resolution = 17;
    e.resIndependent = 1;
    e.supportArm = 1;
    e.hybridLikeNVRStreamPath = 1;
    e.supportRTSPPB = 1;
    e.bWiFiNVR = 1;
    e.fwMark = 1;
    e.fwSkip = 1;
    e.quality = 9;
    e.ivsSupport = 1;
    e.isDVRServer = 1;
    e.bSupportMultiLogin = 2;
    // Must not be 0: a zero in these bits of the quality column means "keep the default duration"
    // when it is read, so 0 would not come back as 0.
    e.alarmOutDuration = 30;
    e.videoSupportCH = 32;
    e.bFrameCtrlFlag = 1;
    e.bFrameCtrlOff = 0;
    e.bRTSPPath = 2;
    e.pbOptionMask = 3;
    e.webServerID = 0xABCD;
    e.supportIndepLogin = 1;
    e.indepLogin = 1;
    e.accountRemind = 1;
    e.bSkipCGILogin = 1;
    e.bHybridDVR = 1;
    e.serverSpecialType = 2;
    e.bNotSupport = 1;
    e.bVornKind = 1;
    e.bMobileRes = 1;
    e.bVideoTimestamp = 1;
    e.bCapValid = 1;
    e.bNeedCompose2Field = 1;
    e.bShowTitle = 1;
    e.isInitEvent = 2;
    e.eventCH = 0xFFFE;
    e.setMacAddress("00:11:22:AA:BB:CC");
    e.pushNotify = 2;
    // pushMethod has no bits of its own in the packed column. Method 1 comes back because
    // pushNotify is 2, so these two values have to be changed together.
    e.pushMethod = 1;
    e.videoMode = 5;
    e.wProductShortName = 0xA5;
    // Format 1 is read back for any device. Format 3 would be accepted only when webServerID
    // belongs to a JPEG-stream device.
    e.videoFMT = 1;
    e.layoutSyncDevice = 1;
    e.systemNotify = 1;
    e.isSupportSystemNotify = 3;
    e.sortIndex = 42;
    // Kept above 0 because a zero group index may be replaced by the sort index when the column is
    // read as one from before the folder update.
    e.groupIndex = 7;
    e.setDeviceName("NVR-16 'pro'");
    e.setStaticType("INFLOW,OUTFLOW");
    e.setServerIP("relay.example.test");
    e.shareTime = -5;
    e.setResList("1080p,720p,cif");
    // Both encrypted texts are needed: packParam leaves the pair out when only one is set. The
    // trailing equals signs also check that a value is split from its key at the first '=' only.
    e.setUserEncrypt("dXNlcg==");
    e.setPasswordEncrypt("cGFzcw==");
    e.setChVideoFormat("h264,h264");
    e.setChMobileFormat("h264");
    e.setChAudioFormat("g711");
    e.setChMobileRes("cif,qcif");
    e.isOnline = 1;
    e.isShareOn = 1;
    e.isShareBuddyOn = 1;
    e.userCloudLevel = 3;
    e.cloudModel = 4;
    // Fills all 16 upper bits of the status column, the largest share number that fits.
    e.shareNumber = 65535;
}

}  // namespace testsupport
