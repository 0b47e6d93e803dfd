// Arbitrary bytes as a session description: the SDP reader, the source choice of each media
// line and the SETUP URL made from its control paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "live/client/media_session.h"
#include "live/client/media_source.h"
#include "live/client/rtsp_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    live::CMediaSession* session = live::CreateMediaSession();
    if (!session) return 0;
    live::MediaSessionInitializeWithSDP(session, text);
    for (const auto& sub : session->m_SubSessionList) {
        if (sub->m_PayloadFormat >= 128) std::abort();
        if (sub->m_CodecName.size() > live::kMaxCodecName) std::abort();
        live::choose_source(sub->m_ProtocolName, sub->m_MediumName, sub->m_CodecName);
        live::setup_url(session->m_ControlPath, "rtsp://127.0.0.1:554/live/h264", sub->m_ControlPath).whole();
    }
    live::FreeMediaSession(session);
    return 0;
}
