#include <sys/socket.h>
#include <unistd.h>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using natsim::named;

namespace {

TEST_F(TunnelTest, RelayCarriesRequestsAndEachLocalConnectionIsASubConnection) {
    const Result r = connect("dev-relay", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << "status " << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_RELAY);
    EXPECT_EQ(NATT_GetStatus("dev-relay"), -1);
    EXPECT_EQ(r.server, sim->address());
    EXPECT_NE(exchange(r.fd, "GET /first HTTP/1.0\r\n\r\n").find("hello /first"), std::string::npos);
    close(r.fd);

    const int port = NATT_GetLocalPort("dev-relay");
    ASSERT_GE(port, 8072);
    const int second = connectLoopback(port);
    ASSERT_GE(second, 0);
    EXPECT_NE(exchange(second, "GET /second HTTP/1.0\r\n\r\n").find("hello /second"), std::string::npos);
    close(second);

    const auto opens = sim->events();
    std::vector<std::string> ids;
    for (const auto& e : opens)
        if (e.name == "open") ids.push_back(e["conn"]);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
