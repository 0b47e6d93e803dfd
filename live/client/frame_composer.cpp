/*
 * Turns the bytes of a live stream into whole video and audio frames and hands them to callbacks.
 * Bytes come interleaved over a stream socket, cut into packets by ComposeQTFrame, or as
 * datagrams, which are given the same '$' header; both ways meet in handlePacket, which parses the
 * RTP header and assembles the payload. The buffers and the parsing state live in the source's
 * media record, so a packet split between reads resumes where it stopped. A finished frame must be
 * delivered before the next packet is handled, because its buffer is reused. A framing error ends
 * an interleaved stream, but costs a datagram stream only that packet.
 */
#include "live/client/frame_composer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "live/client/live_event.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/media_session.h"

namespace live {
namespace {

// When the bytes now being handled were read. One per thread, so a callback that runs inside a
// read gets the time of that read from CurrentReadTime, even when other threads read other
// sources.
thread_local compat::Nanos g_readTime{0};

// Network byte order: the bytes 0x01 0x2C give 300.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// One byte short of the largest buffer. A frame that reaches exactly this length is closed even
// without a marker, see assembleVideo.
constexpr size_t kMaxVideoFrame = kMaxVideoFrameBufferSize - 1;
constexpr size_t kMaxAudioFrame = kAudioFrameBufferSize - 1;

bool isKeyKind(int kind) { return kind == kKindKey || kind == kKindSequence || kind == kKindKeyAfterSPS; }

// Makes room for `needed` bytes (at most kMaxVideoFrame), keeping what was gathered; the buffer
// at least doubles, so a stream of growing frames reallocates only a few times. False when
// memory runs out.
bool growVideoFrame(tagVideoDataRec& v, size_t needed) {
    if (needed <= v.capacity) return true;
    // With a capacity of 1000, a need of 1200 gives 2000 and a need of 2500 gives 2500. The cap
    // cannot fall below `needed`, since callers have checked that against kMaxVideoFrame.
    const size_t capacity = std::min(std::max(needed, 2 * v.capacity), kMaxVideoFrameBufferSize);
    // Allocated before the old buffer is let go, so on failure the frame gathered so far is still
    // intact.
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) return false;
    if (v.gathered > 0) std::memcpy(bigger.get(), v.frame.get(), v.gathered);
    v.frame = std::move(bigger);
    v.capacity = capacity;
    return true;
}

}  // namespace

namespace {

// The parts of the source that the composer's steps share.
struct ComposerAccess {
    static bool lite(const CVideoRTPSource& s) { return s.liteDevice(); }
    static int channel(const CVideoRTPSource& s) { return s.channel(); }
};

// The RTP header of the packet in the packet buffer (behind its '$' header).
int parseRTPHeader(CVideoRTPSource& s) {
    tagMediaDataRec& m = *s.m_Media;
    const int ch = ComposerAccess::channel(s);
    uint8_t* pkt = m.packet();
    const size_t size = m.nPacketSize;
    const uint8_t media = m.bMediaTypeByFrame;
    const bool ours = media == kMediaVideo || media == kMediaAudio;
    // The RTP header starts at pkt[4], behind the four '$' bytes, and its top two bits are the
    // version. pkt[4] is there to read because both callers turn empty bodies away earlier.
    if ((pkt[4] >> 6) != 2) {
        live_log(1, "???#%d: load RTPHeader error, nRecvPacketLen=%d, data=0x%x, 0x%x, 0x%x, 0x%x. \n", ch,
                 static_cast<int>(size), pkt[4], size > 5 ? pkt[5] : 0, size > 6 ? pkt[6] : 0, size > 7 ? pkt[7] : 0);
        return kComposeFraming;
    }
    // RTCP and the other channels end here: their first byte is not an RTP header's.
    if (!ours) return kComposeOK;
    // Four bytes of '$' header, twelve of fixed RTP header and four for each contributing source
    // counted in the low four bits: a count of 2 gives 24.
    size_t headerLength = 16 + 4 * static_cast<size_t>(pkt[4] & 0x0F);
    if (size < headerLength) {
        live_log(1, "???#%d: load RTPHeader error, nRecvPacketLen=%d, data=0x%x, 0x%x, 0x%x, 0x%x. \n", ch,
                 static_cast<int>(size), pkt[4], pkt[5], size > 6 ? pkt[6] : 0, size > 7 ? pkt[7] : 0);
        return kComposeFraming;
    }
    const bool marker = (pkt[5] & 0x80) != 0;
    const uint16_t seq = be16(pkt + 6);
    // Video ticks at 90 kHz and audio at 8 kHz, so both quotients are milliseconds: 180000 video
    // ticks and 16000 audio ticks each give 2000.
    const uint32_t time = be32(pkt + 8) / (media == kMediaVideo ? 90 : 8);
    const bool lite = ComposerAccess::lite(s);
    // A header extension has four bytes of its own, the last two giving the length in 32-bit
    // words: a value of 3 means 12 bytes more. Both the four bytes and the announced length are
    // checked against the packet before they are used.
    if (pkt[4] & 0x10) {
        if (size < headerLength + 4) return kComposeFraming;
        const size_t extLength = static_cast<size_t>(be16(pkt + headerLength + 2)) * 4;
        if (size < headerLength + 4 + extLength) return kComposeFraming;
        // For a lite device the extension is skipped and the snapshot takes only the time of a
        // marker packet. For the others the extension carries the status block, and the snapshot
        // is taken from it with a frame time of 0 until the marker comes.
        if (lite) {
            if (marker) m.snapshot.fields.dwTimeStamp = time;
        } else {
            ParserRTPExHeadOverRTSP(pkt + headerLength + 4, extLength, m.status, ch);
            m.status.dwFrameTime = marker ? time : 0;
            TakeStatusSnapshot(m.status, media == kMediaVideo, s.m_StreamFormat, m.snapshot, ch);
        }
        headerLength += 4 + extLength;
    } else if (lite && marker) {
        m.snapshot.fields.dwTimeStamp = time;
    }
    // A set padding bit counts as a framing error except on lite devices.
    if ((pkt[4] & 0x20) && !lite) {
        live_log(1, "???#%d ZKV CH%d: ParserRTPHeadOverRTSP() error. \n", ch, ch);
        return kComposeFraming;
    }
    // Set only once the header has passed its checks; handlePacket cuts the payload out with
    // nRTPHeaderLen, which by then is at most the packet size.
    m.bIsCompletesFrame = marker;
    m.nRTPHeaderLen = headerLength;
    m.wSeqNumber = seq;
    m.dwPacketTime = time;
    return kComposeOK;
}

// Assembly of one staged video payload into the frame.
int assembleVideo(CVideoRTPSource& s, const uint8_t* data, size_t length, bool marker) {
    tagMediaDataRec& m = *s.m_Media;
    tagVideoDataRec& v = *s.m_Video;
    const int ch = ComposerAccess::channel(s);
    const uint8_t format = s.m_StreamFormat;
    int result = kComposeOK;

    static const uint8_t kUserData[12] = {0, 0, 1, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0};
    // Judged afresh for each payload. A frame that completes while this is set is emptied without
    // being reported as ready.
    m.bNoDelivery = length >= sizeof kUserData && std::memcmp(data, kUserData, sizeof kUserData) == 0;

    bool append = true;
    bool opened = false;
    bool keyJustSet = false;
    // Between frames only a payload that opens a frame is taken. Once `collecting` is set, later
    // payloads are appended without looking at their start.
    if (!v.collecting) {
        if (!IsFrameStart(data, length)) {
            v.gathered = 0;  // a piece of a frame whose start was lost
            return result;
        }
        // For a payload that is not to be delivered the parser is not called, so nFrameKind keeps
        // its previous value. A parser failure marks the payload the same way rather than failing
        // the stream.
        if (!m.bNoDelivery && !ParserBitsHead(format, data, length, *s.m_H265, m.nFrameKind)) {
            live_log(1, "???#%d ZKV CH%d: ParserBitsHead error. \n", ch, ch);
            m.bNoDelivery = true;
        }
        // A payload of kind kKindNothing is not copied, but the steps below still run for it.
        append = m.nFrameKind != kKindNothing;
        v.collecting = true;
        opened = true;
    }
    if (append) {
        // `fits` is tested first because growVideoFrame takes at most kMaxVideoFrame; the buffer
        // is enlarged only for a length that passed.
        const bool fits = v.gathered + length <= kMaxVideoFrame;
        if (!fits || !growVideoFrame(v, v.gathered + length)) {
            // Never copied: the frame is dropped, and so are the frames that need it.
            if (fits)
                live_log(1, "???#%d ZKV CH%d: no memory for a frame of %lu bytes, drop frame. \n", ch, ch,
                         static_cast<unsigned long>(v.gathered + length));
            else if (marker)
                live_log(1, "???#%d ZKV CH%d: image frame len is overflow, dwFrameLen = %lu. \n", ch, ch,
                         static_cast<unsigned long>(v.gathered + length));
            else
                live_log(1, "??#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu, drop frame. \n", ch, ch,
                         static_cast<unsigned long>(v.gathered + length));
            v.collecting = false;
            v.gathered = 0;
            // 255 means waiting for a key picture: pictures that build on the dropped one are
            // thrown away until a key kind sets this back to 1.
            v.keyState = 255;
            return kComposeLength;
        }
        std::memcpy(v.frame.get() + v.gathered, data, length);
        v.gathered += length;
    }
    if (opened) {
        const int kind = m.nFrameKind;
        // Closing without emptying lets the next payload open anew and land behind this one. An
        // H.264 sequence set of 20 bytes, a parameter set of 8 and a key picture of 5000 thus come
        // out as one frame of 5028 bytes.
        if ((format == kFormatH264 && (kind == kKindSequence || kind == kKindParameters || kind == kKindNothing)) ||
            (format == kFormatH265 && kind >= kKindNothing && kind <= kKindPPS)) {
            // Parameter sets and the like stay in the buffer, to be followed by the picture.
            marker = false;
            v.collecting = false;
        }
        // The wait for a key picture ends at the first parameter set that leads one in, not at the
        // picture itself; otherwise the check below would throw the sets away and the picture
        // would arrive without them.
        if ((format == kFormatH264 || format == kFormatH265 || format == kFormatMPEG4) &&
            (isKeyKind(kind) || kind == kKindVPS)) {
            v.keyState = 1;
            keyJustSet = true;
        }
        // Each JPEG picture stands alone, so any of them ends the wait.
        if (format == kFormatMJPEG) {
            v.keyState = 1;
            keyJustSet = true;
        }
    }
    if (v.keyState == 255 && !keyJustSet) {
        live_log(1, "??#%d ZKV CH%d: drop frame, Start to find I frame. \n", ch, ch);
        v.gathered = 0;
        v.collecting = false;
        return result;
    }
    // With the marker, whatever was gathered is the frame. Without it, `expected` is a length
    // reached only by a full buffer, so an ordinary middle piece leaves the frame open.
    const size_t expected = marker ? v.gathered : kMaxVideoFrame;
    if (v.collecting && v.gathered == expected && v.gathered > 0) {
        if (!m.bNoDelivery) {
            m.bVideoFrameReady = true;
            m.dwFrameLen = static_cast<uint32_t>(v.gathered);
        }
        // Only the counters are reset. The bytes stay in v.frame for DeliverFrame, which reads
        // dwFrameLen of them, until the next payload overwrites them.
        v.collecting = false;
        v.gathered = 0;
    }
    return result;
}

// Every audio packet is one frame (RTP audio packets carry whole frames; the marker only
// opens a talkspurt).
int assembleAudio(CVideoRTPSource& s, const uint8_t* data, size_t length, bool marker) {
    tagMediaDataRec& m = *s.m_Media;
    tagAudioDataRec& a = *s.m_Audio;
    const int ch = ComposerAccess::channel(s);
    // `gathered` is back at 0 after each packet, on failure as on success, so this in effect
    // bounds the length of a single packet.
    if (a.gathered + length > kMaxAudioFrame) {
        if (marker)
            live_log(1, "???#%d ZKV CH%d: audio frame len is overflow, dwFrameLen = %lu. \n", ch, ch,
                     static_cast<unsigned long>(a.gathered + length));
        else
            live_log(1, "???#%d ZKV CH%d: Check frame len error, dwCurrFrameLen = %lu, dwFrameLen = %lu. \n", ch, ch,
                     static_cast<unsigned long>(length), static_cast<unsigned long>(a.gathered + length));
        a.gathered = 0;
        a.collecting = false;
        return kComposeLength;
    }
    std::memcpy(a.frame.get() + a.gathered, data, length);
    a.gathered += length;
    a.collecting = true;
    // A packet with no payload is accepted but makes no frame.
    if (a.gathered > 0) {
        m.bAudioFrameReady = true;
        m.dwAudioFrameLen = static_cast<uint32_t>(a.gathered);
    }
    a.collecting = false;
    a.gathered = 0;
    return kComposeOK;
}

// The packet in the packet buffer: its RTP header, status block and payload, into a frame.
int handlePacket(CVideoRTPSource& s) {
    tagMediaDataRec& m = *s.m_Media;
    const int ch = ComposerAccess::channel(s);
    int r = parseRTPHeader(s);
    if (r == kComposeFraming) {
        live_log(1, "???#%d ZKV CH%d: load RTPHeader error. \n", ch, ch);
        return r;
    }
    const uint8_t media = m.bMediaTypeByFrame;
    // Packets of other channels stop here, before nRTPHeaderLen is used: parseRTPHeader does not
    // set it for them.
    if (media != kMediaVideo && media != kMediaAudio) return kComposeOK;
    uint8_t* payload = m.packet() + m.nRTPHeaderLen;
    const size_t length = m.nPacketSize - m.nRTPHeaderLen;
    bool marker = m.bIsCompletesFrame;
    if (media == kMediaAudio) return assembleAudio(s, payload, length, marker);

    // Tells the payload step how many bytes lie in front of the payload, the packet's front room
    // plus its headers, and which staging buffer it may use.
    PayloadRoom room{kPacketFrontRoom + m.nRTPHeaderLen, &s.m_Video->staging};
    PayloadOut out;
    bool ok = true;
    // For H.264 and H.265 the payload step decides whether the picture is complete, replacing the
    // RTP marker; JPEG and the default case keep the marker.
    switch (s.m_StreamFormat) {
        case kFormatH264:
            ok = H264ProcessSpecialHeader(payload, length, room, out);
            marker = out.completes;
            break;
        case kFormatH265:
            ok = H265ProcessSpecialHeader(payload, length, room, out);
            marker = out.completes;
            break;
        case kFormatMJPEG:
            ok = JPEGProcessSpecialHeader(payload, length, room, s.m_Jpeg, out);
            break;
        default:
            out.start = payload;
            out.length = length;
            break;
    }
    if (!ok) {
        live_log(1, "???#%d ZKV CH%d: Image processSpecialHeader, bufferlen=%d, byte=0x%x 0x%x. \n", ch, ch,
                 static_cast<int>(length), length > 0 ? payload[0] : 0, length > 1 ? payload[1] : 0);
        return kComposeFraming;
    }
    // The cast lets the sequence wrap: after 65535 the number 0 is expected. A preSeq of 0 counts
    // as no earlier packet. A gap is only logged, and the payload is assembled all the same.
    m.preSeq = m.currSeq;
    m.currSeq = m.wSeqNumber;
    if (m.preSeq != 0 && m.currSeq != static_cast<uint16_t>(m.preSeq + 1))
        live_log(1, "? ZKV CH%d: Video, lose packet, preSeq=%#x, currSeq=%#x. \n", ch, m.preSeq, m.currSeq);
    return assembleVideo(s, out.start, out.length, marker);
}

int composeReceived(CVideoRTPSource& s) {
    tagMediaDataRec& m = *s.m_Media;
    // Every frame the bytes complete is delivered now: frames left waiting would fill the
    // receive buffer under a stream of small frames.
    do {
        // Each round uses up bytes or empties the buffer, so the loop ends. A packet that is still
        // incomplete has by then been copied to the packet buffer, and nothing of it is left in
        // the receive buffer.
        if (GetNextFrame2(s) == kComposeFraming) return 0;
    } while (m.nRecvLen > m.nRecvEachPacketLenOffset);
    return 1;
}

// The media type of an interleaved channel under the session's audio/video option; any other
// option leaves `current`.
uint8_t mediaTypeFor(uint8_t avOption, uint8_t channel, uint8_t current) {
    switch (avOption) {
        case 1: return channel == 0 ? kMediaVideo : kMediaOther;
        case 2: return channel == 0 ? kMediaAudio : kMediaOther;
        case 3: return channel == 0 ? kMediaVideo : channel == 2 ? kMediaAudio : kMediaOther;
        default: return current;
    }
}

// The JPEG size patch and the delivery of what the composer completed.
void deliverComposed(CVideoRTPSource& s) {
    tagMediaDataRec& m = *s.m_Media;
    if (m.bVideoFrameReady) {
        // A JPEG stream that announced a size of zero gets its size from the assembled picture. It
        // must be in the snapshot before DeliverFrame, which fills the frame's status from there.
        if (m.snapshot.fields.bStreamFormat == kFormatMJPEG && s.m_Jpeg.sawZeroSize) {
            uint16_t w = 0, h = 0;
            if (JpegSizePatch(s.m_Video->frame.get(), m.dwFrameLen, w, h)) {
                m.snapshot.fields.wWidth = w;
                m.snapshot.fields.wHeight = h;
            }
        }
        DeliverFrame(s, kSourceVideo);
    } else if (m.bAudioFrameReady) {
        DeliverFrame(s, kSourceAudio);
    }
}

// Copies the callbacks out under the list lock, so the lock is not held while they run. The first
// client of the channel decides: if it has no callbacks, the search stops with false.
bool findCallbacks(int channel, live_callbacks& out) {
    LiveState& st = state();
    std::lock_guard lock(st.conn_list_lock);
    for (conn* c = st.conn_list; c; c = c->next) {
        live_client* client = c->plive_client;
        if (!client || client->m_channel != channel) continue;
        if (!client->m_has_callbacks) return false;
        out = client->m_callbacks;
        return true;
    }
    return false;
}

}  // namespace

CVideoRTPSource::CVideoRTPSource(const SourceChoice& choice, int channel, uint16_t tunnelPort)
    : CMediaSource(choice, channel, tunnelPort) {}

CVideoRTPSource::~CVideoRTPSource() = default;

// Puts bytes that arrived together with the PLAY answer into the receive buffer as if they had
// just been read. They replace its content, so this belongs before the first read; anything beyond
// the buffer's size is cut off.
void CVideoRTPSource::prefill(const char* bytes, size_t length) {
    CMediaSource::prefill(bytes, length);
    tagMediaDataRec& m = *m_Media;
    if (length > kRecvBufferSize) {
        live_log(1, "???#%d prefill: %zu bytes after the PLAY answer, %zu kept", m_Channel, length, kRecvBufferSize);
        length = kRecvBufferSize;
    }
    std::memcpy(m.recvBuf, bytes, length);
    m.nRecvLen = length;
    m.nRecvEachPacketLenOffset = 0;
    m.bPrefilled = true;
}

int CVideoRTPSource::read(int fd) {
    g_readTime = compat::now();
    // The source's own group socket carries datagrams; any other descriptor carries the
    // interleaved stream.
    const CGroupSock* own = m_RTPInterface.m_GS;
    if (own && own->socketNum == fd) return ReadDatagrams(*this, fd);
    // A read that filled the buffer likely left more behind it: take that now rather than after
    // another poll.
    for (int i = 0; i < kReadsPerWake; ++i) {
        if (GetPacketData(*this, fd) == 0) return 0;
        // Must be noted before composing, which empties the buffer and sets nRecvLen back to 0.
        const bool filled = m_Media->nRecvLen == kRecvBufferSize;
        if (!composeReceived(*this)) return 0;
        if (!filled) break;
    }
    return 1;
}

// With null, DeliverFrame goes back to looking up the callbacks of the channel's client for each
// frame.
void CVideoRTPSource::setDeliveryCallbacks(const live_callbacks* callbacks) {
    m_HasDeliveryCallbacks = callbacks != nullptr;
    m_DeliveryCallbacks = callbacks ? *callbacks : live_callbacks{};
}

int GetPacketData(CVideoRTPSource& s, int socket) {
    tagMediaDataRec& m = *s.m_Media;
    m.bPrefilled = false;
    // Unread bytes move to the front to make room behind them: with 100 received and 60 used, 40
    // are moved and the read continues at 40.
    size_t kept = m.nRecvLen > m.nRecvEachPacketLenOffset ? m.nRecvLen - m.nRecvEachPacketLenOffset : 0;
    if (kept > 0 && m.nRecvEachPacketLenOffset > 0) std::memmove(m.recvBuf, m.recvBuf + m.nRecvEachPacketLenOffset, kept);
    m.nRecvLen = kept;
    m.nRecvEachPacketLenOffset = 0;
    // A recv with no room would return 0, which below reads as a closed connection.
    if (kept == kRecvBufferSize) return 1;
    ssize_t n = recv(socket, m.recvBuf + kept, kRecvBufferSize - kept, MSG_DONTWAIT);
    // Nothing to read yet is not a failure; 0 bytes (the peer has closed) and other errors are,
    // and they empty the buffer.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
    if (n <= 0) {
        const int err = n < 0 ? errno : 0;
        live_log(1, "#???%d GetPacketData: ReadFile, size=0, nNeedSize=%d, errno=%d, errno=%s. \n", s.channel(),
                 static_cast<int>(m.nNeedSize), err, std::strerror(err));
        m.nRecvLen = m.nRecvEachPacketLenOffset = 0;
        return 0;
    }
    m.nRecvLen = kept + static_cast<size_t>(n);
    return 1;
}

// Hands out a pointer into the receive buffer instead of a copy, valid until the next read moves
// or overwrites the bytes. It may give less than asked: with 3 bytes left and 4 wanted it gives 3,
// and the caller keeps count of the rest.
size_t CRtspStream::GetNextPacket(CVideoRTPSource& s, const uint8_t** out, size_t count) {
    tagMediaDataRec& m = *s.m_Media;
    if (m.nRecvEachPacketLenOffset > m.nRecvLen) {
        live_log(1, "???#%d CRtspStream::GetNextPacket: GetNextPacket error. \n", s.channel());
        m.nRecvLen = m.nRecvEachPacketLenOffset = 0;
        return 0;
    }
    const size_t avail = m.nRecvLen - m.nRecvEachPacketLenOffset;
    *out = m.recvBuf + m.nRecvEachPacketLenOffset;
    if (avail == 0) {
        m.nRecvLen = m.nRecvEachPacketLenOffset = 0;
        return 0;
    }
    if (count < avail) {
        m.nRecvEachPacketLenOffset += count;
        return count;
    }
    // The last bytes are handed out and both counters return to 0 at once, which composeReceived
    // takes as drained. The bytes themselves stay put for the caller.
    m.nRecvLen = m.nRecvEachPacketLenOffset = 0;
    return avail;
}

// Works in two states kept in eRecvPkStatus: 0 gathers the four-byte header, 1 the body. nNeedSize
// is what the current state still lacks and nGathered what the packet buffer holds. It returns at
// the first completed frame or when the bytes run out, and the next call goes on from there.
int ComposeQTFrame(CVideoRTPSource& s) {
    tagMediaDataRec& m = *s.m_Media;
    const int ch = s.channel();
    m.bVideoFrameReady = m.bAudioFrameReady = false;
    m.nResult = kComposeOK;
    // Only a source that has not composed before has a need of 0; all later states ask for at
    // least one byte.
    if (m.nNeedSize == 0) {
        m.nNeedSize = 4;
        m.eRecvPkStatus = 0;
        m.nGathered = 0;
    }
    uint8_t* pkt = m.packet();
    while (true) {
        const uint8_t* p = nullptr;
        const size_t n = CRtspStream::GetNextPacket(s, &p, m.nNeedSize);
        if (n == 0) return m.nResult;

        // nGathered is 4 when a body starts, so the body lands right behind its '$' header, where
        // parseRTPHeader expects it.
        if (m.eRecvPkStatus == 1) {
            // Body: never more than the header announced (at most kMaxInterleavedLength).
            std::memcpy(pkt + m.nGathered, p, n);
            m.nGathered += n;
            m.nNeedSize -= n;
            if (m.nNeedSize > 0) continue;
            const int r = handlePacket(s);
            m.nGathered = 0;
            m.nNeedSize = 4;
            m.eRecvPkStatus = 0;
            if (r == kComposeFraming) return r;
            // A frame that was too long is dropped and remembered in the result, but the packet
            // boundaries still hold, so composing goes on.
            if (r == kComposeLength) m.nResult = r;
            if (m.bVideoFrameReady || m.bAudioFrameReady) return m.nResult;
            continue;
        }

        // A '$' header.
        if (m.nGathered == 0) {
            const auto* dollar = static_cast<const uint8_t*>(std::memchr(p, '$', n));
            if (!dollar) {
                m.bMediaTypeByFrame = kMediaResync;
                // One byte at a time from here on, until a '$' turns up.
                m.nNeedSize = 1;
                continue;
            }
            // Bytes before the '$' are thrown away: if it is the second of four, three bytes are
            // kept and one more is asked for.
            const size_t at = static_cast<size_t>(dollar - p);
            if (at > 0) live_log(1, "#%d ComposeQTFrame: find '$' error, i=%d. \n", ch, static_cast<int>(at));
            std::memcpy(pkt, dollar, n - at);
            m.nGathered = n - at;
        } else {
            std::memcpy(pkt + m.nGathered, p, n);
            m.nGathered += n;
        }
        if (m.nGathered < 4) {
            m.nNeedSize = 4 - m.nGathered;
            continue;
        }
        const uint8_t channel = pkt[1];
        const size_t length = be16(pkt + 2);
        // A '$' can also be plain data, so the channel and the length must be plausible too. The
        // length bound also keeps the body within packetStorage.
        if (channel >= 6 || length > kMaxInterleavedLength) {
            // Not a header: look for the next '$' from the byte after this one.
            size_t k = 1;
            while (k < 4 && pkt[k] != '$') ++k;
            // If the third byte is the next '$', k is 2: two bytes move to the front and two more
            // are needed. With no further '$', k is 4, nothing is kept and the search restarts.
            std::memmove(pkt, pkt + k, 4 - k);
            m.nGathered = 4 - k;
            m.nNeedSize = m.nGathered == 0 ? 1 : k;
            m.bMediaTypeByFrame = kMediaResync;
            continue;
        }
        // An announced body of no bytes cannot hold an RTP header; it is treated as a framing
        // error, not skipped.
        if (length == 0) {
            live_log(1, "???#%d ParserQTHeadOverRTSP2 0x%x, 0x%x, 0x%x, 0x%x. \n", ch, pkt[0], pkt[1], pkt[2], pkt[3]);
            live_log(1, "???#%d CRtspStream.ComposeQTFrame CH%d: load RTPHeader error. \n", ch, ch);
            m.nGathered = 0;
            m.nNeedSize = 4;
            return kComposeFraming;
        }
        m.bMediaTypeByFrame = mediaTypeFor(s.avOption(), channel, m.bMediaTypeByFrame);
        m.nPacketSize = length + 4;
        m.nNeedSize = length;
        m.eRecvPkStatus = 1;
    }
}

// On a framing error nothing is delivered, and composeReceived passes the failure up to end the
// read.
int GetNextFrame2(CVideoRTPSource& s) {
    const int r = ComposeQTFrame(s);
    if (r != kComposeFraming) deliverComposed(s);
    return r;
}

namespace {

// An RTP packet of the line, composed as if it had come interleaved: '$' header, then the packet.
void composeDatagram(CVideoRTPSource& s, uint8_t channel, uint8_t media, const uint8_t* rtpBytes, size_t rtpLength) {
    // Steps around ComposeQTFrame, so it sets the packet size, the media type and the cleared
    // ready flags itself. The caller has bounded rtpLength by kMaxInterleavedLength, for which the
    // packet buffer has room.
    tagMediaDataRec& m = *s.m_Media;
    uint8_t* pkt = m.packet();
    pkt[0] = '$';
    pkt[1] = channel;
    pkt[2] = static_cast<uint8_t>(rtpLength >> 8);
    pkt[3] = static_cast<uint8_t>(rtpLength);
    std::memcpy(pkt + 4, rtpBytes, rtpLength);
    m.bMediaTypeByFrame = media;
    m.nPacketSize = rtpLength + 4;
    m.bVideoFrameReady = m.bAudioFrameReady = false;
    m.nResult = kComposeOK;
    if (handlePacket(s) != kComposeFraming) deliverComposed(s);
}

}  // namespace

// Answers true when the datagram was handed on for composing; only then does ReadDatagrams count
// the line as alive.
bool VideoRTPSourceFeedDatagram(CVideoRTPSource& s, const uint8_t* bytes, size_t length) {
    auto& d = s.m_Datagrams;
    const int ch = s.channel();
    // Some datagrams carry the '$' header themselves. Its length must match exactly: 104 bytes
    // with 100 announced. A bare RTP packet is not mistaken for one, since version 2 makes its
    // first byte at least 0x80, while '$' is 0x24.
    const bool framed = length > 4 && bytes[0] == '$' && bytes[1] < 6 && be16(bytes + 2) == length - 4;
    const uint8_t* rtpBytes = framed ? bytes + 4 : bytes;
    const size_t rtpLength = framed ? length - 4 : length;
    // Twelve bytes is the fixed RTP header; with fewer, the sequence number and the SSRC read
    // below would not all be there.
    if (rtpLength < 12 || (rtpBytes[0] >> 6) != 2) {
        live_log(1, "#%d CH%d: a datagram of %zu bytes is no RTP packet, dropped", ch, ch, length);
        return false;
    }
    if (rtpLength > kMaxInterleavedLength) {
        live_log(1, "#%d CH%d: an RTP packet of %zu bytes is too long, dropped", ch, ch, rtpLength);
        return false;
    }
    if (framed) {
        composeDatagram(s, bytes[1], mediaTypeFor(s.avOption(), bytes[1], kMediaOther), rtpBytes, rtpLength);
        return true;
    }
    // A bare packet names no channel, so the media type follows from what the source was set up
    // for.
    const uint8_t media = s.kind() == kSourceVideo ? kMediaVideo : kMediaAudio;
    const uint8_t payloadType = rtpBytes[1] & 0x7F;
    const uint16_t seq = be16(rtpBytes + 2);
    const uint32_t ssrc = be32(rtpBytes + 8);
    if (payloadType != s.payloadType()) {
        live_log(1, "#%d CH%d: an RTP packet of payload type %u instead of %u, dropped", ch, ch, payloadType,
                 s.payloadType());
        return false;
    }
    const compat::Nanos now = compat::now();
    if (d.haveSSRC && ssrc == d.ssrc) {
        d.ssrcTime = now;
        composeDatagram(s, 0, media, rtpBytes, rtpLength);
        return true;
    }
    // Another source cannot take the line over while its own is sending; a sender that restarted
    // can, once the old stream has been silent for a second.
    if (d.haveSSRC && now - d.ssrcTime < std::chrono::seconds(1)) {
        live_log(1, "#%d CH%d: an RTP packet of SSRC %#x instead of %#x, dropped", ch, ch, ssrc, d.ssrc);
        return false;
    }
    // A new source is taken after two packets in sequence (RFC 3550's probation): random bytes
    // that look like RTP never are. The first is held and composed then.
    if (d.held.empty() || d.heldSSRC != ssrc || static_cast<uint16_t>(d.heldSeq + 1) != seq) {
        d.held.assign(rtpBytes, rtpBytes + rtpLength);
        d.heldSSRC = ssrc;
        d.heldSeq = seq;
        return false;
    }
    d.haveSSRC = true;
    d.ssrc = ssrc;
    d.ssrcTime = now;
    // The held packet goes first to keep the sequence: with 41 held and 42 just in, they are
    // composed as 41, 42.
    const std::vector<uint8_t> first = std::move(d.held);
    d.held.clear();
    composeDatagram(s, 0, media, first.data(), first.size());
    composeDatagram(s, 0, media, rtpBytes, rtpLength);
    return true;
}

int ReadDatagrams(CVideoRTPSource& s, int socket) {
    auto& d = s.m_Datagrams;
    const int ch = s.channel();
    ScopedLogLimit limit(d.logLimit);
    if (d.buffer.empty()) d.buffer.resize(kMaxDatagram);
    const compat::Nanos now = compat::now();
    // The silence is measured from the first call, so a line that has brought nothing yet gets the
    // full timeout too.
    if (d.lastUsable == compat::Nanos{0}) d.lastUsable = now;
    for (int i = 0; i < kDatagramsPerRead; ++i) {
        // MSG_TRUNC: the datagram's whole length even when it did not fit.
        const ssize_t n = recv(socket, d.buffer.data(), d.buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            // ECONNREFUSED on a UDP socket reports an earlier datagram of ours that was turned
            // away; the sender may still start, so it ends this round and not the source.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) break;
            const int err = errno;
            live_log(1, "#???%d GetPacketData: ReadFile, size=0, nNeedSize=%d, errno=%d, errno=%s. \n", ch, 0, err,
                     std::strerror(err));
            return 0;
        }
        if (static_cast<size_t>(n) > d.buffer.size()) {
            live_log(1, "#%d CH%d: a datagram of %zd bytes is too long, dropped", ch, ch, n);
            continue;
        }
        if (VideoRTPSourceFeedDatagram(s, d.buffer.data(), static_cast<size_t>(n))) d.lastUsable = now;
    }
    // Packets that were dropped or only held do not count, so a line carrying nothing but foreign
    // traffic times out like a silent one.
    if (now - d.lastUsable >= std::chrono::milliseconds(kStreamTimeoutMs)) {
        live_log(2, "#%d CH%d: nothing usable on the UDP socket for %d s", ch, ch, kStreamTimeoutMs / 1000);
        return 0;
    }
    return 1;
}

// Uses the source's own callbacks if set, otherwise those of the channel's client; without any,
// the frame is dropped. The callback gets pointers into the source's buffers, which the next
// packet overwrites, so it must copy what it wants to keep.
void DeliverFrame(CVideoRTPSource& s, int kind) {
    tagMediaDataRec& m = *s.m_Media;
    live_callbacks cb{};
    if (s.m_HasDeliveryCallbacks) cb = s.m_DeliveryCallbacks;
    else if (!findCallbacks(s.channel(), cb)) return;
    if (kind == kSourceVideo) {
        if (!cb.video) return;
        ZKV::_tagZKV_BITSTREAM_PROPERTIES frame;
        std::memset(&frame, 0, sizeof frame);
        // Fills in the status first; the fields set after it hold what the composer itself knows
        // and win over the snapshot.
        FillFrameStatus(m.snapshot, frame);
        frame.pData = s.m_Video->frame.get();
        frame.dwFrameLen = m.dwFrameLen;
        frame.bChannel = static_cast<uint8_t>(s.channel());
        frame.bIFrame = isKeyKind(m.nFrameKind) || m.snapshot.fields.bStreamFormat == kFormatMJPEG ? 1 : 0;
        // The snapshot of a lite device has no status block behind it, so format and size come
        // from the source's own fields.
        if (ComposerAccess::lite(s)) {
            frame.bStreamFormat = s.m_StreamFormat;
            frame.wWidth = s.m_Width;
            frame.wHeight = s.m_Height;
            frame.dwTimeStamp = m.snapshot.fields.dwTimeStamp;
        }
        cb.video(s.channel(), &frame, cb.user_data);
    } else {
        if (!cb.audio) return;
        live_audio_frame frame{};
        frame.pAudio = s.m_Audio->frame.get();
        frame.dwAudioLen = m.dwAudioFrameLen;
        frame.dwAudioTimeStamp = m.snapshot.fields.dwTimeStamp;
        frame.bAudioSubChannel = m.snapshot.fields.bMultiSubChannel;
        cb.audio(s.channel(), &frame, cb.user_data);
    }
}

// Runs bytes from memory through the same composing as a socket read. Input longer than the free
// part of the receive buffer goes in pieces; composing empties the buffer between them, so each
// round has room and the loop moves on.
int VideoRTPSourceFeed(CVideoRTPSource& s, const uint8_t* bytes, size_t length) {
    tagMediaDataRec& m = *s.m_Media;
    g_readTime = compat::now();
    while (length > 0) {
        size_t kept = m.nRecvLen - m.nRecvEachPacketLenOffset;
        if (kept > 0 && m.nRecvEachPacketLenOffset > 0)
            std::memmove(m.recvBuf, m.recvBuf + m.nRecvEachPacketLenOffset, kept);
        m.nRecvEachPacketLenOffset = 0;
        const size_t n = std::min(length, kRecvBufferSize - kept);
        std::memcpy(m.recvBuf + kept, bytes, n);
        m.nRecvLen = kept + n;
        bytes += n;
        length -= n;
        if (!composeReceived(s)) return 0;
    }
    return 1;
}

compat::Nanos CurrentReadTime() { return g_readTime; }

namespace {

std::unique_ptr<CMediaSource> makeVideoSource(CMediaSession* session, int kind, CGroupSock* sock, uint8_t payloadType,
                                              uint32_t clockRate, uint8_t format, const char* mime, int width,
                                              int height, const live_client* client) {
    SourceChoice choice;
    // H.265 shares the H264Video kind; stream_format is what tells the two apart.
    choice.kind = format == kFormatMJPEG   ? SourceKind::JPEGVideo
                  : format == kFormatMPEG4 ? SourceKind::MPEG4ESVideo
                                           : SourceKind::H264Video;
    choice.stream_format = format;
    choice.mime = mime;
    const int channel = session ? session->m_Channel : client ? client->m_channel : 0;
    const uint16_t tunnelPort = session ? session->m_TunnelPort : 0;
    std::unique_ptr<CVideoRTPSource> source;
    // The buffers are allocated together in here, so running out of memory ends in a null answer
    // and no half-built source gets out.
    try {
        source.reset(new CVideoRTPSource(choice, channel, tunnelPort));
        source->m_Media = std::make_unique<tagMediaDataRec>();
        // Front room, the '$' header and the longest body that ComposeQTFrame and the datagram
        // path let through; raising that limit has to raise this size with it.
        source->m_Media->packetStorage.resize(kPacketFrontRoom + 4 + kMaxInterleavedLength);
        source->m_Video = std::make_unique<tagVideoDataRec>();
        source->m_Video->frame.reset(new uint8_t[kVideoFrameBufferSize]);
        source->m_Video->capacity = kVideoFrameBufferSize;
        source->m_Video->staging.reserve(kStagingSize);
        source->m_Audio = std::make_unique<tagAudioDataRec>();
        source->m_Audio->frame.reset(new uint8_t[kAudioFrameBufferSize]);
        source->m_H265 = std::make_unique<H265ToolLive>();
    } catch (const std::bad_alloc&) {
        live_log(1, "???#%d: no memory for a %s source", channel, mime);
        return nullptr;
    }
    if (!MultiFramedRTPSourceInit(session, *source, sock, payloadType, clockRate, kind, client)) return nullptr;
    source->m_StreamFormat = format;
    // For JPEG the given size is not stored.
    if (format != kFormatMJPEG && width != 0 && height != 0) {
        source->m_Width = static_cast<uint16_t>(width);
        source->m_Height = static_cast<uint16_t>(height);
    }
    // Without a socket of its own the source gets interleaved bytes, and there is nothing to watch
    // here.
    if (sock) {
        // A key picture of a large stream comes as a burst of a thousand datagrams or more.
        increaseBufferTo(SO_RCVBUF, sock->socketNum, kVideoDatagramBuffer);
        if (!source->watch(sock->socketNum)) return nullptr;
        live_log(0, "#%d %s source: receive buffer %u bytes", channel, mime, getBufferSize(SO_RCVBUF, sock->socketNum));
    }
    return source;
}

}  // namespace

// The mime text stays "video/H264" for H.265 as well, so it cannot be used to tell the formats
// apart.
std::unique_ptr<CMediaSource> H264VideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                       uint8_t payloadType, uint32_t clockRate, bool isH265, int width,
                                                       int height, const live_client* client) {
    return makeVideoSource(session, kind, sock, payloadType, clockRate, isH265 ? kFormatH265 : kFormatH264,
                           "video/H264", width, height, client);
}

std::unique_ptr<CMediaSource> JPEGVideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                       uint8_t payloadType, uint32_t clockRate, int width, int height,
                                                       const live_client* client) {
    return makeVideoSource(session, kind, sock, payloadType, clockRate, kFormatMJPEG, "video/JPEG", width, height,
                           client);
}

std::unique_ptr<CMediaSource> MPEG4ESVideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                          uint8_t payloadType, uint32_t clockRate, int width,
                                                          int height, const live_client* client) {
    return makeVideoSource(session, kind, sock, payloadType, clockRate, kFormatMPEG4, "video/MP4V-ES", width, height,
                           client);
}

}  // namespace live
