// The RTSP exchange of one channel: the requests it sends and the answer state machine that
// takes it from its first request to playing, or to failure. Loop thread, except
// setMediaSessionParameter (host threads) and teardownMediaSession (its callers hold the
// connection's lock).
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/live_scan.h"
#include "live/client/media_session.h"
#include "live/client/live_socket.h"
#include "live/client/media_source.h"
#include "live/client/rtcp.h"
#include "live/client/rtsp_request.h"

namespace live {
namespace {

// Snapshot of what an authorisation is built from. A stored kind other than Digest is passed on as
// Basic.
Credentials credentials(const live_client& cl) {
    Credentials c;
    c.user = cl.m_username;
    c.password = cl.m_password;
    if (cl.m_cloud_account) c.cloud_account = *cl.m_cloud_account;
    c.kind = cl.m_auth.m_auth_kind == kAuthDigest ? kAuthDigest : kAuthBasic;
    c.realm = cl.m_auth.m_Realm;
    c.nonce = cl.m_auth.m_Nonce;
    return c;
}

// Builds the authorisation lines for a request and keeps them as the last built header.
std::string build_auth(live_client& cl, std::string_view method, std::string_view uri) {
    // A Digest answer covers the method and the URI, so the header is built anew for each request.
    // The kept copy also tells read_auth_challenge that an authorisation was built before.
    cl.m_auth.m_auth_header = build_authorization(credentials(cl), method, uri);
    return cl.m_auth.m_auth_header;
}

// Queues a request; a text longer than its limit is refused rather than cut.
int queue_request(conn* c, const std::string& text, size_t limit, const char* what) {
    live_client* cl = c->plive_client;
    // The callers have already raised the sequence number and set the answer state by now; on -1
    // the exchange is meant to end or move to another line, not to wait for an answer.
    if (text.size() > limit) {
        live_log(1, "#%d CH%d %s: request of %zu bytes is too long", cl->m_channel, cl->m_channel, what, text.size());
        return -1;
    }
    return send_data(c, text) == 0 ? 0 : -1;
}

std::string sessionControl(const live_client& cl) { return cl.m_session ? cl.m_session->m_ControlPath : std::string(); }

// Records a WWW-Authenticate challenge of a 401 answer for the requests built afterwards, when
// this client has already sent an authorisation.
void read_auth_challenge(live_client& cl, const message& m) {
    if (m.code != 401 || cl.m_auth.m_auth_header.empty()) return;
    for (const auto& [name, value] : m.headers) {
        if (!equalsNoCase(name, "WWW-Authenticate")) continue;
        // The first challenge that parses wins, Basic or Digest. Nothing is sent again here: the
        // callers still fail the login.
        if (auto challenge = parseAuthChallenge(value)) {
            cl.m_auth.m_auth_kind = challenge->kind;
            cl.m_auth.m_Realm = challenge->realm;
            cl.m_auth.m_Nonce = challenge->nonce;
            return;
        }
    }
}

// A 401 that asks for Digest credentials the client has not sent yet (or with a new nonce):
// takes the challenge so that the request can go again once with Digest.
bool take_digest_challenge(live_client& cl, const message& m) {
    // The retry count bounds the exchange with a device that answers each try with a fresh nonce.
    if (m.code != 401 || cl.m_digest_retries >= kMaxDigestRetries) return false;
    for (const auto& [name, value] : m.headers) {
        if (!equalsNoCase(name, "WWW-Authenticate")) continue;
        auto challenge = parseAuthChallenge(value);
        // Other schemes are passed over, so a Digest challenge listed after a Basic one is still
        // found.
        if (!challenge || challenge->kind != kAuthDigest) continue;
        // The same nonce again means the credentials themselves were refused, and sending them
        // once more would bring the same 401. With nonce A already in use, a 401 with A fails,
        // while one with B is taken as long as retries remain.
        if (cl.m_auth.m_auth_kind == kAuthDigest && cl.m_auth.m_Nonce == challenge->nonce) return false;
        cl.m_auth.m_auth_kind = kAuthDigest;
        cl.m_auth.m_Realm = challenge->realm;
        cl.m_auth.m_Nonce = challenge->nonce;
        ++cl.m_digest_retries;
        live_log(0, "#%d CH%d: answering a Digest challenge", cl.m_channel, cl.m_channel);
        return true;
    }
    return false;
}

// Queues the SETUP of one line. The line's state is left to setupStreams, which marks it sent or
// failed by the result.
int send_setup(conn* c, CMediaSubSession* sub) {
    live_client& cl = *c->plive_client;
    SetupUrl target = setup_url(sessionControl(cl), cl.m_url, sub->m_ControlPath);
    SetupTransport t;
    t.raw = sub->m_ProtocolName == "UDP";
    if (cl.m_streamUsingTCP) {
        t.tcp = true;
        // Each line takes two channels, RTP then RTCP: with the counter at 2 it asks for 2 and 3
        // and the counter goes to 4. handle_setup gives the pair back when the request has to be
        // repeated.
        t.first = cl.m_interleave_next;
        t.second = t.first + 1;
        cl.m_interleave_next = static_cast<uint8_t>(cl.m_interleave_next + 2);
    } else {
        if (sub->m_ClientPortNum == 0) {
            live_log(1, "Client port number unknown");
            return -1;
        }
        t.tcp = false;
        // Over UDP the pair is the line's port and the one after it, such as 5000 and 5001.
        t.first = sub->m_ClientPortNum;
        t.second = t.first + 1;
    }
    ++cl.m_cseq;
    // The authorisation is tied to this URI, so a change to how the request names its target has
    // to be made here too.
    std::string uri = t.raw ? target.prefix + target.separator : target.whole();
    std::string auth = build_auth(cl, "SETUP", uri);
    // Set ahead of queueing, because rtsp_handle_msg picks the handler of the next answer by this
    // state alone.
    c->resp_state = RESP_SETUP;
    return queue_request(c, setup_request(target, cl.m_cseq, t, cl.m_LastSessionId, auth), kMaxRequest, "SETUP");
}

// Sends one SETUP per call, for the first line not yet tried; handle_setup calls again after the
// answer. A line whose request cannot be queued is marked failed and the next one is tried.
// Answers -1 when no request went out, which fails the login.
int setupStreams(conn* c) {
    live_client& cl = *c->plive_client;
    CMediaSession* session = cl.m_session;
    if (!session) return -1;
    // Kind 1 is set by handle_describe from the Server header. A broadcast has no end, so an end
    // time from the description is dropped.
    if (cl.m_server_kind == 1 && session->m_MediaSessionType.rfind("broadcast", 0) == 0) session->m_PlayEndTime = 0;
    for (auto& sub : session->m_SubSessionList) {
        if (sub->m_ClientPortNum == 0 || sub->m_SetupState != kSetupNone) continue;
        if (send_setup(c, sub.get()) == 0) {
            sub->m_SetupState = kSetupSent;
            return 0;
        }
        sub->m_SetupState = kSetupFailed;
    }
    return -1;
}

int start_play(conn* c) {
    live_client& cl = *c->plive_client;
    // PLAY needs the session id that handle_setup stores from a SETUP answer.
    if (cl.m_LastSessionId.empty()) {
        live_log(2, "Failed to start playing session");
        return -1;
    }
    std::string url = play_url(sessionControl(cl), cl.m_url);
    ++cl.m_cseq;
    std::string auth = build_auth(cl, "PLAY", url);
    c->resp_state = RESP_PLAY;
    return queue_request(c, play_request(url, cl.m_cseq, cl.m_LastSessionId, auth), kMaxRequest, "PLAY");
}

// Sits between the last SETUP and PLAY. rtsp_handle_msg goes on to PLAY whatever the answer's
// code, so a device that refuses the parameters still gets played.
int send_video_ch(conn* c) {
    live_client& cl = *c->plive_client;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (cl.m_playback) {
        pairs.emplace_back("AppMode", "ON");
    } else {
        pairs.emplace_back("video_ch", video_ch_value(cl.m_channel_mask, cl.m_video_ch));
        // 0 leaves the parameter out, 1 sends OFF, and other values send ON.
        if (cl.m_frame_rate_ctrl != 0) pairs.emplace_back("FrameRateCtrl", cl.m_frame_rate_ctrl == 1 ? "OFF" : "ON");
    }
    ++cl.m_cseq;
    std::string auth = build_auth(cl, "SET_PARAMETER", cl.m_url);
    c->resp_state = RESP_SET_PARAMETER;
    return queue_request(c, set_parameter_request(cl.m_url, cl.m_cseq, cl.m_LastSessionId, auth, pairs), kMaxRequest,
                         "SET_PARAMETER");
}

// Tells the host which audio the session carries. Just the first audio line is described; without
// one, the fields beyond audio_code keep their initial values. handle_describe calls this after it
// may have lowered the option, so the host sees the final value.
void send_av_option(conn* c, CMediaSession* session) {
    live_client& cl = *c->plive_client;
    PendingEvent* e = queue_event(c, ZKV_CALLBACK_AV_OPTION);
    if (!e) return;
    e->data = PendingEvent::AvOption;
    e->av = av_option_record{};
    e->av.audio_code = cl.m_av_option;
    for (auto& sub : session->m_SubSessionList) {
        const std::string& m = sub->m_MediumName;
        if (m != "audio" && m != "Audio" && m != "AUDIO") continue;
        e->av.channels = static_cast<uint8_t>(sub->m_NumChannels);
        e->av.clock_rate = static_cast<uint16_t>(sub->m_TimestampFrequency);
        // The copy stops one byte short of the field, whose last byte stays zero from the
        // initialisation above, so a long codec name is cut but still terminated.
        std::strncpy(e->av.codec_name, sub->m_CodecName.c_str(), sizeof e->av.codec_name - 1);
        break;
    }
}

// Turns the description into a session and starts the first SETUP. The new session belongs to this
// function until it is stored in the client at the end, so each failure before that has to free
// it.
int handle_describe(conn* c, req* r) {
    live_client& cl = *c->plive_client;
    const message& m = r->msg;
    const int code = m.code;
    if (code == 200 || code == 301 || code == 302) {
        // Later requests are built on this URL, so the server's base replaces the one the login
        // began with.
        if (const std::string* base = get_header(m, "Content-Base")) cl.m_url = *base;
        if (const std::string* server = get_header(m, "Server")) {
            if (server->rfind("Kasenna", 0) == 0) cl.m_server_kind = 2;
            if (server->rfind("WMServe", 0) == 0) cl.m_server_kind = 1;
        }
    }
    if (code == 301 || code == 302) {
        const std::string* location = get_header(m, "Location");
        if (!location) {
            live_log(2, "Saw redirection response code, but not a \"Location:\" header");
            return -1;
        }
        // Bounds a chain of redirections that would otherwise go round for ever.
        if (++cl.m_redirects > kMaxRedirects) {
            live_log(2, "#%d CH%d: too many redirections", cl.m_channel, cl.m_channel);
            return -1;
        }
        // Written after the Content-Base above, so the redirection target wins when an answer has
        // both.
        cl.m_url = *location;
        live_log(0, "Redirecting to the new URL \"%s\"\n", cl.m_url.c_str());
        return send_describe(c);
    }
    // Has to come before the check for 200, which would turn the 401 into a failed login.
    if (take_digest_challenge(cl, m)) return send_describe(c);
    if (code != 200) return -1;

    std::string sdp = r->content;
    size_t nuls = 0;
    // A std::string keeps embedded NUL bytes, so they are counted for the warning and removed
    // before the text is parsed.
    for (char ch : sdp) nuls += ch == '\0';
    if (nuls) {
        std::erase(sdp, '\0');
        live_log(1, "Warning: %zu invalid 'NULL' bytes were found in (and removed from) the SDP description.\n", nuls);
    }
    CMediaSession* session = CreateMediaSession();
    if (!session) return -1;
    session->m_Channel = cl.m_channel;
    session->m_TunnelPort = cl.m_TunnelOverHTTPPortNum;
    session->m_AvOption = cl.m_av_option;
    if (!MediaSessionInitializeWithSDP(session, sdp)) {
        FreeMediaSession(session);
        return -1;
    }
    if (session->m_SubSessionList.empty()) {
        live_log(2, "This session has no media subsessions (i.e., \"m=\" lines)");
        FreeMediaSession(session);
        return -1;
    }
    // A second description replaces the first.
    FreeMediaSession(cl.m_session);
    // Cleared at once: the failure paths below return without a new session, and the client must
    // not keep a pointer to the freed one.
    cl.m_session = nullptr;
    int created = 0;
    bool all = true;
    for (auto& sub : session->m_SubSessionList) {
        // A port of 0 means none was handed out; the line then keeps the port it has.
        if (uint16_t port = take_rtp_client_port()) sub->m_ClientPortNum = port;
        if (!MediaSubsessionInitiate(sub.get(), -1, &cl)) {
            live_log(1, "Unable to create receiver for \"%s/%s\" subsession ", sub->m_MediumName.c_str(),
                     sub->m_CodecName.c_str());
            all = false;
            break;
        }
        ++created;
    }
    if (cl.m_av_option == 3) {
        // Option 3 with a single receiver drops to 1, on the client and the session alike.
        // handle_setup and handle_play test the client's value later, so this has to be settled
        // before the first SETUP.
        if (created == 1) {
            cl.m_av_option = 1;
            session->m_AvOption = 1;
            live_log(1, "Server support only video");
        }
        send_av_option(c, session);
    }
    if (!all) {
        FreeMediaSession(session);
        return -1;
    }
    cl.m_session = session;
    return setupStreams(c);
}

// Completes the line whose SETUP was answered, then asks for the next or moves on to PLAY. With
// two lines, the first answer finishes line one and finds line two untouched, so its SETUP goes
// out; the second answer finishes line two, the loop runs out, and playing starts.
int handle_setup(conn* c, req* r) {
    live_client& cl = *c->plive_client;
    const message& m = r->msg;
    CMediaSession* session = cl.m_session;
    if (!session) return -1;
    // The refused line goes back to untouched and its channel pair is returned, so the repeat asks
    // for the same channels: a counter of 4 after asking for 2 and 3 goes back to 2.
    if (take_digest_challenge(cl, m)) {
        for (auto& sub : session->m_SubSessionList)
            if (sub->m_SetupState == kSetupSent) sub->m_SetupState = kSetupNone;
        if (cl.m_streamUsingTCP) cl.m_interleave_next = static_cast<uint8_t>(cl.m_interleave_next - 2);
        return setupStreams(c);
    }
    if (m.code != 200) return -1;
    const std::string* sessionHeader = get_header(m, "Session");
    const std::string* transport = get_header(m, "Transport");
    for (auto& sub : session->m_SubSessionList) {
        // Reached once the answered line, earlier in the list, is done. The later lines wait for
        // their own turn, so one SETUP is outstanding at a time.
        if (sub->m_SetupState == kSetupNone) return setupStreams(c);
        if (sub->m_SetupState != kSetupSent) continue;
        if (!sessionHeader) {
            live_log(2, "\"Session:\" header is missing in the response");
            return -1;
        }
        SessionHeader sh = parseSessionHeader(*sessionHeader);
        sub->m_SessionId = sh.id;
        // The following SETUPs carry this id, which keeps the lines in one session; PLAY and
        // TEARDOWN need it too.
        cl.m_LastSessionId = sh.id;
        if (sh.has_timeout) cl.m_session_timeout = sh.timeout;
        if (transport) {
            // Without a readable Transport header the line keeps the endpoint, port and channel
            // ids it had.
            if (auto t = parseTransportResponse(*transport)) {
                sub->m_ServerEndpointName = t->endpoint;
                sub->m_ServerPortNum = t->server_port;
                sub->m_RTPChannelId = t->rtp_channel_id;
                sub->m_RTCPChannelId = t->rtcp_channel_id;
            }
        }
        // With interleaving, the source and the reports share the RTSP socket and are told apart
        // by channel id. A PCMU line under option 3 is left out here, and handle_play does not
        // move it to this connection either.
        if (cl.m_streamUsingTCP && !(cl.m_av_option == 3 && sub->m_CodecName == "PCMU")) {
            if (sub->m_RTPSource) sub->m_RTPSource->setStreamSocket(cl.m_InputSocketNum, sub->m_RTPChannelId);
            RTCPInstanceSetStreamSocket(sub->m_RTCPInstance, cl.m_InputSocketNum, sub->m_RTCPChannelId,
                                        cl.m_cache_bytes, &cl);
        }
        sub->m_SetupState = kSetupDone;
    }
    // A channel selection has to reach the device before PLAY; the answer to it then starts
    // playing.
    if (cl.m_channel_mask != 0 || !cl.m_video_ch.empty()) return send_video_ch(c);
    return start_play(c);
}

// Hands the connection over to the media sources and marks it as playing. The order matters: bytes
// already read go to a source first, then the RTSP reader is switched off, then the source takes
// over the socket.
int handle_play(conn* c, req* r) {
    live_client& cl = *c->plive_client;
    const message& m = r->msg;
    if (c->playing) return 0;  // a late answer to the host's SET_PARAMETER over UDP
    if (take_digest_challenge(cl, m)) return start_play(c);
    if (m.code != 200) return -1;
    CMediaSession* session = cl.m_session;
    if (!session) return -1;
    if (const std::string* scale = get_header(m, "Scale")) live_log(0, "PLAY Scale: %s", scale->c_str());
    if (const std::string* range = get_header(m, "Range"))
        read_npt_range(*range, session->m_PlayStartTime, session->m_PlayEndTime);
    if (const std::string* info = get_header(m, "RTP-Info")) {
        RtpInfo rtp = read_rtp_info(*info);
        for (auto& sub : session->m_SubSessionList) {
            sub->m_RTPInfoSeq = rtp.seq;
            sub->m_RTPInfoTimestamp = rtp.rtptime;
            // Both values must be present for the pair to count; one alone leaves it invalid.
            sub->m_RTPInfoValid = rtp.has_seq && rtp.has_rtptime;
        }
    }
    if (cl.m_socket_type != 2) {
        // From now on the media arrive on this connection, read by the sources.
        bool prefilled = false;
        for (auto& sub : session->m_SubSessionList) {
            CMediaSource* source = sub->m_RTPSource.get();
            if (!source) continue;
            const std::string& codec = sub->m_CodecName;
            if (codec == "MP4V-ES" || codec == "H264" || codec == "H265" || codec == "JPEG") {
                if (!prefilled && !r->following.empty()) {
                    // Bytes read together with the PLAY answer already belong to the media. They
                    // go to one source, once; losing them would start the reader in the middle of
                    // a frame, and giving them twice would repeat data.
                    source->prefill(r->following.data(), r->following.size());
                    prefilled = true;
                }
                // Two readers on one socket would each take part of the stream, so the RTSP reader
                // stops before the source starts.
                set_event_enabled(c->read_event, false);
                source->moveTo(c->fd);
            } else if (codec == "PCMU" && cl.m_av_option != 3) {
                source->moveTo(c->fd);
            }
        }
    }
    for (auto& sub : session->m_SubSessionList) RTCPInstanceEnableFiring(sub->m_RTCPInstance);
    // From here teardownMediaSession and setMediaSessionParameter use send_data2 instead of
    // send_data.
    if (cl.m_playback) c->direct_write = true;
    // rtsp_handle_msg compares this with its value before the call to report the login once.
    c->playing = true;
    // The table is indexed by channel number from 1 up, so a number outside its range is left
    // alone.
    if (cl.m_channel >= 1 && cl.m_channel <= kMaxChannel) state().handshake_table[cl.m_channel] = HandshakeEntry{};
    return 0;
}

}  // namespace

// Carries no authorisation. A refused OPTIONS therefore records a challenge just when an earlier
// request had built one.
int send_options(conn* c) {
    live_client& cl = *c->plive_client;
    ++cl.m_cseq;
    c->resp_state = RESP_OPTIONS;
    return queue_request(c, options_request(cl.m_url, cl.m_cseq), kMaxRequest, "OPTIONS");
}

// Used after OPTIONS, after the tunnel is up, after a redirection and after a Digest challenge. It
// reads the URL and the challenge afresh from the client, so those callers just update them and
// call again.
int send_describe(conn* c) {
    live_client& cl = *c->plive_client;
    ++cl.m_cseq;
    std::string auth = build_auth(cl, "DESCRIBE", cl.m_url);
    c->resp_state = RESP_DESCRIBE;
    return queue_request(c, describe_request(cl.m_url, cl.m_cseq, auth), kMaxRequest, "DESCRIBE");
}

// Opens the GET half of an HTTP tunnel. The server pairs it with the later POST by the cookie,
// which is kept in the client for that reason. Time, a counter shared by all clients and a random
// number go into it, so that two tunnels started in the same microsecond still differ.
int setupHTTPTunneling(live_client* client, conn* c) {
    static std::atomic<uint32_t> tunnelCounter{0};
    const auto since = compat::clock().wallNow().time_since_epoch();
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    uint64_t nonce = 0;
    // A short or failed read falls back to two 32-bit draws, one for each half of the number.
    if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce))
        nonce = std::random_device{}() * 0x100000000ull + std::random_device{}();
    client->m_session_cookie = tunnel_cookie(micros / 1000000, micros % 1000000, ++tunnelCounter, nonce);
    std::string auth = build_auth(*client, "GET", client->m_url);
    c->resp_state = RESP_TUNNEL_GET;
    std::string text = tunnel_get_request(client->m_url_suffix, auth, client->m_session_cookie);
    // The first line only: the request carries the authorisation.
    live_log(0, "CH%d: setupHTTPTunneling=%.*s", client->m_channel, static_cast<int>(text.find('\r')), text.c_str());
    return queue_request(c, text, kMaxRequest, "GET");
}

namespace {

// Opens the POST half once the GET half is accepted, then sends the first RTSP request through it.
// Answers keep arriving on the GET connection, while requests leave on the second socket.
int handle_TUNNEL_GET(conn* c, req* r) {
    live_client& cl = *c->plive_client;
    const int code = r->msg.code;
    live_log(0, "handle_TUNNEL_GET: responseCode=%d\n", code);
    if (code != 200) {
        read_auth_challenge(cl, r->msg);
        return -1;
    }
    // A socket left from before is used again; a negative number means there is none.
    if (cl.m_OutputSocketNum < 0) {
        int fd = setupSocket2(cl.m_ip_address.c_str(), cl.m_port, cl.m_tcp_nodelay);
        if (fd < 0) {
            cl.m_OutputSocketNum = fd;
            live_log(2, "#%d CH%d handle_TUNNEL_GET: cannot connect the POST side, %d", cl.m_channel, cl.m_channel, fd);
            return -1;
        }
        cl.m_OutputSocketNum = fd;
    }
    queue_event(c, ZKV_CALLBACK_TUNNEL_GET_OK);
    std::string auth = build_auth(cl, "POST", cl.m_url);
    c->resp_state = RESP_TUNNEL_POST;
    c->second_fd = cl.m_OutputSocketNum;
    // The write event has to point at the POST socket before anything is queued, or the request
    // would go out on the GET side.
    set_event_fd(c->write_event, c->second_fd);
    std::string post = tunnel_post_request(cl.m_url_suffix, auth, cl.m_session_cookie);
    live_log(0, "CH%d: tunnelPost=%.*s", cl.m_channel, static_cast<int>(post.find('\r')), post.c_str());
    // The POST header itself must travel as plain text, so it is queued before the Base64 switch
    // below.
    if (queue_request(c, post, kMaxRequest, "POST") < 0) return -1;
    // From here every request travels Base64-encoded on the POST side.
    c->tunnel_base64 = true;
    // The request is built here and not through send_options, which would change the answer state.
    // It stays at the tunnel POST state, so the next answer goes to handle_TUNNEL_POST, which
    // carries on with DESCRIBE.
    ++cl.m_cseq;
    std::string options = options_request(cl.m_url, cl.m_cseq);
    live_log(0, "CH%d: rtsp_option=%s", cl.m_channel, options.c_str());
    return queue_request(c, options, kMaxRequest, "OPTIONS");
}

int handle_TUNNEL_POST(conn* c, req* r) {
    live_client& cl = *c->plive_client;
    const int code = r->msg.code;
    live_log(0, "handle_TUNNEL_POST: responseCode=%d\n", code);
    if (code != 200) {
        read_auth_challenge(cl, r->msg);
        return -1;
    }
    queue_event(c, ZKV_CALLBACK_TUNNEL_POST_OK);
    return send_describe(c);
}

}  // namespace

// Picks the handler by the state that the last request left, not by anything in the answer. A
// negative result fails the login; the handlers report failure by that value alone and leave the
// events to the end of this function.
int rtsp_handle_msg(req* r) {
    conn* c = r->c;
    live_client* cl = c->plive_client;
    if (!cl) return -1;
    // Both values are taken before the handler runs, since sending the next request changes the
    // state and a successful PLAY sets the playing flag.
    const int stateAtEntry = c->resp_state;
    const bool wasPlaying = c->playing;
    int result;
    switch (stateAtEntry) {
        case RESP_OPTIONS:
            if (r->msg.code == 200) {
                result = send_describe(c);
            } else {
                read_auth_challenge(*cl, r->msg);
                result = -1;
            }
            break;
        case RESP_DESCRIBE:
            result = handle_describe(c, r);
            break;
        case RESP_SETUP:
            result = handle_setup(c, r);
            break;
        case RESP_PLAY:
            result = handle_play(c, r);
            break;
        case RESP_SET_PARAMETER:
            // The answer's code is not looked at: the parameters are optional and playing goes
            // ahead.
            result = start_play(c);
            break;
        case RESP_TEARDOWN:
            result = r->msg.code == 200 ? 0 : -1;
            break;
        case RESP_TUNNEL_GET:
            result = handle_TUNNEL_GET(c, r);
            break;
        case RESP_TUNNEL_POST:
            result = handle_TUNNEL_POST(c, r);
            break;
        default:
            live_log(2, "unable to bind to tcp socket: %s", std::strerror(errno));
            result = -1;
            break;
    }
    // A refused TEARDOWN is no failed login, so that state is left out.
    if (result < 0 && c->resp_state != RESP_TEARDOWN) {
        // The login failed: the loop logs the channel out at the end of this cycle.
        event* e = c->read_event;
        e->ev.ex_info.IsNeedRemove = true;
        live_log(1, "#%d CH%d rtsp_handle_msg: e(=%p)=>ch=%d, IsNeedRemove=TRUE, func_type=%d, EVENT_EX_CONNECTING. \n",
                 cl->m_channel, cl->m_channel, static_cast<void*>(e), cl->m_channel, e->ev.ex_info.func_type);
        // Reports the code of the last answer, which may be 200 when the answer was good but a
        // later step, such as reading the description, failed.
        queue_event_int(c, ZKV_CALLBACK_LOGIN_FAIL, r->msg.code);
    } else if (result >= 0 && stateAtEntry == RESP_PLAY && !wasPlaying && c->playing) {
        queue_event(c, ZKV_CALLBACK_LOGIN_OK);
    }
    return result;
}

// Answers 1 when the request was handed over for sending and 0 otherwise. Without a session id the
// device has nothing to end, so nothing is sent. A null session is allowed, and the URL is then
// made with an empty control path.
int teardownMediaSession(conn* c, live_client* client, CMediaSession* session) {
    if (!client || client->m_LastSessionId.empty()) {
        live_log(1, "No RTSP session is currently in progress");
        return 0;
    }
    std::string url = play_url(session ? session->m_ControlPath : std::string(), client->m_url);
    ++client->m_cseq;
    std::string auth = build_auth(*client, "TEARDOWN", url);
    c->resp_state = RESP_TEARDOWN;
    std::string text = teardown_request(url, client->m_cseq, client->m_LastSessionId, auth);
    if (text.size() > kMaxRequest) {
        live_log(1, "#%d CH%d TEARDOWN: request of %zu bytes is too long", client->m_channel, client->m_channel,
                 text.size());
        return 0;
    }
    // Chooses the sender itself instead of using queue_request, which knows just the queued way.
    if ((c->direct_write ? send_data2(c, text) : send_data(c, text)) != 0) return 0;
    return 1;
}

// Sends parameters on a running session from a host thread. An unknown channel or an empty list is
// ignored without a report to the caller.
void setMediaSessionParameter(int channel, const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return;
    LiveState& s = state();
    // The list lock is taken before the connection's own and held to the end. Code that needs both
    // must take them in this order, or two threads could wait for each other.
    std::lock_guard listLock(s.conn_list_lock);
    conn* c = s.conn_list;
    while (c && !(c->plive_client && c->plive_client->m_channel == channel)) c = c->next;
    if (!c) return;
    std::lock_guard lock(c->lock);
    live_client& cl = *c->plive_client;
    if (cl.m_web_server_id == kWebServerIdLite) return;
    // The answer state is left alone here, so the reply is handled as one to the last exchange
    // request; while playing, handle_play accepts it without acting.
    ++cl.m_cseq;
    std::string auth = build_auth(cl, "SET_PARAMETER", cl.m_url);
    std::string text = set_parameter_request(cl.m_url, cl.m_cseq, cl.m_LastSessionId, auth, pairs);
    // Logs the first parameter's name but none of the values.
    live_log(0, "#%d CH%d setMediaSessionParameter: %s. \n", channel, channel, pairs.front().first.c_str());
    if (text.size() > kMaxSetParameterRequest) {
        live_log(1, "#%d CH%d setMediaSessionParameter: request of %zu bytes is too long", channel, channel, text.size());
        return;
    }
    if (c->direct_write)
        send_data2(c, text);
    else
        send_data(c, text);
}

}  // namespace live
