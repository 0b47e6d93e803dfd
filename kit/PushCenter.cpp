/*
 * Acts as a local push service: it keeps one device token on disk and hands files from an inbox
 * folder to the application as notifications. Registration reads or makes the token, then posts
 * the outcome to the main run loop. dropPayload writes into the inbox, and a timer or a direct
 * call runs pollInbox, which sorts, checks, removes and delivers what it finds. Callbacks that may
 * outlive the object hold a weak pointer to alive_ and do nothing once it has expired.
 */
#include "kit/PushCenter.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "kit/detail/Fonts.h"
#include "kit/detail/PrivateFiles.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

// The token file holds the token in hex; a little slack for a final newline.
constexpr size_t kTokenFileMax = 2 * PushCenter::kTokenBytes + 16;

// Trailing newlines, carriage returns and spaces are dropped, then exactly 64 hex digits of either
// case must remain. Anything else gives nothing, so a cut file is not taken for a shorter token.
std::optional<std::vector<uint8_t>> parseToken(const std::string& text) {
    std::string hex = text;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
    if (hex.size() != 2 * PushCenter::kTokenBytes) return std::nullopt;
    std::vector<uint8_t> token;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7, which is 167.
        token.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return token;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool randomBytes(uint8_t* out, size_t n) {
    while (n > 0) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // moves on by what it got and tries again on EINTR. After false, errno still holds the
        // reason for loadOrCreateToken.
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// A dropped name: no dot first (those are still being written), no folder part.
bool allowedPayloadName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.size() <= 200;
}

}  // namespace

PushCenter::PushCenter(Application& app, const fs::path& home)
    : app_(app), tokenFile_(home / "push-token"), inbox_(home / "PushInbox") {}

PushCenter::~PushCenter() { stopWatchingInbox(); }

void PushCenter::install() {
    // The registrar stays with the application and captures this object's address, so it first
    // asks the weak pointer whether the object still exists.
    std::weak_ptr<int> alive = alive_;
    app_.setRemoteNotificationRegistrar([this, alive] {
        if (alive.lock()) registerForRemoteNotifications();
    });
}

void PushCenter::requestAuthorization(unsigned options,
                                      std::function<void(bool granted, const std::string& error)> completion) {
    app_.requestNotificationAuthorization(options, std::move(completion));
}

std::optional<std::vector<uint8_t>> PushCenter::loadOrCreateToken(std::string* error) const {
    detail::FileError why;
    auto fail = [&](std::string message) -> std::optional<std::vector<uint8_t>> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (auto text = detail::readPrivateFile(tokenFile_, kTokenFileMax, &why)) {
        if (auto token = parseToken(*text)) return token;
        return fail("push token file " + tokenFile_.string() + " holds no token");
    }
    // Only a missing file leads on to making a new token; after any other read error the kept one
    // may still be there and must not be replaced.
    if (why.code != ENOENT) return fail("push token file " + tokenFile_.string() + ": " + why.message);

    std::vector<uint8_t> token(kTokenBytes);
    if (!randomBytes(token.data(), token.size())) return fail(std::string("no random bytes: ") + std::strerror(errno));
    std::error_code ec;
    fs::create_directories(tokenFile_.parent_path(), ec);
    // Linked into place: when another run made one first, that token stands.
    if (!detail::writePrivateFile(tokenFile_, toHex(token) + "\n", false, &why)) {
        // The token made here is dropped and the call starts over, so the next pass finds the file
        // and returns what it holds.
        if (why.code == EEXIST) return loadOrCreateToken(error);
        return fail("push token file " + tokenFile_.string() + ": " + why.message);
    }
    vm_log("PushCenter: a new device token kept in %s", tokenFile_.c_str());
    return token;
}

void PushCenter::registerForRemoteNotifications() {
    std::string error;
    auto token = loadOrCreateToken(&error);
    std::weak_ptr<int> alive = alive_;
    // The answer is posted even though it is already known, so the application does not get it
    // from inside its own registration call. Token and error move into the closure because this
    // call's locals are gone by then.
    RunLoop::main().post([this, alive, token = std::move(token), error = std::move(error)] {
        if (!alive.lock()) return;
        if (token) {
            app_.deliverDeviceToken(*token);
        } else {
            vm_log_warning("PushCenter: registration failed: %s", error.c_str());
            app_.deliverRegistrationError(error);
        }
    });
}

void PushCenter::startWatchingInbox(compat::Nanos interval) {
    stopWatchingInbox();
    std::error_code ec;
    fs::create_directories(inbox_, ec);
    fs::permissions(inbox_, fs::perms::owner_all, ec);
    std::weak_ptr<int> alive = alive_;
    timer_ = Timer::scheduledWithFirstFire(compat::Nanos(0), interval, [this, alive](Timer&) {
        if (alive.lock()) pollInbox();
    });
}

void PushCenter::stopWatchingInbox() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool PushCenter::reject(const fs::path& file, const std::string& why) {
    std::error_code ec;
    const fs::path rejected = inbox_ / "rejected";
    fs::create_directories(rejected, ec);
    // The rename keeps the file name, so an earlier rejected file of the same name is replaced.
    fs::rename(file, rejected / file.filename(), ec);
    vm_log_warning("PushCenter: %s is no notification (%s)%s", file.filename().c_str(), why.c_str(),
                   ec ? ", and it cannot be moved aside" : "; moved to rejected/");
    return !ec;
}

size_t PushCenter::pollInbox() {
    std::error_code ec;
    // Names are gathered before any file is touched, because removing or renaming entries during
    // the walk can change what the iterator returns. Sorting then gives the name order.
    std::vector<fs::path> names;
    for (fs::directory_iterator it(inbox_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name == "rejected") continue;
        names.push_back(it->path());
    }
    std::sort(names.begin(), names.end());

    size_t delivered = 0;
    for (const fs::path& file : names) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;  // taken by someone else meanwhile
        // Device and inode identify the file itself, so one that could not leave the inbox is
        // recognised here and not delivered or rejected again at each poll.
        const std::pair<uint64_t, uint64_t> id{st.st_dev, st.st_ino};
        if (passed_.count(id)) continue;
        detail::FileError why;
        auto payload = detail::readPrivateFile(file, kMaxPayloadBytes, &why);
        if (!payload) {
            if (why.code == ENOENT) continue;
            if (!reject(file, why.message)) passed_.insert(id);
            continue;
        }
        if (payload->find('\0') != std::string::npos || !detail::isValidUtf8(*payload)) {
            if (!reject(file, "binary, not UTF-8 text")) passed_.insert(id);
            continue;
        }
        // The file is removed, or noted in passed_, before delivery, so a handler that calls
        // pollInbox again does not get this payload twice.
        if (::unlink(file.c_str()) != 0) {
            vm_log_warning("PushCenter: %s cannot be removed (%s); delivered once, kept", file.c_str(),
                           std::strerror(errno));
            passed_.insert(id);
        }
        ++delivered;
        app_.deliverRemoteNotification(*payload);
    }
    return delivered;
}

void PushCenter::resetBadge() { app_.setApplicationIconBadgeNumber(0); }

bool PushCenter::dropPayload(const std::string& name, const std::string& payload, std::string* error) const {
    if (!allowedPayloadName(name)) {
        if (error) *error = "no inbox name: " + name;
        return false;
    }
    std::error_code ec;
    fs::create_directories(inbox_, ec);
    detail::FileError why;
    if (!detail::writePrivateFile(inbox_ / name, payload, true, &why)) {
        if (error) *error = why.message;
        return false;
    }
    return true;
}

}  // namespace kit
