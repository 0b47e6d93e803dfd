// Shared by the live view's tests: a host whose answers a test sets and that records what the
// view asked of it, and a decode table of the test's own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/AddrItem.h"
#include "app/LiveViewSeam.h"
#include "app/MultiItem.h"
#include "decode/view/VideoChannels.h"
#include "kit/Screen.h"
#include "live/view/VideoViewController.h"

namespace liveviewtest {

// "path?query" of a request the simulated device captured.
inline std::string target(const std::string& request) {
    const size_t space = request.find(' ');
    const size_t end = request.find(' ', space + 1);
    return request.substr(space + 1, end - space - 1);
}

// A 320 x 480 phone without a notch, as the video environment's defaults say.
inline kit::ScreenFacts smallPhone() {
    kit::ScreenFacts f = kit::phoneScreen();
    f.portraitSize = {320, 480};
    f.portraitSafeArea = {20, 0, 0, 0};
    f.statusBarHeight = 20;
    return f;
}

class RecordingHost : public LiveViewHost {
public:
    std::mutex& lockLiveLogin() override { return liveLogin; }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) override {
        note("closeNATT " + item->name());
        if (onCloseNATT) onCloseNATT(item);
    }
    void unAttachPacer(int channel) override {
        note("unAttach " + std::to_string(channel));
        if (onUnAttach) onUnAttach(channel);
    }
    void clearRelayStatusDeviceID() override { note("relayStatusCleared"); }
    void setLivePushChannel(int channel) override { note("livePushChannel " + std::to_string(channel)); }
    int nattRetCode() const override { return relayStatus; }
    uint64_t currentRemainingTime() const override { return remaining; }
    bool isAppActive() const override { return active; }
    bool isPad() const override { return pad; }
    int seqTime() const override { return seq; }
    void popLiveView(bool) override { note("popLiveView"); }
    void hideActivityView() override { note("hideActivityView"); }
    void handleMemoryWarning() override { note("memoryWarning"); }

    void note(const std::string& step) {
        std::lock_guard guard(lock);
        steps.push_back(step);
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(lock);
        return steps;
    }
    void clear() {
        std::lock_guard guard(lock);
        steps.clear();
    }

    std::mutex liveLogin;
    std::atomic<int> relayStatus{0};
    std::atomic<uint64_t> remaining{0};
    std::atomic<bool> active{true}, pad{false};
    std::atomic<int> seq{3};
    std::function<void(const std::shared_ptr<AddrItem>&)> onCloseNATT;
    std::function<void(int)> onUnAttach;

private:
    std::mutex lock;
    std::vector<std::string> steps;
};

// A decode table of 64 records set up as the home screen sets it up.
struct DecodeTable {
    DecodeTable() : records(new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]) {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    }
    ~DecodeTable() {
        for (int i = 0; i < decode::kVideoChannelCount; ++i) decode::freeRawBuffers(records[i]);
    }
    decode::_tagVIDEOCHANNELS& operator[](int i) { return records[i]; }
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records;
};

inline std::shared_ptr<AddrItem> makeDevice(const std::string& name, uint8_t isDVRServer = 0) {
    auto item = std::make_shared<AddrItem>();
    item->setName(name);
    item->setUuid(name + "-uuid");
    item->isDVRServer = isDVRServer;
    return item;
}

inline std::shared_ptr<MultiSubItem> makeSub(const std::shared_ptr<AddrItem>& device, int refCH, int subCH,
                                             int loginCH = 0) {
    auto sub = std::make_shared<MultiSubItem>();
    sub->childItem = device;
    sub->refCH = static_cast<uint8_t>(refCH);
    sub->subCH = static_cast<uint8_t>(subCH);
    sub->loginCH = static_cast<uint8_t>(loginCH);
    return sub;
}

// SET_PARAMETER lines the view sent through LiveClientCalls::setParameter = &captureSetParameter.
struct Line {
    int channel;
    std::string key, value;
    bool operator==(const Line&) const = default;
};
inline std::mutex g_linesLock;
inline std::vector<Line> g_lines;
inline int captureSetParameter(int channel, const char (*keys)[32], const char (*values)[256], int count) {
    std::lock_guard guard(g_linesLock);
    for (int i = 0; i < count; ++i) g_lines.push_back({channel, keys[i], values[i]});
    return 1;
}
inline std::vector<Line> takeLines() {
    std::lock_guard guard(g_linesLock);
    return std::exchange(g_lines, {});
}

// A view on `host` and `table` whose SET_PARAMETER lines go to captureSetParameter (cleared).
inline std::shared_ptr<VideoViewController> makeCapturingView(std::shared_ptr<LiveViewHost> host, DecodeTable& table) {
    takeLines();
    auto view = std::make_shared<VideoViewController>(std::move(host), table.records.get());
    LiveClientCalls calls;
    calls.setParameter = &captureSetParameter;
    view->setLiveClientCalls(calls);
    return view;
}

// `item` becomes a recorder whose live record shows `channel` with a valid capability.
inline void showRecorderChannel(VideoViewController& view, AddrItem& item, int channel) {
    item.isDVRServer = 1;
    item.webServerID = 40;
    auto record = view.liveInfoRecord(1);
    record->cmdChannel = uint8_t(channel);
    record->capability.bValid = 1;
}

}  // namespace liveviewtest
