// The channel-title store: the titles of every address-book entry's camera channels, kept in
// one JSON file ("avdevicech.json" in the Documents folder) so that they show before a login.
// File: one object; member "item_<uuid>" per entry, holding "ch1".."ch64" with the non-empty
// titles.
//
// Threads: the login, download, preview and CGI threads and the main thread all call it. One
// lock serialises every call; each write replaces the file atomically (temporary file in the
// same folder, then rename), so a reader never sees a half-written file and a failed write
// leaves the previous one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/Json.h"

class AddrItem;

class JSONFileObject {
public:
    // initWithUrl: reads `directory`/`fileName` when it exists. A file that does not parse as
    // a JSON object is deleted (its titles come again at the devices' next logins).
    JSONFileObject(std::string directory, std::string fileName);
    JSONFileObject(const JSONFileObject&) = delete;
    JSONFileObject& operator=(const JSONFileObject&) = delete;

    // Gives each member's titles, as a new title table, to the first entry of `list` with the
    // member's uuid. Members that match no entry are left alone.
    void readItemTitle(const std::vector<std::shared_ptr<AddrItem>>& list);
    // Replaces the entry's member with the titles of its channels 1..videoSupportCH and writes
    // the file. An entry without a title table writes nothing.
    void writeItemTitle(const AddrItem& entry);
    // Removes the entry's member; the file is deleted when no member is left.
    void removeItem(const AddrItem& entry);

    bool bDataValid() const { return bDataValid_; }
    void setBDataValid(bool value) { bDataValid_ = value; }

    const std::string& path() const { return path_; }

private:
    bool writeFileLocked();

    const std::string path_;
    std::mutex lock_;
    compat::JsonObject dictionary_;  // guarded by lock_
    std::atomic<bool> bDataValid_{false};
};
