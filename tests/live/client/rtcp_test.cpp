// The RTCP report and the transport that sends it interleaved on the RTSP connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "live/client/rtcp.h"
#include "live/client/rtp_interface.h"

using namespace live;

namespace {

using Bytes = std::vector<uint8_t>;

// A connected socket pair: fd[0] goes to the code under test and fd[1] is where the test reads
// what was sent. The destructor closes both ends, so a Pair must not be copied and has to outlive
// the sends made through it.
struct Pair {
    Pair() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
    }
    ~Pair() {
        close(fd[0]);
        close(fd[1]);
    }
    Bytes readAll() {
        Bytes out(4096);
        // MSG_DONTWAIT makes an idle socket answer at once with an empty result, which the test
        // for a refused packet relies on.
        ssize_t n = recv(fd[1], out.data(), out.size(), MSG_DONTWAIT);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    int fd[2] = {-1, -1};
};

TEST(Rtcp, ReportOfAFiveCharacterHostNameIsTwentyFourBytes) {
    // The length fields count 32-bit words minus one: 1 stands for the 8-byte receiver report and
    // 3 for the 16-byte SDES, which is 4 of header, 4 of SSRC, 2 of item header, 5 of name and 1
    // zero.
    const Bytes report = RTCPBuildReport(0x11223344, "phone");
    const Bytes expected = {0x80, 0xC9, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44,             // receiver report
                            0x81, 0xCA, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44,             // SDES, one chunk
                            0x01, 0x05, 'p',  'h',  'o',  'n',  'e',  0x00};            // CNAME, one zero
    EXPECT_EQ(report, expected);
    // The chunk always ends with one to four zero bytes on a word boundary.
    for (size_t length : {0u, 2u, 6u, 100u}) {
        const Bytes r = RTCPBuildReport(1, std::string(length, 'h'));
        SCOPED_TRACE(length);
        EXPECT_EQ(r.size() % 4, 0u);
        EXPECT_LE(r.size(), kMaxInterleavedSendPacket);
        EXPECT_EQ(r.back(), 0);
        // Byte 11 is the low byte of the SDES length, and the 8 taken off is the receiver report.
        // With a 6-character name the SDES fills 16 bytes before padding, so four zeros follow: 20
        // bytes, length 4.
        EXPECT_EQ(static_cast<size_t>(r[11]) * 4 + 4, r.size() - 8) << "the SDES length in words";
    }
}

TEST(RtpInterface, StreamRecordsAndInterleavedSends) {
    RTPInterface iface;
    const Bytes packet = {0x80, 0xC9, 0, 1, 9, 9, 9, 9};
    EXPECT_EQ(RTPInterfaceSendPacket(iface, packet.data(), packet.size()), 0) << "nothing over UDP";

    Pair a, b;
    RTPInterfaceAddStreamSocket(iface, a.fd[0], 1);
    RTPInterfaceAddStreamSocket(iface, a.fd[0], 1);
    RTPInterfaceAddStreamSocket(iface, -1, 1);
    // The same socket and channel is kept once, and descriptor -1 is not stored.
    EXPECT_EQ(iface.m_TCPStreams.size(), 1u);
    RTPInterfaceAddStreamSocket(iface, b.fd[0], 3);
    // The result is 4 bytes of framing plus 8 of packet. It is not summed over the two streams,
    // which would give 24.
    EXPECT_EQ(RTPInterfaceSendPacket(iface, packet.data(), packet.size()), 12);
    Bytes onA = {'$', 1, 0, 8};
    onA.insert(onA.end(), packet.begin(), packet.end());
    Bytes onB = onA;
    onB[1] = 3;
    EXPECT_EQ(a.readAll(), onA);
    EXPECT_EQ(b.readAll(), onB);

    RTPInterfaceSetStreamSocket(iface, b.fd[0], 5);
    // Set replaces the whole list, where Add extends it, so the two earlier streams are gone.
    EXPECT_EQ(iface.m_TCPStreams.size(), 1u);
    RTPInterfaceRemoveStreamSocket(iface, b.fd[0], 5);
    EXPECT_TRUE(iface.m_TCPStreams.empty());

    // A packet larger than one frame is refused rather than cut.
    RTPInterfaceSetStreamSocket(iface, a.fd[0], 1);
    const Bytes big(kMaxInterleavedSendPacket + 1, 0x80);
    EXPECT_EQ(RTPInterfaceSendPacket(iface, big.data(), big.size()), 0);
    EXPECT_TRUE(a.readAll().empty());
}

TEST(RtpInterface, AFullSocketSkipsTheReportWithoutBreakingTheFraming) {
    Pair p;
    int small = 4096;
    setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Bytes filler(65536, 'x');
    // Nobody reads the other end, so the loop runs until the send buffer is full and send fails
    // instead of blocking.
    while (send(p.fd[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
    }
    RTPInterface iface;
    RTPInterfaceSetStreamSocket(iface, p.fd[0], 1);
    const Bytes packet(24, 0x80);
    // A sent packet would count 28 with its framing, and 0 is the answer for no stream or an
    // oversized packet; a full socket gives 1.
    EXPECT_EQ(RTPInterfaceSendPacket(iface, packet.data(), packet.size()), 1);
}

TEST(RtpInterface, BufferSizesOnlyGrow) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    setBufferTo(SO_RCVBUF, fd, 32768);
    // The kernel may grant another size than asked for (Linux doubles it), so the checks below use
    // the size read back, not 32768.
    const unsigned before = getBufferSize(SO_RCVBUF, fd);
    ASSERT_GE(before, 10240u);
    EXPECT_EQ(increaseBufferTo(SO_RCVBUF, fd, 10240), before) << "a smaller request changes nothing";
    EXPECT_GE(increaseBufferTo(SO_RCVBUF, fd, before + 4096), before + 4096);
    close(fd);
    EXPECT_EQ(getBufferSize(SO_RCVBUF, -1), 0u);
}

TEST(RtpInterface, OutPacketBufferCutsWhatDoesNotFit) {
    COutPacketBuffer out(10, 12);
    out.enqueueWord(0x01020304);
    EXPECT_EQ(out.extractWord(0), 0x01020304u);
    out.insertWord(0xAABBCCDD, 0);
    EXPECT_EQ(out.extractWord(0), 0xAABBCCDDu);
    const Bytes many(20, 7);
    out.enqueue(many.data(), many.size());
    // The word takes 4 of the 12 bytes, so 8 of the 20 offered fit and the other 12 are dropped.
    EXPECT_EQ(out.curPacketSize(), 12u);
    EXPECT_EQ(out.totalBytesAvailable(), 0u);
    out.resetPacketStart();
    EXPECT_EQ(out.curPacketSize(), 0u);
}

}  // namespace
