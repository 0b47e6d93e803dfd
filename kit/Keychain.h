// The keychain: small secrets by name (a camera's Wi-Fi set-up text, say), kept encrypted at rest.
// The items live in one file sealed with AES-256-GCM under a random key of its own file; both
// files are 0600 in a 0700 folder. Writes replace the file atomically, so a crash leaves the old
// or the new set. A file that fails its check (tampered, truncated, the wrong key) reads as empty
// and is logged; nothing from it is used. Any thread; calls are serialised.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kit {

class Keychain {
public:
    // Items in `folder`/"keychain", key in `folder`/"keychain.key"; the folder is made 0700.
    explicit Keychain(std::filesystem::path folder);

    // The program's keychain (AppPaths' data folder, set by the program before first use).
    static Keychain& shared();
    static void setSharedFolder(const std::filesystem::path& folder);

    std::optional<std::string> get(const std::string& name);
    // False (and nothing changed on disk or in memory) when the file cannot be written.
    bool set(const std::string& name, const std::string& value);
    bool remove(const std::string& name);

    const std::filesystem::path& itemsFile() const { return items_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }

private:
    bool loadLocked();
    bool storeLocked(const std::map<std::string, std::string>& items);

    std::mutex mutex_;
    std::filesystem::path folder_, items_, keyFile_;
    std::map<std::string, std::string> cache_;
    bool loaded_ = false;
};

}  // namespace kit
