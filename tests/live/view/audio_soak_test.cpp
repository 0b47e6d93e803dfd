// Device audio under churn: a stream thread delivers mu-law packets at real-time rate to the
// view on screen while the main thread opens and closes the view 1,000 times, switching
// listening off and on, talk mode on and off (the microphone permission answered on another
// thread) and push-to-talk in each. Run under ThreadSanitizer too (build/thread).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/LiveInfo.h"
#include "compat/helpers.h"
#include "kit/Audio.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

TEST(AudioSoak, AThousandOpensAndClosesWhileAudioPlays) {
    namespace fs = std::filesystem;
    const fs::path wav = fs::temp_directory_path() / ("vm-soak-" + std::to_string(::getpid()) + ".wav");
    kit::setAudioBackend(kit::AudioBackend::File);
    kit::setAudioFiles(wav.string(), "");
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Granted);
    app::LiveAudioInfo info{};
    info.kind = 3;
    std::snprintf(info.codec, sizeof info.codec, "PCMU");
    app::g_live_audio_info.set(info);

    auto host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::mutex lock;
    std::shared_ptr<VideoViewController> shown;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};

    // The stream thread: one 20 ms packet of a tone every 20 ms to whichever view is shown.
    std::thread stream([&] {
        std::vector<uint8_t> ulaw(160);
        for (size_t i = 0; i < ulaw.size(); ++i)
            ulaw[i] = linear_to_ulaw(int16_t(4000 * std::sin(2 * M_PI * 400 * double(i) / 8000)));
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            std::shared_ptr<VideoViewController> view;
            {
                std::lock_guard guard(lock);
                view = shown;
            }
            if (view) {
                live_audio_frame frame{ulaw.data(), uint32_t(ulaw.size()), 0, 0};
                view->handleAudio(1, frame);
                delivered.fetch_add(1);
            }
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    });

    auto item = makeDevice("cam", 0);
    item->supportAudioMute = 1;
    item->avOption = 3;
    for (int i = 0; i < 1000; ++i) {
        auto view = makeCapturingView(host, table);
        view->setCurAddrItem(item);
        view->setBReadyShow(true);
        view->bAudioOn = true;
        view->audioSwitch();
        {
            std::lock_guard guard(lock);
            shown = view;
        }
        std::this_thread::sleep_for(2ms);
        view->speakerCommand();        // talk mode on, once the permission's answer is in
        view->audioOutActionSwitch(true);  // push-to-talk: device audio off while held
        kit::RunLoop::main().runUntilIdle();
        view->audioOutActionSwitch(false);
        view->bAudioOn = !view->bAudioOn;
        view->audioSwitch();           // listening off: the output closes under the stream
        view->bAudioOn = true;
        view->audioSwitch();
        std::this_thread::sleep_for(2ms);
        kit::RunLoop::main().runUntilIdle();
        view->closeAudioOut();
        view->viewWillDisappear(false);
        {
            std::lock_guard guard(lock);
            shown.reset();
        }
        kit::RunLoop::main().runUntilIdle();
    }
    stop.store(true);
    stream.join();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_GT(delivered.load(), 100);
    takeLines();
    app::g_live_audio_info.clear();
    kit::AudioSession::shared().setRecordPermission(std::nullopt);
    kit::setAudioFiles("", "");
    fs::remove(wav);
}
