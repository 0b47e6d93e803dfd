// The double-buffer hand-off between the stream thread and the main thread, and a soak of the
// whole area: pictures at 30 fps with a size change every 2 s while the main loop draws, resets
// and relogins. The soak runs VM_SOAK_SECONDS seconds (default 4; the long run is 300 under the
// thread and address sanitizers: VM_SOAK_SECONDS=300 ctest -R Soak).
#include "decode/view/VideoChannels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/Canvas.h"
#include "kit/RunLoop.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using namespace decode;
using namespace std::chrono_literals;

namespace {

TEST(VideoChannels, PushAndPopAlternateBuffers) {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[2]);
    initVideoChannels(records.get(), 2);
    _tagVIDEOCHANNELS& r = records[0];
    auto fill = [](uint8_t v) {
        return [v](PictureBuffer& b) {
            b.data()[0] = v;
            return true;
        };
    };
    EXPECT_EQ(PushResult::NoBuffer, pushPicture(r, fill(1)));
    EXPECT_EQ(0, r.pushBufferIndex);
    EXPECT_FALSE(popPicture(r, [](PictureBuffer&, int) { ADD_FAILURE(); }));
    EXPECT_EQ(0, r.popBufferIndex);

    ASSERT_TRUE(reallocRawBuffers(r, 4, 2, true));
    EXPECT_EQ(PushResult::Written, pushPicture(r, fill(1)));
    EXPECT_EQ(PushResult::Failed, pushPicture(r, [](PictureBuffer&) { return false; }));
    EXPECT_EQ(1, r.pushBufferIndex) << "a failed decode leaves the index";
    EXPECT_EQ(PushResult::Written, pushPicture(r, fill(2)));
    EXPECT_EQ(0, r.pushBufferIndex);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
        popPicture(r, [&](PictureBuffer& b, int p) {
            seen.push_back(b.data()[0]);
            seen.push_back(p);
        });
    EXPECT_EQ((std::vector<int>{1, 0, 2, 1, 1, 0}), seen);

    EXPECT_EQ(PushResult::Written, blankRecord(r));
    EXPECT_EQ(1, r.bufferReset);
    freeRawBuffers(r);
    EXPECT_EQ(PushResult::NoBuffer, blankRecord(r));
}

// A shown picture is the buffer's own memory; writers of the buffer (the stream thread, the
// overlays drawn through a context) must move to other memory instead of changing it.
TEST(VideoChannels, AShownPictureIsNeverWrittenOver) {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[1]);
    initVideoChannels(records.get(), 1);
    _tagVIDEOCHANNELS& r = records[0];
    ASSERT_TRUE(reallocRawBuffers(r, 4, 2, true));
    auto fill = [](uint8_t v) {
        return [v](PictureBuffer& b) {
            std::memset(b.data(), v, 4 * 2 * 4);
            return true;
        };
    };
    auto show = [&r](int p) {
        std::lock_guard guard(r.rawBufferLock[p]);
        kit::Image image = sharePicture(r.rawBuffer[p]);
        EXPECT_EQ(r.rawBuffer[p].data(), image.bytes()) << "shown without a copy";
        return image;
    };
    kit::Image cleared = show(0);
    EXPECT_TRUE(cleared.isOpaque());
    EXPECT_EQ((kit::RGBA8{0, 0, 0, 255}), cleared.pixel(3, 1)) << "a cleared buffer is opaque black";
    cleared = {};

    ASSERT_EQ(PushResult::Written, pushPicture(r, fill(1)));
    kit::Image first = show(0);
    const uint64_t generation = r.rawBuffer[0].generation;
    ASSERT_EQ(PushResult::Written, pushPicture(r, fill(2)));
    // Buffer 0 again while its picture is still shown: the picture stays as it was.
    ASSERT_EQ(PushResult::Written, pushPicture(r, fill(3)));
    EXPECT_EQ(1, first.bytes()[0]);
    EXPECT_EQ(1, first.bytes()[4 * 2 * 4 - 1]);
    EXPECT_EQ(3, r.rawBuffer[0].data()[0]);
    EXPECT_NE(generation, r.rawBuffer[0].generation) << "a context over the old memory must not be used";
    // Moved while shown and then not written: the buffer still holds its last picture.
    kit::Image third = show(0);
    ASSERT_EQ(PushResult::Written, pushPicture(r, fill(4)));
    ASSERT_EQ(PushResult::Failed, pushPicture(r, [](PictureBuffer&) { return false; }));
    EXPECT_EQ(3, r.rawBuffer[0].data()[0]);

    // Nothing shown any more: written in place, the memory and its context kept.
    first = {};
    third = {};
    const uint8_t* memory = r.rawBuffer[0].data();
    const uint64_t settled = r.rawBuffer[0].generation;
    ASSERT_EQ(PushResult::Written, pushPicture(r, fill(5)));
    EXPECT_EQ(5, r.rawBuffer[0].data()[0]);
    EXPECT_EQ(memory, r.rawBuffer[0].data());
    EXPECT_EQ(settled, r.rawBuffer[0].generation);

    // The overlays drawn through a context move off a shown picture too.
    kit::Image second = show(1);
    PictureContexts contexts;
    std::lock_guard guard(r.rawBufferLock[1]);
    kit::BitmapContext* c = contexts.contextFor(1, r.rawBuffer[1]);
    ASSERT_NE(nullptr, c);
    c->canvas().fillRect({0, 0, 4, 2}, kit::Color::white());
    c->flush();
    EXPECT_EQ(4, second.bytes()[0]);
    EXPECT_EQ(255, r.rawBuffer[1].data()[0]);
}

// A tile whose pictures stay on screen until after the next decode (the usual case with many
// tiles): each buffer alternates between two memories instead of allocating and copying, every
// shown picture keeps its pixels, and a resize while pictures are shown writes at the new size.
TEST(VideoChannels, PicturesStillShownAlternateTwoMemoriesPerBuffer) {
    struct Size {
        int width, height;
    };
    for (const Size& first : {Size{4, 2}, Size{5, 3}}) {
        SCOPED_TRACE(testing::Message() << first.width << "x" << first.height);
        std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[1]);
        initVideoChannels(records.get(), 1);
        _tagVIDEOCHANNELS& r = records[0];
        ASSERT_TRUE(reallocRawBuffers(r, first.width, first.height, true));
        std::vector<kit::Image> shown;  // the last two pictures, as the window holds them
        std::vector<std::set<const uint8_t*>> memories(2);
        const Size sizes[] = {first, {first.width * 2 + 1, first.height + 3}};
        uint8_t value = 0;
        for (int step = 0; step < 2; ++step) {
            if (step == 1) {
                ASSERT_TRUE(reallocRawBuffers(r, sizes[1].width, sizes[1].height, true));
            }
            memories.assign(2, {});
            for (int i = 0; i < 12; ++i) {
                const uint8_t p = r.pushBufferIndex & 1;
                ++value;
                ASSERT_EQ(PushResult::Written, pushPicture(r, [&](PictureBuffer& b) {
                              EXPECT_EQ(sizes[step].width, b.width);
                              EXPECT_EQ(sizes[step].height, b.height);
                              std::memset(b.data(), value, size_t(b.width) * b.height * 4);
                              return true;
                          }));
                memories[p].insert(r.rawBuffer[p].data());
                popPicture(r, [&](PictureBuffer& b, int) { shown.push_back(sharePicture(b)); });
                if (shown.size() > 2) shown.erase(shown.begin());
                for (size_t k = 0; k < shown.size(); ++k) {
                    const kit::Image& image = shown[k];
                    const size_t bytes = size_t(image.size().width) * size_t(image.size().height) * 4;
                    const uint8_t want = uint8_t(value - (shown.size() - 1 - k));
                    EXPECT_EQ(want, image.bytes()[0]) << "push " << i;
                    EXPECT_EQ(want, image.bytes()[bytes - 1]) << "push " << i;
                }
            }
            EXPECT_EQ(2u, memories[0].size()) << "step " << step;
            EXPECT_EQ(2u, memories[1].size()) << "step " << step;
        }
        // A failed write while the picture is shown leaves the buffer on its last picture.
        const uint8_t p = r.pushBufferIndex & 1;
        {
            std::lock_guard guard(r.rawBufferLock[p]);
            shown.push_back(sharePicture(r.rawBuffer[p]));
        }
        const uint8_t last = r.rawBuffer[p].data()[0];
        EXPECT_EQ(PushResult::Failed, pushPicture(r, [](PictureBuffer& b) {
                      b.data()[0] = 0xEE;
                      return false;
                  }));
        EXPECT_EQ(last, r.rawBuffer[p].data()[0]);
        EXPECT_EQ(last, shown.back().bytes()[0]);
    }
}

TEST(VideoChannels, ContextsFollowReallocation) {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[1]);
    initVideoChannels(records.get(), 1);
    _tagVIDEOCHANNELS& r = records[0];
    PictureContexts contexts;
    ASSERT_TRUE(reallocRawBuffers(r, 8, 8, true));
    {
        std::lock_guard guard(r.rawBufferLock[0]);
        ASSERT_NE(nullptr, contexts.contextFor(0, r.rawBuffer[0]));
        EXPECT_EQ(contexts.contextFor(0, r.rawBuffer[0]), contexts.contextFor(0, r.rawBuffer[0]));
    }
    EXPECT_EQ(1u, contexts.contextsMade());
    // A reallocation (here to another size) makes the next drawing use a new context: drawing
    // through the old one would write into freed memory.
    ASSERT_TRUE(reallocRawBuffers(r, 16, 4, true));
    std::lock_guard guard(r.rawBufferLock[0]);
    kit::BitmapContext* c = contexts.contextFor(0, r.rawBuffer[0]);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(16, c->width());
    c->canvas().fillRect({0, 0, 16, 4}, kit::Color::white());
    c->flush();
    EXPECT_EQ(255, r.rawBuffer[0].data()[16 * 4 * 4 - 1]);
    EXPECT_EQ(2u, contexts.contextsMade());
}

// A split area of four tiles whose tiles decode in hardware when asked, with no previews.
struct SplitArea {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records{new _tagVIDEOCHANNELS[kVideoChannelCount]};
    std::shared_ptr<view_test::FakeLiveView> live = std::make_shared<view_test::FakeLiveView>();
    std::shared_ptr<VideoView> area;
    SplitArea() {
        initVideoChannels(records.get(), kVideoChannelCount);
        live->entry.isDVRServer = 1;
        live->mask = 0x6;
        VideoEnvironment env;
        env.hwDecode = true;
        area = std::make_shared<VideoView>(kit::Rect{0, 0, 320, 240}, records.get(), env);
        area->setLiveView(live);
        area->displayMode = 4;
        live->hasEntry = false;  // tiles are built for a multi-device view
        area->UpdateSubLayer(nullptr);
        live->hasEntry = true;
    }
};

// Everything the stream side does (size reports, reallocation, decoding, posting drawings,
// feeding and releasing the hardware decoder) completes while the main thread runs nothing: the
// stream thread never waits for the main thread, so the main thread can never be stuck on a lock
// the stream thread holds while it waits.
TEST(VideoChannels, StreamSideNeverWaitsForTheMainThread) {
    const view_test::DeviceClip& clip = view_test::deviceClip(false, 176, 144);
    SplitArea split;
    auto& records = split.records;
    auto& area = split.area;
    VideoDisplayView* tile = area->getDVRIndepView(2);
    tile->bHwDecode = true;
    std::atomic<bool> done{false};
    std::thread stream([&] {
        Decoder_Init(232, kDecoderH264, kPictureDecoderOutput, 1);
        for (int round = 0; round < 3; ++round) {
            for (int rec : {0, 1}) {
                records[rec].decImageWidth = 176;
                records[rec].decImageHeight = 144;
            }
            area->ImageInfo(176 + round * 16, 144, 0);
            area->GroupImageInfo(176, 144 + round * 16, 2, 1);
            for (const auto& unit : clip.units) {
                for (int rec : {0, 1})
                    if (decodeIntoRecord(records[rec], 232, unit.data.data(), int(unit.data.size())) ==
                        PushResult::Written)
                        area->postDraw(rec ? area->getDVRIndepView(1) : nullptr);
                tile->getHWDecoder()->receivedRawVideoFrame(unit.data.data(), int(unit.data.size()), unit.key, false);
            }
            tile->resetHWDecodeResource();
        }
        Decoder_UnInit(232);
        done = true;
    });
    compat::Nanos end = compat::now() + 20s;
    while (!done && compat::now() < end) compat::sleepMs(5);
    EXPECT_TRUE(done) << "the stream thread is stuck while the main thread runs nothing";
    stream.join();
    kit::RunLoop::main().runUntilIdle();
}

double soakSeconds() {
    const char* s = std::getenv("VM_SOAK_SECONDS");
    return s ? std::atof(s) : 4;
}

// One stream: 30 frames a second of a clip that changes size every 2 s.
class SoakStream {
public:
    SoakStream(std::shared_ptr<VideoView> area, _tagVIDEOCHANNELS* records, int decIndex, VideoDisplayView* tile,
               bool hardware, int slot)
        : area_(std::move(area)), records_(records), decIndex_(decIndex), tile_(tile), hardware_(hardware), slot_(slot) {
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~SoakStream() { stop(); }
    std::atomic<int> frames{0};

private:
    void run() {
        const view_test::DeviceClip* clips[2] = {&view_test::deviceClip(false, 176, 144),
                                                 &view_test::deviceClip(false, 320, 240)};
        if (!hardware_) Decoder_Init(slot_, kDecoderH264, kPictureDecoderOutput, 1);
        _tagVIDEOCHANNELS& rec = records_[decIndex_];
        compat::Nanos start = compat::now(), next = start;
        int current = -1;
        for (size_t i = 0; !stop_; ++i) {
            int wanted = int((compat::now() - start) / 2s) % 2;
            const view_test::DeviceClip& clip = *clips[wanted];
            const auto& unit = clip.units[i % clip.units.size()];
            if (unit.key && wanted != current) {
                current = wanted;
                rec.decImageWidth = int16_t(clip.width);
                rec.decImageHeight = int16_t(clip.height);
                if (hardware_) tile_->resetHWDecodeResource();
                else if (tile_) area_->GroupImageInfo(clip.width, clip.height, decIndex_ + 1, decIndex_);
                else area_->ImageInfo(clip.width, clip.height, decIndex_);
            }
            if (current >= 0) {
                VideoDisplayView* tile = tile_;
                if (hardware_) {
                    tile_->getHWDecoder()->receivedRawVideoFrame(unit.data.data(), int(unit.data.size()), unit.key, false);
                } else if (decodeIntoRecord(rec, slot_, unit.data.data(), int(unit.data.size())) == PushResult::Written) {
                    area_->bBufferReady = 1;
                    area_->postDraw(tile);
                }
                ++frames;
            }
            next += 33ms;
            compat::sleepFor(next - compat::now());
        }
        if (!hardware_) Decoder_UnInit(slot_);
    }

    std::shared_ptr<VideoView> area_;
    _tagVIDEOCHANNELS* records_;
    int decIndex_;
    VideoDisplayView* tile_;
    bool hardware_;
    int slot_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(VideoAreaSoak, SizeChangesWhileTheMainLoopDraws) {
    // The clips are made before the clock starts.
    ASSERT_FALSE(view_test::deviceClip(false, 176, 144).units.empty());
    ASSERT_FALSE(view_test::deviceClip(false, 320, 240).units.empty());
    SplitArea split;
    auto& records = split.records;
    auto& area = split.area;
    VideoDisplayView* softTile = area->getDVRIndepView(1);
    VideoDisplayView* hardTile = area->getDVRIndepView(2);
    records[1].status = records[2].status = 1;
    hardTile->bHwDecode = true;

    int drawnSingle = 0, drawnTile = 0, drawnHard = 0;
    {
        SoakStream single(area, records.get(), 0, nullptr, false, 230);
        SoakStream tiled(area, records.get(), 1, softTile, false, 231);
        SoakStream hard(area, records.get(), 2, hardTile, true, 0);
        kit::Image lastSingle, lastTile, lastHard;
        compat::Nanos end = compat::now() + std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(soakSeconds()));
        compat::Nanos nextReset = compat::now() + 700ms;
        int step = 0;
        while (compat::now() < end) {
            if (kit::RunLoop::main().runUntilIdle() == 0) compat::sleepMs(1);
            auto count = [](const kit::Image& now, kit::Image& last, int& n) {
                if (!now.isNull() && !now.sharesPixelsWith(last)) ++n;
                last = now;
            };
            count(area->contents(), lastSingle, drawnSingle);
            count(softTile->contents(), lastTile, drawnTile);
            count(hardTile->contents(), lastHard, drawnHard);
            if (compat::now() >= nextReset) {
                // The main thread's own frees and resets, racing the streams.
                if (++step % 2) area->resetViewLayerContent();
                else area->ResetContext(false, true);
                nextReset += 700ms;
            }
        }
        single.stop();
        tiled.stop();
        hard.stop();
        hardTile->resetHWDecodeResource();
        kit::RunLoop::main().runUntilIdle();
    }
    // Every stream keeps being drawn. The single picture loses its buffers at every other reset
    // until the next size change, and sanitizers on a loaded machine draw slowly: at least one
    // picture per 10 s each.
    double least = std::max(1.0, soakSeconds() / 10);
    EXPECT_GE(drawnSingle, least);
    EXPECT_GE(drawnTile, least);
    EXPECT_GE(drawnHard, least);
}

}  // namespace
