// What the program uses of the NAT-traversal tunnel library: its set-up once per process, the
// order to close every tunnel, and the tunnel of one device identifier. The library's adapter
// builds its callback record from `user` and the session's status and line-drop callbacks
// (NATTLibrary.h); tests put a scripted tunnel in its place.
#pragma once

#include <string>

class TunnelLibrary {
public:
    virtual ~TunnelLibrary() = default;
    // NATT_InitLib: 1 on success, 0 when already initialised or on failure. Main thread.
    virtual int initLib(int mode, void* user) = 0;
    // NATT_SetResolverMode: 1 resolves host names through getaddrinfo. Main thread.
    virtual int setResolverMode(int mode) = 0;
    // NATT_CloseAll: tells every tunnel to stop; 0 when not initialised. Called from the
    // background countdown's thread.
    virtual int closeAll() = 0;

    // The rest may be called from any thread and may block for the library's time limits.
    // NATT_Connect with the library's default time limit, settings flag 0 and no captcha: 1
    // with *socket connected to the tunnel's local port and *kind '2' (relay) or '0'
    // (peer-to-peer); 0 on failure. `server` is a 256-byte buffer holding the server hint on
    // entry and the server used on return. Account, password and token may be empty.
    virtual int connect(int* socket, const std::string& id, int port, int* kind, const std::string& account,
                        const std::string& password, const std::string& token, char* server, int method) {
        return 0;
    }
    // NATT_GetStatus: the status recorded for the identifier, cleared by the read; -1 for none.
    virtual int getStatus(const std::string& id) { return -1; }
    // NATT_Close: ends the identifier's tunnel; may wait several seconds.
    virtual int close(const std::string& id) { return 1; }
    // NATT_GetLocalPort: the tunnel's port on 127.0.0.1, or -1.
    virtual int getLocalPort(const std::string& id) { return -1; }
};
