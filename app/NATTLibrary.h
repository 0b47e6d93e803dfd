// The program's tunnel: the NAT-traversal library, with the session's status and line-drop
// callbacks (NATTReports.h) handed to it at initialisation.
#pragma once

#include "app/TunnelSeam.h"

class NATTLibrary final : public TunnelLibrary {
public:
    int initLib(int mode, void* user) override;
    int setResolverMode(int mode) override;
    int closeAll() override;
    int connect(int* socket, const std::string& id, int port, int* kind, const std::string& account,
                const std::string& password, const std::string& token, char* server, int method) override;
    int getStatus(const std::string& id) override;
    int close(const std::string& id) override;
    int getLocalPort(const std::string& id) override;
};
