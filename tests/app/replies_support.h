// Helpers of the reply tests: a device reply text parsed by the device parsers into the record
// its caller would pass, and a reply host that records what the operations ask.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/LoginReplies.h"
#include "device/CGICommand.h"
#include "device/CGIRecords.h"

namespace testsupport {

// Parses `body` ("0\nOK\nkey=value...") as the reply of (category, action) into `record`.
inline int parseReply(int category, int action, const std::string& body, void* record, uint16_t webServerID = 0,
                      uint8_t videoFmt = 255) {
    CGICommand cmd;
    cmd.cmdInfo = ZKV::_tagZKV_CGIInfo{};
    cmd.cmdInfo.iCGICatagoryID = category;
    cmd.cmdInfo.iCGIActionID = action;
    cmd.cmdInfo.wWebServerID = webServerID;
    cmd.cmdInfo.videoFmt = videoFmt;
    cmd.recString = body;
    return cmd.ParseCGIData(record);
}

// A login reply record as the login read prepares it, filled from `body`.
struct LoginRecord {
    ZKV::_tagZKV_LOGINCGI r{};
    explicit LoginRecord(const std::string& body) {
        r.defaultMultiStream = 3;
        r.defaultSingleStream = 3;
        parseReply(0, 0, body, &r);
    }
    ~LoginRecord() { ZKV::freeLoginRecord(&r); }
    LoginRecord(const LoginRecord&) = delete;
    LoginRecord& operator=(const LoginRecord&) = delete;
};

struct CapabilityRecord {
    ZKV::_tagZKV_Capability c{};
    explicit CapabilityRecord(const std::string& body) { parseReply(10, 0, body, &c); }
    ~CapabilityRecord() { ZKV::freeCapabilityRecord(&c); }
    CapabilityRecord(const CapabilityRecord&) = delete;
    CapabilityRecord& operator=(const CapabilityRecord&) = delete;
};

class RepliesHost : public LoginRepliesHost {
public:
    int32_t timelineSearchRefCnt() override {
        ++timelineAsks;
        return timelineSearches;
    }
    bool cloudSyncProcess() override { return syncing; }
    void askCloudAboutEntry(const AddrItemPtr& entry) override {
        ++cloudAsks;
        if (stuckSyncAfterAsk) syncing = true;
    }
    int32_t cloudCgiRetValue() override { return cloudVerdict; }
    void postSaveLoginCGIDB(const AddrItemPtr&) override { ++saves; }
    void setBNeedReloadTable() override { ++reloads; }
    int32_t iViewState() override { return viewState; }
    void getAarmValueThread(const AddrItemPtr&) override { ++armQueries; }

    std::atomic<int> timelineSearches{0}, timelineAsks{0}, cloudAsks{0}, cloudVerdict{0}, saves{0}, reloads{0},
        viewState{0}, armQueries{0};
    std::atomic<bool> syncing{false}, stuckSyncAfterAsk{false};
};

}  // namespace testsupport
