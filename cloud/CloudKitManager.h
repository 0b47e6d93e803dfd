// The device records of the cloud record store: `CloudKitManager` wraps the store's operations on
// records of type "Devices", and `CloudRecordService` is the application's record storage over it.
// Every completion runs on the main run loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CloudSeam.h"
#include "cloud/CloudDevice.h"
#include "kit/CloudRecordStore.h"

class CloudKitManager {
public:
    static constexpr const char* kRecordType = "Devices";

    // Over `database`; none behaves as a container that could not be made (every operation fails).
    explicit CloudKitManager(std::shared_ptr<kit::CloudRecordStore> database);

    // The private database of the program's container: the store under its default folder.
    static std::shared_ptr<kit::CloudRecordStore> privateDefaultCloudDatabase();
    const std::shared_ptr<kit::CloudRecordStore>& database() const { return database_; }

    // Every record of type "Devices"; the list is none when no record came back.
    void fetchAllDevicesWithCompletionHandler(
        std::function<void(std::optional<std::vector<CloudDevice>>, const std::string& error)> completion);
    // A "Devices" record named by the dictionary's "id" text, with every other key as a field.
    void createRecord(const compat::JsonObject& dictionary,
                      std::function<void(std::optional<std::vector<kit::CloudRecord>>, const std::string& error)> completion);
    void removeRecordWithId(const std::string& recordName, std::function<void(const std::string& error)> completion);
    // The records as devices in order; none for an empty list.
    static std::optional<std::vector<CloudDevice>> mapDevicees(const std::vector<kit::CloudRecord>& records);

private:
    std::shared_ptr<kit::CloudRecordStore> database_;
};

class CloudRecordService final : public CloudRecordStorage {
public:
    explicit CloudRecordService(std::shared_ptr<kit::CloudRecordStore> database);

    void accountStatus(std::function<void(bool available)> done) override;
    void fetchDevices(std::function<void(std::optional<Entries>, const std::string& error)> done) override;
    void writeDevice(const AddrItem& entry, std::function<void(const std::string& error)> done) override;
    void removeDevice(const std::string& uuid, std::function<void(const std::string& error)> done) override;

private:
    CloudKitManager manager_;
};
