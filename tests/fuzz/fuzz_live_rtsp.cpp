// Arbitrary bytes as an RTSP answer: the message parser and the readers of every header value
// the live client uses. Each must stay inside its input and end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "live/client/rtsp_message.h"
#include "live/client/rtsp_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    live::message m;
    long end = live::parse_message(bytes, m);
    if (end > static_cast<long>(size)) std::abort();
    if (m.headers.size() > live::kMaxHeaders) std::abort();
    // The header readers also get the raw text, so that they see values the parser would refuse.
    std::string_view values[] = {bytes, bytes.substr(size / 2)};
    for (const auto& [name, value] : m.headers) {
        live::parseTransportResponse(value);
        live::parseSessionHeader(value);
        double start = 0, stop = 0;
        live::read_npt_range(value, start, stop);
        live::read_rtp_info(value);
        live::parseAuthChallenge(value);
        live::parse_content_length(value);
    }
    for (std::string_view v : values) {
        if (auto t = live::parseTransportResponse(v); t && t->endpoint.size() > v.size()) std::abort();
        if (live::parseSessionHeader(v).id.size() > v.size()) std::abort();
        live::read_rtp_info(v);
        live::parseAuthChallenge(v);
        double start = 0, stop = 0;
        live::read_npt_range(v, start, stop);
    }
    if (end > 0 && m.is_response) {
        live::message reply;
        reply.is_response = true;
        reply.protocol = m.protocol;
        live::copy_headers(reply, m, "CSeq");
        live::format_reply(reply, 0);
    }
    return 0;
}
