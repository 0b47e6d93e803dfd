// The request engine against the simulated device: status mapping, downloads, the one retry
// of a refused direct connection, the talk socket, the tunnel path and the bounded waits.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIReply.h"
#include "live/client/live_socket.h"
#include "tests/device/device_test_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/ProcessUse.h"

using namespace ZKV;
using devicetest::block;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// The status mapping as a table.

TEST(StatusMapping, Table) {
    // The body is exactly the 5 bytes that Content-Length announces: "0", a newline, "OK" and a
    // newline.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n0\nOK\n";
    // Three different markers make a 401 count as the family in the rows below: the KORVEL realm,
    // the Tarvond server name and the ISO-8859-1 charset.
    const std::string family401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"KORVEL\"\r\n\r\n";
    const std::string tarvond401 = "HTTP/1.1 401 Unauthorized\r\nServer: Tarvond\r\n\r\n";
    const std::string charset401 = "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n";
    // This 401 carries none of the markers. It gives the same -2 as the family on a plain request.
    // The difference shows in category 39, which gives -1, and on a direct address entry, where
    // this reply retries and the family one does not.
    const std::string other401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    const std::string forbidden = "HTTP/1.1 403 Forbidden\r\n\r\n";
    // The server name is lower case here and mixed case in familyError, while the realm above is
    // upper case. All three must be recognised, so the match cannot depend on case.
    const std::string familyForbidden = "HTTP/1.1 403 Forbidden\r\nServer: korvel\r\n\r\n";
    const std::string busy = "HTTP/1.1 208 Already Reported\r\n\r\n";
    const std::string error = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
    const std::string familyError = "HTTP/1.1 500 Internal Server Error\r\nServer: Korvel\r\n\r\n";
    // The blank line that closes the header is missing, so there is no body offset to parse from
    // even though the status is 200.
    const std::string noEnd = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    struct Case {
        const char* name;
        std::string reply;
        int category;
        bool entry;
        uint8_t kind;
        bool direct;
        int code;
        bool retry;
        bool parse;
    } cases[] = {
        {"200 parses", ok, 13, false, 0, false, 0, false, true},
        {"200 without header end", noEnd, 13, false, 0, false, -1, false, false},
        {"200 without header end on a direct entry retries", noEnd, 13, true, 0, true, 0, true, false},
        {"200 without header end on talk", noEnd, 14, true, 0, true, -1, false, false},
        {"401 family", family401, 13, false, 0, false, -2, false, false},
        {"401 Tarvond is family", tarvond401, 13, true, 0, true, -2, false, false},
        {"401 charset marker is family", charset401, 0, false, 0, false, -2, false, false},
        {"401 family, cloud entry, direct: retry", family401, 0, true, 1, true, 0, true, false},
        {"401 family, address entry, direct: no retry", family401, 0, true, 0, true, -2, false, false},
        {"401 family, cloud entry through the race winner's tunnel", family401, 0, true, 1, false, -2, false, false},
        {"401 other device", other401, 13, false, 0, false, -2, false, false},
        {"401 other device, category 39", other401, 39, false, 0, false, -1, false, false},
        {"401 other device, any direct entry retries", other401, 13, true, 0, true, 0, true, false},
        {"403 elsewhere", forbidden, 13, true, 1, true, -63, false, false},
        {"403 at login", forbidden, 0, false, 0, false, -26, false, false},
        {"403 at login, other device, direct entry retries", forbidden, 0, true, 0, true, 0, true, false},
        {"403 at login, family, address entry", familyForbidden, 0, true, 0, true, -26, false, false},
        {"403 at login, family, cloud entry retries", familyForbidden, 0, true, 2, true, 0, true, false},
        {"208 anywhere", busy, 0, true, 1, true, -34, false, false},
        {"208 text request", busy, 13, false, 0, false, -34, false, false},
        {"other status", error, 13, true, 1, true, -20, false, false},
        {"other status at login", error, 0, false, 0, false, -1, false, false},
        {"other status at login, family", familyError, 0, false, 0, false, -20, false, false},
        {"other status at login, family, cloud entry direct", familyError, 0, true, 1, true, 0, true, false},
        {"empty reply", "", 13, false, 0, false, -7, false, false},
        {"empty reply, direct entry", "", 13, true, 0, true, 0, true, false},
        {"no line end", "garbage", 13, false, 0, false, -7, false, false},
        {"no line end on talk", "garbage", 14, true, 0, true, -7, false, false},
    };
    // The arguments are the reply, category, action, entry, kind, direct and server id. Action and
    // server id stay 0 here because the table varies only the other five.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = device::mapReplyStatus({c.reply, c.category, 0, c.entry, c.kind, c.direct, 0});
        EXPECT_EQ(r.retry, c.retry);
        EXPECT_EQ(r.parse, c.parse);
        // The code column is only a placeholder 0 in rows that retry or parse, so it is compared
        // just for final results.
        if (!c.retry && !c.parse) {
            EXPECT_EQ(r.code, c.code);
        }
        // The offset must point behind the blank line. One that was two bytes short would leave a
        // CR LF in front of the "0" and fail here.
        if (c.parse) {
            EXPECT_EQ(c.reply.substr(r.bodyOffset), "0\nOK\n");
        }
    }
}

// With server id 65533 a talk reply may be bare text with no HTTP status line. Action 23 accepts
// it here with a lower-case k, and the Talk test below sends "OK" for the same action. Action 61
// is not accepted this way and ends with -20, the code other statuses get.
TEST(StatusMapping, LightweightTalkAcceptedByItsText) {
    auto r = device::mapReplyStatus({"0\nOk", 14, 23, false, 0, false, 65533});
    EXPECT_TRUE(r.acceptedTalk);
    r = device::mapReplyStatus({"0\nOK", 14, 61, false, 0, false, 65533});
    EXPECT_FALSE(r.acceptedTalk);
    EXPECT_EQ(r.code, -20);
}

// The reply text can replace the parser's result, but only for certain categories and actions. In
// category 0 the text "-9 permission DENIED" turns 1 into -64, while "-9 nothing" leaves the 1
// alone. Category 13 has no such rule, so "-86" in its body leaves 0.
TEST(ResultRefinement, Table) {
    struct Case {
        // The parsed value matters as well as the text. For category 5, action 10, the body "-49"
        // replaces a failed 0 with -49 but leaves a successful 1 as it is. In category 29 the rule
        // type decides: -93 passes through for type 2 and stays 0 for type 1.
        int category, action, ruleCmd, ruleType, parsed;
        const char* body;
        int result;
    } cases[] = {
        {0, 0, 0, 0, 1, "-9 permission DENIED", -64},
        {0, 0, 0, 0, 1, "-9 nothing", 1},
        {2, 5, 0, 0, 1, "err -86", -27},
        {3, 1, 0, 0, 1, "-86", -27},
        {3, 8, 0, 0, 1, "-7", -26},
        {5, 11, 0, 0, 0, "", -9},
        {5, 10, 0, 0, 0, "-49", -49},
        {5, 10, 0, 0, 1, "-49", 1},
        {32, 58, 0, 0, 0, "-49", -49},
        {8, 16, 0, 0, 0, "-54", -29},
        {8, 16, 0, 0, 0, "", -8},
        {29, 0, 3, 2, 0, "-93", -93},
        {29, 0, 3, 1, 0, "-93", 0},
        {13, 0, 0, 0, 0, "-86", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device::refineResult(c.category, c.action, c.ruleCmd, c.ruleType, c.parsed, c.body), c.result)
            << c.category << "/" << c.action << " " << c.body;
}

// The header is judged before any body is stored. A snapshot must announce 200 to 1530880 bytes,
// both ends included, and if it names a content type, that must be a picture in either letter
// case. A logo needs only a length of at least 1.
TEST(DownloadHeader, SnapshotLengthsAndTypes) {
    auto reply = [](const std::string& status, const std::string& headers) {
        // The helper adds only the blank line at the end, so each header passed in must bring its
        // own CR LF.
        return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
    };
    struct Case {
        const char* name;
        std::string reply;
        bool snapshot;
        // Set for a D1 preview, where a 401 is reported as -95 so the caller can tell a refusal
        // from a bad picture. Without it the same reply gives -7.
        int d1;
        int code;
    } cases[] = {
        {"199 is too short", reply("200 OK", "Content-Length: 199\r\n"), true, 0, -7},
        {"200 is accepted", reply("200 OK", "Content-Length: 200\r\n"), true, 0, 1},
        {"1530880 is accepted", reply("200 OK", "Content-Length: 1530880\r\nContent-Type: image/JPEG\r\n"), true, 0, 1},
        {"1530881 is too long", reply("200 OK", "Content-Length: 1530881\r\n"), true, 0, -7},
        {"no length", reply("200 OK", "Content-Type: image/jpeg\r\n"), true, 0, -7},
        {"not a picture", reply("200 OK", "Content-Length: 500\r\nContent-Type: text/html\r\n"), true, 0, -7},
        {"lower-case length header", reply("200 OK", "content-length: 500\r\n"), true, 0, 1},
        {"refused D1 preview", reply("401 Unauthorized", "Content-Length: 500\r\n"), true, 1, -95},
        {"refused snapshot", reply("401 Unauthorized", "Content-Length: 500\r\n"), true, 0, -7},
        {"logo without length", reply("200 OK", ""), false, 0, -7},
        {"logo of one byte", reply("200 OK", "CONTENT-LENGTH: 1\r\n"), false, 0, 1},
        {"logo not found", reply("404 Not Found", "Content-Length: 10\r\n"), false, 0, -7},
        {"status word too long", reply("2000000000 OK", "Content-Length: 10\r\n"), false, 0, -7},
    };
    // The row with status 2000000000 guards against comparing only the first three digits, which
    // would read it as 200.
    for (const auto& c : cases) EXPECT_EQ(device::checkDownloadHeader(c.reply, c.snapshot, c.d1).code, c.code) << c.name;
}

// ---------------------------------------------------------------------------------------------
// The engine against devsim.

std::string route(const std::string& path, const std::string& response) {
    // The response is a list of JSON members without braces. In the raw strings passed here a \n
    // stays two characters, and the simulator's JSON reader turns it into a newline.
    return R"({"path": ")" + path + R"(", )" + response + "}";
}
std::string scenario(const std::vector<std::string>& routes) {
    // A path without a route gets the default reply, a plain success. Tests rely on this: category
    // 13 in the status test and the whole tunnel test name no route for it.
    std::string s = R"({"http": {"routes": [)";
    for (size_t i = 0; i < routes.size(); ++i) s += (i ? "," : "") + routes[i];
    return s + R"(], "default": {"status": 200, "body": "0\nOK\n"}}})";
}

// Runs one request on a new CGICommand and returns its result. A filled block replaces category,
// action and port entirely. The block is copied, so fields the engine writes into it are lost.
// Tests that read such fields back call Socket_Request themselves, while a file pointer inside the
// copy still reaches the caller's file.
int request(int port, int category, int action = 0, void* record = nullptr, CGIEntry* entry = nullptr,
            _tagZKV_CGIInfo* filled = nullptr) {
    _tagZKV_CGIInfo info = filled ? *filled : block(category, action, port);
    CGICommand cmd;
    return cmd.Socket_Request(&info, record, entry);
}

// The same mapping as in the table above, now through real sockets, with one route per category so
// that the rows do not depend on their order.
TEST(Engine, StatusesFromTheDevice) {
    testsupport::DevSim sim(scenario({
        route("/cgi-bin/supervisor/Factory.cgi", R"("status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"KORVEL\""]])"),
        route("/cgi-bin/supervisor/LastFirmware.cgi", R"("status": 401)"),
        route("/cgi-bin/supervisor/Hdd.cgi", R"("status": 403)"),
        route("/Login.cgi", R"("status": 403)"),
        route("/cgi-bin/supervisor/NVR.cgi", R"("status": 208)"),
        route("/cgi-bin/supervisor/Log.cgi", R"("status": 503)"),
        route("/cgi-bin/supervisor/AlarmSystem.cgi", R"("raw": "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n")"),
        route("/cgi-bin/supervisor/Search.cgi", R"("raw": "garbage without a line end")"),
        route("/cgi-bin/supervisor/HomeAutomatic.cgi", R"("close": "before_reply")"),
        route("/cgi-bin/supervisor/Firmware.cgi", R"("body": "1\nERROR\n")"),
        route("/cgi-bin/supervisor/DVR.cgi", R"("body": "0\nOK\nx=1\n", "chunk_size": 3, "chunk_delay_ms": 5)"),
    }));
    ASSERT_TRUE(sim.ok()) << sim.error();
    struct Case {
        const char* name;
        int category, action, result;
    } cases[] = {
        {"200 OK", 13, 0, 1},
        {"401 of this family", 27, 0, -2},
        {"401 of another device, category 39", 39, 14, -1},
        {"403 elsewhere", 40, 0, -63},
        {"403 at login", 0, 0, -26},
        {"208", 28, 3, -34},
        {"503", 30, 0, -20},
        {"no header end", 31, 0, -1},
        {"no line end", 38, 0, -7},
        {"closed before replying", 18, 0, -6},
        {"failure reply", 22, 0, 0},
        {"slow reply in pieces", 9, 18, 1},
    };
    // A connection closed before any byte gives -6, a failed read, whereas the mapping function
    // alone gives -7 for an empty reply. A parsed failure such as "1 ERROR" is 0, not a negative
    // code.
    for (const auto& c : cases) EXPECT_EQ(request(sim.port(), c.category, c.action), c.result) << c.name;
}

TEST(Engine, ClosedPortGivesNoConnection) {
    int port;
    {
        // The simulator lives only in this inner scope. Its end closes the listening port, and the
        // number kept outside then leads to a refused connection.
        testsupport::DevSim sim("{}");
        ASSERT_TRUE(sim.ok());
        port = sim.port();
    }
    EXPECT_EQ(request(port, 13), -1);
}

// The replies in a responses list are used up in order, one per request. The first six rows must
// therefore stay in the order of the first route's list. The D1 row has a route of its own.
TEST(Engine, SnapshotsOverTheWire) {
    testsupport::DevSim sim(scenario({
        R"({"path": "/cgi-bin/guest/Video.cgi", "query": "media=JPEG&resolution=CIF", "responses": [
            {"jpeg": {"size": 199}}, {"jpeg": {"size": 200}}, {"jpeg": {"size": 1530880}},
            {"jpeg": {"size": 5000}, "content_length": 9000},
            {"jpeg": {"size": 5000}, "truncate_at": 3000},
            {"status": 401, "body": "x"}]})",
        // A refusal passes the length and type checks before its status is read.
        R"({"path": "/cgi-bin/guest/Video.cgi", "query": "media=JPEG&resolution=D1", "status": 401,
            "content_type": "omit", "oversized": 300})",
    }));
    ASSERT_TRUE(sim.ok()) << sim.error();
    struct Case {
        const char* name;
        int d1;
        int result;
        // The expected file position after the request, or -1 where it is not checked because a
        // broken transfer may leave part of the picture in the file.
        long bytes;
    } cases[] = {
        {"199 bytes", 0, -7, 0},      {"200 bytes", 0, 1, 200},  {"largest", 0, 1, 1530880},
        {"closed early", 0, -6, -1},  {"cut short", 0, -6, -1},  {"refused", 0, -7, 0},
        {"refused D1 preview", 1, -95, 0},
    };
    for (const auto& c : cases) {
        // Each row gets a new temporary file, so the position starts at 0 and equals the bytes
        // written for that row. The engine only borrows the pointer, and the file closes when the
        // row ends.
        std::unique_ptr<FILE, int (*)(FILE*)> file(tmpfile(), fclose);
        _tagZKV_CGIInfo info = block(20, 0, sim.port());
        info.parameter.VideoCGI.fp = file.get();
        // This flag picks the D1 query, and so the second route, and also selects -95 for a
        // refusal.
        info.parameter.VideoCGI.d1Preview = static_cast<uint8_t>(c.d1);
        EXPECT_EQ(request(sim.port(), 20, 0, nullptr, nullptr, &info), c.result) << c.name;
        if (c.bytes >= 0) {
            EXPECT_EQ(ftell(file.get()), c.bytes) << c.name;
        }
    }
}

TEST(Engine, PageDownloadIntoMemory) {
    testsupport::DevSim sim(scenario({route("/page", R"("body": "<html>hello</html>")")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    static char target[] = "/page";
    _tagZKV_CGIInfo info = block(26, 0, sim.port());
    info.parameter.WebData.inData = target;
    CGICommand cmd;
    // Called directly and not through request(), since that works on a copy of the block and the
    // outData pointer would be lost with it.
    EXPECT_EQ(cmd.Socket_Request(&info, nullptr, nullptr), 1);
    ASSERT_NE(info.parameter.WebData.outData, nullptr);
    EXPECT_STREQ(info.parameter.WebData.outData, "<html>hello</html>");
    // The page arrives as a zero-terminated array that now belongs to the caller, so it has to be
    // released with delete[].
    delete[] info.parameter.WebData.outData;
}

// An announced length is only a claim. It is checked against a limit before anything is allocated
// or written, and the body that arrives is then checked against it.
TEST(Engine, AnnouncedLengthsAreBoundedAndShortBodiesFail) {
    testsupport::DevSim sim(scenario({
        route("/logo.png", R"("content_type": "image/png", "body": "PNG...", "content_length": 1000000000000)"),
        route("/huge-page", R"("body": "<html>sixty bytes of page that announce two gigabytes</html>", "content_length": 2147483648)"),
        route("/cgi-bin/nobody/Status.cgi", R"("body": "0\nOK\n", "content_length": 500)"),
    }));
    ASSERT_TRUE(sim.ok()) << sim.error();

    // A logo announcing a terabyte: refused before a byte is written.
    std::unique_ptr<FILE, int (*)(FILE*)> file(tmpfile(), fclose);
    _tagZKV_CGIInfo logo = block(23, 0, sim.port());
    std::strcpy(logo.parameter.LOGOInfo.path, "/logo.png");
    logo.parameter.LOGOInfo.fp = file.get();
    EXPECT_EQ(request(sim.port(), 23, 0, nullptr, nullptr, &logo), -7);
    EXPECT_EQ(ftell(file.get()), 0);

    // A page into memory announcing 2 GB: nothing is allocated at that size.
    static char target[] = "/huge-page";
    _tagZKV_CGIInfo page = block(26, 0, sim.port());
    page.parameter.WebData.inData = target;
    // Memory is measured around the request because the result code alone would not show a large
    // buffer that was allocated and released again late. The announced 2147483648 bytes are also
    // one more than a signed 32-bit integer holds.
    const long before = testsupport::residentBytes();
    CGICommand cmd;
    EXPECT_EQ(cmd.Socket_Request(&page, nullptr, nullptr), -7);
    EXPECT_EQ(page.parameter.WebData.outData, nullptr);
    // The limit is 64 MiB, wide enough for ordinary growth of the process and far below the 2 GB
    // announced.
    EXPECT_LT(testsupport::residentBytes() - before, 64L << 20);

    // A reply that closes before its announced length is lost, not short.
    EXPECT_EQ(request(sim.port(), 13), -6);
}

TEST(Engine, ADrippingReplyEndsAtTheOverallDeadline) {
    // One byte every 20 ms of real time while the test moves the program clock by 1 s every
    // 10 ms: each read is well inside its 10 s silence limit, the whole is not.
    const std::string body(900, 'x');
    // The body is 905 bytes, so at 20 ms each it takes about 18 s of real time. The clock gains
    // about 100 s per real second, which makes the gap between two bytes about 2 s of program
    // time, while the whole reply would need some 1800 s.
    testsupport::DevSim sim(scenario({route("/cgi-bin/nobody/Status.cgi",
                                            R"("body": "0\nOK\n)" + body + R"(", "chunk_size": 1, "chunk_delay_ms": 20)")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::LogCapture log;
    compat::ManualClock clock;
    // The manual clock is installed before the worker starts, so the request takes its deadlines
    // from it from the beginning.
    compat::ScopedClock scoped(clock);
    // 1000 stands for "not finished yet", a value that none of the expected results uses.
    std::atomic<int> result{1000};
    std::thread worker([&] { result = request(sim.port(), 13); });
    for (int i = 0; i < 2000 && result == 1000; ++i) {
        std::this_thread::sleep_for(10ms);
        clock.advance(1s);
    }
    worker.join();
    EXPECT_EQ(result, -6);
    // A silent read also ends with -6, so the log line is what proves that the overall deadline
    // ended this request.
    EXPECT_TRUE(log.contains("passed its overall deadline"));
}

// A text reply larger than the buffer is cut and still parsed. The "0 OK" that decides the result
// is at the front and survives the cut, so 3000000 bytes give 1 where a body shorter than
// announced gives -6.
TEST(Engine, OversizedTextReplyIsCutAtItsBuffer) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Log.cgi", R"("oversized": 3000000, "fill": "0\nOK\nk=v\n")")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    EXPECT_EQ(request(sim.port(), 30, 0), 1);
}

// The device stays silent for 5 s of real time. The clock moves 1 s every 20 ms, so the 10 s limit
// passes after about a quarter of a real second, well before the reply could arrive.
TEST(Engine, SlowDeviceEndsAtTheReadLimitOfTheProgramClock) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/nobody/Status.cgi", R"("body": "0\nOK\n", "delay_ms": 5000)")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::atomic<int> result{1000};
    std::thread worker([&] { result = request(sim.port(), 13); });
    // Move time past the 10 s read limit while the device is still silent.
    for (int i = 0; i < 200 && result == 1000; ++i) {
        std::this_thread::sleep_for(20ms);
        clock.advance(1s);
    }
    worker.join();
    EXPECT_EQ(result, -6);
}

// ---------------------------------------------------------------------------------------------
// The entry's race, played by a test double that connects to devsim.

struct FakeEntry : CGIEntry {
    // In the rows of the status table 0 is an address entry and 1 or 2 a cloud entry. The default
    // is 1, so that a family 401 on a direct socket leads to a retry.
    uint8_t kind = 1;
    // 0 leaves the choice to the race and 1 means the direct connection. The engine writes it
    // through setConnectMethod, and the tests read it afterwards to see what was remembered.
    std::atomic<uint8_t> method{0};
    int port = 0;
    // What the race reports as its winner. It changes only the flag handed to the engine, since
    // both outcomes connect to the same simulator.
    bool directWins = true;
    bool running = false;
    std::atomic<int> tunnelWaits{0}, raceWaits{0}, closeNoUse{0};
    // Mutable because the polls are counted inside a const method, and atomic because the request
    // may run on a worker thread.
    mutable std::atomic<int> runningPolls{0};
    std::string loginReply;

    uint8_t deviceKind() const override { return kind; }
    uint8_t connectMethod() const override { return method; }
    void setConnectMethod(uint8_t m) override { method = m; }
    bool raceWorkersRunning() const override {
        ++runningPolls;
        return running;
    }
    // Assigning to a string copies the text, so it can still be checked after the engine's reply
    // buffer is gone.
    void setLoginCGIData(std::string_view reply) override { loginReply = reply; }
    // Claims success without starting a thread. The connection is made later, inside
    // waitSocketSema.
    bool createSocketWithThread() override { return true; }
    // The pointer tells the two waits apart. With one, the engine asks who won the race, and
    // without one it wants the tunnel's socket. The two counters let a test see which path a
    // request took.
    int waitSocketSema(bool* conDirect) override {
        if (conDirect) {
            ++raceWaits;
            *conDirect = directWins;
        } else {
            ++tunnelWaits;
        }
        return live_setupSocket("127.0.0.1", port);
    }
    void closeNoUseConnect() override { ++closeNoUse; }
    int createSocketFromDirectIP() override { return live_setupSocket("127.0.0.1", port); }
};

// These are complete JSON objects, so they can be joined with commas into a responses list. A test
// that needs only the members has to cut off the opening brace.
const char* kLoginOK = R"({"body_lines": ["0", "OK", "Product-Name=NVR", "Product-ID=NVR"]})";
const char* kFamily401 = R"({"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"KORVEL\""]]})";
const char* kOther401 = R"({"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"cam\""]]})";

// The first socket comes straight from the direct address. The family 401 on a cloud entry then
// asks for a retry, and the second socket comes from the tunnel wait. That makes two requests at
// the device and one tunnel wait in both rows.
TEST(Retry, ForcedDirectLoginRetriesOnceOverTheTunnel) {
    struct Case {
        const char* name;
        // The second row holds a third answer that would be accepted. If the engine retried twice,
        // the result would be 1 and not -2.
        std::string responses;
        int result;
    } cases[] = {
        {"second answer accepted", std::string(kFamily401) + "," + kLoginOK, 1},
        {"refused twice", std::string(kFamily401) + "," + kFamily401 + "," + kLoginOK, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DevSim sim(scenario({R"({"path": "/Login.cgi", "responses": [)" + c.responses + "]}"}));
        ASSERT_TRUE(sim.ok()) << sim.error();
        FakeEntry entry;
        entry.port = sim.port();
        auto login = std::make_unique<_tagZKV_LOGINCGI>();
        login->bDirectLogin = 1;
        EXPECT_EQ(request(sim.port(), 0, 0, login.get(), &entry), c.result);
        EXPECT_EQ(entry.tunnelWaits, 1);
        EXPECT_EQ(entry.raceWaits, 0) << "a forced direct login does not race";
        EXPECT_EQ(sim.captured().size(), 2u);
        EXPECT_EQ(entry.method, 0) << "the retry hands the entry back to the race";
        // Releases what the parsed reply attached to the record. The record itself is deleted by
        // its unique_ptr afterwards, so this has to come first.
        freeLoginRecord(login.get());
    }
}

// On a direct socket this 401 would be retried, and the second answer would give 1. As the tunnel
// won the race there is no other path to try, so the device sees one request and the result is -2.
TEST(Retry, OnlyDirectSocketsAreRetried) {
    testsupport::DevSim sim(scenario({R"({"path": "/Login.cgi", "responses": [)" + std::string(kOther401) + "," + kLoginOK + "]}"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    FakeEntry entry;
    entry.port = sim.port();
    entry.directWins = false;  // the tunnel won the race
    EXPECT_EQ(request(sim.port(), 0, 0, nullptr, &entry), -2);
    EXPECT_EQ(entry.raceWaits, 1);
    EXPECT_EQ(entry.tunnelWaits, 0);
    EXPECT_EQ(sim.captured().size(), 1u);
}

TEST(Retry, DirectWinnerAcceptedEndsTheRace) {
    // Cutting the first character removes the opening brace of kLoginOK, so its members continue
    // the object begun with the path.
    testsupport::DevSim sim(scenario({R"({"path": "/Login.cgi", )" + std::string(kLoginOK).substr(1)}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    FakeEntry entry;
    entry.port = sim.port();
    entry.kind = 2;
    auto login = std::make_unique<_tagZKV_LOGINCGI>();
    EXPECT_EQ(request(sim.port(), 0, 0, login.get(), &entry), 1);
    // The id is filled from the product lines of the reply, which shows that the body was parsed
    // into the login record.
    EXPECT_EQ(login->wWebServerID, 98);
    EXPECT_EQ(entry.method, 1) << "the direct winner becomes the connect method";
    // Once the login is accepted the losing connection is of no use, and the entry must be told so
    // exactly once.
    EXPECT_EQ(entry.closeNoUse, 1);
}

TEST(Engine, LongLoginReplyIsKeptByTheEntry) {
    std::string pad(600, 'x');
    testsupport::DevSim sim(scenario({R"({"path": "/Login.cgi", "body_lines": ["0", "OK", "Pad=)" + pad + R"("]})"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    FakeEntry entry;
    entry.kind = 0;
    entry.port = sim.port();
    auto login = std::make_unique<_tagZKV_LOGINCGI>();
    EXPECT_EQ(request(sim.port(), 0, 0, login.get(), &entry), 1);
    // The entry gets the whole reply, status line and headers included, and the 600-byte pad shows
    // that the text was not cut.
    EXPECT_NE(entry.loginReply.find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_NE(entry.loginReply.find(pad), std::string::npos);

    // Without an entry, the login record names the one that keeps it.
    FakeEntry keeper;
    // The keeper's port is still 0, so the successful request below cannot have connected through
    // it. It only receives the reply text, while the connection uses the port in the block.
    login->pAddrItem = static_cast<CGIEntry*>(&keeper);
    EXPECT_EQ(request(sim.port(), 0, 0, login.get(), nullptr), 1);
    EXPECT_NE(keeper.loginReply.find(pad), std::string::npos);
}

// After its reply a request waits for the entry's race workers. This worker never ends, so the
// test proves that the wait stops by itself and that the result of the request, -20 for the 500,
// survives it.
TEST(Finish, WaitForRaceWorkersIsBounded) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/nobody/Status.cgi", R"("status": 500)")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    FakeEntry entry;
    entry.kind = 0;
    entry.port = sim.port();
    entry.running = true;  // a worker that never ends
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::atomic<int> result{1000};
    std::thread worker([&] { result = request(sim.port(), 13, 0, nullptr, &entry); });
    int advances = 0;
    for (auto end = std::chrono::steady_clock::now() + 30s; result == 1000 && std::chrono::steady_clock::now() < end;) {
        // The clock moves only while someone sleeps on it, so one step ends one wait. Advancing
        // freely could skip several polls at once and spoil the count below.
        if (clock.waiterCount() > 0) {
            clock.advance(1s);
            ++advances;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (result == 1000) clock.advance(1000s);  // never leave the worker asleep
    worker.join();
    EXPECT_EQ(result, -20) << advances;
    // 61 is one poll before each of the 60 waits and a last one after them.
    EXPECT_EQ(entry.runningPolls, 61) << "60 one-second polls, then the request gives up waiting";
}

// For an accepted talk the result is the open socket itself, which the caller then writes to and
// closes. The two server ids cover the bare text reply and the normal HTTP reply.
TEST(Talk, AcceptedTalkKeepsItsSocketForTheCaller) {
    testsupport::DevSim sim(scenario({
        route("/cgi-bin/supervisor/Audio_start.cgi", R"("raw": "0\nOK\n", "keep_open": true, "keep_open_timeout": 5)"),
        route("/cgi-bin/supervisor/Audio.cgi", R"("body": "0\nOK\n", "keep_open": true, "keep_open_timeout": 5)"),
    }));
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (uint16_t server : {uint16_t{65533}, uint16_t{0}}) {
        SCOPED_TRACE(server);
        _tagZKV_CGIInfo info = block(14, 23, sim.port());
        info.wWebServerID = server;
        int sock = request(sim.port(), 14, 23, nullptr, nullptr, &info);
        ASSERT_GE(sock, 0);
        ASSERT_EQ(write(sock, "AUDIO", 5), 5);
        close(sock);
        // The captured list grows over both rounds, so the first waits for one stream and the
        // second for two. This holds only while 65533 comes first in the list. The wait is at most
        // 500 times 10 ms, or 5 s.
        for (int i = 0; i < 500 && sim.captured("http", "stream").size() < (server ? 1u : 2u); ++i) usleep(10000);
        EXPECT_EQ(sim.captured("http", "stream").back(), "AUDIO");
    }
}

// ---------------------------------------------------------------------------------------------
// The tunnel path of a request without an entry.

struct FakeTunnel : CGIServices {
    int port = 0;
    int connectResult = 1;
    // The character '0', not the number. The engine passes it on unchanged in nattCode.
    int kind = '0';
    int status = 0;
    bool closing = false;
    // storedMethod starts at -1, a value the engine is not expected to store, so a test can tell
    // "nothing stored" from a real method.
    std::atomic<int> closingChecks{0}, registered{0}, unregistered{0}, storedMethod{-1};
    std::string id;

    bool isNattClosing(const std::string&) override {
        ++closingChecks;
        return closing;
    }
    void registerNATTLogin(const std::string& i) override {
        id = i;
        ++registered;
    }
    void unRegisterNATTLogin(const std::string&) override { ++unregistered; }
    int getNATTNetworkType(const std::string&) override { return 3; }
    void setNATTNetworkType(const std::string&, int method) override { storedMethod = method; }
    int NATT_Connect(int* socket, const char*, int, int* outKind, const char*, const char*, const char*, char*,
                     int) override {
        // A failed connect leaves the socket and the kind untouched, and the engine has to read
        // NATT_GetStatus to learn the reason.
        if (connectResult != 1) return 0;
        *socket = live_setupSocket("127.0.0.1", port);
        *outKind = kind;
        return 1;
    }
    int NATT_GetStatus(const char*) override { return status; }
};

// Three requests share one tunnel. The first connects with kind '0', and method 2 is stored. The
// second fails with status 41, which becomes -35, and method 3 is stored. The third fails with
// status 7, which has no code of its own here and gives -1.
TEST(Tunnel, ConnectsAndRemembersTheMethod) {
    testsupport::DevSim sim(scenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto tunnel = std::make_shared<FakeTunnel>();
    tunnel->port = sim.port();
    setCGIServices(tunnel);
    _tagZKV_CGIInfo info = block(13, 0, sim.port());
    info.connectMethod = 3;
    info.deviceKind = 1;
    std::strcpy(info.chUUID, "uuid-1");
    CGICommand cmd;
    EXPECT_EQ(cmd.Socket_Request(&info, nullptr, nullptr), 1);
    EXPECT_TRUE(info.nattRet);
    EXPECT_EQ(info.nattCode, '0');
    EXPECT_EQ(tunnel->id, "uuid-1");
    EXPECT_EQ(tunnel->storedMethod, 2) << "peer-to-peer";

    tunnel->connectResult = 0;
    tunnel->status = 41;
    // Set again so that the false checked below must have been written by the failing request.
    info.nattRet = true;
    EXPECT_EQ(cmd.Socket_Request(&info, nullptr, nullptr), -35);
    EXPECT_FALSE(info.nattRet);
    // A count of 1 at this point also shows that the successful request before it kept its
    // registration.
    EXPECT_EQ(tunnel->unregistered, 1);
    EXPECT_EQ(tunnel->storedMethod, 3);
    tunnel->status = 7;
    CGICommand again;
    EXPECT_EQ(again.Socket_Request(&info, nullptr, nullptr), -1);
    // The services are set globally, so they are taken out again to keep later tests from reaching
    // this fake.
    setCGIServices(nullptr);
}

// A tunnel that is still closing cannot be used yet, so the request checks it again after a wait.
// After 51 checks it gives up with -1 and does not register, which would have started a login on
// the closing tunnel.
TEST(Tunnel, GivesUpAfter51ChecksOfAClosingTunnel) {
    auto tunnel = std::make_shared<FakeTunnel>();
    tunnel->closing = true;
    setCGIServices(tunnel);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::atomic<int> result{1000};
    std::thread worker([&] {
        _tagZKV_CGIInfo info = block(13, 0, 1);
        info.connectMethod = 3;
        CGICommand cmd;
        result = cmd.Socket_Request(&info, nullptr, nullptr);
    });
    for (auto end = std::chrono::steady_clock::now() + 30s; result == 1000 && std::chrono::steady_clock::now() < end;) {
        // As in the race worker test, time moves only while the request is waiting. The 30 s of
        // real time in the loop only keep a broken wait from hanging the test.
        if (clock.waiterCount() > 0) clock.advance(200ms);
        std::this_thread::sleep_for(1ms);
    }
    if (result == 1000) clock.advance(1000s);
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(tunnel->closingChecks, 51);
    EXPECT_EQ(tunnel->registered, 0);
    setCGIServices(nullptr);
}

}  // namespace
