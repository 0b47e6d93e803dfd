// Short sounds from the program's resources (alert and notification tones): a WAV file played
// a number of times in a row, then a completion on the main thread. Two backends: the audio
// device (SDL2 audio, over PulseAudio, PipeWire or ALSA), and a null backend that plays
// nothing, records what was asked and completes after the sound's length on the program clock.
// Tests and headless runs use the null backend; the program falls back to it, with a logged
// reason, when no audio device opens. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class SystemSound {
public:
    // A sound of the WAV file at `path`; null when the file is no readable WAV.
    static std::shared_ptr<SystemSound> create(const std::string& path);
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    const std::string& path() const { return path_; }
    // The length of one play.
    double seconds() const { return seconds_; }
    // Plays `times` (at least once) in a row; `completion` runs once after the last, unless the
    // sound is stopped or destroyed first. A play replaces one that runs.
    void play(int times, std::function<void()> completion);
    void stop();
    bool isPlaying() const { return playing_; }

    // The null backend: on, every sound plays through it. Off (the default), sounds try the
    // audio device and fall back to it.
    static void useNullBackend(bool on);
    // What the null backend was asked to play (path and times), in order.
    struct Played {
        std::string path;
        int times;
    };
    static std::vector<Played> played();
    static void clearPlayed();

private:
    struct Device;
    SystemSound() = default;
    void finish(unsigned generation);

    std::string path_;
    double seconds_ = 0;
    std::vector<unsigned char> pcm_;  // the samples as the device takes them
    std::unique_ptr<Device> device_;
    bool playing_ = false;
    unsigned generation_ = 0;
    std::function<void()> completion_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kit
