// The once-per-launch check for a newer version in the store (CheckVersion): a lookup of the
// store's service on a worker thread, and an offer with the release notes when the store's
// version is newer than the installed one, not the skipped one and not the withdrawn "1.5.0.2".
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/DelegateServices.h"

namespace kit {
class URLSession;
}

namespace app {

// Numeric text comparison: runs of digits compare as numbers, everything else character by
// character. Negative, zero or positive as `a` orders before, with or after `b`.
int compareVersions(std::string_view a, std::string_view b);

struct StoreOffer {
    std::string version;
    std::string releaseNotes;
    std::string trackViewUrl;
    friend bool operator==(const StoreOffer&, const StoreOffer&) = default;
};

// The offer a lookup reply makes to the installed version, or none: no results, a reply that is
// not the expected JSON, the withdrawn version, the skipped one, or not newer.
std::optional<StoreOffer> storeOfferFromReply(std::string_view reply, std::string_view installed,
                                              const std::optional<std::string>& skipped);

// The lookup's address: "<lookup>?id=<store id>&country=<country>", the values percent-encoded.
std::string storeLookupURL(std::string_view lookup, std::string_view storeID, std::string_view country);

// The country of the locale ("en_GB.UTF-8" gives "GB"); "US" when it names none.
std::string localeCountry();

class CheckVersion final : public VersionCheck {
public:
    struct Settings {
        std::string lookupURL;  // empty: no lookup
        std::string storeID;    // empty: no lookup
        std::string country;
        std::string installedVersion;  // CFBundleVersion
        std::string caFile;            // trust anchors instead of the system's; empty: the system's
    };
    // Main thread: the store offers `version` with `notes` (newVersionUpdate:notes:).
    using Offer = std::function<void(const std::string& version, const std::string& notes)>;
    // The skipped version (the settings' skipUpdateVersion), read when the lookup starts.
    using Skipped = std::function<std::optional<std::string>()>;

    CheckVersion(Settings settings, Skipped skipped, Offer offer);
    // Cancels a lookup under way and waits for the worker.
    ~CheckVersion() override;

    // Starts the lookup on a worker thread; a second call while one runs does nothing. Main
    // thread.
    void requestForVersion() override;
    // The store page of the version on offer (VISTAMOOR_PLUS_UPDATE_URL); empty when none.
    std::string updateURL() const override;
    // Waits for the worker to end (tests).
    void join();

    static std::string check_LocalApp_Version();

private:
    void lookup(const std::optional<std::string>& skipped);

    Settings settings_;
    Skipped skipped_;
    Offer offer_;
    std::unique_ptr<kit::URLSession> session_;
    mutable std::mutex lock_;
    std::string updateURL_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace app
