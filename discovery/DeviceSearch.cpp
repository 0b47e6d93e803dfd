/*
 * Runs one discovery exchange over UDP broadcast and turns the replies into device records.
 * CDeviceSearch::Search and SetDevice build an Exchange and hand it to CSearchSocket::Run, which
 * holds the reply port, broadcasts the request and gives each datagram to handleSearch or
 * handleCommand until one answers stop or time runs out. The Exchange carries the request in and
 * the replies out, so its stored and success members are the loop's shared state. Camera exchanges
 * go through RunXml instead, which listens on the sending socket. Sockets come from openUdp, which
 * first asks broadcastAllowed.
 */
#include "discovery/DeviceSearch.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/Poll.h"

namespace discovery {

namespace {

// Device and inode number together identify a namespace; an inode number alone is unique only
// within one filesystem. `known` stays false when the path could not be read, so a failed lookup
// is not taken for a match.
struct NamespaceId {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

NamespaceId namespaceOf(const char* path) {
    struct stat st {};
    // stat follows the link, so a /proc ns entry and a name mounted under /run/netns give the same
    // pair for the same namespace.
    if (stat(path, &st) != 0) return {};
    return {true, st.st_dev, st.st_ino};
}

// Whether `ns` is one of the namespaces made by `ip netns add` (named under /run/netns).
bool isNamedNamespace(const NamespaceId& ns) {
    // With an error code passed in, a missing /run/netns gives an empty iteration instead of an
    // exception, and the answer is false.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const NamespaceId named = namespaceOf(entry.path().c_str());
        if (named.known && named.ino == ns.ino && named.dev == ns.dev) return true;
    }
    return false;
}

}  // namespace

bool broadcastAllowed(std::string* why) {
    const char* guard = std::getenv(kTestGuardVariable);
    if (!guard || !*guard) return true;
    // The thread's own entry is read because a thread can move to another namespace while the rest
    // of the process stays behind.
    const NamespaceId mine = namespaceOf("/proc/thread-self/ns/net");
    if (!mine.known) {
        if (why) *why = "cannot tell this thread's network namespace";
        return false;
    }
    // A namespace made for the run (named by `ip netns add`) is never the host's network.
    if (isNamedNamespace(mine)) return true;
    const NamespaceId host = namespaceOf("/proc/1/ns/net");
    // If process 1's namespace cannot be read, the comparison proves nothing and the socket is
    // refused.
    if (host.known && (mine.ino != host.ino || mine.dev != host.dev)) return true;
    if (why) *why = "a test may broadcast only inside a network namespace it made, not on the host's network";
    return false;
}

}  // namespace discovery

namespace {

using namespace discovery;
using std::chrono::seconds;

// A UDP socket for one exchange, or -1 (refused by the test guard, or the system said no).
int openUdp() {
    std::string why;
    if (!broadcastAllowed(&why)) {
        vm_log_warning("DeviceSearch: no discovery socket: %s", why.c_str());
        return -1;
    }
    // Close-on-exec keeps a child program from inheriting the descriptor, which for the reply
    // socket would keep the port taken after close.
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// Linux refuses a send to the broadcast address unless this option is set on the socket.
bool enableBroadcast(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

sockaddr_in broadcastAddress(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

// Sends one datagram to the broadcast address from `fd`, waiting at most 5 s for room.
bool sendBroadcast(int fd, const void* data, size_t size, int port) {
    const sockaddr_in to = broadcastAddress(port);
    if (compat::waitFd(fd, POLLOUT, compat::now() + seconds(5)) <= 0) return false;
    return sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(size);
}

// A framed message in memory: the header and the body it owns.
struct SearchFrame {
    SearchFrameHeader header;
    std::string body;
};

// One exchange: what is asked, where the replies go, and what came.
struct Exchange {
    int operation = 0;
    // Room in the output array; the search stops when stored reaches it.
    int requested = 1;
    int contentWait = -1;  // command 12: the caller's wait in seconds
    SearchDeviceRecord* records = nullptr;
    // An array of `requested` records for operation 1, a single request-and-reply record for the
    // legacy commands.
    SearchLegacyRecord* legacy = nullptr;
    // Used by operation 226: the request on entry, overwritten by the reply in handleCommand.
    SearchFrame* frame = nullptr;
    uint8_t xmlFlag = 0;
    // Records filled so far, and so the index of the next free one.
    int stored = 0;
    bool success = false;
};

class CSearchSocket {
public:
    explicit CSearchSocket(uint8_t xmlFlag) : xmlFlag_(xmlFlag) {}
    bool Run(Exchange& x);
    // The camera exchange: search into records from index `stored` (answers the total in
    // `total`), or set from `set`.
    bool RunXml(int operation, SearchDeviceRecord* records, int requested, int stored, int& total,
                const SearchLegacyRecord* set);
    static bool Broadcast(const std::vector<uint8_t>& request);

private:
    // wait listens for another datagram, stop ends the exchange. Neither says whether it
    // succeeded; that is kept in the Exchange.
    enum class Next { wait, stop };
    Next handle(Exchange& x, const uint8_t* data, size_t size);
    Next handleSearch(Exchange& x, const uint8_t* data, size_t size);
    Next handleCommand(Exchange& x, const uint8_t* data, size_t size);
    uint8_t xmlFlag_;
};

// Sends from a socket of its own, so the request leaves from a port the system picks while Run
// awaits the replies on kReplyPort.
bool CSearchSocket::Broadcast(const std::vector<uint8_t>& request) {
    const int fd = openUdp();
    if (fd < 0) return false;
    const bool sent = enableBroadcast(fd) && sendBroadcast(fd, request.data(), request.size(), kRequestPort);
    close(fd);
    return sent;
}

// For operation 225 the MAC sought is read from records[0], the same record the reply is written
// over, so the request must be built before a reply is handled.
std::vector<uint8_t> requestOf(const Exchange& x) {
    if (x.operation == 224) return searchMessage();
    if (x.operation == 225) {
        uint8_t mac[6] = {};
        parseMac(x.records[0].mac, mac);
        return queryMessage(mac);
    }
    if (x.operation == 226) return frameMessage(x.frame->header, x.frame->body);
    return legacyMessage(x.operation, *x.legacy);
}

bool CSearchSocket::Run(Exchange& x) {
    // `wait` bounds one silence, while `limit` is checked only between datagrams, so a run can
    // outlast it. A combined search has 1 and 4: a reply at 3.9 s still allows a wait until 4.9 s.
    // With 5 and 4, a device that stays silent ends the run at 5 s.
    int wait = (x.operation == 1 || x.operation == 224) ? 1 : 5, limit = 4;
    size_t bufferSize = kReplyBuffer;
    if (x.operation == 226 && x.frame->header.command == 12) {
        // Command 12 takes both times from the caller. A negative wait becomes 0, and with 0 the
        // request is sent but the loop ends before a reply is read.
        wait = limit = std::max(0, x.contentWait);
        bufferSize = kContentReplyBuffer;
    }
    const std::vector<uint8_t> request = requestOf(x);

    const int rx = openUdp();
    if (rx < 0) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kReplyPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is bound before anything is sent: an early reply finds the socket ready, and when
    // another exchange holds the port the request does not go out.
    if (bind(rx, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        vm_log_warning("DeviceSearch: UDP %d is taken; nothing sent", kReplyPort);
        close(rx);
        return false;
    }
    Broadcast(request);  // a request that did not go out fails by silence
    const compat::Nanos start = compat::now();
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        if (compat::now() - start >= seconds(limit)) {
            vm_log("BroadCast Run exit1");
            break;
        }
        if (compat::waitFd(rx, POLLIN, compat::now() + seconds(wait)) <= 0) {
            vm_log("BroadCast Run exit2");
            break;
        }
        // Bytes 16 and 17 are read even from a datagram shorter than 18 bytes; zeroing makes them
        // 0 there instead of leftovers from the previous reply.
        std::fill(buffer.begin(), buffer.end(), 0);
        const ssize_t n = recv(rx, buffer.data(), buffer.size(), 0);
        if (n < 0) break;
        if (handle(x, buffer.data(), static_cast<size_t>(n)) == Next::stop) break;
    }
    close(rx);
    // Cameras are appended behind the devices already found: with 3 stored and 2 cameras, indexes
    // 3 and 4 are filled and stored becomes 5.
    if (x.operation == 224 && xmlFlag_) {
        int total = x.stored;
        if (RunXml(224, x.records, x.requested, x.stored, total, nullptr) && x.success) {
            x.stored = total;
        } else {
            // Cameras of a failed search are not reported: their texts would have no owner.
            for (int i = x.stored; i < total; ++i) freeRecordText(x.records[i]);
        }
    }
    return x.success;
}

CSearchSocket::Next CSearchSocket::handle(Exchange& x, const uint8_t* data, size_t size) {
    if (x.operation == 1 || x.operation == 224 || x.operation == 225) return handleSearch(x, data, size);
    return handleCommand(x, data, size);
}

bool macStored(const SearchDeviceRecord* records, int count, const char* mac) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(records[i].mac, mac) == 0) return true;
    return false;
}

CSearchSocket::Next CSearchSocket::handleSearch(Exchange& x, const uint8_t* data, size_t size) {
    if (x.operation == 1) {
        if (size > kLegacySize) return Next::wait;
        // Byte 16 of a legacy reply must repeat the operation, and byte 17 is its result. A result
        // of 0 counts as an answer but stores no record, so this search can succeed with 0
        // devices.
        if (data[16] != 1) return Next::stop;
        x.success = true;
        if (data[17] != 0) x.legacy[x.stored++] = legacyRecordFromReply(data, size);
        return x.stored >= x.requested ? Next::stop : Next::wait;
    }
    SearchFrameHeader header;
    std::string_view body;
    if (isFramed(data, size)) {
        const FrameCheck check = readFrame(data, size, header, body);
        // When a single device is queried, a damaged frame ends the exchange; in a combined search
        // it is skipped, as other devices may still answer.
        if (x.operation == 225 && check == FrameCheck::checksumError) return Next::stop;
        if (check != FrameCheck::ok || header.result != 1 || body.empty()) return Next::wait;
        // The reply is filled straight into the next free slot, which exists because the search
        // stops once stored reaches requested. The MAC is compared after the fill, so a repeat's
        // slot is cleared and used again for the next reply.
        SearchDeviceRecord& r = x.records[x.stored];
        fillFromFramedReply(r, header, body);
        if (x.operation == 225) {
            x.stored = 1;
            x.success = true;
            return Next::stop;
        }
        if (macStored(x.records, x.stored, r.mac)) {
            clearRecord(r);
            return Next::wait;
        }
    } else {
        // Unframed replies count only in a combined search, with at least 76 bytes and a nonzero
        // result. A device can answer in both forms; whichever arrives first is kept and the other
        // is dropped by its MAC.
        if (x.operation == 225 || size < 76 || size > kLegacySize || data[17] == 0) return Next::wait;
        const SearchLegacyRecord legacy = legacyRecordFromReply(data, size);
        if (macStored(x.records, x.stored, legacy.mac)) return Next::wait;
        SearchDeviceRecord& r = x.records[x.stored];
        clearRecord(r);
        fillFromLegacyRecord(r, legacy);
    }
    ++x.stored;
    x.success = true;
    return x.stored >= x.requested ? Next::stop : Next::wait;
}

CSearchSocket::Next CSearchSocket::handleCommand(Exchange& x, const uint8_t* data, size_t size) {
    const int op = x.operation;
    SearchFrameHeader header;
    std::string_view body;
    if (op == 226) {
        if (!isFramed(data, size)) return Next::wait;
        const FrameCheck check = readFrame(data, size, header, body);
        if (check == FrameCheck::checksumError) return Next::stop;
        if (check != FrameCheck::ok) return Next::wait;
        // The header's MAC is not looked at, but a reply whose body names another device is
        // not the answer to this command.
        const std::string named = bodyValue(body, "MAC");
        // A body with no readable MAC, or an all-zero one, is accepted; only a different, nonzero
        // MAC is passed over. The comparison needs the request's header, so it comes before the
        // reply replaces it.
        uint8_t replyMac[6] = {}, none[6] = {};
        if (parseMac(named, replyMac) && std::memcmp(replyMac, none, 6) != 0 &&
            std::memcmp(replyMac, x.frame->header.mac, 6) != 0)
            return Next::wait;
        x.frame->header = header;
        x.frame->body = std::string(body);
        x.success = true;
        return Next::stop;
    }
    if (op == 29 && isFramed(data, size)) {
        // For command 29 a framed datagram ends the exchange either way; one that fails these
        // checks leaves success false.
        if (readFrame(data, size, header, body, kFramePrefix) == FrameCheck::ok && header.kind == 29 &&
            header.result != 0) {
            copyField(x.legacy->address, bodyValue(body, "IPAddress"));
            x.legacy->port = static_cast<uint16_t>(std::atoi(bodyValue(body, "Port").c_str()));
            x.success = true;
        }
        return Next::stop;
    }
    if (size > kLegacySize) return op == 29 ? Next::stop : Next::wait;
    if (data[16] != op) return Next::stop;
    // The result is signed: byte 221 reads as -35, a refusal.
    const int8_t result = static_cast<int8_t>(data[17]);
    if (op == 26 && result == 0) return Next::wait;  // not an answer yet
    if (op == 27) {
        *x.legacy = legacyRecordFromReply(data, size);
        vm_log("ZKV_SRH_ID_GET_PORTMAPPING: result=%d, port=%d\n", x.legacy->result, x.legacy->port);
        x.success = true;
        return Next::stop;
    }
    // A nonzero result, refusals included, replaces the request record, which is how SetDevice
    // gets the code. With 0 the values sent stay.
    if (result != 0) *x.legacy = legacyRecordFromReply(data, size);
    // Here a result of 0 already counts as success, but listening goes on for a nonzero one. If
    // none comes in time, Run still answers true.
    if (op == 6 || op == 7 || op == 29) {
        x.success = true;
        return result != 0 ? Next::stop : Next::wait;
    }
    x.success = result >= 1;
    return Next::stop;
}

// For a search, `total` starts at `stored` and the call succeeds once the request is out, even
// when no camera answers. A camera set succeeds only when the first reply carries the accepting
// Msg_code.
bool CSearchSocket::RunXml(int operation, SearchDeviceRecord* records, int requested, int stored, int& total,
                           const SearchLegacyRecord* set) {
    total = stored;
    const int fd = openUdp();
    if (fd < 0) return false;
    if (!enableBroadcast(fd)) {
        close(fd);
        return false;
    }
    std::string request;
    if (operation == 227) {
        request = xmlSetText(*set);
        if (request.size() >= kXmlBuffer) request.resize(kXmlBuffer - 1);
        vm_log("Run2 set data=%s\n", request.c_str());
    } else {
        request = xmlSearchText();
    }
    const bool sent = sendBroadcast(fd, request.data(), request.size(), kXmlPort);
    if (operation != 227) vm_log("BroadCast Run2 sendlen=%d\n", sent ? static_cast<int>(request.size()) : -1);
    if (!sent) {
        close(fd);
        return false;
    }
    const int wait = operation == 227 ? 5 : 1;
    const compat::Nanos start = compat::now();
    std::vector<char> buffer(kXmlBuffer);
    bool success = operation != 227;
    for (;;) {
        if (operation != 227 && total >= requested) break;
        // A set leaves the loop at its first datagram or after 5 s of silence, so in practice this
        // limit bounds the search: a camera heard at 1.9 s allows one more wait, until 2.9 s.
        if (compat::now() - start >= seconds(2)) {  // more than one whole second
            vm_log("BroadCast Run2 exit1");
            break;
        }
        if (compat::waitFd(fd, POLLIN, compat::now() + seconds(wait)) <= 0) {
            vm_log("BroadCast Run2 exit2");
            break;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        const ssize_t n = recv(fd, buffer.data(), buffer.size() - 1, 0);
        if (operation == 227) {
            // The first datagram decides; a failed read is a refusal, not an acceptance.
            success = n > 0 && xmlAttribute(std::string_view(buffer.data(), static_cast<size_t>(n)), "Msg_code") == "4";
            break;
        }
        if (n < 0) break;
        const std::string_view text(buffer.data(), static_cast<size_t>(n));
        if (xmlAttribute(text, "Msg_code") != "3") continue;
        const std::string mac = xmlAttribute(text, "MacAddress");
        if (mac.empty()) continue;
        bool known = false;
        // A camera is a repeat when its MAC occurs anywhere in the text of a record, including
        // those Run stored before. Records without text are passed over.
        for (int i = 0; i < total && !known; ++i)
            known = records[i].text && std::strstr(records[i].text, mac.c_str());
        if (known) continue;
        SearchDeviceRecord& r = records[total];
        clearRecord(r);
        r.xml = 1;
        // A camera is counted only once its text is held; if that fails, the search ends with
        // those found so far.
        if (!setRecordText(r, text)) break;
        ++total;
    }
    close(fd);
    return success;
}

// Which fields go into the request depends on the operation: 27 and 29 take only MAC and account,
// a camera set takes the title but no account, and the others add the network type and, with short
// account texts, the addresses.
void legacyFromRecord(SearchLegacyRecord& l, const SearchDeviceRecord& r, int operation) {
    l = SearchLegacyRecord{};
    copyField(l.mac, r.mac);
    if (operation == 227) {
        copyField(l.name, r.networkType);
        copyField(l.param, r.title);
    } else {
        // The 16-byte account fields take 16 characters unterminated; a longer text is cut and
        // leaves the address fields empty.
        std::memcpy(l.user, r.user, std::min<size_t>(strnlen(r.user, sizeof r.user), sizeof l.user));
        std::memcpy(l.password, r.password, std::min<size_t>(strnlen(r.password, sizeof r.password), sizeof l.password));
        if (operation == 27 || operation == 29) return;
        copyField(l.name, r.networkType);
        // In these two requests the result byte carries the record's command.
        if (operation == 24 || operation == 26) l.result = static_cast<int8_t>(r.command);
        if (strnlen(r.user, sizeof r.user) > 16 || strnlen(r.password, sizeof r.password) > 16) {
            std::memcpy(l.block, r.ddns, sizeof l.block);
            return;
        }
    }
    copyField(l.address, r.ip);
    copyField(l.netmask, r.netmask);
    copyField(l.gateway, r.gateway);
    copyField(l.dns, r.dns);
    l.port = static_cast<uint16_t>(r.port);
    std::memcpy(l.block, r.ddns, sizeof l.block);
}

}  // namespace

int CDeviceSearch::Search(SearchDeviceRecord* records, int count, int operation) {
    if (count > 1024 || count < 0 || !records || (operation != 1 && operation != 224 && operation != 225)) return 0;
    std::vector<SearchLegacyRecord> legacy(operation == 1 ? static_cast<size_t>(count) : 0);
    Exchange x;
    x.operation = operation;
    x.records = records;
    x.legacy = legacy.data();
    // A query for one MAC fills one record, whatever count says.
    x.requested = operation == 225 ? 1 : count;
    if (x.requested == 0) return 0;
    CSearchSocket worker(bSearchXml);
    if (!worker.Run(x)) return 0;
    int n = x.stored;
    if (operation == 1 && count > 0 && n > 0) {
        int converted = 0;
        for (int i = 0; i < n; ++i) {
            // Operation 1 stores replies as they come, repeats included, and they are dropped
            // here: 5 replies with 2 from the same MAC give 4 records.
            if (macStored(records, converted, legacy[static_cast<size_t>(i)].mac)) continue;
            clearRecord(records[converted]);
            fillFromLegacyRecord(records[converted], legacy[static_cast<size_t>(i)]);
            ++converted;
        }
        n = converted;
    }
    return std::min(n, count);
}

int CDeviceSearch::SetDevice(SearchDeviceRecord* record, int operation) {
    if (!record) return 0;
    CSearchSocket worker(0);
    if (operation == 226) {
        SearchFrame frame;
        parseMac(record->mac, frame.header.mac);
        frame.header.command = static_cast<uint8_t>(record->command & 0xFF);
        const int command = frame.header.command;
        Exchange x;
        x.operation = 226;
        x.frame = &frame;
        // Command 2 builds its body from the record's fields; 3 to 6 and 8 to 12 send the record's
        // text. Another command, or a record without text, goes out with an empty body.
        if (command == 2) frame.body = command2Body(*record);
        else if (((command >= 3 && command <= 6) || (command >= 8 && command <= 12)) && record->text)
            frame.body = record->text;
        if (frame.body.size() > kMaxRequestBody) frame.body.resize(kMaxRequestBody);
        if (command == 12) x.contentWait = record->option;
        if (!worker.Run(x)) return 0;
        // The frame now holds the reply, and its result replaces the command that was sent. A
        // return of 1 therefore means that the device answered, and record->command tells with
        // what result.
        record->command = frame.header.result;
        if (frame.header.command == 12) {
            // The answer to command 12 ends up in the record's text. Without usable content the
            // text is freed and command is 0, though the call still returns 1.
            std::string content;
            record->command = commandContent(frame.body, content);
            if (record->command == 0 || !setRecordText(*record, content)) {
                freeRecordText(*record);
                record->command = 0;
            }
        } else {
            copyField(record->ddns, frame.body);
        }
        return 1;
    }
    SearchLegacyRecord legacy{};
    legacyFromRecord(legacy, *record, operation);
    if (operation == 227) {
        int total = 0;
        return worker.RunXml(227, nullptr, 1, 0, total, &legacy) ? 1 : 0;
    }
    if (!((operation >= 2 && operation <= 7) || (operation >= 24 && operation <= 27) || operation == 29)) return 0;
    Exchange x;
    x.operation = operation;
    x.legacy = &legacy;
    const bool ok = worker.Run(x);
    // A refusal's result byte (-35: a wrong account) is the caller's answer too; without a
    // reply the byte sent stays.
    if (operation == 26) record->command = legacy.result;
    if (!ok) return 0;
    if (operation == 27) {
        record->command = legacy.result;
        record->port = legacy.port;
        // An empty block leaves the record's earlier ddns text in place.
        if (legacy.block[0]) copyField(record->ddns, reinterpret_cast<const char*>(legacy.block));
    }
    if (operation == 29) {
        copyField(record->ip, legacy.address);
        record->port = legacy.port;
    }
    return 1;
}
