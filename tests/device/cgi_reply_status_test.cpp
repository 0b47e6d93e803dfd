// Status, key, home-automation, firmware, last-firmware, user-list, disk-table and disk-clean
// replies, then relay outputs, doors, Wi-Fi, device search, arm state, clock and push badge.
#include <cstring>
#include <string>

#include "tests/device/reply_test_support.h"

using namespace ZKV;
using replytest::ReplyCase;

namespace {

// Runs status, disk, user, relay, network and clock replies through the parsers and checks the
// records or chains that come out. Tables cover whole replies, while the tests between them call a
// parser several times on one record to show what it keeps from line to line. Many parsers depend
// on earlier lines: a life time needs its user, a door attribute its name line, a scan line the
// number before it. The closing test sends one mixed body to many requests without a record.
TEST(StatusReplies, Table) {
    const std::string longKey = "0\nOK\nkey=" + std::string(300, 'k') + "\n";
    // One character less than the buffer, which leaves room for the terminating null.
    const std::string cutKey = "text=" + std::string(kGetKeySize - 1, 'k') + "\n";
    std::string manyUsers = "0\nOK\n";
    // Two users more than the 30 that the expected dump keeps.
    for (int i = 0; i < 32; ++i) manyUsers += "u" + std::to_string(i) + ".Level=USER\n";
    // u29 is the last user stored and gets its life time; u31 was dropped, so its line must change
    // nothing.
    manyUsers += "u29.Lifetime=1 DAY\nu31.Lifetime=1 MIN\n";
    // iIndex counts from zero, so 29 is the row that the dump prints as row[30].
    std::string manyUsersDump = "iCount=30\niIndex=29\n";
    for (int i = 0; i < 30; ++i) {
        const std::string row = "row[" + std::to_string(i + 1) + "].";
        manyUsersDump += row + "chUser=u" + std::to_string(i) + "\n" + row + "chGroup=USER\n";
        // The life time stands between group and level because the comparison follows the order of
        // the dump.
        if (i == 29) manyUsersDump += row + "chLifetime=1 DAY\n";
        // The level comes from the group name: USER gives 2, and Guest gives 3 in the table below.
        manyUsersDump += row + "iLevel=2\n";
    }
    std::string manyDisks = "0\nOK\n";
    std::string manyDisksDump = "iCount=20\n";
    // The reply names 22 disks and the last two must leave no trace.
    for (int i = 0; i < 22; ++i) {
        manyDisks += "hdd_extra_info=Int" + std::to_string(i) + "=WD-" + std::to_string(i) + "\n";
        if (i < 20)
            manyDisksDump += "row[" + std::to_string(i + 1) + "].chName=Int" + std::to_string(i) + "\nrow[" +
                             std::to_string(i + 1) + "].chID=WD-" + std::to_string(i) + "\n";
    }
    // Some expected values are derived. A level of 300 keeps its low eight bits, 300 - 256 = 44. A
    // download percentage fills half the progress, so 37 gives 18, and finished sets it to 100. A
    // remapped Int becomes "Internal " and is cut at 31 characters. Last-firmware and disk-clean
    // keys are matched by case, so the later lower-case lines do not replace the first ones.
    const ReplyCase cases[] = {
        {"infrared by channel key", 13, 0, "0\nOK\nIRControl.CH3=OFF\nircontrol.ch0=off\nircontrol.ch65=off\n",
         "ch[3].irMode=2\n"},
        {"infrared auto", 13, 0, "0\nOK\nircontrol.ch3=off\nircontrol.ch3=auto\n", ""},
        {"whole-device keys go to channel 1 of a camera", 13, 0,
         "0\nOK\nManualRecord=ON\nStreamFormat=H264\nLEDLevel=300\nAlarmOut=on\nSmartZoom=on\nFocusZone=7\n"
         "UpgradeFW=on\nShutterLevel=3\nIRIntensity=9\nFR_Enable=on\nLEDAuto=on\n",
         "bUpgradingFW=1\nch[1].bSmartZoom=1\nch[1].bManualRecordOn=1\nch[1].irIntensity=9\nch[1].bFaceDetect=1\n"
         "ch[1].bLEDAuto=1\nch[1].ledLevel=44\nch[1].bAlarmOutOn=1\nch[1].streamFormat=2\nch[1].shutterLevel=3\n"
         "ch[1].focusZone.location=7\n"},
        {"a recorder's keys go to the selected channel", 13, 0, "0\nOK\nmanualrecord=on\nsmartzoom.ch2=on\n",
         "ch[2].bSmartZoom=1\nch[5].bManualRecordOn=1\n", 1,
         [](_tagZKV_CGIInfo& i) {
             // This server number makes the device count as a recorder, so a key without a channel
             // goes to the selected channel 5 and not to channel 1. A key that names its channel,
             // such as smartzoom.ch2, keeps it.
             i.wWebServerID = 98;
             i.parameter.cmd.subChannel = 5;
         }},
        {"mjpeg is not a stream format", 13, 0, "0\nOK\nstreamformat=multi\nstreamformat=mjpeg\n",
         "ch[1].streamFormat=3\n"},
        {"a selected channel outside the record", 13, 0, "0\nOK\nmanualrecord=on\nupgradefw=on\n", "bUpgradingFW=1\n",
         1,
         [](_tagZKV_CGIInfo& i) {
             // The hybrid mark has the plain keys use the selected channel too. As 70 lies outside
             // the record, manualrecord is dropped, while the upgrade flag belongs to the whole
             // device and is still set.
             i.bHybridDVR = 1;
             i.parameter.cmd.subChannel = 70;
         }},
        {"key", 12, 0, "0\nOK\nKey=ABCDEF\nother=1\n", "text=abcdef\n"},
        {"a key longer than the buffer is cut", 12, 0, longKey.c_str(), cutKey.c_str()},
        {"home automation page", 18, 0,
         "0\nOK\nHA.Version=1.2\nHA.MainHtml.Alignment=Center\nHA.MainHtml.DownloadPath=/ha/main.zip\n"
         "HA.MainHtml.Width=800\nHA.MainHtml.Height=600\nHA.MainHtml.Alignment=0123456789abcdef\n",
         "chVersion=1.2\nchDownloadPath=/ha/main.zip\nchAlignment=center\niWidth=800\niHeight=600\n"},
        {"download percentage", 22, 0, "0\nOK\npercent=37\n", "iProgress=18\niPercent=37\n"},
        {"zero percent and unfinished change nothing", 22, 0, "0\nOK\npercent=0\nfinished=0\n", ""},
        {"finished", 22, 0, "0\nOK\nfinished=1\n", "iProgress=100\n"},
        {"upgrade steps", 22, 0, "0\nOK\ntotal=3\nindex=2\nWriting=45\n",
         "iTotal=3\niIndex=2\niItemValue=45\nchItemName=writing\n"},
        {"last firmware", 39, 0, "0\nOK\nStatus=Ready\nVersion=2.1\nTime=20240101\nstatus=x\n",
         "pStatus=Ready\npVersion=2.1\npTime=20240101\n"},
        {"users, groups and life times", 25, 37,
         "0\nOK\nowner.Level=SUPERVISOR\nowner.Lifetime=INFINITE\nguest1.Level=Guest\nguest1.Lifetime=1 HOUR\n"
         "nobody.Lifetime=5 MIN\n.Level=USER\n",
         "iCount=2\niIndex=1\nrow[1].chUser=owner\nrow[1].chGroup=SUPERVISOR\nrow[1].chLifetime=INFINITE\n"
         "row[2].chUser=guest1\nrow[2].chGroup=Guest\nrow[2].chLifetime=1 HOUR\nrow[2].iLevel=3\n"},
        {"the last .Level= splits the line", 25, 37, "0\nOK\na.b.Level=USER\n",
         "iCount=1\nrow[1].chUser=a.b\nrow[1].chGroup=USER\nrow[1].iLevel=2\n"},
        {"more users than the record holds", 25, 37, manyUsers.c_str(), manyUsersDump.c_str()},
        {"disk names remapped", 28, 50, "0\nOK\nhdd_extra_info=remap,Int1=WD-1&Ext2=WD-2,x\n",
         "iCount=1\nrow[1].chName=Internal 1\nrow[1].chID=WD-1\n"},
        {"external disk remapped", 28, 50, "0\nOK\nhdd_extra_info=remap,junk&Ext2=WD-2\n",
         "iCount=1\nrow[1].chName=External 2\nrow[1].chID=WD-2\n"},
        {"plain disk names", 28, 50, "0\nOK\nhdd_extra_info=Int1=WD-1\nother=x=y\n",
         "iCount=1\nrow[1].chName=Int1\nrow[1].chID=WD-1\n"},
        {"a remapped name too long is cut", 28, 50,
         "0\nOK\nhdd_extra_info=remap,Int0123456789012345678901234567=WD-1\n",
         "iCount=1\nrow[1].chName=Internal 0123456789012345678901\nrow[1].chID=WD-1\n"},
        {"more disks than the record holds", 28, 50, manyDisks.c_str(), manyDisksDump.c_str()},
        {"physical disks", 28, 51,
         "0\nOK\ntotal_num=2&hdd0=WD-1&hdd0_index=1&hdd0_type=SATA&hdd0_status=OK&hdd0_size=1T&hdd0_free=10G"
         "&hdd1_size=500G&hdd2=x\n",
         "iTotalNum=2\nhdd0.iIndex=1\nhdd0.chName=hdd0\nhdd0.chID=WD-1\nhdd0.chType=SATA\nhdd0.chStatus=OK\n"
         "hdd0.chSize=1T\nhdd0.chFree=10G\nhdd1.chSize=500G\n"},
        {"more than 20 disks announced", 28, 51, "0\nOK\ntotal_num=21&hdd0=a\n", ""},
        {"disk number not below the total", 28, 51, "0\nOK\ntotal_num=1&hdd1=a\n", "iTotalNum=1\n"},
        {"a table must begin with its total", 28, 51, "0\nOK\nhdd0=a&total_num=2\n", ""},
        {"factory settings parse nothing", 27, 0, "0\nOK\nanything=1\n", ""},
        {"disk clean progress", 40, 0, "0\nOK\nHdd-Status=Cleaning 40%\nhdd-status=x\n", "text=Cleaning 40%\n"},
    };
    replytest::runReplyCases(cases);
}

TEST(StatusReplies, IndexedDigitalPTZOfARecorderChannel) {
    struct Case {
        // The channel is set up with digital PTZ number 2. The key ending in _2 therefore sets
        // both its state and the channel's switch, _1 sets its state alone, and _9 has no slot.
        const char* line;
        uint8_t state1, state2, on;
    } cases[] = {
        {"dptz=on", 0, 0, 0},
        {"digitalptz_2=on", 0, 1, 1},
        {"digitalptz_1=on", 1, 0, 0},
        {"digitalptz_9=on", 0, 0, 0},
    };
    for (const auto& c : cases) {
        _tagZKV_CGIInfo info{};
        info.iCGICatagoryID = 13;
        info.wWebServerID = 98;
        info.parameter.cmd.subChannel = 1;
        // The record is built from the request, so category, server number and channel have to be
        // set before this line.
        device::ReplyRecord record(info);
        auto* cap = static_cast<_tagZKV_Capability*>(record.get());
        // With this mark the plain dptz key no longer decides; the switch follows the numbered key
        // that equals dptzIndex. Numbers count from 1 and states from 0, so _2 lands in
        // dptzState[1].
        cap->ch[0].bIDPTZ = 1;
        cap->ch[0].dptzIndex = 2;
        replytest::parseInto(info, std::string("0\nOK\n") + c.line + "\n", cap);
        EXPECT_EQ(cap->ch[0].dptzState[0], c.state1) << c.line;
        EXPECT_EQ(cap->ch[0].dptzState[1], c.state2) << c.line;
        EXPECT_EQ(cap->ch[0].bDPTZOn, c.on) << c.line;
    }
    // A zeroed record has no indexed digital PTZ.
    _tagZKV_Capability camera{};
    CGICommand cmd;
    cmd.ParseStatusCGI("dptz", "on", &camera);
    EXPECT_EQ(camera.ch[0].bDPTZOn, 1) << "a camera's plain key decides";
}

TEST(StatusReplies, LastFirmwareTimeChange) {
    // The same steps run with the time check off and on, and the change mark must follow that
    // setting.
    for (uint8_t check : {0, 1}) {
        _tagZKV_LastFirmware last{};
        last.bCheckTime = check;
        CGICommand cmd;
        cmd.ParseLastFirmwareCGI("Time", "20240101-1200", &last);
        // The first time has nothing to be compared with, so it is no change even when the check
        // is on.
        EXPECT_EQ(last.bTimeChanged, 0);
        // Kept as an address: EXPECT_EQ on it below compares pointers, while EXPECT_STREQ compares
        // the text.
        const char* buffer = last.pTime;
        // Eight characters fit into the buffer made for the thirteen of the first time.
        cmd.ParseLastFirmwareCGI("Time", "20240102", &last);
        EXPECT_EQ(last.bTimeChanged, check);
        EXPECT_EQ(last.pTime, buffer) << "a shorter text reuses its buffer";
        EXPECT_STREQ(last.pTime, "20240102");
        // Fifteen characters are more than the first text had, so the old buffer cannot be counted
        // on, and the address is not compared again.
        cmd.ParseLastFirmwareCGI("Time", "20240102-235959", &last);
        EXPECT_STREQ(last.pTime, "20240102-235959");
        freeLastFirmwareRecord(&last);
    }
}

TEST(StatusReplies, NullRecordsAnswerZero) {
    CGICommand cmd;
    EXPECT_FALSE(cmd.ParseStatusCGI("ledauto", "on", nullptr));
    EXPECT_FALSE(cmd.ParseGetKeyCGI("key", "x", nullptr));
    EXPECT_FALSE(cmd.ParseHACGI("ha.version", "1", nullptr));
    EXPECT_FALSE(cmd.ParseFirmwareCGI("percent", "1", nullptr));
    // These three give no result to test; returning from them with a null record is the check.
    cmd.ParsePwdGrpCGI("a.Level=USER", nullptr);
    cmd.ParseNVRCGI("hdd_extra_info", "a=b", nullptr);
    cmd.ParseNVRCGI2("total_num=1&hdd0=a", nullptr);
}

TEST(IOReplies, Table) {
    // Wi-Fi lines are grouped by the number before the dot, and a change of number starts an item:
    // 0, 1, 0 again and 2 make four, so the late 0.RSSIPercentage does not go back to the first. A
    // relay line with a 16-character interface, a 10-character channel or no channel is dropped. A
    // door line before the first name opens no door. For the arm state, a further line after
    // arm=on turns the value to -1.
    const ReplyCase cases[] = {
        {"relay outputs", 15, 0,
         "0\nOK\nIO.Local.CH1.Name=Relay\nIO.Local.CH1.Status=on\nIO.Camera.CH2.NAME=Cam out\n"
         "IO.0123456789abcdef.CH1.Name=x\nIO.Local.CH12345678.Name=y\nIO.Local.Name=z\n",
         "[1].chInterface=Local\n[1].chChannel=CH1\n[1].pName=Relay\n"
         "[2].chInterface=Camera\n[2].chChannel=CH2\n[2].pName=Cam out\n"},
        {"doors follow their name line", 34, 37,
         "0\nOK\nOverheadDoor.I3.VideoChannel=1\nOverheadDoor.I2.Name=Garage\nOverheadDoor.I2.ID=d2\n"
         "OverheadDoor.I2.Up.Title=Open it\nOverheadDoor.I3.VideoChannel=4\nOverheadDoor.I2.Up.PictureIDX=7\n"
         "OverheadDoor.I2.Stop.PictureIDX=8\nOverheadDoor.I2.VideoChannel=260\nOverheadDoor.I2.Down.Title=Shut\n"
         "OverheadDoor.I2.Open.Title=Wide\nOverheadDoor.I2.Stop.Title=Halt\nOverheadDoor.I2.Down.PictureIDX=9\n"
         "OverheadDoor.I2.Open.PictureIDX=10\nOverheadDoor.I5.Name=Barn\n",
         "[1].doorIndex=2\n[1].videoChannel=4\n[1].upPicture=7\n[1].stopPicture=8\n[1].downPicture=9\n"
         "[1].openPicture=10\n[1].pName=Garage\n[1].pID=d2\n[1].pUpTitle=Open it\n[1].pStopTitle=Halt\n"
         "[1].pDownTitle=Shut\n[1].pOpenTitle=Wide\n[2].doorIndex=5\n[2].pName=Barn\n"},
        {"door replies of other actions are lower-cased and match nothing", 34, 38, "0\nOK\nOverheadDoor.I2.Name=x\n",
         ""},
        {"wi-fi networks by their number", 35, 17,
         "0\nOK\n0.SSID=Home\n0.EncrypType=WPA2\n1.SSID=Cafe\n0.RSSIPercentage=80\nnodot=1\n.SSID=x\n2.Channel=6\n",
         "[1].item\n[1].pName=Home\n[1].pType=WPA2\n[2].item\n[2].pName=Cafe\n[3].item\n[3].pVendor=80\n[4].item\n"},
        {"found devices", 38, 0,
         "0\nOK\nDevice1.Discovery.Device=Cam A\nDevice1.Discovery.Device.IP=10.0.0.2\n"
         "Device1.Discovery.Device.IP.Type=DHCP\nDevice1.Discovery.Device.Port=80\nDevice1.Discovery.Device.Mac=00:11\n"
         "Device2.Discovery.Device.Vendor=Other\nDevice2.Discovery.Device.Type=NVR\n"
         "Device2.Discovery.Device.Netmask=255.0.0.0\nDevice2.Discovery.Device.Gateway=10.0.0.1\n"
         "Device2.Discovery.Device.Dns=8.8.8.8\nOther.Key=1\n",
         "[1].item\n[1].pName=Cam A\n[1].pIP=10.0.0.2\n[1].pPort=80\n[1].pIPType=DHCP\n[1].pMac=00:11\n"
         "[2].item\n[2].pType=NVR\n[2].pVendor=Other\n[2].pNetmask=255.0.0.0\n[2].pGateway=10.0.0.1\n"
         "[2].pDns=8.8.8.8\n"},
        {"wi-fi settings", 35, 13,
         "0\nOK\nNetwork.WIFI.OPMode=AP\nNetwork.WIFI.AP.SSID=Box\nNetwork.WIFI.AP.Password=secret1\n"
         "Network.WIFI.ST.SSID=Home\nNetwork.WIFI.ST.Password=pw\n",
         "pMode=AP\npSSID=Box\npPWD=(7 characters)\npStSSID=Home\npStPWD=(2 characters)\n"},
        {"access point only", 35, 50,
         "0\nOK\nNetwork.WIFI.OPMode=AP\nNetwork.WIFI.AP.SSID=Box\nNetwork.WIFI.AP.Password=secret1\n"
         "Network.WIFI.ST.SSID=Home\n",
         "pSSID=Box\npPWD=(7 characters)\n"},
        {"connect", 35, 63, "0\nOK\nMAC-Address=00:AA\n", "pRetText=OK\npMacAddr=00:aa\n"},
        {"device clock, last line wins", 16, 0, "0\nOK\n2024/05/06 07:08:09\nGMT+8\n", "text=gmt+8\n"},
        {"armed", 31, 0, "0\nOK\nArm=ON\n", "value=1\n"},
        {"disarmed", 31, 0, "0\nOK\narm=off\n", "value=0\n"},
        {"a line after the arm line", 31, 0, "0\nOK\narm=on\nzone=1\n", "value=-1\n"},
        {"badge reset", 5, 11, "0\nOK\nnotification=0\nnotification=1\n", "", 0},
        {"badge kept", 5, 11, "0\nOK\nother=0\nnotification=1\n", "", 1},
    };
    replytest::runReplyCases(cases);
}

TEST(IOReplies, ScanNumberingFollowsTheDevice) {
    CGICommand cmd;
    // The number of the current item lives with the caller and is passed back in for each line.
    int index = 0;
    // The number equals the starting index, yet an item is made because there is no tail to add
    // to.
    _tagZKV_ScanItem* first = cmd.ParseWiFiCGI_GetScan("0.SSID", "a", &index, nullptr);
    ASSERT_NE(first, nullptr);
    // The same number fills the given item, so there is nothing new to return.
    EXPECT_EQ(cmd.ParseWiFiCGI_GetScan("0.EncrypType", "WPA", &index, first), nullptr);
    _tagZKV_ScanItem* second = cmd.ParseWiFiCGI_GetScan("7.SSID", "b", &index, first);
    ASSERT_NE(second, nullptr);
    // The index takes the number sent by the device, 7, and not the position in the chain.
    EXPECT_EQ(index, 7);
    EXPECT_EQ(cmd.ParseSearchCGI("Device.Discovery.Device", "x", &index, second), nullptr) << "no number";
    // A number alone is not enough; the key must also start with Device.
    EXPECT_EQ(cmd.ParseSearchCGI("Camera1.Discovery.Device", "x", &index, second), nullptr);
    // The parser does not join the items here, so the test links them and one call can free both.
    first->pNext = second;
    freeScanItems(first);
}

}  // namespace

namespace {

// Every request with a parser, given no record: the reply is parsed for nothing and the
// request's result stays what the status test says.
TEST(ReplyDispatch, NullRecordsAreTolerated) {
    // The sample replies are joined into one body, so that many parsers meet keys they know and
    // reach the code that would write to the record.
    std::string body;
    for (const char* f : {"config_dvr.txt", "analytics_fr.txt", "rule_list.txt", "rule_timers.txt", "rule_events.txt",
                          "rule_properties.txt", "event_search.txt", "system_log.txt"})
        body += replytest::text((std::string("@") + f).c_str());
    // Adds keys for parsers that have no sample text of their own in the list above.
    body += "key=1\npercent=2\nhdd_extra_info=a=b\ntotal_num=1&hdd0=x\nowner.Level=USER\nIO.Local.CH1.Name=R\n"
            "OverheadDoor.I1.Name=D\n0.SSID=x\nDevice1.Discovery.Device=y\narm=on\nday=1;2\nhour=f\nStatus=x\n"
            "Hdd-Status=y\nnotification=1\n1&2&3&4&5&6\n";
    const struct {
        int category, action;
    } requests[] = {{3, 3},   {3, 6},   {3, 8},   {3, 26},  {3, 45},  {3, 49},  {3, 52},  {3, 54},  {3, 64},
                    {3, 66},  {3, 70},  {3, 74},  {3, 75},  {3, 80},  {3, 83},  {3, 87},  {3, 88},  {3, 90},
                    {3, 91},  {3, 95},  {3, 96},  {5, 11},  {8, 15},  {8, 16},  {8, 17},  {8, 36},  {8, 51},
                    {8, 100}, {12, 0},  {13, 0},  {15, 0},  {16, 0},  {18, 0},  {22, 0},  {25, 37}, {27, 0},
                    {28, 50}, {28, 51}, {29, 0},  {30, 0},  {31, 0},  {32, 0},  {32, 17}, {32, 37}, {34, 37},
                    {35, 13}, {35, 17}, {35, 50}, {35, 63}, {38, 0},  {39, 0},  {40, 0},  {41, 37}};
    for (const auto& r : requests) {
        // The command index chooses among the rule parsers, so the four values matter for category
        // 29 alone.
        for (uint8_t cmdIdx = 1; cmdIdx <= 4; ++cmdIdx) {
            _tagZKV_CGIInfo info{};
            info.iCGICatagoryID = r.category;
            info.iCGIActionID = r.action;
            info.parameter.rule_info.cmdIdx = cmdIdx;
            info.parameter.rule_info.type = 2;
            const int result = replytest::parseInto(info, body, nullptr);
            // Either result is accepted, since it differs by request; what counts is that parsing
            // returns without a record to write to.
            EXPECT_TRUE(result == 0 || result == 1) << r.category << "/" << r.action;
            // Other categories do not need the remaining command indexes, so one pass is enough
            // for them.
            if (r.category != 29) break;
        }
    }
}

}  // namespace
