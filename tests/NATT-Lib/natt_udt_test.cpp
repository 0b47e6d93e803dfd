#include <sys/socket.h>
#include <unistd.h>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using natsim::named;

namespace {

TEST_F(TunnelTest, PeerToPeerOverLoopbackCarriesRequests) {
    const Result r = connect("dev-udt", NATT_METHOD_P2P);
    ASSERT_EQ(r.ok, 1) << "status " << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_UDT);
    EXPECT_NE(exchange(r.fd, "GET /udt HTTP/1.0\r\n\r\n").find("hello /udt"), std::string::npos);
    close(r.fd);
    EXPECT_TRUE(sim->waitFor(named("challenge", {{"path", "udt"}, {"ok", "1"}}), std::chrono::seconds(1)));
    EXPECT_EQ(sim->count(named("datagram")) > 0, true);
}

}  // namespace
