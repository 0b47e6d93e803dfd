// The rendezvous control channel against record sequences played by the simulator.
#include <set>

#include "NATT-Lib/NATTInternal.h"
#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using natsim::named;

namespace {

// Runs the control thread alone, without a connect around it. Tests script the records the
// simulator sends, written as type, code and text ("6:4:other.example"), and follow the thread
// through the session's events; fields the thread also uses are read under RegistryLock.
class TunnelControl : public TunnelTest {
protected:
    // Starts the control thread of a fresh session for `id` with the simulator as rendezvous.
    SessionPtr start(const std::string& id, const std::string& registration) {
        // The script has to be in place before the thread starts, as the thread contacts the
        // simulator at once.
        sim->device(id, "{\"registration\": " + registration + "}");
        auto s = std::make_shared<NATT_ConnectInfo>();
        natt::copyText(s->deviceId, id);
        natt::copyText(s->rendezvousAddress, sim->address());
        natt::copyText(s->cloud.rendezvousServerURL, sim->address());
        natt::copyText(s->cloud.peerUUID, id);
        // The lambda holds its own SessionPtr, so the session outlives a test that returns early.
        // EXPECT is used because ASSERT can't return from a function with a result.
        EXPECT_TRUE(natt::startThread("control", [s] { natt::ThreadProc_MainTCPClient(s); }));
        return s;
    }
    // With the default of 0 ms this only looks at the event's present state.
    static bool signalled(HANDLE e, DWORD ms = 0) { return WaitForSingleObject(e, ms) == WAIT_OBJECT_0; }
    static bool ended(const SessionPtr& s) { return signalled(s->controlEnded, 10000); }

    // Writes a relay request on the session's control connection, as the relay attempt does.
    static bool sendRelayRequest(const SessionPtr& s) {
        // The pointer is copied under the lock and used after it is released: the copy keeps the
        // link alive if the session drops it meanwhile, and the lock isn't held during a network
        // write.
        LinkPtr control;
        {
            natt::RegistryLock lock;
            control = s->control;
        }
        if (!control) return false;
        const auto record = natt::buildRelayRequest("client", s->cloud.peerUUID, "", "", "");
        return NATT_TLSSendAll(control->relayFd, record.data(), static_cast<int>(record.size()), 0, control->tls, -1) ==
               1;
    }
};

TEST_F(TunnelControl, VerifyAnswerOtherThanOkEndsTheChannel) {
    sim->command("reply ZS.cgi {\"raw\": \"NO\"}");
    auto s = start("dev-verify", "[\"3\", \"6:7\"]");
    ASSERT_TRUE(ended(s));
    EXPECT_FALSE(signalled(s->controlReady));
    // Waits 200 ms so that a record sent late would still be noticed.
    EXPECT_FALSE(sim->waitFor(named("control_record"), std::chrono::milliseconds(200))) << "no route request";
}

TEST_F(TunnelControl, RegistrationSequences) {
    // Each "3" record asks for one registration, so `registrations` is the number of them in the
    // script. "6:7" accepts and "6:9" refuses; after "99" the channel closes, so the "6:7" behind
    // it has no effect.
    struct Case {
        const char* name;
        const char* registration;
        bool ready;
        int registrations;
    } cases[] = {
        {"accepted", "[\"3\", \"6:7\"]", true, 1},
        {"asked twice", "[\"3\", \"3\", \"6:7\"]", true, 2},
        {"type 16 changes nothing", "[\"3\", \"16\", \"6:7\"]", true, 1},
        {"refused", "[\"3\", \"6:9\"]", false, 1},
        {"unknown record closes the channel", "[\"3\", \"99\", \"6:7\"]", false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "dev-reg-" + std::to_string(n++);
        // The simulator's event log runs on through all cases; counting starts here so that
        // earlier registrations don't add to this case.
        const size_t from = sim->eventCount();
        auto s = start(id, c.registration);
        if (c.ready) {
            ASSERT_TRUE(signalled(s->controlReady, 10000)) << c.name;
            EXPECT_FALSE(signalled(s->controlIdle)) << c.name << ": waiting for relay verdicts";
            natt::RegistryLock lock;
            // An accepted channel stays open for relay verdicts, so it has to be broken from here
            // or the wait for its end below would time out.
            if (s->control) s->control->breakLink();  // as the connect does once it has chosen
        }
        ASSERT_TRUE(ended(s)) << c.name;
        EXPECT_TRUE(signalled(s->controlIdle, 5000)) << c.name;
        // controlReady has already been waited for in the accepted cases and must still be set:
        // neither waiting nor the end of the channel resets it.
        EXPECT_EQ(signalled(s->controlReady), c.ready) << c.name;
        // The simulator's events may trail the client a little.
        const auto registrations = [&] { return sim->count(named("control_record", {{"type", "5"}}), from); };
        // Polls for at most 100 times 20 ms, 2 seconds, and stops as soon as the expected number
        // is there.
        for (int i = 0; i < 100 && registrations() < c.registrations; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(registrations(), c.registrations) << c.name;
    }
    // Each registration carries a client id of its own.
    std::set<std::string> distinct;
    int total = 0;
    for (const auto& e : sim->events()) {
        if (e.name == "control_record" && e["type"] == "5") {
            // The five cases make 1 + 2 + 1 + 1 + 1 = 6 registrations, so six different ids are
            // expected; the one asked twice must not reuse its first id.
            distinct.insert(e["client_id"]);
            ++total;
            EXPECT_EQ(e["version"], "10000005");
        }
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), total);
}

TEST_F(TunnelControl, RedirectRecordsTheOtherServer) {
    auto s = start("dev-redirect", "[\"3\", \"6:4:other.example\"]");
    ASSERT_TRUE(ended(s));
    EXPECT_FALSE(signalled(s->controlReady));
    natt::RegistryLock lock;
    // start() had put the simulator's address here. The redirect replaces it and ends this channel
    // without setting controlReady.
    EXPECT_STREQ(s->rendezvousAddress, "other.example");
}

TEST_F(TunnelControl, RelayVerdictBeforeAcceptanceIsIgnored) {
    auto s = start("dev-early", "[\"3\", \"20:4:early.example\", \"6:7\"]");
    ASSERT_TRUE(signalled(s->controlReady, 10000));
    // The verdict was sent ahead of the acceptance, so once controlReady is set it has already
    // been passed over; the 300 ms are extra margin.
    EXPECT_FALSE(signalled(s->relayAssigned, 300));
    natt::RegistryLock lock;
    EXPECT_STREQ(s->assignedRelayURL, "");
    s->control->breakLink();
}

TEST_F(TunnelControl, RelayVerdicts) {
    // Verdict 4 assigns a relay even with an empty URL; 1 and 3 refuse, and of these only 1 leaves
    // a device status behind.
    struct Case {
        int verdict;
        const char* url;
        bool assigned;
        int status;
    } cases[] = {
        {4, "relay.example:9443", true, -1},
        {4, "", true, -1},  // an empty URL: the relay attempt asks the cloud
        {1, "x", false, NATT_STATUS_UNKNOWN_DEVICE},
        {3, "x", false, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "dev-verdict-" + std::to_string(n++);
        sim->device(id, "{\"verdict\": " + std::to_string(c.verdict) + ", \"relay_url\": \"" + c.url + "\"}");
        auto s = start(id, "[\"3\", \"6:7\"]");
        // The request must wait for acceptance, since a verdict that arrives earlier is ignored.
        ASSERT_TRUE(signalled(s->controlReady, 10000)) << id;
        ASSERT_TRUE(sendRelayRequest(s)) << id;
        // waitAny gives the index of the event that was set: 0 for assigned, 1 for refused.
        const DWORD w = natt::waitAny({s->relayAssigned, s->relayRefused}, 10000);
        EXPECT_EQ(w, c.assigned ? 0u : 1u) << id;
        {
            natt::RegistryLock lock;
            // The URL is stored on a refusal too ("x"), so the events and not the text tell
            // whether a relay was assigned.
            EXPECT_STREQ(s->assignedRelayURL, c.url) << id;
            if (s->control) s->control->breakLink();
        }
        EXPECT_EQ(NATT_GetStatus(id.c_str()), c.status) << id;
        ASSERT_TRUE(ended(s)) << id;
    }
}

TEST_F(TunnelControl, UnknownRecordInTheRelayPhaseClosesTheChannel) {
    // The same "99" as in RegistrationSequences, now behind the acceptance: controlReady is set
    // first, and then the channel ends by itself, without breakLink.
    auto s = start("dev-late-unknown", "[\"3\", \"6:7\", \"99\"]");
    ASSERT_TRUE(signalled(s->controlReady, 10000));
    ASSERT_TRUE(ended(s));
    EXPECT_TRUE(signalled(s->controlIdle, 5000));
}

}  // namespace
