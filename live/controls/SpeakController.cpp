/*
 * Keeps one talk connection fed from a sender thread, with microphone frames while the recorder
 * runs and filler frames otherwise. record() sizes the frames and starts the sender, so it comes
 * before playRecord() and pauseRecord(), which only switch the recorder and the audio session.
 * stopRecord() raises a flag; the sender then leaves its loop and posts finishAudioOutThread() to
 * the main thread, which joins it and closes the socket. The recorder is shared between the
 * threads under mLockAudioThread, while the socket and the flags are atomics.
 */
#include "live/controls/SpeakController.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/Poll.h"
#include "device/CGICommand.h"
#include "device/CGIInfo.h"
#include "kit/Audio.h"
#include "kit/Localized.h"

namespace livecontrols {

using namespace std::chrono_literals;

namespace {

constexpr int kCategoryAudio = 14;
constexpr int kActionOpen = 23;
constexpr int kActionClose = 61;

// Copies `text` into a fixed field, cut to leave room for the terminating NUL.
template <size_t N> void copyField(char (&field)[N], const std::string& text) {
    // A 20-character text in a 16-byte field keeps its first 15 characters.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

int connectWithRequestEngine(ZKV::_tagZKV_CGIInfo& info) {
    CGICommand command;
    return command.Socket_Request(&info, nullptr, nullptr);
}

SpeakController::SpeakController(TalkHost* host, TalkConnector connector)
    : host_(host), connector_(std::move(connector)) {}

SpeakController::~SpeakController() {
    // Closures already posted to the main thread hold their own reference to this flag; once it is
    // false they leave the destroyed object alone.
    alive_->store(false);
    bStopThread_.store(true);
    {
        std::lock_guard guard(mLockAudioThread);
        recorder_.stop();
    }
    // Joined outside the lock, because the sender takes the same lock in its loop and could
    // otherwise never finish. The socket is closed only afterwards, as a reconnect in the sender
    // may still replace it.
    if (sender_.joinable()) sender_.join();
    if (const int s = socketID_.exchange(0); s > 0) ::close(s);
}

void SpeakController::fillRequest(ZKV::_tagZKV_CGIInfo& info, bool open) const {
    info = ZKV::_tagZKV_CGIInfo{};
    info.iCGICatagoryID = kCategoryAudio;
    info.iCGIActionID = open ? kActionOpen : kActionClose;
    copyField(info.chIPAddr, target_.address);
    copyField(info.chPort, target_.port);
    copyField(info.chUserName, target_.userName);
    copyField(info.chPassword, target_.password);
    copyField(info.chUUID, target_.uuid);
    info.wWebServerID = target_.webServerID;
    info.connectMethod = target_.connectMethod;
    info.nattMethod = target_.nattMethod;
    info.deviceKind = target_.deviceKind;
    info.bHybridDVR = target_.hybridDVR;
    info.parameter.cmd.subChannel = target_.channel;
    // Kind 3 sends a fixed account whatever the target holds; kind 0 leaves the field zeroed.
    if (target_.deviceKind == 3) copyField(info.chCloudAccount, "guest");
    else if (target_.deviceKind != 0) copyField(info.chCloudAccount, target_.cloudAccount);
}

void SpeakController::record(const TalkTarget& target, bool normalSize) {
    // The join is also required by std::thread: assigning a new thread over a joinable one
    // terminates the program.
    if (sender_.joinable()) {
        // A sender of the previous talk still ending: it was told to stop; let it go first.
        bStopThread_.store(true);
        sender_.join();
    }
    {
        std::lock_guard guard(mLockAudioThread);
        recorder_.setFormat(normalSize ? 5 : 20);
        socketSize_ = int(recorder_.bufferBytes());
    }
    if (socketSize_ != 0) {
        // PCM takes two bytes a sample and mu-law one, so a 1600-byte buffer gives an 800-byte
        // filler frame, 0.1 s of sound.
        muteBufferSize_ = (socketSize_ + 1) / 2;
        mMutePtr_.assign(size_t(muteBufferSize_), 0xFF);
    }
    // The sender's own state can be reset without a lock here, since no sender exists until the
    // thread is created below.
    mLastByte_ = 0xFF;
    micWasRunning_ = false;
    idleTicks_ = 0;
    target_ = target;
    // Cleared before the thread starts, or the new sender would leave its loop at once.
    bStopThread_.store(false);
    bThreadRunning_.store(true);
    // Each talk gets a new number, so an end still queued from an earlier sender no longer matches
    // and cannot tear down this talk.
    sender_ = std::thread([this, generation = ++generation_] { audioOutThread(generation); });
    isPlaying_.store(false);
    isRecording_.store(true);
}

void SpeakController::playRecord() {
    auto& session = kit::AudioSession::shared();
    session.setActive(false);
    session.setCategory(kit::AudioSession::Category::Record);
    session.setActive(true);
    {
        std::lock_guard guard(mLockAudioThread);
        // The sender is not signalled: it sees the recorder running on its next turn and changes
        // from filler to microphone frames.
        recorder_.start();
    }
    isPlaying_.store(true);
}

void SpeakController::pauseRecord() {
    {
        std::lock_guard guard(mLockAudioThread);
        // The recorder stops before the session is deactivated and changed to playback; the
        // connection stays open and the sender goes back to filler.
        recorder_.stop();
    }
    auto& session = kit::AudioSession::shared();
    session.setActive(false);
    session.setCategory(kit::AudioSession::Category::Playback);
    session.setActive(true);
}

void SpeakController::stopRecord() {
    {
        std::lock_guard guard(mLockAudioThread);
        recorder_.stop();
    }
    // Does not wait for the sender, so the main thread is not held up by a send or a reconnect in
    // progress.
    if (bThreadRunning_.load()) bStopThread_.store(true);
}

bool SpeakController::doConnectAudioSocket(bool open) {
    ZKV::_tagZKV_CGIInfo info{};
    fillRequest(info, open);
    const bool lite = target_.webServerID == kLiteServerID;
    // The sender never waits for the main thread: the activity view is asked for, not awaited.
    if (lite) host_->postToMain([host = host_, alive = alive_] { if (*alive) host->showActivityView(true); });
    if (open) {
        const int result = connector_(info);
        // Stored even when it is an error code: a value of 0 or below is how the sender and
        // finishAudioOutThread() recognise a failed connection.
        socketID_.store(result);
        if (result > 0) {
            int size = 0;
            socklen_t length = sizeof size;
            if (getsockopt(result, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0) {
                // The size just read is discarded; only the success of the query counts. The send
                // buffer is requested at one filler frame, which limits the sound queued in the
                // kernel, though the system may grant more.
                size = socketSize_ ? muteBufferSize_ : 1024;
                setsockopt(result, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            }
            // Broken pipes come back as EPIPE: every send carries MSG_NOSIGNAL.
        }
    } else {
        // Up to three tries, 200 ms apart, while the connector returns -1; any other result ends
        // them. Each try gets a fresh copy because the connector may write to the block.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) compat::sleepFor(200ms);
            ZKV::_tagZKV_CGIInfo again = info;
            if (connector_(again) != -1) break;
        }
    }
    if (lite) host_->postToMain([host = host_, alive = alive_] { if (*alive) host->showActivityView(false); });
    return socketID_.load() > 0;
}

void SpeakController::reconnect() {
    if (target_.webServerID == kLiteServerID) doConnectAudioSocket(false);
    // The old descriptor is closed before the open, which overwrites socketID_ and would lose it.
    // The exchange hands it to a single closer.
    if (const int s = socketID_.exchange(0); s > 0) ::close(s);
    doConnectAudioSocket(true);
}

// False means the connection is gone. True also covers a stop request and a dropped remainder, so
// it does not prove that the whole frame went out.
bool SpeakController::sendFrame(const uint8_t* data, size_t length) {
    size_t sent = 0;
    // What a partial send left is sent too, so the device never misses bytes of a frame.
    while (sent < length && !bStopThread_.load()) {
        const int fd = socketID_.load();
        if (fd <= 0) return false;
        // The deadline is renewed on every turn: 3 s applies to each wait, not to the frame.
        const int ready = compat::waitFd(fd, POLLOUT, compat::now() + 3s);
        if (ready == 0) return true;  // not writable for 3 s: the rest of the frame is dropped
        if (ready < 0) {
            reconnect();
            if (socketID_.load() <= 0) return false;
            // The count of sent bytes survives a reconnect: if 500 of 800 bytes had gone out, the
            // new connection starts with the remaining 300.
            continue;
        }
        const ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        vm_log_warning("sendAudioOverTCP: %s", n < 0 ? std::strerror(errno) : "connection closed");
        if (n < 0) {
            reconnect();
            if (socketID_.load() <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

void SpeakController::audioOutThread(int generation) {
    socketID_.store(0);
    doConnectAudioSocket(true);
    std::vector<uint8_t> frame;
    if (socketID_.load() > 0) {
        while (!bStopThread_.load()) {
            bool micFrame = false;
            bool micRunning = false;
            {
                std::unique_lock lock(mLockAudioThread);
                micRunning = recorder_.running();
                if (micRunning) {
                    const uint8_t* data = nullptr;
                    size_t length = 0;
                    // Short slices: the main thread's stop and start wait for this lock.
                    if (recorder_.waitFrame(20ms, &data, &length)) {
                        // Copied out so that a new press may rebuild the ring while this frame
                        // is on its way.
                        frame.assign(data, data + length);
                        if (length > 0) mLastByte_ = data[length - 1];
                        recorder_.giveBack();
                        micFrame = true;
                    }
                    idleTicks_ = 0;
                    micWasRunning_ = true;
                }
            }
            // The lock is released by now. Sending can block for seconds or reconnect, and the
            // main thread's press and release need that lock.
            bool keepOn = true;
            if (micRunning) {
                if (micFrame && !frame.empty()) keepOn = sendFrame(frame.data(), frame.size());
            } else {
                if (micWasRunning_) {
                    micWasRunning_ = false;
                    // On the first idle turn the filler takes the last microphone byte, which
                    // holds the signal at its last level instead of jumping to another.
                    std::fill(mMutePtr_.begin(), mMutePtr_.end(), mLastByte_);
                }
                // Idle turns alternate: at tick 0 the sender sleeps 100 ms, at tick 1 it sends and
                // resets. The first filler thus follows about 0.1 s after the microphone stops.
                if (idleTicks_ == 1) {
                    idleTicks_ = 0;
                    if (!mMutePtr_.empty()) keepOn = sendFrame(mMutePtr_.data(), mMutePtr_.size());
                } else {
                    compat::sleepFor(100ms);
                    ++idleTicks_;
                }
            }
            if (!keepOn) break;
        }
    }
    // Sent after a failed open as well, since it lies outside the connection test.
    if (target_.webServerID == kLiteServerID) doConnectAudioSocket(false);
    // A thread cannot join itself, so the join and the cleanup are left to the main thread.
    host_->postToMain([this, alive = alive_, generation] {
        if (*alive) finishAudioOutThread(generation);
    });
}

void SpeakController::finishAudioOutThread(int generation) {
    if (generation != generation_) return;
    vm_log("finishAudioOutThread: socketID = %d", socketID_.load());
    if (sender_.joinable()) sender_.join();  // it posted this as its last step
    {
        std::lock_guard guard(mLockAudioThread);
        recorder_.stop();
        recorder_.release();
    }
    // A refused open or a failed reconnect leaves 0 or less here and raises the alert; with a
    // socket still held, talk ends quietly and the socket is closed.
    if (socketID_.load() < 1) {
        socketID_.store(0);
        host_->showTalkAlert(kit::localized("Command sending error!"));
        host_->speakerCommand();
    } else {
        ::close(socketID_.exchange(0));
        host_->updateAudioButtonWithSpeakerStatus(false);
    }
    mMutePtr_.clear();
    isRecording_.store(false);
    bThreadRunning_.store(false);
}

}  // namespace livecontrols
