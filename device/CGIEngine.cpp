// The request engine: socket, request text, send, read, status, one retry, body and parse.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/CGIReply.h"
#include "device/CGIRequest.h"
#include "live/client/live_socket.h"

using namespace ZKV;
using namespace device;

namespace {

std::mutex gServicesLock;
std::shared_ptr<CGIServices> gServices;

constexpr int kRetry = 1000;  // internal: the attempt asks for the one retry
// The finish step waits for the entry's race workers in 1 s polls; a worker that never ends
// must not hold the request for ever.
constexpr int kRaceWaitPolls = 60;
constexpr size_t kPhotoChunk = 1400;

std::string tunnelIdentifier(const _tagZKV_CGIInfo& info) {
    const char* id = (info.deviceKind == 0 || info.deviceKind == 3) ? info.chIPAddr : info.chUUID;
    return std::string(id, strnlen(id, 63));
}

void closeSocket(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Copies the LAN address the race found into the block, so the Host header names it.
void useLanAddress(_tagZKV_CGIInfo* info, CGIEntry* entry) {
    if (entry->connectMethod() != 2 || !entry->isGetIPValid()) return;
    std::string address = entry->loginIpAddress();
    int port = entry->loginPort();
    if (address.empty() || port < 1) return;
    for (unsigned char c : address)
        if (c >= 0x80) return;
    storeText(info->chIPAddr, std::string_view(address).substr(0, 63));
    std::string portText = std::to_string(port);
    storeText(info->chPort, portText);
}

// What the queries of a category take from the rest of the program.
QueryEnvironment queryEnvironment(int category) {
    QueryEnvironment env;
    if (category == 2) env.ptzScrolling = cgiServices()->isPTZScrolling();
    if (category == 5 || category == 24) env.pushAudioFile = cgiServices()->pushAudioFile();
    if (category == 5) env.now = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    return env;
}

}  // namespace

std::shared_ptr<CGIServices> cgiServices() {
    std::lock_guard<std::mutex> lock(gServicesLock);
    if (!gServices) gServices = std::make_shared<CGIServices>();
    return gServices;
}

void setCGIServices(std::shared_ptr<CGIServices> services) {
    std::lock_guard<std::mutex> lock(gServicesLock);
    gServices = services ? std::move(services) : std::make_shared<CGIServices>();
}

CGICommand::CGICommand() : cmdInfo{}, chStream{}, chTempData{} {}
CGICommand::~CGICommand() = default;

std::string CGICommand::stringWithURLEncode(std::string_view text) { return device::stringWithURLEncode(text); }

// ---------------------------------------------------------------------------------------------
// Socket helpers.

int CGICommand::handleSocket(_tagZKV_CGIInfo* info, CGIEntry* entry, bool* conDirect) {
    const bool upgrading = entry->isUpgradeFW();
    if (!upgrading && entry->getSocketStatus() != 0) return -1;
    const bool started = upgrading ? entry->createSocketForAutoFWWithThread() : entry->createSocketWithThread();
    int sock = -1;
    if (upgrading) {
        sock = live_setupSocket(info->chIPAddr, atoi32(info->chPort));
        if (sock >= 0) {
            if (conDirect) *conDirect = true;
            return sock;
        }
    }
    if (started) sock = upgrading ? entry->waitAutoFWSocket() : entry->waitSocketSema(conDirect);
    useLanAddress(info, entry);
    return sock;
}

int CGICommand::handleSocket2(_tagZKV_CGIInfo* info, CGIEntry* entry) {
    entry->setConnectMethod(0);
    int sock = entry->isUpgradeFW() ? entry->waitAutoFWSocket() : entry->waitSocketSema(nullptr);
    useLanAddress(info, entry);
    return sock;
}

bool CGICommand::connectToNATTAction(_tagZKV_CGIInfo* info, int nattMethod, int* retSocket) {
    auto services = cgiServices();
    std::string id = tunnelIdentifier(*info);
    std::string account, password;
    services->tunnelCredentials(info->deviceKind, account, password);
    if (account.size() > 127) account.resize(127);
    if (password.size() > 127) password.resize(127);
    char server[256] = {};
    if (info->chNATTServerIP[0]) storeText(server, std::string_view(info->chNATTServerIP, strnlen(info->chNATTServerIP, 63)));
    std::string token = services->tokenIDStr();
    return services->NATT_Connect(retSocket, id.c_str(), atoi32(info->chPort), &info->nattCode, account.c_str(),
                                  password.c_str(), token.c_str(), server, nattMethod) == 1;
}

void CGICommand::waitConnectThreadEnd(CGIEntry* entry) {
    entry->setConnectMethod(1);
    if (entry->isUpgradeFW()) entry->waitAutoFWSocket();
    else entry->closeNoUseConnect();
}

// ---------------------------------------------------------------------------------------------
// One request.

struct CGICommand::Attempt {
    int sock = -1;
    bool conDirect = false;
    bool skipFinish = false;  // a download that ended other than by -6
};

int CGICommand::Socket_Request(_tagZKV_CGIInfo* info, void* returnData, CGIEntry* entry) {
    if (!info) return -5;
    const int cat = info->iCGICatagoryID;
    const int port = atoi32(info->chPort);
    Attempt a;

    // 1. A socket: the entry's race, a forced direct login, the tunnel or a plain connect.
    if (entry) {
        const uint8_t kind = entry->deviceKind();
        if (!entry->isUpgradeFW() && kind == 0) {
            a.sock = entry->createSocketFromDirectIP();
        } else if ((kind == 1 || kind == 2) && entry->connectMethod() == 0 && returnData && cat == 0 &&
                   static_cast<_tagZKV_LOGINCGI*>(returnData)->bDirectLogin == 1) {
            a.conDirect = true;
            a.sock = live_setupSocket(info->chIPAddr, port);
        } else {
            a.sock = handleSocket(info, entry, &a.conDirect);
        }
    } else if (info->connectMethod == 3) {
        auto services = cgiServices();
        const std::string id = tunnelIdentifier(*info);
        const int cached = services->getNATTNetworkType(id);
        for (int check = 1;; ++check) {
            if (!services->isNattClosing(id)) break;
            if (check == 51) {
                vm_log_warning("??? Socket_Request: tunnel of %s still closing", id.c_str());
                return -1;
            }
            compat::sleepMs(200);
        }
        services->registerNATTLogin(id);
        int sock = -1;
        info->nattRet = connectToNATTAction(info, cached, &sock);
        if (info->nattRet && sock >= 0) {
            int used = info->nattCode == '2' ? 1 : info->nattCode == '0' ? 2 : cached;
            if (used != cached) services->setNATTNetworkType(id, used);
            a.sock = sock;
        } else {
            if (sock >= 0) close(sock);
            services->unRegisterNATTLogin(id);
            const int status = services->NATT_GetStatus(id.c_str());
            services->setNATTNetworkType(id, 3);
            vm_log_warning("??? Socket_Request: tunnel connect failed, status=%d", status);
            return status == 41 ? -35 : -1;
        }
    } else {
        a.sock = live_setupSocket(info->chIPAddr, port);
    }
    if (a.sock < 0) return -1;

    int result = runAttempt(a, info, returnData, entry);
    if (result == kRetry) {
        closeSocket(a.sock);
        a.conDirect = false;
        a.sock = handleSocket2(info, entry);
        result = a.sock < 0 ? -6 : runAttempt(a, info, returnData, entry);
        if (result == kRetry) result = -1;  // cannot happen: conDirect is clear
    }
    // Results that skip the finishing step.
    if (result == -10 || a.skipFinish) return result;
    return finish(result, entry, a.conDirect);
}

int CGICommand::finish(int result, CGIEntry* entry, bool conDirect) {
    if (!entry) return result;
    if (entry->connectMethod() == 0 && conDirect) waitConnectThreadEnd(entry);
    if (!entry->isUpgradeFW() && (result == -20 || result == -7 || result == -6 || result == -5 || result == -1)) {
        for (int poll = 0; entry->raceWorkersRunning(); ++poll) {
            if (poll == kRaceWaitPolls) {
                vm_log_warning("??? Socket_Request: race workers still running after %d s", kRaceWaitPolls);
                break;
            }
            compat::sleepMs(1000);
        }
    }
    return result;
}

namespace {

// The largest body each download category takes: above the largest real file of its kind
// (page archives, logos and event logs, the thermal colour bar, pages read into memory).
// Snapshots keep their own tighter rule in the header check.
long long downloadLimit(int category) {
    switch (category) {
    case 19: return 256LL << 20;
    case 26: return 32LL << 20;
    default: return 64LL << 20;
    }
}
// What a file download leaves free on its disk at the least.
constexpr long long kDownloadSpareBytes = 16LL << 20;

// A request's whole time, besides the silence limit of each read: 120 s for the headers and
// the first bytes, then 1 ms per byte received (a device slower than 1 kB/s on average is
// given up on). A slow device behind a relay stays well above that rate; one dripping a byte
// now and then no longer holds the request for ever.
constexpr auto kRequestBaseTime = std::chrono::seconds(120);
struct RequestDeadline {
    compat::Nanos start = compat::now();
    long long received = 0;

    compat::Nanos at() const { return start + kRequestBaseTime + std::chrono::milliseconds(received); }
    // The read's limit: the silence limit, cut to the time left; 0 when the time is up.
    int readLimitMs(int silenceMs) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at() - compat::now()).count();
        if (left <= 0) return 0;
        return static_cast<int>(std::min<long long>(silenceMs, left));
    }
};

// One read under both limits: > 0 bytes, 0 at the end, a time-out or the deadline, < 0 on error.
int readWithin(RequestDeadline& deadline, int sock, char* buffer, int size, int silenceMs) {
    const int ms = deadline.readLimitMs(silenceMs);
    if (ms <= 0) return 0;
    const int n = socket_read_timeout(sock, buffer, size, ms);
    if (n > 0) deadline.received += n;
    return n;
}

// Streams a download's body into its target. `have` bytes of the body are already in `buffer`.
// A page read into memory grows with what arrives, never to the announced length at once.
int streamDownload(_tagZKV_CGIInfo& info, int sock, const char* first, size_t have, long long length, char* buffer,
                   int bufferSize, int limitMs, RequestDeadline& deadline) {
    const int cat = info.iCGICatagoryID;
    auto& web = info.parameter.WebData;
    FILE* fp = cat == 19 ? info.parameter.HAInfo.fp : cat == 20 ? info.parameter.VideoCGI.fp : info.parameter.LOGOInfo.fp;
    if (cat == 26 && web.outData) {
        // A caller's own buffer has no size the engine could respect.
        vm_log_warning("??? Socket_Request: category 26 needs an empty outData");
        return -7;
    }
    if (length > downloadLimit(cat)) {
        vm_log_warning("??? Socket_Request: category %d announces %lld bytes, above its limit", cat, length);
        return -7;
    }
    if (cat != 26 && fp) {
        struct statvfs disk {};
        if (fstatvfs(fileno(fp), &disk) == 0) {
            const long long free = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
            if (length > free - kDownloadSpareBytes) {
                vm_log_warning("??? Socket_Request: %lld bytes do not fit the free space of the disk", length);
                return -7;
            }
        }
    }
    std::string page;
    long long written = 0;
    auto put = [&](const char* data, size_t n) {
        if (static_cast<long long>(n) > length - written) n = static_cast<size_t>(length - written);
        if (cat == 26) page.append(data, n);
        else if (fp && std::fwrite(data, 1, n, fp) != n) return false;
        written += static_cast<long long>(n);
        return true;
    };
    if (!put(first, have)) return -7;
    while (written < length) {
        int n = readWithin(deadline, sock, buffer, bufferSize, limitMs);
        if (n <= 0) {
            if (deadline.readLimitMs(limitMs) <= 0)
                vm_log_warning("??? Socket_Request: the download passed its overall deadline");
            return -6;
        }
        if (!put(buffer, static_cast<size_t>(n))) return -7;
    }
    if (cat == 26) {
        web.outData = new (std::nothrow) char[page.size() + 1]();
        if (!web.outData) return -7;
        std::memcpy(web.outData, page.data(), page.size());
    }
    return 1;
}

}  // namespace

int CGICommand::runAttempt(Attempt& a, _tagZKV_CGIInfo* info, void* returnData, CGIEntry* entry) {
    // 2. Set-up: a fresh copy of the caller's block, path and query.
    cmdInfo = *info;
    std::memset(chStream, 0, sizeof chStream);
    const int cat = cmdInfo.iCGICatagoryID;
    const int action = cmdInfo.iCGIActionID;
    const bool download = isBinaryDownload(cat);
    const bool talk = cat == 14;
    std::string path, query, request;
    int built = buildCGIPathQuery(cmdInfo, returnData, path, query, queryEnvironment(cat));
    if (built == 1) built = composeCGIRequest(cmdInfo, path, query, request);
    if (built == 1 && download && cat != 26) {
        FILE* fp = cat == 19 ? cmdInfo.parameter.HAInfo.fp : cat == 20 ? cmdInfo.parameter.VideoCGI.fp : cmdInfo.parameter.LOGOInfo.fp;
        if (!fp) built = -5;
    }
    if (built != 1) {
        vm_log_warning("??? Socket_Request: no request for category %d action %d", cat, action);
        closeSocket(a.sock);
        return built;
    }
    if (request.size() < sizeof chStream) std::memcpy(chStream, request.data(), request.size());

    // 3-5. Send.
    ReadLimitInput limitIn{entry != nullptr, entry ? entry->deviceKind() : uint8_t{0},
                           entry ? entry->connectMethod() : uint8_t{0}, a.conDirect, cat, cmdInfo.connectMethod};
    const int limitMs = readTimeLimitMs(limitIn);
    const size_t chunk = cat == 32 && isMultipartUpload(cat, action) ? kPhotoChunk : 0;
    while (!socket_write_all(a.sock, request.data(), request.size(), limitMs, chunk)) {
        const int err = errno;
        if (entry && err == EPIPE && a.conDirect && cat == 0 && (entry->deviceKind() == 1 || entry->deviceKind() == 2) &&
            !isMultipartUpload(cat, action)) {
            // The direct device dropped the login: send it whole again over the tunnel.
            closeSocket(a.sock);
            a.conDirect = false;
            a.sock = handleSocket2(info, entry);
            if (a.sock >= 0) continue;
        }
        vm_log_warning("??? Socket_Request: send failed for category %d action %d: %s", cat, action,
                       std::strerror(err));
        closeSocket(a.sock);
        return -6;
    }
    if (cat == 11) {
        auto services = cgiServices();
        if (services->takePushNotifyRemove()) services->hideActivityView();
    }

    // 6. Reply buffer.
    const int bufferSize = replyBufferSize(cat, action);
    std::unique_ptr<char[]> heap;
    char* buffer = chStream;
    if (bufferSize > static_cast<int>(sizeof chStream)) {
        heap.reset(new (std::nothrow) char[static_cast<size_t>(bufferSize)]);
        if (!heap) {
            closeSocket(a.sock);
            return -10;
        }
        buffer = heap.get();
    }
    std::memset(buffer, 0, sizeof chStream);
    // One byte stays free for the terminator.
    const int capacity = bufferSize - 1;

    // 7. Read.
    RequestDeadline deadline;
    int used = readWithin(deadline, a.sock, buffer, capacity, limitMs);
    if (used <= 0) {
        vm_log_warning("??? Socket_Request: nothing received for category %d action %d", cat, action);
        closeSocket(a.sock);
        return -6;
    }
    if (download) {
        a.skipFinish = true;
        size_t end;
        while ((end = headerEnd(std::string_view(buffer, static_cast<size_t>(used)))) == std::string_view::npos) {
            if (used >= capacity) {
                closeSocket(a.sock);
                return -7;
            }
            int n = readWithin(deadline, a.sock, buffer + used, capacity - used, limitMs);
            if (n <= 0) {
                closeSocket(a.sock);
                a.skipFinish = false;
                return -6;
            }
            used += n;
        }
        DownloadHeader h = checkDownloadHeader(std::string_view(buffer, static_cast<size_t>(used)), cat == 20,
                                               cmdInfo.parameter.VideoCGI.d1Preview);
        if (h.code != 1) {
            closeSocket(a.sock);
            return h.code;
        }
        int r = streamDownload(cmdInfo, a.sock, buffer + h.bodyOffset, static_cast<size_t>(used) - h.bodyOffset,
                               h.length, buffer, capacity, limitMs, deadline);
        info->parameter.WebData.outData = cmdInfo.parameter.WebData.outData;
        closeSocket(a.sock);
        if (r == -6) a.skipFinish = false;
        return r;
    }
    bool ended = false;  // closed, silent or out of time before the buffer filled
    while (used < capacity) {
        if (talk) {
            if (cmdInfo.wWebServerID == 65533) break;
            std::string_view have(buffer, static_cast<size_t>(used));
            size_t end = headerEnd(have);
            if (end != std::string_view::npos) {
                long long length = contentLength(have.substr(0, end));
                if (length >= 0 && static_cast<long long>(have.size() - end) >= length) break;
            }
        }
        int n = readWithin(deadline, a.sock, buffer + used, capacity - used, limitMs);
        if (n <= 0) {
            if (deadline.readLimitMs(limitMs) <= 0) {
                vm_log_warning("??? Socket_Request: category %d action %d passed its overall deadline", cat, action);
                closeSocket(a.sock);
                return -6;
            }
            ended = true;
            break;
        }
        used += n;
    }
    buffer[used] = '\0';
    const std::string_view reply(buffer, static_cast<size_t>(used));
    if (ended) {
        // A body that stops short of its announced length is a lost reply, not a short one.
        const size_t end = headerEnd(reply);
        const long long length = end == std::string_view::npos ? -1 : contentLength(reply.substr(0, end));
        if (length >= 0 && static_cast<long long>(reply.size() - end) < length) {
            vm_log_warning("??? Socket_Request: category %d action %d: the body ended before its length", cat, action);
            closeSocket(a.sock);
            return -6;
        }
    }

    // 8. Status.
    if (!talk) closeSocket(a.sock);
    if (cat == 0 && reply.size() >= 501) {
        CGIEntry* keeper = entry;
        if (!keeper && returnData) keeper = static_cast<CGIEntry*>(static_cast<_tagZKV_LOGINCGI*>(returnData)->pAddrItem);
        if (keeper) keeper->setLoginCGIData(reply);
    }
    StatusResult status = mapReplyStatus(StatusInput{reply, cat, action, entry != nullptr,
                                                     entry ? entry->deviceKind() : uint8_t{0}, a.conDirect,
                                                     cmdInfo.wWebServerID});
    if (status.acceptedTalk) return a.sock;
    if (status.retry) return kRetry;
    if (!status.parse) {
        if (talk) closeSocket(a.sock);
        return status.code;
    }

    // 10. Body.
    std::string_view body = reply.substr(status.bodyOffset);
    body = body.substr(0, body.find('\0'));
    if (bodyIsUTF8(cat, action) && !validUTF8(body)) {
        if (talk) closeSocket(a.sock);
        return -7;
    }
    if (!recString) recString.emplace();
    recString->append(body);
    int result = ParseCGIData(returnData);
    result = refineResult(cat, action, cmdInfo.parameter.rule_info.cmdIdx, cmdInfo.parameter.rule_info.type, result,
                          body);
    recString.reset();
    if (talk) {
        if (result == 0) {
            closeSocket(a.sock);
            return 0;
        }
        return a.sock;
    }
    return result;
}
