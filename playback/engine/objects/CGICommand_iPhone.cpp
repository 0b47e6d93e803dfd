/*
 * Carries one recorder query from its request block to a parsed result. The entry call takes the
 * lock, gets a socket from UtilityPB, builds the GET text, reads the reply into a bounded buffer
 * and turns its status line into a PBStatus. A 200 body then goes line by line to the parser of
 * its category, which writes through the pointer held in the variant. The parsers take category
 * and action from cmdInfo, so that copy must be set before a reply is handled. Two statuses,
 * kError and kIllegalUser, reach the device model, which may supply a new address or login for one
 * resend.
 */
#include "playback/engine/objects/CGICommand_iPhone.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/Poll.h"
#include "compat/Url.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBText.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/widgets/Categories.h"
#include "stream/readers/ZKVRequest.h"

namespace {

constexpr size_t kPathMax = 255, kQueryMax = 1023, kAuthMax = 71;
constexpr size_t kKeyMax = 127, kValueMax = 2047, kDayListMax = 127, kMinListMax = 511;
constexpr auto kReadWait = std::chrono::seconds(10);
constexpr auto kReplyDeadline = std::chrono::seconds(120);

const char* kUserAgent = "KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)";

// Also called with "***" for both credentials, to log a line of the same shape as the one sent.
std::string loginPath(int oemStyle, const std::string& user, const std::string& password) {
    const std::string credentials = "Username=" + user + "&Password=" + password;
    switch (oemStyle) {
        case 3: return "/Login2.cgi?" + credentials + "&Oemname=Velko";
        case 4: return "/Login2.cgi?" + credentials + "&Oemname=Pelmar";
        case 5: return "/Login2.cgi?" + credentials + "&Oemname=DURVAX";
        case 6: return "/Login.cgi?" + credentials + "&Oemname=QomaDVR";
        case 2: return "/Login.cgi?" + credentials + "&Oemname=KorvelDVR";
        default: return "/Login.cgi?" + credentials;
    }
}

// "1 2 3" or "1,2,3" for channels 1..n.
std::string channelList(int n, char separator) {
    std::string out;
    // The length test ends the loop early for a huge count, since the query is cut to kQueryMax
    // anyway.
    for (int ch = 1; ch <= n && out.size() <= kQueryMax; ++ch) {
        if (ch > 1) out += separator;
        out += std::to_string(ch);
    }
    return out;
}

// Three numbers are passed whatever the format uses; snprintf ignores surplus arguments, so a
// month format can be given 0 as its day.
std::string formatDate(const char* fmt, int a, int b, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a closed peer an error return here instead of a SIGPIPE, which by default ends the
// process.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Reads until the peer closes, the body announced by Content-Length is whole, 10 s pass without
// data or the buffer would overflow. Answers 1, or -6 when nothing came, the reply does not fit
// its buffer, its body stops short of its length or the whole reply takes more than 120 s (a
// device dripping bytes must not hold a search for ever).
int readReply(int fd, size_t capacity, int category, std::string& out) {
    out.clear();
    char chunk[16384];
    const compat::Nanos deadline = compat::now() + kReplyDeadline;
    for (;;) {
        // Tested before each wait: on a connection kept alive the peer need not close after the
        // body, and waiting on would cost the full 10 s. With a negative length there is nothing
        // to compare, so reading goes on until close or silence.
        if (const size_t end = ZKV::headerEnd(out); end != std::string::npos) {
            const long long length = ZKV::contentLength(std::string_view(out).substr(0, end));
            if (length >= 0 && (long long)(out.size() - end) >= length) break;
        }
        const compat::Nanos now = compat::now();
        if (now >= deadline) {
            vm_log_warning("???Read CGI(%d) reply passed its overall deadline", category);
            return PBStatus::kIO;
        }
        // The wait is cut to the time left: 115 s into a reply it lasts at most 5 s, not 10.
        int ready = compat::waitFd(fd, POLLIN, std::min(now + kReadWait, deadline));
        if (ready < 0) break;
        if (ready == 0) {
            if (compat::now() >= deadline) continue;  // reported above
            break;
        }
        // One byte more than the capacity may be read, which tells a full buffer from an
        // overflowing one. With 2048 bytes held of 2048, room is 1, and a further byte makes 2049
        // and fails below. Room is never 0, which read would answer like a closed peer.
        size_t room = std::min(sizeof chunk, capacity + 1 - out.size());
        ssize_t n = ::read(fd, chunk, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, size_t(n));
        if (out.size() > capacity) {
            vm_log_warning("???Read CGI(%d) reply over its %zu-byte buffer", category, capacity);
            return PBStatus::kIO;
        }
    }
    if (out.empty()) {
        vm_log_warning("???Read CGI(%d) return data error", category);
        return PBStatus::kIO;
    }
    // A body that stops short of its announced length is a lost reply, not a short one.
    if (const size_t end = ZKV::headerEnd(out); end != std::string::npos) {
        const long long length = ZKV::contentLength(std::string_view(out).substr(0, end));
        if (length >= 0 && (long long)(out.size() - end) < length) {
            vm_log_warning("???Read CGI(%d) reply: the body ended before its length", category);
            return PBStatus::kIO;
        }
    }
    return PBStatus::kOK;
}

// Closes the socket on every return path. Code that closes it earlier must set fd to -1, or the
// number, perhaps reused by then, would be closed twice.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The key and value of a body line as "%127[^=]=%2047[^\n]" reads them; false when the line
// lacks either part.
bool splitLine(std::string_view line, std::string_view& key, std::string_view& value) {
    size_t eq = line.find('=');
    // The first "=" ends the key, so the value may hold more of them: "day=1;2&channel=3" gives
    // key "day" and value "1;2&channel=3".
    if (eq == 0 || eq == std::string_view::npos || eq > kKeyMax) return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    value = value.substr(0, std::min(value.size(), kValueMax));
    return !value.empty();
}

// A list value with an optional "&channel=N" as "%<max>[^&]&channel=%d" reads it: the channel
// is 1 when the suffix is missing or unreadable; false when the list part is empty.
bool splitChannel(std::string_view value, size_t listMax, std::string_view& list, int& channel) {
    size_t amp = value.find('&');
    list = value.substr(0, amp);
    if (list.empty()) return false;
    channel = 1;
    // A list over its limit loses its channel too: a day list of 130 characters is cut to 127 and
    // counts for channel 1, whatever suffix follows.
    if (list.size() > listMax) {
        list = list.substr(0, listMax);
        return true;
    }
    if (amp == std::string_view::npos) return true;
    std::string_view rest = value.substr(amp + 1);
    if (rest.substr(0, 8) == "channel=") pbtext::scanInt(rest.substr(8), &channel);
    return true;
}

char lowerHexDigit(int v) { return v == 0 ? '0' : "0123456789abcdef"[v & 15]; }

}  // namespace

size_t pbReplyCapacity(const _tagZKV_PBCGIInfo& info) {
    if (info.iCGICatagoryID == _tagZKV_PBCGIInfo::kLogin) return 10240;
    if (info.iCGICatagoryID == _tagZKV_PBCGIInfo::kNetworkBk && info.iCGIActionID == _tagZKV_PBCGIInfo::kHDD)
        return 2048;
    return 409600;
}

std::string CGICommand_iPhone::requestText(const _tagZKV_PBCGIInfo& info, int oemStyle) const {
    const _tagZKV_REQ_EventRecord& rec = info.parameter.eventRecord_info;
    std::string user = pbtext::cString(info.chUserName), password = pbtext::cString(info.chPassword);
    std::string path, query;
    switch (info.iCGICatagoryID) {
        case _tagZKV_PBCGIInfo::kLogin:
            // Percent-encoded, so "&", "=", "?" or a blank in a password cannot change the request;
            // plain names and passwords go unchanged.
            path = loginPath(oemStyle, compat::percentEncode(user), compat::percentEncode(password));
            break;
        case _tagZKV_PBCGIInfo::kNetworkBk:
            path = info.wWebServerID > 60 ? "/cgi-bin/power/NetworkBk.cgi" : "/cgi-bin/supervisor/NetworkBk.cgi";
            if (info.iCGIActionID == _tagZKV_PBCGIInfo::kHDD) {
                query = "action=query&type=hdd";
            } else {
                // rec.channel is a count, so 3 asks for channels 1 2 3. A day search for March
                // 2024 starts at "2024 03 01 00 00 00"; a minute search puts the wanted day in the
                // third place.
                query = rec.timeType == 1 ? "action=query&type=record_day" : "action=query&type=record_min";
                query += "&hdd_num=255&channel=" + channelList(rec.channel, ' ') + "&start_time=";
                query += rec.timeType == 1 ? formatDate("%d %02d 01 00 00 00", rec.year, rec.month, 0)
                                           : formatDate("%d %02d %02d 00 00 00", rec.year, rec.month, rec.day);
            }
            break;
        case _tagZKV_PBCGIInfo::kEvent:
            path = "/cgi-bin/power/Event.cgi";
            query = "type=MINUTE_OF_DAY&event=" + pbtext::cString(info.parameter.chExtra);
            if (rec.channel > 0) query += "&ch=" + channelList(rec.channel, ',');
            query += "&start_time=" + formatDate("%d %02d %02d", rec.year, rec.month, rec.day);
            break;
        default: break;
    }
    path.resize(std::min(path.size(), kPathMax));
    // Cut before the blanks are escaped, so a "%20" can never be split; the escaped query may be
    // longer than kQueryMax.
    query.resize(std::min(query.size(), kQueryMax));
    if (!query.empty()) {
        if (path.empty() || path.back() != '?') path += '?';
        std::string escaped;
        for (char c : query) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        query = std::move(escaped);
    }
    std::string pair = user + ":" + password;
    pair.resize(std::min(pair.size(), kAuthMax));
    return "GET " + path + query + " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: " + kUserAgent +
           "\r\nHost: " + pbtext::cString(info.chIPAddr) + ":" + pbtext::cString(info.chPort) +
           "\r\nConnection: Keep-Alive\r\nAuthorization: Basic " + base64EncodeLines(pair, false) + "\r\n\r\n";
}

int CGICommand_iPhone::Socket_Request(_tagZKV_PBCGIInfo& info, PBReturnData returnData) {
    return request(info, returnData, true);
}

int CGICommand_iPhone::request(_tagZKV_PBCGIInfo& info, PBReturnData returnData, bool mayRetry) {
    // The mutex is recursive because the resend calls this method again while the first call still
    // holds it.
    std::lock_guard lock(syncObj);
    _tagZKV_PBLoginInfo* const* login = std::get_if<_tagZKV_PBLoginInfo*>(&returnData);
    const bool canned = info.iCGICatagoryID == _tagZKV_PBCGIInfo::kLogin && login && *login && (*login)->cannedReply;
    UtilityPB& state = UtilityPB::shared();
    FdCloser socket{-1};
    if (!canned) {
        socket.fd = state.socketForConnect();
        if (socket.fd < 0) return Retry_Socket_Request(info, returnData, PBStatus::kError, mayRetry);
    }
    // The parsers work on this copy, so the video format found in a login reply stays out of the
    // caller's block until handleReply accepts the login.
    cmdInfo = info;
    const _tagZKV_REQ_EventRecord& rec = cmdInfo.parameter.eventRecord_info;
    if (cmdInfo.iCGICatagoryID == _tagZKV_PBCGIInfo::kNetworkBk && cmdInfo.iCGIActionID != _tagZKV_PBCGIInfo::kHDD &&
        rec.channel <= 0)
        return PBStatus::kNoChannels;
    const int oemStyle = cmdInfo.iCGICatagoryID == _tagZKV_PBCGIInfo::kLogin ? state.OEMStyle() : 0;
    if (cmdInfo.iCGICatagoryID == _tagZKV_PBCGIInfo::kEvent)
        vm_log("EVENT_CGI: chBody=%s", pbtext::cString(cmdInfo.parameter.chExtra).c_str());
    else if (cmdInfo.iCGICatagoryID == _tagZKV_PBCGIInfo::kNetworkBk)
        vm_log("NETWORKBK_CGI: chBody=type %d action %d", rec.timeType, cmdInfo.iCGIActionID);

    std::string reply;
    if (canned) {
        reply = *(*login)->cannedReply;
    } else {
        const std::string text = requestText(cmdInfo, oemStyle);
        // The log shows the request line without the login's credentials and the Basic value.
        std::string shown = text.substr(0, text.find(' ', 4));
        if (cmdInfo.iCGICatagoryID == _tagZKV_PBCGIInfo::kLogin) shown = "GET " + loginPath(oemStyle, "***", "***");
        vm_log("%s", shown.c_str());
        if (!writeAll(socket.fd, text)) {
            vm_log_warning("???Write CGI(%d) request failed", cmdInfo.iCGICatagoryID);
            return PBStatus::kIO;
        }
        int status = readReply(socket.fd, pbReplyCapacity(cmdInfo), cmdInfo.iCGICatagoryID, reply);
        ::close(socket.fd);
        // The socket is closed before the retry step, which may open another for the resend; -1
        // keeps FdCloser from closing it again.
        socket.fd = -1;
        if (status != PBStatus::kOK) return status;
    }
    vm_log("pReadBuffer=%.*s", int(std::min<size_t>(reply.size(), 2048)), reply.c_str());
    bool direct = false;
    int status = handleReply(reply, info, returnData, &direct);
    return direct ? status : Retry_Socket_Request(info, returnData, status, mayRetry);
}

int CGICommand_iPhone::handleReply(std::string_view reply, _tagZKV_PBCGIInfo& info, PBReturnData returnData,
                                   bool* direct) {
    if (direct) *direct = false;
    // Only the text before the first CR or LF is tested as the status line; a reply without either
    // cannot be judged and skips the retry step.
    size_t eol = reply.find_first_of("\r\n");
    if (eol == std::string_view::npos) {
        if (direct) *direct = true;
        return PBStatus::kNoLineEnd;
    }
    const std::string line = pbtext::lower(reply.substr(0, std::min(eol, kQueryMax)));
    auto has = [&line](std::string_view t) { return line.find(t) != std::string::npos; };
    const bool signature = reply.find("korvel") != std::string_view::npos ||
                           reply.find("charset=ISO-8859-1") != std::string_view::npos;
    const int category = cmdInfo.iCGICatagoryID;
    if (has("200") && has("ok")) {
        size_t blank = reply.find("\r\n\r\n");
        if (blank == std::string_view::npos) {
            if (direct) *direct = true;
            return PBStatus::kError;
        }
        std::string_view body = reply.substr(blank + 4);
        int parsed = ParseCGIData(body, returnData);
        if (category != _tagZKV_PBCGIInfo::kLogin) return parsed == 1 ? PBStatus::kOK : PBStatus::kRefused;
        if (parsed == 1) {
            info.iVideoFmt = cmdInfo.iVideoFmt;
            info.wWebServerID = cmdInfo.wWebServerID;
        }
        // A login refused in its text can still arrive as 200 OK, and ParseCGIData answers 1 for
        // any login body that is not empty, so the refusal is looked for in the text. Both marks
        // must be present.
        const std::string lowered = pbtext::lower(body);
        if (lowered.find("-9") != std::string::npos && lowered.find("permission denied") != std::string::npos)
            return PBStatus::kPermissionDenied;
        return parsed;
    }
    // The signature decides what the retry step replaces: kIllegalUser leads to new credentials,
    // kError to a new address and port.
    if (has("401") && has("unauthorized")) return signature ? PBStatus::kIllegalUser : PBStatus::kError;
    if (has("403") && has("forbidden")) {
        const bool permission = reply.find("permission") != std::string_view::npos &&
                                category == _tagZKV_PBCGIInfo::kNetworkBk;
        return signature || permission ? PBStatus::kForbidden : PBStatus::kError;
    }
    if (has("503")) return PBStatus::kUnavailable;
    return signature ? PBStatus::kFail : PBStatus::kError;
}

int CGICommand_iPhone::Retry_Socket_Request(_tagZKV_PBCGIInfo& info, PBReturnData returnData, int errorCode,
                                            bool mayRetry) {
    if (errorCode != PBStatus::kError && errorCode != PBStatus::kIllegalUser) return errorCode;
    // A resend does not ask again: one question, at most one resend per request.
    if (!deviceInfo || !mayRetry) return errorCode;
    deviceInfo->setCgiErrorCode(errorCode);
    // isCGIRetry is read straight after the code is set, so an answer to it must be in place when
    // setCgiErrorCode returns.
    if (deviceInfo->isCGIRetry) {
        // The new values are written into the caller's block, so later requests made with it use
        // them too.
        if (errorCode == PBStatus::kIllegalUser) {
            pbtext::copy(info.chUserName, deviceInfo->username());
            pbtext::copy(info.chPassword, deviceInfo->passwd());
        } else {
            pbtext::copy(info.chIPAddr, deviceInfo->ipaddress());
            pbtext::copy(info.chPort, deviceInfo->port());
        }
        // false stops the resend from asking again. The flag is cleared after it, so that the next
        // failed request starts with no answer given.
        errorCode = request(info, returnData, false);
        deviceInfo->isCGIRetry = false;
    }
    deviceInfo->setCgiErrorCode(0);
    return errorCode;
}

int CGICommand_iPhone::ParseCGIData(std::string_view body, PBReturnData returnData) {
    if (body.empty()) return 0;
    const int category = cmdInfo.iCGICatagoryID;
    if (category == _tagZKV_PBCGIInfo::kNetworkBk || category == _tagZKV_PBCGIInfo::kEvent) {
        // Both kinds of reply must open with a status such as "0 OK": with the body "0 OK\n" the
        // head is its first four characters and holds both "0" and "ok".
        const std::string head = pbtext::lower(body.substr(0, body.size() > 5 ? 5 : body.size() - 1));
        if (head.find('0') == std::string::npos || head.find("ok") == std::string::npos) return 0;
        if (category == _tagZKV_PBCGIInfo::kNetworkBk && body.size() <= 5) return 1;
    }
    std::vector<std::string_view> lines = pbtext::split(body, '\n');
    // A login body that did not split at line breaks may hold its pairs separated by ";". The list
    // replies are not split so, since there ";" separates days and hours.
    if (category == _tagZKV_PBCGIInfo::kLogin && lines.size() == 1) lines = pbtext::split(body, ';');
    std::string minutes;
    _tagZKV_PBLoginInfo* const* login = std::get_if<_tagZKV_PBLoginInfo*>(&returnData);
    for (std::string_view line : lines) {
        std::string_view key, value;
        if (!splitLine(line, key, value)) continue;
        if (category == _tagZKV_PBCGIInfo::kLogin) {
            ParseLoginCGI(key, value, login ? *login : nullptr);
        } else if (category == _tagZKV_PBCGIInfo::kNetworkBk) {
            if (cmdInfo.iCGIActionID == _tagZKV_PBCGIInfo::kRecord || cmdInfo.iCGIActionID == _tagZKV_PBCGIInfo::kHDD)
                ParseNetworkBKCGI_Normal(key, value, returnData);
        } else if (category == _tagZKV_PBCGIInfo::kEvent) {
            ParseEventCGI(key, value, minutes);
        }
    }
    // The text is handed over only if some minute is marked; otherwise the caller's optional is
    // left as it was.
    if (category == _tagZKV_PBCGIInfo::kEvent && minutes.find('1') != std::string::npos) {
        if (auto* out = std::get_if<std::optional<std::string>*>(&returnData); out && *out) **out = std::move(minutes);
    }
    return 1;
}

void CGICommand_iPhone::ParseLoginCGI(std::string_view key, std::string_view value, _tagZKV_PBLoginInfo* login) {
    const std::string k = pbtext::lower(key), v = pbtext::lower(value);
    if (k == "product-id" || k == "product-id-minor") return;
    if (k == "video-default") {
        // 255 means not yet known, so a format set by the caller or by an earlier line is kept.
        // "mjpg" gives 3, an unlisted name 2.
        if (cmdInfo.iVideoFmt == 255) {
            if (v == "h.264" || v == "h264")
                cmdInfo.iVideoFmt = 1;
            else if (v == "mjpeg" || v == "mjpg" || v == "jpeg")
                cmdInfo.iVideoFmt = 3;
            else
                cmdInfo.iVideoFmt = 2;
        }
        return;
    }
    // Everything below writes to the login record; the format above went to cmdInfo and needs
    // none.
    if (!login) return;
    if (k == "user-level") {
        login->userLevel = v == "power user" ? 1 : v == "user" ? 2 : v == "guest" ? 3 : 0;
    } else if (k == "downloadmethod") {
        int n = 0;
        pbtext::scanInt(value, &n);
        login->downloadMethod = n;
    } else if ((k == "recordstreamsupport" || k == "recordpathsupport") && v == "yes") {
        login->recordStream = 1;
    }
}

// The caller must pass a zeroed record: days are ORed into the mask, and an hour slot counts as
// empty by its first byte.
void CGICommand_iPhone::ParseNetworkBKCGI_Normal(std::string_view key, std::string_view value,
                                                 PBReturnData returnData) {
    const std::string k = pbtext::lower(key);
    if (k == "active" || k == "hdd") {
        if (auto* hdd = std::get_if<_tagZKV_PBHDDInfo*>(&returnData); hdd && *hdd) {
            int n = 0;
            pbtext::scanInt(value, &n);
            (k == "active" ? (*hdd)->active : (*hdd)->hdd) = n;
        }
        return;
    }
    if (k != "day" && k != "min") return;
    _tagZKV_PBRecordInfo* const* recordPtr = std::get_if<_tagZKV_PBRecordInfo*>(&returnData);
    _tagZKV_PBRecordInfo* record = recordPtr ? *recordPtr : nullptr;
    if (!record) return;
    // Set before the list is looked at, so a line such as "day=&channel=2" still counts as an
    // answer: valid 1 with nothing marked means no recordings were listed.
    record->valid = 1;
    std::string_view list;
    int channel = 1;
    if (!splitChannel(value, k == "day" ? kDayListMax : kMinListMax, list, channel)) return;
    if (channel < 1 || channel > kPBRecordChannels) return;
    _tagZKV_PBRecordCH& ch = record->ch[channel - 1];
    std::vector<std::string_view> items = pbtext::split(list, ';');
    if (k == "day") {
        for (std::string_view item : items) {
            int d = 0;
            pbtext::scanInt(item, &d);
            // The list "1;3;31" sets bits 0, 2 and 30, that is 0x40000005. Numbers outside the
            // range are dropped, as a shift by a negative count or by 32 and more is undefined.
            if (d >= 1 && d <= 32) ch.dayMask |= 1u << (d - 1);
        }
        return;
    }
    // The place in the list is the hour: the first item is hour 0, and items past the 24th are
    // dropped.
    for (size_t hour = 0; hour < items.size() && hour < 24; ++hour) {
        std::string_view text = items[hour].substr(0, std::min<size_t>(items[hour].size(), kPBHourTextSize - 1));
        char* slot = ch.hours[hour];
        if (slot[0] == 0) {
            std::memcpy(slot, text.data(), text.size());
            slot[text.size()] = 0;
            continue;
        }
        // A second line for the same channel and hour: OR the two digit by digit.
        const size_t have = std::strlen(slot), len = std::max(have, text.size());
        // Texts are aligned at the left, a missing digit counting as 0: "8" and "14" give "94".
        for (size_t i = 0; i < len; ++i) {
            int a = i < have ? pbHourDigitValue(slot[i]) : 0;
            int b = i < text.size() ? pbHourDigitValue(text[i]) : 0;
            slot[i] = lowerHexDigit(a | b);
        }
        // len is at most 19, as both texts were cut to leave room for the closing 0, so it stays
        // inside the slot.
        slot[len] = 0;
    }
}

// The line's key is not used, so marks from several lines gather in one text. A line may hold
// several pairs joined by "&".
void CGICommand_iPhone::ParseEventCGI(std::string_view, std::string_view value, std::string& minutes) {
    if (minutes.empty()) minutes.assign(kPBEventMinuteTextSize, '0');
    for (std::string_view item : pbtext::split(value, '&')) {
        size_t eq = item.find('=');
        if (eq == std::string_view::npos || item.find('=', eq + 1) != std::string_view::npos) continue;
        std::string_view name = item.substr(0, eq);
        int index = 0;
        if (name.empty() || name[0] != 'd' || !pbtext::scanInt(name.substr(1), &index)) continue;
        unsigned long bits = pbtext::scanHex(item.substr(eq + 1));
        if (bits == 0 || index < 0) continue;
        for (int j = 0; j < 8; ++j) {
            // Bit j of a group is minute 8 * index + j: "d2=05" marks minutes 16 and 18. Group 180
            // starts at 1440, so its bit 7 would be minute 1447, one past the end, and is dropped.
            // long long keeps a large index from overflowing.
            const long long at = 8LL * index + j;
            if ((bits >> j & 1) && at < (long long)kPBEventMinuteTextSize) minutes[size_t(at)] = '1';
        }
    }
}
