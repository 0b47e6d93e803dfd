// The library's entry points around a connect: initialisation rules, argument checks, status
// codes and the answers for ids without a tunnel.
#include <gtest/gtest.h>

#include <string>

#include "NATT-Lib/NATT.h"
#include "tests/NATT-Lib/natt_fixture.h"

namespace {

// Calls the C entry points directly, with callbacks that do nothing and no simulator behind them.
// The first test takes the library through its own start and stop, while the others run inside a
// fixture that initialises it before each test and shuts it down after. Most results are seen in
// two places: the return value, and the status kept under the id, which NATT_GetStatus hands back.
// The library's state is shared by the whole process, so an initialisation left open would make
// the next one return 0.
int noStatus(void*, const char*, const char*, uint64_t, uint64_t, uint64_t, int) { return 0; }
int noDrop(void*, const char*) { return 0; }

// The descriptor and kind are dropped on return, so a caller can judge the outcome only by the
// result and by the status stored under the id.
int connectWith(const char* id, unsigned port, unsigned settingMode, unsigned method, const char* account = nullptr,
                char* server = nullptr) {
    int fd = -1, kind = -1;
    return NATT_Connect(&fd, id, port, &kind, 0, account, nullptr, nullptr, settingMode, nullptr, nullptr, server,
                        method);
}

TEST(TunnelInterface, InitialisationRules) {
    const NATT_Callbacks good{nullptr, noStatus, noDrop};
    const NATT_Callbacks noStatusCb{nullptr, nullptr, noDrop};
    const NATT_Callbacks noDropCb{nullptr, noStatus, nullptr};
    // These calls need the library down, so they come before the first successful initialisation.
    EXPECT_EQ(NATT_DeInitLib(), 0) << "not initialised";
    EXPECT_EQ(NATT_CloseAll(), 0) << "not initialised";
    // A missing table is refused, and so is one lacking either callback. The connect below shows
    // that none of these attempts left the library initialised.
    EXPECT_EQ(NATT_InitLib(0, nullptr), 0);
    EXPECT_EQ(NATT_InitLib(0, &noStatusCb), 0);
    EXPECT_EQ(NATT_InitLib(0, &noDropCb), 0);

    // Still uninitialised: a connect records status 2.
    EXPECT_EQ(connectWith("early", 80, 0, 1), 0);
    EXPECT_EQ(NATT_GetStatus("early"), NATT_STATUS_NOT_INITIALISED);

    EXPECT_EQ(NATT_SetResolverMode(1), 1);
    ASSERT_EQ(NATT_InitLib(0, &good), 1);
    EXPECT_EQ(NATT_InitLib(0, &good), 0) << "second initialisation";
    // With no tunnel open this still returns 1; the 0 above came from the library being down.
    EXPECT_EQ(NATT_CloseAll(), 1);
    EXPECT_EQ(NATT_DeInitLib(), 1);
    EXPECT_EQ(NATT_DeInitLib(), 0);
    // It can be initialised again.
    ASSERT_EQ(NATT_InitLib(0, &good), 1);
    EXPECT_EQ(NATT_DeInitLib(), 1);
}

class TunnelArguments : public ::testing::Test {
protected:
    void SetUp() override {
        const NATT_Callbacks cb{nullptr, noStatus, noDrop};
        // A failure here skips the test body, but TearDown still runs; NATT_DeInitLib then just
        // returns 0.
        ASSERT_EQ(NATT_InitLib(0, &cb), 1);
    }
    void TearDown() override { NATT_DeInitLib(); }
};

TEST_F(TunnelArguments, BadArgumentsRecordStatus29) {
    const std::string longAccount(32, 'a');
    char longServer[200];
    std::fill(std::begin(longServer), std::end(longServer), 's');
    longServer[199] = '\0';
    // Each row breaks one argument and keeps the others valid, so status 29 can be pinned on that
    // argument. The ids differ so that no row reads another's status.
    struct Case {
        const char* name;
        const char* id;
        unsigned port, settingMode, method;
        const char* account;
        char* server;
    } cases[] = {
        {"port 65536", "bad1", 65536, 0, 1, nullptr, nullptr},
        {"setting mode 2", "bad2", 80, 2, 1, nullptr, nullptr},
        {"method 0", "bad3", 80, 0, 0, nullptr, nullptr},
        {"method 4", "bad4", 80, 0, 4, nullptr, nullptr},
        {"account of 32 characters", "bad5", 80, 0, 1, longAccount.c_str(), nullptr},
        {"server host of 199 characters", "bad6", 80, 0, 1, nullptr, longServer},
        {"id of 64 characters", "i234567890123456789012345678901234567890123456789012345678901234", 80, 0, 1, nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectWith(c.id, c.port, c.settingMode, c.method, c.account, c.server), 0) << c.name;
        EXPECT_EQ(NATT_GetStatus(c.id), NATT_STATUS_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(NATT_GetStatus(c.id), -1) << c.name << ": read once";
    }
    int fd;
    EXPECT_EQ(NATT_Connect(nullptr, "x", 80, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(NATT_GetStatus("x"), NATT_STATUS_BAD_ARGUMENT);
    // Without an id there is no key to look a status up by, so only the return value is checked.
    EXPECT_EQ(NATT_Connect(&fd, nullptr, 80, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1), 0);
}

TEST_F(TunnelArguments, IdsWithoutATunnel) {
    EXPECT_EQ(NATT_GetStatus(nullptr), -1);
    EXPECT_EQ(NATT_GetStatus("none"), -1);
    EXPECT_EQ(NATT_GetLocalPort("none"), -1);
    EXPECT_EQ(NATT_GetLocalPort(nullptr), -1);
    // Closing an id that has no tunnel counts as success, unlike the lookups above, which give -1.
    EXPECT_EQ(NATT_Close("none"), 1);
    EXPECT_EQ(NATT_Close(nullptr), 1);
}

TEST_F(TunnelArguments, SettingsAreChecked) {
    EXPECT_EQ(NATT_SetTrustAnchor("not a certificate"), 0);
    EXPECT_EQ(NATT_SetTrustAnchor(nullptr), 1);  // back to the built-in anchor
    const std::string tooLong(80, 'h');
    const char* bad[] = {tooLong.c_str()};
    EXPECT_EQ(NATT_SetCloudHosts(bad, 1), 0);
    // A null list is refused when the count promises an entry and accepted when the count is 0.
    EXPECT_EQ(NATT_SetCloudHosts(nullptr, 1), 0);
    EXPECT_EQ(NATT_SetCloudHosts(nullptr, 0), 1);
    EXPECT_EQ(NATT_SetServicePorts(0, 0), 1);
    EXPECT_EQ(NATT_SetChallengeRule(nullptr), 1);
}

}  // namespace
