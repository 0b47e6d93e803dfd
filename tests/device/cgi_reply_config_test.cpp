// Config.cgi replies (recorder, camera, time, mail, detection, NVR record, screen, account,
// thermal guard, vendor) and the analytics replies (face and plate settings, outputs, partner
// service, HTTP targets, face lists), each as a table of reply bodies and expected dumps.
#include <cstring>
#include <string>

#include "tests/device/reply_test_support.h"

using namespace ZKV;
using replytest::ReplyCase;

namespace {

// A 64-character title is already too long to store, so the CH2 title in longTitle has to be
// missing from the expected dump.
const std::string kLong64(64, 't');
// Used as a vendor value that is too long to store.
const std::string kLong200(200, 'v');

TEST(ConfigReplies, Table) {
    // CH64 and CH65 sit on either side of the channel limit. A skipped line does not end the
    // reply: CH64 is stored, then CH65 is dropped for its number and CH2 for its length.
    const std::string longTitle = "0\nOK\nDVR.Camera.CH1.Title=Gate\nDVR.Camera.CH64.Title=Yard\n"
                                  "DVR.Camera.CH65.Title=X\nDVR.Camera.CH2.Title=" + kLong64 + "\n";
    // The second title has 32 characters and comes after a valid one, so the dump shows that an
    // oversized value is skipped and leaves the earlier title in place. That title comes out as
    // "front door", since this action lower-cases the reply.
    const std::string cameraSystem =
        "0\nOK\nCamera.System.ID=7\nCamera.System.Title=Front Door\nCamera.System.Title=" + std::string(32, 'x') + "\n";
    // The short CH2 vendor follows the oversized one to show that parsing stops there. If the long
    // value were merely skipped, "Short" could still end up in the dump, which is expected to be
    // empty.
    const std::string longVendor = "0\nOK\nNVR.Camera.CH1.Vendor=" + kLong200 + "\nNVR.Camera.CH2.Vendor=Short\n";
    // Each row holds a title, the category ID, the action ID, the reply body and the expected
    // dump. A body or dump starting with "@" names a data file instead of giving the text itself.
    // The bodies built above are named locals, so the pointers from c_str() stay valid while the
    // table is run.
    const ReplyCase cases[] = {
        {"recorder device table", 3, 3, "@config_dvr.txt", "@config_dvr.dump"},
        {"protocol before the device type is lost", 3, 3,
         "0\nOK\nDVR.Device.CH3.Protocol=P-D\nDVR.Device.CH3.DeviceType=PTZ\n", "ch[3].deviceCode=11\n"},
        {"device type then protocol", 3, 3, "0\nOK\nDVR.Device.CH3.DeviceType=PTZ\nDVR.Device.CH3.Protocol=P-D\n",
         "ch[3].deviceCode=18\n"},
        {"pelco-p and s-e", 3, 3,
         "0\nOK\ndvr.device.ch1.devicetype=ptz\ndvr.device.ch1.protocol=p-p\ndvr.device.ch2.devicetype=ptz\n"
         "dvr.device.ch2.protocol=s-e\n",
         "ch[1].deviceCode=29\nch[2].deviceCode=31\n"},
        {"channels 0 and 65 ignored", 3, 3, "0\nOK\ndvr.device.ch65.id=5\ndvr.device.ch0.id=6\ndvr.device.ch2.id=7\n",
         "ch[2].deviceID=7\n"},
        {"guard on", 3, 8, "0\nOK\nNotification.Guard=ON\n", "value=1\n"},
        {"guard off", 3, 8, "0\nOK\nnotification.guard=yes\n", "value=0\n"},
        {"camera system", 3, 6,
         cameraSystem.c_str(),
         "chTitle=front door\niID=7\n"},
        {"time server pairs", 3, 26, "0\nOK\nNetwork.SNTP.GMT=8\nNetwork.SNTP.GMTOffset=-30\n",
         "gmt=8\ngmtCurrent=8\ngmtOffset=-30\ngmtOffsetCurrent=-30\n"},
        {"camera titles keep their case, long ones are skipped", 3, 45, longTitle.c_str(),
         "ch[1].chTitle=Gate\nch[64].chTitle=Yard\n"},
        {"mail addresses in reply order", 3, 49,
         "0\nOK\nAccount.EmailAddr.1=a@x.com\nAccount.EmailAddr.2=B@x.com\nother=c@x.com\n",
         "[1].pText=a@x.com\n[2].pText=b@x.com\n[3].pText=c@x.com\n"},
        {"detection switches", 3, 52,
         "0\nOK\nNVR.Detection.CH2.GuardEnable=ON\nDVR.Detection.CH3.GuardEnable=on\n"
         "nvr.detection.ch65.guardenable=on\nnvr.detection.ch4.other=on\nnvr.detection.ch5.guardenable=off\n",
         "ch[2].guard=1\nch[3].guard=1\n"},
        {"motion mask", 3, 64, "0\nOK\nCamera.Detection.MaskArea=0,0,FF\n", "text=0,0,ff\n"},
        {"nvr record and daylight saving", 3, 66,
         "0\nOK\nNVR.Record.CH1.Audio=ON\nNVR.Camera.CH36.Vendor=KORVEL\nNVR.Camera.CH37.Vendor=KORVEL\n"
         "NVR.Camera.CH2.Vendor=Other\nDVR.Misc.DaylightSaving.Enable=ON\n"
         "DVR.Misc.DaylightSaving.DaylightStart=3 5 0 2\nDVR.Misc.DaylightSaving.AdjustTime=60\n",
         "isRecordAudio=1\nisDaylightEnable=1\ndaylightStart=3 5 0 2\nadjustTime=60\nch[36].bMotionAreaEnable=1\n"},
        {"screen channel list, later key wins", 3, 88,
         "0\nOK\nScreen.ID0.Live.Channels=1,2,3\nScreen.ID0.Playback.Channels=4\n", "text=4\n"},
        {"thermal guard ends the reply at its key", 3, 91,
         "0\nOK\nVideoAnalytics.ThermalImager.Guard.MaxTemperature=85\n"
         "VideoAnalytics.ThermalImager.Guard.MaxTemperature=99\n",
         "value=85\n"},
        {"vendor", 3, 96, "0\nOK\nNVR.Camera.CH1.Vendor=Korvel\nNVR.Camera.CH2.Vendor=Other\n", "text=Korvel\n"},
        {"a vendor too long ends the reply and stores nothing", 3, 96, longVendor.c_str(), ""},
    };
    replytest::runReplyCases(cases);
}

// Action 90 yields 1 when the user's group is refused ConfigSetup and 0 otherwise. The permission
// number comes from the Define lines and the group number from the Name lines, so for "Power" the
// deciding key is Group2.Permit4.
TEST(ConfigReplies, AccountPermission) {
    // The request carries the group name in DDNS.hostname, so it has to be filled in before the
    // reply is parsed. The lambda captures only the pointer, which is enough here because every
    // name is a string literal.
    auto group = [](const char* name) {
        return [name](_tagZKV_CGIInfo& i) { std::strcpy(i.parameter.DDNS.hostname, name); };
    };
    // Group1 is refused Permit4 in every reply built from this header, so a parser that ignored
    // the group number would wrongly report 1 for "Power" in the allowed case.
    const char* header =
        "0\nOK\nAccount.Permission.Define.Permit1=Live\nAccount.Permission.Define.Permit4=ConfigSetup\n"
        "Account.Permission.Group1.Name=Admin\nAccount.Permission.Group1.Permit4=NO\n"
        "Account.Permission.Group2.Name=Power\n";
    const std::string denied = std::string(header) + "Account.Permission.Group2.Permit4=NO\n";
    // The NO after the YES would turn the result into 1 if parsing went on, so the expected 0
    // proves that the YES ends it.
    const std::string allowed = std::string(header) + "Account.Permission.Group2.Permit4=YES\n" +
                                "Account.Permission.Group2.Permit4=NO\n";
    // "Admin2" matches neither group name, although "Admin" is its beginning, so the result stays
    // 0. In the last row the group matches but the NO is for Permit3, while ConfigSetup is
    // Permit4.
    const ReplyCase cases[] = {
        {"the group's permission is NO", 3, 90, denied.c_str(), "value=1\n", 1, group("Power")},
        {"YES ends the reply before a later NO", 3, 90, allowed.c_str(), "value=0\n", 1, group("Power")},
        {"another group's NO does not count", 3, 90, denied.c_str(), "value=0\n", 1, group("Admin2")},
        {"a NO of the user's group for another permission", 3, 90,
         "0\nOK\nAccount.Permission.Define.Permit4=ConfigSetup\nAccount.Permission.Group1.Name=Admin\n"
         "Account.Permission.Group1.Permit3=NO\n",
         "value=0\n", 1, group("Admin")},
    };
    replytest::runReplyCases(cases);
}

// In the face settings a flag is set only by the exact text "ON", and a later OFF does not clear
// it. The white list mask is different: the HTTP key sets its bit by being present, even with the
// value OFF. 1280x720 and 720x1280 both have 921600 pixels, and the first one stays, so a later
// resolution has to be strictly larger to replace it.
TEST(AnalyticsReplies, Table) {
    // List replies are filtered by field count, split at "&". A face list line needs at least six:
    // the five-field line for Bob is dropped, the seven-field line for Cy is kept, and the kept
    // lines are numbered without a gap. For the partner token the dump shows only the length, so
    // "abc" appears as "(3 characters)". The last row expects 0 in its sixth field because the
    // reply begins with -96, which ends up in iRetValue.
    const ReplyCase cases[] = {
        {"face settings with LED scroller", 3, 54, "@analytics_fr.txt", "@analytics_fr.dump"},
        {"list offers HTTP even when it is off", 3, 54, "0\nOK\nVideoAnalytics.FR.WhiteList.HTTP=OFF\n",
         "bWhiteMask=2\n"},
        {"ties keep the earlier resolution", 3, 54, "0\nOK\nMedia.Profiles.VideoResolution.Value=1280x720,720x1280\n",
         "width=1280\nheight=720\n"},
        {"flags only for ON, never cleared", 3, 54,
         "0\nOK\nVideoAnalytics.FR.Enable=ON\nVideoAnalytics.FR.Enable=OFF\nVideoAnalytics.FR.BlackList.Push=on\n",
         "bEnable=1\n"},
        {"plate settings", 3, 70,
         "0\nOK\nVideoAnalytics.LPR.Enable=ON\nVideoAnalytics.LPR.Level=High\nVideoAnalytics.LPR.Region.Vertex=1,2\n"
         "VideoAnalytics.LPR.WhiteList.RereDizi=ON\nVideoAnalytics.LPR.BlackList.HTTP=ON\n"
         "VideoAnalytics.LPR.VisitorList.AlarmOut=ON\nVideoAnalytics.LPR.WhiteList.HTTP=OFF\n"
         "Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.Width=1280\n"
         "Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.Height=720\n"
         "Misc.LEDScroller.Module=M1\nMisc.LEDScroller.M1.Port=9\n",
         "bEnable=1\nbWhiteRereDizi=1\nbBlackHTTP=1\nbVisitorAlarmout=1\nwidth=1280\nheight=720\nlevel=High\n"
         "vertex=1,2\nledData.ledPort=9\nledData.pLEDModule=M1\n"},
        {"plate level too long", 3, 70, "0\nOK\nVideoAnalytics.LPR.Level=0123456789abcdef\n", ""},
        {"plate outputs (lower-cased reply)", 3, 74,
         "0\nOK\nMisc.External.DO.Port1.Active=High\nMisc.External.DO.Manual.Duration=15\n",
         "bAlarmoutActive=1\nwAlarmoutDuration=15\n"},
        {"face access control", 3, 87,
         "0\nOK\nMisc.External.AccessControl.Door.Active=Low\nMisc.External.AccessControl.Exit.Active=High\n"
         "Misc.External.AccessControl.Sensor.Active=None\nMisc.External.AccessControl.Door.Duration=5\n"
         "Misc.External.Do.Port1.Active=High\nMisc.External.Do.Manual.Duration=30\n",
         "bAlarmoutActive=1\nwAlarmoutDuration=30\nwDoorDuration=5\ndoorActive=Low\nexitActive=High\n"
         "sensorActive=None\n"},
        {"partner service, a second value replaces the first", 3, 75,
         "0\nOK\nNotification.RereDizi.Device.ID=dev1\nNotification.RereDizi.Device.Token=abc\n"
         "Notification.RereDizi.Device.URL=http://x\nNotification.RereDizi.Device.ID=dev2\n",
         "pRereDiziID=dev2\npRereDiziToken=(3 characters)\npRereDiziUrl=http://x\n"},
        {"partner service switch", 3, 95, "0\nOK\nNotification.RereDizi.Device.Enable=ON\n", "bRereDiziEnable=1\n"},
        {"plate HTTP targets", 3, 80, "0\nOK\nurl=http://a&port=80\nurl=http://b&port=81\n",
         "pHttpData=url=http://a&port=80\npHttpData=url=http://b&port=81\n"},
        {"face HTTP targets", 3, 83, "0\nOK\nhttp1\n\nhttp2\n", "pHttpData=http1\npHttpData=http2\n"},
        {"face list lines of six fields", 32, 37, "0\nOK\n1&Ann&c1&80&W&r\n2&Bob&c2&70&B\n3&Cy&c3&90&V&x&y\n",
         "[1].pText=1&Ann&c1&80&W&r\n[2].pText=3&Cy&c3&90&V&x&y\n"},
        {"face log lines of four fields", 32, 17, "0\nOK\na&b&c&d\na&b&c\n", "[1].pText=a&b&c&d\n"},
        {"plate list keeps its case", 41, 37, "0\nOK\n1&ABC123&x&y&z&w\n", "[1].pText=1&ABC123&x&y&z&w\n"},
        {"face record, the last line wins", 32, 0, "0\nOK\n1&Ann&c1&80&W&r\n2&Bob&c2&70&B&s\n",
         "pData=2&Bob&c2&70&B&s\n"},
        {"face record not found", 32, 0, "-96\nno face\n", "iRetValue=-96\n", 0},
    };
    replytest::runReplyCases(cases);
}

// Unlike the face settings flags, this switch is written for either value, so it can go back to 0.
TEST(AnalyticsReplies, PartnerServiceSwitchGoesToTheCapabilityRecord) {
    _tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 3;
    info.iCGIActionID = 95;
    // The IDs must be set first, because the record is built from info. The cast below relies on
    // category 3, action 95 yielding a capability record.
    device::ReplyRecord record(info);
    auto* cap = static_cast<_tagZKV_Capability*>(record.get());
    EXPECT_EQ(replytest::parseInto(info, "0\nOK\nNotification.RereDizi.Device.Enable=ON\n", cap), 1);
    EXPECT_EQ(cap->bRereDiziEnable, 1);
    // The same record is parsed into again, so the 1 from the first reply must be overwritten.
    // Lower-case "on" counts as off because this reply keeps its case.
    EXPECT_EQ(replytest::parseInto(info, "0\nOK\nNotification.RereDizi.Device.Enable=on\n", cap), 1);
    EXPECT_EQ(cap->bRereDiziEnable, 0);
}

// Keys are passed straight to the face settings parser, one at a time, which gives exact control
// over what it has seen before each port key.
TEST(AnalyticsReplies, LEDKeysOfOtherModulesAndBeforeTheModuleAreIgnored) {
    // Zeroing the record gives the first check a known port value of 0 to compare with.
    _tagZKV_FR fr{};
    CGICommand cmd;
    // No module has been named yet, so this port has nothing to belong to and must stay 0.
    cmd.ParseConfigCGI_FR("Misc.LEDScroller.A.Port", "1", &fr);
    EXPECT_EQ(fr.ledData.ledPort, 0u);
    // From here on, port keys are matched against module "A", so the port 3 sent below under that
    // name is taken.
    cmd.ParseConfigCGI_FR("Misc.LEDScroller.Module", "A", &fr);
    cmd.ParseConfigCGI_FR("Misc.LEDScroller.AB.Port", "2", &fr);
    cmd.ParseConfigCGI_FR("Misc.LEDScroller.A.Port", "3", &fr);
    EXPECT_EQ(fr.ledData.ledPort, 3u);
    // The record itself is on the stack, so this call is for what the parser attached to it, and
    // it has to come after the last read of fr.
    freeFRRecord(&fr);
}

}  // namespace
