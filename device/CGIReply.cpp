/*
 * Waits on a device socket with bounded waits to read and write it, then turns a raw reply into a
 * decision: parse the body, retry, or give back a result code. Text replies go through
 * mapReplyStatus and downloads through checkDownloadHeader; both find the body with headerEnd and
 * report its offset. refineResult then adjusts a parsed result by code texts found in the body. No
 * state is kept between calls, but after a failed write the caller can read the cause from errno.
 */
#include "device/CGIReply.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "compat/Poll.h"
#include "device/CGIParseUtil.h"

namespace device {

int socket_read_timeout(int fd, char* buffer, int size, int ms) {
    for (;;) {
        // The deadline is set anew on each pass, so `ms` bounds one wait and not the whole call:
        // with 500, a read interrupted after 400 ms starts another full 500.
        compat::Nanos deadline = ms > 0 ? compat::now() + std::chrono::milliseconds(ms) : compat::Nanos::max();
        int ready = compat::waitFd(fd, POLLIN, deadline);
        if (ready <= 0) return 0;  // time-out or a failed wait
        // POLLHUP and POLLERR go on to read(), which tells a closed connection (0) from an error
        // (-1).
        if (!(ready & (POLLIN | POLLHUP | POLLERR))) return 0;
        // A negative size becomes 0 here; cast directly to size_t it would turn into a huge
        // length.
        ssize_t n = read(fd, buffer, static_cast<size_t>(size > 0 ? size : 0));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return 0;
        // A wake-up without data waits again. With size below 1 the same errors end in 0, so such
        // a call cannot loop.
        if ((errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && size >= 1) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -1;
    }
}

// False may leave part of `data` already sent, and the count is not reported, so the stream cannot
// be resumed from here. Empty data answers true without touching the socket.
bool socket_write_all(int fd, const char* data, size_t size, int ms, size_t chunk) {
    size_t sent = 0;
    while (sent < size) {
        compat::Nanos deadline = ms > 0 ? compat::now() + std::chrono::milliseconds(ms) : compat::Nanos::max();
        int ready = compat::waitFd(fd, POLLOUT, deadline);
        // errno is set for the caller: ETIMEDOUT for a time-out, EPIPE for a broken socket. After
        // a failed wait (negative) it stays as waitFd left it.
        if (ready <= 0 || (ready & (POLLERR | POLLNVAL))) {
            if (ready == 0) errno = ETIMEDOUT;
            if (ready > 0) errno = EPIPE;
            return false;
        }
        size_t want = size - sent;
        // A chunk of 0 means no cap. With 2500 bytes and a chunk of 1024 the sends ask for 1024,
        // 1024 and 452, provided each is taken whole.
        if (chunk && want > chunk) want = chunk;
        // MSG_NOSIGNAL makes a closed peer show as an EPIPE error; SIGPIPE would end the process
        // by default.
        ssize_t n = send(fd, data + sent, want, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The whole reply is searched, so a match in the body counts as much as one in a header, and the
// charset mark alone is enough.
bool isFamilyReply(std::string_view reply) {
    return contains(reply, "korvel") || contains(reply, "Korvel") || contains(reply, "KORVEL") ||
           contains(reply, "Tarvond") || contains(reply, "charset=ISO-8859-1");
}

size_t headerEnd(std::string_view reply) {
    size_t at = reply.find("\r\n\r\n");
    // For "HTTP/1.1 200 OK" followed by the blank line the match is at 15 and the answer 19. With
    // no body the offset equals the reply's size.
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

long long contentLength(std::string_view header) {
    size_t at = std::string_view::npos;
    for (const char* name : {"Content-Length:", "content-length:", "CONTENT-LENGTH:"}) {
        at = header.find(name);
        if (at != std::string_view::npos) break;
    }
    if (at == std::string_view::npos) return -1;
    // All three spellings are 15 characters long with the colon, so one offset serves whichever
    // was found.
    std::string_view value = header.substr(at + 15);
    value = value.substr(0, value.find("\r\n"));
    if (value.size() > 127) return -1;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // A sign or a letter is refused here, which keeps -1 apart from an announced length: " 5120"
    // gives 5120, "-5" gives -1.
    if (value.empty() || value[0] < '0' || value[0] > '9') return -1;
    return leadingNumber(value);
}

StatusResult mapReplyStatus(const StatusInput& in) {
    StatusResult r;
    const bool talk = in.category == 14;
    const bool entryDirect = in.hasEntry && in.conDirect;
    // Fills in either `retry` or `code`. On a retry `code` stays 0, so the caller must look at
    // `retry` first.
    auto retryOr = [&](bool canRetry, int code) {
        if (canRetry) r.retry = true;
        else r.code = code;
        return r;
    };
    size_t lineEnd = in.reply.find_first_of("\r\n");
    if (in.reply.empty() || lineEnd == std::string_view::npos) return retryOr(entryDirect && !talk, -7);

    if (talk && in.webServerID == 65533) {
        // A lightweight camera's talk reply has no usable status line.
        if (contains(in.reply, "0") && containsNoCase(in.reply, "ok") && in.action == 23) {
            r.acceptedTalk = true;
            return r;
        }
        r.code = -20;
        return r;
    }
    // Only the first line is kept, so a "200" in a later header cannot match. The lower-case copy
    // lets "OK" and "Unauthorized" match in any case.
    const std::string status = lowerCopy(in.reply.substr(0, std::min<size_t>(lineEnd, 204799)));
    const bool family = isFamilyReply(in.reply);
    if (contains(status, "200") && contains(status, "ok")) {
        size_t body = headerEnd(in.reply);
        // Without the blank line there is no body offset to report, so a 200 with unfinished
        // headers is not parsed.
        if (body == std::string_view::npos) return retryOr(!talk && entryDirect, -1);
        r.parse = true;
        r.bodyOffset = body;
        return r;
    }
    if (contains(status, "401") && contains(status, "unauthorized")) {
        if (family) return retryOr(entryDirect && in.entryDeviceKind != 0, -2);
        return retryOr(entryDirect, in.category == 39 ? -1 : -2);
    }
    if (contains(status, "403") && contains(status, "forbidden")) {
        // Only category 0 can retry after a 403; the others end in -63 at once.
        if (in.category != 0) {
            r.code = -63;
            return r;
        }
        return retryOr(entryDirect && (!family || in.entryDeviceKind != 0), -26);
    }
    if (contains(status, "208")) {
        r.code = -34;
        return r;
    }
    // Whatever is left is some other status. "404 Not Found" gives -20 for category 5, and for
    // category 0 a retry or, without a direct entry and outside the family, -1.
    if (in.category != 0) {
        r.code = -20;
        return r;
    }
    if (family) return retryOr(entryDirect && in.entryDeviceKind != 0, -20);
    return retryOr(entryDirect, -1);
}

DownloadHeader checkDownloadHeader(std::string_view reply, bool snapshot, int d1Preview) {
    DownloadHeader h;
    size_t end = headerEnd(reply);
    if (end == std::string_view::npos) {
        h.code = -7;
        return h;
    }
    std::string_view header = reply.substr(0, end);
    const long long length = contentLength(header);
    // These checks run before the status line is read, so only a snapshot that passes them gets a
    // code from its status.
    if (snapshot) {
        if (length < 200 || length > 1530880) {
            h.code = -7;
            return h;
        }
        std::string lowerHeader = lowerCopy(header);
        size_t type = lowerHeader.find("content-type:");
        if (type != std::string::npos) {
            // The lower-case copy has the same offsets as the original, so a position found in one
            // cuts the other. A missing type is accepted.
            std::string_view value = header.substr(type, header.find("\r\n", type) - type);
            if (!contains(value, "jpeg") && !contains(value, "Jpeg") && !contains(value, "JPEG")) {
                h.code = -7;
                return h;
            }
        }
    }
    // The status is the text between the first two spaces: in "HTTP/1.1 200 OK" they are at 8 and
    // 12, which leaves 3 characters. A longer token than 7 leaves status 0 and fails.
    size_t first = header.find(' ');
    size_t second = first == std::string_view::npos ? first : header.find(' ', first + 1);
    int status = 0;
    if (second != std::string_view::npos && second - first - 1 <= 7) status = atoi32(header.substr(first + 1, second - first - 1));
    if (status != 200) {
        h.code = snapshot && status == 401 && d1Preview == 1 ? -95 : -7;
        return h;
    }
    if (length < 1) {
        h.code = -7;
        return h;
    }
    h.code = 1;
    h.length = length;
    h.bodyOffset = end;
    return h;
}

// Categories 0, 2, 3, 4 and 17 replace any result when their text is found; the later rules touch
// only a result of 0.
int refineResult(int category, int action, int ruleCmdIdx, int ruleType, int result, std::string_view body) {
    auto has = [&](std::string_view s) { return containsNoCase(body, s); };
    if (category == 0) return has("-9") && has("Permission denied") ? -64 : result;
    if (category == 2 || category == 4 || category == 17 || (category == 3 && action == 1))
        return has("-86") ? -27 : result;
    if (category == 3 && action == 8) return has("-7") ? -26 : result;
    if (category == 5 && action == 11) return result == 0 ? -9 : result;
    if ((category == 5 && action == 10) || (category == 32 && (action == 39 || action == 58 || action == 59)))
        return result == 0 && has("-49") ? -49 : result;
    // A 0 never survives here: it becomes -29 when the body holds "-54", else -8.
    if (category == 8 && action == 16) return result == 0 ? (has("-54") ? -29 : -8) : result;
    if (category == 29 && action == 0 && ruleCmdIdx == 3 && (ruleType == 2 || ruleType == 3))
        return result == 0 && has("-93") ? -93 : result;
    return result;
}

bool bodyIsUTF8(int category, int action) {
    return action == 45 || action == 75 || action == 80 || action == 83 || action == 95 ||
           (category == 29 && action == 0) || (category == 15 && action == 0) || category == 41 ||
           (category == 34 && action == 37);
}

// The lead byte gives the number of following bytes and the top bits, then each follower adds six.
// E2 82 AC starts at 2, becomes 0x82 and ends as 0x20AC. Empty text is valid.
bool validUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte needed, so a sequence cut off at the end fails
        // before it is read past.
        if (i + static_cast<size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Refuses a value written longer than needed (C0 80 decodes to 0 in two bytes), values
        // above 0x10FFFF and the surrogate range.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

}  // namespace device
