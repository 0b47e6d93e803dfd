// The discovery tests' network: a client namespace for the test's threads and a LAN namespace
// where tools/devsim answers as the scenario's devices on UDP 7777 and 3001. Skipped with the
// reason where namespaces cannot be made; nothing is ever broadcast on the host's network.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lan_namespaces.h"
#include "tests/support/DevSim.h"

namespace discovery_test {

// The scenario of devsim with the discovery listeners and the given devices (a JSON list).
inline std::string lanScenario(const std::string& devices) {
    return R"({"listeners": [{"name": "discovery", "protocol": "discovery", "port": 7777},
                             {"name": "cameras", "protocol": "discovery", "port": 3001}],
               "discovery": {"devices": )" +
           devices + "}}";
}

class LanTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = std::make_unique<peers::LanNamespaces>();
        if (!net->ok()) GTEST_SKIP() << net->reason();
    }
    void TearDown() override {
        sim.reset();
        net.reset();
    }

    // Starts the simulated devices in the LAN namespace; the test's thread is then a client.
    testsupport::DevSim& devices(const std::string& list) {
        net->enterLan();
        sim = std::make_unique<testsupport::DevSim>(lanScenario(list), std::map<std::string, std::string>{},
                                                    "0.0.0.0");
        net->enterClient();
        EXPECT_TRUE(sim->ok()) << sim->error();
        return *sim;
    }

    std::unique_ptr<peers::LanNamespaces> net;
    std::unique_ptr<testsupport::DevSim> sim;
};

}  // namespace discovery_test
