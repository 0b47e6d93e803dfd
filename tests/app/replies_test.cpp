// Login, capability and machine replies carried into the address-book entry: tables over reply
// texts parsed by the device parsers, and the read operations against the simulated device.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/LoginReplies.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "replies_support.h"
#include "session_support.h"
#include "tests/support/DevSim.h"

using namespace ZKV;
using testsupport::CapabilityRecord;
using testsupport::LoginRecord;

namespace {

const std::string kMac = "00:11:22:33:44:55";

std::string reply(std::initializer_list<const char*> lines) {
    std::string body = "0\nOK\n";
    for (const char* l : lines) body += std::string(l) + "\n";
    return body;
}

// Sets just the identifier and the name; other fields that a check reads are at their defaults
// unless the case's setup changes them.
std::shared_ptr<AddrItem> freshEntry() {
    auto e = std::make_shared<AddrItem>();
    e->setUuid("0f0e0d0c-0000-4000-8000-0000000000aa");
    e->setName("Yard");
    return e;
}

// Runs the clock of the test forward whenever a thread sleeps on it, so bounded waits end at once.
class ClockPump {
public:
    explicit ClockPump(compat::ManualClock& clock) : clock_(clock) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // Time moves in 500 ms steps and only after a waiter was seen, so the clock does
                // not run ahead between waits; the real sleep keeps the idle loop from spinning.
                if (clock_.waiterCount() > 0) clock_.advance(std::chrono::milliseconds(500));
                else std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~ClockPump() {
        // The flag comes before the join, or the loop would not end. The clock is held by
        // reference, so it must outlive the pump.
        stop_ = true;
        thread_.join();
    }

private:
    compat::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The order of the members matters: replies takes session and host, so it is built last and
// destroyed first. A new Fixture for a case keeps counters and name lists from leaking into the
// next one.
struct Fixture {
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    testsupport::RepliesHost host;
    LoginReplies replies{session, host};
};

}  // namespace

// --- The login application

struct LoginCase {
    const char* name;
    std::string body;
    std::function<void(AddrItem&, LoginReplies&)> setup;
    bool saveFlag;  // the caller's save flag on entry
    std::function<void(const AddrItem&, const _tagZKV_LOGINCGI&, const testsupport::RepliesHost&)> check;
    bool stable = true;  // a second application of the reply changes nothing
};

TEST(LoginReplyApplication, CarriesTheReplyIntoTheEntry) {
    // An entry already known as a recorder, with the MAC of the reply. 0xFFFE is 65534, the family
    // number that the capability cases use for a product the catalogue cannot place.
    auto recorderWithMac = [](AddrItem& e, LoginReplies&) {
        e.webServerID = 0xFFFE;
        e.isDVRServer = 1;
        e.setMacAddress(kMac);
    };
    const std::string dvr = "Product-Name=DVR 8CH";
    const std::string macLine = "MAC-Address=" + kMac;
    const LoginCase cases[] = {
        {"same MAC, no logo, recorder: the next login may skip the reads",
         reply({dvr.c_str(), macLine.c_str()}), recorderWithMac, false,
         [](const AddrItem& e, const _tagZKV_LOGINCGI&, auto&) {
             // Skipping needs the stored MAC to match, no logo path and no save pending; the next
             // two cases break these conditions.
             EXPECT_EQ(e.bSkipCGILogin, 1);
             EXPECT_EQ(e.bSupportMultiLogin, 0);
         }},
        {"same MAC with a logo path: no skipping",
         reply({dvr.c_str(), macLine.c_str(), "Logo=/logo/a.bmp,77"}), recorderWithMac, false,
         [](const AddrItem& e, auto&, auto&) { EXPECT_EQ(e.bSkipCGILogin, 0); }},
        {"a new MAC is stored; skipping only when nothing was to be saved yet",
         reply({macLine.c_str()}), [](AddrItem& e, LoginReplies&) { e.setMacAddress("aa:bb:cc:dd:ee:ff"); }, true,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.macAddress(), kMac);
             // The save flag was true on entry, so the new MAC is stored but the next login still
             // makes its reads.
             EXPECT_EQ(e.bSkipCGILogin, 0);
             EXPECT_EQ(e.bSupportMultiLogin, 2) << "a camera serves multi-device views";
         },
         false},  // the next login finds the MAC known and may skip
        {"a reply without MAC clears the stored one",
         reply({"Product-Name=IP Camera"}),
         [](AddrItem& e, LoginReplies&) {
             e.setMacAddress(kMac);
             e.bSkipCGILogin = 1;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.macAddress(), "");
             EXPECT_EQ(e.bSkipCGILogin, 0);
         }},
        {"recorder family 98 with record paths: stream path and resolution of a new id",
         reply({"Product-Name=NVR 16CH", "Product-ID=NVR", "RecordStreamSupport=yes", "Video-NbrOfSources=16",
                "Audio-NbrOfSources=0"}),
         [](AddrItem& e, LoginReplies&) {
             // The fresh entry is not of family 98 yet; the reply moves it there and brings new
             // stream values: with record paths, streamPath goes from 3 to 1 and resolution from 0
             // to 7.
             e.streamPath = 3;
             e.resolution = 0;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.webServerID, 98);
             EXPECT_EQ(e.isDVRServer, 1);
             EXPECT_EQ(e.supportStreamPath, 2);
             EXPECT_EQ(e.streamPath, 1);
             EXPECT_EQ(e.resolution, 7);
             EXPECT_EQ(e.videoSupportCH, 16);
             EXPECT_EQ(e.bSupportMultiLogin, 2);
             EXPECT_EQ(e.isAudioSupport, 0);
         }},
        {"family 98 without record paths falls back to the sub stream",
         reply({"Product-Name=NVR 16CH", "Product-ID=NVR"}),
         [](AddrItem& e, LoginReplies&) {
             // Already family 98, but this reply lacks RecordStreamSupport: supportStreamPath is 1
             // instead of 2, streamPath 1 becomes 0, the sub stream, and resolution 9 becomes 4.
             e.webServerID = 98;
             e.streamPath = 1;
             e.resolution = 9;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.supportStreamPath, 1);
             EXPECT_EQ(e.streamPath, 0);
             EXPECT_EQ(e.resolution, 4);
         }},
        {"hybrid recorder streaming like an NVR takes the device's single stream",
         reply({"Product-Name=Hybrid DVR 8CH", "DefaultMultiStream=sub", "DefaultSingleStream=record"}),
         [](AddrItem& e, LoginReplies&) {
             e.webServerID = 0xFFFE;
             e.isDVRServer = 1;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.bHybridDVR, 1);
             EXPECT_EQ(e.hybridLikeNVRStreamPath, 1);
             EXPECT_EQ(e.streamPath, 2);
         }},
        {"capability numbers: push and status notices; push off clears the device's push choice",
         reply({"Capability=0,80,0,0"}), [](AddrItem& e, LoginReplies&) { e.pushNotify = 2; }, false,
         [](const AddrItem& e, const _tagZKV_LOGINCGI& r, auto&) {
             // The fourth number is 0, so push is off and the stored choice 2 is cleared; the 80
             // in the second number still turns status notices on.
             EXPECT_EQ(r.bSpare16, 0);
             EXPECT_EQ(e.pushNotify, 0);
             EXPECT_EQ(e.isSupportSystemNotify, 1);
             EXPECT_EQ(e.ivsSupport, 0);
         }},
        {"capability numbers: push and analytics from the fourth number",
         reply({"Capability=0,0,0,a0"}), nullptr, false,
         [](const AddrItem& e, const _tagZKV_LOGINCGI& r, auto&) {
             // a0 is hexadecimal with two bits set, 80 and 20. Push and analytics both come on
             // from it, while the zero in the second number leaves status notices off.
             EXPECT_EQ(r.bSpare16, 1);
             EXPECT_EQ(e.ivsSupport, 1);
             EXPECT_EQ(e.isSupportSystemNotify, 0);
         }},
        {"property words stand in for the numbers; an OEM device gets no analytics",
         reply({"Properties-Option=push_notify,alert_msg,ivs,resolution_independent"}),
         [](AddrItem& e, LoginReplies&) { e.bOEMDevice = true; }, false,
         [](const AddrItem& e, const _tagZKV_LOGINCGI& r, auto&) {
             EXPECT_EQ(r.bSpare16, 1);
             EXPECT_EQ(e.isSupportSystemNotify, 1);
             // The words include ivs, which would give analytics; bOEMDevice keeps ivsSupport at 0
             // while the other words still count.
             EXPECT_EQ(e.ivsSupport, 0);
             EXPECT_EQ(e.resIndependent, 1);
         }},
        {"new capabilities: rules and arming for a supervisor; the arm state is read",
         reply({"User-Level=Supervisor", "NewCapabilities=0,4,80,0"}), nullptr, false,
         [](const AddrItem& e, auto&, const testsupport::RepliesHost& h) {
             EXPECT_EQ(e.supportScenario, 1);
             EXPECT_EQ(e.supportArm, 1);
             EXPECT_EQ(h.reloads, 1);
             // A supervisor who gains arming has the arm state queried once; in the next case
             // arming is lost, which reloads the table but queries nothing.
             EXPECT_EQ(h.armQueries, 1);
         }},
        {"arming below supervisor is withdrawn",
         reply({"User-Level=User", "NewCapabilities=0,4,0,0"}), [](AddrItem& e, LoginReplies&) { e.supportArm = 1; },
         false,
         [](const AddrItem& e, auto&, const testsupport::RepliesHost& h) {
             EXPECT_EQ(e.userLevelID, 2);
             EXPECT_EQ(e.userLevelStr(), "User");
             EXPECT_EQ(e.supportArm, 0);
             EXPECT_EQ(h.reloads, 1);
             EXPECT_EQ(h.armQueries, 0);
         }},
        {"short-name words of a recorder: bits and channel-by-channel login",
         reply({"Product-Name=NVR 16CH", "Product-ID=NVR", "Product-ShortName=v_multistream,v_dep_osd,v_only_vloss"}),
         nullptr, false,
         [](const AddrItem& e, auto&, auto&) {
             // The three words together set the bits 4, 64 and 32, which make 100.
             EXPECT_EQ(e.wProductShortName, 4 | 64 | 32);
             EXPECT_EQ(e.supportIndepLogin, 1);
             EXPECT_EQ(e.indepLogin, 1);
         }},
        {"a camera that gains audio inputs turns audio on; the active channel stays in range",
         reply({"Product-Name=IP Camera", "Audio-NbrOfSources=2"}),
         [](AddrItem& e, LoginReplies&) {
             // With 0 inputs before and 2 in the reply, avOption goes from 1 to 3. Channel 5 is
             // out of range, so the active channel becomes 1, the last index of two.
             e.audioSupportCH = 0;
             e.avOption = 1;
             e.audioActiveCH = 5;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.audioSupportCH, 2);
             EXPECT_EQ(e.avOption, 3);
             EXPECT_EQ(e.audioActiveCH, 1);
         }},
        {"a device that refuses mobile clients",
         reply({"Product-Name=Camera Box", macLine.c_str()}), [](AddrItem& e, LoginReplies&) { e.setMacAddress(kMac); },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.bNotSupport, 1);
             EXPECT_EQ(e.bSupportMultiLogin, 1);
             EXPECT_EQ(e.bSkipCGILogin, 0);
         }},
        {"OEM names and product ids of the name lists",
         reply({"OEM-Name=brand-b", "Product-ID=vx"}),
         [](AddrItem& e, LoginReplies& r) {
             // The lists belong to this case's own LoginReplies, so the other cases do not see
             // them. dlResolution starts at 3 to make its reset to 0 visible.
             r.nameLists.specialType2 = "brand-b";
             r.nameLists.forbidden8MHQNames = {"brand-b"};
             r.nameLists.vornProductID = "vx";
             e.dlResolution = 3;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.serverSpecialType, 2);
             EXPECT_TRUE(e.forbidden8MHQ());
             EXPECT_EQ(e.dlResolution, 0);
             EXPECT_EQ(e.bVornKind, 1);
         }},
        {"analytics event types are kept only with analytics support",
         reply({"AI_Support=1", "Event_Types=Face,Plate"}), nullptr, false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.supportAIFunc, 1);
             // The text is split at the comma, and the names come out in lower case although the
             // device sent capitals.
             EXPECT_EQ(e.eventTypeArr(), (std::vector<std::string>{"face", "plate"}));
         }},
        {"a JPEG-stream device has no audio and streams Motion JPEG",
         reply({"Audio-NbrOfSources=2", "Video-Default=H264"}),
         [](AddrItem& e, LoginReplies&) {
             // Family 8 overrules the reply: two audio inputs and H264 are announced, but avOption
             // falls from 3 to 1 and the codec becomes 3, Motion JPEG.
             e.webServerID = 8;
             e.avOption = 3;
         },
         false,
         [](const AddrItem& e, auto&, auto&) {
             EXPECT_EQ(e.videoFMT, 3);
             EXPECT_EQ(e.avOption, 1);
             EXPECT_EQ(e.isAudioSupport, 0);
             EXPECT_EQ(e.isDVRServer, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto entry = freshEntry();
        if (c.setup) c.setup(*entry, f.replies);
        LoginRecord record(c.body);
        bool saveFlag = c.saveFlag;
        f.replies.parseLoginCGIData(entry, &record.r, &saveFlag);
        c.check(*entry, record.r, f.host);
        if (c.stable) {
            // The return value tells whether the entry changed. Applying the same record again
            // must find everything in place, or each login with a save pending would post another
            // save.
            EXPECT_FALSE(f.replies.parseLoginCGIData(entry, &record.r, &saveFlag));
        }
    }
}

TEST(LoginReplyApplication, NameChecks) {
    app::LoginNameLists lists;
    // Three outcomes are possible in the table: 1 for a customer suffix, -64 for either refused
    // suffix and 0 for the rest; maker-ry m100 names an exempt model and gets 0.
    lists.customerSuffixes = {"-ca", "-cb"};
    lists.refusedSuffix = "-rx";
    lists.refusedSuffix2 = "-ry";
    lists.exemptModels = {"m100"};
    const struct {
        const char* name;
        int expected;
    } cases[] = {{"", 0}, {"maker-ca", 1}, {"maker-rx", -64}, {"maker-ry", -64}, {"maker-ry m100", 0}, {"maker", 0}};
    for (const auto& c : cases) EXPECT_EQ(app::checkOEMName(c.name, lists), c.expected) << c.name;
    // Called without lists, so the default ones apply; -rx is refused above only because this test
    // put it on its own list.
    EXPECT_EQ(app::checkOEMName("anything-rx"), 0) << "the program's lists refuse nobody";
}

// --- The capability application

struct CapabilityCase {
    const char* name;
    std::string body;
    std::function<void(AddrItem&)> setup;
    std::function<void(const AddrItem&)> check;
};

TEST(CapabilityReplyApplication, CarriesTheReplyIntoTheEntry) {
    const CapabilityCase cases[] = {
        {"the whole capability reply of a recorder", testsupport::readFile(VM_SOURCE_DIR "/tests/device/fixtures/capability_whole.txt"),
         [](AddrItem& e) {
             e.resolution = 0;
             e.setResList("vga");
         },
         [](const AddrItem& e) {
             EXPECT_EQ(e.bCapValid, 1);
             EXPECT_EQ(e.deviceName(), "front office");
             EXPECT_EQ(e.isDVRServer, 1);
             EXPECT_EQ(e.resList(), "");
             EXPECT_EQ(e.resolution, 7) << "a recorder with mobile resolutions starts on the large one";
             EXPECT_EQ(e.videoSupportCH, 64);
             EXPECT_EQ(e.audioSupportCH, 2);
             EXPECT_EQ(e.chVideoFormat(), "h.264");
             EXPECT_EQ(e.chMobileFormat(), "mjpeg");
             EXPECT_EQ(e.videoFMT, 3) << "the mobile format decides the codec";
             EXPECT_EQ(e.bMobileRes, 1);
             EXPECT_EQ(e.bVideoTimestamp, 1);
         }},
        {"no device name empties the stored one", reply({"Device=IPCAM"}),
         [](AddrItem& e) { e.setDeviceName("Old"); }, [](const AddrItem& e) { EXPECT_EQ(e.deviceName(), ""); }},
        {"a name that differs only in case is kept", reply({"DeviceName=GATE"}),
         [](AddrItem& e) { e.setDeviceName("Gate"); }, [](const AddrItem& e) { EXPECT_EQ(e.deviceName(), "Gate"); }},
        {"a resolution list with vga gives vga", reply({"Device=IPCAM", "Capability.Video.Resolution=QVGA,VGA"}),
         [](AddrItem& e) { e.resolution = 0; },
         [](const AddrItem& e) {
             // With 0 stored, a resolution is picked from the list: 7 for vga here, 9 for d1 in
             // the next case. The list itself is kept in lower case.
             EXPECT_EQ(e.resolution, 7);
             EXPECT_EQ(e.resList(), "qvga,vga");
         }},
        {"a list with d1 but no vga gives d1", reply({"Device=IPCAM", "Capability.Video.Resolution=CIF,D1"}),
         [](AddrItem& e) { e.resolution = 0; }, [](const AddrItem& e) { EXPECT_EQ(e.resolution, 9); }},
        {"a resolution outside the list is dropped", reply({"Device=IPCAM", "Capability.Video.Resolution=CIF,D1"}),
         [](AddrItem& e) { e.resolution = 15; }, [](const AddrItem& e) { EXPECT_EQ(e.resolution, 9); }},
        {"a recorder without mobile resolutions streams the default", reply({"Device=DVR"}),
         [](AddrItem& e) { e.resolution = 4; },
         [](const AddrItem& e) {
             EXPECT_EQ(e.resolution, 0);
             EXPECT_EQ(e.videoSupportCH, 1) << "the unknown family has one channel";
         }},
        {"profiles: a stored profile past the count falls back",
         reply({"Device=IPCAM", "Capability.Function=profile", "Capability.Video.Profile.Count=2"}),
         [](AddrItem& e) {
             e.supportProfile = 1;
             // Two profiles are announced, so a stored index of 5 is out of range and 1 takes its
             // place.
             e.profileIndex = 5;
             e.profileMode = 1;
         },
         [](const AddrItem& e) {
             EXPECT_EQ(e.supportProfile, 1);
             EXPECT_EQ(e.profileIndex, 1);
         }},
        // The product catalogue knows no model yet: every "ID" reads as 65534.
        {"family 98 survives a reply that names no product", reply({"Device=NVR"}),
         [](AddrItem& e) { e.webServerID = 98; }, [](const AddrItem& e) { EXPECT_EQ(e.webServerID, 98); }},
        {"family 98 survives a product the catalogue cannot place", reply({"Device=NVR", "ID=nv4"}),
         [](AddrItem& e) { e.webServerID = 98; }, [](const AddrItem& e) { EXPECT_EQ(e.webServerID, 98); }},
        {"another family takes the product code, none included", reply({"Device=DVR"}),
         [](AddrItem& e) { e.webServerID = 65534; }, [](const AddrItem& e) { EXPECT_EQ(e.webServerID, 0); }},
        {"another family takes an unplaced product as 65534", reply({"Device=IPCAM", "NetworkID=zz9"}),
         [](AddrItem& e) { e.webServerID = 60; }, [](const AddrItem& e) { EXPECT_EQ(e.webServerID, 65534); }},
        {"no audio inputs turns audio off", reply({"Device=IPCAM"}),
         [](AddrItem& e) {
             e.audioSupportCH = 0;
             e.avOption = 3;
         },
         [](const AddrItem& e) {
             EXPECT_EQ(e.isAudioSupport, 0);
             EXPECT_EQ(e.avOption, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reply() puts in at least its two status lines, so an empty body could only come from the
        // fixture file.
        ASSERT_FALSE(c.body.empty());
        auto entry = freshEntry();
        if (c.setup) c.setup(*entry);
        CapabilityRecord record(c.body);
        ASSERT_EQ(record.c.bValid, 1);
        // The result tells whether the entry changed, so every case has to alter at least one
        // field; the same record applied again then returns false.
        EXPECT_TRUE(parseCapabilityCGI(*entry, record.c));
        c.check(*entry);
        EXPECT_FALSE(parseCapabilityCGI(*entry, record.c)) << "a second application changes nothing";
    }
}

// --- The machine application

TEST(MachineReplyApplication, CarriesTheReplyIntoTheEntry) {
    const struct {
        const char* name;
        std::string body;
        // What the read returned: 1 for a reply, -1 for a failed read, which the cases pair with
        // an empty body.
        int result;
        std::function<void(AddrItem&)> setup;
        std::function<void(const AddrItem&, const _tagZKV_MACHINECGI&)> check;
    } cases[] = {
        {"the machine reply", testsupport::readFile(VM_SOURCE_DIR "/tests/device/fixtures/machine.txt"), 1,
         [](AddrItem& e) {
             // The loop hands the family and codec set here to the parser as well, so they shape
             // the record and not just the entry.
             e.webServerID = 85;
             e.videoFMT = 1;
         },
         [](const AddrItem& e, const _tagZKV_MACHINECGI& m) {
             EXPECT_EQ(e.videoFMT, 2);
             EXPECT_EQ(e.audioSupportCH, m.audioInputs);
             EXPECT_EQ(e.videoMode, m.resolutionClass);
             EXPECT_EQ(e.bNeedCompose2Field, 1);
         }},
        {"a recorder defaulting to H.264 composes no fields",
         reply({"Video.Format=H.264", "Video.Format.Default=H.264", "Video.Input.Num=4"}), 1,
         [](AddrItem& e) {
             e.isDVRServer = 1;
             e.videoFMT = 1;
         },
         [](const AddrItem& e, const _tagZKV_MACHINECGI& m) {
             EXPECT_EQ(m.bDefaultMatch, 0);
             EXPECT_EQ(e.bNeedCompose2Field, 0);
             EXPECT_EQ(e.videoSupportCH, 4);
         }},
        {"an unknown codec is taken from the format list",
         reply({"Video.Format=MJPEG,MPEG4", "Video.Input.Num=1"}), 1, nullptr,
         [](const AddrItem& e, auto&) { EXPECT_EQ(e.videoFMT, 2); }},
        {"a failed read of family 35 in MPEG-4 composes fields", "", -1,
         [](AddrItem& e) {
             // A failed read brings no facts, so the family number decides: 35 in MPEG-4, codec 2,
             // composes fields and has audio, and the stored channel count of 1 stays.
             e.webServerID = 35;
             e.videoFMT = 2;
             e.videoSupportCH = 1;
         },
         [](const AddrItem& e, auto&) {
             EXPECT_EQ(e.bNeedCompose2Field, 1);
             EXPECT_EQ(e.videoSupportCH, 1);
             EXPECT_EQ(e.isAudioSupport, 1) << "family 35 has audio";
         }},
        {"no audio inputs on a family with audio keeps audio", reply({"Audio.Input.Num=0"}), 1,
         [](AddrItem& e) {
             // Starting from 0, the 1 expected below shows that the family overrules the zero
             // inputs in the reply.
             e.webServerID = 35;
             e.isAudioSupport = 0;
         },
         [](const AddrItem& e, auto&) { EXPECT_EQ(e.isAudioSupport, 1); }},
        {"no audio anywhere turns audio off", "", -1,
         [](AddrItem& e) {
             e.webServerID = 22;
             e.audioSupportCH = 0;
             e.avOption = 3;
         },
         [](const AddrItem& e, auto&) {
             EXPECT_EQ(e.isAudioSupport, 0);
             EXPECT_EQ(e.avOption, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = freshEntry();
        if (c.setup) c.setup(*entry);
        _tagZKV_MACHINECGI m{};
        // The setup has to run before this, since the parser gets the entry's family and codec.
        // For an empty body the record stays all zero, as the stand for a failed read.
        if (!c.body.empty()) {
            ASSERT_EQ(testsupport::parseReply(1, 13, c.body, &m, entry->webServerID, entry->videoFMT), 1);
        }
        parseMachineCGI(*entry, c.result, &m);
        c.check(*entry, m);
    }
}

// --- The reads against the simulated device

namespace {

// Three programs of one recorder behind one user and password. OEM-Name=maker-rx passes under the
// default name lists, until the login test puts -rx on the refused ones. The machine route is
// bound to the action get_capability.
const char* kDeviceRoutes = R"({"http": {
  "auth": {"user": "admin", "password": "secret"},
  "routes": [
    {"path": "/Login.cgi", "body_lines": ["0", "OK", "Product-Name=DVR 8CH", "Video-NbrOfSources=8",
      "MAC-Address=00:11:22:33:44:55", "Mobile-DownloadEvent=motion,alarm", "Event_Types=Face",
      "PushVideo-Method=direct", "RecordStreamSupport=yes", "OEM-Name=maker-rx"]},
    {"path": "/cgi-bin/nobody/Machine.cgi", "action": "get_capability", "body_lines": [
      "0", "OK", "Video.Format=H.264", "Video.Format.Default=H.264", "Video.Input.Num=8", "Audio.Input.Num=2"]},
    {"path": "/cgi-bin/nobody/Capability.cgi", "body_lines": ["0", "OK", "Device=DVR", "DeviceName=Lobby",
      "Capability.Video.Input.Channel=8", "Capability.Video.MobileFormat=H.264"]}
  ]}})";

// connectMethod 1 reaches the simulated device directly on the loopback address. In the rejection
// cases kind 0 is an entry by address, 1 an own cloud device and 2 a shared one.
std::shared_ptr<AddrItem> entryFor(const testsupport::DevSim& sim, uint8_t kind = 0) {
    auto e = testsupport::makeEntry(kind, "127.0.0.1", sim.port());
    e->connectMethod = 1;
    return e;
}

}  // namespace

TEST(LoginRead, AppliesTheReplyAndKeepsOrFreesItsTexts) {
    testsupport::DevSim sim(kDeviceRoutes);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Fixture f;
    // Set up before the first read, so the last loop sees what all the logins wrote and can check
    // that the password is in none of it.
    compat::LogCapture log;

    // Without a caller's record the read keeps what the program needs and frees the rest.
    auto entry = entryFor(sim);
    bool saveFlag = false;
    // The flag comes in false, so the change is reported through it and no save is posted; the
    // count of 1 after the next read confirms this.
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, &saveFlag, nullptr), 1);
    EXPECT_TRUE(saveFlag);
    EXPECT_EQ(entry->permissionStatus, 1);
    EXPECT_EQ(entry->macAddress(), kMac);
    EXPECT_EQ(entry->pushMethod, 1);
    EXPECT_EQ(entry->bRecordStreamSupport, 1);
    // This text is not read from the entry but from program-wide state, which outlasts the record
    // of the read.
    EXPECT_EQ(mobileDownloadEvent(), "motion,alarm");

    // With a save flag already set, a change posts the save; no change posts nothing.
    saveFlag = true;
    // With the MAC emptied, the next read learns it again while a save is pending: it is stored
    // and save 1 is posted. The read after that finds the MAC known and sets bSkipCGILogin, which
    // is itself a change and posts save 2. The one after that changes nothing.
    entry->setMacAddress("");
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, &saveFlag, nullptr), 1);
    EXPECT_EQ(f.host.saves, 1);
    EXPECT_EQ(entry->bSkipCGILogin, 0) << "a MAC learnt with a save pending is not trusted yet";
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, &saveFlag, nullptr), 1);
    EXPECT_EQ(entry->bSkipCGILogin, 1);
    EXPECT_EQ(f.host.saves, 2);
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, &saveFlag, nullptr), 1);
    EXPECT_EQ(f.host.saves, 2) << "nothing changed, nothing saved";

    // The caller's record receives the texts and frees them.
    _tagZKV_LOGINCGI record{};
    // A null save flag is accepted. The record belongs to the caller, who must free its texts once
    // the read has filled them.
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, nullptr, &record), 1);
    ASSERT_NE(record.pEventTypes, nullptr);
    EXPECT_STREQ(record.pEventTypes, "face");
    freeLoginRecord(&record);

    // An OEM name of the refused list ends the login.
    f.replies.nameLists.refusedSuffix = "-rx";
    // -64 is the code checkOEMName gives for a refused suffix, and permissionStatus, 1 after the
    // first read, goes back to 0.
    EXPECT_EQ(f.replies.readLoginCGI(entry, false, nullptr, nullptr), -64);
    EXPECT_EQ(entry->permissionStatus, 0);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(LoginRead, RejectedCloudEntryAsksTheCloudOnce) {
    // An entry by address keeps the plain rejection, -2. The cloud's -15 turns it into -38 and its
    // -16 into -39, but -16 counts only for the shared device, kind 2; the own device stays at -2.
    // With 0 the login is tried once more.
    const struct {
        const char* name;
        uint8_t kind;
        int verdict;
        int expected;
        int asks;
    } cases[] = {
        {"address entry: no cloud question", 0, 0, -2, 0},
        {"device not found", 1, -15, -38, 1},
        {"device no longer shared", 2, -16, -39, 1},
        {"own device with -16", 1, -16, -2, 1},
        {"the cloud confirms: one more login", 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Answers 401 to the first login and OK to the second. It is built anew for each case, so
        // each starts with the rejection; only the confirmed entry gets as far as the second
        // answer.
        testsupport::DevSim device(R"({"http": {"routes": [{"path": "/Login.cgi", "responses": [
            {"status": 401, "body": "401 Unauthorized\n"}, {"body": "0\nOK\nProduct-Name=IP Camera\n"}]}]}})");
        ASSERT_TRUE(device.ok()) << device.error();
        auto entry = entryFor(device, c.kind);
        f.host.cloudVerdict = c.verdict;
        EXPECT_EQ(f.replies.readLoginCGI(entry, false, nullptr, nullptr), c.expected);
        EXPECT_EQ(f.host.cloudAsks, c.asks);
    }
}

TEST(LoginRead, WaitsOnOtherPartsAreBounded) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    // Built after the clock and before the Fixture, so it still moves time while the Fixture is
    // destroyed, and its thread ends before the clock does.
    ClockPump pump(clock);
    Fixture f;
    // A timeline search that never ends: the login gives up instead of waiting for ever.
    auto entry = testsupport::makeEntry(1, "127.0.0.1", testsupport::closedPort());
    entry->connectMethod = 3;
    entry->cloudPBTConnecting = 1;
    // The host keeps answering 1 and nothing lowers it, so only a limit inside the login can end
    // the wait. More than ten questions show that it polled.
    f.host.timelineSearches = 1;
    EXPECT_EQ(f.replies.readLoginCGI(entry, true, nullptr, nullptr), -1);
    EXPECT_EQ(entry->noCloseNATTofPBT, 1);
    EXPECT_GT(f.host.timelineAsks, 10);
}

TEST(CapabilityRead, AppliesOrFallsBackToDefaults) {
    testsupport::DevSim sim(kDeviceRoutes);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Fixture f;
    auto entry = entryFor(sim);
    entry->videoSupportCH = 8;
    _tagZKV_Capability cap{};
    bool saveFlag = false;
    EXPECT_EQ(f.replies.readCapabilityCGI(entry, &cap, &saveFlag), 1);
    freeCapabilityRecord(&cap);
    EXPECT_TRUE(saveFlag);
    EXPECT_EQ(entry->bCapValid, 1);
    // The device sends Lobby; the name reaches the entry in lower case.
    EXPECT_EQ(entry->deviceName(), "lobby");

    // A device without the capability program: the entry's capability settings are reset.
    testsupport::DevSim bare(R"({"http": {"routes": [], "default": {"status": 404, "body": "no\n"}}})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    // The same entry now goes to a device that answers 404. The values set next differ from the
    // expected ones, so each reset below can be seen.
    entry->setPort(std::to_string(bare.port()));
    entry->supportProfile = 1;
    entry->profileIndex = 1;
    entry->resolution = 7;
    entry->setChMobileFormat("h264");
    // The texts were freed above, so the record is emptied before it is used again; old pointers
    // could otherwise reach the second free.
    cap = {};
    saveFlag = false;
    EXPECT_NE(f.replies.readCapabilityCGI(entry, &cap, &saveFlag), 1);
    freeCapabilityRecord(&cap);
    // The reset counts as a change to save, although the read itself failed.
    EXPECT_TRUE(saveFlag);
    EXPECT_EQ(entry->bCapValid, 0);
    EXPECT_EQ(entry->supportProfile, 0);
    EXPECT_EQ(entry->profileIndex, 3);
    EXPECT_EQ(entry->resolution, 0);
    EXPECT_EQ(entry->chMobileFormat(), "");
    EXPECT_EQ(entry->deviceName(), "");
}

TEST(MachineRead, SecondEntryGetsTheSameRecord) {
    testsupport::DevSim sim(kDeviceRoutes);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Fixture f;
    auto recorder = entryFor(sim);
    recorder->isDVRServer = 1;
    recorder->videoFMT = 1;
    // The camera is given no address of the simulator, so its 8 channels can come only from the
    // recorder's reply.
    auto camera = freshEntry();
    camera->videoFMT = 1;
    bool first = false, second = false;
    EXPECT_EQ(f.replies.readMachineCGI(recorder, &first, camera, &second), 1);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(recorder->videoSupportCH, 8);
    EXPECT_EQ(camera->videoSupportCH, 8);
    // The recorder's application cleared the default match before the camera saw the record.
    EXPECT_EQ(recorder->bNeedCompose2Field, 0);
    EXPECT_EQ(camera->bNeedCompose2Field, 0);
    auto requests = sim.captured();
    ASSERT_EQ(requests.size(), 1u) << "one request serves both entries";
    EXPECT_NE(requests[0].find("Machine.cgi?action=get_capability"), std::string::npos) << requests[0];
}
