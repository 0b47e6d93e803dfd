/*
 * Turns plain values into decisions for a tablet tile's session, without touching a tile, a lock
 * or the network. Session state comes in as arguments and decisions go back in the return value;
 * only the stream-path swap also writes into its caller's buffer. The event decision uses the drop
 * rule to choose between ending a session and logging in again, and the optional fields it leaves
 * empty tell the caller what not to write.
 */
#include "live/view/PadSessionRules.h"

#include <cstring>
#include <string_view>

// The phone's event handling maps refused requests the same way.
int rtspStatusToNetworkRet(int status);

namespace liveview::pad {

namespace {

// Event codes of the live client.
constexpr int kLoginOK = 0, kLoginFail = -1, kRelogin = -2, kAvOption = -3, kLogout = -6, kGetTunnel = -8,
              kPostTunnel = -9;

}  // namespace

bool dropEndsSession(int deviceKind, int nattRetCode, int connectMethod, int nattUsingMethod, uint64_t remaining) {
    // Device kind 0 never ends here, whatever the tunnel reports.
    if (deviceKind == 0) return false;
    if (nattRetCode == 1 || nattRetCode == 2) return true;
    // Zero seconds left does not count as nearly used up: with methods 3 and 1, a value of 15 ends
    // the session, while 16 and 0 let it log in again.
    return connectMethod == 3 && nattUsingMethod == 1 && remaining >= 1 && remaining <= 15;
}

EventOutcome eventOutcome(const EventInput& in) {
    EventOutcome out;
    out.handled = true;
    switch (in.code) {
    case kLoginOK:
        out.status = in.hidden ? kLiveHidden : kLive;
        out.statusUnderLock = true;
        out.handShakeIfZero = 1;
        out.loginState = 5;
        out.step = EventStep::LoginOK;
        break;
    case kLoginFail:
        // Set before the branch, so both kinds of login failure carry a network result; an event
        // without data maps status 0.
        out.networkRet = rtspStatusToNetworkRet(in.hasData ? in.data : 0);
        if (in.postTunnelRet == 0 && in.rtspProtocol == 0 && in.connectMethod == 1) {
            // Only the tunnel's POST half failed: the login retries over the tunnel.
            out.postTunnel = -1;
            break;
        }
        out.postTunnelIfZero = 1;
        out.handShakeIfZero = -1;
        break;
    case kRelogin:
        // Tested before the JPEG case, so a session that must end is freed for either stream type.
        if (dropEndsSession(in.deviceKind, in.nattRetCode, in.connectMethod, in.nattUsingMethod, in.remainingTime)) {
            out.status = kFree;
            out.step = EventStep::LogoutEnd;
        } else if (in.jpegStream) {
            out.status = kReloginPending;
            out.statusUnderLock = true;
            out.step = EventStep::ReloginMessage;
        } else {
            out.postTunnelIfZero = 1;
            if (in.rtspHandShakeRet == 0) {
                // The login has not finished: it learns the failure from the handshake flag.
                out.handShakeIfZero = -1;
                break;
            }
            out.status = kLost;
            out.step = EventStep::ReloginMessage;
        }
        break;
    case kAvOption: {
        int option = in.avOption;
        // The event's low byte replaces the entry's option only when mute is unsupported and data
        // came with the event. Otherwise the stored option decides the audio and is not written
        // back.
        if (!in.supportAudioMute && in.hasData) {
            option = in.data & 0xFF;
            out.avOption = option;
        }
        out.audioOff = option == 1;
        break;
    }
    case kLogout:
        // The order matters: a test relogin takes precedence over the lightweight relogin, and
        // both over the normal end. A logout during kLoggingIn matches no branch, so it counts as
        // handled but changes no status and leads to no step.
        if (in.testRelogin) {
            out.clearTestRelogin = true;
            out.status = in.jpegStream ? kReloginPending : kLost;
            if (in.jpegStream) out.statusUnderLock = true;
            out.step = EventStep::ReloginMessage;
        } else if (in.lite && in.status == kReloginPending) {
            out.step = EventStep::ReloginForLite;
        } else if (in.status != kLoggingIn) {
            out.status = kFree;
            out.step = EventStep::LogoutEnd;
        }
        break;
    case kGetTunnel:
        out.getTunnel = 1;
        break;
    case kPostTunnel:
        out.postTunnel = 1;
        break;
    default:
        out.handled = false;
        break;
    }
    return out;
}

int skipCGIDisplayMode(const SkipCGIEntry& e) {
    if (!e.recorder) return 0;
    if (e.webServerID == 98) return 2;
    const uint16_t p = e.productShortName;
    const bool kind = (p & 0x3) != 0;
    // A bit in 0xC rules the entry out unless it has an independent login. With id 0xFFFE and 2
    // channels, 0x21 gives 2, while 0x25 gives 2 only with indepLogin.
    const bool excluded = (p & 0xC) != 0 && !e.indepLogin;
    if (e.webServerID == 0xFFFE && e.channels >= 2 && kind && !excluded && (p & 0x20)) return 2;
    return 0;
}

Split splitForChannels(int channels) {
    if (channels <= 4) return {4, 0xF};
    if (channels == 6) return {6, 0x3F};
    if (channels == 8 || channels == 9) return {9, 0x1FF};
    if (channels == 12) return {12, 0xFFF};
    // Counts without a case of their own, such as 5, 7 or 10, also land here.
    return {16, 0xFFFF};
}

bool logoutValid(int status, bool jpegStream) {
    switch (status) {
    case kLive:
    case kLiveHidden:
    case kLost: return true;
    case kReloginPending: return jpegStream;
    default: return false;
    }
}

LiteSwapResult swapLiteStreamPath(char* path, size_t size, int streamPath) {
    const size_t length = strnlen(path, size);
    // strnlen returns the full size when it finds no NUL, so this must come before the text is
    // searched or changed.
    if (length == size) return {LiteSwap::Unterminated, streamPath};
    if (length == 0) return {LiteSwap::Empty, streamPath};
    const std::string_view text(path, length);
    auto replaceAll = [&](const char* from, char to) {
        constexpr size_t kName = 7;  // "streamN"
        // The view looks at the buffer being written, so the search resumes past each changed
        // name. In "/stream0" the match is at 1 and the digit at 1 + 7 - 1 = 7.
        for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + kName))
            path[at + kName - 1] = to;
    };
    if (text.find("stream0") != std::string_view::npos && (streamPath == 2 || streamPath == 3)) {
        replaceAll("stream0", '1');
        return {LiteSwap::Swapped, 0};
    }
    // Also reached when "stream0" is present but streamPath is neither 2 nor 3.
    if (text.find("stream1") != std::string_view::npos && streamPath != 2) {
        replaceAll("stream1", '0');
        return {LiteSwap::Swapped, 2};
    }
    return {LiteSwap::NoMatch, streamPath};
}

}  // namespace liveview::pad
