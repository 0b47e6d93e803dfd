/*
 * Both queue directions share one engine, AudioQueueCore; AudioOutput and AudioInput wrap it and
 * add themselves to the owner's callback. A buffer goes from allocate() through enqueue() into a
 * FIFO, is drained or filled by either SDL's audio thread or a file thread, and returns to the
 * owner through the callback, which may enqueue it again. open() picks the backend once per queue,
 * start() and stop() gate the flow, and dispose() ends it for good. Process-wide settings sit
 * behind their own lock and fall back to environment variables. The WAV helpers serve the file
 * backend, and AudioSession holds independent atomic state.
 */
#include "kit/Audio.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"

namespace kit {

namespace {

std::mutex g_settingsLock;
// Empty means the environment decides. The setters only store values, so once one has run the
// matching variable is no longer consulted.
std::optional<AudioBackend> g_backend;
std::optional<std::string> g_outputFile, g_inputFile;
// Shared by all queues of the process, inputs included; atomic because enqueue() reads it before
// taking any lock.
std::atomic<int> g_failEnqueues{0};

// An unset variable and an empty one look the same to the callers.
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// SDL's audio, opened once for the process; false (with the reason) when there is none.
bool sdlAudioAvailable(std::string* reason) {
    static std::string why;
    // The static initializer runs once even with several threads arriving together, so a failed
    // start of SDL audio is remembered and not retried. The reason is kept in a static too, so
    // later callers still get it.
    static const bool available = [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        return true;
    }();
    if (!available && reason) *reason = why;
    return available;
}

// Lowest byte first, whatever the host's byte order: 8000 is 0x1F40, so with four bytes it goes
// out as 40 1F 00 00.
void putLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Gives exactly 44 bytes whatever the arguments, which lets dispose() overwrite a header in place
// once the length is known.
std::vector<uint8_t> wavHeader(uint32_t dataBytes, int rate) {
    std::vector<uint8_t> h;
    h.reserve(44);
    // Byte by byte: GCC's -O2 range-insert check misreads the growth of a fresh vector.
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte tag and size, so it is the other 36 header bytes
    // plus the data: 16,000 bytes of sound give 16,036.
    putLE(h, 36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    putLE(h, 16, 4);
    putLE(h, 1, 2);
    putLE(h, 1, 2);
    putLE(h, uint32_t(rate), 4);
    // Bytes per second, at two bytes for each mono frame: 8,000 Hz gives 16,000.
    putLE(h, uint32_t(rate * 2), 4);
    putLE(h, 2, 2);
    putLE(h, 16, 2);
    tag("data");
    putLE(h, dataBytes, 4);
    return h;
}

}  // namespace

// Splits the status into four bytes, highest first: 0x21627566 gives 21 62 75 66 and prints as
// '!buf'. Zero has no printable bytes and comes out as "0".
std::string audioStatusText(int32_t status) {
    const uint32_t u = uint32_t(status);
    char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    // isprint() needs a value in the unsigned char range, and a plain char may be negative, hence
    // the cast.
    if (std::all_of(c, c + 4, [](char ch) { return std::isprint(static_cast<unsigned char>(ch)) != 0; }))
        return "'" + std::string(c, 4) + "'";
    char buf[32];
    if (status > -200000 && status < 200000) std::snprintf(buf, sizeof buf, "%d", status);
    else std::snprintf(buf, sizeof buf, "0x%x", u);
    return buf;
}

// A backend set in code wins over the environment, and any text other than exactly "file" means
// the device. A queue asks once, in open(), so a later change affects only queues created
// afterwards.
AudioBackend audioBackend() {
    std::lock_guard guard(g_settingsLock);
    if (g_backend) return *g_backend;
    return envText("VISTAMOOR_AUDIO") == "file" ? AudioBackend::File : AudioBackend::Device;
}

void setAudioBackend(AudioBackend backend) {
    std::lock_guard guard(g_settingsLock);
    g_backend = backend;
}

void setAudioFiles(const std::string& outputWav, const std::string& inputWav) {
    std::lock_guard guard(g_settingsLock);
    g_outputFile = outputWav;
    g_inputFile = inputWav;
}

// The optional is tested, not its text, so an empty path given to setAudioFiles() still overrides
// the environment and means no file.
static std::string outputFile() {
    std::lock_guard guard(g_settingsLock);
    return g_outputFile ? *g_outputFile : envText("VISTAMOOR_AUDIO_OUT");
}

static std::string inputFile() {
    std::lock_guard guard(g_settingsLock);
    return g_inputFile ? *g_inputFile : envText("VISTAMOOR_AUDIO_IN");
}

// Walks the RIFF chunks until the sound is found, skipping those it does not know. The format
// chunk must come before the data and say PCM, one channel, 16 bits. Any sample rate is accepted
// and reported, so the caller has to check it.
std::optional<std::vector<int16_t>> readWav16(const std::string& path, int* sampleRate) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Does no bounds check: each use relies on a size test made before it, either the loop
    // condition for the chunk header or `avail` for the body.
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(b[at + i]) << (8 * i);
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    bool fmtOk = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(at + 4, 4);
        const size_t body = at + 8;
        // The loop condition keeps `body` within the file, so the subtraction cannot wrap. A chunk
        // claiming more than the file holds is refused, except for the sound itself, which is read
        // as far as it goes.
        if (size > b.size() - body) {
            if (std::memcmp(b.data() + at, "data", 4) != 0) return std::nullopt;
        }
        const size_t avail = std::min<size_t>(size, b.size() - body);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && avail >= 16) {
            fmtOk = le(body, 2) == 1 && le(body + 2, 2) == 1 && le(body + 14, 2) == 16;
            if (sampleRate) *sampleRate = int(le(body + 4, 4));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!fmtOk) return std::nullopt;
            std::vector<int16_t> s(avail / 2);
            for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(le(body + 2 * i, 2));
            return s;
        }
        // Chunks start on even offsets, so an odd length is followed by a pad byte: a 5-byte body
        // moves on by 6.
        at = body + avail + (avail & 1);
    }
    return std::nullopt;
}

bool writeWav16(const std::string& path, const std::vector<int16_t>& samples, int sampleRate) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    auto h = wavHeader(uint32_t(samples.size() * 2), sampleRate);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (int16_t s : samples) {
        // Split by hand so that the file is little-endian on any host: -2 is 0xFFFE and is written
        // as FE FF.
        const char le[2] = {char(uint16_t(s) & 0xff), char(uint16_t(s) >> 8)};
        out.write(le, 2);
    }
    return bool(out);
}

// The queue of either direction: buffers in order, the backend that drains or fills them,
// and the owner's callback, run on the backend's thread with no queue lock held.
class AudioQueueCore {
public:
    AudioQueueCore(bool input, std::function<void(AudioBuffer*)> callback)
        : input_(input), callback_(std::move(callback)) {}
    ~AudioQueueCore() { dispose(); }

    // Tries the device if it is chosen and otherwise sets up the file backend, so a failed device
    // ends in a working queue and not in an error. No sound moves yet: SDL opens devices paused,
    // and the file thread sleeps until start().
    int32_t open() {
        if (audioBackend() == AudioBackend::Device) {
            std::string reason;
            if (!sdlAudioAvailable(&reason)) {
                vm_log_warning("Audio: no audio device (%s); using the file backend", reason.c_str());
            } else {
                SDL_AudioSpec want{}, have{};
                want.freq = kAudioSampleRate;
                want.format = AUDIO_S16LSB;
                want.channels = 1;
                want.samples = 256;
                want.callback = &AudioQueueCore::sdlCallback;
                want.userdata = this;
                // The final 0 allows no changes to the format, so SDL converts if the hardware
                // differs and the callback can count on 8,000 Hz 16-bit mono.
                device_ = SDL_OpenAudioDevice(nullptr, input_ ? 1 : 0, &want, &have, 0);
                if (device_ != 0) {
                    backend_ = AudioBackend::Device;
                    return kAudioOk;
                }
                vm_log_warning("Audio: the audio %s did not open (%s); using the file backend",
                               input_ ? "input" : "output", SDL_GetError());
            }
        }
        backend_ = AudioBackend::File;
        if (input_) {
            const std::string path = inputFile();
            if (!path.empty()) {
                int rate = 0;
                auto samples = readWav16(path, &rate);
                // The samples are played back without resampling, so a file at another rate is
                // turned down; micSamples_ then stays empty, which the input loop treats as
                // silence.
                if (!samples || rate != kAudioSampleRate)
                    vm_log_warning("Audio: %s is no 8 kHz 16-bit mono WAV file; the microphone hears silence",
                                   path.c_str());
                else micSamples_ = std::move(*samples);
            }
        } else {
            wavPath_ = outputFile();
            if (!wavPath_.empty()) {
                wav_ = std::fopen(wavPath_.c_str(), "wb");
                if (!wav_)
                    vm_log_error("Audio: %s cannot be written; the sound is dropped", wavPath_.c_str());
                else {
                    // A header with length zero holds the place; dispose() writes the real one
                    // over it.
                    auto h = wavHeader(0, kAudioSampleRate);
                    std::fwrite(h.data(), 1, h.size(), wav_);
                }
            }
        }
        // Started last, because the thread uses wav_ and micSamples_ without a lock and they must
        // be set before it runs.
        thread_ = std::thread([this] { input_ ? fileInputLoop() : fileOutputLoop(); });
        return kAudioOk;
    }

    // The unique_ptr keeps the buffer's address fixed while owned_ grows, so the pointer handed
    // out stays good for the life of the queue. The capacity is the size of `data` and is filled
    // with zeros.
    AudioBuffer* allocate(size_t capacity) {
        std::lock_guard guard(mutex_);
        owned_.push_back(std::make_unique<AudioBuffer>());
        owned_.back()->data.assign(capacity, 0);
        return owned_.back().get();
    }

    // Works before start() as well, so an owner can queue buffers first; kAudioNotRunning comes
    // back only after dispose(). The queue keeps the bare pointer, so the owner should leave the
    // buffer's contents alone until the callback returns it.
    int32_t enqueue(AudioBuffer* buffer) {
        if (!buffer) return kAudioBadBuffer;
        if (!input_ && buffer->byteSize == 0) return kAudioBadBuffer;
        // After failNextEnqueues(2), the next two calls that reach this test fail and the third
        // goes through. The load comes first so that a spent counter is not decremented by every
        // ordinary call.
        if (backend_ == AudioBackend::File && g_failEnqueues.load() > 0 && g_failEnqueues.fetch_sub(1) > 0)
            return kAudioEnqueueFail;
        std::lock_guard guard(mutex_);
        if (disposed_) return kAudioNotRunning;
        fifo_.push_back(buffer);
        cv_.notify_all();
        return kAudioOk;
    }

    int32_t start() {
        {
            std::lock_guard guard(mutex_);
            if (disposed_) return kAudioNotRunning;
            running_ = true;
            // Pacing counts from here, so time spent stopped is not made up afterwards.
            next_ = compat::now();
            cv_.notify_all();
        }
        // Done with mutex_ released: SDL holds its device lock while the callback runs, and the
        // callback takes mutex_, so nesting them the other way round could deadlock.
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
        return kAudioOk;
    }

    int32_t stop() {
        if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
        std::lock_guard guard(mutex_);
        running_ = false;
        fifo_.clear();
        // The front buffer may have been partly used; without the reset the next one queued would
        // begin in its middle.
        offset_ = 0;
        cv_.notify_all();
        return kAudioOk;
    }

    // The order matters: mark the queue disposed and wake the file thread, end the thread that
    // runs callbacks, and only then touch the WAV file. Closing the device or joining under mutex_
    // would deadlock, since both wait for code that needs that lock.
    void dispose() {
        {
            std::lock_guard guard(mutex_);
            if (disposed_) return;
            disposed_ = true;
            running_ = false;
            fifo_.clear();
            cv_.notify_all();
        }
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);  // waits for a running callback
            device_ = 0;
        }
        if (thread_.joinable()) thread_.join();
        if (wav_) {
            // With the thread joined, written_ and wav_ have no other user, so the final length
            // can be put in the header without a lock.
            auto h = wavHeader(uint32_t(written_), kAudioSampleRate);
            std::fseek(wav_, 0, SEEK_SET);
            std::fwrite(h.data(), 1, h.size(), wav_);
            std::fclose(wav_);
            wav_ = nullptr;
        }
    }

    void setVolume(float v) { volume_.store(std::clamp(v, 0.0f, 1.0f)); }

    AudioBackend backend_ = AudioBackend::File;
    std::atomic<uint64_t> played_{0}, underruns_{0};

private:
    static void sdlCallback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<AudioQueueCore*>(user);
        if (self->input_) self->pushInput(stream, size_t(length));
        else {
            const size_t n = self->pullOutput(stream, size_t(length));
            // SDL expects the whole block to be filled; zero is silence in signed 16-bit sound.
            std::memset(stream + n, 0, size_t(length) - n);
        }
    }

    // Output: copies up to `n` queued bytes into `out`; the buffers finished get the callback.
    size_t pullOutput(uint8_t* out, size_t n) {
        std::vector<AudioBuffer*> done;
        size_t copied = 0;
        {
            std::lock_guard guard(mutex_);
            if (!running_) return 0;
            while (copied < n && !fifo_.empty()) {
                AudioBuffer* b = fifo_.front();
                const size_t take = std::min(n - copied, b->byteSize - offset_);
                std::memcpy(out + copied, b->data.data() + offset_, take);
                copied += take;
                offset_ += take;
                if (offset_ >= b->byteSize) {
                    fifo_.pop_front();
                    offset_ = 0;
                    // Only noted here, because a callback run under mutex_ would deadlock as soon
                    // as it called enqueue().
                    done.push_back(b);
                }
            }
            // Both backends count here, once for each request that could not be filled while the
            // queue was running.
            if (copied < n) underruns_.fetch_add(1);
        }
        const float v = volume_.load();
        // Scales the copy in `out` and leaves the owner's buffer unchanged. At 0.5 a sample of
        // 1000 becomes 500; full volume skips the work.
        if (v < 1.0f) {
            for (size_t i = 0; i + 1 < copied; i += 2) {
                const int16_t s = int16_t(out[i] | (out[i + 1] << 8));
                const int16_t scaled = int16_t(float(s) * v);
                out[i] = uint8_t(uint16_t(scaled));
                out[i + 1] = uint8_t(uint16_t(scaled) >> 8);
            }
        }
        // Added before the callbacks, so a callback that asks for bytesPlayed() finds its own
        // buffer included.
        played_.fetch_add(copied);
        for (AudioBuffer* b : done) callback_(b);
        return copied;
    }

    // Input: appends microphone bytes to the buffer in front; a full buffer gets the callback.
    void pushInput(const uint8_t* in, size_t n) {
        while (n > 0) {
            AudioBuffer* full = nullptr;
            {
                std::lock_guard guard(mutex_);
                if (!running_ || fifo_.empty()) return;  // nowhere to put it: dropped
                AudioBuffer* b = fifo_.front();
                const size_t take = std::min(n, b->capacity() - offset_);
                std::memcpy(b->data.data() + offset_, in, take);
                offset_ += take;
                in += take;
                n -= take;
                if (offset_ >= b->capacity()) {
                    b->byteSize = b->capacity();
                    fifo_.pop_front();
                    offset_ = 0;
                    full = b;
                }
            }
            if (full) callback_(full);
        }
    }

    // Plays 20 ms at a time on the program clock into the WAV file.
    void fileOutputLoop() {
        // 8,000 / 50 is 160 frames, or 320 bytes, for each 20 ms.
        constexpr size_t kChunk = kAudioSampleRate / 50 * kAudioBytesPerFrame;
        uint8_t chunk[kChunk];
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Tested again after every wake-up, since a notification may mean start, stop,
                // dispose or merely a new buffer.
                while (!disposed_ && (!running_ || compat::now() < next_ + std::chrono::milliseconds(20))) {
                    if (running_) cv_.waitUntil(lock, next_ + std::chrono::milliseconds(20));
                    else cv_.wait(lock);
                }
                if (disposed_) return;
                // Moves by the fixed step and not to the current time, so no tick is lost when the
                // thread is late: a clock that jumps 100 ms yields five chunks.
                next_ += std::chrono::milliseconds(20);
            }
            const size_t n = pullOutput(chunk, kChunk);
            // Only bytes taken from buffers are written, so gaps with nothing queued do not appear
            // in the WAV file.
            if (wav_ && n > 0) {
                std::fwrite(chunk, 1, n, wav_);
                written_ += n;
            }
        }
    }

    // Fills the buffer in front when the program clock has passed its length, from the WAV
    // file (repeated) or with silence.
    void fileInputLoop() {
        // Position in micSamples_; it carries on from buffer to buffer and across stop() and
        // start().
        size_t at = 0;
        for (;;) {
            AudioBuffer* b = nullptr;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (disposed_) return;
                    if (running_ && !fifo_.empty()) {
                        // Looked up again after each wait, because stop() may have emptied the
                        // queue meanwhile.
                        b = fifo_.front();
                        // The time the buffer's samples last: a capacity of 320 bytes is 160
                        // samples, or 20,000 microseconds.
                        const auto length = std::chrono::microseconds(1'000'000 * int64_t(b->capacity() / 2) /
                                                                      kAudioSampleRate);
                        if (compat::now() >= next_ + length) {
                            // Moves only when a buffer is taken, so after a spell with an empty
                            // queue, newly queued buffers complete at once until the pacing has
                            // caught up with the clock.
                            next_ += length;
                            fifo_.pop_front();
                            break;
                        }
                        cv_.waitUntil(lock, next_ + length);
                    } else {
                        cv_.wait(lock);
                    }
                }
            }
            // The buffer has left the queue, so it is filled without the lock.
            const size_t samples = b->capacity() / 2;
            for (size_t i = 0; i < samples; ++i) {
                int16_t s = 0;
                if (!micSamples_.empty()) {
                    s = micSamples_[at];
                    at = (at + 1) % micSamples_.size();
                }
                b->data[2 * i] = uint8_t(uint16_t(s));
                b->data[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
            }
            b->byteSize = samples * 2;
            callback_(b);
        }
    }

    const bool input_;
    std::function<void(AudioBuffer*)> callback_;
    // Guards fifo_, owned_, offset_, next_, running_ and disposed_. It is released before each
    // callback.
    std::mutex mutex_;
    compat::CondVar cv_;
    std::vector<std::unique_ptr<AudioBuffer>> owned_;
    std::deque<AudioBuffer*> fifo_;
    // Bytes of the front buffer already played or filled; it goes back to 0 whenever that buffer
    // leaves the queue.
    size_t offset_ = 0;
    bool running_ = false, disposed_ = false;
    // The point on the program clock up to which the file backend has played or recorded.
    compat::Nanos next_{0};
    std::atomic<float> volume_{1.0f};
    SDL_AudioDeviceID device_ = 0;
    std::thread thread_;
    std::FILE* wav_ = nullptr;
    std::string wavPath_;
    // Sound bytes written after the header; the file thread adds to it and dispose() reads it
    // after the join.
    uint64_t written_ = 0;
    std::vector<int16_t> micSamples_;
};

// ------------------------------------------------------------------------------- AudioOutput

std::unique_ptr<AudioOutput> AudioOutput::create(Callback callback, int32_t* status) {
    std::unique_ptr<AudioOutput> out(new AudioOutput());
    // The callback keeps this raw pointer, which stays right when the unique_ptr is moved, as the
    // object itself does not move. The destructor disposes of the core first, so no callback sees
    // a dead object.
    AudioOutput* self = out.get();
    out->core_ = std::make_unique<AudioQueueCore>(
        false, [self, cb = std::move(callback)](AudioBuffer* b) { if (cb) cb(*self, b); });
    const int32_t s = out->core_->open();
    if (status) *status = s;
    if (s != kAudioOk) return nullptr;
    return out;
}

AudioOutput::~AudioOutput() { dispose(); }
AudioBuffer* AudioOutput::allocateBuffer(size_t capacity) { return core_->allocate(capacity); }
int32_t AudioOutput::enqueue(AudioBuffer* buffer) { return core_->enqueue(buffer); }
int32_t AudioOutput::start() { return core_->start(); }
int32_t AudioOutput::stop() { return core_->stop(); }
void AudioOutput::setVolume(float volume) { core_->setVolume(volume); }
void AudioOutput::dispose() {
    // core_ is still null if the object is destroyed before create() has filled it in.
    if (core_) core_->dispose();
}
AudioBackend AudioOutput::backend() const { return core_->backend_; }
uint64_t AudioOutput::bytesPlayed() const { return core_->played_.load(); }
uint64_t AudioOutput::underruns() const { return core_->underruns_.load(); }
// Replaces whatever count was left and does not add to it.
void AudioOutput::failNextEnqueues(int count) { g_failEnqueues.store(count); }

// -------------------------------------------------------------------------------- AudioInput

std::unique_ptr<AudioInput> AudioInput::create(Callback callback, int32_t* status) {
    std::unique_ptr<AudioInput> in(new AudioInput());
    AudioInput* self = in.get();
    // The same wiring as for the output, with `true` selecting the recording direction.
    in->core_ = std::make_unique<AudioQueueCore>(
        true, [self, cb = std::move(callback)](AudioBuffer* b) { if (cb) cb(*self, b); });
    const int32_t s = in->core_->open();
    if (status) *status = s;
    if (s != kAudioOk) return nullptr;
    return in;
}

AudioInput::~AudioInput() { dispose(); }
AudioBuffer* AudioInput::allocateBuffer(size_t capacity) { return core_->allocate(capacity); }
int32_t AudioInput::enqueue(AudioBuffer* buffer) { return core_->enqueue(buffer); }
int32_t AudioInput::start() { return core_->start(); }
int32_t AudioInput::stop() { return core_->stop(); }
void AudioInput::dispose() {
    if (core_) core_->dispose();
}
AudioBackend AudioInput::backend() const { return core_->backend_; }

// ------------------------------------------------------------------------------ AudioSession

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

void AudioSession::setCategory(Category category) { category_.store(int(category)); }
AudioSession::Category AudioSession::category() const { return Category(category_.load()); }
void AudioSession::setActive(bool active) { active_.store(active); }
bool AudioSession::isActive() const { return active_.load(); }

AudioSession::Permission AudioSession::recordPermission() const {
    const int fixed = fixed_.load();
    // -1 stands for nothing fixed; the Permission values start at 0, so any of them passes this
    // test and wins over the environment.
    if (fixed >= 0) return Permission(fixed);
    const std::string env = envText("VISTAMOOR_MIC_PERMISSION");
    if (env == "denied") return Permission::Denied;
    if (env == "restricted") return Permission::Restricted;
    if (env == "undetermined") return Permission::Undetermined;
    // Reached for an unset variable and for any text not listed above.
    return Permission::Granted;
}

void AudioSession::setRecordPermission(std::optional<Permission> fixed) { fixed_.store(fixed ? int(*fixed) : -1); }

void AudioSession::requestRecordPermission(std::function<void(Permission)> answer) {
    // Read on the caller's thread, so the answer reflects the moment of the request even if the
    // permission is changed before the new thread runs.
    const Permission p = recordPermission();
    // The platform answers on a thread of its own; the answer's owner hands it to the main thread.
    std::thread([answer = std::move(answer), p] {
        if (answer) answer(p);
    }).detach();
}

}  // namespace kit
