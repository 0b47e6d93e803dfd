#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Every test process gets a temporary folder of its own and names it in TMPDIR, so whatever
// the tests, the program under test and the peers they start (simulators, ffmpeg, openssl)
// write to "the temporary folder" lands in it. It goes when every test passed; a failing run
// keeps it for a look.
std::string makeProcessTempFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "vm-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
}

}  // namespace

// Memory the desktop libraries under the window and the web view keep for the life of the
// process (font configuration, the text shaper, the script engine's globals, the session bus
// buffer SDL's start-up makes) is reported as leaked at exit; it is theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Sound goes to the audio queues' file backend unless a test run asks for the device.
    setenv("VISTAMOOR_AUDIO", "file", 0);
    // The LAN discovery broadcasts only in a network namespace a test made, also when a test
    // program runs outside CTest.
    setenv("VISTAMOOR_TEST", "1", 0);
    const std::string temp = makeProcessTempFolder();
    // What the program keeps in the user's data folder by default (the photo library) goes to
    // the process's temporary folder, never the home of whoever runs the tests.
    if (!temp.empty()) setenv("XDG_DATA_HOME", (temp + "/data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests in a multi-threaded process must re-execute themselves.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int result = RUN_ALL_TESTS();
    if (!temp.empty()) {
        if (result == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(temp, ignored);
        } else {
            std::fprintf(stderr, "the test files are kept in %s\n", temp.c_str());
        }
    }
    return result;
}
