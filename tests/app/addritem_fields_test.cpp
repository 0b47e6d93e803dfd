// The editor's copy and reset of an entry, against the lists of fields written out here: every
// device fact is copied, the initial flag decides the learnt address, the format texts and the
// title table, and the reset leaves the identity and nothing the device said.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/AddrItemFields.h"

namespace {

// One numeric field: its name, how to set it to a value that is nobody's default, how to read it.
struct NumberField {
    // The field's own spelling from the macro; resetTable finds its cases by it and failure
    // messages print it.
    const char* name;
    std::function<void(AddrItem&)> set;
    // Widens the value to long long, so that flags, bytes and wider numbers share one table and
    // one comparison.
    std::function<long long(const AddrItem&)> get;
};

// Builds the entry from a field name and a literal. The lambdas capture nothing, so v has to be a
// constant and not a local variable. Reading goes through load(), which means only atomic members
// fit. The cast makes a byte of 255 compare and print as 255, a signed -1 as -1 and a true flag as
// 1.
#define FIELD(f, v) NumberField{#f, [](AddrItem& e) { e.f = v; }, [](const AddrItem& e) { return (long long)e.f.load(); }}

// The device data the copy takes over, whatever the flag.
std::vector<NumberField> deviceData() {
    // A field listed here is checked by the copy test and, through resetTable, by the reset test
    // as well. Its value must differ from what the reset gives, or the reset test would pass
    // without the field being touched. That is why isAudioSupport, quality and bFrameCtrlOff are
    // set to 0: the reset turns them into 1, 2 and 1.
    return {FIELD(audioActiveCH, 4), FIELD(audioSupportCH, 4), FIELD(avOption, 3), FIELD(b35XKind, 1),
            FIELD(bCapValid, 1), FIELD(bHybridDVR, 1), FIELD(hybridLikeNVRStreamPath, 1), FIELD(supportRTSPPB, 1),
            FIELD(bMobileRes, 1), FIELD(bNeedCompose2Field, 1), FIELD(bNotSupport, 1), FIELD(bSkipCGILogin, 1),
            FIELD(bSupportMultiLogin, 2), FIELD(bVideoTimestamp, 1), FIELD(connectMethod, 3), FIELD(indepLogin, 1),
            FIELD(isAudioSupport, 0), FIELD(isDVRServer, 1), FIELD(isGetIP, true), FIELD(isGetIPValid, true), FIELD(isSupportSystemNotify, 1),
            FIELD(ivsSupport, 1), FIELD(loginPort, 8080), FIELD(nattMethod, 1), FIELD(nattUsingMethod, 2),
            FIELD(profileIndex, 2), FIELD(quality, 0), FIELD(resIndependent, 1), FIELD(resolution, 7),
            FIELD(serverSpecialType, 2), FIELD(streamPath, 1), FIELD(supportIndepLogin, 1), FIELD(supportProfile, 1),
            FIELD(profileMode, 2), FIELD(supportStreamPath, 2), FIELD(videoFMT, 1), FIELD(videoMode, 2),
            FIELD(videoSupportCH, 16), FIELD(webServerID, 66), FIELD(wProductShortName, 5), FIELD(bShowTitle, 1),
            FIELD(bRTSPPath, 1), FIELD(bFrameCtrlFlag, 1), FIELD(bFrameCtrlOff, 0), FIELD(supportScenario, 1),
            FIELD(ipcamNoSDCard, 1), FIELD(supportArm, 1), FIELD(armValue, 1), FIELD(supportAudioMute, 1),
            FIELD(bWiFiNVR, 1), FIELD(fwMark, 1), FIELD(fwSkip, 1), FIELD(downloadSizeValid, 1),
            FIELD(layoutSyncDevice, 1), FIELD(ptzCGIValid, 1), FIELD(bOEMDevice, true), FIELD(supportEditDoor, 1),
            FIELD(pbOptionMask, 5), FIELD(bEncryptAuth, 1), FIELD(supportAIFunc, 1), FIELD(permissionStatus, 1)};
}

// What the reset gives each field (the copy's device data and the further state).
struct ResetCase {
    NumberField field;
    // Held in the same widened form that get returns, so an unsigned byte is expected as 255 and a
    // signed field as -1.
    long long after;
};

// Starts by expecting 0 for every device field, then overrides the ones that reset to something
// else, then appends state that the copy test does not look at. A new entry in deviceData is
// therefore expected to reset to 0 unless a line is added below.
std::vector<ResetCase> resetTable() {
    std::vector<ResetCase> cases;
    for (const NumberField& f : deviceData()) cases.push_back({f, 0});
    // Looks the case up by its text, so the name must be spelt exactly as in deviceData. A name
    // that is not found changes nothing and leaves the expected 0 in place.
    auto expect = [&](const char* name, long long value) {
        for (auto& c : cases)
            if (std::string(c.field.name) == name) c.after = value;
    };
    expect("avOption", 1);
    expect("isAudioSupport", 1);
    expect("audioActiveCH", 1);
    expect("videoSupportCH", 1);
    expect("videoFMT", 255);
    expect("quality", 2);
    expect("nattMethod", 3);
    expect("nattUsingMethod", 3);
    expect("streamPath", 3);
    expect("profileIndex", 3);
    expect("bFrameCtrlOff", 1);
    expect("permissionStatus", 255);
    // These carry their expected value with them and need no expect call. They stay out of
    // deviceData because the copy test would otherwise demand that they are copied too.
    // onlineCheckTime is set to 5.0 and read back as the whole number 5, so a fraction below 1
    // would already look like the reset value 0.
    const std::vector<ResetCase> further = {
        {FIELD(isGuard, 1), -1},          {FIELD(staticCH, 5), 1},          {FIELD(ivsCH, 5), 1},
        {FIELD(eventCH, 3), 0xFFFF},      {FIELD(alarmOutDuration, 9), 3},  {FIELD(permitDoor, 1), 255},
        {FIELD(accountRemind, 1), 0},     {FIELD(bLoginUpdateDB, 1), 0},    {FIELD(addrID, 12), 0},
        {FIELD(pushNotify, 2), 0},        {FIELD(loginState, 1), 0},        {FIELD(resetBadgeNum, 1), 0},
        {FIELD(isInitEvent, 1), 0},       {FIELD(isLoginMode, 1), 0},       {FIELD(isNeedDisplayOSD, 1), 0},
        {FIELD(isNeedDrawBoardline, 1), 0}, {FIELD(pushMethod, 1), 0},      {FIELD(systemNotify, 1), 0},
        {FIELD(modifyTime, 7), 0},        {FIELD(sortTime, 7), 0},          {FIELD(isUpgradeFW, 1), 0},
        {FIELD(rtspProtocol, 2), 0},      {FIELD(userLevelID, 3), 0},       {FIELD(isLOGODownload, 1), 0},
        {FIELD(chkExport, 1), 0},         {FIELD(dlResolution, 1), 0},      {FIELD(indepLoginRefCount, 2), 0},
        {FIELD(cgiResolution, 4), 0},     {FIELD(permissionDenyFor, 2), 0}, {FIELD(onlineCheckTime, 5.0), 0},
    };
    cases.insert(cases.end(), further.begin(), further.end());
    return cases;
}

#undef FIELD

// Gives each text a different non-empty value, so a copy into the wrong field shows up and a
// cleared field can be told from one that was never filled. The port text is separate from the
// numeric loginPort, although both hold 8080.
void fillTexts(AddrItem& e) {
    e.setName("Gate");
    e.setIpAddress("10.0.0.9");
    e.setPort("8080");
    e.setUserName("admin");
    e.setPassword("secret");
    e.setUserEncrypt("U");
    e.setPasswordEncrypt("P");
    e.setMacAddress("00:11:22:33:44:55");
    e.setStaticType("S");
    e.setDeviceName("NVR-16");
    e.setUserLevelStr("Admin");
    e.setServerIP("1.2.3.4");
    e.setLoginIpAddress("192.168.1.9");
    e.setResList("1080p,720p");
    e.setChVideoFormat("h264");
    e.setChMobileFormat("jpeg");
    e.setChAudioFormat("g711");
    e.setChMobileRes("cif");
    e.setPLoginCGIData("login reply");
}

// Each flag value gets a new source and destination; otherwise texts copied in the first round
// would still be in the destination when the second round checks for empty ones.
TEST(AddrItemFields, CopyTakesEveryDeviceFactWithOrWithoutTheInitialFlag) {
    for (bool initFlag : {false, true}) {
        AddrItem source, dest;
        for (const NumberField& f : deviceData()) f.set(source);
        fillTexts(source);
        source.isGetIPValid = true;
        source.setForbidden8MHQ(true);
        app::copyAddrItem(source, dest, initFlag);
        // Compares with the source after the copy and not with the literals in the table, so the
        // table needs no second list of expected values.
        for (const NumberField& f : deviceData())
            EXPECT_EQ(f.get(dest), f.get(source)) << f.name << " initFlag=" << initFlag;
        EXPECT_TRUE(dest.forbidden8MHQ());
        EXPECT_EQ(dest.name(), "Gate");
        EXPECT_EQ(dest.ipAddress(), "10.0.0.9");
        EXPECT_EQ(dest.userEncrypt(), "U");
        EXPECT_EQ(dest.macAddress(), "00:11:22:33:44:55");
        EXPECT_EQ(dest.deviceName(), "NVR-16");
        EXPECT_EQ(dest.userLevelStr(), "Admin");
        // Only with the flag: the learnt address, the list and the format texts.
        EXPECT_EQ(dest.serverIP(), initFlag ? "1.2.3.4" : "");
        EXPECT_EQ(dest.loginIpAddress(), initFlag ? "192.168.1.9" : "");
        EXPECT_EQ(dest.resList(), initFlag ? "1080p,720p" : "");
        EXPECT_EQ(dest.chVideoFormat(), initFlag ? "h264" : "");
        EXPECT_EQ(dest.chMobileRes(), initFlag ? "cif" : "");
        // Only without it: the login reply text.
        EXPECT_EQ(dest.pLoginCGIData(), initFlag ? "" : "login reply");
    }
}

// The device kind alone makes the difference: with the default kind the test above sees the
// address copied even without the flag, with kind 1 the destination keeps its own. The kind itself
// is copied in both cases. The second call reuses the same pair, so "old" has to give way to the
// source's address.
TEST(AddrItemFields, CopyOfACloudEntryKeepsTheDestinationsAddressUnlessInitial) {
    AddrItem source, dest;
    fillTexts(source);
    source.deviceKind = 1;
    dest.setIpAddress("old");
    app::copyAddrItem(source, dest, false);
    EXPECT_EQ(dest.ipAddress(), "old");
    EXPECT_EQ(dest.deviceKind.load(), 1);
    app::copyAddrItem(source, dest, true);
    EXPECT_EQ(dest.ipAddress(), "10.0.0.9");
}

TEST(AddrItemFields, CopyWithoutTheFlagHandsTheTitlesOverAndStoresThemOnce) {
    AddrItem source, dest;
    source.videoSupportCH = 2;
    dest.videoSupportCH = 2;
    // The local variable keeps its own hold on the table, which is still usable for a second entry
    // after the source has dropped it.
    auto table = app::newDVRCameraTable();
    std::snprintf((*table)[0].title, sizeof (*table)[0].title, "Door");
    source.setPDVRCamera(table);
    int writes = 0;
    app::TitleHandOff titles;
    // Stands in for the title file and runs in the middle of the copy. It checks the order of
    // steps: the title is still marked as changed while it is stored, and the mark is 0 once the
    // copy has returned. The lambda holds a reference to writes, so the counter has to outlive
    // titles.
    titles.writeTitles = [&](const AddrItem& item) {
        ++writes;
        EXPECT_EQ(item.pDVRCamera()->at(0).changed, 1u) << "stored while marked";
    };
    app::copyAddrItem(source, dest, false, titles);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(source.pDVRCamera()) << "the source drops its table";
    // Stops the test here if there is no table, since the next lines dereference it.
    ASSERT_TRUE(dest.pDVRCamera());
    EXPECT_STREQ(dest.pDVRCamera()->at(0).title, "Door");
    EXPECT_EQ(dest.pDVRCamera()->at(0).changed, 0u) << "marks cleared after storing";

    // An initial copy with the same hand-off must neither call writeTitles, so the count stays at
    // 1, nor take the table from its source.
    AddrItem again;
    again.setPDVRCamera(table);
    app::copyAddrItem(again, dest, true, titles);
    EXPECT_EQ(writes, 1) << "the initial copy leaves titles alone";
    EXPECT_TRUE(again.pDVRCamera());
}

TEST(AddrItemFields, ResetForgetsTheDeviceAndKeepsTheIdentity) {
    AddrItem e;
    e.setUuid("U-1");
    e.deviceKind = 3;
    fillTexts(e);
    e.setHaWebPath("ha");
    e.setCgiPlayCHStr("1,2");
    e.setCgiPlayShowCHStr("1");
    e.setEventTypeArr({"face-ai"});
    e.setChNewVersion("2.0");
    e.setForbidden8MHQ(true);
    // Set to true so that the last check can tell a kept mark from a cleared one; the reset must
    // not hide a login that is still running.
    e.bLoginThreadRun = true;
    const auto cases = resetTable();
    // Moves every listed number off its reset value first. Without this, a field the reset forgets
    // could still hold the right value by default.
    for (const ResetCase& c : cases) c.field.set(e);

    app::resetAddrItem(e);

    for (const ResetCase& c : cases) EXPECT_EQ(c.field.get(e), c.after) << c.field.name;
    EXPECT_FALSE(e.forbidden8MHQ());
    // Each of these was given a non-empty text above, so an empty one is the work of the reset.
    // The encrypted user name and password are cleared, while the plain ones belong to the
    // identity and are checked below.
    for (const std::string& text : {e.macAddress(), e.staticType(), e.deviceName(), e.loginIpAddress(), e.haWebPath(),
                                    e.serverIP(), e.resList(), e.cgiPlayCHStr(), e.cgiPlayShowCHStr(), e.userLevelStr(),
                                    e.userEncrypt(), e.passwordEncrypt(), e.chVideoFormat(), e.chMobileFormat(),
                                    e.chAudioFormat(), e.chMobileRes(), e.pLoginCGIData(), e.chNewVersion()})
        EXPECT_EQ(text, "");
    EXPECT_TRUE(e.eventTypeArr().empty());
    // The identity stays, and so does the mark of a login that runs now.
    EXPECT_EQ(e.uuid(), "U-1");
    EXPECT_EQ(e.deviceKind.load(), 3);
    EXPECT_EQ(e.name(), "Gate");
    EXPECT_EQ(e.ipAddress(), "10.0.0.9");
    EXPECT_EQ(e.port(), "8080");
    EXPECT_EQ(e.userName(), "admin");
    EXPECT_EQ(e.password(), "secret");
    EXPECT_TRUE(e.bLoginThreadRun.load());
}

}  // namespace
