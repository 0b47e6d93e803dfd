/*
 * Asks a store service for the latest version and offers it to the user when it is newer than the
 * installed one. requestForVersion runs on the caller's thread and starts a worker; the worker
 * fetches the reply, lets storeOfferFromReply judge it, stores the page address under lock_ and
 * posts the offer to the main run loop. The shared alive_ flag keeps a posted offer from being
 * made after the object is gone.
 */
#include "app/VersionCheck.h"

#include <cctype>
#include <cstdlib>

#include "compat/Json.h"
#include "compat/Log.h"
#include "device/CGIRequest.h"
#include "kit/Locale.h"
#include "kit/RunLoop.h"
#include "kit/URLSession.h"

#ifndef VM_BUNDLE_VERSION
// With the fallback "0", a store version such as "1.2" compares as newer, so a build without the
// macro still gets offers unless the settings name an installed version.
#define VM_BUNDLE_VERSION "0"
#endif

namespace app {

namespace {
constexpr std::string_view kWithdrawnVersion = "1.5.0.2";
// A plain range test does not depend on the locale and accepts negative char values, which
// std::isdigit does not.
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Walks both texts in step, one digit run or one character at a time, and the first difference
// decides. "1.5" against "1.10" matches "1" and ".", then 5 against 10 gives -1, where a plain
// text comparison would put "1.10" first.
int compareVersions(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Leading zeros carry no value; then the longer run is the larger number.
            std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            // With leading zeros gone, runs of equal length order the same as text and as numbers.
            // Nothing is converted to an integer, so a run of any length cannot overflow.
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
            i = ei, j = ej;
        } else {
            // The unsigned casts make bytes above 127 sort after ASCII whether or not char is
            // signed.
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i, ++j;
        }
    }
    // One text is a prefix of the other in value, and the one with text left orders later: "1.5.0"
    // comes after "1.5", while "1.05" and "1.5" are equal.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<StoreOffer> storeOfferFromReply(std::string_view reply, std::string_view installed,
                                              const std::optional<std::string>& skipped) {
    const std::optional<compat::JsonValue> json = compat::parseJson(reply);
    if (!json || !json->isObject()) return std::nullopt;
    const compat::JsonValue* count = json->find("resultCount");
    const std::optional<double> n = count ? count->asDouble() : std::nullopt;
    if (!n || *n < 1) return std::nullopt;
    const compat::JsonValue* results = json->find("results");
    const compat::JsonArray* list = results ? results->asArray() : nullptr;
    if (!list || list->empty() || !(*list)[0].isObject()) return std::nullopt;
    const compat::JsonValue& first = (*list)[0];
    // A missing or non-text field reads as empty. Only an empty version rules the offer out; empty
    // notes or an empty page address pass through.
    auto text = [&](const char* key) -> std::string {
        const compat::JsonValue* v = first.find(key);
        const std::string* s = v ? v->asString() : nullptr;
        return s ? *s : std::string();
    };
    StoreOffer offer{text("version"), text("releaseNotes"), text("trackViewUrl")};
    if (offer.version.empty() || offer.version == kWithdrawnVersion) return std::nullopt;
    // The skip is an exact text match, so skipping "1.5" does not skip "1.5.0" or anything later.
    if (skipped && *skipped == offer.version) return std::nullopt;
    if (compareVersions(installed, offer.version) >= 0) return std::nullopt;
    return offer;
}

std::string storeLookupURL(std::string_view lookup, std::string_view storeID, std::string_view country) {
    return std::string(lookup) + "?id=" + device::urlQueryEncode(storeID) + "&country=" + device::urlQueryEncode(country);
}

std::string localeCountry() {
    for (const std::string& tag : kit::preferredLanguages()) {
        // The tag "en-GB" has its dash at 2 and 5 - 2 - 1 = 2 characters after it, which gives
        // "GB". A tag with no dash, such as "en", passes the turn to the next preferred language.
        const size_t dash = tag.find('-');
        if (dash != std::string::npos && tag.size() - dash - 1 == 2) return tag.substr(dash + 1);
    }
    return "US";
}

CheckVersion::CheckVersion(Settings settings, Skipped skipped, Offer offer)
    : settings_(std::move(settings)), skipped_(std::move(skipped)), offer_(std::move(offer)) {}

// The order matters: the flag goes down first so that an offer already posted is dropped, then the
// request is cancelled so that the join is short. The lock is released before joining because
// lookup takes it to store the address, and holding it here could block both threads for good.
CheckVersion::~CheckVersion() {
    *alive_ = false;
    {
        std::lock_guard guard(lock_);
        if (session_) session_->cancelAll();
    }
    join();
}

std::string CheckVersion::check_LocalApp_Version() { return VM_BUNDLE_VERSION; }

void CheckVersion::join() {
    if (worker_.joinable()) worker_.join();
}

std::string CheckVersion::updateURL() const {
    std::lock_guard guard(lock_);
    return updateURL_;
}

void CheckVersion::requestForVersion() {
    // A thread stays joinable after its function has returned, so this also turns away calls made
    // after the lookup has finished, until join is called.
    if (worker_.joinable()) return;  // once per launch
    {
        std::lock_guard guard(lock_);
        updateURL_.clear();
    }
    if (settings_.lookupURL.empty() || settings_.storeID.empty()) return;  // not set: nothing asked
    {
        std::lock_guard guard(lock_);
        kit::URLSessionConfiguration config;
        config.caFile = settings_.caFile;
        config.maximumResponseBytes = size_t(1) << 20;
        config.timeoutIntervalForRequest = std::chrono::seconds(30);
        session_ = std::make_unique<kit::URLSession>(config);
    }
    // The skipped version is read on the caller's thread and handed over as a copy, so the worker
    // never calls skipped_.
    std::optional<std::string> skipped = skipped_ ? skipped_() : std::nullopt;
    worker_ = std::thread([this, skipped = std::move(skipped)] { lookup(skipped); });
}

void CheckVersion::lookup(const std::optional<std::string>& skipped) {
    kit::URLRequest request;
    request.url = storeLookupURL(settings_.lookupURL, settings_.storeID,
                                 settings_.country.empty() ? localeCountry() : settings_.country);
    // This blocks the worker alone. The session was created before the thread started, and the
    // destructor's cancelAll is what cuts a slow request short.
    const kit::URLResult result = session_->sendSynchronousRequest(request);
    if (result.error || result.response.statusCode != 200) {
        vm_log("CheckVersion: no answer (%s)", result.error ? result.error.message.c_str() : "status");
        return;
    }
    const std::string installed =
        settings_.installedVersion.empty() ? check_LocalApp_Version() : settings_.installedVersion;
    const std::optional<StoreOffer> offer = storeOfferFromReply(result.data, installed, skipped);
    if (!offer) return;
    {
        std::lock_guard guard(lock_);
        updateURL_ = offer->trackViewUrl;
    }
    // The task carries copies and no pointer to this object, so it can run after the destructor.
    // The flag is tested on the main thread at the moment of the offer.
    kit::RunLoop::main().post([alive = alive_, offer = offer_, version = offer->version, notes = offer->releaseNotes] {
        if (*alive && offer) offer(version, notes);
    });
}

}  // namespace app
