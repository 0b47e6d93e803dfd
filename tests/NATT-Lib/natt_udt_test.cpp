// The peer-to-peer path: over loopback, with a device that fails the peer check, and once
// between two network namespaces through the tunnel tool.
#include <sys/socket.h>
#include <unistd.h>

#include "TunnelToolPath.h"
#include "lan_namespaces.h"
#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;
using natsim::named;

namespace {

TEST_F(TunnelTest, PeerToPeerOverLoopbackCarriesRequests) {
    const Result r = connect("dev-udt", NATT_METHOD_P2P);
    ASSERT_EQ(r.ok, 1) << "status " << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_UDT);
    EXPECT_NE(converse(r.fd, "GET /udt HTTP/1.0\r\n\r\n").find("hello /udt"), std::string::npos);
    close(r.fd);
    EXPECT_TRUE(sim->waitFor(named("challenge", {{"path", "udt"}, {"ok", "1"}}), 1s));
    EXPECT_GT(sim->count(named("datagram")), 0);
    EXPECT_EQ(sim->count(named("request", {{"cgi", "RelayServer.cgi"}})), 0) << "no relay was asked for";
}

// A device that answers the peer check wrongly gets the rejection and the connect fails at
// once, not at the 22-s limit of the rendezvous connect.
TEST_F(TunnelTest, WrongChallengeAnswerFailsFast) {
    sim->device("dev-wrong", "{\"wrong_answer\": true}");
    const auto started = std::chrono::steady_clock::now();
    const Result r = connect("dev-wrong", NATT_METHOD_P2P);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.status, NATT_STATUS_STARTED) << "the peer-to-peer path records no code of its own";
    EXPECT_EQ(r.kind, 0);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(sim->waitFor(named("challenge", {{"path", "udt"}, {"ok", "0"}}), 2s)) << "-99995 reached the device";
    EXPECT_EQ(NATT_GetLocalPort("dev-wrong"), -1);
}

// Two network namespaces joined by a veth pair (the shared fixture of tests/peers): the
// client (the tunnel tool) in one, the simulated servers and device in the other.
class TunnelNamespaces : public ::testing::Test {
protected:
    void SetUp() override {
        net_ = std::make_unique<peers::LanNamespaces>();
        if (!net_->ok()) GTEST_SKIP() << net_->reason() << "; the loopback tests cover the peer-to-peer path";
        a_ = net_->clientName();
        b_ = net_->lanName();
    }
    void TearDown() override { net_.reset(); }
    std::unique_ptr<peers::LanNamespaces> net_;
    std::string a_, b_;
};

TEST_F(TunnelNamespaces, PeerToPeerAcrossTwoNamespaces) {
    natsim::NatSim::Options o;
    o.bind = peers::LanNamespaces::kLanAddress;
    o.prefix = {"ip", "netns", "exec", b_};
    natsim::NatSim sim(o);
    ASSERT_TRUE(sim.ready());

    Process tool({"ip", "netns", "exec", a_, TUNNEL_TOOL, "--server", sim.address(), "--anchor",
                  natsim::testPki() + "/ca.pem", "--hole-punch-port", std::to_string(sim.udpPort), "--method", "2",
                  "--port", std::to_string(sim.httpPort), "dev-ns"});
    ASSERT_TRUE(tool.started());
    const std::string line = tool.readLine(60s);
    ASSERT_EQ(line.rfind("port ", 0), 0u) << "tool said: " << line;
    EXPECT_NE(line.find(" kind peer-to-peer "), std::string::npos) << line;
    const std::string port = line.substr(5, line.find(' ', 5) - 5);

    const std::string fetch = "import socket;s=socket.create_connection(('127.0.0.1'," + port +
                              "));s.sendall(b'GET /across HTTP/1.0\\r\\n\\r\\n');d=b''\n"
                              "while True:\n c=s.recv(4096)\n if not c: break\n d+=c\nprint(d.decode())";
    Process client({"ip", "netns", "exec", a_, "/usr/bin/python3", "-c", fetch});
    client.closeInput();
    EXPECT_NE(client.readAll(20s).find("hello /across"), std::string::npos);
    EXPECT_TRUE(sim.waitFor(named("datagram"), 1s)) << "the hole-punch datagrams crossed";
    const auto source = sim.waitFor(named("datagram"), 1s);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)["source"].rfind(std::string(peers::LanNamespaces::kClientAddress) + ":", 0), 0u) << "the client's address in its namespace";
    tool.closeInput();
    EXPECT_EQ(tool.wait(20s), 0);
}

}  // namespace
