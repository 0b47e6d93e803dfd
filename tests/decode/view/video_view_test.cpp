// The video area headless: a fake stream thread decodes a clip into the channel records and
// posts drawings; the area and its tiles must show exactly the decoded pictures, drop the
// pictures the reset rules say, and save previews as named.
#include "decode/view/VideoView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "kit/Canvas.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using namespace decode;
using view_test::FakeLiveView;

namespace {

constexpr int kW = 176, kH = 144;

struct Area {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records{new _tagVIDEOCHANNELS[kVideoChannelCount]};
    std::shared_ptr<FakeLiveView> live = std::make_shared<FakeLiveView>();
    std::shared_ptr<VideoView> area;
    std::filesystem::path previews;

    explicit Area(const std::string& name) {
        initVideoChannels(records.get(), kVideoChannelCount);
        previews = std::filesystem::path(decode_test::tempDir()) / name;
        VideoEnvironment env;
        env.appPreviewTempPath = previews;
        env.manageChannelPreviewFile = [](const std::filesystem::path& folder, const std::string& uuid, int channel) {
            manageChannelPreviewFile(folder, uuid, channel);
        };
        area = std::make_shared<VideoView>(kit::Rect{0, 0, 320, 240}, records.get(), env);
        area->setLiveView(live);
        live->entry.uuid = "cam-" + name;
    }
    ~Area() {
        kit::RunLoop::main().runUntilIdle();
        area->snapshots().waitIdle();
    }

    std::vector<std::string> previewFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(previews / "preview", ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A decoder slot opened for the test and closed after it.
struct Slot {
    int n;
    explicit Slot(int slot, int output = kPictureDecoderOutput) : n(slot) {
        EXPECT_EQ(1, Decoder_Init(n, kDecoderH264, output, 1));
    }
    ~Slot() { Decoder_UnInit(n); }
};

std::vector<uint8_t> reference(int slot, const decode_tool::AccessUnit& unit) {
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    EXPECT_EQ(kDecodeWritten, Decoder_DecodeFrame(slot, unit.data.data(), int(unit.data.size()), kW, kH, kDecodeTopDown,
                                                  nullptr, nullptr, rgba.data(), int64_t(rgba.size())));
    return rgba;
}

// As the live view's frame callback: a new size on the first I frame, then decode and post.
void streamFrame(Area& a, int slot, const decode_tool::AccessUnit& unit, int decIndex, VideoDisplayView* tile) {
    _tagVIDEOCHANNELS& rec = a.records[decIndex];
    if (unit.key && rec.decImageWidth != kW) {
        rec.decImageWidth = kW;
        rec.decImageHeight = kH;
        if (tile) a.area->GroupImageInfo(kW, kH, decIndex + 1, decIndex);
        else a.area->ImageInfo(kW, kH, decIndex);
    }
    if (decodeIntoRecord(rec, slot, unit.data.data(), int(unit.data.size())) != PushResult::Written) return;
    a.area->bBufferReady = 1;
    a.area->postDraw(tile);
}

// Runs a fake stream thread over the clip's units, one picture at a time, and calls `check`
// on the main thread after each picture was drawn.
void playClip(Area& a, const std::vector<decode_tool::AccessUnit>& units, int decIndex, VideoDisplayView* tile,
              const std::function<void(size_t)>& check) {
    Slot streamSlot(201);
    std::atomic<size_t> posted{0}, checked{0};
    std::thread stream([&] {
        for (size_t i = 0; i < units.size(); ++i) {
            // Waits for the test between pictures, holding nothing the main thread needs.
            while (checked.load() < i) compat::sleepMs(1);
            streamFrame(a, streamSlot.n, units[i], decIndex, tile);
            posted = i + 1;
        }
    });
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(view_test::runMainUntil([&] { return posted.load() > i; })) << "picture " << i;
        kit::RunLoop::main().runUntilIdle();
        check(i);
        checked = i + 1;
    }
    stream.join();
}

TEST(VideoArea, DrawsEachPictureTheStreamThreadDecodes) {
    Area a("single");
    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    Slot referenceSlot(202, kOutputRgba);  // the expected pictures are RGBA
    playClip(a, clip.units, 0, nullptr, [&](size_t i) {
        std::vector<uint8_t> expected = reference(referenceSlot.n, clip.units[i]);
        ASSERT_FALSE(a.area->contents().isNull()) << "picture " << i;
        EXPECT_EQ(0, view_test::meanDifference(a.area->contents(), expected, kW, kH)) << "picture " << i;
    });
    // Both buffers were used in turn and each context was made once (once more when the first
    // picture's preview still held its buffer as the third picture arrived).
    EXPECT_GE(a.area->contextsMade(), 2u);
    EXPECT_LE(a.area->contextsMade(), 3u);
    a.area->snapshots().waitIdle();
    // One preview for the first picture; the next come a minute later.
    std::vector<std::string> files = a.previewFiles();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(0u, files[0].find("cam-single_"));
    EXPECT_NE(std::string::npos, files[0].find("_0.jpg"));
    kit::Image saved = kit::Image::load((a.previews / "preview" / files[0]).string());
    EXPECT_EQ(kW, saved.pixelWidth());
}

// The picture is shown from the buffer it was decoded into and scaled into the window as the
// window draws it (bilinear, onto opaque memory): it must match ffmpeg's decode of the frame
// scaled to the same size.
TEST(VideoArea, ShownPictureScaledMatchesFfmpeg) {
    constexpr int w = 640, h = 360, outW = 390, outH = 219;
    Area a("scaled");
    const auto& clip = decode_test::clip("h264", w, h, 4);
    const auto expected =
        decode_test::ffmpegPictures(clip.path, "bgra", outW, outH, 4, "scale=390:219:flags=bilinear");
    ASSERT_EQ(4u, expected.size());
    Slot slot(205);
    a.records[0].decImageWidth = w;
    a.records[0].decImageHeight = h;
    a.area->ImageInfo(w, h, 0);
    for (size_t i = 0; i < clip.units.size(); ++i) {
        const auto& unit = clip.units[i];
        ASSERT_EQ(PushResult::Written, decodeIntoRecord(a.records[0], slot.n, unit.data.data(), int(unit.data.size())));
        a.area->bBufferReady = 1;
        a.area->UpdateView(nullptr);
        const kit::Image shown = a.area->contents();
        ASSERT_FALSE(shown.isNull()) << "picture " << i;
        EXPECT_TRUE(shown.isOpaque());
        bool ownBuffer = false;
        for (int b = 0; b < 2; ++b) {
            std::lock_guard guard(a.records[0].rawBufferLock[b]);
            ownBuffer = ownBuffer || shown.bytes() == a.records[0].rawBuffer[b].data();
        }
        EXPECT_TRUE(ownBuffer) << "picture " << i << " is a copy";

        kit::BitmapContext window({outW, outH}, 1, true);
        window.canvas().drawImage(shown, {0, 0, outW, outH}, 1, kit::Filter::Good);
        const kit::Image drawn = window.makeImage();
        std::vector<uint8_t> pixels(drawn.bytes(), drawn.bytes() + size_t(outW) * outH * 4);
        // The two bilinear filters differ when shrinking (ffmpeg's widens with the ratio): about
        // 27 dB on this sharp test pattern. Swapped channels or alpha drawn as blending fall far below.
        EXPECT_GE(decode_test::psnr(pixels, expected[i], kOutputBgra), 25.0) << "picture " << i;
    }
}

TEST(VideoArea, RecorderSavesNoPreviewFromTheSinglePicture) {
    Area a("recorder");
    a.live->entry.isDVRServer = 1;
    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    playClip(a, {clip.units.begin(), clip.units.begin() + 2}, 0, nullptr,
             [&](size_t) { EXPECT_FALSE(a.area->contents().isNull()); });
    a.area->snapshots().waitIdle();
    EXPECT_TRUE(a.previewFiles().empty());
}

TEST(VideoArea, ResetDropsExactlyThreePictures) {
    Area a("reset");
    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    Slot slot(203);
    auto feed = [&](const decode_tool::AccessUnit& unit) {
        ASSERT_EQ(PushResult::Written, decodeIntoRecord(a.records[0], slot.n, unit.data.data(), int(unit.data.size())));
        a.area->bBufferReady = 1;
        a.area->UpdateView(nullptr);
    };
    a.records[0].decImageWidth = kW;
    a.records[0].decImageHeight = kH;
    a.area->ImageInfo(kW, kH, 0);
    feed(clip.units[0]);
    ASSERT_FALSE(a.area->contents().isNull());

    a.area->resetViewLayerContent();
    EXPECT_TRUE(a.area->contents().isNull());
    EXPECT_EQ(0, a.area->bBufferReady);
    // The channel's next I frame reallocates the freed buffers.
    a.area->ImageInfo(kW, kH, 0);
    for (int i = 0; i < 3; ++i) {
        feed(clip.units[i % 4]);
        EXPECT_TRUE(a.area->contents().isNull()) << "picture " << i << " is dropped";
    }
    EXPECT_EQ(0, a.area->resetSkipCount());
    feed(clip.units[3]);
    EXPECT_FALSE(a.area->contents().isNull()) << "the fourth picture is drawn";
    EXPECT_EQ(3, a.area->resetSkipCount());
    EXPECT_FALSE(a.area->resetHandlePending());
}

TEST(VideoArea, SizeReportsAndGates) {
    Area a("gates");
    compat::LogCapture log;
    a.area->ImageInfo(0, 144, 0);
    a.area->ImageInfo(176, 0, 0);
    EXPECT_EQ(0, a.area->iVideoWidth);
    EXPECT_FALSE(a.area->resetScaleViewPending());

    a.records[0].decImageWidth = kW;
    a.records[0].decImageHeight = kH;
    a.area->ImageInfo(kW, kH, 0);
    EXPECT_TRUE(a.area->resetScaleViewPending());
    kit::RunLoop::main().runUntilIdle();
    // Portrait: the picture spans the width, centred; the live view re-places its panel.
    EXPECT_EQ((kit::Rect{0, (240 - 320.0 * kH / kW) / 2, 320, 320.0 * kH / kW}), a.area->rectImage);
    EXPECT_EQ(1, a.live->infoPosUpdates.load());

    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    Slot slot(204);
    auto feed = [&] {
        decodeIntoRecord(a.records[0], slot.n, clip.units[0].data.data(), int(clip.units[0].data.size()));
        a.area->bBufferReady = 1;
        a.area->UpdateView(nullptr);
    };
    a.live->ready = false;
    feed();
    EXPECT_TRUE(a.area->contents().isNull());
    a.live->ready = true;
    a.live->state.hold = 1;
    feed();
    EXPECT_TRUE(a.area->contents().isNull());
    a.live->state.hold = 0;
    a.live->hasEntry = false;
    feed();
    EXPECT_TRUE(a.area->contents().isNull());
    a.live->hasEntry = true;

    // A freed buffer: drawing logs and draws nothing.
    freeRawBuffers(a.records[0]);
    a.area->UpdateView(nullptr);
    EXPECT_TRUE(log.contains("UpdateView cancel"));
    EXPECT_TRUE(a.area->contents().isNull());
}

class RecordingFace : public FaceLiveLink {
public:
    int pictures = 0;
    void updateLiveImage(const kit::Image& picture) override { pictures += !picture.isNull(); }
};

TEST(VideoArea, FaceDetectionModeTakesThePicture) {
    Area a("face");
    auto face = std::make_shared<RecordingFace>();
    a.live->face = face;
    a.live->faceMode = true;
    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    playClip(a, {clip.units.begin(), clip.units.begin() + 2}, 0, nullptr, [](size_t) {});
    EXPECT_EQ(2, face->pictures);
    EXPECT_TRUE(a.area->contents().isNull());
}

TEST(VideoTile, DrawsItsChannelAndSkipsAfterReallocation) {
    Area a("tile");
    a.area->displayMode = 4;
    a.live->hasEntry = false;  // a multi-device view: tiles are built for it
    a.area->UpdateSubLayer(nullptr);
    a.live->hasEntry = true;
    VideoDisplayView* tile = a.area->getDVRIndepView(1);
    ASSERT_NE(nullptr, tile);
    tile->setTitle("Gate");
    a.records[1].status = 1;
    a.live->mask = 0x2;
    const auto& clip = decode_test::clip("h264", kW, kH, 8);
    Slot referenceSlot(205, kOutputRgba);  // the expected pictures are RGBA
    // The first report allocates without a skip.
    playClip(a, {clip.units.begin(), clip.units.begin() + 4}, 1, tile, [&](size_t i) {
        std::vector<uint8_t> expected = reference(referenceSlot.n, clip.units[i]);
        EXPECT_EQ(0, view_test::meanDifference(tile->contents(), expected, kW, kH)) << "picture " << i;
    });
    EXPECT_FALSE(tile->titleLabel().isHidden());
    EXPECT_EQ(0, tile->skipCount);

    // A second report of the same size reallocates: two pictures are skipped, indexes untouched.
    a.area->GroupImageInfo(kW, kH, 2, 1);
    EXPECT_EQ(2, tile->skipCount);
    Slot slot(206);
    kit::Image before = tile->contents();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PushResult::Written, decodeIntoRecord(a.records[1], slot.n, clip.units[4 + i].data.data(),
                                                         int(clip.units[4 + i].data.size())));
        a.area->bBufferReady = 1;
        uint8_t pop = a.records[1].popBufferIndex;
        a.area->UpdateViewLayer(tile);
        if (i < 2) {
            EXPECT_TRUE(tile->contents().sharesPixelsWith(before)) << "picture " << i << " is skipped";
            EXPECT_EQ(pop, a.records[1].popBufferIndex.load());
        } else {
            EXPECT_FALSE(tile->contents().sharesPixelsWith(before));
        }
    }

    // A tile whose channel is not on the page draws nothing.
    a.live->mask = 0x1;
    before = tile->contents();
    decodeIntoRecord(a.records[1], slot.n, clip.units[7].data.data(), int(clip.units[7].data.size()));
    a.area->UpdateViewLayer(tile);
    EXPECT_TRUE(tile->contents().sharesPixelsWith(before));
}

TEST(PreviewSnapshot, SizesNamesAndCleanUp) {
    struct Row {
        kit::Size in, out;
    } rows[] = {
        {{1920, 1080}, {480, 270}},
        {{1280, 720}, {640, 360}},
        {{800, 600}, {800, 600}},
        {{1080, 1920}, {540, 480}},
        {{900, 1600}, {900, 1600}},
    };
    for (const Row& r : rows) EXPECT_EQ(r.out, previewSnapshotSize(r.in)) << r.in.width << "x" << r.in.height;
    EXPECT_EQ("abc_1700000000_3.jpg", previewFileName("abc", 1700000000, 3));
    EXPECT_TRUE(snapshotDue(false, 1000, 1060));
    EXPECT_FALSE(snapshotDue(false, 1000, 1059.5));
    EXPECT_TRUE(snapshotDue(true, 1000, 1001));

    std::filesystem::path root = std::filesystem::path(decode_test::tempDir()) / "snapshots";
    auto cleanup = [](const std::filesystem::path& folder, const std::string& uuid, int channel) {
        manageChannelPreviewFile(folder, uuid, channel);
    };
    kit::Image big = kit::Image::blank(1280, 720, 1, kit::Color::gray(0.5));
    ASSERT_TRUE(writePreviewSnapshot(big, root, "dev", 1000, 2, cleanup));
    ASSERT_TRUE(writePreviewSnapshot(big, root, "dev", 1001, 1, cleanup));
    ASSERT_TRUE(writePreviewSnapshot(big, root, "dev", 1060, 2, cleanup));
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root / "preview")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"dev_1001_1.jpg", "dev_1060_2.jpg"}), names);
    EXPECT_EQ(640, kit::Image::load((root / "preview" / "dev_1060_2.jpg").string()).pixelWidth());
    // No temporary file is left behind by the atomic write.
    // A folder that cannot be made loses nothing and removes nothing.
    std::filesystem::path blocked = root / "blocked";
    { std::ofstream(blocked.string()) << "x"; }
    EXPECT_FALSE(writePreviewSnapshot(big, blocked, "dev", 1100, 2, cleanup));
    EXPECT_TRUE(std::filesystem::exists(root / "preview" / "dev_1060_2.jpg"));
}

}  // namespace
