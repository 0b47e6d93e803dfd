/*
 * Checks the plain records the program keeps about devices, views, files and groups: their
 * starting values, the rules their setters enforce, and who owns what they point to. Ownership is
 * tested by letting a record go out of scope and then looking at weak pointers or use counts kept
 * outside it. One test also writes and reads a single entry from several threads at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/FileItem.h"
#include "app/GroupItem.h"
#include "app/MultiItem.h"
#include "live/client/live_client.h"

namespace {

// The defaults are not all zero: several fields start at 255, 65535, 3 or -1, so code that tests
// for zero would misread a fresh entry. The table widens each value to long long, which lets one
// loop compare fields of different types and name the one that differs.
TEST(AddrItem, FreshEntryHasTheDefaults) {
    AddrItem e;
    struct Case {
        const char* field;
        long long value;
        long long expected;
    };
    const Case cases[] = {
        {"videoFMT", e.videoFMT, 255},          {"streamPath", e.streamPath, 3},
        {"profileIndex", e.profileIndex, 3},    {"nattMethod", e.nattMethod, 3},
        {"nattUsingMethod", e.nattUsingMethod, 3}, {"permissionStatus", e.permissionStatus, 255},
        {"isGuard", e.isGuard, -1},             {"eventCH", e.eventCH, 65535},
        {"staticCH", e.staticCH, 1},            {"ivsCH", e.ivsCH, 1},
        {"avOption", e.avOption, 1},            {"isAudioSupport", e.isAudioSupport, 1},
        {"audioActiveCH", e.audioActiveCH, 1},  {"videoSupportCH", e.videoSupportCH, 1},
        {"quality", e.quality, 2},              {"alarmOutDuration", e.alarmOutDuration, 3},
        {"bFrameCtrlOff", e.bFrameCtrlOff, 1},  {"bPermitRecord", e.bPermitRecord, 1},
        {"deviceKind", e.deviceKind, 0},        {"connectMethod", e.connectMethod, 0},
        {"loginState", e.loginState, 0},        {"resolution", e.resolution, 0},
        {"sortIndex", e.sortIndex, 0},          {"groupIndex", e.groupIndex, 0},
        {"webServerID", e.webServerID, 0},      {"pushNotify", e.pushNotify, 0},
        {"permissionDenyFor", e.permissionDenyFor, 0}, {"isTimeStampControl", e.isTimeStampControl, 0},
        {"forbidden8MHQ", e.forbidden8MHQ(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;

    for (const std::string& text : {e.uuid(), e.name(), e.ipAddress(), e.port(), e.userName(), e.password(),
                                    e.staticType(), e.groupID(), e.chVideoFormat(), e.chMobileFormat(),
                                    e.chAudioFormat(), e.chMobileRes()})
        EXPECT_TRUE(text.empty());
    EXPECT_TRUE(e.eventTypeArr().empty());
    // Owned records start as null pointers, so a reader has to test them before use.
    EXPECT_FALSE(e.pDVRCamera());
    EXPECT_FALSE(e.pCapCGIData());
    EXPECT_FALSE(e.pUpGradeFW());
    EXPECT_FALSE(e.pLoginStruct());
}

TEST(AddrItem, RaceRecordStartsWithNoSocketsAndThreeLiveSemaphores) {
    AddrItem e;
    app::_tagConSocket* race = e.pConnectInfo();
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->nattSocket, -1);
    EXPECT_EQ(race->localSocket, -1);
    EXPECT_EQ(race->directSocket, -1);
    EXPECT_EQ(race->bNattRun, 0);
    EXPECT_EQ(race->nattKind, 0);
    // Each semaphore is tried empty, posted once and taken once. The failed first try shows that
    // it starts at zero, and the second that it works without further setup; the count ends at
    // zero again.
    for (compat::Semaphore* sem : {&race->semNatt, &race->semLocal, &race->semDirect}) {
        EXPECT_EQ(sem->value(), 0u);
        EXPECT_FALSE(sem->tryWait());
        sem->post();
        EXPECT_TRUE(sem->tryWait());
    }
}

// A stand-in for a record that the entry owns but another subsystem defines: the entry must
// release it when it goes.
struct Probe {
    std::vector<char> payload = std::vector<char>(1000);
};

// The returned pointer shares the probe's use count, so the watch expires exactly when the last
// holder lets go. The address is only there to be held: no real Record lies behind it, so its
// fields must not be read.
template <class Record>
std::shared_ptr<Record> ownedProbe(std::weak_ptr<Probe>& watch) {
    auto probe = std::make_shared<Probe>();
    watch = probe;
    // Aliasing: the entry holds a pointer of the record's type whose owner is the probe.
    return std::shared_ptr<Record>(probe, reinterpret_cast<Record*>(probe.get()));
}

TEST(AddrItem, DestructionReleasesEveryOwnedRecordAndNothingElse) {
    // In the absent round the weak pointers were never set and count as expired, so that round
    // mainly shows that an entry with no records can be destroyed.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "every record present" : "every record absent");
        std::weak_ptr<Probe> capability, upgrade;
        std::weak_ptr<const app::DVRCameraTable> titles;
        auto login = std::make_shared<live_login_info>();
        {
            // The inner scope destroys the entry before the checks below run.
            auto e = std::make_unique<AddrItem>();
            e->setChVideoFormat("h264");
            if (present) {
                e->setPCapCGIData(ownedProbe<ZKV::_tagZKV_Capability>(capability));
                e->setPUpGradeFW(ownedProbe<ZKV::_tagZKV_UpGradeFW>(upgrade));
                auto table = app::newDVRCameraTable();
                // A weak pointer does not keep the table alive, and the move that follows hands
                // the only owning pointer to the entry.
                titles = table;
                e->setPDVRCamera(std::move(table));
                e->setPLoginCGIData(std::string(4096, 'x'));
                e->setChNewVersion("2.0.1");
                e->setEventTypeArr({"face", "plate"});
                // The login record is shared, not handed over: the count is 2 while the entry
                // lives and must fall back to 1, the test's own pointer.
                e->setPLoginStruct(login);
            }
        }
        EXPECT_TRUE(capability.expired());
        EXPECT_TRUE(upgrade.expired());
        EXPECT_TRUE(titles.expired());
        EXPECT_EQ(login.use_count(), 1) << "the login sequence keeps its login record";
    }
}

TEST(AddrItem, ForbiddingTheRecordedStreamChoiceResetsTheDownloadStream) {
    AddrItem e;
    // Starts at a non-zero choice, as the reset to 0 could not be seen otherwise.
    e.dlResolution = 2;
    e.setForbidden8MHQ(true);
    EXPECT_TRUE(e.forbidden8MHQ());
    EXPECT_EQ(e.dlResolution, 0);
}

TEST(AddrItem, TunnelIdentifierFollowsTheKind) {
    struct Case {
        uint8_t kind;
        const char* expected;
    };
    // Both fields are filled for every kind, so a wrong choice shows up as the other text: kinds 0
    // and 3 use the address, kinds 1 and 2 the uuid.
    for (const Case& c : {Case{0, "10.0.0.1"}, Case{1, "uuid-1"}, Case{2, "uuid-1"}, Case{3, "10.0.0.1"}}) {
        AddrItem e;
        e.deviceKind = c.kind;
        e.setUuid("uuid-1");
        e.setIpAddress("10.0.0.1");
        EXPECT_EQ(app::tunnelIdentifier(e), c.expected) << int(c.kind);
    }
}

// The threading rule: texts, lists and records may be set and read from several threads at
// once (run under ThreadSanitizer to see it hold).
TEST(AddrItem, FieldsMayBeReadAndWrittenFromSeveralThreads) {
    AddrItem e;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Four writers share one entry and take no lock themselves, so the entry's own setters have to
    // keep the accesses apart.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                e.setName("name-" + std::to_string(t) + "-" + std::to_string(i));
                e.setEventTypeArr({std::to_string(i)});
                // Lengths run from 0 to 39 while the reader accepts at most 31, so the setter must
                // cut the longer texts; 39 characters may be stored as 31 at most.
                e.setChVideoFormat(std::string(static_cast<size_t>(i % 40), 'v'));
                e.loginState = static_cast<uint8_t>(i);
                if (i % 100 == 0) e.setPDVRCamera(app::newDVRCameraTable());
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            EXPECT_LE(e.chVideoFormat().size(), 31u);
            (void)e.name();
            (void)e.eventTypeArr();
            // The local shared pointer keeps this table alive while it is read, even if a writer
            // replaces it in the entry meanwhile.
            if (auto table = e.pDVRCamera()) {
                EXPECT_EQ((*table)[0].changed, 0u);
            }
        }
    });
    // The writers are joined before the reader is told to stop, so that it may read for as long as
    // they write. With the flag set earlier it could end before the writes did.
    for (int t = 0; t < 4; ++t) threads[static_cast<size_t>(t)].join();
    stop = true;
    threads.back().join();
}

TEST(MultiItem, AudioFlagsCoverChannelsOneToSixteen) {
    MultiItem m;
    EXPECT_FALSE(m.getValidMultiLoginAudioStatus());
    // 0 and 17 lie just outside the valid range, and -1 would be a negative index or shift if it
    // were not rejected.
    for (int outside : {0, 17, -1}) {
        m.updateMultiLoginAudioStatus(outside, true);
        EXPECT_FALSE(m.getMultiLoginAudioStatus(outside));
    }
    EXPECT_FALSE(m.getValidMultiLoginAudioStatus()) << "out-of-range channels change nothing";
    // Channel 16 is the upper end of the range, where an off-by-one limit would show.
    m.updateMultiLoginAudioStatus(16, true);
    EXPECT_TRUE(m.getMultiLoginAudioStatus(16));
    EXPECT_TRUE(m.getValidMultiLoginAudioStatus());
    m.resetAudioStatus();
    EXPECT_FALSE(m.getValidMultiLoginAudioStatus());
}

TEST(MultiItem, ReleasingAViewLeavesItsDevicesAlone) {
    auto entry = std::make_shared<AddrItem>();
    {
        MultiItem m;
        auto tile = std::make_shared<MultiSubItem>();
        // The tile is held twice by the view, in the list and as the current one, and the tile in
        // turn holds the entry. Both must let go for the count to return to 1.
        tile->childItem = entry;
        m.subItems.push_back(tile);
        m.curSubItem = tile;
        EXPECT_EQ(tile->subCH, 0);
        EXPECT_FALSE(tile->bAudioOn);
    }
    EXPECT_EQ(entry.use_count(), 1);
}

TEST(FileItem, StartsEmpty) {
    FileItem f;
    // An unset file item reads as empty texts, channel 0 and not valid. Setting the name stores it
    // unchanged.
    EXPECT_TRUE(f.filename().empty());
    EXPECT_TRUE(f.tmEvent().empty());
    EXPECT_EQ(f.channel, 0);
    EXPECT_FALSE(f.fileValid);
    f.setFilename("20240102030405_u_1.zkv");
    EXPECT_EQ(f.filename(), "20240102030405_u_1.zkv");
}

TEST(GroupItem, StartsEmpty) {
    GroupItem g;
    // A new group has no identifier and no members, and its index is 0.
    EXPECT_TRUE(g.uuid.empty());
    EXPECT_TRUE(g.subItems.empty());
    EXPECT_EQ(g.groupIndex, 0);
}

}  // namespace
