/*
 * Exercises a push centre that keeps its state in files: a device token under a home folder, and
 * an inbox folder whose files become notification payloads. Tests build the application, delegate
 * and centre on a temporary home, then read what the recording delegate collected. Registration
 * results are read after the main run loop has been drained, while payloads arrive through a
 * direct poll or through a timer moved by a test clock. Runs share nothing but the home folder, so
 * a restart is a second set of objects on the same path.
 */
#include "kit/PushCenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/Application.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "file_helpers.h"
#include "test_peers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeers::readAll;
using filehelpers::modeOf;
using filehelpers::writeFile;
using testpeers::TempDir;

namespace {

class PushDelegate : public kit::ApplicationDelegate {
public:
    std::vector<std::vector<uint8_t>> tokens;
    std::vector<std::string> errors;
    std::vector<std::string> payloads;

    void didRegisterForRemoteNotifications(kit::Application&, const std::vector<uint8_t>& token) override {
        tokens.push_back(token);
    }
    void didFailToRegisterForRemoteNotifications(kit::Application&, const std::string& error) override {
        errors.push_back(error);
    }
    void didReceiveRemoteNotification(kit::Application&, const std::string& payload,
                                      std::function<void(kit::BackgroundFetchResult)> completion) override {
        payloads.push_back(payload);
        // Completes inside the callback, so no payload leaves a background fetch pending when the
        // test looks at the results.
        completion(kit::BackgroundFetchResult::NewData);
    }
};

// One program run: the application with its push centre installed, registering as the program does.
struct ProgramRun {
    // Declaration order matters: the application is built on the delegate and the centre on the
    // application, and members are constructed top to bottom and destroyed in reverse.
    PushDelegate delegate;
    kit::Application app{delegate};
    kit::PushCenter push;

    explicit ProgramRun(const fs::path& home) : push(app, home) { push.install(); }

    void registerNow() {
        app.registerForRemoteNotifications();
        // Runs whatever the registration queued on the main loop, so the delegate holds the
        // outcome by the time this returns.
        kit::RunLoop::main().runUntilIdle();
    }
};

TEST(PushCenter, TokenIsMadeOnceKeptPrivateAndSurvivesARestart) {
    TempDir home;
    std::vector<uint8_t> first;
    {
        // The inner scope destroys this run before the second one is built, so the later token has
        // to come from the home folder and not from live objects.
        ProgramRun run(home.path());
        run.registerNow();
        ASSERT_EQ(run.delegate.tokens.size(), 1u);
        EXPECT_TRUE(run.delegate.errors.empty());
        first = run.delegate.tokens[0];
        EXPECT_EQ(first.size(), kit::PushCenter::kTokenBytes);
        // A buffer that was sized but never filled would pass the length check above; this catches
        // it.
        EXPECT_NE(first, std::vector<uint8_t>(32, 0));
        EXPECT_TRUE(run.app.isRegisteredForRemoteNotifications());
        EXPECT_EQ(modeOf(run.push.tokenFile()), 0600u);
        // A second registration in the same run hands over the same token.
        run.registerNow();
        ASSERT_EQ(run.delegate.tokens.size(), 2u);
        EXPECT_EQ(run.delegate.tokens[1], first);
    }
    // The file holds the token in hex, as `xxd -p` prints its bytes.
    std::string hex = readAll(home / "push-token");
    // 32 bytes give 64 hex digits, and the closing newline makes 65.
    ASSERT_EQ(hex.size(), 65u);
    const fs::path raw = home / "raw";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
    }
    // The -c 32 keeps all the bytes on one line. In plain style xxd breaks after 30 bytes by
    // default, which would add a second newline and spoil the comparison.
    ASSERT_EQ(testpeers::shell("xxd -p -c 32 " + raw.string() + " > " + (home / "raw.hex").string()), 0);
    EXPECT_EQ(readAll(home / "raw.hex"), hex);

    ProgramRun restarted(home.path());
    restarted.registerNow();
    ASSERT_EQ(restarted.delegate.tokens.size(), 1u);
    EXPECT_EQ(restarted.delegate.tokens[0], first);
}

TEST(PushCenter, RacingFirstRegistrationsAgreeOnOneToken) {
    TempDir home;
    PushDelegate delegate;
    kit::Application app(delegate);
    // Two centres on one home stand for two programs starting together. The token is asked for
    // directly, so no run loop takes part.
    kit::PushCenter a(app, home.path()), b(app, home.path());
    std::optional<std::vector<uint8_t>> ta, tb;
    std::thread ra([&] { ta = a.loadOrCreateToken(); });
    std::thread rb([&] { tb = b.loadOrCreateToken(); });
    ra.join();
    rb.join();
    ASSERT_TRUE(ta && tb);
    // Whichever thread loses the race must return the winner's token, not one of its own making.
    EXPECT_EQ(*ta, *tb);
    // No temporary file left behind.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(home.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(PushCenter, RegistrationFailsClearlyAndKeepsWhatIsThere) {
    struct Case {
        const char* name;
        // Prepares the folder before the centre is built, so the registration meets the damage on
        // its first look.
        std::function<void(const fs::path& home)> spoil;
        const char* expectedText;
    };
    const std::vector<Case> cases = {
        {"token file is a folder", [](const fs::path& h) { fs::create_directories(h / "push-token"); }, "not a regular file"},
        {"token file holds no token", [](const fs::path& h) { writeFile(h / "push-token", "not a token\n"); }, "holds no token"},
        {"token file too short", [](const fs::path& h) { writeFile(h / "push-token", "abcd\n"); }, "holds no token"},
        {"token file huge", [](const fs::path& h) { writeFile(h / "push-token", std::string(1 << 20, 'a')); }, "larger than"},
        {"token file is a link",
         [](const fs::path& h) {
             // The target holds 64 hex digits, the length of a proper token, so the refusal must
             // come from the link itself and not from what it points to.
             writeFile(h / "elsewhere", std::string(64, 'a'));
             fs::create_symlink(h / "elsewhere", h / "push-token");
         },
         "link"},
        {"home is a file", [](const fs::path& h) { writeFile(h / "home", "x"); }, "push token file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.spoil(dir.path());
        // Here the home path names a regular file, so no token file can be created beneath it.
        const fs::path home = std::string(c.name) == "home is a file" ? dir / "home" : dir.path();
        const std::string before = readAll(home / "push-token");
        ProgramRun run(home);
        run.registerNow();
        EXPECT_TRUE(run.delegate.tokens.empty());
        ASSERT_EQ(run.delegate.errors.size(), 1u);
        EXPECT_NE(run.delegate.errors[0].find(c.expectedText), std::string::npos) << run.delegate.errors[0];
        // A failed registration must not replace the unusable file with a fresh token; the
        // contents have to match what was read before the run.
        EXPECT_EQ(readAll(home / "push-token"), before);
    }
}

TEST(PushCenter, InboxFilesAreDeliveredOnceInNameOrderAndHalfWrittenOnesWait) {
    TempDir home;
    // Declared ahead of the run so that it is in force when the inbox timer is set and is still
    // there when the run is destroyed.
    kit::TestClock clock;
    ProgramRun run(home.path());
    run.push.startWatchingInbox(1s);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(modeOf(run.push.inbox()), 0700u);

    // Dropped in the order b, a, while the delegate must see a first: this tells sorting by name
    // from sorting by arrival.
    ASSERT_TRUE(run.push.dropPayload("b.json", R"({"aps":{"alert":"two"}})"));
    ASSERT_TRUE(run.push.dropPayload("a.json", R"({"aps":{"alert":"one"}})"));
    // A writer still at work: its dot file is not read.
    writeFile(run.push.inbox() / ".c.json.tmp", R"({"aps":{"al)");
    clock.advance(1s);
    EXPECT_EQ(run.delegate.payloads,
              (std::vector<std::string>{R"({"aps":{"alert":"one"}})", R"({"aps":{"alert":"two"}})"}));
    EXPECT_FALSE(fs::exists(run.push.inbox() / "a.json"));

    // Three more looks at the inbox: delivered files must not come back, and the dot file must
    // still be passed over.
    clock.advance(3s);
    EXPECT_EQ(run.delegate.payloads.size(), 2u);

    // Finished and renamed into place: delivered at the next look, once.
    writeFile(run.push.inbox() / ".c.json.tmp", R"({"aps":{"alert":"three"}})");
    fs::rename(run.push.inbox() / ".c.json.tmp", run.push.inbox() / "c.json");
    // The first second delivers the renamed file; the next one would show a repeat.
    clock.advance(1s);
    clock.advance(1s);
    ASSERT_EQ(run.delegate.payloads.size(), 3u);
    EXPECT_EQ(run.delegate.payloads[2], R"({"aps":{"alert":"three"}})");

    run.push.stopWatchingInbox();
    // Dropping a payload works without a watcher; the file just waits, so the count below stays at
    // 3.
    ASSERT_TRUE(run.push.dropPayload("d.json", "{}"));
    clock.advance(5s);
    EXPECT_EQ(run.delegate.payloads.size(), 3u);

    // An empty name, names with a leading dot, which the inbox look passes over, and names with a
    // slash, which would land outside the inbox folder itself, are all refused.
    for (const char* bad : {"", ".hidden", "../escape", "sub/name"}) EXPECT_FALSE(run.push.dropPayload(bad, "{}")) << bad;
}

TEST(PushCenter, HostileInboxFilesAreSetAsideNotDelivered) {
    TempDir home;
    ProgramRun run(home.path());
    const fs::path in = run.push.inbox();
    // Nothing starts the watcher in this test, so the folder is made by hand and pollInbox is
    // called directly.
    fs::create_directories(in);
    const std::string largest(kit::PushCenter::kMaxPayloadBytes, 'x');
    // One byte over the limit, paired with 7-largest at exactly the limit, so the two together pin
    // the boundary.
    writeFile(in / "1-huge", std::string(kit::PushCenter::kMaxPayloadBytes + 1, 'x'));
    // The explicit length keeps the text after the NUL: 7 bytes of JSON, the NUL and 7 more bytes
    // make 15.
    writeFile(in / "2-nul", std::string("{\"a\":1}\0garbage", 15));
    // The bytes 0xff and 0xfe never occur in UTF-8.
    writeFile(in / "3-not-utf8", "{\"a\":\"\xff\xfe\"}");
    // A plain blocking open of a FIFO without a writer would hang the poll, and this test with it.
    ASSERT_EQ(::mkfifo((in / "4-fifo").c_str(), 0600), 0);
    writeFile(home / "outside", "{}");
    fs::create_symlink(home / "outside", in / "5-link");
    fs::create_directories(in / "6-folder");
    writeFile(in / "7-largest", largest);
    writeFile(in / "8-good", "{\"aps\":{\"badge\":3}}");

    EXPECT_EQ(run.push.pollInbox(), 2u);
    EXPECT_EQ(run.delegate.payloads, (std::vector<std::string>{largest, "{\"aps\":{\"badge\":3}}"}));
    for (const char* name : {"1-huge", "2-nul", "3-not-utf8", "4-fifo", "5-link", "6-folder"}) {
        // symlink_status examines the entry itself. Following 5-link would report on its target,
        // which exists wherever the link has gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(in / name))) << name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(in / "rejected" / name))) << name;
    }
    EXPECT_EQ(readAll(home / "outside"), "{}");
    // The rejected folder now lies inside the inbox, and a second poll must not take it for a
    // payload.
    EXPECT_EQ(run.push.pollInbox(), 0u);
    EXPECT_EQ(run.delegate.payloads.size(), 2u);

    // With nowhere to set it aside, a bad file stays where it is, undelivered, looked at once.
    fs::remove_all(in / "rejected");
    // A plain file occupies the name of the folder, so it cannot be created again.
    writeFile(in / "rejected", "");
    writeFile(in / "9-binary", std::string("\x00\x01", 2));
    EXPECT_EQ(run.push.pollInbox(), 0u);
    EXPECT_EQ(run.push.pollInbox(), 0u);
    EXPECT_EQ(readAll(in / "9-binary"), std::string("\x00\x01", 2));
    EXPECT_EQ(run.delegate.payloads.size(), 2u);
}

TEST(PushCenter, AuthorisationAndBadgeReset) {
    TempDir home;
    ProgramRun run(home.path());
    bool granted = false;
    run.push.requestAuthorization(kit::kAuthorizationBadge | kit::kAuthorizationSound | kit::kAuthorizationAlert,
                                  [&](bool g, const std::string&) { granted = g; });
    // Read without draining the run loop, so the callback has to arrive before
    // requestAuthorization returns.
    EXPECT_TRUE(granted);
    EXPECT_EQ(run.app.requestedAuthorizationOptions(), 7u);
    run.app.setApplicationIconBadgeNumber(5);
    run.push.resetBadge();
    EXPECT_EQ(run.app.applicationIconBadgeNumber(), 0);
}

}  // namespace
