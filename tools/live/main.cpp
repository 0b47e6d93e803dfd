// live: logs in to an RTSP URL through the live client, prints every event and frame record,
// and can write the video frames to a file.
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"
#include "tools/live/live_tool.h"

namespace {

// State shared by the client's callbacks, the signal thread and main. The mutex guards the fields
// that change while the session runs, and a change that can end main's wait is followed by a
// notify on changed. The callbacks get it as their user pointer, so it has to exist before
// Live_Login.
struct Session {
    std::mutex mutex;
    compat::CondVar changed;
    bool playing = false;
    bool ended = false;
    bool heard = false;  // any event at all
    // Becomes the exit status. A failed login or a relogin event sets it to 1, and nothing sets it
    // back.
    int result = 0;
    // Stays null without -o, and onVideo then skips the write.
    FILE* out = nullptr;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t audioFrames = 0;
};

// Ctrl-C and SIGTERM are taken by a thread of their own, so that the main thread sleeps until
// the session ends or the time is up instead of waking to look at a flag. SIGUSR1 ends it.
class SignalWatch {
public:
    explicit SignalWatch(Session& s) : session_(s) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        // Before any other thread starts, so that every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this] {
            for (;;) {
                int sig = 0;
                // sigwait takes the blocked signals in ordinary thread code, which may lock a
                // mutex where a signal handler may not. The loop goes on after an interrupt, so a
                // second Ctrl-C is absorbed while main is logging out.
                if (sigwait(&set_, &sig) != 0 || sig == SIGUSR1) return;
                std::lock_guard lock(session_.mutex);
                interrupted_ = true;
                session_.changed.notify_all();
            }
        });
    }
    ~SignalWatch() {
        // SIGUSR1 is blocked in the thread too, so it stays pending if the thread is not in
        // sigwait at that moment. The session's mutex must not be held here, or a thread waiting
        // for it could never be joined.
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }
    // Caller holds the session's mutex.
    bool interrupted() const { return interrupted_; }

private:
    Session& session_;
    sigset_t set_;
    bool interrupted_ = false;
    // Started in the constructor's body, once the signal set is filled, because the thread reads
    // it at once.
    std::thread thread_;
};

int onVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* f, void* user) {
    auto* s = static_cast<Session*>(user);
    std::printf("CH%d video %-5s %7u bytes %ux%u %s t=%u ms", channel, livetool::codecName(f->bStreamFormat).c_str(),
                f->dwFrameLen, f->wWidth, f->wHeight, f->bIFrame ? "I" : "P", f->dwTimeStamp);
    if (f->bDeviceTime)
        std::printf(" device %04d-%02d-%02d %02d:%02d:%02d.%03d", f->stDeviceTime.wYear, f->stDeviceTime.wMonth,
                    f->stDeviceTime.wDay, f->stDeviceTime.wHour, f->stDeviceTime.wMinute, f->stDeviceTime.wSecond,
                    f->stDeviceTime.wMilliseconds);
    std::printf("\n");
    // Printing is done before the lock is taken. The counters and the file share it with main,
    // which reads the totals and closes the file under the same mutex.
    std::lock_guard lock(s->mutex);
    ++s->frames;
    s->bytes += f->dwFrameLen;
    if (s->out && f->pData && f->dwFrameLen) std::fwrite(f->pData, 1, f->dwFrameLen, s->out);
    return 0;
}

int onAudio(int channel, live_audio_frame* f, void* user) {
    std::printf("CH%d audio %u bytes t=%u ms sub=%u\n", channel, f->dwAudioLen, f->dwAudioTimeStamp,
                f->bAudioSubChannel);
    auto* s = static_cast<Session*>(user);
    std::lock_guard lock(s->mutex);
    ++s->audioFrames;
    return 0;
}

// What data points to depends on the code, so it is read just for the codes handled here: a 32-bit
// number for a failed login or a relogin, an av_option_record for AV_OPTION.
int onEvent(int channel, int code, void* data, void* user) {
    auto* s = static_cast<Session*>(user);
    std::printf("CH%d event %d %s", channel, code, livetool::eventName(code));
    if (data && (code == ZKV_CALLBACK_LOGIN_FAIL || code == ZKV_CALLBACK_RELOGIN))
        std::printf(" %d", *static_cast<int32_t*>(data));
    if (data && code == ZKV_CALLBACK_AV_OPTION) {
        auto* av = static_cast<av_option_record*>(data);
        std::printf(" audio_code=%u codec=%s rate=%u channels=%u", av->audio_code, av->codec_name, av->clock_rate,
                    av->channels);
    }
    std::printf("\n");
    // stdio holds output back when it goes to a pipe or a file; the flush makes each event, and
    // the frame lines before it, appear at once.
    std::fflush(stdout);
    std::lock_guard lock(s->mutex);
    s->heard = true;
    if (code == ZKV_CALLBACK_LOGIN_OK) s->playing = true;
    // A failed login sets the status without ending the wait: main goes on until a logout or
    // relogin event, the deadline or a signal.
    if (code == ZKV_CALLBACK_LOGIN_FAIL) s->result = 1;
    // A relogin counts as a broken session and ends the run with status 1. A logout ends it too
    // but leaves the status alone.
    if (code == ZKV_CALLBACK_LOGOUT || code == ZKV_CALLBACK_RELOGIN) {
        if (code == ZKV_CALLBACK_RELOGIN) s->result = 1;
        s->ended = true;
    }
    s->changed.notify_all();
    return 0;
}

// snprintf cuts the text to width - 1 characters and adds the NUL, so the field is not overrun.
void copyField(char* field, size_t width, const std::string& text) { std::snprintf(field, width, "%s", text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = livetool::parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "live: %s\n%s", error.c_str(), livetool::usage().c_str());
        // Status 2 sets a bad command line apart from 1, a run that failed.
        return 2;
    }
    // By default a write to a connection closed by the peer would kill the process; ignored, the
    // write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    Session session;
    if (!options->outputPath.empty()) {
        session.out = std::fopen(options->outputPath.c_str(), "wb");
        if (!session.out) {
            std::fprintf(stderr, "live: cannot write %s: %s\n", options->outputPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Built before the client is called: a thread without the inherited mask could take Ctrl-C
    // with its default action and end the process before the logout.
    SignalWatch signals(session);

    live_login_info info;
    std::memset(&info, 0, sizeof info);
    copyField(info.user, sizeof info.user, options->url.user);
    copyField(info.password, sizeof info.password, options->url.password);
    copyField(info.login_path, sizeof info.login_path, livetool::loginPathFor(*options));
    copyField(info.host, sizeof info.host, options->url.host);
    copyField(info.port, sizeof info.port, std::to_string(options->url.port));
    info.channel = options->channel;
    info.cache_bytes = 1024 * 1024;
    info.input_socket = info.output_socket = info.spare_input_socket = -1;
    info.channel_key = static_cast<uint16_t>(options->channel);
    info.tunnel_stage = 2;
    info.socket_type = options->udp ? 2 : 1;
    info.audio_code = options->audio ? 3 : 1;
    info.video_code = 255;
    info.web_server_id = options->webServerId;
    live_callbacks callbacks{onVideo, onAudio, onEvent, &session};

    Live_Init(nullptr);
    if (Live_Login(&info, &callbacks) != 1) {
        std::fprintf(stderr, "live: cannot log in to %s:%d\n", options->url.host.c_str(), options->url.port);
        if (session.out) std::fclose(session.out);
        return 1;
    }

    // Without -t, or with 0, the deadline is Nanos::max(), which the wait below treats as no
    // limit. With "-t 2.5" it is now plus 2.5 seconds.
    const compat::Nanos deadline =
        options->seconds > 0 ? compat::now() + std::chrono::duration_cast<compat::Nanos>(
                                                   std::chrono::duration<double>(options->seconds))
                             : compat::Nanos::max();
    bool ended, interrupted;
    {
        std::unique_lock lock(session.mutex);
        // Both flags are set and tested under the mutex, so a change cannot slip in between the
        // test and the sleep.
        auto over = [&] { return session.ended || signals.interrupted(); };
        if (deadline == compat::Nanos::max()) session.changed.wait(lock, over);
        else session.changed.waitUntil(lock, deadline, over);
        ended = session.ended;
        interrupted = signals.interrupted();
    }
    if (!ended) {
        // Called with the mutex released, because onEvent needs it to record the logout that the
        // next wait looks for.
        Live_Logout(options->channel, 0);
        std::unique_lock lock(session.mutex);
        if (!session.changed.waitFor(lock, std::chrono::seconds(5), [&] { return session.ended; }))
            std::fprintf(stderr, "live: no logout within 5 s\n");
    }
    // Declared after signals and therefore released before it is destroyed; its destructor joins a
    // thread that may want this mutex.
    std::lock_guard lock(session.mutex);
    std::printf("%llu video frames, %llu bytes\n", static_cast<unsigned long long>(session.frames),
                static_cast<unsigned long long>(session.bytes));
    if (session.out) std::fclose(session.out);
    if (!session.heard) {
        // Not even a failed login: the run proved nothing about the device.
        std::fprintf(stderr, "live: no event arrived from the device\n");
        return 1;
    }
    // A session that played but gave nothing usable (a server sending garbage) is a failure too.
    if (session.result == 0 && session.frames == 0 && session.audioFrames == 0 && !interrupted) {
        // An interrupt excuses a run without frames, but an expired -t does not.
        std::fprintf(stderr, "live: no frames received\n");
        return 1;
    }
    return session.result;
}
