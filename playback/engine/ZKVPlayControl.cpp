// Play control and seeking of a session that plays while it downloads, on its own copy of
// the recording (local mode).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compat/Log.h"
#include "playback/engine/ZKVOutPin.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/ZKVPacing.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVPlayThread.h"
#include "playback/engine/ZKVSeek.h"
#include "stream/readers/ZKVUtil.h"
#include "stream/readers/ZkvRecord.h"

using namespace ZKVPB;

namespace {

// An argument of 255 leaves its setting as it is, but it still counts as non-zero where Control
// decides on the sound: Control(0, 255, 255) turns the sound off.
constexpr int kKeep = 255;

bool fastSpeed(int speed) { return speed >= 1 && speed <= 4; }

// Channel numbers of a channel text ("1,2,5"); none for a text without a number.
std::vector<int> channelsOf(const char* text) {
    std::vector<int> out;
    for (const char* p = text; p && *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // No number starts here, so one character is passed; without this step the loop would stay
        // on it. "1,x,300" gives just 1, as 300 is out of range.
        if (end == p) {
            ++p;
            continue;
        }
        if (n >= 1 && n <= 255) out.push_back(int(n));
        p = end;
    }
    return out;
}

// A date record as UTC milliseconds; 0 for an invalid date.
int64_t utcMs(const SYSTEMTIMERec& d) {
    const uint32_t seconds = ZKV_SystemTimeToUTC(&d);
    return seconds == 0 ? 0 : int64_t(seconds) * 1000 + d.wMilliseconds;
}

void publishChannels(SessionLink& link, const std::string& text) {
    const auto list = channelsOf(text.c_str());
    link.setChannels(list.data(), list.size());
}

}  // namespace

// Builds audio pin, video pin and loader in that order, because each takes pointers to those
// before it. An audio pin exists only if the host gave an audio callback, so code elsewhere must
// allow for a null one. Returns 0 if the video thread does not start.
int CZKVcLoadPlayback::StartPlay(PlayFeed feed) {
    channelText = block.ch ? block.ch : "";
    PinOwner owner;
    owner.messageCallback = init_.messageCallback;
    owner.user = init_.user;
    owner.sessionId = id;
    owner.link = link.get();
    if (init_.audioCallback) {
        audioPin = std::make_unique<CZKVPB_AOutPin>(owner);
        owner.audio = audioPin.get();
    }
    videoPin = std::make_unique<CZKVPB_VOutPin>(slot, owner);
    videoPin->SetBufferCount(kVideoRingSize);
    videoPin->control.outputW = block.outputW;
    videoPin->control.outputH = block.outputH;
    videoPin->control.keepAspect = block.keepAspectRatio;
    videoPin->control.videoOff = videoOff;
    if (audioPin) {
        audioPin->setVideoPin(videoPin.get());
        audioPin->Init();
        audioPin->Unlock();
        audioPin->StartAudioThread();
    }
    loader = std::make_unique<CZKVPlayLoader>(id, init_, std::move(feed), videoPin.get(), audioPin.get());
    loader->soundOn = soundOn && audioPin;
    videoPin->Unlock();
    if (!videoPin->StartVideoThread()) return 0;
    return loader->Start();
}

// The loader goes first: its thread fills the rings of both pins through raw pointers, and Stop
// joins it before a pin can be released.
void CZKVcLoadPlayback::StopPlay() {
    if (loader) loader->Stop();
    loader.reset();
    // A pin thread that does not end in time (held in a host callback) is let go with the pins
    // and the link it still uses; it frees them when it leaves.
    struct Held {
        std::unique_ptr<CZKVPB_VOutPin> video;
        std::unique_ptr<CZKVPB_AOutPin> audio;
        std::shared_ptr<SessionLink> link;
    };
    auto held = std::make_shared<Held>();
    const bool videoEnded = !videoPin || videoPin->EndVideoThread(held) == 1;
    const bool audioEnded = !audioPin || audioPin->EndAudioThread(held) == 1;
    // One late thread keeps both pins, as each was given a pointer to the other. After the moves
    // the resets below find null pointers and do nothing.
    if (!videoEnded || !audioEnded) {
        held->video = std::move(videoPin);
        held->audio = std::move(audioPin);
        held->link = link;
    }
    videoPin.reset();
    audioPin.reset();
}

// Applies a control in a fixed order: mark the pins for resync, settle the sound, store the new
// state, then suspend whichever pin must restart. The loader reads direction, speed and
// playPosition when it handles the restart, so these have to be stored before Suspend.
int CZKVcLoadPlayback::Control(int code, intptr_t arg2, intptr_t arg3) {
    if (!videoPin || !loader) return 0;
    if (block.downloadMethod == 1) return controlDevice(code, arg2, arg3);
    RunControl& c = videoPin->control;
    const int oldControl = c.playControl, oldDirection = c.direction, oldSpeed = c.speed;
    const int wantControl = code == kKeep ? oldControl : code;
    const int wantDirection = int(arg2) == kKeep ? oldDirection : int(arg2);
    const int wantSpeed = int(arg3) == kKeep ? oldSpeed : int(arg3);

    videoPin->resync = true;
    bool restart = false;
    // After the end of the data, repeating the same direction and control leaves the flag to the
    // play thread, which clears it once the control is kPlay. A change of either clears it here.
    if (c.bReplayFlag) {
        if (audioPin) audioPin->resync = true;
        if (wantDirection == oldDirection && wantControl == oldControl) loader->replaySkip = true;
        else c.bReplayFlag = false;
    } else {
        // Speed 0 to 2 restarts, since forward play moves from every record to key frames only; 2
        // to 3 does not, as both read key frames.
        restart = (wantDirection != oldDirection && (wantDirection == 0 || wantDirection == 1)) ||
                  fastSpeed(wantSpeed) != fastSpeed(oldSpeed);
    }

    // Sound plays only at normal forward play.
    bool soundResumes = false;
    const bool anyNonZero = code != 0 || arg2 != 0 || arg3 != 0;
    // Sound needs all three arguments to be zero. On such a call it comes back by itself only if
    // soundRequested still says that the host wants it.
    if (soundOn && anyNonZero) {
        soundOn = false;
        loader->soundOn = false;
        if (audioPin && !audioPin->IsLocked() && !audioPin->LockListen()) return 0;
    } else if (!soundOn && !anyNonZero && soundRequested && audioPin) {
        soundOn = true;
        loader->soundOn = true;
        soundResumes = true;
    }
    if (audioPin) audioPin->seekResync = true;

    int result = 1;
    int control = oldControl;
    switch (code) {
    case kPlay: control = kPlay; break;
    case kPause:
        if (oldControl == kBackToStart) result = 0;
        else control = kPause;
        break;
    case kStep:
        control = kStep;
        c.stepDone = false;
        for (auto& m : c.stepMark) m = false;
        break;
    case kBackToStart: control = kBackToStart; break;
    default: break;
    }
    const int direction = (arg2 == 0 || arg2 == 1) ? int(arg2) : oldDirection;
    c.speed = wantSpeed;
    c.direction = direction;
    c.playControl = control;

    // The pin restarts where it is, not at the last seek.
    if (restart) loader->playPosition = c.currentIndex.load();
    if (restart && !videoPin->Suspend()) return 0;
    if (soundResumes && !audioPin->Suspend()) return 0;

    // Back to start is stored as a pause first, because seekTo turns a pause into a step and so
    // lets the picture at the start through.
    if (control == kBackToStart) {
        c.playControl = kPause;
        seekTo(percentSeekIndex(loader->records(), 0));
    }
    vm_log("ZKVPB PL: m_bPlayControl=%d, m_bPlayDirection=%d, m_bPlaySpeed=%d. \n", int(c.playControl),
           int(c.direction), int(c.speed));
    return result;
}

// The device plays: each control moves its PlayMode and goes to it as a download-control
// request; a refused request leaves everything as it was.
int CZKVcLoadPlayback::controlDevice(int code, intptr_t arg2, intptr_t arg3) {
    if (code < 0 || code > kCodeResolution) {
        vm_log_warning("!!!! CZKVcLoadPlayback::Control, unknown bPlayControl (%d)!!\n", code);
        return -1;
    }
    RunControl& c = videoPin->control;
    const PlayModeState before = loader->playMode;
    const int previousBefore = loader->previousMode;
    const std::string channelsBefore = channelText;
    const int controlBefore = c.playControl;
    PlayModeStep step;
    if (code == kCodeChannel) {
        const char* text = reinterpret_cast<const char*>(arg2);
        if (!text) return 0;
        if (channelText == text) return 1;
        const auto now = channelsOf(channelText.c_str()), next = channelsOf(text);
        bool added = false;
        // From "1,2" to "1" nothing is added and the list shrinks, so no skip is needed; "1,2" to
        // "1,3" adds 3 and needs one.
        for (int n : next) added = added || std::find(now.begin(), now.end(), n) == now.end();
        step.mode = 1;
        step.needSkip = added || next.size() >= now.size();
        loader->playMode.mode = 1;
        channelText = text;
    } else {
        step = nextPlayMode(loader->playMode, code, block.forwardSkipLevel);
    }
    vm_log("CZKVcLoadPlayback::Control, PlayMode: %d -> %d!!, need skip: %d\n", before.mode, step.mode,
           int(step.needSkip));
    if (code <= kCodeChannel) {
        loader->previousMode = before.mode;
        loader->seekDone = false;
        c.playControl = step.sessionControl == 1 ? kPause : step.sessionControl == 2 ? kStep : kPlay;
        if (step.sessionControl == 2) {
            c.stepDone = false;
            for (auto& m : c.stepMark) m = false;
        }
        if (soundOn && code != kCodePlay) {
            soundOn = false;
            loader->soundOn = false;
        }
    }
    const int result = loader->deviceControl(code, arg2, arg3);
    if (result != 1) {
        // These two codes left the mode and the play control alone, so there is nothing to put
        // back.
        if (code == kCodeSpeed || code == kCodeResolution) return result;
        loader->playMode = before;
        loader->previousMode = previousBefore;
        channelText = channelsBefore;
        c.playControl = controlBefore;
        return result;
    }
    if (code == kCodeSeek) {
        loader->seekDone = true;
        // The device starts a little before the target: the pin passes over what precedes it.
        const auto* target = reinterpret_cast<const SYSTEMTIMERec*>(arg2);
        link->seekTargetMs = target ? utcMs(*target) : 0;
        videoPin->control.seekSkipRequest = link->seekTargetMs != 0;
    }
    if (code == kCodeChannel) publishChannels(*link, channelText);
    // Published only after the device agreed: the play thread passes over frames whose mode
    // differs from this one, so frames of the old mode still count until here.
    link->playMode = loader->playMode.mode;
    link->backward = loader->playMode.backward;
    return 1;
}

// Moves play to a record and returns the record count, or 0 if there is no record yet or a pin
// cannot be locked or suspended. Clearing bReplayFlag lets the end of the data be reported again
// after the seek.
int CZKVcLoadPlayback::seekTo(uint32_t index) {
    RunControl& c = videoPin->control;
    const uint32_t endIndex = loader->records();
    if (endIndex < 1) {
        vm_log("ZKVPB_EXC_SLIDER_EXACT_TIME : video thread not ready yet, skip this request!\n");
        return 0;
    }
    c.bReplayFlag = false;
    if (!videoPin->IsLocked() && !videoPin->LockListen()) return 0;
    // Index 0 is allowed and makes play begin at record 1; an index past the end is cut to the
    // last record.
    loader->playPosition = std::min(index, endIndex);
    if (soundOn && audioPin && !audioPin->Suspend()) return 0;
    if (!videoPin->Suspend()) return 0;
    const int pc = c.playControl;
    // A paused play thread reads no further, so the pause becomes a step, with the marks of the
    // last step cleared, to bring up the picture at the target.
    if (pc == kPause || pc == kStep) {
        c.stepDone = false;
        for (auto& m : c.stepMark) m = false;
        c.playControl = kStep;
    }
    return int(endIndex);
}

// Item 0 takes a percent value, other items a pointer to a date. Success gives the record count
// from seekTo, failure 0 or a kSeek code.
int CZKVcLoadPlayback::seek(int item, intptr_t value) {
    const uint32_t endIndex = loader->records();
    if (endIndex < 1) {
        vm_log("ZKVPB_EXC_SLIDER_EXACT_TIME : video thread not ready yet, skip this request!\n");
        return 0;
    }
    if (block.downloadMethod == 1) {
        // The device seeks (play control code 4); the pin waits for its frames.
        videoPin->Suspend();
        return -1;
    }
    if (item == 0) return seekTo(percentSeekIndex(endIndex, uint32_t(std::max<intptr_t>(value, 0))));
    const auto* target = reinterpret_cast<const SYSTEMTIMERec*>(value);
    if (!target) return kSeekBadDate;
    videoPin->control.bReplayFlag = false;
    if (!videoPin->IsLocked() && !videoPin->LockListen()) return 0;
    // The index file is opened separately here, so the search cannot move the file position that
    // the play thread reads from.
    FILE* grp = std::fopen(loader->groupPath().c_str(), "rb");
    const auto head = grp ? ZKV::LoadGRPHead1(grp) : std::nullopt;
    uint32_t index = 0;
    // Without a readable head the date is still checked, so a bad date is not reported as a read
    // error.
    int found = grp && head ? seekGroupByTime(grp, head->recordsOffset, endIndex, *target, &index)
                            : (ZKV_SystemTimeToUTC(target) == 0 ? int(kSeekBadDate) : int(kSeekReadError));
    if (grp) std::fclose(grp);
    if (found == kSeekFound) return seekTo(index);
    if (found == kSeekNoRecord) {
        // The play stays where it was; the pins restart there.
        seekTo(loader->position() ? loader->position() : 1);
        return kSeekNoRecord;
    }
    videoPin->Suspend();
    return found;
}

// Bit 0 asks for sound and bit 1 for the picture: flags 1 is sound alone, flags 2 the picture
// alone.
int CZKVcLoadPlayback::AVControl(int flags) {
    const bool soundWanted = (flags & 1) != 0;
    if (audioPin && videoPin && loader) {
        if (soundWanted && !soundOn) {
            // Both pins restart where the picture is, the sound now with them. The play thread
            // must see the sound on before it restarts: else it reads on with the sound passed
            // over and can reach the end before the switch.
            loader->playPosition = videoPin->control.currentIndex.load();
            loader->soundOn = true;
            if (!audioPin->Suspend() || !videoPin->Suspend()) {
                loader->soundOn = false;
                vm_log_warning("???#%d ZKVPB: ZKVPB_DL_AVControl, error. \n", __LINE__);
                return 0;
            }
        }
        soundOn = soundRequested = soundWanted;
        loader->soundOn = soundWanted;
    } else {
        // Until the session plays with an audio pin only the request is kept.
        soundRequested = soundWanted;
    }
    videoOff = (flags & 2) == 0;
    if (videoPin) videoPin->control.videoOff = videoOff;
    return 1;
}

// Without a running session items up to 6 fail with 0, while higher ones return 1 as they do
// during play.
int CZKVcLoadPlayback::ExtraControl(int item, intptr_t value) {
    if (!videoPin || !loader) return item > 6 ? 1 : 0;
    RunControl& c = videoPin->control;
    switch (item) {
    case 0: case 6: return seek(item, value);
    case 1: c.fieldMode = int(uint8_t(value)); return 1;
    case 2: c.displayOption2 = int(uint8_t(value)); return 1;
    case 3: c.displayOption3 = int(uint8_t(value)); return 1;
    case 4:
        if (audioPin) audioPin->audioChannel = uint8_t(value);
        return 1;
    case 5: {
        const auto channels = channelsOf(reinterpret_cast<const char*>(value));
        if (!channels.empty()) {
            std::string text;
            // The list is written anew from its numbers: "1, 2,x" is kept as "1,2". A text without
            // a valid number leaves the channels as they were, yet clearDecoders is still set.
            for (int n : channels) text += (text.empty() ? "" : ",") + std::to_string(n);
            channelText = text;
            publishChannels(*link, channelText);
            if (block.downloadMethod == 1) loader->deviceControl(kCodeChannel, intptr_t(channelText.c_str()), 0);
        }
        c.clearDecoders = true;
        return 1;
    }
    default: return 1;
    }
}
