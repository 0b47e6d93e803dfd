// The RTP sources of a live session's media lines: which kind a line's protocol and codec call
// for, and the common part every source has (its RTP interface, SSRC, read event). The video
// sources, which compose frames, are in frame_composer.h; an audio line gets a simple source
// that reads nothing itself (its audio comes through the video source's composer). Loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "live/client/rtp_interface.h"

struct live_client;

namespace live {

struct event;
struct CMediaSubSession;
struct CMediaSession;
struct CGroupSock;

enum class SourceKind {
    BasicUDP,      // protocol "UDP": a raw socket, no reader
    MPEG4ESVideo,  // "MP4V-ES"
    H264Video,     // "H264" (stream format 1) and "H265" (stream format 4)
    JPEGVideo,     // "JPEG"
    SimpleRTP,     // the audio and raw payloads of the simple source
    Unsupported,
};

struct SourceChoice {
    SourceKind kind = SourceKind::Unsupported;
    uint8_t stream_format = 0;  // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 4 H.265; 0 for the others
    std::string mime;           // "video/H264", "audio/PCMU", ...
    bool is_video() const {
        return kind == SourceKind::MPEG4ESVideo || kind == SourceKind::H264Video || kind == SourceKind::JPEGVideo;
    }
};
// The source a media line gets from its protocol, medium and codec names.
SourceChoice choose_source(std::string_view protocol, std::string_view medium, std::string_view codec);

constexpr int kSourceVideo = 1, kSourceAudio = 2;

class CMediaSource {
public:
    CMediaSource(const SourceChoice& choice, int channel, uint16_t tunnelPort);
    virtual ~CMediaSource();  // removes the read event
    CMediaSource(const CMediaSource&) = delete;
    CMediaSource& operator=(const CMediaSource&) = delete;

    // Registers the read event on `fd` as a streaming event of the channel.
    bool watch(int fd);
    event* readEvent() const { return m_ReadEvent; }
    // Moves the read event to the RTSP connection's socket after PLAY, enabled, with a fresh
    // media time-out.
    void moveTo(int fd);

    // The bytes that followed the PLAY answer in the connection's buffer.
    virtual void prefill(const char* bytes, size_t length);
    // After SETUP over TCP: the RTSP socket and this line's interleaved RTP channel id.
    virtual void setStreamSocket(int fd, uint8_t channelId);
    // The read event's callback. 1 when all is well, 0 at end of stream, on a read error or on
    // a framing error (the loop then drops the session for relogin).
    virtual int read(int fd);

    const SourceChoice& choice() const { return m_Choice; }
    uint64_t bytesReceived() const { return m_BytesReceived; }
    uint32_t ssrc() const { return m_SSRC; }
    uint8_t payloadType() const { return m_PayloadType; }
    int channel() const { return m_Channel; }
    uint16_t tunnelPort() const { return m_TunnelPort; }
    int kind() const { return m_Kind; }
    bool liteDevice() const { return m_LiteDevice; }
    // The session's audio/video option (1 video, 2 audio, 3 both), read when a packet arrives.
    uint8_t avOption() const;
    RTPInterface& rtpInterface() { return m_RTPInterface; }

    // The common part: RTP interface on the line's socket, SSRC, payload type and clock rate,
    // the line's receive buffer, the session link. Answers 0 when memory runs out.
    friend int MultiFramedRTPSourceInit(CMediaSession* session, CMediaSource& source, CGroupSock* sock,
                                        uint8_t payloadType, uint32_t clockRate, int kind, const live_client* client);

protected:
    SourceChoice m_Choice;
    int m_Channel;
    uint16_t m_TunnelPort;
    int m_Kind = kSourceAudio;
    CMediaSession* m_Session = nullptr;  // the session link; the session outlives its sources
    uint8_t m_AvOption = 0;              // used when there is no session
    uint8_t m_PayloadType = 0;
    uint32_t m_ClockRate = 0;
    uint32_t m_SSRC = 0;
    bool m_LiteDevice = false;  // web-server id 0xFFFD: no status extension
    RTPInterface m_RTPInterface;
    event* m_ReadEvent = nullptr;
    uint64_t m_BytesReceived = 0;
};

// The source of an audio or otherwise raw media line: it reads nothing from the RTSP connection
// (the video source's composer reads that); on its own UDP socket it drains what arrives, so a
// line nobody listens to cannot keep the loop busy.
class CSimpleRTPSource : public CMediaSource {
public:
    CSimpleRTPSource(const SourceChoice& choice, int channel, uint16_t tunnelPort, int ownSocket);
    int read(int fd) override;

private:
    int m_OwnSocket;
};

std::unique_ptr<CMediaSource> SimpleRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                    uint8_t payloadType, uint32_t clockRate, const SourceChoice& choice,
                                                    const live_client* client);

// The receiver for a media line. Null when memory is short or the kind has no receiver here.
std::unique_ptr<CMediaSource> CreateMediaSource(const SourceChoice& choice, CMediaSubSession& sub,
                                                live_client& client);

}  // namespace live
