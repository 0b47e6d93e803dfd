// The media player for recorded clips: a file demuxed and decoded by FFmpeg on the player's
// own thread, pictures handed to a callback at their times on the program clock, sound
// resampled to the audio output's format (8,000 Hz, 16-bit, mono) and played through
// kit::AudioOutput (device or WAV backend). And the player screen the gallery presents.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/ViewController.h"

namespace kit {

class MediaPlayer {
public:
    // Any thread; `picture` is shown at `seconds` from the start.
    using FrameHandler = std::function<void(Image picture, double seconds)>;

    explicit MediaPlayer(std::filesystem::path file);
    // Stops and joins the player's thread.
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Set before play(). Both run on the player's thread.
    FrameHandler onFrame;
    std::function<void(bool ok)> onEnd;  // the end of the file (ok) or a read failure

    // Starts playing on the player's thread; false (nothing started) when already playing.
    bool play();
    // Stops at once; safe to call twice. onEnd is not called.
    void stop();
    bool isPlaying() const { return playing_; }

    int framesDecoded() const { return frames_; }
    // Seconds of sound handed to the audio output.
    double audioSeconds() const;

private:
    void run();

    std::filesystem::path file_;
    std::thread thread_;
    std::atomic<bool> playing_{false}, stopping_{false};
    std::atomic<int> frames_{0};
    std::atomic<uint64_t> audioBytes_{0};
};

// The player screen: the clip's pictures filling a black view, a Done button; playing starts
// once it is on screen, and `finished` runs once it has gone (Done, the end of the clip, or a
// dismissal from outside).
class MediaPlayerViewController : public ViewController {
public:
    MediaPlayerViewController(std::filesystem::path file, std::function<void()> finished);
    ~MediaPlayerViewController() override;
    std::string_view className() const override { return "MediaPlayerViewController"; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    MediaPlayer& player() { return *player_; }
    std::shared_ptr<ImageView> pictureView;
    std::shared_ptr<Button> doneButton;

private:
    std::unique_ptr<MediaPlayer> player_;
    std::function<void()> finished_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kit
