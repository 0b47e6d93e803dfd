// The cloud record store of this system: the user's private records kept in a folder (0700) of
// the program's home folder, one folder per record type, one 0600 JSON file per record. A record
// is written whole (temporary file, then rename), so a reader sees the old record or the new one,
// never a mix. A record file that cannot be read or parsed is reported by name, not skipped in
// silence and never a crash.
//
// Record names are unique across the store, as the platform's are: a name saved under one type
// cannot be saved under another, and deletion needs only the name.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compat/Json.h"
#include "kit/OperationQueue.h"

namespace kit {

struct CloudRecord {
    std::string recordType;
    std::string recordName;
    compat::JsonObject fields;

    bool operator==(const CloudRecord&) const = default;
};

enum class CloudAccountStatus { CouldNotDetermine, Available };

class CloudRecordStore {
public:
    // Type and record names longer than this (in bytes) are refused.
    static constexpr size_t kMaxNameBytes = 80;
    // A record file larger than this is corrupt.
    static constexpr size_t kMaxRecordBytes = 1 << 20;

    // The store kept under `root` (made at the first save or status check).
    explicit CloudRecordStore(std::filesystem::path root);
    // Drops the operations not started (their completions are not called) and waits for the one
    // running.
    ~CloudRecordStore();
    CloudRecordStore(const CloudRecordStore&) = delete;
    CloudRecordStore& operator=(const CloudRecordStore&) = delete;

    // "CloudRecords" under $VISTAMOOR_HOME, else under $XDG_DATA_HOME/vistamoor, else under
    // ~/.local/share/vistamoor.
    static std::filesystem::path defaultRoot();
    const std::filesystem::path& root() const { return root_; }

    // Asynchronous operations: they run on the store's worker thread, and the completion is
    // posted to the main run loop. `error` is empty on success.
    // Available while the store's folder can be made and written; CouldNotDetermine otherwise.
    void accountStatus(std::function<void(CloudAccountStatus, const std::string& error)> completion);
    // The records of `recordType` in record-name order. Any corrupt record makes the query fail.
    void query(const std::string& recordType,
               std::function<void(const std::vector<CloudRecord>&, const std::string& error)> completion);
    // Creates or replaces the record of that name.
    void save(CloudRecord record, std::function<void(const std::string& error)> completion);
    // Removes the record of that name, whatever its type; a missing record is an error.
    void remove(const std::string& recordName, std::function<void(const std::string& error)> completion);

    // The same, done now on the calling thread (any thread).
    CloudAccountStatus accountStatusNow(std::string* error = nullptr) const;
    std::optional<std::vector<CloudRecord>> queryNow(const std::string& recordType, std::string* error = nullptr) const;
    bool saveNow(const CloudRecord& record, std::string* error = nullptr);
    bool removeNow(const std::string& recordName, std::string* error = nullptr);

private:
    std::optional<std::filesystem::path> typeOfName(const std::string& recordName) const;

    const std::filesystem::path root_;
    // Saves and removals one at a time, so a name stays unique across types; reads need no lock
    // (every file is replaced whole).
    mutable std::mutex writeLock_;
    OperationQueue queue_{"kit.cloud-records"};
};

}  // namespace kit
