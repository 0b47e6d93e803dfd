/*
 * Forwards the tunnel operations to the C functions of NATT and hands their results back
 * unchanged. initLib comes first, since it registers the status and line-drop callbacks along with
 * the `user` pointer.
 */
#include "app/NATTLibrary.h"

#include "NATT-Lib/NATT.h"
#include "app/NATTReports.h"

int NATTLibrary::initLib(int mode, void* user) {
    const NATT_Callbacks callbacks{user, NATT_StatusCallback, NATT_LineDropCallback};
    return NATT_InitLib(mode, &callbacks);
}

int NATTLibrary::setResolverMode(int mode) { return NATT_SetResolverMode(mode); }

int NATTLibrary::closeAll() { return NATT_CloseAll(); }

int NATTLibrary::connect(int* socket, const std::string& id, int port, int* kind, const std::string& account,
                         const std::string& password, const std::string& token, char* server, int method) {
    if (port < 0) port = 0;  // the library refuses it as it refuses any port out of range
    // Empty texts go to the library as null. The parameter is a reference so that the returned
    // pointer leads into connect's own argument; a copy would be gone before the call.
    auto orNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    return NATT_Connect(socket, id.c_str(), static_cast<unsigned>(port), kind, 0, orNull(account), orNull(password),
                        orNull(token), 0, nullptr, nullptr, server, static_cast<unsigned>(method));
}

int NATTLibrary::getStatus(const std::string& id) { return NATT_GetStatus(id.c_str()); }

int NATTLibrary::close(const std::string& id) { return NATT_Close(id.c_str()); }

int NATTLibrary::getLocalPort(const std::string& id) { return NATT_GetLocalPort(id.c_str()); }
