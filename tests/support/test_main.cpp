#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Sound goes to the audio queues' file backend unless a test run asks for the device.
    setenv("VISTAMOOR_AUDIO", "file", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests in a multi-threaded process must re-execute themselves.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
