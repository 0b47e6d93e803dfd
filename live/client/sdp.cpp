// The SDP reader of the media session.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "live/client/live_log.h"
#include "live/client/live_scan.h"
#include "live/client/media_session.h"
#include "live/client/media_source.h"

namespace live {

// The most media lines a description may have: more is refused before any line is read.
constexpr int kMaxMediaLines = 8;

namespace {

// Cuts the text at runs of CR and LF, so CRLF, a bare LF and blank lines all separate alike:
// "v=0", a blank line and "s=x" give two entries. An empty entry can only be the first one, when
// the text starts with a line break. The views point into the caller's text and are valid only as
// long as it is.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(i, end - i));
        i = end;
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    }
    return lines;
}

// An empty line passes, so callers test for empty before they look at line[0]. A line that passes
// and starts with 'm' is known to start with "m=".
bool validLine(std::string_view line) {
    return line.empty() || (line.size() >= 2 && line[0] >= 'a' && line[0] <= 'z' && line[1] == '=');
}

// Changes ASCII letters only, whatever the locale. nameCodec compares against upper-case names, so
// an rtpmap name has to pass through here first.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// a=range: the larger start and the larger end win.
bool readRange(std::string_view line, double& start, double& end) {
    double a = 0, b = 0;
    // True means that the line has the range form, even when neither value was raised; the callers
    // use it to end their chain of tries.
    if (!scanAll(line, "a=range: npt = %g - %g", {&a, &b})) return false;
    // An infinity would beat every later value, so only finite numbers count. With 0 and 10
    // stored, a range of 0 to 25 raises the end to 25 and leaves the start.
    if (std::isfinite(a) && a > start) start = a;
    if (std::isfinite(b) && b > end) end = b;
    return true;
}

// Tries one form after another and stores by the first that matches. False means that no form
// fits; the caller ignores it, so unknown session lines are skipped. A repeated line replaces the
// earlier value, except for the range, which readRange merges.
bool readSessionLine(CMediaSession& s, std::string_view line) {
    std::string text;
    if (scanAll(line, "s=%[^\r\n]", {&text})) {
        s.m_SessionName = text;
    } else if (scanAll(line, "i=%[^\r\n]", {&text})) {
        s.m_SessionDescription = text;
    } else if (scanAll(line, "c=IN IP4 %[^\r\n]", {&text})) {
        s.m_ConnectionEndpointName = text;
    } else if (scanAll(line, "a=control: %s", {&text})) {
        s.m_ControlPath = text;
    } else if (readRange(line, s.m_PlayStartTime, s.m_PlayEndTime)) {
    } else if (scanAll(line, "a=type: %[^ ]", {&text})) {
        s.m_MediaSessionType = text;
    } else if (scanAll(line, "a=source-filter: incl IN IP4 %*s %s", {&text})) {
        s.m_SourceFilterName = text;  // no effect at session level
    } else {
        return false;
    }
    return true;
}

// An m= line: medium, port, protocol and the first payload type. False for a bad line.
bool readMediaLine(std::string_view line, CMediaSubSession& sub) {
    std::string medium;
    uint16_t port = 0;
    uint32_t payload = 0;
    // The second form takes a port with a count: "m=video 5000/2 RTP/AVP 96" gives port 5000 and
    // payload type 96, and the 2 is dropped.
    bool rtp = scanAll(line, "m=%s %hu RTP/AVP %u", {&medium, &port, &payload}) ||
               scanAll(line, "m=%s %hu/%*u RTP/AVP %u", {&medium, &port, &payload});
    // An RTP payload type has seven bits, and the limit also makes the narrowing to uint8_t below
    // lossless. An RTP line with 128 or more fits none of the UDP forms either, so it ends as a
    // bad line.
    if (rtp && payload < 128) {
        sub.m_ProtocolName = "RTP";
    } else if ((scanAll(line, "m=%s %hu UDP %u", {&medium, &port, &payload}) ||
                scanAll(line, "m=%s %hu udp %u", {&medium, &port, &payload}) ||
                scanAll(line, "m=%s %hu RAW/RAW/UDP %u", {&medium, &port, &payload})) &&
               payload < 128) {
        sub.m_ProtocolName = "UDP";
    } else {
        return false;
    }
    // sub is already partly written when this refuses the line; the caller drops the object on
    // false.
    if (medium.size() > kMaxMediumName) return false;
    sub.m_MediumName = medium;
    sub.m_ClientPortNum = port;
    sub.m_PayloadFormat = static_cast<uint8_t>(payload);
    return true;
}

// Applies one line below an accepted m= line to its subsession. haveRtpmap becomes true once an
// rtpmap for the subsession's own payload type was read, which keeps nameCodec from using the
// static table.
void readMediaAttribute(CMediaSession& s, CMediaSubSession& sub, std::string_view line, bool& haveRtpmap) {
    std::string text;
    uint32_t pt = 0, rate = 0, channels = 0;
    int32_t w = 0, h = 0;
    double fps = 0;
    if (scanAll(line, "c=IN IP4 %[^\r\n]", {&text})) {
        sub.m_ConnectionEndpointName = text;
        return;
    }
    if (line.substr(0, 8) == "a=rtpmap") {
        bool ok = false;
        // From the most specific form to the least, since the second would also match a line with
        // a channel count and lose it. "a=rtpmap:96 H264/90000" fails here, matches the second
        // form and gets one channel.
        if (scanAll(line, "a=rtpmap: %u %[^/]/%u/%u", {&pt, &text, &rate, &channels})) {
            ok = true;
        } else if (scanAll(line, "a=rtpmap: %u %[^/]/%u", {&pt, &text, &rate})) {
            ok = true;
            channels = 1;
        } else if (scanAll(line, "a=rtpmap: %u %s", {&pt, &text})) {
            ok = true;
            // Rate 0 leaves the choice of the clock rate to nameCodec.
            rate = 0;
            channels = 1;
        }
        // Only the first payload type of the m= line was kept, so rtpmap lines for its other types
        // are dropped here.
        if (ok && pt == sub.m_PayloadFormat) {
            sub.m_CodecName = upper(text);
            sub.m_TimestampFrequency = rate;
            sub.m_NumChannels = channels;
            haveRtpmap = true;
        }
        return;
    }
    if (scanAll(line, "a=control: %s", {&text})) {
        sub.m_ControlPath = text;
    } else if (readRange(line, sub.m_PlayStartTime, sub.m_PlayEndTime)) {
        // The session takes the largest start and the largest end among its media: ranges 0-10 and
        // 5-25 give it 5 and 25.
        if (sub.m_PlayStartTime > s.m_PlayStartTime) s.m_PlayStartTime = sub.m_PlayStartTime;
        if (sub.m_PlayEndTime > s.m_PlayEndTime) s.m_PlayEndTime = sub.m_PlayEndTime;
    } else if (line.substr(0, 7) == "a=fmtp:") {
    } else if (scanAll(line, "a=source-filter: incl IN IP4 %*s %s", {&text})) {
        sub.m_SourceFilterName = text;
        sub.m_HasSourceFilter = true;
    } else if (scanAll(line, "a=x-dimensions:%d,%d", {&w, &h})) {
        sub.m_VideoWidth = w;
        sub.m_VideoHeight = h;
    } else if (scanAll(line, "a=framerate: %g", {&fps})) {
    } else if (scanAll(line, "a=x-framerate: %g", {&fps})) {
    }
}

// Names the codec of a finished media line (static payload types, clock-rate guesses).
bool nameCodec(CMediaSubSession& sub, bool haveRtpmap) {
    // Without an rtpmap the payload type must be in the static table: 8 becomes PCMA at 8000,
    // while 96 is not listed and fails.
    if (!haveRtpmap) {
        std::string name;
        uint32_t rate = 0, channels = 1;
        if (!static_payload_format(sub.m_PayloadFormat, name, rate, channels)) {
            live_log(1, "Unknown codec name for RTP payload type %d", sub.m_PayloadFormat);
            return false;
        }
        sub.m_CodecName = name;
        sub.m_TimestampFrequency = rate;
        sub.m_NumChannels = channels;
    }
    if (sub.m_CodecName.empty() || sub.m_CodecName.size() > kMaxCodecName) {
        live_log(1, "Unknown codec name for RTP payload type %d", sub.m_PayloadFormat);
        return false;
    }
    // The rate is 0 when the rtpmap line named none. The codec name decides first; the medium
    // counts only for names not listed here.
    if (sub.m_TimestampFrequency == 0) {
        const std::string& c = sub.m_CodecName;
        if (c == "L16")
            sub.m_TimestampFrequency = 44100;
        else if (c == "MPA" || c == "MPA-ROBUST" || c == "X-MP3-DRAFT-00")
            sub.m_TimestampFrequency = 90000;
        else if (sub.m_MediumName == "video")
            sub.m_TimestampFrequency = 90000;
        else
            sub.m_TimestampFrequency = 8000;
    }
    return true;
}

}  // namespace

// The outputs are written only when the payload type is found; on false they keep their old
// values.
bool static_payload_format(unsigned payload, std::string& name, uint32_t& rate, uint32_t& channels) {
    struct Row {
        unsigned pt;
        const char* name;
        uint32_t rate;
        uint32_t channels;
    };
    // These are RTP clock rates, which need not equal the sampling rate: G722 audio is sampled at
    // 16000 Hz but its RTP clock runs at 8000.
    static const Row kRows[] = {
        {0, "PCMU", 8000, 1},    {2, "G726-32", 8000, 1}, {3, "GSM", 8000, 1},     {4, "G723", 8000, 1},
        {5, "DVI4", 8000, 1},    {6, "DVI4", 16000, 1},   {7, "LPC", 8000, 1},     {8, "PCMA", 8000, 1},
        {9, "G722", 8000, 1},    {10, "L16", 44100, 2},   {11, "L16", 44100, 1},   {12, "QCELP", 8000, 1},
        {14, "MPA", 90000, 1},   {15, "G728", 8000, 1},   {16, "DVI4", 11025, 1},  {17, "DVI4", 22050, 1},
        {18, "G729", 8000, 1},   {25, "CELB", 90000, 1},  {26, "JPEG", 90000, 1},  {28, "NV", 90000, 1},
        {31, "H261", 90000, 1},  {32, "MPV", 90000, 1},   {33, "MP2T", 90000, 1},  {34, "H263", 90000, 1},
    };
    for (const Row& r : kRows) {
        if (r.pt != payload) continue;
        name = r.name;
        rate = r.rate;
        channels = r.channels;
        return true;
    }
    return false;
}

// The caller owns the returned session; null means that memory ran out. A host name that cannot be
// read only leaves m_CNAME empty.
CMediaSession* CreateMediaSession() {
    auto* s = new (std::nothrow) CMediaSession;
    if (!s) return nullptr;
    char host[256] = {};
    // One byte less than the zeroed buffer, so the name is terminated even when it is cut.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    s->m_CNAME.assign(host, strnlen(host, 100));
    return s;
}

// Returns 1 on success and 0 on failure. A bad m= line costs only that medium, while an invalid
// line or an unnamed codec ends the reading; what the session had taken by then stays in it. A
// result of 1 does not promise a subsession.
int MediaSessionInitializeWithSDP(CMediaSession* session, std::string_view text) {
    if (!session || text.empty()) return 0;
    std::vector<std::string_view> lines = splitLines(text);
    // Each media line costs a socket pair and a frame buffer later; the devices describe a
    // video, an audio and perhaps a metadata line. A description with more is refused whole.
    const auto media = std::count_if(lines.begin(), lines.end(),
                                     [](std::string_view line) { return !line.empty() && line[0] == 'm'; });
    if (media > kMaxMediaLines) {
        live_log(1, "The session description has %zu media lines; at most %d are taken", static_cast<size_t>(media),
                 kMaxMediaLines);
        return 0;
    }
    size_t i = 0;
    // The session part, up to the first media line; the first line (v=) is only validated.
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!validLine(line)) {
            live_log(1, "Invalid SDP line: %.*s", static_cast<int>(std::min<size_t>(line.size(), 200)), line.data());
            return 0;
        }
        // i stays on the m= line, which the loop below then takes as its first.
        if (!line.empty() && line[0] == 'm') break;
        if (i > 0) readSessionLine(*session, line);
    }
    while (i < lines.size()) {
        std::string_view mline = lines[i++];
        auto sub = std::unique_ptr<CMediaSubSession>(new (std::nothrow) CMediaSubSession);
        if (!sub) return 0;
        bool accepted = readMediaLine(mline, *sub);
        if (!accepted)
            live_log(1, "Bad SDP \"m=\" line: %.*s\n", static_cast<int>(std::min<size_t>(mline.size(), 200)), mline.data());
        bool haveRtpmap = false;
        for (; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            if (!validLine(line)) {
                live_log(1, "Invalid SDP line: %.*s", static_cast<int>(std::min<size_t>(line.size(), 200)), line.data());
                return 0;
            }
            if (!line.empty() && line[0] == 'm') break;
            // The lines under a refused m= line are still checked for validity, but change
            // nothing.
            if (accepted) readMediaAttribute(*session, *sub, line, haveRtpmap);
        }
        if (!accepted) continue;
        // A line whose codec cannot be named fails the description; the lines before it stay.
        if (!nameCodec(*sub, haveRtpmap)) return 0;
        sub->m_Parent = session;
        // Holds the m= line alone, as a copy, because mline points into the caller's text.
        sub->m_SavedSDPLines.assign(mline);
        session->m_SubSessionList.push_back(std::move(sub));
    }
    return 1;
}

}  // namespace live
