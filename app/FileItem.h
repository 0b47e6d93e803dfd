// The record of the clip being downloaded or played back. The download thread and the main
// thread both touch it: texts are reached through the record's mutex, flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class FileItem {
public:
    // "%d%02d%02d%02d%02d%02d_%@_%d.zkv": clip start, the entry's uuid, the channel.
    std::string filename() const;
    void setFilename(std::string value);
    std::string tmEvent() const;  // "%d/%02d/%02d %02d:%02d:%02d"
    void setTmEvent(std::string value);
    std::string tmEventEnd() const;
    void setTmEventEnd(std::string value);
    std::string addrUUID() const;
    void setAddrUUID(std::string value);

    std::atomic<bool> endTimeValid{false};
    std::atomic<int32_t> channel{0};
    std::atomic<int32_t> dbID{0};
    std::atomic<int32_t> addrID{0};
    std::atomic<bool> writeDB{false};
    std::atomic<bool> fileValid{false};
    std::atomic<bool> reserve{false};  // kept in the clip table once valid

private:
    mutable std::mutex mutex_;
    std::string filename_, tmEvent_, tmEventEnd_, addrUUID_;
};
