// Placeholder until the sealed store lands: holds nothing.
#include "kit/Keychain.h"

namespace kit {

namespace {
std::filesystem::path sharedFolder;
}

Keychain::Keychain(std::filesystem::path folder)
    : folder_(std::move(folder)), items_(folder_ / "keychain"), keyFile_(folder_ / "keychain.key") {}

Keychain& Keychain::shared() {
    static Keychain chain(sharedFolder.empty() ? std::filesystem::temp_directory_path() / "vistamoor-keychain"
                                               : sharedFolder);
    return chain;
}
void Keychain::setSharedFolder(const std::filesystem::path& folder) { sharedFolder = folder; }

std::optional<std::string> Keychain::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(name);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}
bool Keychain::set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    cache_[name] = value;
    return true;
}
bool Keychain::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    cache_.erase(name);
    return true;
}
bool Keychain::loadLocked() { return true; }
bool Keychain::storeLocked(const std::map<std::string, std::string>&) { return true; }

}  // namespace kit
