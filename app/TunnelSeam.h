// What the application core uses of the NAT-traversal tunnel library at application level:
// its set-up once per process and the order to close every tunnel. The adapter over the
// library builds its callback record from `user` and the session's status and line-drop
// callbacks; until the library is linked, a do-nothing implementation stands in.
#pragma once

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
};
