/*
 * Carries device records between the application and the cloud record store. CloudRecordService
 * converts entries with the cloudrecords functions and passes the work to its CloudKitManager,
 * which calls the store and logs failures. Results travel back through nested completions, each
 * layer owning the caller's callback by moving it into its own. The shared state is the database
 * pointer, which may be null, so it is tested before each use.
 */
#include "cloud/CloudKitManager.h"

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace {

constexpr const char* kNoContainer = "the cloud record container cannot be made";

// Errors of a missing container still reach the caller later, on the main loop, as the store's do.
void later(std::function<void()> fn) { kit::RunLoop::main().post(std::move(fn)); }

}  // namespace

CloudKitManager::CloudKitManager(std::shared_ptr<kit::CloudRecordStore> database) : database_(std::move(database)) {}

std::shared_ptr<kit::CloudRecordStore> CloudKitManager::privateDefaultCloudDatabase() {
    return std::make_shared<kit::CloudRecordStore>(kit::CloudRecordStore::defaultRoot());
}

void CloudKitManager::fetchAllDevicesWithCompletionHandler(
    std::function<void(std::optional<std::vector<CloudDevice>>, const std::string& error)> completion) {
    if (!database_) {
        // The callback is moved into the posted closure because this call has returned by the time
        // it runs.
        later([completion = std::move(completion)] { completion(std::nullopt, kNoContainer); });
        return;
    }
    database_->query(kRecordType, [completion = std::move(completion)](const std::vector<kit::CloudRecord>& records,
                                                                       const std::string& error) {
        if (!error.empty()) {
            vm_log_warning("cloud records: fetch failed: %s", error.c_str());
            completion(std::nullopt, error);
            return;
        }
        // An empty store also yields no list, but with an empty error text; that text is what
        // separates "nothing stored" from a failed fetch.
        completion(mapDevicees(records), {});
    });
}

void CloudKitManager::createRecord(
    const compat::JsonObject& dictionary,
    std::function<void(std::optional<std::vector<kit::CloudRecord>>, const std::string& error)> completion) {
    kit::CloudRecord record;
    record.recordType = kRecordType;
    const auto id = dictionary.find("id");
    // Stays null when "id" is absent or is not a text; both cases are refused below along with an
    // empty one, since the id becomes the record's name.
    const std::string* name = id != dictionary.end() ? id->second.asString() : nullptr;
    // A missing database is reported ahead of a bad id, so with both wrong the caller sees the
    // container error.
    std::string error = !database_ ? kNoContainer : (!name || name->empty()) ? "a device record needs an id" : "";
    if (!error.empty()) {
        later([completion = std::move(completion), error] { completion(std::nullopt, error); });
        return;
    }
    record.recordName = *name;
    // "id" lives on as recordName only; the remaining keys keep their names, which the CloudDevice
    // constructor looks up.
    for (const auto& [key, value] : dictionary)
        if (key != "id") record.fields.emplace(key, value);
    // The closure holds its own copy of the record, and success hands back that copy as it was
    // sent, not one read again from the store.
    database_->save(record, [record, completion = std::move(completion)](const std::string& error) {
        if (!error.empty()) {
            vm_log_warning("cloud records: saving %s failed: %s", record.recordName.c_str(), error.c_str());
            completion(std::nullopt, error);
            return;
        }
        completion(std::vector<kit::CloudRecord>{record}, {});
    });
}

void CloudKitManager::removeRecordWithId(const std::string& recordName,
                                         std::function<void(const std::string& error)> completion) {
    if (!database_) {
        later([completion = std::move(completion)] { completion(kNoContainer); });
        return;
    }
    // The name is captured by value because the caller's string may be gone when the completion
    // logs it. An empty error text reports success.
    database_->remove(recordName, [recordName, completion = std::move(completion)](const std::string& error) {
        if (!error.empty()) vm_log_warning("cloud records: removing %s failed: %s", recordName.c_str(), error.c_str());
        completion(error);
    });
}

std::optional<std::vector<CloudDevice>> CloudKitManager::mapDevicees(const std::vector<kit::CloudRecord>& records) {
    if (records.empty()) return std::nullopt;
    std::vector<CloudDevice> devices;
    devices.reserve(records.size());
    for (const kit::CloudRecord& r : records) devices.emplace_back(r);
    return devices;
}

CloudRecordService::CloudRecordService(std::shared_ptr<kit::CloudRecordStore> database)
    : manager_(std::move(database)) {}

void CloudRecordService::accountStatus(std::function<void(bool available)> done) {
    if (!manager_.database()) {
        later([done = std::move(done)] { done(false); });
        return;
    }
    manager_.database()->accountStatus([done = std::move(done)](kit::CloudAccountStatus status, const std::string& error) {
        if (!error.empty()) vm_log_info("cloud records: no account: %s", error.c_str());
        // The status alone decides the answer; an error text is only logged.
        done(status == kit::CloudAccountStatus::Available);
    });
}

void CloudRecordService::fetchDevices(std::function<void(std::optional<Entries>, const std::string& error)> done) {
    manager_.fetchAllDevicesWithCompletionHandler(
        [done = std::move(done)](std::optional<std::vector<CloudDevice>> devices, const std::string& error) {
            // Covers both a failure and an empty store. The error is passed on unchanged, so
            // callers must look at it before treating a missing list as a failure.
            if (!devices) {
                done(std::nullopt, error);
                return;
            }
            Entries entries;
            // Each entry is newly made and keeps the order of the fetched records; its uuid is the
            // record's name, so it can be passed to removeDevice.
            for (const CloudDevice& d : *devices) entries.push_back(cloudrecords::entryOfDevice(d));
            done(std::move(entries), error);
        });
}

void CloudRecordService::writeDevice(const AddrItem& entry, std::function<void(const std::string& error)> done) {
    // The saved record returned by createRecord is dropped, as callers need just the error text.
    // An entry with an empty uuid fails there before reaching the store.
    manager_.createRecord(cloudrecords::recordFields(entry),
                          [done = std::move(done)](const auto&, const std::string& error) { done(error); });
}

void CloudRecordService::removeDevice(const std::string& uuid, std::function<void(const std::string& error)> done) {
    manager_.removeRecordWithId(uuid, std::move(done));
}
