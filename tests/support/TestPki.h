// The test certificates of tools/natsim/make_test_pki.sh (ca.pem, server.pem, server.key...),
// made once per test process in a temporary folder; empty when they could not be made.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildPaths.h"

namespace testsupport {

inline const std::string& testPki() {
    static const std::string dir = [] {
        const std::string d =
            (std::filesystem::temp_directory_path() / ("vm-test-pki-" + std::to_string(::getpid()))).string();
        const std::string command = std::string(VM_SOURCE_DIR) + "/tools/natsim/make_test_pki.sh '" + d + "'";
        return std::system(command.c_str()) == 0 ? d : std::string();
    }();
    return dir;
}

// A devsim scenario of one HTTPS listener named `name` with the test server certificate, whose
// routes are `routes` (a JSON array).
inline std::string httpsScenario(const std::string& name, const std::string& routes) {
    return R"({"listeners": [{"name": ")" + name + R"(", "protocol": "https", "cert": ")" + testPki() +
           R"(/server.pem", "key": ")" + testPki() + R"(/server.key"}], ")" + name + R"(": {"routes": )" + routes +
           "}}";
}

}  // namespace testsupport
