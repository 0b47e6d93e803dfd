// The channel sequence: a repeating timer that steps the single view through the channels of
// the device shown that can show (no video loss; covert ones only when unlocked). Any command
// sent without the sequence flag stops it (the dispatcher), as do a relogin and leaving. Also
// the gesture commands, whose auto-move steps run one at a time on the serial cmdQueue.
#include "app/AddrItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/view/VideoViewController.h"

namespace {

constexpr uint8_t kLossOrCovert = decode::kOsdVideoLoss | decode::kOsdCovered;

}  // namespace

void VideoViewController::startSequence(bool single) {
    auto item = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!item || item->videoSupportCH == 0) return;
    const int channels = std::min<int>(item->videoSupportCH, decode::kVideoChannelCount);
    int good = 0;
    for (int c = 0; c < channels; ++c) good += (records_[c].osdStatus & kLossOrCovert) == 0;
    if (good < 2) {
        vm_log("startSequence: %d channel(s) can show, no sequence", good);
        return;
    }
    if (bPTZFunctionPermit) {
        bPTZFunctionPermit = false;
        disablePtzCommand();
    }
    if (myView) myView->closeScaleMode();
    if (bSeqTimerRun) {
        if (bSingleSeq == single) return;
        invalidateTimer(seqTimer, bSeqTimerRun);
    }
    bSingleSeq = single;
    const bool singleView = currentDisplayMode() == 1;
    bSeqFirstCH = !singleView;
    const compat::Nanos dwell = std::chrono::milliseconds(std::max(host_->seqTime(), 0) * 1000 + 500);
    const compat::Nanos first = singleView && single ? dwell : std::chrono::milliseconds(100);
    bSeqTimerRun = true;
    seqTimer = kit::Timer::scheduledWithFirstFire(first, dwell, [weak = weakSelf()](kit::Timer&) {
        if (auto self = weak.lock()) self->seqActionTimer();
    });
}

void VideoViewController::seqActionTimer() {
    if (!bSingleSeq) return;
    auto item = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!item || item->videoSupportCH == 0) return;
    const int channels = std::min<int>(item->videoSupportCH, decode::kVideoChannelCount);
    int current = 0;
    bool covertUnlock = false;
    const int recordIndex = host_->isPad() && item->loginCH > 0 ? item->loginCH - 1 : 0;
    if (auto record = liveInfo_.lockRecord(recordIndex)) {
        current = record->curChannel;
        covertUnlock = record->bCovertUnlock != 0;
    }
    int candidate = 1;
    if (bSeqFirstCH) bSeqFirstCH = false;
    else candidate = current >= channels || current < 1 ? 1 : current + 1;
    int chosen = candidate;
    for (int tried = 0, c = candidate; tried < channels; ++tried, c = c % channels + 1) {
        const uint8_t osd = records_[c - 1].osdStatus;
        if ((osd & decode::kOsdVideoLoss) == 0 && ((osd & decode::kOsdCovered) == 0 || covertUnlock)) {
            chosen = c;
            break;
        }
    }
    setBPushNotifyCmd(false);
    sendDeviceCommand(2, chosen - 1, 0, false, true, false);
}

// ---------------------------------------------------------------------------- gesture commands

kit::OperationQueue& VideoViewController::cmdQueue() {
    if (!cmdQueue_) cmdQueue_ = std::make_unique<kit::OperationQueue>("live.cmdQueue");
    return *cmdQueue_;
}

void VideoViewController::runGestureCalls(const std::vector<livecontrols::GestureCall>& calls) {
    using livecontrols::GestureCall;
    for (const GestureCall& c : calls) {
        switch (c.kind) {
        case GestureCall::Send: sendDeviceCommand(c.action, c.params, c.from ? 1 : 0, c.vibration, false, false); break;
        case GestureCall::Lite: sendKorvelLitePtzCmd(c.word); break;
        case GestureCall::Queue: {
            auto command = std::make_shared<liveview::CmdParamsObj>();
            command->cmdActionID = c.action;
            command->cmdIndex = c.params;
            command->cmdGesture = true;
            command->cmdAutoMove = true;
            command->cmdXSpeed = uint16_t(c.xSpeed);
            command->cmdYSpeed = uint16_t(c.ySpeed);
            command->autoMoveIndex = c.autoMoveIndex;
            // The worker count follows the operation whether it runs or is dropped with the queue.
            auto workers = workers_;
            workers->enter();
            std::shared_ptr<void> ticket(nullptr, [workers](void*) { workers->leave(); });
            cmdQueue().addOperation([weak = weakSelf(), command, ticket] {
                if (auto self = weak.lock()) {
                    self->cmdThread(command);
                    // The view is let go on the main thread, where it must end if this was its last owner.
                    kit::RunLoop::main().post([self = std::move(self)] {});
                }
            });
            break;
        }
        }
    }
}
