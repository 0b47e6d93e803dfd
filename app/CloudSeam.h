// What the application delegate uses of the cloud subsystem: the platform's cloud record
// storage (is an account there?) and the cloud-account engine's actions.
#pragma once

#include <functional>

class CloudRecordStorage {
public:
    virtual ~CloudRecordStorage() = default;
    // Asks for the account status of the default container; `done` comes later, on any thread,
    // with whether the storage is usable.
    virtual void accountStatus(std::function<void(bool available)> done) = 0;
};

class CloudAccountEngine {
public:
    virtual ~CloudAccountEngine() = default;
    // Starts a cloud action (3 synchronise the address book, 4 update, 5 check, 6 ask about an
    // entry), with or without the activity indicator. Main thread; no result.
    virtual void doCloudAction(int action, bool withActivity) = 0;
};
