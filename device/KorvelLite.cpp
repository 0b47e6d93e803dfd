/*
 * Turns a command code into an HTTP request to a camera, sends it, and turns the reply into a
 * result code plus changes to the entry. Both request operations take the same path: the account
 * is copied out of the entry, liteRequest builds the request, urlRequest converts it for the
 * loader, and liteReply200 or liteReplyStatus judges the answer. Reply parsing never touches the
 * entry; it fills a LiteEffect, which apply writes back on the calling thread. One operation
 * blocks inside the session, the other polls a state it shares with its completion handler for a
 * limited time.
 */
#include "device/KorvelLite.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/CGIRequest.h"
#include "kit/URLSession.h"

namespace device {
namespace {

// Folds ASCII letters only, so matching does not depend on the locale and bytes above 127 compare
// as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty key finds nothing rather than matching at 0. The loop adds the key size to i instead of
// subtracting it from the text size, so the unsigned arithmetic cannot wrap.
size_t findNoCase(std::string_view text, std::string_view key, size_t from = 0) {
    if (key.empty() || text.size() < key.size()) return std::string_view::npos;
    for (size_t i = from; i + key.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < key.size() && lower(text[i + j]) == lower(key[j])) ++j;
        if (j == key.size()) return i;
    }
    return std::string_view::npos;
}

// Works character by character into a new string, so the ampersand of an inserted entity is not
// escaped again: a&b becomes a&amp;b.
std::string xmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Touches spaces only, so percent sequences already in the URL are not encoded a second time.
std::string spacesEncoded(std::string_view url) {
    std::string out;
    for (char c : url) {
        if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

// Both tags must stand on the same line; an opening tag on one line and its closing tag on the
// next do not count. A last line without a newline is still examined before the loop ends.
bool hasUidLine(std::string_view body) {
    while (!body.empty()) {
        size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (containsNoCase(line, "<uid>") && containsNoCase(line, "</uid>")) return true;
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return false;
}

kit::URLRequest urlRequest(const LiteRequest& r) {
    kit::URLRequest u;
    u.url = r.url;
    u.httpMethod = r.method;
    if (!r.authorization.empty()) u.headers.emplace_back("Authorization", r.authorization);
    if (r.closeConnection) u.headers.emplace_back("Connnection", "Close");
    u.httpBody = r.body;
    return u;
}

LiteAccount accountOf(const CGIEntry& entry) {
    // Filled by position, and all six fields are strings, so the order must follow the declaration
    // of LiteAccount; a swapped pair would still compile.
    return LiteAccount{entry.ipAddress(), entry.port(), entry.userName(), entry.password(), entry.userEncrypt(),
                       entry.passwordEncrypt()};
}

// An optional left unset means the reply said nothing about that value, and the entry keeps what
// it had.
void apply(CGIEntry& entry, const LiteEffect& effect) {
    if (effect.loginData) entry.setLoginCGIData(*effect.loginData);
    if (effect.rtspPort) entry.setRtspPort(*effect.rtspPort);
    if (effect.permitRecord) entry.setBPermitRecord(*effect.permitRecord);
}

}  // namespace

std::string liteSoapEnvelope(std::string_view userEncrypt, std::string_view passwordEncrypt, std::string_view param) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + std::string(kLiteSoapNamespace) +
           "\"><soap:Header> <userid>" + xmlEscape(userEncrypt) + "</userid> <passwd>" + xmlEscape(passwordEncrypt) +
           "</passwd></soap:Header><soap:Body>" + std::string(param) + "</soap:Body></soap:Envelope>";
}

LiteRequest liteRequest(int command, const LiteAccount& a, std::string_view param, unsigned random) {
    LiteRequest r;
    const std::string base = "http://" + a.ipAddress + ":" + a.port;
    switch (command) {
    case kLiteLogin: r.url = base + "/ipcLogin"; break;
    case kLiteMediaStreamConfig: r.url = base + "/getMediaStreamConfig"; break;
    case kLiteZoomTele: r.url = base + "/setPTZCmd?random=" + std::to_string(random); break;
    case kLiteSystemVersion: r.url = base + "/getSystemVersionInfo"; break;
    case kLiteUserID:
        r.url = base + "/cgi-bin/getuid?username=" + urlQueryEncode(a.userName) + "&password=" + urlQueryEncode(a.password);
        break;
    // An unknown command leaves the URL empty, which both callers take as the sign to return 0
    // without sending anything.
    default: return r;
    }
    r.url = spacesEncoded(r.url);
    // The user-id probe carries its account in the query, so it leaves here as a plain GET without
    // a body.
    if (command == kLiteUserID) return r;
    if (command == kLiteLogin) {
        // The login sends the account twice: plain in the Basic header and enciphered in the SOAP
        // header of the body.
        const std::string encoded = base64Encode(a.userName + ":" + a.password);
        if (!encoded.empty()) r.authorization = "Basic " + encoded;
    }
    if (command == kLiteZoomTele) {
        r.closeConnection = true;
        // The zoom command has a fixed body, so whatever the caller passed as param is replaced.
        param = "<xml><cmd>zoomtele</cmd></xml>";
    }
    r.method = "POST";
    r.body = liteSoapEnvelope(a.userEncrypt, a.passwordEncrypt, param);
    return r;
}

std::optional<std::string_view> liteQuotedValue(std::string_view text, std::string_view key, size_t limit) {
    size_t at = findNoCase(text, key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view after = text.substr(at + key.size());
    size_t open = after.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = after.find('"', open + 1);
    // Positions count from the end of the key. For VideoPort="554" the rest is ="554", the quotes
    // stand at 1 and 5, and the value is 554. With a limit of 21 the closing quote may stand at 20
    // at the latest.
    if (close == std::string_view::npos || close >= limit || close == open + 1) return std::nullopt;
    return after.substr(open + 1, close - open - 1);
}

int liteReply200(int command, std::string_view body, LiteEffect& effect) {
    switch (command) {
    case kLiteZoomTele: return 1;
    case kLiteUserID: return hasUidLine(body) ? 1 : 0;
    case kLiteLogin:
        if (!containsNoCase(body, "<SystemFunction>") || !containsNoCase(body, "</SystemFunction>")) return -7;
        // Keeps the text before the first NUL byte; without one, find returns npos and the whole
        // body is kept.
        effect.loginData = std::string(body.substr(0, body.find('\0')));
        return 1;
    case kLiteMediaStreamConfig: {
        if (!containsNoCase(body, "<MediaStreamConfig>") || !containsNoCase(body, "</MediaStreamConfig>")) return -7;
        auto value = liteQuotedValue(body, "VideoPort", 21);
        if (!value) return -7;
        const long long port = leadingNumber(*value);
        // Accepts 2 to 65535; anything else counts as an unusable reply and leaves the entry's
        // port alone.
        if (port < 2 || port > 65535) return -7;
        effect.rtspPort = static_cast<int>(port);
        return 1;
    }
    case kLiteSystemVersion: {
        if (!containsNoCase(body, "<SystemVersionInfo>") || !containsNoCase(body, "</SystemVersionInfo>")) return -7;
        auto value = liteQuotedValue(body, "fsVersion", 201);
        // Success here means that the model was recognised as the one that may not record. Any
        // other model gives -7 and leaves the permission as it was, so -7 is an ordinary answer to
        // this command.
        if (!value || value->find(kLiteNoRecordModel) == std::string_view::npos) return -7;
        effect.permitRecord = false;
        return 1;
    }
    default: return 0;
    }
}

// The same status can differ by command: 400 gives -2 for the user-id probe but -20 for a login.
int liteReplyStatus(int command, long status) {
    if (status == 401 || status == 403 || (status == 400 && command == kLiteUserID)) return -2;
    return -20;
}

}  // namespace device

using namespace device;

// Holds the calling thread until the session answers or fails, with a 15 second timeout set on the
// request. Returns 0 for a null entry, an unknown command or a transport failure.
int CGICommand::httpRequestForKorvelLiteBlock(CGIEntry* addrItem, int command, std::string_view param) {
    if (!addrItem) return 0;
    LiteRequest r = liteRequest(command, accountOf(*addrItem), param, static_cast<unsigned>(std::rand()));
    if (r.url.empty()) return 0;
    kit::URLRequest request = urlRequest(r);
    request.timeoutInterval = std::chrono::seconds(15);
    kit::URLResult result = kit::URLSession::shared().sendSynchronousRequest(std::move(request));
    if (result.error || result.response.statusCode == 0) return 0;
    if (result.response.statusCode != 200) return liteReplyStatus(command, result.response.statusCode);
    LiteEffect effect;
    int code = liteReply200(command, result.data, effect);
    // Needs no check of the code, because the effect stays empty unless the reply was accepted.
    apply(*addrItem, effect);
    return code;
}

// Sends through a data task and waits for its handler by polling. It refuses the system version
// command, which only the blocking variant carries out.
int CGICommand::httpRequestForKorvelLite(CGIEntry* addrItem, int command, std::string_view param) {
    if (!addrItem || command == kLiteSystemVersion) return 0;
    LiteRequest r = liteRequest(command, accountOf(*addrItem), param, static_cast<unsigned>(std::rand()));
    if (r.url.empty()) return 0;
    kit::URLRequest request = urlRequest(r);
    request.cachePolicy = kit::URLCachePolicy::ReloadIgnoringLocalCacheData;

    // Each call has its own done flag and result, so overlapping calls never see each other's.
    struct State {
        std::mutex lock;
        bool done = false;
        int result = 0;
        LiteEffect effect;
    };
    // Shared ownership lets a handler that runs after this call has returned still write to live
    // memory. The handler captures no pointer to the entry for the same reason.
    auto state = std::make_shared<State>();
    kit::URLSession session;
    auto task = session.dataTask(std::move(request), [state, command](const kit::URLResult& reply) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (reply.error) {
            vm_log_warning("httpRequestForKorvelLite: dataTaskWithRequest error: %s", reply.error.message.c_str());
            // Other transport errors leave the result at its initial 0.
            if (reply.error.code == kit::URLErrorCode::NetworkConnectionLost) state->result = -20;
        } else {
            const long status = reply.response.statusCode;
            state->result = static_cast<int>(status);
            vm_log_warning("httpRequestForKorvelLite: httpResponse.statusCode=%ld", status);
            if (status == 200) {
                if (command == kLiteZoomTele) state->result = 1;
                else if (command == kLiteUserID) {
                    // A 200 reply without an id keeps the status stored above, so this operation
                    // returns 200 where the blocking one returns 0.
                    if (liteReply200(command, reply.data, state->effect) == 1) state->result = 1;
                } else {
                    state->result = liteReply200(command, reply.data, state->effect);
                }
            } else {
                state->result = liteReplyStatus(command, status);
            }
        }
        // Set last and under the lock, so a waiter that sees it also sees the finished result and
        // effect.
        state->done = true;
    });
    task->resume();
    // Checks 80 times with 100 ms between, so about 8 seconds. The sleep lies outside the locked
    // scope, or the handler could not get in to report.
    auto waitDone = [&state] {
        for (int i = 0; i < 80; ++i) {
            {
                std::lock_guard<std::mutex> guard(state->lock);
                if (state->done) return true;
            }
            compat::sleepMs(100);
        }
        std::lock_guard<std::mutex> guard(state->lock);
        return state->done;
    };
    // After a timeout the task is cancelled and its handler gets a second round of the same
    // length, so the call can last about 16 seconds. A reply that arrives in that time still
    // counts.
    if (!waitDone()) {
        task->cancel();
        waitDone();
    }
    // The lock is needed even now, since a handler that missed both rounds may still be writing.
    std::lock_guard<std::mutex> guard(state->lock);
    apply(*addrItem, state->effect);
    return state->result;
}
