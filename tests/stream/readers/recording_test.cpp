// The recording writer against golden files that the independent parser (tools/devsim/zkv_tool.py)
// builds from the file layout alone, the reader's checks, and refused writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "readers_test_support.h"
#include "stream/readers/ZkvRecord.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace readerstest;

const std::string kTool = std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/zkv_tool.py";

// The frame type counts only for pictures, and the second and millisecond only when the frame is
// dated. The rest of the date is the same for every frame.
struct Frame {
    bool video;
    uint8_t frameType;
    uint32_t ts;
    bool dated;
    int second;
    int ms;
    std::vector<uint8_t> data;
};

// Three pictures and two sound blocks, then a second segment of a picture and a sound block.
std::vector<std::vector<Frame>> frameSequence() {
    // Each block gets its own repeatable pattern: seed 1 gives 1, 8, 15 and so on, wrapping at
    // 256. Mixed-up or shifted frame data would therefore show in the comparison.
    auto bytes = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
        return v;
    };
    // The first segment ends with sound at 1090 after a picture at 1080, which tells the two apart
    // when the segment's end time is checked. One picture has no date, so the undated form is
    // written too.
    return {{{true, 1, 1000, true, 5, 0, bytes(300, 1)},
             {false, 0, 1010, true, 5, 10, bytes(160, 2)},
             {true, 2, 1040, true, 5, 40, bytes(120, 3)},
             {true, 2, 1080, false, 0, 0, bytes(90, 4)},
             {false, 0, 1090, true, 5, 90, bytes(160, 5)}},
            {{true, 1, 1120, true, 6, 120, bytes(250, 6)}, {false, 0, 1130, true, 6, 130, bytes(160, 7)}}};
}

// 2 January 2024 was a Tuesday, which is 2 when Sunday counts as 0.
SYSTEMTIMERec frameDate(int second, int ms) {
    SYSTEMTIMERec d = date(2024, 1, 2, 3, 4, second);
    d.wDayOfWeek = 2;
    d.wMilliseconds = int16_t(ms);
    return d;
}

// Tests share no files, as each gets its own directory. No connection is ever made; the reader
// serves only as the owner of the media record and of the writer.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        // This is 2024-01-02 03:04:05 UTC. The writer stamps the file's creation from the clock,
        // so it must stand still and equal the time in goldenSpec().
        clock.setWall(std::chrono::system_clock::from_time_t(1704164645));
        // The process id and the test name keep parallel runs apart, and a directory left by an
        // earlier run is emptied first.
        dir = decode_test::tempDir() + "/rec-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        reader = readerFor<ZKV::ZKVDWReader1>(80);
        ZKV::MediaDataRec& r = *reader->media()->rec;
        // Replaces the loopback address from readerFor(), since the file head stores the address
        // and the golden spec expects these four numbers.
        std::strcpy(r.address, "192.168.1.20");
        r.deviceKind = 8;  // protocol class 2: "QRDK"
        r.videoCodec = 2;
        r.audioSources = 1;
        r.audioKind = ZKV::kZkvKindUlaw;
        // The files carry this channel and not the connection's channel 1 set by readerFor(); the
        // different values would reveal a mix-up.
        r.recordChannel = 3;
        r.tag0F07 = 2;
        r.width = 176;
        r.height = 144;
    }

    // The fixture owns each handle opened here and closes it in TearDown(). A test that closes one
    // itself must set its entry to null.
    FILE* open(const std::string& path, const char* mode = "w+b") {
        FILE* f = std::fopen(path.c_str(), mode);
        files.push_back(f);
        return f;
    }
    void TearDown() override {
        for (FILE* f : files)
            if (f) std::fclose(f);
    }

    void put(const Frame& f) {
        ZKV::MediaDataRec& r = *reader->media()->rec;
        // The media record only points at the frame's bytes, so they are copied into a member that
        // lives on after this call. The pointer stays good until the next put().
        held = f.data;
        r.frameIsVideo = f.video;
        r.frameDateValid = f.dated;
        r.frameDate = f.dated ? frameDate(f.second, f.ms) : SYSTEMTIMERec{};
        if (f.video) {
            r.videoFrame = held.data();
            r.dwImageStrmLen = uint32_t(held.size());
            r.frameType = f.frameType;
            // The interval must be taken before the current time stamp is overwritten: from the
            // picture at 1000 to the one at 1040 it is 40. Putting the same picture twice in a row
            // gives 0.
            r.nImageTimeStampItva = f.ts - r.dwImageCurrTimeStamp;
            r.dwImageCurrTimeStamp = f.ts;
        } else {
            r.audioFrame = held.data();
            r.dwAudioStrmLen = uint32_t(held.size());
            r.dwAudioCurrTimeStamp = f.ts;
        }
        r.playbackTimeStamp = f.ts;
    }

    // The spec of zkv_tool.py golden for the sequence as this writer should record it.
    std::string goldenSpec() {
        // Must stay the same instant as the wall clock in SetUp(). It is converted to local time,
        // so the expected stamp follows the time zone of the machine.
        std::time_t t = 1704164645;
        std::tm tm{};
        localtime_r(&t, &tm);
        char creation[96];
        // The month is written as tm counts it, so January is 0 here, whereas the frame dates
        // further down have 1 for January. The weekday stands between month and day in both.
        std::snprintf(creation, sizeof creation, "[%d, %d, %d, %d, %d, %d, %d]", tm.tm_year + 1900, tm.tm_mon,
                      tm.tm_wday, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::string segments;
        for (const auto& segment : frameSequence()) {
            segments += segments.empty() ? "[" : ", [";
            bool first = true;
            for (const Frame& f : segment) {
                char hex[3];
                std::string data;
                // Each byte becomes two hex digits, and the third place in the buffer is for the
                // terminator.
                for (uint8_t b : f.data) std::snprintf(hex, sizeof hex, "%02x", b), data += hex;
                // The code joins the kind of stream with the kind of frame; it goes into the JSON
                // in decimal, so 0x1001 appears as 4097.
                const uint32_t code = f.video ? (f.frameType == 1 ? 0x1001 : 0x1002) : 0x8001;
                const std::string dateText =
                    f.dated ? "[2024, 1, 2, 2, 3, 4, " + std::to_string(f.second) + ", " + std::to_string(f.ms) + "]"
                            : "null";
                segments += std::string(first ? "" : ", ") + "{\"video\": " + (f.video ? "true" : "false") +
                            ", \"kind\": " + (f.video ? "8" : "6") + ", \"type_code\": " + std::to_string(code) +
                            ", \"width\": 176, \"height\": 144, \"ts\": " + std::to_string(f.ts) +
                            ", \"channel\": 3, \"ms\": " + std::to_string(f.dated ? f.ms : 0) +
                            ", \"tag\": 2, \"date\": " + dateText + ", \"playback_ts\": " + std::to_string(f.ts) +
                            ", \"hex\": \"" + data + "\"}";
                first = false;
            }
            segments += "]";
        }
        // The end time of the first segment is 1080, its last picture, and not the later sound at
        // 1090. In the second segment the only picture is both start and end, hence 1120 twice.
        return std::string("{\"product_tag\": \"QRDK\", \"creation\": ") + creation +
               ", \"start_ts\": [1000, 1120], \"end_ts\": [1080, 1120], \"address\": [192, 168, 1, 20], "
               "\"format\": 8, \"user\": \"admin\", \"last_jump\": 0, \"channel\": 3, \"segments\": [" +
               segments + "]}";
    }

    compat::ManualClock clock;
    // Declared after the clock it refers to, so that it is destroyed first and the clock is no
    // longer installed when it goes away.
    compat::ScopedClock scoped{clock};
    std::string dir;
    std::unique_ptr<ZKV::ZKVDWReader1> reader;
    std::vector<FILE*> files;
    std::vector<uint8_t> held;
};

std::vector<uint8_t> slurp(const std::string& path) { return decode_test::readFile(path); }

// Writes two segments in the order a real recording needs: frames, end of segment, new files,
// start of the next segment, frames, final end. The result is then checked three times, by
// comparison, by the other parser and by the project's own reader.
TEST_F(Recording, FixedSequenceEqualsGoldenFilesAndTheParserAgrees) {
    ZKV::MediaData* media = reader->media();
    const std::string path = dir + "/x.zkv";
    FILE* grp = open(dir + "/x.grp", "wb");
    FILE* zkv = open(path);
    FILE* idx = open(dir + "/x.idx");
    const auto sequence = frameSequence();
    for (const Frame& f : sequence[0]) {
        put(f);
        ASSERT_EQ(reader->Record(path.c_str(), zkv, idx, grp, media), 1);
    }
    // Before the recording ends the group head still reads 0 records in 1 segment.
    std::fflush(grp);
    auto head = ZKV::LoadGRPHead1(std::span<const uint8_t>(slurp(dir + "/x.grp")));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->records, 0u);
    EXPECT_EQ(head->segments, 1u);
    EXPECT_EQ(head->recordsOffset, ZKV::kZkvGroupHeadSize);

    // The group is not passed here because it goes on with a second segment. Only the EndRecord()
    // after the last frame gets it and fills in the record count.
    ASSERT_EQ(reader->EndRecord(zkv, nullptr, media), 1);
    const std::string path1 = dir + "/x_1.zkv";
    FILE* zkv1 = open(path1);
    FILE* idx1 = open(dir + "/x_1.idx");
    ASSERT_EQ(reader->NewRecordFile(grp, media), 1);
    for (const Frame& f : sequence[1]) {
        put(f);
        ASSERT_EQ(reader->Record(path1.c_str(), zkv1, idx1, grp, media), 1);
    }
    ASSERT_EQ(reader->EndRecord(zkv1, grp, media), 1);
    // Closing writes out what the streams still hold, which the comparison below depends on. The
    // entries become null so that TearDown() does not close them again.
    for (FILE*& f : files) std::fclose(f), f = nullptr;

    // The golden recording, built by the independent parser from the layout alone.
    const std::string golden = dir + "/golden";
    fs::create_directories(golden);
    {
        FILE* spec = std::fopen((dir + "/spec.json").c_str(), "w");
        std::fputs(goldenSpec().c_str(), spec);
        std::fclose(spec);
    }
    // Starts as a failure, so a run that never sets the status cannot pass as a success.
    int status = -1;
    const std::string out = decode_test::run(kTool + " golden " + dir + "/spec.json " + golden + "/x.zkv", true, &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* name : {"x.zkv", "x.idx", "x_1.zkv", "x_1.idx", "x.grp"}) {
        status = -1;
        decode_test::run("cmp " + dir + "/" + name + " " + golden + "/" + name, true, &status);
        EXPECT_EQ(status, 0) << name << " differs from the golden file";
    }

    // The parser reads every field back as written.
    const std::string dump = decode_test::run(kTool + " dump " + path, true, &status);
    ASSERT_EQ(status, 0) << dump;
    // The 7 records are the 5 frames of the first segment plus the 2 of the second. The first
    // packet stands at 91, behind the 89-byte main header and two closing bytes.
    for (const char* field : {"\"records\": 7", "\"segments\": 2", "\"checksum_ok\": true", "\"product_tag\": \"QRDK\"",
                              "\"wrap\": 0", "\"channel\": 3", "\"first_packet\": 91", "\"tag_0f07\": 2"})
        EXPECT_NE(dump.find(field), std::string::npos) << field << "\n" << dump.substr(0, 2000);
    EXPECT_EQ(dump.find("\"checksum_ok\": false"), std::string::npos);

    // Our reader takes the head, every packet and the group head.
    const auto bytes = slurp(path);
    std::string error;
    const auto fileHead = ZKV::checkZkvFileHead(bytes, &error);
    ASSERT_TRUE(fileHead) << error;
    // Kind 8 belongs to protocol class 2, which the reader recovers from the product tag.
    EXPECT_EQ(fileHead->streamClass, 2);
    EXPECT_EQ(fileHead->firstPacket, 91u);
    // Walks from packet to packet by adding header and data length: the first one starts at 91 and
    // takes 44 + 300 bytes, so the second starts at 435. One wrong length would throw off every
    // later header, and the last step must land exactly on the file's end.
    size_t at = fileHead->firstPacket;
    int packets = 0;
    while (at < bytes.size()) {
        const auto packet = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bytes).subspan(at));
        ASSERT_TRUE(packet) << "packet " << packets;
        EXPECT_EQ(packet->size, packet->isVideo() ? 44u : 38u);
        EXPECT_EQ(packet->frameNumber, uint32_t(packets + 1));
        at += packet->size + packet->length;
        ++packets;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(packets, 5);
    head = ZKV::LoadGRPHead1(std::span<const uint8_t>(slurp(dir + "/x.grp")));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->records, 7u);
    EXPECT_EQ(head->segments, 2u);
}

// Damage to the file head must be refused by the head check, while damage to a packet must pass it
// and be caught by the packet's checksum. The good file is parsed first, so that a later refusal
// can only come from the changed byte.
TEST_F(Recording, ReaderRefusesBrokenFiles) {
    ZKV::MediaData* media = reader->media();
    const std::string path = dir + "/x.zkv";
    FILE* zkv = open(path);
    put(frameSequence()[0][0]);
    ASSERT_EQ(reader->Record(path.c_str(), zkv, nullptr, nullptr, media), 1);
    ASSERT_EQ(reader->EndRecord(zkv, nullptr, media), 1);
    std::fflush(zkv);
    const auto good = slurp(path);
    ASSERT_TRUE(ZKV::checkZkvFileHead(good));
    const size_t first = ZKV::checkZkvFileHead(good)->firstPacket;
    ASSERT_TRUE(ZKV::parseZkvPacketHeader(std::span<const uint8_t>(good).subspan(first)));

    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        bool headerRefused;
    };
    const Case cases[] = {
        {"checksum byte", first + 40, 0, false},          // the checksum of a 44-byte header
        {"timestamp byte", first + 16, 0x55, false},     // the sum no longer matches
        {"product tag", 4, 'X', true},                   // "XRDK" is no known tag
        {"closing FF FF", 89, 0x00, true},               // behind the 89-byte main header
        {"magic", 0, 0, true},
    };
    for (const Case& c : cases) {
        auto bad = good;
        // A byte that already has the chosen value is raised by one, since otherwise the case
        // would test an undamaged file.
        bad[c.offset] = bad[c.offset] == c.value ? uint8_t(c.value + 1) : c.value;
        std::string error;
        EXPECT_EQ(ZKV::checkZkvFileHead(bad, &error).has_value(), !c.headerRefused) << c.what;
        if (c.headerRefused)
            EXPECT_FALSE(error.empty()) << c.what;
        else
            EXPECT_FALSE(ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bad).subspan(first))) << c.what;
    }
    // A cut-short file is refused by each step, never read past.
    for (size_t n : {size_t(0), size_t(50), size_t(80), size_t(89), first + 10})
        EXPECT_FALSE(ZKV::checkZkvFileHead(std::span<const uint8_t>(good).first(n)) &&
                     ZKV::parseZkvPacketHeader(std::span<const uint8_t>(good).first(n).subspan(std::min(n, first))))
            << n;
    // The tag is matched without regard to case, and class 0 means an unknown tag.
    EXPECT_EQ(ZKV::zkvStreamClass("QRB"), 6);
    EXPECT_EQ(ZKV::zkvStreamClass("qrck"), 1);
    EXPECT_EQ(ZKV::zkvStreamClass("QRZ"), 0);
    EXPECT_FALSE(ZKV::LoadGRPHead1(std::span<const uint8_t>(good).first(8)));
}

// The writer has to keep recording, index and frame count in step: when one of the writes fails,
// none of the three may show the frame.
TEST_F(Recording, RefusedWritesAreReportedAndNothingUnwrittenIsIndexed) {
    ZKV::MediaData* media = reader->media();
    // A full volume.
    FILE* full = std::fopen("/dev/full", "w+b");
    ASSERT_NE(full, nullptr);
    // This stream was not opened through the fixture's helper, so it is added by hand to be closed
    // at the end.
    files.push_back(full);
    FILE* idx = open(dir + "/full.idx");
    put(frameSequence()[0][0]);
    EXPECT_EQ(reader->Record("/dev/full", full, idx, nullptr, media), ZKV::kRecordDiskFull);
    // The size on disk says nothing about bytes still waiting in the stream's buffer, so they are
    // pushed out before the check.
    std::fflush(idx);
    EXPECT_EQ(fs::file_size(dir + "/full.idx"), 0u) << "a frame that was not written is not indexed";
    EXPECT_EQ(media->rec->record.frameCount, 0u);

    // An index that cannot be written takes its packet back out of the recording.
    const std::string path = dir + "/y.zkv";
    FILE* zkv = open(path);
    // Starts the recording state over for the new file; a null group means that no group file is
    // kept.
    ASSERT_EQ(reader->NewRecordFile(nullptr, media), 1);
    put(frameSequence()[0][0]);
    ASSERT_EQ(reader->Record(path.c_str(), zkv, nullptr, nullptr, media), 1);
    // The size is read without a flush, so this relies on Record() having brought the packet to
    // the file. With the 300-byte picture it comes to 91 + 344 = 435 bytes.
    const auto size = fs::file_size(path);
    FILE* readOnly = open(path, "rb");  // an index that refuses every write
    put(frameSequence()[0][2]);
    EXPECT_EQ(reader->Record(path.c_str(), zkv, readOnly, nullptr, media), ZKV::kRecordWriteError);
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(media->rec->record.frameCount, 1u);
    // The next frame goes on where the refused one would have stood.
    ASSERT_EQ(reader->Record(path.c_str(), zkv, nullptr, nullptr, media), 1);
    const auto bytes = slurp(path);
    const auto packet = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bytes).subspan(size));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->frameNumber, 2u);

    // Without a ".zkv" nothing is written.
    EXPECT_EQ(reader->Record(path.c_str(), nullptr, nullptr, nullptr, media), 0);
    EXPECT_EQ(reader->EndRecord(nullptr, nullptr, media), 0);
}

// A volume that fills up inside a frame: the file takes part of the frame's write, then refuses
// the rest. The frame is reported and taken back out; the frames before it stay readable and
// indexed, and the recording goes on where it stood once there is room again.
TEST_F(Recording, FileLimitInsideAFrameKeepsTheFramesBefore) {
    const auto frames = frameSequence()[0];
    // A picture's header takes 44 bytes and this frame holds 120, so the packet is 164 bytes long.
    const size_t third = 44 + frames[2].data.size();  // the third frame's packet
    struct Case {
        const char* where;
        size_t room;  // bytes the file takes behind the first two frames
        int kept;     // frames written before the first refusal
    };
    // A room of 10 ends within the 44-byte header, and 100 ends 56 bytes into the data. With 164
    // the third frame just fits and the fourth is refused before its first byte.
    const Case cases[] = {
        {"inside the packet header", 10, 2},
        {"inside the frame's bytes", 100, 2},
        {"at the packet's end", third, 3},
    };
    // A write beyond the file size limit raises SIGXFSZ, which ends the process by default. With
    // the signal ignored the write fails with an error instead, which is what the writer has to
    // handle.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ZKV::MediaData* media = reader->media();
        // Resets the frame count, so that each case can expect its own frames from 1 on.
        ASSERT_EQ(reader->NewRecordFile(nullptr, media), 1);
        const std::string base = dir + "/limit" + std::to_string(n++);
        FILE* zkv = open(base + ".zkv");
        FILE* idx = open(base + ".idx");
        for (int k = 0; k < 2; ++k) {
            put(frames[size_t(k)]);
            ASSERT_EQ(reader->Record(base.c_str(), zkv, idx, nullptr, media), 1);
        }
        const uint64_t two = fs::file_size(base + ".zkv");
        rlimit limit = original;
        // The limit is an absolute file size and not an amount still to be written, so the room is
        // added to what the first two frames take: 633 + 10 = 643. Only the soft limit changes, so
        // it can be raised again.
        limit.rlim_cur = rlim_t(two + c.room);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        int refused = -1;
        for (int k = 2; k < 5 && refused < 0; ++k) {
            put(frames[size_t(k)]);
            if (reader->Record(base.c_str(), zkv, idx, nullptr, media) != 1) refused = k;
        }
        // The limit holds for the whole process and each file it writes, so it is lifted before
        // anything else is checked or written.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);
        // Frames are counted from 0 here, so the index of the refused frame equals the number of
        // frames kept before it.
        EXPECT_EQ(refused, c.kept);
        EXPECT_EQ(media->rec->record.frameCount, uint32_t(c.kept));
        EXPECT_EQ(fs::file_size(base + ".zkv"), two + (c.kept == 3 ? third : 0));
        EXPECT_EQ(fs::file_size(base + ".idx"), c.kept * ZKV::kZkvIndexRecordSize);
        // With room again the refused frame follows the kept ones.
        put(frames[size_t(c.kept)]);
        // The refused frame must take the place directly behind the kept ones, without a gap or
        // leftover bytes. The walk below would fail on either, as each header is expected right
        // after the packet before it.
        ASSERT_EQ(reader->Record(base.c_str(), zkv, idx, nullptr, media), 1);
        const auto bytes = slurp(base + ".zkv");
        const auto head = ZKV::checkZkvFileHead(bytes);
        ASSERT_TRUE(head);
        size_t at = head->firstPacket;
        uint32_t packets = 0;
        while (at < bytes.size()) {
            const auto packet = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(bytes).subspan(at));
            ASSERT_TRUE(packet) << "packet " << packets;
            // Counts the packet and checks its number in one step, so the numbers must run from 1
            // without a hole where the refusal was.
            EXPECT_EQ(packet->frameNumber, ++packets);
            at += packet->size + packet->length;
        }
        EXPECT_EQ(at, bytes.size());
        EXPECT_EQ(packets, uint32_t(c.kept + 1));
        EXPECT_EQ(fs::file_size(base + ".idx"), packets * ZKV::kZkvIndexRecordSize);
    }
    // Signal handling belongs to the whole process, so the former action is put back for the tests
    // that follow.
    sigaction(SIGXFSZ, &previous, nullptr);
}

}  // namespace
