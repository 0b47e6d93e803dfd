// The relay path of a connect (ThreadProc_ConnectToTargetViaRelay): a relay request on the
// control channel, the relay server's key and connection requests, and the peer check over the
// relay connection, whose data then arrive in chunks (NATTWire.h).
#include <sys/socket.h>

#include "NATT-Lib/NATTInternal.h"

using namespace natt;

namespace {

constexpr DWORD kRelayVerdictWaitMs = 20000;
constexpr int kChallengeAnswerWaitMs = 10000;

// Holds a pointer only, so the string it names must outlive every reader that reports through it.
// ThreadProc_HandleRelaySocket keeps both on its own stack frame.
struct StatusContext {
    const std::string* deviceId;
};

void onStatus(void* context, const RelayStatus& status) {
    reportRelayStatus(*static_cast<StatusContext*>(context)->deviceId, status);
}

// Sends four little-endian bytes as they are, without chunk framing. Only the direction towards
// this side is read through RelayChunkReader.
bool sendInt(int fd, NATT_TLS* tls, int32_t value) {
    uint8_t bytes[4];
    writeLE32(bytes, value);
    return NATT_TLSSendAll(fd, bytes, 4, 0, tls, -1) == 1;
}

}  // namespace

// Peer check: sends a random challenge and accepts the peer only if its answer equals the value
// computed here from the challenge and peerUUID. On success, counter takes the reader's chunk
// count, so that a later reader on this connection can go on from it. On failure, counter stays
// untouched.
bool natt::ThreadProc_HandleRelaySocket(const std::string& deviceId, const std::string& peerUUID, int fd, NATT_TLS* tls,
                                        int& counter) {
    const uint32_t challenge = randomChallenge();
    const uint32_t expected = challengeAnswer(challenge, peerUUID.c_str());
    if (!sendInt(fd, tls, static_cast<int32_t>(challenge))) return false;
    NATT_TLSSource raw(tls, kChallengeAnswerWaitMs);
    StatusContext context{&deviceId};
    RelayChunkReader reader(raw, onStatus, &context);
    uint8_t answer[4];
    if (!reader.readExact(answer, 4)) return false;
    if (static_cast<uint32_t>(readLE32(answer)) != expected) {
        sendInt(fd, tls, kChallengeRejected);
        return false;
    }
    if (!sendInt(fd, tls, kChallengeAccepted)) return false;
    counter = reader.counter;
    return true;
}

// Each way out sets relayFailed or relaySucceeded. The session is held by value, which keeps the
// reference s valid for the whole thread.
void natt::ThreadProc_ConnectToTargetViaRelay(SessionPtr session) {
    NATT_ConnectInfo& s = *session;
    auto fail = [&] { SetEvent(s.relayFailed); };

    std::vector<uint8_t> record;
    LinkPtr control;
    {
        RegistryLock lock;
        s.assignedRelayURL[0] = '\0';
        control = s.control;
        record = buildRelayRequest(s.clientId, s.cloud.peerUUID, s.account, s.password, s.pushToken);
    }
    s.cloud.relayServerURL[0] = '\0';
    // Both events are cleared before the request leaves. Left set, an older verdict would end the
    // wait below at once; cleared after the send, a quick answer could be lost.
    ResetEvent(s.relayAssigned);
    ResetEvent(s.relayRefused);
    if (!control ||
        NATT_TLSSendAll(control->relayFd, record.data(), static_cast<int>(record.size()), 0, control->tls, -1) != 1) {
        return fail();
    }
    // Gives up this thread's hold on the control link before a wait of up to 20 s, so the wait
    // does not keep the link alive.
    control.reset();
    if (waitAny({s.relayAssigned, s.relayRefused}, kRelayVerdictWaitMs) != WAIT_OBJECT_0) return fail();

    std::string relayURL;
    {
        RegistryLock lock;
        relayURL = s.assignedRelayURL;
    }
    copyText(s.cloud.relayServerURL, relayURL);
    // With a usable sid, request 23 is left out and the sid itself serves as relay session id. An
    // empty relay URL adds request 21 first, so the longest path is 21, 23, 15 and the shortest is
    // 15 alone.
    const bool useSid = s.settingMode == 0 && s.callerHost && s.cloud.sid[0];
    if (useSid) copyText(s.cloud.relaySessionId, s.cloud.sid);
    const std::string cloudHost = s.cloud.cloudHosts[0];
    if (relayURL.empty()) {
        if (NATT_CloudRequest(s, 21, cloudHost, 15000) != kCloudOk) return fail();
        relayURL = s.cloud.relayServerURL;
    }
    if (!useSid && NATT_CloudRequest(s, 23, relayURL, 15000) != kCloudOk) return fail();

    std::string clientId;
    {
        RegistryLock lock;
        clientId = s.clientId;
    }
    LinkPtr link;
    const int r = NATT_CloudRequest(s, 15, relayURL, 15000, clientId, &link);
    if (r == kCloudOk) {
        {
            RegistryLock lock;
            // The test and the hand-over happen under one registry lock, so the choice cannot fall
            // between them. Resetting link marks it as taken; a link still held afterwards is the
            // losing one.
            if (!s.decided) {
                s.relay = link;
                link.reset();
            }
        }
        if (link) link->breakLink();  // the connect has chosen already: this one lost
        SetEvent(s.relaySucceeded);
        return;
    }
    switch (r) {
        case kCloudRelayNQ: NATT_SetStatus(s.deviceId, NATT_STATUS_RELAY_NQ); break;
        case kCloudRelayNoAnswer: NATT_SetStatus(s.deviceId, NATT_STATUS_RELAY_NO_ANSWER); break;
        case kCloudRelayBZ: NATT_SetStatus(s.deviceId, NATT_STATUS_RELAY_BZ); break;
        case kCloudRelayAC: NATT_SetStatus(s.deviceId, NATT_STATUS_RELAY_AC); break;
        default: break;
    }
    fail();
}
