// What the application delegate uses of the cloud subsystem: the platform's cloud record
// storage (is an account there? the device records kept in it) and the cloud-account engine's
// actions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AddrItem;

class CloudRecordStorage {
public:
    using Entries = std::vector<std::shared_ptr<AddrItem>>;

    virtual ~CloudRecordStorage() = default;
    // Asks for the account status of the default container; `done` comes later, on any thread,
    // with whether the storage is usable.
    virtual void accountStatus(std::function<void(bool available)> done) = 0;

    // The device records, each made into a new entry (not part of the address book), in fetch
    // order; none when the store holds no record. `done` runs on the main thread; `error` is
    // empty on success. The stand-ins answer an error at once.
    virtual void fetchDevices(std::function<void(std::optional<Entries>, const std::string& error)> done) {
        if (done) done(std::nullopt, kNoStore);
    }
    // Creates or replaces the record of `entry` (named by its uuid).
    virtual void writeDevice(const AddrItem& /*entry*/, std::function<void(const std::string& error)> done) {
        if (done) done(kNoStore);
    }
    // Deletes the record named `uuid`.
    virtual void removeDevice(const std::string& /*uuid*/, std::function<void(const std::string& error)> done) {
        if (done) done(kNoStore);
    }

    static constexpr const char* kNoStore = "no cloud record store in this program";
};

// The list screen that hears the result of a cloud-record upload, deletion or fetch. Main thread.
class CloudRecordsView {
public:
    virtual ~CloudRecordsView() = default;
    // Hides the activity view and tells the user whether the upload or deletion went through.
    virtual void showiCloudSyncResult(bool ok) {}
    // A fetch brought the cloud entries anew.
    virtual void reloadCloudDevices() {}
};

class CloudAccountEngine {
public:
    virtual ~CloudAccountEngine() = default;
    // Starts a cloud action (3 synchronise the address book, 4 update, 5 check, 6 ask about an
    // entry), with or without the activity indicator. Main thread; no result.
    virtual void doCloudAction(int action, bool withActivity) = 0;
    // The start-up timer: waits for the push token, then logs in or synchronises. True when it
    // was started now. Main thread.
    virtual bool openCloudTimer() { return false; }
    // Stops the start-up timer and a login under way. Main thread.
    virtual void closeCloudTimer() {}
};
