// Reply bodies to records: the dispatcher's status test and line handling, the login, machine
// and capability parsers, and the image-settings menu tree. Fixtures and their expected dumps
// are in fixtures/.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "device/CGICommand.h"
#include "device/CGIParse.h"
#include "device/CGIRecordDump.h"
#include "tests/support/DevSim.h"

using namespace ZKV;

namespace {

// The path is joined from adjacent string literals at compile time, so VM_SOURCE_DIR has to expand
// to a quoted string. `name` is relative to the fixtures directory.
std::string fixture(const std::string& name) { return testsupport::readFile(VM_SOURCE_DIR "/tests/device/fixtures/" + name); }

// Runs ParseCGIData on `body` for a block prepared by `setup`.
template <class Setup> int parse(const std::string& body, int category, int action, void* record, Setup setup) {
    // A new command for each call, so nothing carries over between two parses except what the
    // caller's record holds.
    CGICommand cmd;
    cmd.cmdInfo.iCGICatagoryID = category;
    cmd.cmdInfo.iCGIActionID = action;
    // 255 means the format is not yet known, which lets a login reply's video-default key set it.
    // `setup` runs after these defaults and can therefore override them.
    cmd.cmdInfo.videoFmt = 255;
    setup(cmd.cmdInfo);
    cmd.recString = body;
    return cmd.ParseCGIData(record);
}
int parse(const std::string& body, int category, int action, void* record) {
    // For blocks that need no more than the defaults. The generic lambda spares naming the type of
    // cmdInfo.
    return parse(body, category, action, record, [](auto&) {});
}

// The record starts zeroed and is released by the destructor, so memory hung on it is freed even
// when an ASSERT leaves the test early.
struct Login {
    _tagZKV_LOGINCGI r{};
    Login() {
        // Both streams start at 3, so a dump taken from this record shows the preset unless the
        // reply changes it. The rule table sets them back to 0 for that reason.
        r.defaultMultiStream = r.defaultSingleStream = 3;
    }
    ~Login() { freeLoginRecord(&r); }
};

// make_unique zeroes the record. The destructor body runs before `r` is destroyed, so
// freeCapabilityRecord still sees a live object, and the record's own storage goes afterwards.
struct Capability {
    std::unique_ptr<_tagZKV_Capability> r = std::make_unique<_tagZKV_Capability>();
    ~Capability() { freeCapabilityRecord(r.get()); }
};

// ---------------------------------------------------------------------------------------------
// Fixtures against their expected dumps.

TEST(ReplyFixtures, LoginOfAHybridRecorder) {
    Login login;
    // Category 0 with action 0 selects the login parser. ASSERT stops here on a failed parse, so a
    // dump mismatch below points to a wrong field and not to a rejected reply.
    ASSERT_EQ(parse(fixture("login_nvr.txt"), 0, 0, &login.r), 1);
    EXPECT_EQ(device::dumpLoginRecord(login.r), fixture("login_nvr.dump"));
}

TEST(ReplyFixtures, LoginOnOneLineWithSemicolons) {
    Login login;
    ASSERT_EQ(parse(fixture("login_camera_oneline.txt"), 0, 0, &login.r), 1);
    EXPECT_EQ(device::dumpLoginRecord(login.r), fixture("login_camera_oneline.dump"));
}

TEST(ReplyFixtures, Machine) {
    _tagZKV_MACHINECGI machine{};
    ASSERT_EQ(parse(fixture("machine.txt"), 1, 13, &machine, [](auto& i) { i.videoFmt = 2; }), 1);
    EXPECT_EQ(device::dumpMachineRecord(machine), fixture("machine.dump"));
}

TEST(ReplyFixtures, CapabilityOfTheWholeDevice) {
    Capability cap;
    ASSERT_EQ(parse(fixture("capability_whole.txt"), 10, 0, cap.r.get()), 1);
    EXPECT_EQ(device::dumpCapabilityRecord(*cap.r), fixture("capability_whole.dump"));
}

TEST(ReplyFixtures, CapabilityOfOneRecorderChannelWithItsMenu) {
    Capability cap;
    ASSERT_EQ(parse(fixture("capability_channel.txt"), 10, 0, cap.r.get(), [](auto& i) {
                  // Server 98 makes the reply describe a single channel, and subChannel then names
                  // the slot that receives its values, here ch[3].
                  i.wWebServerID = 98;
                  i.parameter.cmd.subChannel = 3;
              }),
              1);
    EXPECT_EQ(device::dumpCapabilityRecord(*cap.r), fixture("capability_channel.dump"));
}

TEST(ReplyFixtures, LoginOverTheWire) {
    // body_file names an entry of the map in the second argument, so the simulator serves the same
    // text that the direct parse above reads.
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/Login.cgi", "body_file": "login_nvr.txt"}]}})",
                            {{"login_nvr.txt", fixture("login_nvr.txt")}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Zeroing leaves category and action at 0, which is the login request.
    ZKV::_tagZKV_CGIInfo info{};
    std::strcpy(info.chIPAddr, "127.0.0.1");
    // The mask keeps the number within 0..65535, so the text is at most five digits plus its
    // terminator.
    std::snprintf(info.chPort, sizeof info.chPort, "%d", sim.port() & 0xffff);
    info.videoFmt = 255;
    Login login;
    CGICommand cmd;
    ASSERT_EQ(cmd.Socket_Request(&info, &login.r, nullptr), 1);
    // Same expected dump as for the direct parse: sending the request and receiving the body must
    // not alter the result.
    EXPECT_EQ(device::dumpLoginRecord(login.r), fixture("login_nvr.dump"));
}

// ---------------------------------------------------------------------------------------------
// The dispatcher.

TEST(Dispatcher, StatusTest) {
    // Short replies are tested without their final character. "0\nok" is cut to "0\no", holds no
    // ok and gives 0, while "0\nokx" is cut to "0\nok" and gives 1. A serial read returns its
    // number, so "7" gives 7 and not a plain success.
    struct Case {
        const char* name;
        const char* body;
        int category, action, result;
    } cases[] = {
        {"0 and OK", "0\nOK\n", 13, 0, 1},
        {"short reply to a listed action passes whatever it holds", "xyz", 13, 5, 1},
        {"short reply of a listed category", "no", 16, 0, 1},
        {"short reply otherwise looks at all but its last character", "0\nok", 13, 0, 0},
        {"short reply with 0 and ok", "0\nokx", 13, 0, 1},
        {"0 without ok", "0\nERR\nkey=1", 13, 0, 0},
        {"no 0", "1\nOK\nkey=1", 13, 0, 0},
        {"empty body", "", 13, 0, 0},
        {"listed action returns before parsing", "0\nOK\nfoo=bar", 13, 23, 1},
        {"factory action 3", "0\nOK\nfoo=bar", 27, 3, 1},
        {"disk mount", "0\nOK\nfoo=bar", 40, 39, 1},
        {"number of a serial read", "7\nsecond line\n", 15, 0, 7},
        {"redirect capability needs a channel section", "0\nOK\nk=v\n", 10, 45, 0},
    };
    // The record is null in each row, so only the return value is under test.
    for (const auto& c : cases) EXPECT_EQ(parse(c.body, c.category, c.action, nullptr), c.result) << c.name;
}

TEST(Dispatcher, SerialReadKeepsItsSecondLine) {
    char* text = nullptr;
    // The record argument is the address of a char pointer. The parser allocates the text, without
    // its line end, and the caller must release it with delete[].
    EXPECT_EQ(parse("12\nA1 B2\n", 2, 7, &text), 12);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "A1 B2");
    delete[] text;
    // Two slots, because a failed reply returns 0 and leaves its negative code, here -41, in the
    // second one.
    int32_t face[2] = {0, 0};
    EXPECT_EQ(parse("-41\nnot found", 32, 0, face), 0);
    EXPECT_EQ(face[1], -41);
}

TEST(Dispatcher, LoginErrorPage) {
    Login login;
    EXPECT_EQ(parse("<html>\n<body>\n<img src=\"/f404.jpg\">\n</body>\n</html>\n", 0, 0, &login.r), 0);
    EXPECT_EQ(login.r.bNotFoundPage, 1);
    Login named;
    // The same f404.jpg text after a Product-Name line does not mark the page as missing, and the
    // login succeeds.
    EXPECT_EQ(parse("Product-Name=DVR\n<a>\nf404.jpg\n</a>\n", 0, 0, &named.r), 1);
    EXPECT_EQ(named.r.bNotFoundPage, 0);
}

TEST(Dispatcher, UserLevelTextKeepsItsCase) {
    Login login;
    // Keys match in mixed case, as here, and in lower case, as in the rule table. The value must
    // still come through with its capitals, and the numeric level is derived from it.
    ASSERT_EQ(parse("0\nOK\nUser-Level=Power User\n", 0, 0, &login.r), 1);
    EXPECT_STREQ(login.r.chUserLevel, "Power User");
    EXPECT_EQ(login.r.wUserLevel, 1);
}

TEST(Dispatcher, GetuidAnswer) {
    int32_t found = 0;
    // The opening and closing tags differ in case and the answer is still recognised.
    EXPECT_EQ(parse("<UID>abc</Uid>\n", 42, 0, &found), 1);
    EXPECT_EQ(found, 1);
}

TEST(Dispatcher, GenericReplyAndLastLine) {
    _tagZKV_CGIRet ret{};
    // The first line becomes the number and the second the text, which the caller owns and frees
    // with delete[].
    parse("3\nconnected to home\n", 35, 63, &ret);
    EXPECT_EQ(ret.iRetValue, 3);
    ASSERT_NE(ret.pRetText, nullptr);
    EXPECT_STREQ(ret.pRetText, "connected to home");
    delete[] ret.pRetText;
    char* channel = nullptr;
    EXPECT_EQ(parse("0\nOK\n6\n11\n", 35, 37, &channel), 1);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel, "11");
    delete[] channel;
}

TEST(Dispatcher, RecordDaysOfAMonth) {
    char flags[31] = {};
    // The index is the day minus one, so slots 2 and 16 come out as days 3 and 17.
    flags[2] = flags[16] = 1;
    char days[ZKV::kRecordDayTextSize] = {};
    device::appendRecordDays(flags, days, sizeof days);
    EXPECT_STREQ(days, "3&17");
    std::strcpy(days, "1");
    // Existing text is kept and the new days are joined to it with '&', so one buffer can collect
    // several replies.
    device::appendRecordDays(flags, days, sizeof days);
    EXPECT_STREQ(days, "1&3&17");
    // Fills the buffer up to its terminator, leaving no room for even a separator. An unchanged
    // length shows that nothing was added and the terminator survived.
    std::memset(days, '9', sizeof days - 1);
    days[sizeof days - 1] = '\0';
    device::appendRecordDays(flags, days, sizeof days);
    EXPECT_EQ(std::strlen(days), sizeof days - 1) << "a full buffer is never written past";
}

// ---------------------------------------------------------------------------------------------
// Login rules.

TEST(LoginParser, Rules) {
    struct Case {
        const char* name;
        // In a vloss list each item is a hex byte covering eight channels, lowest bit first. "0,1"
        // has bit 0 set in the second item, so 8 + 1 = 9, and "0,0,0,0,0,1" gives 5 * 8 + 1 = 41.
        // The first channel found may have any number, but later ones above 36 end the list, which
        // is why "1,0,0,0,0,1,ff" yields only 1. A value without a comma is a plain number and
        // goes to another field.
        const char* lines;
        // Fields still at zero are left out of the dump, so an empty string means the line changed
        // nothing that the dump shows.
        const char* dump;
    } cases[] = {
        {"video sources above 64", "video-nbrofsources=100", "wVideoInputs=64\n"},
        {"vloss list", "vloss=0,1", "chVlossList=9\n"},
        {"vloss number", "vloss=3", "vloss=3\n"},
        {"vloss first channel any number", "vloss=0,0,0,0,0,1", "chVlossList=41\n"},
        {"vloss stops above 36", "vloss=1,0,0,0,0,1,ff", "chVlossList=1\n"},
        {"vloss of many", "vloss=ff,1", "chVlossList=1,2,3,4,5,6,7,8,9\n"},
        {"format progress before progress", "hdd-status=format-progress a b 45",
         "hddStatus=6\nhddProgress=45\nchHDDDetail=b\n"},
        {"scan progress", "hdd-status=scan-progress x y 3", "hddStatus=7\nhddProgress=3\nchHDDDetail=y\n"},
        {"unknown disk status", "hdd-status=weird", ""},
        {"no disk", "hdd-status=nohdd", "hddStatus=1\n"},
        {"build date 20190919", "builddate=20190919-01",
         "bBuild20170511=1\nbBuild20190919=1\nbBuild20190101=1\nbBuild20190101b=1\n"},
        {"build date 20220309", "builddate=20220309",
         "bBuild20170511=1\nbBuild20190919=1\nbBuild20190101=1\nbBuild20220309=1\nbBuild20190101b=1\n"},
        {"old build", "builddate=20160101", ""},
        {"nvr product id then minor", "product-id=nvr\nproduct-id-minor=mt7628",
         "bRecorder=1\nbWiFiNVR=1\nwWebServerID=98\nchProductID=nvr\n"},
        {"unknown minor gives 65534", "product-id-minor=xyz", "wWebServerID=65534\n"},
        {"product id too long is ignored", "product-id=0123456789012345678901234567890123", ""},
        {"logo", "logo=/a/b.bmp;77", "wLogoChecksum=77\nchLogoPath=/a/b.bmp\n"},
        {"download event empty", "mobile-downloadevent=", "chDownloadEvent=none\n"},
        {"later version key wins", "autoupgrade-newversion=1.0\nnew-version=2.0", "chNewVersion=2.0\n"},
        {"record path on a recorder", "product-name=dvr\nrecordpathsupport=x",
         "bRecorder=1\nbRecordPathSupport=1\nbProductNameValid=1\n"},
        {"stream codes", "defaultmultistream=record\ndefaultsinglestream=sub",
         "defaultMultiStream=2\nbMultiStreamKnown=1\n"},
        {"life time", "life-time=10 min", "lifeTime=600\n"},
        {"video default h264", "video-default=h264", "videoFmt=1\n"},
        {"video default other", "video-default=x", "videoFmt=2\n"},
    };
    for (const auto& c : cases) {
        Login login;
        // Clears the presets from the constructor, which would otherwise show up in each expected
        // dump.
        login.r.defaultMultiStream = login.r.defaultSingleStream = 0;
        parse(std::string("0\nok\n") + c.lines + "\n", 0, 0, &login.r);
        EXPECT_EQ(device::dumpLoginRecord(login.r), c.dump) << c.name;
    }
}

TEST(LoginParser, VideoDefaultOnlyWhenTheFormatIsUnknown) {
    Login login;
    // With the format already given as 2 the key is skipped and the record stays at 0. With 255
    // the same key gives 1, as the table above shows.
    parse("video-default=h264\n", 0, 0, &login.r, [](auto& i) { i.videoFmt = 2; });
    EXPECT_EQ(login.r.videoFmt, 0);
}

// A complete login reply still returns 1 when there is nowhere to store it.
TEST(LoginParser, NullRecordIsTolerated) { EXPECT_EQ(parse(fixture("login_nvr.txt"), 0, 0, nullptr), 1); }

TEST(MachineParser, InputCounts) {
    struct Case {
        const char* value;
        // The counts match a value reduced to its low eight bits and then held to 1..64: 300 - 256
        // = 44, 256 becomes 0 and is raised to 1, and 65 is lowered to 64.
        int count;
    } cases[] = {{"0", 1}, {"8", 8}, {"65", 64}, {"256", 1}, {"300", 44}};
    for (const auto& c : cases) {
        _tagZKV_MACHINECGI m{};
        parse(std::string("0\nOK\nvideo.input.num=") + c.value + "\n", 1, 13, &m);
        EXPECT_EQ(m.videoInputs, c.count) << c.value;
    }
}

// ---------------------------------------------------------------------------------------------
// Capability rules.

TEST(CapabilityParser, ModesAndChannels) {
    struct Case {
        const char* name;
        uint16_t server;
        uint8_t hybrid;
        // Selects the slot in per-channel mode, where the suffix of a ptz key is ignored: ch5 with
        // sub 3 lands in ch[3]. Peripherals keys go by their suffix even then, so ch5 lands in
        // ch[5].
        int sub;
        const char* lines;
        // bValid=1 is expected in each row, including those whose keys are ignored, such as
        // channels 65 and 0.
        const char* dump;
    } cases[] = {
        {"per-channel mode ignores the device name, suffix of ptz uses c", 98, 0, 3,
         "devicename=x\ncapability.ptz.ch5=pan", "bValid=1\nch[3].bPan=1\n"},
        {"peripherals suffix is always used", 98, 0, 3, "capability.peripherals.ch5=led", "bValid=1\nch[5].bLED=1\n"},
        {"whole device follows the ptz suffix", 0, 0, 0, "capability.ptz.ch5=tilt", "bValid=1\nch[5].bTilt=1\n"},
        {"protocol before the device type changes nothing", 0, 0, 0, "capability.protocol.ch2=p-d", "bValid=1\n"},
        {"exact peripherals key only sets rere-dizi", 0, 0, 0, "capability.peripherals=reredizisecurity,led",
         "bValid=1\nbRereDiziSecurity=1\n"},
        {"channel outside 1..64 ignored", 0, 0, 0, "capability.ptz.ch65=pan\ncapability.peripherals.ch0=led", "bValid=1\n"},
        {"hybrid whole device", 0, 1, 0, "device=dvr", "bValid=1\nbRecorder=1\n"},
        {"hybrid channel", 0, 1, 2, "device=ipcam", "bValid=1\nch[2].deviceCode=26\n"},
        {"zirk channels hex", 0, 0, 0, "capability.zirk.channels=1f", "bValid=1\nwZirkChannels=31\n"},
        {"per-channel device id unless video server", 98, 0, 1, "device=video server\ndeviceid=5",
         "bValid=1\nch[1].bVideoServer=1\n"},
        {"unknown product id", 0, 0, 0, "networkid=zz9", "bValid=1\nwProductID=65534\n"},
        {"source type clears the mark", 0, 0, 0, "capability.video.sourcetype.ch3=analog",
         "bValid=1\n"},
    };
    for (const auto& c : cases) {
        Capability cap;
        parse(std::string("0\nOK\n") + c.lines + "\n", 10, 0, cap.r.get(), [&](auto& i) {
            i.wWebServerID = c.server;
            i.bHybridDVR = c.hybrid;
            i.parameter.cmd.subChannel = c.sub;
        });
        EXPECT_EQ(device::dumpCapabilityRecord(*cap.r), c.dump) << c.name;
    }
}

TEST(CapabilityParser, DeniedMenusAndRedirectSections) {
    Capability cap;
    // Denying the menu leaves the channel mask at 0 although the reply sets it.
    parse("0\nOK\ncapability.zirk.channels=1\n", 10, 0, cap.r.get(), [](auto& i) { i.deniedZirk = true; });
    EXPECT_EQ(cap.r->wZirkChannels, 0);
    Capability redirect;
    // Only keys inside a section count. The line after [/channel2] belongs to no channel, and 70
    // lies outside 1..64, so a single flag in ch[2] remains. No status lines are needed for this
    // action.
    EXPECT_EQ(parse("[channel2]\ncapability.function=ivs,lpr\n[/channel2]\ncapability.function=ivs\n"
                    "[channel70]\ncapability.function=ivs\n",
                    10, 45, redirect.r.get()),
              1);
    EXPECT_EQ(device::dumpCapabilityRecord(*redirect.r), "ch[2].bIVS=1\n");
}

TEST(CapabilityParser, HeapTextIsReusedWhenLongEnough) {
    Capability cap;
    parse("0\nOK\ncapability.mobile.icon=abcdef\n", 10, 0, cap.r.get());
    // The second text is shorter and is written into the same block, so a pointer kept from the
    // first parse then reads "xy".
    const char* first = cap.r->ch[0].pMobileIcon;
    parse("0\nOK\ncapability.mobile.icon=xy\n", 10, 0, cap.r.get());
    EXPECT_EQ(cap.r->ch[0].pMobileIcon, first);
    EXPECT_STREQ(cap.r->ch[0].pMobileIcon, "xy");
}

TEST(ZirkMenu, ItemsLabelsAndGroups) {
    Capability cap;
    CGICommand cmd;
    // Calls the key parser directly, without status test or line splitting. The items key creates
    // the nodes that later keys look up by name, so it comes first. The semicolon ends the list
    // entry, leaving "B" as the second name.
    ASSERT_TRUE(cmd.ParseCapabilityCGI2("Zirk.CH1.items", "A,B;x", cap.r.get()));
    // After the item name the key holds label, kind and value: Brightness, Bar and 5, with Bar
    // stored as type 6.
    ASSERT_TRUE(cmd.ParseCapabilityCGI2("Zirk.CH1.A.Brightness.Bar.5", "0~9", cap.r.get()));
    // An items key below A builds a child list under it, and each child must point back to its
    // parent.
    ASSERT_TRUE(cmd.ParseCapabilityCGI2("Zirk.CH1.A.items", "C", cap.r.get()));
    const auto* a = cap.r->ch[0].zirk.pItem;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->pName, "A");
    EXPECT_STREQ(a->pLabel, "Brightness");
    EXPECT_EQ(a->iValue, 5);
    EXPECT_EQ(a->type, 6);
    ASSERT_NE(a->pChild, nullptr);
    EXPECT_STREQ(a->pChild->pName, "C");
    EXPECT_EQ(a->pChild->pParent, a);
    ASSERT_NE(a->pNext, nullptr);
    EXPECT_STREQ(a->pNext->pName, "B");
}

TEST(ZirkMenu, KindAndValueRules) {
    struct Case {
        // A known kind with a value sets both fields. A further part after the value drops the
        // kind but keeps the number, so Bar.2.extra gives 0 and 2, while the unknown Dial.2 sets
        // neither.
        const char* key;
        int type, value;
    } cases[] = {
        {"Zirk.CH1.N.Label.switch.1", 4, 1},     {"Zirk.CH1.N.Label.Edit.3", 5, 3},
        {"Zirk.CH1.N.Label.Button", 0, 0},       {"Zirk.CH1.N.Label.Bar.2.extra", 0, 2},
        {"Zirk.CH1.N.Label.Dial.2", 0, 0},
    };
    for (const auto& c : cases) {
        Capability cap;
        CGICommand cmd;
        // Creates N, the node that the key under test fills in and that is read back below.
        cmd.ParseCapabilityCGI2("Zirk.CH1.items", "N", cap.r.get());
        cmd.ParseCapabilityCGI2(c.key, "v", cap.r.get());
        const auto* n = cap.r->ch[0].zirk.pItem;
        EXPECT_EQ(n->type, c.type) << c.key;
        EXPECT_EQ(n->iValue, c.value) << c.key;
    }
}

}  // namespace
