// NAT-traversal tunnel library: reaches a device known only by its identifier through the
// cloud, a rendezvous server and either a peer-to-peer UDT link or a TLS relay, and hands the
// program an ordinary TCP socket connected to a listener on 127.0.0.1. Further connections to
// that local port become further sub-connections to the device's service port.
//
// A plain module of functions over process-wide state. Every function may be called from any
// thread; the callbacks are called on library threads only.
#pragma once

#include <stdint.h>

extern "C" {

// Relay status report: user pointer, account name (at most 32 bytes), device id, remaining relay
// time in seconds, remaining data allowance, a third value passed on as received, status byte.
// Called on the thread that reads the relay link (also while a relay is still being checked,
// before NATT_Connect has answered), so it should return promptly; it must not call
// NATT_Connect, NATT_Close, NATT_CloseAll or NATT_DeInitLib. The return value is ignored.
typedef int (*NATT_StatusCallbackFn)(void* user, const char* account, const char* deviceId, uint64_t remainingTime,
                                     uint64_t remainingData, uint64_t third, int status);
// A tunnel ended (link failure, protocol error, NATT_Close or NATT_CloseAll): user, device id.
// Called once per tunnel that came up, on that tunnel's own thread, after the tunnel has left
// the registry and with no library lock held: NATT_GetLocalPort already answers -1 and
// NATT_Close answers 1 at once. Not called while NATT_DeInitLib runs. It must not call
// NATT_DeInitLib, and should hand a new NATT_Connect to another thread. The return value is
// ignored.
typedef int (*NATT_LineDropCallbackFn)(void* user, const char* deviceId);

struct NATT_Callbacks {
    void* user;  // passed back unchanged; may be null
    NATT_StatusCallbackFn statusCallback;
    NATT_LineDropCallbackFn lineDropCallback;
};

// Status codes kept per device id and read (once) by NATT_GetStatus.
enum {
    NATT_STATUS_STARTED = 0,
    NATT_STATUS_NOT_INITIALISED = 2,
    NATT_STATUS_NO_EVENTS = 4,
    NATT_STATUS_UNKNOWN_DEVICE = 15,
    NATT_STATUS_CAPTCHA_ERROR = 17,
    NATT_STATUS_BAD_ARGUMENT = 29,
    NATT_STATUS_RELAY_NO_ANSWER = 38,
    NATT_STATUS_RELAY_AC = 39,
    NATT_STATUS_RELAY_BZ = 40,
    NATT_STATUS_RELAY_NQ = 41,  // the account's data allowance is used up
    NATT_STATUS_REGISTERED = 51,
};

// Out kind of NATT_Connect: the character code of the path in use.
enum { NATT_KIND_UDT = 48 /* '0' */, NATT_KIND_RELAY = 50 /* '2' */ };

// Methods of NATT_Connect.
enum { NATT_METHOD_RELAY = 1, NATT_METHOD_P2P = 2, NATT_METHOD_BOTH = 3 };

// 1 on success; 0 when already initialised, when the record or either callback is null, or when
// the library's events cannot be created. `mode` has no effect.
int NATT_InitLib(int mode, const NATT_Callbacks* callbacks);
// Stops every library thread cooperatively and joins it, then frees the registries, events and
// TLS state; the library may be initialised again. 0 when not initialised. Must not be called
// from a callback.
int NATT_DeInitLib(void);
// 1: every outgoing TCP connection resolves IPv4 and IPv6 names through getaddrinfo; anything
// else: IPv4 only. Answers 1; may be called before NATT_InitLib.
int NATT_SetResolverMode(int mode);
// Ends every tunnel (each reports its line drop) and sleeps 100 ms. 0 when not initialised.
int NATT_CloseAll(void);

// Opens, or reuses, the tunnel to `deviceId` and stores in *outSocket a socket connected to the
// tunnel's local port (1), or -1 with the reason left for NATT_GetStatus (0). Two calls for one
// id never make two tunnels: the second waits for the first and then shares its tunnel.
//   devicePort  the device's service port (< 65536)
//   outKind     NATT_KIND_UDT or NATT_KIND_RELAY; 0 when the connect failed before choosing
//   timeoutMs   0 = 58000; lowers the control channel's time-out (never raises it)
//   account, password (< 32), pushToken (< 256), captchaInput (< 64), captchaKey (< 128): or null
//   settingMode 0, or 1 while a device is being set up (the cloud is always asked)
//   serverHost  null, or a buffer of at least 80 bytes: a rendezvous server hint on entry, the
//               server used on success
//   method      NATT_METHOD_RELAY, NATT_METHOD_P2P or NATT_METHOD_BOTH
int NATT_Connect(int* outSocket, const char* deviceId, unsigned devicePort, int* outKind, unsigned timeoutMs,
                 const char* account, const char* password, const char* pushToken, unsigned settingMode,
                 const char* captchaInput, const char* captchaKey, char* serverHost, unsigned method);
// The status recorded for the id by its last connect, removing it; -1 when none or a null id.
int NATT_GetStatus(const char* deviceId);
// The local port of the id's tunnel, or -1.
int NATT_GetLocalPort(const char* deviceId);
// Ends the id's tunnel. 1 when it is gone (or there was none), 0 when it did not end within ~6 s.
int NATT_Close(const char* deviceId);

// --- Settings. Each may be called before NATT_InitLib; they take effect for later connects.

// The PEM certificates trusted for every server (the only trust anchor; the system's CA store is
// never consulted). Null or empty restores the anchor built into the program (VM_NATT_TRUST_ANCHOR
// at build time), which may be empty: then no server verifies. Answers 1, or 0 when the text
// holds no certificate.
int NATT_SetTrustAnchor(const char* pem);
// The cloud hosts asked for keys and look-ups, in order (at most 100, each < 80 characters; a
// host may carry ":port"). Only the first is asked by this client. Answers 1, or 0 when a host is
// too long (the list is then unchanged). Defaults to VM_NATT_CLOUD_HOSTS at build time.
int NATT_SetCloudHosts(const char* const* hosts, int count);
// The TCP port of the cloud, rendezvous and relay servers when a host names none (443), and the
// rendezvous server's UDP port for hole punching (53). 0 keeps a value. Answers 1.
int NATT_SetServicePorts(int tlsPort, int holePunchPort);

// The rule, shared with the device firmware, by which a device answers the 4-byte challenge of
// the peer check: (challenge, peer UUID) -> answer. Null restores the built-in rule
// (NATT_DefaultChallengeAnswer). Answers 1.
typedef uint32_t (*NATT_ChallengeRule)(uint32_t challenge, const char* peerId);
int NATT_SetChallengeRule(NATT_ChallengeRule rule);
uint32_t NATT_DefaultChallengeAnswer(uint32_t challenge, const char* peerId);

}  // extern "C"
