// The live state records: resetting frees everything a record owns (AddressSanitizer reports a
// leak or a double free), the session's replies land in the right fields, and the look-ups find
// the record of the device shown on the phone, in a multi-device view and on a tablet tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "decode/view/TileTouchRules.h"
#include "live/view/LiveInfo.h"
#include "live_view_support.h"
#include "tests/live/view/pad_test_support.h"

using namespace liveviewtest;

namespace {

// The copy comes from new[] with room for the terminator, so whoever ends up owning it has to
// release it with delete[]. The helpers below hand these texts to a record and keep no pointer of
// their own.
char* heapText(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

// The empty braces leave pNext, pChild and pOption null, so a node ends its list until a caller
// links something to it. Each node owns three separate texts besides itself.
ZKV::_tagZKV_ZirkItem* zirkNode(const char* name) {
    auto* node = new ZKV::_tagZKV_ZirkItem{};
    node->pName = heapText(name);
    node->pLabel = heapText("label");
    node->pOptions = heapText("a,b");
    return node;
}

// A menu of two top-level nodes; the first has two children, the second of which has an
// option chain of two.
ZKV::_tagZKV_ZirkItem* zirkMenu() {
    // Six nodes with three texts each make 24 allocations, all reachable only through the first
    // node. A release that skips one kind of link, whether next, child or option, leaves some of
    // them behind.
    ZKV::_tagZKV_ZirkItem* first = zirkNode("image");
    first->pNext = zirkNode("exposure");
    first->pChild = zirkNode("brightness");
    first->pChild->pNext = zirkNode("mode");
    first->pChild->pNext->pOption = zirkNode("auto");
    first->pChild->pNext->pOption->pNext = zirkNode("manual");
    return first;
}

// Gives the record every kind of owned part and a marker in a plain field.
void fillOwned(app::_tagZKV_LiveCH& record, int marker) {
    // The record must be freshly reset, because the pointers below are overwritten without freeing
    // what they held. Rows 0, 17 and 63 lie far apart, so a release that walks only the first rows
    // is noticed.
    ZKV::_tagZKV_Capability& cap = record.capability;
    for (int row : {0, 17, 63}) {
        cap.ch[row].pMobileIcon = heapText("icon");
        cap.ch[row].pMotionArea = heapText("motion");
        cap.ch[row].pMaskArea = heapText("mask");
        cap.ch[row].zirk.pItem = zirkMenu();
    }
    // Each new node goes to the front and takes the old head as its next, which needs the head to
    // be null before the first round. The door list below is built the same way.
    for (int i = 0; i < 3; ++i) {
        auto* alarm = new ZKV::_tagZKV_AlarmItem{};
        alarm->pName = heapText("relay");
        alarm->pNext = cap.pAlarmItem;
        cap.pAlarmItem = alarm;
    }
    for (int i = 0; i < 2; ++i) {
        auto* door = new ZKV::_tagZKV_DoorItem{};
        door->pName = heapText("door");
        door->pID = heapText("id");
        door->pUpTitle = heapText("up");
        door->pDownTitle = heapText("down");
        door->pStopTitle = heapText("stop");
        door->pOpenTitle = heapText("open");
        door->pNext = cap.pDoorItem;
        cap.pDoorItem = door;
    }
    cap.pWiFiChannel = heapText("1,2,3");
    record.dvrText = heapText("recorder text");
    // The marker tells a record that was left alone from one that was changed. Quality is set to 0
    // because a reset record has 2, so the reset must write that field as well as clear the rest.
    record.liveValue = marker;
    record.quality = 0;
}

// A reset record is all zero bytes except quality, which is 2, so every owned pointer has to be
// null too. A new field with a default other than zero must also be set here, or each reset record
// will look wrong.
bool isReset(const app::_tagZKV_LiveCH& record) {
    app::_tagZKV_LiveCH expected;
    // memcmp also compares the padding between fields, so the expected record is cleared with
    // memset, which sets those bytes too; an initializer need not.
    std::memset(&expected, 0, sizeof expected);
    expected.quality = 2;
    return std::memcmp(&record, &expected, sizeof record) == 0;
}

// Members are destroyed in reverse order, so the view goes first, while the decode table whose
// records it was given as a raw pointer still exists. Keep the view declared after the table.
class LiveInfo : public ::testing::Test {
protected:
    void SetUp() override { view = std::make_shared<VideoViewController>(host, table.records.get()); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
};

// The index counts from 1 and 0 stands for all records, so index 3 clears record 2 and index 17
// lies past the end. Every case fills all 16 records and then checks all 16, which also catches a
// reset that reaches a neighbour.
TEST_F(LiveInfo, ResetFreesWhatARecordOwnsAndTouchesOnlyTheRecordsAsked) {
    struct Case {
        const char* name;
        int index;
        std::vector<int> resetRecords;
    };
    const Case cases[] = {
        {"index 0 resets all 16", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"index 3 resets record 2 only", 3, {2}},
        {"index 16 resets the last one", 16, {15}},
        {"index 17 resets nothing", 17, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope drops this handle before resetLiveInfo runs, so the reset does not
            // work on a block the test is still holding.
            auto block = view->pCurrentLiveInfo();
            for (int i = 0; i < app::kLiveInfoRecords; ++i) {
                // Records the previous case did not reset are still full, and fillOwned would
                // overwrite their pointers. Freeing them first keeps the test itself from leaking.
                liveview::resetLiveCH(block->ch[i]);
                fillOwned(block->ch[i], 100 + i);
            }
        }
        view->resetLiveInfo(c.index);
        auto block = view->pCurrentLiveInfo();
        for (int i = 0; i < app::kLiveInfoRecords; ++i) {
            const bool wanted = std::find(c.resetRecords.begin(), c.resetRecords.end(), i) != c.resetRecords.end();
            EXPECT_EQ(isReset(block->ch[i]), wanted) << "record " << i;
            if (!wanted) {
                // Not being reset is not enough: the marker must still be the record's own, for
                // example 105 in record 5.
                EXPECT_EQ(block->ch[i].liveValue, 100 + i);
            }
        }
    }
    // The records still filled are released with the view (a leak would fail the run).
}

// The phone reset moves the single index from 5 back to 0 and leaves sound off. With the host
// reporting a tablet, the same view turns sound on, even when only one record is reset.
TEST_F(LiveInfo, ResetSetsTheViewDefaultsOfPhoneAndTablet) {
    view->curSingleIndex = 5;
    view->resetLiveInfo(0);
    EXPECT_EQ(view->curSingleIndex, 0);
    EXPECT_FALSE(view->bAudioOn);
    host->pad = true;
    view->resetLiveInfo(2);
    EXPECT_TRUE(view->bAudioOn);
}

// Each case prepares the device entry, the reply and record 4, passes the reply through
// setLiveInfo, then checks the record. The first argument selects what the data pointer means: 0
// is a login reply, and 5 must change nothing.
TEST_F(LiveInfo, SessionRepliesLandInTheRecord) {
    struct Case {
        const char* name;
        int kind;
        std::function<void(AddrItem&, ZKV::_tagZKV_LOGINCGI&, app::_tagZKV_LiveCH&)> prepare;
        std::function<void(const app::_tagZKV_LiveCH&)> check;
    };
    const Case cases[] = {
        {"infinite life time leaves no life timer", 0, [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) { l.lifeTime = 0; },
         [](const app::_tagZKV_LiveCH& r) { EXPECT_EQ(r.lifeTime, 0); }},
        {"life time and remaining time from the reply", 0,
         [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) { l.lifeTime = 3600; },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_EQ(r.lifeTime, 3600);
             EXPECT_EQ(r.remainTime, 3600);
         }},
        {"a second reply keeps a life time already set", 0,
         [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH& r) {
             // The record's 600 must survive the reply's 86400, so a life time is taken from a
             // reply only while the record has none.
             r.lifeTime = 600;
             l.lifeTime = 86400;
         },
         [](const app::_tagZKV_LiveCH& r) { EXPECT_EQ(r.lifeTime, 600); }},
        {"a shared device gets its share time", 0,
         [](AddrItem& a, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) {
             // With connectMethod 1 the share time of 1800 replaces the reply's 3600, in both the
             // life time and the remaining time.
             a.deviceKind = 2;
             a.shareTime = 1800;
             a.connectMethod = 1;
             l.lifeTime = 3600;
         },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_EQ(r.lifeTime, 1800);
             EXPECT_EQ(r.remainTime, 1800);
         }},
        {"a shared device over the relay keeps the reply's life time", 0,
         [](AddrItem& a, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) {
             a.deviceKind = 2;
             a.shareTime = 1800;
             // This entry differs from the one in the case before only in how it is connected:
             // connectMethod 3 with nattUsingMethod 1. That alone makes the reply's 3600 win over
             // the share time of 1800.
             a.connectMethod = 3;
             a.nattUsingMethod = 1;
             l.lifeTime = 3600;
         },
         [](const app::_tagZKV_LiveCH& r) { EXPECT_EQ(r.lifeTime, 3600); }},
        {"texts copied when given, kept when empty", 0,
         [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH& r) {
             // The name is put in the record while the reply's own stays empty from its zero
             // initialization, so a copy without a check for empty text would erase it.
             std::strcpy(r.oemName, "kept");
             std::strcpy(l.chFirmwareVersion, "2.1.0");
             std::strcpy(l.chVlossList, "1,4");
             l.bPAL = 1;
         },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_STREQ(r.firmwareVersion, "2.1.0");
             EXPECT_STREQ(r.oemName, "kept");
             EXPECT_STREQ(r.vlossList, "1,4");
             EXPECT_TRUE(r.bPAL);
         }},
        {"a supervisor's covert unlock clears the covert mask", 0,
         [](AddrItem& a, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH& r) {
             // User level 0 is allowed the unlock, so the mask 0x5, which covers channels 1 and 3,
             // drops to 0. The next case sends the same unlock with level 3, and both the flag and
             // the mask stay as they were.
             a.userLevelID = 0;
             r.covertMask = 0x5;
             l.bCovertUnlock = 1;
             l.bBuild20170511 = 1;
         },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_EQ(r.bCovertUnlock, 1);
             EXPECT_EQ(r.bNewBuild, 1);
             EXPECT_EQ(r.covertMask, 0);
         }},
        {"a guest gets no covert unlock", 0,
         [](AddrItem& a, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH& r) {
             a.userLevelID = 3;
             r.covertMask = 0x5;
             l.bCovertUnlock = 1;
         },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_EQ(r.bCovertUnlock, 0);
             EXPECT_EQ(r.covertMask, 0x5);
         }},
        {"without the device's loss picture the view marks loss itself", 0,
         [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) {
             // The flag is turned round on its way into the record: support 0 in the reply becomes
             // bVlossShown 1.
             l.bVlossImageSupport = 0;
             l.downloadMethod = 2;
             l.bAlarmOutControl = 1;
             l.bOEMFlag = 1;
         },
         [](const app::_tagZKV_LiveCH& r) {
             EXPECT_EQ(r.bVlossShown, 1);
             EXPECT_EQ(r.downloadMethod, 2);
             EXPECT_EQ(r.bAlarmOutCtrl, 1);
             EXPECT_EQ(r.bOEMDevice, 1);
         }},
        {"kind 5 is ignored", 5, [](AddrItem&, ZKV::_tagZKV_LOGINCGI& l, app::_tagZKV_LiveCH&) { l.lifeTime = 60; },
         [](const app::_tagZKV_LiveCH& r) { EXPECT_EQ(r.lifeTime, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share record 4 of one view, so it is reset first; otherwise a life time left
        // by one case would be kept by the next.
        view->resetLiveInfo(4);
        auto item = makeDevice("cam");
        ZKV::_tagZKV_LOGINCGI login{};
        {
            // The handle is released at the end of this scope, before setLiveInfo works on the
            // same record.
            auto record = view->liveInfoRecord(4);
            ASSERT_TRUE(record);
            c.prepare(*item, login, *record);
        }
        view->setLiveInfo(c.kind, item, &login, 4);
        c.check(*view->liveInfoRecord(4));
    }
}

// For kind 3 the data depends on the device: a recorder entry comes with a whole DVRDATA, a camera
// entry with just a 16-bit address. Passing one with the other's entry would make the call read
// the wrong type. Kind -1 carries the recorder text.
TEST_F(LiveInfo, PTZDataOfRecordersAndCamerasAndTheRecorderText) {
    auto recorder = makeDevice("nvr", 1);
    auto camera = makeDevice("cam", 0);
    ZKV::_tagZKV_DVRDATA dvr{};
    dvr.misc.hostID = 7;
    dvr.device.count = 16;
    view->setLiveInfo(3, recorder, &dvr, 1);
    {
        auto r = view->liveInfoRecord(1);
        // The recorder's PTZ protocol becomes 27 and its address is the hostID 7 from the data;
        // the camera below gets protocol 26 and the address 3.
        EXPECT_EQ(r->ptzProtocol, 27);
        EXPECT_EQ(r->ptzAddress, 7);
        EXPECT_EQ(r->dvrData.device.count, 16);
    }
    const int16_t address = 3;
    view->setLiveInfo(3, camera, &address, 2);
    {
        auto r = view->liveInfoRecord(2);
        EXPECT_EQ(r->ptzProtocol, 26);
        EXPECT_EQ(r->ptzAddress, 3);
    }
    // A second text replaces the first (the first is freed); a camera's text is ignored.
    view->setLiveInfo(-1, recorder, "first", 1);
    view->setLiveInfo(-1, recorder, "second", 1);
    view->setLiveInfo(-1, camera, "ignored", 2);
    EXPECT_STREQ(view->liveInfoRecord(1)->dvrText, "second");
    EXPECT_EQ(view->liveInfoRecord(2)->dvrText, nullptr);
    // Out of range channels and null data are ignored.
    view->setLiveInfo(-1, recorder, "x", 0);
    // Channels run from 1 to 16, so 0 and 17 fall just outside on either side. liveInfoRecord
    // follows the same range and answers with an empty handle for both.
    view->setLiveInfo(-1, recorder, "x", 17);
    view->setLiveInfo(3, recorder, nullptr, 1);
    EXPECT_FALSE(view->liveInfoRecord(0));
    EXPECT_FALSE(view->liveInfoRecord(17));
}

// Every record gets a marker so a look-up's answer can be named.
void markRecords(VideoViewController& view) {
    // The marker is the index counted from 0, so login channel 3 is recognised by the value 2.
    auto block = view.pCurrentLiveInfo();
    for (int i = 0; i < app::kLiveInfoRecords; ++i) block->ch[i].liveValue = i;
}

TEST_F(LiveInfo, LookUpsFindTheRecordOfTheDeviceShownInEachViewMode) {
    struct Expect {
        // Both numbers count from 0, while login and command channels count from 1. The channel is
        // compared only when a record is expected.
        int record;   // -1: no record
        int channel;  // channel index answered with it
    };
    struct Case {
        const char* name;
        std::function<void(VideoViewController&, RecordingHost&)> arrange;
        Expect expect;
    };
    auto recorder = makeDevice("nvr", 1);
    auto camera = makeDevice("cam", 0);
    auto multi = std::make_shared<MultiItem>();
    // The numbers are the login channel and the camera channel, both from 1. The second tile, with
    // 2 and 5, is therefore found in record 1 with channel index 4; the third has login channel 0,
    // so it has no record.
    multi->subItems = {makeSub(camera, 1, 1), makeSub(recorder, 2, 5), makeSub(recorder, 0, 2)};
    // The returned function outlives this call, so it captures by value and keeps its own hold on
    // the entry. A single device on the phone uses record 1, which is why the command channel is
    // written there.
    auto phoneSingle = [&](std::shared_ptr<AddrItem> item, int displayMode, int cmdChannel) {
        return [=](VideoViewController& v, RecordingHost&) {
            v.setCurAddrItem(item);
            v.displayMode = displayMode;
            v.liveInfoRecord(1)->cmdChannel = static_cast<uint8_t>(cmdChannel);
        };
    };
    auto multiView = [&](int displayMode, int index) {
        return [=](VideoViewController& v, RecordingHost&) {
            v.setCurMultiItem(multi);
            v.displayMode = displayMode;
            v.curSingleIndex = index;
        };
    };
    // The wall's tile shown alone, its device and whether it shows one channel.
    PadWallHarness wall;
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, tabletEnvironment(), {}, {});
    // The wall is captured by reference because the view is given its address and cases change it
    // later; it must outlive every case. Level 1 means one tile is shown alone, and the tile's
    // displayMode 1 or 4 decides between one channel and a split.
    auto tablet = [&](std::shared_ptr<AddrItem> item, int loginCH, bool tileSingle, int cmdChannel) {
        return [=, &wall](VideoViewController& v, RecordingHost& h) {
            h.pad = true;
            if (item) item->loginCH = static_cast<uint8_t>(loginCH);
            tile->setPCurItem(item);
            tile->displayMode = tileSingle ? 1 : 4;
            wall.level = 1;
            wall.singleView = tile;
            v.setPadWall(&wall);
            v.liveInfoRecord(loginCH)->cmdChannel = static_cast<uint8_t>(cmdChannel);
        };
    };
    // Command channel 3 on the phone gives channel index 2 in single mode but 0 in a split. On the
    // tablet, login channel 3 selects record 2 and command channel 2 gives index 1. A recorder in
    // single mode without a command channel has no answer at all.
    const Case cases[] = {
        {"phone recorder, single, no command channel", phoneSingle(recorder, 1, 0), {-1, 0}},
        {"phone recorder, single, command channel 3", phoneSingle(recorder, 1, 3), {0, 2}},
        {"phone recorder, split of 4", phoneSingle(recorder, 4, 3), {0, 0}},
        {"phone camera", phoneSingle(camera, 1, 0), {0, 0}},
        {"multi view, camera tile", multiView(1, 0), {0, 0}},
        {"multi view, recorder tile", multiView(1, 1), {1, 4}},
        {"multi view, tile not logged in", multiView(1, 2), {-1, 0}},
        {"multi view, index past the tiles", multiView(1, 3), {-1, 0}},
        {"multi view, split shown", multiView(4, 1), {-1, 0}},
        {"tablet recorder tile in single mode", tablet(recorder, 3, true, 2), {2, 1}},
        {"tablet recorder tile in split mode", tablet(recorder, 3, false, 2), {2, 0}},
        {"tablet recorder tile without command channel", tablet(recorder, 3, true, 0), {-1, 0}},
        {"tablet without a single tile", tablet(nullptr, 1, true, 1), {-1, 0}},
        {"tablet back on the wall", [&](VideoViewController& v, RecordingHost& h) {
             // The level drops to 0 only after the view has been given the wall, so the look-up
             // has to read the level at the time of the call. The tile is still set and must be
             // ignored.
             tablet(recorder, 3, true, 2)(v, h);
             wall.level = 0;
         }, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by all cases and the tablet ones leave it reporting a tablet, so this
        // is put back before the next view is made.
        host->pad = false;
        auto v = std::make_shared<VideoViewController>(host, table.records.get());
        markRecords(*v);
        c.arrange(*v, *host);
        // No case expects -99, so a look-up that returns a record but forgets to write the channel
        // fails the comparison.
        int channel = -99;
        auto record = v->getCurrentCHInfo(&channel);
        if (c.expect.record < 0) {
            EXPECT_FALSE(record);
        } else {
            ASSERT_TRUE(record);
            EXPECT_EQ(record->liveValue, c.expect.record);
            EXPECT_EQ(channel, c.expect.channel);
        }
        v->setPadWall(nullptr);
    }
}

// User level 3 is refused whatever the device is. Otherwise a valid capability decides, and
// without one the answer comes from webServerID, for some families together with the PTZ protocol.
TEST_F(LiveInfo, CameraPTZSupportByCapabilityOrFamily) {
    struct Case {
        const char* name;
        std::function<void(AddrItem&, app::_tagZKV_LiveCH&)> arrange;
        bool supported;
    };
    // Marks the capability valid and picks its kind: 0 for a camera, 1 for a video server. Cases
    // call it first and then add the one field they are about.
    auto capability = [](int videoServer) {
        return [=](AddrItem&, app::_tagZKV_LiveCH& r) {
            r.capability.bValid = 1;
            r.capability.bVideoServer = static_cast<uint8_t>(videoServer);
        };
    };
    const Case cases[] = {
        {"a guest never", [](AddrItem& a, app::_tagZKV_LiveCH& r) {
             a.userLevelID = 3;
             // The last case shows that this server id is enough for support at another user
             // level, so here the level alone causes the refusal.
             a.webServerID = decode::kLightweightCameraServerId;
         }, false},
        {"camera capability with its own PTZ", [&](AddrItem& a, app::_tagZKV_LiveCH& r) {
             capability(0)(a, r);
             r.ptzProtocol = 26;
         }, true},
        {"camera capability with recorder PTZ", [&](AddrItem& a, app::_tagZKV_LiveCH& r) {
             capability(0)(a, r);
             r.ptzProtocol = 27;
         }, false},
        {"video server whose channel is a PTZ", [&](AddrItem& a, app::_tagZKV_LiveCH& r) {
             capability(1)(a, r);
             r.capability.ch[0].deviceCode = 11;
         }, true},
        {"video server with a function list", [&](AddrItem& a, app::_tagZKV_LiveCH& r) {
             capability(1)(a, r);
             // The record takes over this text. The next case stores an empty one, which is not
             // null, so the check has to look at the content and not just at the pointer.
             r.capability.ch[0].pMobileIcon = heapText("z+,z-");
         }, true},
        {"video server with an empty function list", [&](AddrItem& a, app::_tagZKV_LiveCH& r) {
             capability(1)(a, r);
             r.capability.ch[0].pMobileIcon = heapText("");
         }, false},
        {"no capability, camera-PTZ family with protocol 8", [](AddrItem& a, app::_tagZKV_LiveCH& r) {
             a.webServerID = 24;
             r.ptzProtocol = 8;
         }, true},
        {"no capability, camera-PTZ family with recorder PTZ", [](AddrItem& a, app::_tagZKV_LiveCH& r) {
             a.webServerID = 24;
             r.ptzProtocol = 27;
         }, false},
        {"no capability, another family", [](AddrItem& a, app::_tagZKV_LiveCH& r) {
             // Protocol 26 was enough with a valid capability above; without one, family 98 is
             // refused despite it.
             a.webServerID = 98;
             r.ptzProtocol = 26;
         }, false},
        {"no capability, lightweight camera",
         [](AddrItem& a, app::_tagZKV_LiveCH&) { a.webServerID = decode::kLightweightCameraServerId; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case starts with empty records, so no capability or function list
        // carries over from the case before.
        auto v = std::make_shared<VideoViewController>(host, table.records.get());
        auto camera = makeDevice("cam", 0);
        v->setCurAddrItem(camera);
        c.arrange(*camera, *v->liveInfoRecord(1));
        EXPECT_EQ(v->isCameraPTZSupport(), c.supported);
        // The entry was set before the case was arranged, so it is the isCameraPTZSupport call
        // just above that stores this value. Keep the two checks in this order.
        EXPECT_EQ(v->presetSetType, c.supported ? 2 : 0);
    }

    // No device shown: no PTZ.
    EXPECT_FALSE(view->isCameraPTZSupport());

    // A profile device's digital-PTZ state is first taken from its current profile.
    view->setCurAddrItem(makeDevice("cam", 0));
    {
        auto r = view->liveInfoRecord(1);
        r->capability.bValid = 1;
        r->capability.bVideoServer = 1;
        r->capability.bProfile = 1;
        r->capability.ch[0].bIDPTZ = 1;
        // The profile index counts from 1, so 3 selects dptzState[2]. That entry is 1 while
        // bDPTZOn is still 0, and the support query must copy it over. Device code 11 makes the
        // query succeed.
        r->capability.ch[0].dptzIndex = 3;
        r->capability.ch[0].dptzState[2] = 1;
        r->capability.ch[0].deviceCode = 11;
    }
    EXPECT_TRUE(view->isCameraPTZSupport());
    EXPECT_EQ(view->liveInfoRecord(1)->capability.ch[0].bDPTZOn, 1);
}

TEST_F(LiveInfo, TileAndChannelIndexes) {
    auto recorder = makeDevice("nvr", 1);
    auto multi = std::make_shared<MultiItem>();
    // The login channels 3 and 2 differ from the tile order, so tile 0 must answer 2 and tile 1
    // must answer 1. An answer that merely repeats the tile index would fail on tile 0.
    multi->subItems = {makeSub(recorder, 3, 1), makeSub(recorder, 2, 2)};

    // No device.
    EXPECT_EQ(view->getCHIndexFromViewIndex(0), -1);
    // One device on the phone: index 0 whatever the tile; the current channel of record 0.
    view->setCurAddrItem(recorder);
    EXPECT_EQ(view->getCHIndexFromViewIndex(5), 0);
    // The stored current channel counts from 1 and the answer from 0, so 4 becomes 3.
    view->liveInfoRecord(1)->curChannel = 4;
    EXPECT_EQ(view->getGroupCurrentIndex(nullptr), 3);
    // A multi-device view: the tile's record, -1 past the tiles; the current tile.
    view->setCurAddrItem(nullptr);
    view->setCurMultiItem(multi);
    view->curSingleIndex = 1;
    EXPECT_EQ(view->getCHIndexFromViewIndex(0), 2);
    EXPECT_EQ(view->getCHIndexFromViewIndex(1), 1);
    EXPECT_EQ(view->getCHIndexFromViewIndex(2), -1);
    EXPECT_EQ(view->getGroupCurrentIndex(nullptr), 1);
    // A tablet: the given tile's record, else the single tile's, else none.
    view->setCurMultiItem(nullptr);
    host->pad = true;
    EXPECT_EQ(view->getGroupCurrentIndex(nullptr), -1);
    auto tileDevice = makeDevice("tile", 1);
    // Login channel 6 leads to the record whose current channel is 2, giving index 1. The same
    // tile is then found through the wall when no entry is passed.
    tileDevice->loginCH = 6;
    view->liveInfoRecord(6)->curChannel = 2;
    EXPECT_EQ(view->getGroupCurrentIndex(tileDevice), 1);
    PadWallHarness wall;
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, tabletEnvironment(), {}, {});
    tile->setPCurItem(tileDevice);
    wall.level = 1;
    wall.singleView = tile;
    view->setPadWall(&wall);
    EXPECT_EQ(view->getGroupCurrentIndex(nullptr), 1);
    EXPECT_EQ(view->getCurrentAddrItem(), tileDevice);
    // The wall is a local of this test, while the view belongs to the fixture and lives longer.
    // Without this call the view would keep a pointer to a destroyed wall.
    view->setPadWall(nullptr);
}

TEST_F(LiveInfo, RecordStatusSeesEverySlot) {
    EXPECT_FALSE(view->getRecordStatus());
    table[63].record = 1;
    EXPECT_TRUE(view->getRecordStatus());
    // Slot 63 is cleared before slot 0 is set, so the second positive answer can come only from
    // slot 0.
    table[63].record = 0;
    table[0].record = 1;
    EXPECT_TRUE(view->getRecordStatus());
}

TEST(LiveInfoLists, ChannelListsAndBarredChannels) {
    EXPECT_TRUE(decode::channelListHas("1,12,33", 12));
    // Items are compared as whole numbers: 3 is not found although its digit occurs in 33.
    // Letters, empty items and a number too large for 32 bits must not match or break the scan
    // either.
    EXPECT_FALSE(decode::channelListHas("1,12,33", 3));
    EXPECT_FALSE(decode::channelListHas("", 1));
    EXPECT_FALSE(decode::channelListHas("x,,9999999999", 1));
    EXPECT_FALSE(decode::channelListHas("x,-", 0));  // an item without digits is no channel 0
    EXPECT_TRUE(decode::channelListHas("1, 7", 7));

    app::_tagZKV_LiveCH record;
    std::memset(&record, 0, sizeof record);
    // Channel n uses bit n - 1. Each of the three masks bars a different channel and channel 4
    // stays free, so each result below has a single cause.
    record.vlossMask = 0x1;     // channel 1
    record.blockedMask = 0x2;   // channel 2
    record.covertMask = 0x4;    // channel 3
    EXPECT_TRUE(liveview::channelBarred(record, 1, 0));
    EXPECT_TRUE(liveview::channelBarred(record, 2, 0));
    EXPECT_TRUE(liveview::channelBarred(record, 3, 0));
    EXPECT_FALSE(liveview::channelBarred(record, 4, 0));
    // Channel 4 is in no mask, so the OSD flag alone bars it here.
    EXPECT_TRUE(liveview::channelBarred(record, 4, decode::kOsdVideoOver));
    record.bCovertUnlock = 1;
    EXPECT_FALSE(liveview::channelBarred(record, 3, 0));
    // List mode 2 replaces the masks with the text lists. Channel 1 still has its loss bit set,
    // yet it is no longer barred, because the list names only 20 and 40.
    record.listMode = 2;
    std::strcpy(record.vlossList, "20,40");
    EXPECT_TRUE(liveview::channelBarred(record, 40, 0));
    EXPECT_FALSE(liveview::channelBarred(record, 1, 0));  // masks do not count with lists
}

}  // namespace

namespace {

// A live view and the video area's side of it.
class LiveViewEntry : public ::testing::Test {
protected:
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view = std::make_shared<VideoViewController>(host, table.records.get());
    // The tests change things through the view and read them through this base-class reference, as
    // the video area would. It is bound once, so the view pointer must not be replaced within a
    // test.
    const decode::VideoViewControllerLink& area = *view;
};

TEST_F(LiveViewEntry, TheVideoAreaReadsTheEntryAsTheLoginLeftIt) {
    EXPECT_EQ(area.curAddrItem(), nullptr);
    auto item = makeDevice("nvr", 1);
    view->setCurAddrItem(item);
    EXPECT_EQ(area.curAddrItem()->isLoginMode, 0);
    EXPECT_FALSE(area.curAddrItem()->hasCameraTable);
    // The login learns more after the view is shown.
    item->isLoginMode = 2;
    // The entry is changed after it was handed to the view, with no second setCurAddrItem, so the
    // area must notice the change itself. Row 1 of the table shows up as camera name 1.
    auto titles = app::newDVRCameraTable();
    std::strcpy((*titles)[1].title, "Gate");
    item->setPDVRCamera(titles);
    auto entry = area.curAddrItem();
    EXPECT_EQ(entry->isLoginMode, 2);
    ASSERT_TRUE(entry->hasCameraTable);
    EXPECT_EQ(entry->cameraNames.at(1), "Gate");
    view->setCurAddrItem(nullptr);
    EXPECT_EQ(area.curAddrItem(), nullptr);
}

TEST_F(LiveViewEntry, ASnapshotHandedOutStaysAsItWasWhenTheEntryChanges) {
    auto item = makeDevice("nvr", 1);
    view->setCurAddrItem(item);
    auto before = area.curAddrItem();
    // Pointers are compared here, not contents: while the entry is unchanged no new snapshot may
    // be made. After the change a new one is needed, because the old holder must go on seeing mode
    // 0.
    EXPECT_EQ(area.curAddrItem(), before);  // nothing changed: the same snapshot
    item->isLoginMode = 2;
    auto after = area.curAddrItem();
    EXPECT_EQ(before->isLoginMode, 0);
    EXPECT_EQ(after->isLoginMode, 2);
}

// A stream thread and the main thread read the entry while the login changes it; under
// ThreadSanitizer this finds a snapshot written while a reader on another thread holds it.
TEST_F(LiveViewEntry, AReaderOnAnotherThreadKeepsItsSnapshotWhileTheEntryChanges) {
    auto item = makeDevice("nvr", 1);
    view->setCurAddrItem(item);
    std::atomic<bool> stop{false};
    std::atomic<size_t> seen{0};
    // The thread uses locals of this test by reference, so it must be joined before they go out of
    // scope. Summing the fields makes it really read the snapshot, including the names and the
    // uuid, while the main thread changes the entry.
    std::thread reader([&] {
        while (!stop)
            if (auto entry = area.curAddrItem())
                seen += size_t(entry->isLoginMode) + entry->cameraNames.size() + entry->uuid.size();
    });
    for (int i = 0; i < 2000; ++i) {
        item->isLoginMode = uint8_t(i % 3);
        if (i % 50 == 0) item->setPDVRCamera(app::newDVRCameraTable());
        // Four times the entry is taken away, and the next round puts it back, so the reader also
        // meets a null entry. The loop must not end between the two steps, since the last check
        // needs an entry.
        if (i % 500 == 250) view->setCurAddrItem(nullptr);
        if (i % 500 == 251) view->setCurAddrItem(item);
        if (auto entry = area.curAddrItem()) seen += size_t(entry->loginCH);  // the main thread reads too
    }
    // The flag has to be set before the join, or the reader would loop for ever and the join would
    // never return.
    stop = true;
    reader.join();
    // The last round wrote 1999 % 3, which is 1, so the final snapshot must show that value and
    // not an older one.
    EXPECT_EQ(area.curAddrItem()->isLoginMode, 1999 % 3);
}

}  // namespace
