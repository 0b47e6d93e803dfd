// Cloud requests against the simulator: the kinds the client uses, their answers, malformed
// replies, silence, the relay server's two-byte answers and the request lock.
#include <unistd.h>

#include <cstring>
#include <future>

#include "NATT-Lib/NATTInternal.h"
#include "compat/Log.h"
#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using natsim::named;

namespace {

// Builds sessions by hand instead of connecting, so that one request kind can be called and judged
// by its result code alone. Kind 0 comes first wherever the simulator answers a later kind itself;
// with a canned reply (MalformedReplies) a fresh session is enough.
class TunnelCloud : public TunnelTest {
protected:
    // A session as a connect would have it before asking the cloud.
    SessionPtr session(const std::string& deviceId = "dev-c") {
        // The account, password and token hold '@', '&', a space and '+', characters that would
        // change the meaning of a query string if they went out as they are. RelayServerAnswers
        // looks for their encoded forms.
        auto s = std::make_shared<NATT_ConnectInfo>();
        natt::copyText(s->deviceId, deviceId);
        natt::copyText(s->account, "me@home");
        natt::copyText(s->password, "p&ss word");
        natt::copyText(s->pushToken, "tok+en");
        return s;
    }
    // Wraps a byte-exact HTTP reply in the JSON object the simulator's "reply" command takes. CR,
    // LF and quotes are the characters it escapes, so the text must hold no backslash and no other
    // control character.
    static std::string raw(const std::string& text) {
        std::string json = "{\"raw\": \"";
        for (char c : text) {
            if (c == '\r') json += "\\r";
            else if (c == '\n') json += "\\n";
            else if (c == '"') json += "\\\"";
            else json += c;
        }
        return json + "\"}";
    }
    // The length is counted from the body, so a case built with this can fail through its body
    // alone: "result=busy" goes out with Content-Length: 11.
    static std::string ok200(const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(TunnelCloud, KeyAndRendezvousLookup) {
    auto s = session();
    ASSERT_EQ(natt::NATT_CloudRequest(*s, 0, sim->address(), 5000), 1);
    // Kind 0 leaves both the key and the session id in the session; the id has to be the one
    // derived from that very key.
    EXPECT_EQ(std::string(s->cloud.sessionId), natt::sessionIdFor("Talmiro", s->cloud.key));
    ASSERT_EQ(natt::NATT_CloudRequest(*s, 19, sim->address(), 5000, "dev-c"), 1);
    EXPECT_EQ(std::string(s->cloud.rendezvousServerURL), sim->address());
    EXPECT_EQ(std::strlen(s->cloud.peerUUID), 36u);
    EXPECT_EQ(s->cloud.hostCount, 1);
    // A zero wait looks only at what the simulator has reported so far, which is enough because
    // the lookup has already been answered.
    EXPECT_FALSE(sim->waitFor(named("bad_session"), std::chrono::milliseconds(0))) << "the session id was accepted";
}

TEST_F(TunnelCloud, LookupAnswers) {
    // The lookup word chooses the simulator's behaviour and also ends the device id, so no two
    // cases share a device. Only "silence" is meant to run into its timeout, hence 400 ms there
    // and a generous 5000 ms for the others.
    struct Case {
        const char* lookup;
        int result;
        int timeoutMs;
    } cases[] = {
        {"unknown", -8, 5000},
        {"registered", -11, 5000},
        {"captcha", -9, 5000},
        {"silence", -1, 400},
    };
    for (const auto& c : cases) {
        const std::string id = std::string("dev-") + c.lookup;
        sim->device(id, std::string("{\"lookup\": \"") + c.lookup + "\"}");
        auto s = session(id);
        ASSERT_EQ(natt::NATT_CloudRequest(*s, 0, sim->address(), 5000), 1);
        EXPECT_EQ(natt::NATT_CloudRequest(*s, 19, sim->address(), c.timeoutMs, id), c.result) << c.lookup;
    }
}

TEST_F(TunnelCloud, MalformedReplies) {
    // One character short of and one beyond the 36 of a textual UUID.
    const std::string uuid35(35, 'u'), uuid37(37, 'u');
    // Each reply is wrong in one respect. The oversized one is consistent in itself: "KEY=" plus
    // 1096 characters is exactly the announced 1100, so only its size can be the reason for -1.
    // The short one delivers 6 of 60 announced bytes.
    struct Case {
        const char* name;
        const char* cgi;
        int kind;
        std::string reply;
        int result;
    } cases[] = {
        {"status 500", "GetRelayKey.cgi", 0, "HTTP/1.0 500 Error\r\nContent-Length: 6\r\n\r\nKEY=k1", -1},
        {"no Content-Length", "GetRelayKey.cgi", 0, "HTTP/1.0 200 OK\r\n\r\nKEY=k1", -1},
        {"body shorter than announced", "GetRelayKey.cgi", 0, "HTTP/1.0 200 OK\r\nContent-Length: 60\r\n\r\nKEY=k1", -1},
        {"reply over 1024 bytes", "GetRelayKey.cgi", 0,
         "HTTP/1.0 200 OK\r\nContent-Length: 1100\r\n\r\nKEY=" + std::string(1096, 'k'), -1},
        {"header without end", "GetRelayKey.cgi", 0, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n", -1},
        {"UUID of 35", "GetAvailableZServer.cgi", 19, ok200("ZServerURL=first.example\nUUID=" + uuid35 + "\nGlobal"), -3},
        {"UUID of 37", "GetAvailableZServer.cgi", 19, ok200("ZServerURL=first.example\nUUID=" + uuid37 + "\nGlobal"), -3},
        {"relay server", "GetAvailableRelayServer.cgi", 21, ok200("URL=relay.example.test:1"), 1},
        {"hole punch refused", "RequestHolePunchConnect.cgi", 25, ok200("result=busy"), -1},
    };
    for (const auto& c : cases) {
        sim->command(std::string("reply ") + c.cgi + " " + raw(c.reply));
        auto s = session();
        EXPECT_EQ(natt::NATT_CloudRequest(*s, c.kind, sim->address(), 2000, "dev-c"), c.result) << c.name;
        // The server URL is stored even though the UUID after it makes the request fail with -3,
        // so a filled URL is no sign of success; the result code has to be checked.
        if (c.kind == 19) {
            EXPECT_STREQ(s->cloud.rendezvousServerURL, "first.example") << c.name;
        }
        if (c.kind == 21) {
            EXPECT_STREQ(s->cloud.relayServerURL, "relay.example.test:1") << c.name;
        }
        // Without this the canned reply would stay in force for its CGI beyond the case that set
        // it.
        sim->command(std::string("reply ") + c.cgi + " clear");
    }
}

TEST_F(TunnelCloud, SettingModeSendsCaptchaFields) {
    auto s = session("dev-set");
    s->settingMode = 1;
    ASSERT_EQ(natt::NATT_CloudRequest(*s, 0, sim->address(), 5000), 1);
    ASSERT_EQ(natt::NATT_CloudRequest(*s, 19, sim->address(), 5000, "dev-set"), 1);
    // The captcha fields must be present by name though both are empty; the pattern also fixes
    // their place right after HOSTNAME.
    EXPECT_TRUE(sim->waitFor(
        [](const natsim::Event& e) {
            return e.name == "request" && e["query"].find("HOSTNAME=dev-set&Captcha-input=&Captcha-key=") != std::string::npos;
        },
        std::chrono::seconds(1)));
}

TEST_F(TunnelCloud, RelayServerAnswers) {
    // `wrong` separates the two "OK" cases: the relay server accepts in both, but a device that
    // fails the peer check turns the result from 1 into -1. The two-letter refusals each have a
    // code of their own, and an unknown answer such as "XX" falls back to -1.
    struct Case {
        const char* answer;
        bool wrong;
        int result;
        int timeoutMs;
    } cases[] = {
        {"OK", false, 1, 5000},
        {"OK", true, -1, 5000},  // the device fails the peer check
        {"NQ", false, -10, 5000},
        {"AC", false, -5, 5000},
        {"BZ", false, -6, 5000},
        {"XX", false, -1, 5000},
        {"silence", false, -7, 400},
    };
    for (const auto& c : cases) {
        // The suffix keeps "relay-OK" and "relay-OK-wrong" apart, since the simulator's settings
        // go by device id.
        const std::string id = std::string("relay-") + c.answer + (c.wrong ? "-wrong" : "");
        sim->device(id, std::string("{\"relay_answer\": \"") + c.answer + "\", \"wrong_answer\": " +
                            (c.wrong ? "true" : "false") + "}");
        auto s = session(id);
        // No kind 19 lookup runs here, so the peer UUID it would have stored is filled in by hand.
        natt::copyText(s->cloud.peerUUID, id);
        ASSERT_EQ(natt::NATT_CloudRequest(*s, 23, sim->address(), 5000), 1);
        LinkPtr link;
        EXPECT_EQ(natt::NATT_CloudRequest(*s, 15, sim->address(), c.timeoutMs, "client-1", &link), c.result) << id;
        // A link is handed out with result 1 and at no other time; a caller can't expect one to
        // clean up after a failure.
        EXPECT_EQ(link != nullptr, c.result == 1) << id;
        if (c.wrong) {
            EXPECT_TRUE(sim->waitFor(named("challenge", {{"dev", id}, {"ok", "0"}}), std::chrono::seconds(2)));
        }
    }
    // The caller's texts went out percent-encoded.
    EXPECT_TRUE(sim->waitFor(
        [](const natsim::Event& e) {
            // A space must become %20 and a plus %2B. The '&' closing the first pattern shows that
            // the password ends there and wasn't cut at its own '&'.
            return e.name == "request" &&
                   e["query"].find("username=me%40home&password=p%26ss%20word&") != std::string::npos &&
                   e["query"].find("&PhoneID=tok%2Ben") != std::string::npos;
        },
        std::chrono::seconds(1)));
}

TEST_F(TunnelCloud, ServerOfAnotherCaGetsNoRequest) {
    // A second simulator whose certificate comes from a CA other than the trust anchor set in
    // SetUp. It is checked to be ready first, so that the -1 can't come from a server that isn't
    // running.
    natsim::NatSim::Options o;
    o.udt = false;
    o.cert = natsim::testPki() + "/other-server.pem";
    o.key = natsim::testPki() + "/other-server.key";
    natsim::NatSim other(o);
    ASSERT_TRUE(other.ready());
    auto s = session();
    EXPECT_EQ(natt::NATT_CloudRequest(*s, 0, other.address(), 5000), -1);
    // The refusal has to come before anything is sent; the 300 ms leave time for a late request to
    // show up.
    EXPECT_FALSE(other.waitFor(named("request"), std::chrono::milliseconds(300)));
}

TEST_F(TunnelCloud, RequestsAreOneAtATime) {
    sim->command("reply GetRelayKey.cgi {\"delay_ms\": 400}");
    auto a = session(), b = session();
    // std::launch::async is needed: a deferred call would run inside get(), one after the other,
    // and the test would pass without any locking.
    auto first = std::async(std::launch::async, [&] { return natt::NATT_CloudRequest(*a, 0, sim->address(), 5000); });
    auto second = std::async(std::launch::async, [&] { return natt::NATT_CloudRequest(*b, 0, sim->address(), 5000); });
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 1);
    // Both connections are made at once, but the second request is only sent once the first
    // has finished: the simulator sees them at least the delay apart.
    std::vector<double> times;
    // Read after both get() calls, when both requests have been answered. The times are in
    // seconds.
    for (const auto& e : sim->events())
        if (e.name == "request") times.push_back(std::stod(e["t"]));
    ASSERT_EQ(times.size(), 2u);
    // 0.39 is the 400 ms delay less 10 ms of tolerance for timing.
    EXPECT_GE(times[1] - times[0], 0.39);
}

TEST_F(TunnelCloud, CredentialsNeverReachTheLog) {
    // Installed before the connect so that its whole course is captured. The fixture's connect()
    // passes "secret" and "token" as credentials, the words searched for below.
    compat::LogCapture log;
    const Result r = connect("dev-log", NATT_METHOD_RELAY, true);
    ASSERT_EQ(r.ok, 1) << r.status;
    close(r.fd);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("token"), std::string::npos) << line;
    }
}

}  // namespace
