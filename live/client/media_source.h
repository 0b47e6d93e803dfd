// The receiver of one media line, as the session and the RTSP layer see it: which kind of
// source its protocol and codec call for, its read event, and the bytes handed over after
// PLAY. Loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct live_client;

namespace live {

struct event;
struct CMediaSubSession;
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
    // Reads what the socket holds. 1 when bytes were read, 0 at end of stream or a read error.
    virtual int read(int fd);

    const SourceChoice& choice() const { return m_Choice; }
    uint64_t bytesReceived() const { return m_BytesReceived; }

protected:
    SourceChoice m_Choice;
    int m_Channel;
    uint16_t m_TunnelPort;
    event* m_ReadEvent = nullptr;
    uint64_t m_BytesReceived = 0;
};

// The receiver for a media line. Null when memory is short or the kind has no receiver here.
std::unique_ptr<CMediaSource> CreateMediaSource(const SourceChoice& choice, CMediaSubSession& sub,
                                                live_client& client);

}  // namespace live
