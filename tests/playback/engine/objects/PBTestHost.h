// A playback host for tests: answers the datasource requests a test sets, opens loopback
// sockets to a devsim port for `socketForConnect`, and installs itself in `UtilityPB` while it
// lives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>

#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"

class PBTestHost : public PBTimelineSearchDataSource {
public:
    PBTestHost() {
        UtilityPB::globalInit();
        // Under the host lock: an earlier test's session may still be asking the host.
        std::lock_guard lock(UtilityPB::shared().hostMutex);
        UtilityPB::shared().datasource = this;
    }
    // The library forgets its host with it: a session ending later (a stop at exit) calls neither.
    ~PBTestHost() override { UtilityPB::shared().setHost(nullptr, nullptr); }

    int port = 0;                        // devsim's port; 0: no socket
    bool shutWrite = false;              // hand out sockets whose writing side is shut
    std::optional<int> oemStyle;         // OEMStyle: answer
    std::optional<std::string> eventTypes;  // getSpecifiedStringForPB: 1
    std::map<int, std::string> alertTexts;  // localizedAlertString... answers
    std::function<bool(int)> retry;      // isRetryForAlertID: answer
    std::optional<std::string> cannedLogin;
    std::atomic<int> sockets{0};

    std::optional<int> socketForConnect() override {
        if (port == 0) return -1;
        ++sockets;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        if (shutWrite) ::shutdown(fd, SHUT_WR);
        return fd;
    }
    std::optional<int> OEMStyle(Session) override { return oemStyle; }
    std::optional<std::optional<std::string>> getSpecifiedStringForPB(int code) override {
        if (code == 1 && eventTypes) return std::optional<std::string>(eventTypes);
        return {};
    }
    std::optional<std::string> localizedAlertStringForPBTimelineSearch(Session, int id) override {
        auto it = alertTexts.find(id);
        if (it == alertTexts.end()) return {};
        return it->second;
    }
    std::optional<bool> isRetryForAlertID(int id) override {
        if (!retry) return {};
        return retry(id);
    }
    std::optional<std::optional<std::string>> loginCGIData(Session) override {
        if (!cannedLogin) return {};
        return std::optional<std::string>(cannedLogin);
    }
};

// The host of a four-channel recorder (with `ipcam`, a camera) at `port` on loopback (devsim's),
// account admin / admin123, searching `channels`.
class RecorderTestHost : public PBTestHost {
public:
    bool ipcam = false;
    std::string channels = "1,2";
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return 4; }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override { return channels; }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return ipcam; }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return !ipcam; }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return std::string("127.0.0.1"); }
    std::optional<int> portForPBTimelineSearch(Session) override { return port; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return std::string("admin"); }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return std::string("admin123"); }
};

// A recorder of family 98 with four channels, at `port` on loopback (devsim's), account
// admin / admin123.
inline void pointAtFourChannelRecorder(DeviceInfo& d, int port) {
    d.setIpaddress("127.0.0.1");
    d.setPort(std::to_string(port));
    d.setUsername("admin");
    d.setPasswd("admin123");
    d.videoChCount = 4;
    d.webServerID = 98;
    d.isDvr = true;
}
