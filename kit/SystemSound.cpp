/*
 * Loads a WAV file into memory and plays it by queueing all repetitions on an SDL device, or by
 * only noting the request when the sound has no device. Either way a timer on the main run loop,
 * not the device, decides when the play is over and calls finish(). play() and stop() raise
 * generation_, so the timer of an earlier play finds another number and does nothing.
 */
#include "kit/SystemSound.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace kit {

namespace {

std::mutex g_lock;
bool g_null = false;
std::vector<SystemSound::Played> g_played;

bool nullBackend() {
    std::lock_guard guard(g_lock);
    return g_null;
}

// Opens SDL's audio once; false (logged once) when there is no device to play on.
bool audioAvailable() {
    // The first answer is kept for the rest of the run, so a failed start is not tried again.
    static const bool available = [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            vm_log_warning("SystemSound: no audio device (%s); tones play silently", SDL_GetError());
            return false;
        }
        return true;
    }();
    return available;
}

}  // namespace

// One open output of the device, fed the whole play at once.
struct SystemSound::Device {
    SDL_AudioDeviceID id = 0;
    ~Device() {
        if (id != 0) SDL_CloseAudioDevice(id);
    }
};

std::shared_ptr<SystemSound> SystemSound::create(const std::string& path) {
    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &length)) return nullptr;
    std::shared_ptr<SystemSound> sound(new SystemSound());
    sound->path_ = path;
    const int frameBytes = int(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    // Bytes over bytes per frame over rate: 176400 bytes of 16-bit stereo at 44100 Hz are 176400 /
    // 4 / 44100 = 1 second. A zero in the format gives length 0.
    sound->seconds_ = frameBytes > 0 && spec.freq > 0 ? double(length) / frameBytes / spec.freq : 0;
    sound->pcm_.assign(buffer, buffer + length);
    SDL_FreeWAV(buffer);
    // Decided once per sound: useNullBackend() does not change sounds that already exist. The null
    // test comes first, so SDL's audio is not started for it.
    if (!nullBackend() && audioAvailable()) {
        SDL_AudioSpec wanted = spec;
        wanted.callback = nullptr;  // queued, not pulled
        auto device = std::make_unique<Device>();
        device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (device->id != 0)
            sound->device_ = std::move(device);
        else
            vm_log_warning("SystemSound: the audio device did not open (%s); %s plays silently", SDL_GetError(),
                           path.c_str());
    }
    return sound;
}

SystemSound::~SystemSound() {
    *alive_ = false;
    stop();
}

void SystemSound::play(int times, std::function<void()> completion) {
    // Drops the earlier play's queued samples and its completion, which then does not run.
    stop();
    times = std::max(times, 1);
    playing_ = true;
    completion_ = std::move(completion);
    const unsigned generation = ++generation_;
    if (device_) {
        for (int i = 0; i < times; ++i) SDL_QueueAudio(device_->id, pcm_.data(), Uint32(pcm_.size()));
        SDL_PauseAudioDevice(device_->id, 0);
    } else {
        std::lock_guard guard(g_lock);
        g_played.push_back({path_, times});
    }
    // The end: the sound's length on the program clock (the device drains in that time too).
    const auto length = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds_ * times));
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer expires with the sound, so a timer that outlives the sound does not touch
    // it.
    RunLoop::main().postDelayed(length, [this, alive, generation] {
        if (alive.lock()) finish(generation);
    });
}

void SystemSound::finish(unsigned generation) {
    if (generation != generation_ || !playing_) return;
    playing_ = false;
    if (device_) SDL_PauseAudioDevice(device_->id, 1);
    // Moved out before the call, so the completion may start another play() on this sound without
    // the new completion being lost.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion();
}

void SystemSound::stop() {
    ++generation_;
    playing_ = false;
    completion_ = nullptr;
    if (device_) {
        SDL_PauseAudioDevice(device_->id, 1);
        SDL_ClearQueuedAudio(device_->id);
    }
}

void SystemSound::useNullBackend(bool on) {
    std::lock_guard guard(g_lock);
    g_null = on;
}

std::vector<SystemSound::Played> SystemSound::played() {
    std::lock_guard guard(g_lock);
    return g_played;
}

void SystemSound::clearPlayed() {
    std::lock_guard guard(g_lock);
    g_played.clear();
}

}  // namespace kit
