// Download requests against devsim's recorder: the three-request download, the NetworkBk.cgi
// forms, what the reply's first write carries, DownloadCtrl.cgi, refusals and stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "compat/Log.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVSocket.h"
#include "tests/support/ProcessUse.h"

namespace {

using namespace readerstest;

// A download reader with the usual range: 2024-01-02 03:04:05 to 04:04:05, file 3, channel 5,
// channels 1, 2 and 5 selected, at most 1920x1080.
template <class T = ZKV::ZKVDWReader1> std::unique_ptr<T> downloader(int port, int kind = 8) {
    auto reader = readerFor<T>(port);
    ZKV::ZKVaMediaData* media = downloadMedia(*reader);
    media->work.start = date(2024, 1, 2, 3, 4, 5);
    media->work.end = date(2024, 1, 2, 4, 4, 5);
    media->work.fileNumber = 3;
    media->work.channel = 5;
    ZKV::MediaDataRec& r = *media->rec;
    r.deviceKind = uint16_t(kind);
    r.channelSelect[0] = r.channelSelect[1] = r.channelSelect[4] = 1;
    r.maxWidth = 1920;
    r.maxHeight = 1080;
    return reader;
}

const char* kStream = R"("stream_b64": "AAECAwQFBgc=")";  // bytes 00 01 .. 07

std::string residue(const ZKV::MediaDataRec& r) {
    return std::string(reinterpret_cast<const char*>(r.baRecvResideBuffer), r.resideLength);
}

TEST(DownloadRequests, ThreeRequestDownload) {
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"stream_bytes": 16, "hold_ms": 5000})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = downloader<ZKV::ZKVbDWReader>(sim.port());
    ZKV::ZKVaMediaData* media = downloadMedia(*reader);
    std::strcpy(media->rec->sessionId, "4711");
    std::strcpy(media->rec->firmwareVersion, "1050");
    media->work.fileNumber = 1;
    ASSERT_EQ(reader->Login(media), 1) << sim.log();
    ASSERT_TRUE(sim.waitForCaptured(3));
    const auto requests = sim.captured();
    EXPECT_EQ(firstLine(requests[0]), "POST /Getdeviceinfo.cgi?Cookie=4711&NEWHR=2&RES=1&QUA=2&CH=0 HTTP/1.1");
    EXPECT_EQ(requests[1],
              "POST /Getvideo.cgi?Cookie=4711 HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nUser-Agent: "
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\nConnection: Keep-Alive\r\n"
              "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(firstLine(requests[2]),
              "POST /NetworkBk.cgi?Cookie=4711&Year=2024&Month=1&Day=2&Hour=3&Minute=4&Second=5&Num=0&CH=4&Size=500 HTTP/1.1");
    const ZKV::MediaDataRec& r = *media->rec;
    EXPECT_EQ(r.sockets[0], -1);
    EXPECT_GE(r.sockets[1], 0) << "the video connection stays open";
    ASSERT_GE(r.sockets[2], 0) << "the download socket carries the stream";
    std::string stream;
    char buffer[256];
    while (stream.find("\r\n\r\n") == std::string::npos || stream.size() < stream.find("\r\n\r\n") + 4 + 16) {
        const int n = CSocketAPI::RecvWithTimeout(r.sockets[2], buffer, sizeof buffer, 5);
        if (n <= 0) break;
        stream.append(buffer, size_t(n));
    }
    EXPECT_EQ(stream.substr(stream.find("\r\n\r\n") + 4, 3), std::string("\x00\x01\x02", 3));
}

TEST(DownloadRequests, DeviceInformationParameters) {
    struct Case {
        int kind;
        const char* session;
        const char* firmware;
        const char* target;
    } const cases[] = {
        {17, "", "1050", "/Getdeviceinfo.cgi?RES=1&QUA=2"},
        {7, "4711", "1.2.3", "/Getdeviceinfo.cgi?Cookie=4711&NEWHR=2&RES=1&QUA=2&CH=0"},
        {9, "4711", "1040", "/Getdeviceinfo.cgi?Cookie=4711&RES=1&QUA=2&CH=0"},
    };
    for (const Case& c : cases) {
        testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"hold_ms": 200})"));
        ASSERT_TRUE(sim.ok()) << sim.error();
        auto reader = downloader<ZKV::ZKVbDWReader>(sim.port(), c.kind);
        std::strcpy(reader->media()->rec->sessionId, c.session);
        std::strcpy(reader->media()->rec->firmwareVersion, c.firmware);
        EXPECT_EQ(reader->Login(reader->media()), 1) << c.target;
        EXPECT_EQ(firstLine(sim.captured().at(0)), "POST " + std::string(c.target) + " HTTP/1.1");
    }
}

TEST(DownloadRequests, NetworkBkForms) {
    struct Case {
        const char* name;
        int kind, method, sizeSupport, serverTime;
        const char* channelText;
        const char* path;
        const char* body;
    } const cases[] = {
        {"method 1 with size", 8, 1, 1, 0, "", "/cgi-bin/power/NetworkBk.cgi",
         "action=download&argument=size&start_time=2024 1 2 3 4 5&end_time=2024 1 2 4 4 5&num=3&ch=1,2,5"
         "&MaxResolution-X=1920&MaxResolution-Y=1080"},
        {"method 3 in server time", 8, 3, 0, 1, "", "/cgi-bin/power/NetworkBk.cgi",
         "action=download&GetServerTime=1&start_time=2024 1 2 3 4 5&num=3&ch=1,2,5&MaxResolution-X=1920"
         "&MaxResolution-Y=1080"},
        {"channel text replaces the selection", 8, 1, 0, 0, "3,4", "/cgi-bin/power/NetworkBk.cgi",
         "action=download&start_time=2024 1 2 3 4 5&end_time=2024 1 2 4 4 5&num=3&ch=3,4&MaxResolution-X=1920"
         "&MaxResolution-Y=1080"},
        {"NAS kind", 32, 0, 0, 0, "", "/cgi-bin/power/NetworkBk.cgi",
         "action=download&argument=size&start_time=2024 1 2 3 4 5&end_time=2024 1 2 4 4 5&num=3&ch=1,2,5"},
        {"other kinds", 8, 0, 0, 0, "", "/cgi-bin/supervisor/NetworkBk.cgi",
         "action=download&start_time=2024 1 2 3 4 5&end_time=2024 1 2 4 4 5&num=3&ch=1,2,5"},
    };
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"form": "size_session", "size": 99, "hold_ms": 200})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (const Case& c : cases) {
        sim.clearCaptured();
        auto reader = downloader(sim.port(), c.kind);
        ZKV::MediaDataRec& r = *reader->media()->rec;
        r.DownloadMethod = uint8_t(c.method);
        r.DownloadSizeSupport = uint8_t(c.sizeSupport);
        r.serverTimeMode = uint8_t(c.serverTime);
        std::strcpy(r.channelList, c.channelText);
        EXPECT_EQ(reader->Login(reader->media()), 1) << c.name << sim.log();
        ASSERT_EQ(sim.captured().size(), 1u) << c.name;
        const std::string request = sim.captured()[0];
        const std::string body(c.body);
        EXPECT_EQ(request, "POST " + std::string(c.path) +
                               " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: KORVEL/4.0 (compatible; "
                               "MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\nHost: 127.0.0.1:" +
                               std::to_string(sim.port()) + "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: Keep-Alive\r\n"
                               "Authorization: Basic YWRtaW46YWRtaW4xMjM=\r\n\r\n" + body)
            << c.name;
        EXPECT_EQ(r.sockets[0], -1) << c.name;
        EXPECT_GE(r.sockets[2], 0) << c.name;
    }
}

TEST(DownloadRequests, WhatTheReplyCarries) {
    struct Case {
        const char* name;
        const char* download;
        int kind, method, sizeSupport, serverTime;
        int result;
        uint64_t size;
        uint32_t session;
        bool streamKept;
    } const cases[] = {
        {"size 0 counts as 1", R"("form": "size", "size": 0)", 8, 1, 1, 0, 1, 1, 0, true},
        {"size and session", R"("form": "size_session", "size": 1234, "session_id": 77)", 8, 1, 1, 1, 1, 1234, 77, true},
        {"size support without a size", R"("form": "ok")", 8, 1, 1, 0, 1, 0, 0, false},
        {"server time without a session", R"("form": "size")", 8, 1, 0, 1, -1, 0, 0, false},
        {"tagged H.264 kind", R"("form": "session", "session_id": 5)", 45, 0, 0, 0, 1, 0, 5, true},
        {"NAS kind", R"("form": "size", "size": 640)", 32, 0, 0, 0, 1, 640, 0, true},
        {"other kinds read the socket", R"("form": "size", "size": 640)", 8, 0, 0, 0, 1, 0, 0, false},
        // Stream bytes in the same read as the reply but behind its body are the stream's first.
        {"other kinds, stream behind the reply", R"("form": "ok", "stream_behind": true)", 8, 0, 0, 0, 1, 0, 0, true},
        {"size support without a size, stream behind", R"("form": "ok", "stream_behind": true)", 8, 1, 1, 0, 1, 0, 0,
         true},
        {"NAS kind, stream behind", R"("form": "size", "size": 640, "stream_behind": true)", 32, 0, 0, 0, 1, 640, 0,
         true},
        {"refused, stream behind", R"("form": "size", "stream_behind": true)", 8, 1, 0, 1, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"hold_ms": 300, )" + kStream +
                                                 ", " + c.download + "}"));
        ASSERT_TRUE(sim.ok()) << sim.error();
        const size_t descriptors = testsupport::openDescriptorCount();
        {
            auto reader = downloader(sim.port(), c.kind);
            ZKV::MediaDataRec& r = *reader->media()->rec;
            r.DownloadMethod = uint8_t(c.method);
            r.DownloadSizeSupport = uint8_t(c.sizeSupport);
            r.serverTimeMode = uint8_t(c.serverTime);
            EXPECT_EQ(reader->Login(reader->media()), c.result) << c.name;
            EXPECT_EQ(r.downloadSize, c.size) << c.name;
            EXPECT_EQ(r.downloadSessionId, c.session) << c.name;
            EXPECT_EQ(residue(r), c.streamKept ? std::string("\0\1\2\3\4\5\6\7", 8) : std::string()) << c.name;
            if (c.kind == 32) {
                EXPECT_EQ(r.bytesReceived, 8u) << c.name;
            }
            if (c.result != 1) {
                EXPECT_EQ(r.sockets[2], -1) << c.name;
                EXPECT_EQ(testsupport::openDescriptorCount(), descriptors) << c.name << ": nothing left open";
            }
        }
        EXPECT_EQ(testsupport::openDescriptorCount(), descriptors) << c.name;
    }
}

TEST(DownloadRequests, RefusalClosesItsSocketAtOnce) {
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"code": -5})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const size_t descriptors = testsupport::openDescriptorCount();
    auto reader = downloader(sim.port());
    reader->media()->rec->DownloadMethod = 1;
    EXPECT_EQ(reader->Login(reader->media()), 0);
    for (int s : reader->media()->rec->sockets) EXPECT_EQ(s, -1);
    EXPECT_EQ(testsupport::openDescriptorCount(), descriptors);
}

TEST(DownloadRequests, StopAbortsTheUploadWithinOneChunk) {
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = downloader(sim.port());
    reader->media()->rec->DownloadMethod = 1;
    SetEvent(reader->m_hExitEvent);
    compat::LogCapture log;
    EXPECT_EQ(reader->Login(reader->media()), 0);
    EXPECT_EQ(reader->media()->rec->sockets[0], -1);
    EXPECT_EQ(WaitForSingleObject(reader->m_hAckEvent, 0), WAIT_OBJECT_0) << "the stop was acknowledged";
    EXPECT_TRUE(log.contains("PeekMessage, wait m_hExitEvent ok."));
    sim.waitForCaptured(1, std::chrono::milliseconds(500));
    for (const std::string& sent : sim.captured()) EXPECT_LE(sent.size(), 1400u);
    int stop = 0;
    EXPECT_EQ(reader->PeekMessage(&stop), 0) << "the stop request was consumed";
}

TEST(DownloadControl, ActionsAndTheirParameters) {
    struct Case {
        int type;
        intptr_t arg1, arg2;
        const char* body;
    };
    const SYSTEMTIMERec seek = date(2024, 5, 6, 7, 8, 9);
    const Case cases[] = {
        {0, 0, 0, "Session=77&Action=Play&Date=2024 1 2 3 4 5"},
        {1, 0, 0, "Session=77&Action=Pause&Date=2024 1 2 3 4 5"},
        {2, 0, 0, "Session=77&Action=Forward&Date=2024 1 2 3 4 5"},
        {3, 0, 0, "Session=77&Action=Rewind&Date=2024 1 2 3 4 5"},
        {4, intptr_t(&seek), 0, "Session=77&Action=Seek&Date=2024 5 6 7 8 9"},
        {5, 0, 0, "Session=77&Action=Slow&Date=2024 1 2 3 4 5"},
        {6, intptr_t("1,3"), 0, "Session=77&Action=ChannelChange&Channel=1,3&Date=2024 1 2 3 4 5"},
        {7, -1, 0, "Session=77&Action=SpeedCtrl&adjust=-1"},
        {8, 640, 480, "Session=77&Action=ResolutionChange&MaxResolution-X=640&MaxResolution-Y=480"},
    };
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = downloader(sim.port());
    ZKV::MediaDataRec& r = *reader->media()->rec;
    r.downloadSessionId = 77;
    r.positionDate = date(2024, 1, 2, 3, 4, 5);
    for (const Case& c : cases) {
        sim.clearCaptured();
        r.lastRequestedDate = SYSTEMTIMERec{};
        EXPECT_EQ(reader->PBCtrlCGI(reader->media(), c.type, c.arg1, c.arg2), 1) << c.body << sim.log();
        ASSERT_EQ(sim.captured().size(), 1u);
        EXPECT_EQ(firstLine(sim.captured()[0]), "POST /cgi-bin/power/DownloadCtrl.cgi HTTP/1.1");
        EXPECT_EQ(bodyOf(sim.captured()[0]), c.body);
        const bool datesPosition = c.type <= 3 || c.type == 5 || c.type == 6;
        EXPECT_EQ(r.lastRequestedDate.wYear, datesPosition ? 2024 : 0) << c.body;
    }
    r.positionDate = SYSTEMTIMERec{};
    sim.clearCaptured();
    EXPECT_EQ(reader->PBCtrlCGI(reader->media(), 0, 0, 0), 1);
    EXPECT_EQ(bodyOf(sim.captured().at(0)), "Session=77&Action=Play") << "no date while the position is unknown";
    EXPECT_EQ(reader->PBCtrlCGI(reader->media(), 9, 0, 0), 0);
    EXPECT_EQ(reader->PBCtrlCGI(reader->media(), 4, 0, 0), 0) << "a seek needs its date";
}

TEST(DownloadControl, DeviceCodesComeBack) {
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "control": {"code": -7})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = downloader(sim.port());
    EXPECT_EQ(reader->PBCtrlCGI(reader->media(), 1, 0, 0), -7);
    EXPECT_EQ(reader->media()->rec->sockets[0], -1);

    int port;
    {
        testsupport::DevSim gone(recorderScenario(kRecorder));
        port = gone.port();
    }
    auto refused = downloader(port);
    EXPECT_EQ(refused->PBCtrlCGI(refused->media(), 0, 0, 0), 0);
}

TEST(ReaderObjects, MediaRecordsAndReset) {
    ZKV::ZKVNewDWReader_v1 reader;
    ASSERT_EQ(reader.CreateMediaData(), 1);
    auto* media = dynamic_cast<ZKV::ZKVaMediaData*>(reader.media());
    ASSERT_NE(media, nullptr) << "download readers hold the download work block";
    EXPECT_EQ(media->rec->videoSources, -1);
    for (int s : media->rec->sockets) EXPECT_EQ(s, -1) << "descriptor 0 is not 'closed'";
    media->rec->deviceKind = 9;
    media->work.fileNumber = 4;
    ASSERT_NE(media->AllocFrameBuffer(), nullptr);
    ASSERT_NE(media->AllocAudioBuffer(), nullptr);
    ASSERT_NE(media->H264Parser(), nullptr);
    EXPECT_EQ(media->H264Parser(), media->H264Parser()) << "made once";
    media->AllocFrameBuffer()[0] = 7;
    media->Reset();
    EXPECT_EQ(media->rec->deviceKind, 0);
    EXPECT_EQ(media->work.fileNumber, 0);
    EXPECT_EQ(media->AllocFrameBuffer()[0], 0);
    for (int s : media->rec->sockets) EXPECT_EQ(s, -1);

    ZKV::LiveReader plain;
    ASSERT_EQ(plain.CreateMediaData(), 1);
    EXPECT_EQ(dynamic_cast<ZKV::ZKVaMediaData*>(plain.media()), nullptr);
    std::strcpy(plain.media()->rec->productId, "DVR4");
    H264Common* mine = media->H264Parser();
    ASSERT_NE(plain.media()->H264Parser(), nullptr);
    media->CopyFrom(*plain.media());
    EXPECT_STREQ(media->rec->productId, "DVR4");
    EXPECT_EQ(media->rec->h264, mine) << "each record keeps its own parser";
}

}  // namespace
