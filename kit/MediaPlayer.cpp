/*
 * Plays a media file by decoding it on a thread of its own, and shows it on a simple screen. run()
 * reads packets in file order, scales pictures to RGBA and holds each until its time, and
 * resamples sound to mono for SoundOut, which queues it in a fixed set of buffers. The stopping_
 * flag, checked throughout, is how stop() ends the work. onFrame and onEnd run on the player's
 * thread, so the screen's handlers post to the main loop before touching views.
 */
#include "kit/MediaPlayer.h"

#include <deque>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Audio.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kit {

namespace {

constexpr size_t kAudioBufferBytes = kAudioSampleRate * kAudioBytesPerFrame / 4;  // 0.25 s
// Eight buffers of 0.25 s let up to two seconds of sound wait ahead, which keeps it playing while
// the same thread waits to show a picture.
constexpr int kAudioBuffers = 8;

struct Decoder {
    AVCodecContext* context = nullptr;
    int stream = -1;
    // Also covers an open() that failed halfway: the context is then null or allocated, and the
    // call accepts both.
    ~Decoder() { avcodec_free_context(&context); }
    bool open(AVFormatContext* format, AVMediaType type) {
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (stream < 0 || !codec) return false;
        context = avcodec_alloc_context3(codec);
        // The parameters are copied into the context, so it does not depend on the format staying
        // open.
        return context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
               avcodec_open2(context, codec, nullptr) >= 0;
    }
};

// The audio output with its cycle of buffers; the player's thread fills them.
class SoundOut {
public:
    explicit SoundOut(const std::atomic<bool>& stopping) : stopping_(stopping) {
        // The callback puts a buffer back in free_ and wakes send() or drain(), whichever is
        // waiting for one.
        output_ = AudioOutput::create([this](AudioOutput&, AudioBuffer* buffer) {
            std::lock_guard lock(mutex_);
            free_.push_back(buffer);
            changed_.notify_all();
        });
        if (!output_) return;
        for (int i = 0; i < kAudioBuffers; ++i) free_.push_back(output_->allocateBuffer(kAudioBufferBytes));
    }
    ~SoundOut() {
        // Done while the other members still exist: the callback uses the mutex, the condition and
        // free_, which are destroyed before output_.
        if (output_) output_->dispose();
    }
    bool ok() const { return output_ != nullptr; }
    void write(const uint8_t* data, size_t size) {
        // Decoded pieces come in varying sizes; they gather here until a full buffer can be sent,
        // and the rest waits for the next call or for drain().
        pending_.insert(pending_.end(), data, data + size);
        while (pending_.size() >= kAudioBufferBytes && !stopping_) send(kAudioBufferBytes);
    }
    // Plays what is left and waits, on the program clock, until everything queued has played.
    void drain() {
        if (!output_) return;
        if (!pending_.empty() && !stopping_) send(pending_.size());
        // A sound of fewer than four buffers never reached the starting count in send(), so it is
        // started here.
        if (!started_ && queued_ > 0) start();
        std::unique_lock lock(mutex_);
        // The queue has played out once all the buffers are back in free_. Waiting in slices of
        // 100 ms lets the loop notice stopping_, which is set without a wake-up.
        while (!stopping_ && free_.size() < size_t(kAudioBuffers))
            changed_.waitFor(lock, std::chrono::milliseconds(100), [&] { return free_.size() == size_t(kAudioBuffers); });
    }

private:
    // Moves the first `size` bytes of pending_ into a free buffer and queues it, waiting for one
    // if needed. `size` may exceed neither pending_ nor kAudioBufferBytes.
    void send(size_t size) {
        AudioBuffer* buffer = nullptr;
        {
            std::unique_lock lock(mutex_);
            while (free_.empty() && !stopping_)
                changed_.waitFor(lock, std::chrono::milliseconds(100), [&] { return !free_.empty(); });
            // Still empty only when stopping.
            if (free_.empty()) return;
            buffer = free_.front();
            free_.pop_front();
        }
        std::copy(pending_.begin(), pending_.begin() + long(size), buffer->data.begin());
        buffer->byteSize = size;
        pending_.erase(pending_.begin(), pending_.begin() + long(size));
        // A refused buffer must go back to free_, or drain() would wait for it until stopped. Its
        // sound is dropped.
        if (output_->enqueue(buffer) != kAudioOk) {
            std::lock_guard lock(mutex_);
            free_.push_back(buffer);
            return;
        }
        // Playback starts with four buffers queued, about one second, so that it does not run dry
        // at once.
        if (++queued_ == 4 && !started_) start();
    }
    void start() {
        started_ = true;
        output_->start();
    }

    const std::atomic<bool>& stopping_;
    std::unique_ptr<AudioOutput> output_;
    std::mutex mutex_;
    compat::CondVar changed_;
    std::deque<AudioBuffer*> free_;
    std::vector<uint8_t> pending_;
    // Buffers queued since the beginning, not those waiting now.
    int queued_ = 0;
    bool started_ = false;
};

}  // namespace

MediaPlayer::MediaPlayer(std::filesystem::path file) : file_(std::move(file)) {}

MediaPlayer::~MediaPlayer() { stop(); }

bool MediaPlayer::play() {
    // The exchange lets only one of several callers start a run.
    if (playing_.exchange(true)) return false;
    // A run that ended by itself leaves its thread joinable, and assigning over a joinable
    // std::thread terminates the program. Joining before stopping_ is cleared also keeps the old
    // run from missing its stop.
    if (thread_.joinable()) thread_.join();
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void MediaPlayer::stop() {
    stopping_ = true;
    // A call from a callback on the player's own thread only raises the flag, since a thread
    // cannot join itself. From elsewhere it returns once run() has ended, so no callback is
    // running afterwards.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    playing_ = false;
}

// Counts sound that was converted, which may be ahead of what has been heard.
double MediaPlayer::audioSeconds() const { return double(audioBytes_) / (kAudioSampleRate * kAudioBytesPerFrame); }

void MediaPlayer::run() {
    AVFormatContext* format = nullptr;
    bool ok = avformat_open_input(&format, file_.c_str(), nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(format, nullptr) >= 0;
    if (!ok) vm_log_error("???MediaPlayer: cannot read %s", file_.c_str());
    Decoder video, audio;
    const bool hasVideo = ok && video.open(format, AVMEDIA_TYPE_VIDEO);
    const bool hasAudio = ok && audio.open(format, AVMEDIA_TYPE_AUDIO);
    std::unique_ptr<SoundOut> sound;
    SwrContext* resampler = nullptr;
    if (hasAudio) {
        sound = std::make_unique<SoundOut>(stopping_);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // Without a usable output or resampler the sound is given up and the pictures play on
        // alone.
        if (!sound->ok() || swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, kAudioSampleRate,
                                                &audio.context->ch_layout, audio.context->sample_fmt,
                                                audio.context->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            vm_log_warning("???MediaPlayer: no sound for %s", file_.c_str());
            sound.reset();
        }
    }
    SwsContext* scaler = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Time zero for the pictures: one stamped 2 s is shown at start + 2 s.
    const compat::Nanos start = compat::now();
    std::mutex waitMutex;
    compat::CondVar never;

    auto showPicture = [&](AVFrame* f) {
        const AVStream* s = format->streams[video.stream];
        // Times count from the stream's start: with a time base of 1/90000, a start of 9000 and a
        // stamp of 99000, the picture is due at 1.0 s. A missing stamp counts as 0, and a negative
        // result becomes 0.
        const int64_t pts = f->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f->best_effort_timestamp;
        const double seconds = std::max(0.0, double(pts - (s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time)) *
                                                 av_q2d(s->time_base));
        ++frames_;
        // Reuses the scaler until the picture's size or format changes.
        scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler || !onFrame) return;
        std::vector<uint8_t> rgba(size_t(f->width) * size_t(f->height) * 4);
        uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {f->width * 4, 0, 0, 0};
        sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
        // Shown at its time on the program clock.
        std::unique_lock lock(waitMutex);
        // A picture that is already late passes straight through; none is skipped to catch up.
        never.waitUntil(lock, start + compat::Nanos(int64_t(seconds * 1e9)), [&] { return stopping_.load(); });
        if (stopping_) return;
        PixelView view{rgba.data(), f->width, f->height, f->width * 4, PixelFormat::RGBA, false};
        onFrame(Image::fromPixels(view), seconds);
    };
    auto playSound = [&](AVFrame* f) {
        if (!sound) return;
        // An upper bound that includes samples the resampler holds back; swr_convert() tells how
        // many were really made.
        const int most = swr_get_out_samples(resampler, f->nb_samples);
        if (most <= 0) return;
        std::vector<uint8_t> out(size_t(most) * kAudioBytesPerFrame);
        uint8_t* planes[1] = {out.data()};
        const int made = swr_convert(resampler, planes, most, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (made <= 0) return;
        audioBytes_ += uint64_t(made) * kAudioBytesPerFrame;
        sound->write(out.data(), size_t(made) * kAudioBytesPerFrame);
    };
    // One packet may give no frame or several, so frames are taken until the decoder has none
    // ready. The shared frame is released after each use.
    auto receive = [&](Decoder& d, const std::function<void(AVFrame*)>& use) {
        while (!stopping_ && avcodec_receive_frame(d.context, frame) == 0) {
            use(frame);
            av_frame_unref(frame);
        }
    };

    while (ok && !stopping_ && frame && packet) {
        const int read = av_read_frame(format, packet);
        // The end of the file and a read error both end the loop, and onEnd still gets `ok`, which
        // only says that the file was opened and its streams found.
        if (read < 0) break;
        if (hasVideo && packet->stream_index == video.stream && avcodec_send_packet(video.context, packet) >= 0)
            receive(video, showPicture);
        else if (hasAudio && packet->stream_index == audio.stream && avcodec_send_packet(audio.context, packet) >= 0)
            receive(audio, playSound);
        av_packet_unref(packet);
    }
    // What the decoders still hold.
    if (ok && hasVideo && !stopping_ && avcodec_send_packet(video.context, nullptr) >= 0) receive(video, showPicture);
    // A null packet tells the decoder that no more input comes, so it gives out the frames it kept
    // back.
    if (ok && hasAudio && !stopping_ && avcodec_send_packet(audio.context, nullptr) >= 0) receive(audio, playSound);
    if (sound && !stopping_) sound->drain();

    // The output goes first, before the resampler that fed it. The calls that follow accept null,
    // so a run that failed to open needs no separate path.
    sound.reset();
    swr_free(&resampler);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avformat_close_input(&format);
    const bool stopped = stopping_;
    // Cleared before onEnd, so the callback finds the player no longer playing. A stopped run does
    // not call it.
    playing_ = false;
    if (!stopped && onEnd) onEnd(ok);
}

// ---- the player screen

MediaPlayerViewController::MediaPlayerViewController(std::filesystem::path file, std::function<void()> finished)
    : player_(std::make_unique<MediaPlayer>(std::move(file))), finished_(std::move(finished)) {}

MediaPlayerViewController::~MediaPlayerViewController() {
    *alive_ = false;
    // Joins the player's thread, so only tasks already posted can come later, and those find the
    // weak references expired.
    player_->stop();
}

void MediaPlayerViewController::loadView() {
    auto root = make<View>();
    root->setBackgroundColor(Color::black());
    setView(root);
    pictureView = make<ImageView>(root->bounds());
    pictureView->setContentMode(ContentMode::ScaleAspectFit);
    pictureView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->addSubview(pictureView);
    doneButton = make<Button>(Rect{10, 50, 80, 44});
    doneButton->setTitle("Done");
    doneButton->setTitleColor(Color::white());
    std::weak_ptr<bool> alive = alive_;
    doneButton->addAction(TouchUpInside, [this, alive](Control&) {
        if (alive.lock()) dismiss(true);
    });
    root->addSubview(doneButton);
    std::weak_ptr<ImageView> picture = pictureView;
    // Holds the view weakly, so a picture posted before the screen closed is dropped.
    player_->onFrame = [picture](Image image, double) {
        RunLoop::main().post([picture, image] {
            if (auto view = picture.lock()) view->setImage(image);
        });
    };
    // The presenter is checked on the main loop, so a screen that was already dismissed with the
    // button is not dismissed again.
    player_->onEnd = [this, alive](bool) {
        RunLoop::main().post([this, alive] {
            if (alive.lock() && presentingViewController()) dismiss(true);
        });
    };
}

// Playback starts only after loadView() has set the callbacks, so they are not assigned while the
// thread runs.
void MediaPlayerViewController::viewDidAppear(bool) { player_->play(); }

void MediaPlayerViewController::viewDidDisappear(bool) {
    player_->stop();
    // Moved into a local first, so the function object stays valid even if its call releases this
    // screen.
    if (auto done = std::move(finished_)) done();
}

}  // namespace kit
