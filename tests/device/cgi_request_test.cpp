// The bytes of every request of the category and action table, as the simulated device
// captures them: one table per category.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "device/CGICommand.h"
#include "device/CGIRecords.h"
#include "tests/device/device_test_support.h"
#include "tests/support/DevSim.h"

using namespace ZKV;
using devicetest::block;
using devicetest::getRequest;

namespace {

// Paths without a route of their own get the default 200 reply, which is enough here because the
// tests look at what was sent. Snapshots need picture data, so Video.cgi answers with a JPEG of
// size 1024, and Audio.cgi holds its connection open with a timeout of 1 to stand for a talk
// session.
const char* kScenario = R"({
  "http": {
    "routes": [
      {"path": "/cgi-bin/guest/Video.cgi", "jpeg": {"size": 1024}},
      {"path": "/cgi-bin/supervisor/Audio.cgi", "body": "0\nOK\n", "keep_open": true, "keep_open_timeout": 1},
      {"path": "/cgi-bin/supervisor/Audio_start.cgi", "body": "0\nOK\n"}
    ],
    "default": {"status": 200, "body": "0\nOK\n"}
  }
})";

// One table line: fill changes a fresh block, and target is the path with query expected on the
// request line. A null target means the engine must refuse with -5 and send nothing. The
// connection value defaults to Close; the rows that start a talk session override it with
// Keep-Alive.
struct Row {
    const char* name;
    std::function<void(_tagZKV_CGIInfo&)> fill;
    const char* target;  // null: no request (-5)
    const char* connection = "Close";
};

// Shares one simulator between the tests of the suite. Its list of captured requests therefore
// keeps growing from test to test, and the helpers compare against a count taken just before
// sending instead of expecting an empty list.
class RequestBytes : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A failed start is not reported here but in
    // SetUp, where the assertion keeps each test body from running against a dead simulator.
    static void SetUpTestSuite() { sim_ = new testsupport::DevSim(kScenario); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim_->ok()) << sim_->error(); }

    int port() const { return sim_->port(); }

    // Sends the block; answers the request the device captured ("" when none) and the result.
    std::string send(_tagZKV_CGIInfo info, void* record, int* result) {
        // Must be read before the request goes out: the wait below looks for one capture more than
        // this, and a count taken afterwards could already include the new request and make the
        // wait fail.
        size_t before = sim_->captured().size();
        CGICommand cmd;
        // The block was passed by value, so whatever the engine writes into it stays in this copy.
        // Buffers reached through its pointers are still shared with the caller.
        int r = cmd.Socket_Request(&info, record, nullptr);
        if (info.iCGICatagoryID == 14 && r >= 0) close(r);
        // The reply buffer of category 26 hangs on the local copy of the block, so the caller has
        // no pointer to it and it has to be released here.
        if (info.iCGICatagoryID == 26) delete[] info.parameter.WebData.outData;
        if (result) *result = r;
        // With -5 no request was built, so waiting for a capture would only run into the timeout.
        if (r == -5) return {};
        // The simulator records requests on its own schedule, so the call may return before the
        // capture is there. If the wait fails, the empty string makes the caller's comparison fail
        // too.
        if (!sim_->waitForCaptured(before + 1)) return {};
        return sim_->captured().back();
    }

    // Runs a table for one category. Each row starts from a new block with action 0, so a row that
    // sets no action tests action 0, and nothing set by one row can leak into the next.
    void check(int category, const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            _tagZKV_CGIInfo info = block(category, 0, port());
            row.fill(info);
            // Downloads need a target to write to.
            std::unique_ptr<FILE, int (*)(FILE*)> file(tmpfile(), fclose);
            // Set after fill, and for every category, so a download row needs to name just its
            // path. The temporary file belongs to the unique_ptr and is closed at the end of the
            // row, after send has returned.
            info.parameter.HAInfo.fp = info.parameter.VideoCGI.fp = info.parameter.LOGOInfo.fp = file.get();
            size_t before = sim_->captured().size();
            int result = 0;
            std::string got = send(info, nullptr, &result);
            // Both checks are needed: the result shows that the engine refused, and the unchanged
            // count shows that no bytes reached the device before it did.
            if (!row.target) {
                EXPECT_EQ(result, -5);
                EXPECT_EQ(sim_->captured().size(), before);
                continue;
            }
            // Compares the complete request, headers included, with the account admin:1234. A
            // change to a header or to the header order therefore fails the rows of all tables at
            // once, not just the one being edited.
            EXPECT_EQ(got, getRequest(row.target, port(), "admin:1234", row.connection));
        }
    }

    static testsupport::DevSim* sim_;
};
// A static data member that is not inline needs this definition outside the class. It stays null
// until SetUpTestSuite runs.
testsupport::DevSim* RequestBytes::sim_ = nullptr;

// Builds a filler that sets the action and nothing else, for rows whose request depends on no
// parameter, or which rely on the values the block starts with.
auto act = [](int action) { return [action](_tagZKV_CGIInfo& i) { i.iCGIActionID = action; }; };

// The device kind decides whether the account appears in the path: kind 0 puts it there, kinds 1
// and 3 send the bare path. The last row sets action 41 to show that the action plays no part in
// this category.
TEST_F(RequestBytes, Login) {
    check(0, {
        {"kind 0 puts the account into the path", [](auto& i) { i.deviceKind = 0; },
         "/Login.cgi?Username=admin&Password=1234"},
        {"kind 1 sends the bare path", [](auto& i) { i.deviceKind = 1; }, "/Login.cgi"},
        {"any action is a login", [](auto& i) { i.iCGIActionID = 41; i.deviceKind = 3; }, "/Login.cgi"},
    });
}

// The query carries the account percent-encoded, while the Authorization header is built from the
// raw values. For example, the password p#w?=%x becomes p%23w%3F%3D%25x in the path, but
// getRequest is given it unchanged for the header.
TEST_F(RequestBytes, LoginValuesCannotAddParametersOrBreakTheLine) {
    _tagZKV_CGIInfo info = block(0, 0, port(), "ad&m in", "p#w?=%x");
    int result = 0;
    std::string got = send(info, nullptr, &result);
    EXPECT_EQ(got, getRequest("/Login.cgi?Username=ad%26m%20in&Password=p%23w%3F%3D%25x", port(), "ad&m in:p#w?=%x"));
    // A line break in the password would end the request line and turn the rest into a header of
    // its own. It has to arrive as %0D%0A, so that HTTP/1.1 still follows on the same line; the
    // colon may stay as it is, and the space becomes %20.
    _tagZKV_CGIInfo crlf = block(0, 0, port(), "admin", "x\r\nEvil: 1");
    std::string sent = send(crlf, nullptr, &result);
    EXPECT_EQ(sent.find("\r\nEvil"), std::string::npos);
    EXPECT_NE(sent.find("Password=x%0D%0AEvil:%201 HTTP/1.1\r\n"), std::string::npos);
}

// A cloud account set in the block adds to the headers and leaves the path alone, which is why it
// is passed to getRequest as a separate last argument. The getuid path spells its parameters in
// lower case, unlike the login path.
TEST_F(RequestBytes, CloudAccountHeaderAndGetuid) {
    _tagZKV_CGIInfo info = block(1, 13, port());
    std::strcpy(info.chCloudAccount, "someone@example.org");
    int result = 0;
    EXPECT_EQ(send(info, nullptr, &result),
              getRequest("/cgi-bin/nobody/Machine.cgi?action=get_capability", port(), "admin:1234", "Close",
                         "someone@example.org"));
    check(42, {{"getuid carries the account in its path", [](auto&) {},
                "/cgi-bin/getuid?username=admin&password=1234"}});
}

// An action outside the list gives no request here. That is not a general rule: several other
// categories send their bare path in the same situation, so each table has its own row for it.
TEST_F(RequestBytes, Machine) {
    check(1, {
        {"capability", act(13), "/cgi-bin/nobody/Machine.cgi?action=get_capability"},
        {"network check", act(14), "/cgi-bin/nobody/Machine.cgi?action=check_network"},
        {"unlisted builds nothing", act(99), nullptr},
    });
}

TEST_F(RequestBytes, NetworkBackup) {
    // The time type sets both the count type and how far the start date is rounded down. For 9
    // March 2024, type 0 starts at 2024 01 01, type 1 at 2024 03 01 and type 2 at 2024 03 09, each
    // at midnight and padded with zeros to two digits.
    auto counting = [](int type, const char* ch, const char* items) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 15;
            // Server id 98 is what moves these rows to the power folder; without it the same
            // category uses the supervisor folder.
            i.wWebServerID = 98;
            auto& c = i.parameter.eventCount_info;
            c.timeType = type;
            c.year = 2024;
            c.month = 3;
            c.day = 9;
            std::strcpy(c.chStr, ch);
            std::strcpy(c.chEventList, items);
        };
    };
    // Directory 0, 1 and 2 become latest, backward and forward. The start flag brings in a start
    // time for the latest search, but the backward row sets it as well and is still sent with
    // id=77, so the id decides there.
    auto search = [](int directory, bool start, const char* channels, const char* types) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 17;
            auto& l = i.parameter.eventLog_info;
            l.directory = static_cast<uint8_t>(directory);
            l.startTime = start;
            l.listNum = 20;
            // These parts are sent without padding, so the time becomes 2024 5 6 7 8 9, unlike the
            // padded dates of the counting queries. Single digits are chosen to make that visible.
            l.year = 2024, l.month = 5, l.day = 6, l.hour = 7, l.minute = 8, l.second = 9;
            l.eventID = 77;
            std::strcpy(l.chArray, channels);
            std::strcpy(l.chEventList, types);
        };
    };
    // Static, so that a lambda without captures can name it. The text is a finished query that
    // action 51 sends as it stands, with no parameter added.
    static char pData[] = "action=query&type=file_size&id=4";
    // The first two rows sit on either side of the folder rule: id 60 still gives supervisor and
    // 98 gives power. Missing channels stop a counting query or a Motion search with -5, yet a
    // Manual search goes out without the channel parameter.
    check(8, {
        {"server id above 60 uses the power folder", [](auto& i) { i.iCGIActionID = 16; i.wWebServerID = 98; },
         "/cgi-bin/power/NetworkBk.cgi?action=query&type=list_type_set"},
        {"server id 60 uses the supervisor folder", [](auto& i) { i.iCGIActionID = 16; i.wWebServerID = 60; },
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=list_type_set"},
        {"counting by month", counting(0, "1 2", "INFLOW"),
         "/cgi-bin/power/NetworkBk.cgi?action=query&type=count_month&hdd_num=255&channel=1%202&item=INFLOW"
         "&start_time=2024%2001%2001%2000%2000%2000"},
        {"counting by day", counting(1, "3", "OUTFLOW"),
         "/cgi-bin/power/NetworkBk.cgi?action=query&type=count_day&hdd_num=255&channel=3&item=OUTFLOW"
         "&start_time=2024%2003%2001%2000%2000%2000"},
        {"counting by hour", counting(2, "3", "A"),
         "/cgi-bin/power/NetworkBk.cgi?action=query&type=count_hour&hdd_num=255&channel=3&item=A"
         "&start_time=2024%2003%2009%2000%2000%2000"},
        {"counting without channels builds nothing", counting(0, "", "A"), nullptr},
        {"latest search from a start time", search(0, true, "1 2", "Motion"),
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar&command=latest"
         "&hdd_num=255&list_num=20&list_type=Motion&channel=1%202&start_time=2024%205%206%207%208%209"},
        {"backward search by id", search(1, true, "4", "Alarm"),
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar&command=backward"
         "&hdd_num=255&list_num=20&list_type=Alarm&channel=4&id=77"},
        {"manual list without channels", search(2, false, "", "Manual"),
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar&command=forward"
         "&hdd_num=255&list_num=20&list_type=Manual&id=77"},
        {"other list without channels builds nothing", search(0, false, "", "Motion"), nullptr},
        {"disks", act(36), "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=hdd"},
        {"ready query", [](auto& i) { i.iCGIActionID = 51; i.parameter.pData = pData; },
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=file_size&id=4"},
        {"record days of a month", [](auto& i) {
             i.iCGIActionID = 100;
             // Type 1 asks for the recorded days of a month, so the query has neither disk nor
             // channel, and the day is fixed to 01: 2023 and 12 become 2023 12 01 00 00 00.
             i.parameter.eventCount_info.timeType = 1;
             i.parameter.eventCount_info.year = 2023;
             i.parameter.eventCount_info.month = 12;
         },
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=record_day&start_time=2023%2012%2001%2000%2000%2000"},
        {"record minutes of a channel", [](auto& i) {
             i.iCGIActionID = 100;
             // Type 2 asks for minutes and adds the disk and channel. The row leaves the date at
             // zero, which shows the padding: the year is printed as a plain 0, the other five
             // parts as 00.
             i.parameter.eventCount_info.timeType = 2;
             std::strcpy(i.parameter.eventCount_info.chStr, "2");
         },
         "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=record_min&hdd_num=255&channel=2"
         "&start_time=0%2000%2000%2000%2000%2000"},
        {"event types", act(101), "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=event_types"},
        {"unlisted is bare", act(99), "/cgi-bin/supervisor/NetworkBk.cgi"},
    });
}

TEST_F(RequestBytes, DVR) {
    static char code[] = "Brightness";
    // The command index is translated to a name, for example 305 to SetPreset. An index without a
    // name, such as 299, must stop the request with -5, whereas an unlisted action in this
    // category still sends the bare path.
    auto fn = [](int command) {
        return [command](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 19;
            i.parameter.cmd.subChannel = 2;
            i.parameter.cmd.commandIndex = command;
            i.parameter.cmd.value = 1;
        };
    };
    check(9, {
        {"get", [](auto& i) { i.iCGIActionID = 18; i.parameter.cmd.subChannel = 3; },
         "/cgi-bin/supervisor/DVR.cgi?action=avk&command=get&channel=3"},
        {"305 is SetPreset", fn(305), "/cgi-bin/supervisor/DVR.cgi?action=avk&command=set&channel=2&name=SetPreset&value=1"},
        {"303 is ZoomMore", fn(303), "/cgi-bin/supervisor/DVR.cgi?action=avk&command=set&channel=2&name=ZoomMore&value=1"},
        {"299 builds nothing", fn(299), nullptr},
        {"menu set", [](auto& i) {
             i.iCGIActionID = 47;
             i.parameter.Zirk.subChannel = 1;
             i.parameter.Zirk.pCode = code;
             i.parameter.Zirk.value = 40;
         },
         "/cgi-bin/supervisor/DVR.cgi?action=zirk&command=set&channel=1&code=Brightness&value=40"},
        {"menu reset", [](auto& i) {
             // Reset reads the same pCode field as action 47 but sends it as data instead of code,
             // and it carries no value.
             i.iCGIActionID = 48;
             i.parameter.Zirk.subChannel = 5;
             i.parameter.Zirk.pCode = code;
         },
         "/cgi-bin/supervisor/DVR.cgi?action=zirk&command=reset&channel=5&data=Brightness"},
        {"unlisted is bare", act(1), "/cgi-bin/supervisor/DVR.cgi"},
    });
}

// This request depends on a capability record filled earlier, passed in as the record argument.
// The table covers plain devices, recorders with server id 98 and hybrid devices, each with a
// channel and as a whole device.
TEST_F(RequestBytes, CapabilityReadsTheEarlierRecord) {
    auto cap = std::make_unique<_tagZKV_Capability>();
    // The bit position is the channel number minus one, so bit 2 marks channel 3. That is why the
    // rows for channel 3 on the recorder and the hybrid end in zirk=yes, and the recorder row for
    // channel 2 does not.
    cap->wZirkChannels = 1u << 2;
    // The channel array counts from zero, so this entry is channel 2. Source type 1 makes the
    // hybrid rows redirect that channel, while channel 3 is asked for directly.
    cap->ch[1].sourceType = 1;
    struct Case {
        const char* name;
        uint16_t server;
        uint8_t hybrid, videoCH;
        // Its meaning depends on the device: a plain device takes it as a channel count, so 3
        // lists channels 1 2 3, while recorder 98 and the hybrid take it as a single channel. Zero
        // stands for the whole device, where the hybrid lists channels up to videoCH instead and
        // omits the list when that is zero too.
        int sub;
        const char* target;
    } cases[] = {
        {"plain device lists channels", 0, 0, 0, 3, "/cgi-bin/nobody/Capability.cgi?action=get&channel=1%202%203&remote=2"},
        {"plain device without channel", 0, 0, 0, 0, "/cgi-bin/nobody/Capability.cgi?action=get&remote=2"},
        {"recorder 98 with menu bit", 98, 0, 0, 3,
         "/cgi-bin/nobody/Capability.cgi?action=get&operate=redirect&nvr_channel=3&remote=2&zirk=yes"},
        {"recorder 98 without menu bit", 98, 0, 0, 2,
         "/cgi-bin/nobody/Capability.cgi?action=get&operate=redirect&nvr_channel=2&remote=2"},
        {"recorder 98 whole device", 98, 0, 0, 0, "/cgi-bin/nobody/Capability.cgi?action=get&remote=2"},
        {"hybrid IP channel", 0, 1, 4, 2,
         "/cgi-bin/nobody/Capability.cgi?action=get&operate=redirect&nvr_channel=2&remote=2"},
        {"hybrid analog channel with menu", 0, 1, 4, 3, "/cgi-bin/nobody/Capability.cgi?action=get&channel=3&remote=2&zirk=yes"},
        {"hybrid whole device", 0, 1, 4, 0, "/cgi-bin/nobody/Capability.cgi?action=get&channel=1%202%203%204&remote=2"},
        {"hybrid without channel count", 0, 1, 0, 0, "/cgi-bin/nobody/Capability.cgi?action=get&remote=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _tagZKV_CGIInfo info = block(10, 0, port());
        info.wWebServerID = c.server;
        info.bHybridDVR = c.hybrid;
        info.videoSupportCH = c.videoCH;
        info.parameter.cmd.subChannel = c.sub;
        _tagZKV_Capability copy = *cap;  // the reply adds to it; keep the original clean
        // Clears the item pointers so that the copy shares none with the original record. What the
        // reply attaches then belongs to the copy, which is released at the end of the pass.
        for (auto& ch : copy.ch) ch.zirk.pItem = nullptr;
        int result = 0;
        EXPECT_EQ(send(info, &copy, &result), getRequest(c.target, port()));
        freeCapabilityRecord(&copy);
    }
    static char list[] = "1 2";
    // The list is separated by spaces, which travel as %20. Action 45 hands it over whole as
    // nvr_channel and does not look at the channel number.
    check(10, {{"redirect list", [](auto& i) { i.iCGIActionID = 45; i.parameter.pData = list; },
                "/cgi-bin/nobody/Capability.cgi?action=get&operate=redirect&nvr_channel=1%202"},
               {"unlisted is bare", act(7), "/cgi-bin/nobody/Capability.cgi"}});
}

TEST_F(RequestBytes, Status) {
    // On recorder 98 the source picks the stream: 0 is mobile, 1 is live and 2 is record, which
    // also adds video_path=direct. The hybrid redirects without naming a source. With server id 0
    // and no hybrid flag, the last argument is a channel count, and a count of 1 needs no list.
    auto st = [](uint16_t server, uint8_t hybrid, uint8_t source, int sub) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 9;
            i.wWebServerID = server;
            i.bHybridDVR = hybrid;
            i.nvrSource = source;
            i.parameter.cmd.subChannel = sub;
        };
    };
    check(13, {
        {"plain recorder lists four channels", st(0, 0, 0, 4), "/cgi-bin/nobody/Status.cgi?action=get&channel=1%202%203%204"},
        {"one channel is a plain get", st(0, 0, 0, 1), "/cgi-bin/nobody/Status.cgi?action=get"},
        {"recorder 98 recording stream", st(98, 0, 2, 2),
         "/cgi-bin/nobody/Status.cgi?action=get&operate=redirect&nvr_channel=2&video_source=record&video_path=direct"},
        {"recorder 98 live stream", st(98, 0, 1, 2),
         "/cgi-bin/nobody/Status.cgi?action=get&operate=redirect&nvr_channel=2&video_source=live"},
        {"recorder 98 mobile stream", st(98, 0, 0, 2),
         "/cgi-bin/nobody/Status.cgi?action=get&operate=redirect&nvr_channel=2&video_source=mobile"},
        {"hybrid channel", st(0, 1, 0, 5), "/cgi-bin/nobody/Status.cgi?action=get&operate=redirect&nvr_channel=5"},
        {"recorder 98 whole device", st(98, 0, 0, 0), "/cgi-bin/nobody/Status.cgi?action=get"},
    });
}

// Starting a talk asks for Keep-Alive because the audio follows on the same connection, while
// stopping is an ordinary request with Close. Server id 65533 uses separate scripts for the two
// steps, Audio_start.cgi and Audio_end.cgi, where other devices use one script with different
// actions.
TEST_F(RequestBytes, Talk) {
    check(14, {
        {"start", act(23), "/cgi-bin/supervisor/Audio.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000",
         "Keep-Alive"},
        {"start on a lightweight camera", [](auto& i) { i.iCGIActionID = 23; i.wWebServerID = 65533; },
         "/cgi-bin/supervisor/Audio_start.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000", "Keep-Alive"},
        {"stop on a recorder 98", [](auto& i) {
             i.iCGIActionID = 61;
             i.wWebServerID = 98;
             // The channel is added to the stop request for recorder 98; the row for the
             // lightweight camera expects action=close alone.
             i.parameter.cmd.subChannel = 3;
         },
         "/cgi-bin/supervisor/Audio.cgi?action=close&channel=3"},
        {"stop on a lightweight camera", [](auto& i) { i.iCGIActionID = 61; i.wWebServerID = 65533; },
         "/cgi-bin/supervisor/Audio_end.cgi?action=close"},
        {"unlisted builds nothing", act(5), nullptr},
    });
}

TEST_F(RequestBytes, IO) {
    // The device type selects the interface name: 0 is local, 1 is camera and 7 is iobox. Channel
    // and value are passed on unchanged.
    auto output = [](int type) {
        return [type](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 1;
            i.parameter.cmd.deviceType = type;
            i.parameter.cmd.subChannel = 2;
            i.parameter.cmd.value = 1;
        };
    };
    // Fills more than a single row needs, so the table also shows what is left out. The redirected
    // forms drop the duration, the hybrid drops the video source although one is set, and a device
    // that is not a recorder gets just the number and value.
    auto alarm = [](uint16_t server, uint8_t hybrid, uint8_t source, uint8_t dvr, int value) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 24;
            i.wWebServerID = server;
            i.bHybridDVR = hybrid;
            i.bHybridSourceType = source;
            i.isDVRServer = dvr;
            i.nvrSource = 2;
            i.parameter.cmd.value = value;
            i.parameter.cmd.subChannel = 3;
            // This field travels as the duration, and just for a recorder that is addressed
            // directly.
            i.parameter.cmd.turbo = 5;
        };
    };
    check(15, {
        {"capacity", act(0), "/cgi-bin/user/IO.cgi?action=get&command=capacity"},
        {"local output", output(0), "/cgi-bin/user/IO.cgi?action=set&command=output&interface=local&ch=2&value=1"},
        {"camera output", output(1), "/cgi-bin/user/IO.cgi?action=set&command=output&interface=camera&ch=2&value=1"},
        {"io box output", output(7), "/cgi-bin/user/IO.cgi?action=set&command=output&interface=iobox&ch=2&value=1"},
        {"recorder alarm output with duration", alarm(0, 0, 0, 1, 1),
         "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=1&ch=3&duration=5"},
        {"recorder 98 redirects", alarm(98, 0, 0, 1, 0),
         "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=0&operate=redirect&nvr_channel=3"
         "&video_source=record&video_path=direct"},
        {"hybrid IP channel redirects", alarm(0, 1, 1, 1, 1),
         "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=1&operate=redirect&nvr_channel=3&video_path=direct"},
        {"camera sends the plain switch", alarm(0, 0, 0, 0, 1), "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=1"},
        {"unlisted is bare", act(2), "/cgi-bin/user/IO.cgi"},
    });
}

// Reading the clock goes through the guest folder and setting it through supervisor. The unlisted
// action of Time.cgi must send nothing, as a bare request is not part of this category.
TEST_F(RequestBytes, TimeSystemHomeAutomation) {
    check(16, {
        {"get", act(0), "/cgi-bin/guest/Time.cgi?action=get"},
        {"sync status", act(26), "/cgi-bin/guest/Time.cgi?action=get_sync_status"},
        {"set", [](auto& i) {
             i.iCGIActionID = 1;
             // The initialiser follows the order year, month, day, hour, minute, second. The
             // numbers are sent without padding, so February appears as month=2, and the leap day
             // has to pass through unchanged.
             i.parameter.time_info = {2024, 2, 29, 23, 59, 58};
         },
         "/cgi-bin/supervisor/Time.cgi?action=set&year=2024&month=2&day=29&hour=23&minute=59&second=58"},
        {"unlisted builds nothing", act(2), nullptr},
    });
    check(17, {
        {"privacy", act(27), "/cgi-bin/supervisor/System.cgi?action=privacy"},
        {"privacy on a recorder 98", [](auto& i) {
             // For recorder 98 the same action gains a redirect to the channel. The row sets no
             // stream source, and the expected query then names mobile, as source 0 does in the
             // status requests.
             i.iCGIActionID = 27;
             i.wWebServerID = 98;
             i.parameter.cmd.subChannel = 4;
         },
         "/cgi-bin/supervisor/System.cgi?action=privacy&operate=redirect&nvr_channel=4&video_source=mobile"},
        {"unlisted builds nothing", act(1), nullptr},
    });
    check(18, {{"info", act(0), "/cgi-bin/supervisor/HomeAutomatic.cgi?action=get_info"}, {"other", act(1), nullptr}});
    check(21, {{"remove cloud user", act(9), "/cgi-bin/supervisor/CloudSetup.cgi?RemoveCloudUser=YES"}});
}

// These categories fetch pages or pictures, and some write to the file that check supplies. The
// path comes from the block for pages and logos, from device fields for snapshots, and is fixed
// for the colour bar.
TEST_F(RequestBytes, Downloads) {
    static char target[] = "/cgi-bin/supervisor/Page.cgi?a=1";
    check(19, {{"home-automation page", [](auto& i) { std::strcpy(i.parameter.HAInfo.path, "/ha/main.html"); },
                "/ha/main.html"}});
    // The choices are made in order: recorder 98 or a hybrid IP channel redirects, then a recorder
    // sends its channel, and the preview value counts last. The recorder row passes preview 2 and
    // still expects no profile, which shows that the channel form wins.
    auto snap = [](uint16_t server, uint8_t hybrid, uint8_t source, uint8_t dvr, uint8_t d1) {
        return [=](_tagZKV_CGIInfo& i) {
            i.wWebServerID = server;
            i.bHybridDVR = hybrid;
            i.bHybridSourceType = source;
            i.isDVRServer = dvr;
            i.snapshotCH = 6;
            i.parameter.VideoCGI.d1Preview = d1;
        };
    };
    check(20, {
        {"recorder 98", snap(98, 0, 0, 1, 0),
         "/cgi-bin/guest/Video.cgi?media=JPEG&profile=3&resolution=CIF&operate=redirect&nvr_channel=6"},
        {"hybrid IP channel", snap(0, 1, 1, 1, 0),
         "/cgi-bin/guest/Video.cgi?media=JPEG&profile=3&resolution=CIF&operate=redirect&nvr_channel=6"},
        {"recorder channel", snap(0, 0, 0, 1, 2), "/cgi-bin/guest/Video.cgi?media=JPEG&channel=6"},
        {"profile 2", snap(0, 0, 0, 0, 2), "/cgi-bin/guest/Video.cgi?media=JPEG&profile=2"},
        {"D1", snap(0, 0, 0, 0, 1), "/cgi-bin/guest/Video.cgi?media=JPEG&resolution=D1"},
        {"CIF", snap(0, 0, 0, 0, 0), "/cgi-bin/guest/Video.cgi?media=JPEG&resolution=CIF"},
    });
    // A slash is put in front when the path lacks one, since a request target has to start with
    // it. A path that already has one must not get a second.
    check(23, {{"bare name gets a slash", [](auto& i) { std::strcpy(i.parameter.LOGOInfo.path, "logo.bmp"); }, "/logo.bmp"},
               {"path kept", [](auto& i) { std::strcpy(i.parameter.LOGOInfo.path, "/x/logo.bmp"); }, "/x/logo.bmp"}});
    check(33, {{"picture", [](auto& i) { std::strcpy(i.parameter.LOGOInfo.path, "pic.jpg"); }, "/pic.jpg"}});
    // Category 26 sends the given target exactly as it is, query included, without adding a folder
    // or script name.
    check(26, {{"raw target", [](auto& i) { i.parameter.WebData.inData = target; }, target}});
    check(36, {{"colour bar", act(0), "/Thermal/ColorBarH.jpg"}});
}

TEST_F(RequestBytes, FirmwareAccountsFactoryDisks) {
    check(22, {
        {"progress", act(0), "/cgi-bin/supervisor/Firmware.cgi?action=get&information=progress"},
        {"upgrade all", act(30), "/cgi-bin/supervisor/Firmware.cgi?action=auto_upgrade&command=upgrade_all"},
        {"download percent", act(31), "/cgi-bin/supervisor/Firmware.cgi?action=auto_upgrade&command=get_download_percent"},
        {"unlisted is bare", act(5), "/cgi-bin/supervisor/Firmware.cgi"},
    });
    static char ready[] = "action=modify&user=a";
    // The encoded flag matters for adding an account: with 1, a,b is sent as a%2Cb, and with 0 it
    // goes out as typed. The update row passes 0 and still expects p&w as p%26w, so updating does
    // not depend on the flag.
    auto account = [](int action, const char* user, const char* pwd, uint8_t encoded) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            std::strcpy(i.parameter.Account.chUserName, user);
            std::strcpy(i.parameter.Account.chPassword, pwd);
            i.parameter.cmd.privateValue = encoded;
        };
    };
    check(25, {
        {"ready query", [](auto& i) { i.iCGIActionID = 33; i.parameter.pData = ready; },
         "/cgi-bin/supervisor/PwdGrp.cgi?action=modify&user=a"},
        {"list", act(37), "/cgi-bin/supervisor/PwdGrp.cgi?action=list"},
        {"update", account(38, "guard", "p&w", 0), "/cgi-bin/supervisor/PwdGrp.cgi?action=update&user=guard&pwd=p%26w"},
        {"add encoded", account(39, "a,b", "p=1&x y", 1),
         "/cgi-bin/supervisor/PwdGrp.cgi?action=add&user=a%2Cb&pwd=p%3D1%26x%20y&grp=SUPERVISOR&lifetime=INFINITE"},
        {"add plain", account(39, "a,b", "p!", 0),
         "/cgi-bin/supervisor/PwdGrp.cgi?action=add&user=a,b&pwd=p!&grp=SUPERVISOR&lifetime=INFINITE"},
        {"delete", account(40, "old", "", 0), "/cgi-bin/supervisor/PwdGrp.cgi?action=del&user=old"},
        {"34 is bare", act(34), "/cgi-bin/supervisor/PwdGrp.cgi"},
    });
    // Action 1 is the one that wipes the disk. Unknown actions fall to clean_hdd_no, as the row
    // with 7 shows, so a wrong number cannot erase recordings; 0 just reads.
    check(27, {{"get", act(0), "/cgi-bin/supervisor/Factory.cgi?action=get"},
               {"clean", act(1), "/cgi-bin/supervisor/Factory.cgi?action=clean_hdd_yes"},
               {"any other keeps the disk", act(7), "/cgi-bin/supervisor/Factory.cgi?action=clean_hdd_no"}});
    check(28, {{"extra info", act(50), "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_extra_info"},
               {"any other", act(3), "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_physical_info"}});
    // The command index is the disk number here, so 2 becomes hddno=2 for cleaning, mounting and
    // unmounting. The progress query names no disk.
    auto hdd = [](int action) {
        return [action](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            i.parameter.cmd.commandIndex = 2;
        };
    };
    check(40, {{"progress", act(0), "/cgi-bin/supervisor/Hdd.cgi?action=get_clean_progress"},
               {"clean", hdd(33), "/cgi-bin/supervisor/Hdd.cgi?action=clean&hddno=2"},
               {"mount", hdd(39), "/cgi-bin/supervisor/Hdd.cgi?action=mount&hddno=2"},
               {"unmount", hdd(40), "/cgi-bin/supervisor/Hdd.cgi?action=umount&hddno=2"},
               {"unlisted is bare", act(1), "/cgi-bin/supervisor/Hdd.cgi"}});
    check(39, {{"check", act(14), "/cgi-bin/supervisor/LastFirmware.cgi?action=check"},
               {"upgrade", act(30), "/cgi-bin/supervisor/LastFirmware.cgi?action=upgrade"},
               {"camera check", act(78), "/cgi-bin/supervisor/LastFirmware.cgi?action=ipcamCheck"},
               {"unlisted is bare", act(1), "/cgi-bin/supervisor/LastFirmware.cgi"}});
}

TEST_F(RequestBytes, LogsAlarmSearch) {
    // Direction codes differ from the event searches: backward is 2 in this category, but 1 in the
    // network backup, face and plate queries, where 2 means forward. Reusing a code from one of
    // those would ask for the wrong side of the list.
    auto log = [](int dir) {
        return [dir](_tagZKV_CGIInfo& i) {
            i.parameter.eventLog_info.directory = static_cast<uint8_t>(dir);
            i.parameter.eventLog_info.listNum = 30;
        };
    };
    check(30, {{"latest", log(0), "/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=latest&log_type=ALL&log_num=30"},
               {"backward", log(2), "/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=backward&log_type=ALL&log_num=30"},
               {"unlisted is bare", act(3), "/cgi-bin/supervisor/Log.cgi"}});
    // Arming turns a value of 1 into on. The disarm row sets no value and expects off, so it
    // relies on the block starting with zero there.
    check(31, {{"get", act(0), "/cgi-bin/supervisor/AlarmSystem.cgi?action=get&operate=arm"},
               {"arm", [](auto& i) { i.iCGIActionID = 1; i.parameter.cmd.value = 1; },
                "/cgi-bin/supervisor/AlarmSystem.cgi?action=set&operate=arm&value=on"},
               {"disarm", act(1), "/cgi-bin/supervisor/AlarmSystem.cgi?action=set&operate=arm&value=off"}});
    check(38, {{"scan", act(4), "/cgi-bin/supervisor/Search.cgi?action=scan_easy"}});
}

// Faces and plates are run through the same fillers because their queries are built alike. The
// second table mainly pins the differences: the name parameter is plate instead of username, and
// several actions known to the face script send the bare path.
TEST_F(RequestBytes, FaceAndPlates) {
    static char ready[] = "action=update&userID=3";
    // Backward uses the start time when the flag is set and the event id otherwise, unlike the
    // network backup search, which sent the id despite the flag. The latest query ends after its
    // command, so neither the time nor the name filled in here may appear.
    auto events = [](int dir, bool start, const char* who) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 17;
            auto& l = i.parameter.eventLog_info;
            l.directory = static_cast<uint8_t>(dir);
            l.startTime = start;
            l.listNum = 10;
            l.year = 2024, l.month = 1, l.day = 2, l.hour = 3, l.minute = 4, l.second = 5;
            l.eventID = 99;
            // In these categories the field holds the name or plate to look for, not a channel
            // list. The limit of 31 characters covers the whole addition: &username= takes 10,
            // which leaves 21 letters, a to u, of the long name.
            std::strcpy(l.chArray, who);
        };
    };
    // Fills the user number, a finished query and a photo name together, so each row shows which
    // one its action reads: 40 takes the number, 38 and 59 the query, and 56 the photo name, with
    // its space sent as %20.
    auto user = [](int action) {
        return [action](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            i.parameter.cmd.commandIndex = 12;
            i.parameter.pData = ready;
            std::strcpy(i.parameter.LOGOInfo.path, "p 1.jpg");
        };
    };
    check(32, {
        {"get", user(0), "/cgi-bin/supervisor/Face.cgi?action=get&userID=12"},
        {"latest events stop after latest", events(0, true, "anna"),
         "/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&log_num=10&command=latest"},
        {"backward from a time with a name", events(1, true, "anna"),
         "/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&log_num=10&command=backward"
         "&start_time=2024%201%202%203%204%205&username=anna"},
        {"forward by id, the name addition cut to 31", events(2, false, "abcdefghijklmnopqrstuvwxyz0123456789"),
         "/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&log_num=10&command=forward&eventID=99"
         "&username=abcdefghijklmnopqrstu"},
        {"clean", act(33), "/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&command=clean"},
        {"list", act(37), "/cgi-bin/supervisor/Face.cgi?action=list"},
        {"update", user(38), "/cgi-bin/supervisor/Face.cgi?action=update&userID=3"},
        {"delete", user(40), "/cgi-bin/supervisor/Face.cgi?action=del&userID=12"},
        {"delete photo", user(56), "/cgi-bin/supervisor/Face.cgi?action=del&photo=p%201.jpg"},
        {"ready query 59", user(59), "/cgi-bin/supervisor/Face.cgi?action=update&userID=3"},
        {"add without photo", user(60), "/cgi-bin/supervisor/Face.cgi?action=add&userID=12"},
        {"quit", act(61), "/cgi-bin/supervisor/Face.cgi?action=quit"},
        {"unlisted is bare", act(2), "/cgi-bin/supervisor/Face.cgi"},
    });
    // Actions 39 and 58 upload a photo in the face category but not here: 39 falls back to the
    // bare path and 58 sends its query as an ordinary GET.
    check(41, {
        {"get", user(0), "/cgi-bin/supervisor/LPR.cgi?action=get&userID=12"},
        {"plate events", events(1, false, "AB 123"),
         "/cgi-bin/supervisor/LPR.cgi?action=query&type=event_log&log_num=10&command=backward&eventID=99&plate=AB%20123"},
        {"39 is bare", user(39), "/cgi-bin/supervisor/LPR.cgi"},
        {"56 is bare", user(56), "/cgi-bin/supervisor/LPR.cgi"},
        {"58 is a plain query", user(58), "/cgi-bin/supervisor/LPR.cgi?action=update&userID=3"},
        {"61 is bare", act(61), "/cgi-bin/supervisor/LPR.cgi"},
    });
}

TEST_F(RequestBytes, DoorsWiFi) {
    // Codes 1 to 4 mean up, stop, down and open, with stop lying between the two movements. An
    // unknown code such as 9 sends the bare path, unlike the unknown DVR command, which sends
    // nothing.
    auto door = [](int command) {
        return [command](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 57;
            i.parameter.cmd.commandIndex = command;
            i.parameter.cmd.value = 2;
        };
    };
    check(34, {
        {"settings list", [](auto& i) { i.iCGIActionID = 1; std::strcpy(i.parameter.LOGOInfo.path, "a=1&b=2"); },
         "/cgi-bin/supervisor/OverheadDoor.cgi?action=set&a=1&b=2"},
        {"list", act(37), "/cgi-bin/supervisor/OverheadDoor.cgi?action=list"},
        {"edit encodes the name", [](auto& i) {
             i.iCGIActionID = 38;
             i.parameter.cmd.value = 1;
             // A name is one value, so its & and = must be encoded or they would be read as
             // further parameters. The settings list of action 1 is the opposite case: its
             // separators are meant, and it is sent untouched.
             std::strcpy(i.parameter.DDNS.hostname, "Front Door & Gate=1");
         },
         "/cgi-bin/supervisor/OverheadDoor.cgi?action=edit&name=Front%20Door%20%26%20Gate%3D1&item=1"},
        {"up", door(1), "/cgi-bin/supervisor/OverheadDoor.cgi?action=up&item=2"},
        {"stop", door(2), "/cgi-bin/supervisor/OverheadDoor.cgi?action=stop&item=2"},
        {"down", door(3), "/cgi-bin/supervisor/OverheadDoor.cgi?action=down&item=2"},
        {"open", door(4), "/cgi-bin/supervisor/OverheadDoor.cgi?action=open&item=2"},
        {"other code is bare", door(9), "/cgi-bin/supervisor/OverheadDoor.cgi"},
    });
    static char data[] = "ssid=x";
    check(35, {
        {"set", [](auto& i) {
             i.iCGIActionID = 1;
             std::strcpy(i.parameter.notify_info.name, "home net");
             // The session field carries the network password and the name field the network name.
             // Both are encoded, so s&cret arrives as s%26cret, whereas the data of action 63 is
             // appended unchanged.
             std::strcpy(i.parameter.notify_info.session, "s&cret");
         },
         "/cgi-bin/supervisor/WIFI.cgi?action=setWiFiInfo&ap_ssid=home%20net&ap_pass=s%26cret"},
        {"get", act(13), "/cgi-bin/supervisor/WIFI.cgi?action=getWiFiInfo"},
        {"scan", act(17), "/cgi-bin/supervisor/WIFI.cgi?action=scanning"},
        {"reset", act(33), "/cgi-bin/supervisor/WIFI.cgi?action=ResetAll"},
        {"free channel", act(37), "/cgi-bin/supervisor/WIFI.cgi?action=getFreeCH"},
        {"access point", act(50), "/cgi-bin/supervisor/WIFI.cgi?action=getAPInfo"},
        {"find me", act(51), "/cgi-bin/supervisor/WIFI.cgi?action=FindMe"},
        {"connect", [](auto& i) { i.iCGIActionID = 63; i.parameter.WebData.inData = data; },
         "/cgi-bin/supervisor/WIFI.cgi?action=connect&data=ssid=x"},
    });
}

// A null target makes check confirm that the result is -5 and also that the simulator saw no new
// request.
TEST_F(RequestBytes, CategoriesWithoutARequest) {
    // 7 and 37 would carry an empty target; the notification switch knows actions 10 and 11
    // only; 43 and -1 are outside the table.
    for (int category : {5, 7, 37, 43, -1})
        check(category, {{"none", act(0), nullptr}});
}

// The rewrite depends on a space being present. With one, a b#c becomes a%20b%23c; without one,
// b#c keeps its hash. Text that may hold a hash but no space therefore has to be encoded before it
// is handed over.
TEST_F(RequestBytes, SpaceAndHashRewrite) {
    static char spaced[] = "action=x&t=a b#c";
    static char hashOnly[] = "action=x&t=b#c";
    check(8, {{"a space rewrites spaces and hashes", [](auto& i) { i.iCGIActionID = 51; i.parameter.pData = spaced; },
               "/cgi-bin/supervisor/NetworkBk.cgi?action=x&t=a%20b%23c"},
              {"a hash alone is sent as it is", [](auto& i) { i.iCGIActionID = 51; i.parameter.pData = hashOnly; },
               "/cgi-bin/supervisor/NetworkBk.cgi?action=x&t=b#c"}});
}

TEST_F(RequestBytes, FontUploadIsOneMultipartPost) {
    // The data holds a zero byte after FONT, so an upload that measured it as a C string would
    // send 4 bytes instead of 11.
    static char font[] = "FONT\0\x01\x02rest";
    _tagZKV_CGIInfo info = block(22, 62, port());
    std::strcpy(info.parameter.DDNS.hostname, "OverheadDoor.ttf");
    info.parameter.Zirk.pCode = font;
    // The length has to be given apart from the pointer. It counts 4 letters, 3 binary bytes and 4
    // letters, without the terminating zero of the literal.
    info.parameter.Zirk.value = 11;
    int result = 0;
    std::string got = send(info, nullptr, &result);
    EXPECT_EQ(result, 1);
    const std::string data(font, 11);
    // By the multipart rules a delimiter is two hyphens plus the boundary named in the header, and
    // the closing one has two more at its end. That is why the hyphen counts differ between the
    // header, this line and the closing line.
    const std::string part = "-----DATA_UPLOAD---\r\nContent-Disposition: form-data; name=\"firmware\"; "
                             "filename=\"OverheadDoor.ttf\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string closing = "\r\n-----DATA_UPLOAD-----\r\n";
    // The closing delimiter is 21 characters plus a line break on either side, 25 in total. The
    // content length below uses that number directly, so this check has to fail first if the
    // delimiter is changed.
    ASSERT_EQ(closing.size(), 25u);
    // The content length covers the part header, the data and the closing delimiter, but not the
    // request headers. Here Connection comes before Host, the reverse of the GET text checked
    // further down, so the text is written out in full.
    std::string expected = "POST /cgi-bin/supervisor/Firmware.cgi?action=upgrade_OverheadDoor_font HTTP/1.1\r\n"
                           "Accept: */*\r\nAccept-Language: en-us\r\n"
                           "Content-Type: multipart/form-data; boundary=---DATA_UPLOAD---\r\n"
                           "Content-Length: " + std::to_string(part.size() + data.size() + 25) + "\r\n" +
                           "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
                           "Connection: Close\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
                           "Authorization: Basic " + device::base64Encode("admin:1234") + "\r\n\r\n" + part + data +
                           closing;
    EXPECT_EQ(got, expected);
    // Checks the same bytes from the receiving side: the part the simulator took out of the body
    // must equal the font data, including its zero byte. The emptiness check protects the call to
    // back.
    auto parts = sim_->captured("http", "part1");
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back(), data);
}

TEST_F(RequestBytes, PhotoUploadCarriesTheFile) {
    // The space in the file name is deliberate, as the part header must show the name in quotes
    // and unencoded. It must also show the name alone, although the block holds the full path.
    std::string photoPath = sim_->dir() + "/face 1.jpg";
    std::string photo(5000, '\xab');
    photo[0] = '\xff';
    {
        // The inner scope closes the file before the upload starts. Without it, part of the 5000
        // bytes could still sit in the stream buffer and the engine would read a shorter photo.
        std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(photoPath.c_str(), "wb"), fclose);
        fwrite(photo.data(), 1, photo.size(), f.get());
    }
    static char query[] = "action=new&username=ann";
    // Both actions upload the same file and differ in the query: 39 builds it from user number 12,
    // while 58 sends the ready text from pData.
    struct Case {
        int action;
        const char* target;
    } cases[] = {{39, "/cgi-bin/supervisor/Face.cgi?action=add&userID=12"},
                 {58, "/cgi-bin/supervisor/Face.cgi?action=new&username=ann"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        _tagZKV_CGIInfo info = block(32, c.action, port());
        info.parameter.cmd.commandIndex = 12;
        info.parameter.pData = query;
        std::strcpy(info.parameter.LOGOInfo.path, photoPath.c_str());
        int result = 0;
        std::string got = send(info, nullptr, &result);
        EXPECT_EQ(result, 1);
        const std::string part = "-----DATA_UPLOAD---\r\nContent-Disposition: form-data; name=\"frPhotoUpload\"; "
                                 "filename=\"face 1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
        // The request is checked in pieces: the request line, the content length with the 25 bytes
        // of the closing delimiter, and then the body right after the blank line that ends the
        // headers.
        EXPECT_EQ(got.substr(0, got.find("\r\n")), std::string("POST ") + c.target + " HTTP/1.1");
        EXPECT_NE(got.find("Content-Length: " + std::to_string(part.size() + photo.size() + 25) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(got.find("\r\n\r\n" + part + photo + "\r\n-----DATA_UPLOAD-----\r\n"), std::string::npos);
        EXPECT_EQ(sim_->captured("http", "part1").back(), photo);
    }
}

// The block has an account and a cloud account set, yet category 12 must send neither, so the
// expected text has no Authorization line. The text is composed directly, without a simulator, and
// the query is appended right after the question mark in the path.
TEST(RequestText, PushServerRequestsCarryNoCredentials) {
    _tagZKV_CGIInfo info = block(12, 0, 80);
    std::strcpy(info.chCloudAccount, "me");
    std::string out;
    ASSERT_EQ(device::composeCGIRequest(info, "/cgi-bin/GetKey.cgi?", "a=1", out), 1);
    EXPECT_EQ(out, "GET /cgi-bin/GetKey.cgi?a=1 HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\n"
                   "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
                   "Host: 127.0.0.1:80\r\nConnection: Close\r\n\r\n");
}

// Covers three refusals, each with -5: a line break in the host address, a space in the raw target
// of category 26, and a request too long for the buffer. The space is refused there because that
// target is sent as given, while the finished query of category 8 has its spaces rewritten.
TEST(RequestText, RefusesWhatCannotTravel) {
    std::string out;
    _tagZKV_CGIInfo info = block(13, 0, 80);
    std::strcpy(info.chIPAddr, "host\r\nX: y");
    EXPECT_EQ(device::composeCGIRequest(info, "/cgi-bin/nobody/Status.cgi", "action=get", out), -5);
    info = block(26, 0, 80);
    EXPECT_EQ(device::composeCGIRequest(info, "", "/a b.jpg", out), -5);
    info = block(8, 51, 80);
    EXPECT_EQ(device::composeCGIRequest(info, "/x", std::string(20000, 'a'), out), -5) << "longer than the buffer";
}

// The percent sign has to be replaced before the other marks. If it came last, the %2C made from a
// comma would itself be encoded and turn into %252C. Text that already looks encoded is not
// recognised, so 50%2C becomes 50%252C, and encoding a value twice changes it.
TEST(URLEncode, EncodesReservedMarksPercentFirst) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a,b!c@d$e^f[g]h*i+j=k(l)m", "a%2Cb%21c%40d%24e%5Ef%5Bg%5Dh%2Ai%2Bj%3Dk%28l%29m"},
        {"50%2C", "50%252C"},
        {"a&b#c?d e", "a%26b%23c%3Fd%20e"},
        {"/:;plain", "/:;plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(CGICommand::stringWithURLEncode(c.in), c.out) << c.in;
}

}  // namespace
