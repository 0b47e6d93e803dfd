// A stream thread delivers video and audio frames and session events through the callback
// record while the main thread opens and closes the view 1,000 times. Run under
// ThreadSanitizer this finds races on the view's state; a deadlock shows as a time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live_view_support.h"

using namespace liveviewtest;

namespace {

int quietLogout(int, int) { return 1; }
// The relogins the stream's events start are refused at once: a real login would wait for a
// handshake no device sends (up to the stopped worker's 10 s), which a loaded machine's wait
// below could not tell from a relogin that never ends.
int refusedLogin(live_login_info*, live_callbacks*) { return 0; }

TEST(LiveViewStress, StreamThreadAgainstAThousandOpensAndClosesOfTheView) {
    kit::RunLoop::main().runUntilIdle();
    auto host = std::make_shared<RecordingHost>();
    DecodeTable table;
    auto view = std::make_shared<VideoViewController>(host, table.records.get());
    LiveClientCalls calls;
    calls.logout = &quietLogout;
    calls.login = &refusedLogin;
    view->setLiveClientCalls(calls);
    auto sink = std::make_shared<NullAudioOutput>();
    view->setAudioOutput(sink);
    auto item = makeDevice("Front door");
    const live_callbacks cb = view->liveCallbacks(false);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> delivered{0};
    std::thread stream([&] {
        ZKV::_tagZKV_BITSTREAM_PROPERTIES frame;
        std::memset(&frame, 0, sizeof frame);
        std::vector<uint8_t> sound(160, 0x7F);
        av_option_record option{};
        option.audio_code = 3;
        std::strcpy(option.codec_name, "PCMU");
        int32_t status = 454;
        for (uint64_t n = 0; !stop; ++n) {
            cb.video(1, &frame, cb.user_data);
            live_audio_frame audio{sound.data(), static_cast<uint32_t>(sound.size()), static_cast<uint32_t>(n * 20), 1};
            cb.audio(1, &audio, cb.user_data);
            switch (n % 64) {
            case 0: cb.on_event(1, ZKV_CALLBACK_AV_OPTION, &option, cb.user_data); break;
            case 16: cb.on_event(1, ZKV_CALLBACK_LOGIN_OK, nullptr, cb.user_data); break;
            case 32: cb.on_event(1, ZKV_CALLBACK_RELOGIN, nullptr, cb.user_data); break;
            case 48: cb.on_event(1, ZKV_CALLBACK_LOGIN_FAIL, &status, cb.user_data); break;
            default: break;
            }
            delivered.fetch_add(1);
        }
    });

    auto login = std::make_shared<ZKV::_tagZKV_LOGINCGI>();
    std::memset(login.get(), 0, sizeof *login);
    login->lifeTime = 600;
    for (int i = 0; i < 1000; ++i) {
        // Open: prepared for a login, the session up, the first picture allowed.
        view->externInit();
        view->resetLiveInfo(0);
        view->setCurAddrItem(item);
        view->setLiveInfo(0, item, login.get(), 1);
        item->loginState = 2;
        view->bAudioOn = true;
        view->setBReadyShow(true);
        kit::RunLoop::main().runUntilIdle();
        int channel = 0;
        if (auto record = view->getCurrentCHInfo(&channel)) record->curChannel = 1;
        // Close.
        view->doViewWillDisappear();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(view->bCloseView());
    }
    stop = true;
    stream.join();
    // A relogin that one of the last events started ends on its own worker and reaches the main
    // loop later; give it a bounded moment (generous: a loaded two-core machine is slow).
    kit::RunLoop::main().runUntilIdle();
    for (int i = 0; i < 3000 && item->loginState != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_GT(delivered.load(), 0u);
    EXPECT_EQ(item->loginState, 0);
    EXPECT_FALSE(sink->isOpen());
}

// Notes the thread the view's host ends on: the view's end.
class EndNotingHost : public RecordingHost {
public:
    explicit EndNotingHost(std::thread::id& endedOn) : endedOn_(endedOn) {}
    ~EndNotingHost() override { endedOn_ = std::this_thread::get_id(); }

private:
    std::thread::id& endedOn_;
};

// A stream thread holding the view while the screen lets it go does not end it there: the view,
// and what its host owns (a pacer whose own thread may be the caller), end on the main thread.
TEST(LiveViewStress, TheLastReferenceOnAStreamThreadEndsTheViewOnTheMainThread) {
    std::thread::id endedOn;
    DecodeTable table;
    auto view = std::make_shared<VideoViewController>(std::make_shared<EndNotingHost>(endedOn), table.records.get());
    void* token = view->liveCallbacks(false).user_data;
    std::weak_ptr<VideoViewController> weak = view;
    std::atomic<bool> held{false}, release{false};
    std::thread stream([&] {
        auto strong = VideoViewController::fromToken(token);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    view.reset();
    release = true;
    stream.join();
    EXPECT_FALSE(weak.expired()) << "the view ended on the stream thread";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(endedOn, std::this_thread::get_id());
}

}  // namespace
