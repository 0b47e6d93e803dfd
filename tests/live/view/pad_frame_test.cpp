// Tablet tiles' frame path through the real live view and real tiles: the decode width a tile's
// cell allows, shown heights, hidden and paused tiles, the hardware fall-back, blanked channels,
// JPEG pictures, what the latency probe notes of the pictures, and end to end a clip from
// GStreamer's RTSP server through the real live client whose first picture matches ffmpeg's
// decode at the tile's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "frame_test_host.h"
#include "kit/LatencyProbe.h"
#include "kit/VideoDecoderSession.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"
#include "live/view/PadFrameRules.h"
#include "rtsp_server_peer.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/live/view/pad_test_support.h"

using frame_test::runMainUntil;
using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

struct PadHost : frame_test::TestHost {
    bool isPad() const override { return true; }
    void presentAlert(const std::shared_ptr<kit::AlertController>&) override { ++alerts; }
    int alerts = 0;  // main thread
};

// The live view of a tablet with real slot pools, the stand-in wall and tiles of its own size.
struct PadFrameRig {
    explicit PadFrameRig(kit::Size tileSize = {256, 192}, bool hwDecode = false, int tiles = 2) {
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setPadWall(&wall);
        view->setBReadyShow(true);
        view->liveCallbacks(false);  // registers the view's callback token
        decode::VideoEnvironment env = liveviewtest::tabletEnvironment();
        env.hwDecode = hwDecode;
        env.appPreviewTempPath = decode_test::tempDir();  // the drawing's preview snapshots
        for (int i = 0; i < tiles; ++i) {
            auto tile = MyPadVideoView::create({double(i) * tileSize.width, 0, tileSize.width, tileSize.height}, env,
                                               view, view);
            tile->splitIndex = i;
            tile->setSize(tileSize);
            wall.grid[size_t(i)] = tile;
        }
    }
    ~PadFrameRig() {
        for (auto& tile : wall.grid)
            if (tile) tile->freeLiveResource();
        kit::RunLoop::main().runUntilIdle();
        view->setPadWall(nullptr);
    }
    // Tile `i` streams `item` (login channel loginCH).
    std::shared_ptr<MyPadVideoView> stream(int i, const std::shared_ptr<AddrItem>& item) {
        auto tile = wall.grid[size_t(i)];
        tile->setPCurItem(item);
        tile->setIViewStatus(2);
        return tile;
    }
    // Tile `i` streams a 4-channel recorder whose channels log in one by one, in a 4-cell split
    // showing channels 1 and 2.
    std::shared_ptr<MyPadVideoView> streamRecorderSplit(int i, const std::shared_ptr<AddrItem>& item) {
        item->isLoginMode = 2;
        item->isDVRServer = 1;
        item->videoSupportCH = 4;
        auto tile = stream(i, item);
        tile->displayMode = 4;
        tile->displayCHMask = 0x3;
        tile->setSubViewStatus(0, 1);
        tile->setSubViewStatus(1, 1);
        return tile;
    }
    void feed(int loginCH, const decode_tool::AccessUnit& unit, int w, int h, int sub = 0, int fmt = 1,
              const std::function<void(Frame&)>& edit = {}) {
        Frame f;
        std::memset(&f, 0, sizeof f);
        f.pData = const_cast<uint8_t*>(unit.data.data());
        f.dwFrameLen = uint32_t(unit.data.size());
        f.dwTimeStamp = stamp += 40;
        f.wWidth = uint16_t(w);
        f.wHeight = uint16_t(h);
        f.bIFrame = unit.key;
        f.bStreamFormat = uint8_t(fmt);
        f.bMultiSubChannel = uint8_t(sub);
        if (edit) edit(f);
        GetBitstream(loginCH, &f, view->callbackToken());
    }
    // Decoder slots the pool has handed out and not taken back.
    // (The pool hands out its lowest free slots: of eight taken, the missing low ones are in use.)
    int decodersInUse() {
        std::vector<int> slots;
        for (int i = 0; i < 8; ++i) slots.push_back(host->pools.getValidSlot(true));
        int inUse = 0;
        for (int s = 0; s < 8; ++s) inUse += std::find(slots.begin(), slots.end(), s) == slots.end();
        for (int s : slots) host->pools.freeSlot(true, s);
        return inUse;
    }

    std::shared_ptr<PadHost> host = std::make_shared<PadHost>();
    liveviewtest::DecodeTable table;
    liveviewtest::PadWallHarness wall;
    std::shared_ptr<VideoViewController> view;
    uint32_t stamp = 0;
};

std::shared_ptr<AddrItem> padDevice(const std::string& name, int loginCH, int webServerID = 40) {
    auto item = liveviewtest::makeDevice(name);
    item->loginCH = uint8_t(loginCH);
    item->webServerID = uint16_t(webServerID);
    item->loginState = 2;
    return item;
}

// The picture the last decode of record `rec` wrote.
std::vector<uint8_t> lastPicture(decode::_tagVIDEOCHANNELS& rec) {
    const int p = (rec.pushBufferIndex + 1) & 1;
    std::lock_guard guard(rec.rawBufferLock[p]);
    const decode::PictureBuffer& b = rec.rawBuffer[p];
    return b ? std::vector<uint8_t>(b.data(), b.data() + size_t(b.width) * b.height * 4) : std::vector<uint8_t>{};
}

// The same units through a decoder slot of our own, at the wanted size.
std::vector<uint8_t> reference(const std::vector<decode_tool::AccessUnit>& units, size_t from, size_t upTo, int w,
                               int h) {
    Decoder_Init(250, kDecoderH264, decode::kPictureDecoderOutput, 1);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = from; i <= upTo; ++i)
        Decoder_DecodeFrame(250, units[i].data.data(), int32_t(units[i].data.size()), w, h, 0x50, nullptr, nullptr,
                            rgba.data(), int64_t(rgba.size()));
    Decoder_UnInit(250);
    return rgba;
}

TEST(PadFrameRules, DecodeWidthFollowsTheCellTheTileShows) {
    struct Case {
        const char* name;
        liveview::PadDecodeSize in;
        int width, expected;
    };
    const Case cases[] = {
        {"grid tile, one stream: twice its width", {0, 256, 1, false}, 1920, 512},
        {"grid tile wider than half the picture keeps it", {0, 256, 1, false}, 320, 320},
        {"grid tile of a composed split: twice its width", {0, 300, 4, false}, 1920, 600},
        {"4-cell split of a per-channel entry: the cell", {0, 300, 4, true}, 1920, 150},
        {"9 cells", {0, 300, 9, true}, 1920, 100},
        {"16 cells, odd cell raised to even", {0, 301, 16, true}, 1920, 76},
        {"6 cells at level 0: the tile's width", {0, 300, 6, true}, 1920, 300},
        {"level 1, single: unchanged", {1, 1024, 1, true}, 1920, 1920},
        {"level 1, 6 cells: twice half the tile", {1, 1024, 6, true}, 1920, 1024},
        {"level 1, 12 cells", {1, 1024, 12, true}, 1920, 512},
        {"level 1, 2 cells: unchanged", {1, 1024, 2, true}, 1920, 1920},
        {"level 1, split of one stream: unchanged", {1, 1024, 4, false}, 1920, 1920},
        {"level 2: unchanged", {2, 100, 1, false}, 1920, 1920},
        {"a tile not yet measured keeps the picture", {0, 0, 1, false}, 1920, 1920},
        {"level 1, cell below a point keeps the picture", {1, 1, 4, true}, 1920, 1920},
    };
    for (const Case& c : cases) EXPECT_EQ(liveview::padDecodeWidth(c.in, c.width), c.expected) << c.name;
    EXPECT_EQ(liveview::padDecodeHeight(1080, 1920, 150), 84);
    // The landscape rectangle on a 1024 x 768 tablet: centred when it fits, else fitted.
    EXPECT_EQ(liveview::padRatioRect(1024, 768, 704, 480), (kit::Rect{160, 144, 704, 480}));
    EXPECT_EQ(liveview::padRatioRect(1024, 768, 1920, 1080), (kit::Rect{0, 96, 1024, 576}));
    EXPECT_EQ(liveview::padRatioRect(1024, 768, 600, 1200), (kit::Rect{320, 0, 384, 768}));
    EXPECT_EQ(liveview::padRatioRect(1024, 768, 1024, 480), (kit::Rect{0, 144, 1024, 480})) << "no room to spare";
}

TEST(PadFrameRules, RecordersBlankLostAndCoveredChannels) {
    liveview::PadBlank base;
    base.recorder = true;
    base.subChannel = 3;
    struct Case {
        const char* name;
        void (*edit)(liveview::PadBlank&);
        bool blank;
    };
    const Case cases[] = {
        {"nothing reported", [](liveview::PadBlank&) {}, false},
        {"cover, no stream attribute", [](liveview::PadBlank& b) { b.osdStatus = 2; }, true},
        {"cover the device draws itself", [](liveview::PadBlank& b) { b.osdStatus = 2, b.streamAttr = 0x40; }, false},
        {"cover, exempt user", [](liveview::PadBlank& b) { b.osdStatus = 2, b.coverExempt = true; }, false},
        {"loss of a composed picture", [](liveview::PadBlank& b) { b.osdStatus = 1; }, false},
        {"loss, stream per channel", [](liveview::PadBlank& b) { b.osdStatus = 1, b.isLoginMode = 2; }, true},
        {"loss on the NVR", [](liveview::PadBlank& b) { b.osdStatus = 1, b.webServerID = 98; }, true},
        {"cover on the NVR, attribute set", [](liveview::PadBlank& b) { b.osdStatus = 2, b.webServerID = 98, b.streamAttr = 0x40; }, true},
        {"not a recorder", [](liveview::PadBlank& b) { b.osdStatus = 3, b.recorder = false; }, false},
        {"channel lists as text", [](liveview::PadBlank& b) { b.osdStatus = 3, b.textMode = 2; }, false},
        {"composed picture (channel 0)", [](liveview::PadBlank& b) { b.osdStatus = 3, b.subChannel = 0; }, false},
        {"channel 65", [](liveview::PadBlank& b) { b.osdStatus = 3, b.subChannel = 65; }, false},
    };
    for (const Case& c : cases) {
        liveview::PadBlank in = base;
        c.edit(in);
        EXPECT_EQ(liveview::padShowsBlank(in), c.blank) << c.name;
    }
}

TEST(PadFrameRules, RecordButtonFollowsTheStream) {
    using liveview::PadRecordButton;
    struct Case {
        const char* name;
        liveview::PadRecordChoice in;
        PadRecordButton expected;
    };
    const Case cases[] = {
        {"H.264 enables", {40, false, 1, false, true, false}, PadRecordButton::Enable},
        {"H.264, already on", {40, false, 1, false, true, true}, PadRecordButton::Keep},
        {"H.265 with hardware", {40, false, 4, true, true, false}, PadRecordButton::Enable},
        {"H.265 without hardware disables", {40, false, 4, false, true, true}, PadRecordButton::Disable},
        {"MPEG-4 while off: nothing to do", {40, false, 2, false, true, false}, PadRecordButton::Keep},
        {"Lite camera not permitted", {0xFFFD, false, 1, false, false, false}, PadRecordButton::Keep},
        {"Lite camera permitted", {0xFFFD, false, 1, false, true, false}, PadRecordButton::Enable},
        {"NVR keeps its button", {98, false, 3, false, true, true}, PadRecordButton::Keep},
        {"hybrid recorder keeps its button", {40, true, 3, false, true, true}, PadRecordButton::Keep},
    };
    for (const Case& c : cases) EXPECT_EQ(liveview::padRecordButton(c.in), c.expected) << c.name;
}

// Frames reach the tile of their login channel, wait for an I-frame and decode at the tile's
// decode size; the shown height of a field picture is doubled.
TEST(PadFrames, FramesDecodeInTheirTileAtItsSize) {
    compat::LogCapture quiet;
    PadFrameRig rig({400, 300});
    rig.wall.level = 1;  // shown large: the whole picture
    auto other = rig.stream(0, padDevice("other", 2));
    auto tile = rig.stream(1, padDevice("d1", 1));
    rig.wall.singleView = tile;
    const auto& clip = view_test::deviceClip(false, 704, 240);
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];

    rig.feed(1, clip.units[1], 704, 240);  // a P-frame first: nothing to decode yet
    EXPECT_EQ(tile->padDrawsQueued, 0u);
    for (size_t i = 0; i < 3; ++i) rig.feed(1, clip.units[i], 704, 240);
    EXPECT_EQ(rec.imageWidth, 704);
    EXPECT_EQ(rec.imageHeight, 480);
    EXPECT_EQ(rec.decImageWidth, 704);
    EXPECT_EQ(rec.decImageHeight, 480);
    EXPECT_GE(rec.decSlot, 0);
    EXPECT_EQ(tile->padDrawsQueued, 3u);
    EXPECT_EQ(tile->bBufferReady, 1);
    EXPECT_TRUE(tile->isRecordEnable) << "H.264 can be recorded";
    EXPECT_GE(decode_test::psnr(lastPicture(rec), reference(clip.units, 0, 2, 704, 480), decode::kPictureDecoderOutput),
              45.0);
    EXPECT_EQ(other->channelRecords()[0].decSlot, -1) << "the other tile's channel saw nothing";
    ASSERT_TRUE(runMainUntil([&] { return tile->rectImageLandscape_ratio.width() == 704; }, 5));
    EXPECT_EQ(tile->rectImageLandscape_ratio, (kit::Rect{160, 144, 704, 480}));
    EXPECT_EQ(rig.decodersInUse(), 1);

    // The copy of the last frame keeps its facts, never its dead data pointer.
    const Frame copy = tile->lastStreamData();
    EXPECT_EQ(copy.wWidth, 704);
    EXPECT_EQ(copy.pData, nullptr);
    EXPECT_EQ(copy.dwFrameLen, 0u);

    // The layer's gravity: centred while the large tile has room for the picture, else fitted;
    // filling without the ratio and in the grid.
    struct Gravity {
        int level;
        bool ratio;
        kit::Size tile;
        kit::ContentMode mode;
    };
    const kit::Rect frame = tile->frame();
    for (const Gravity& g : {Gravity{1, true, {800, 600}, kit::ContentMode::Center},
                             Gravity{1, true, {400, 300}, kit::ContentMode::ScaleAspectFit},
                             Gravity{1, false, {800, 600}, kit::ContentMode::ScaleToFill},
                             Gravity{0, true, {800, 600}, kit::ContentMode::ScaleToFill}}) {
        rig.wall.level = g.level;
        rig.wall.ratio = g.ratio;
        tile->setFrame({0, 0, g.tile.width, g.tile.height});
        EXPECT_EQ(tile->setLayerGravity(false), g.level != 0);
        EXPECT_EQ(tile->contentsGravity(), g.mode) << g.level << g.ratio << g.tile.width;
        if (g.level == 1) {
            EXPECT_EQ(tile->rectImage, g.ratio ? tile->rectImageLandscape_ratio : tile->rectImageLandscape_full);
        }
    }
    tile->setFrame(frame);
    rig.wall.ratio = false;

    // Back in the grid, a 1920 picture decodes at twice the tile's width.
    rig.wall.level = 0;
    const auto& large = view_test::deviceClip(false, 1920, 1080);
    rig.feed(1, large.units[0], 1920, 1080);
    EXPECT_EQ(rec.decImageWidth, 800);
    EXPECT_EQ(rec.decImageHeight, 450);
    EXPECT_EQ(rig.decodersInUse(), 1) << "the slot was reopened, not leaked";

    // Logout frees it all.
    tile->freeLiveResource();
    EXPECT_EQ(rec.decSlot, -1);
    EXPECT_EQ(rig.decodersInUse(), 0);
    EXPECT_EQ(rec.streamFmt, 255);
}

// A per-channel entry in a 4-cell split: each channel decodes into its own record at the cell's
// width; a frame of a channel outside the table, or not shown, is dropped.
TEST(PadFrames, PerChannelSplitDecodesEachCellAtItsWidth) {
    compat::LogCapture log;
    PadFrameRig rig({300, 225});
    auto tile = rig.streamRecorderSplit(0, padDevice("dvr", 1));
    tile->setSubViewStatus(7, 1);  // above the entry's channels: refused
    EXPECT_EQ(tile->getSubViewStatus(7), 0);
    EXPECT_EQ(tile->getSubCH(64), nullptr);
    EXPECT_EQ(tile->getDecSlot(64), -1);
    EXPECT_EQ(tile->getOsdStatus(64), 0);
    tile->setOsdStatus(64, 0xFF, true);  // ignored
    tile->UpdateSubLayer(tile->padEntry());  // the tile's group views, one a channel
    ASSERT_NE(tile->getDVRIndepView(1), nullptr);
    const auto& clip = view_test::deviceClip(false, 1920, 1080);

    rig.feed(1, clip.units[0], 1920, 1080, 2);
    decode::_tagVIDEOCHANNELS& ch2 = tile->channelRecords()[1];
    EXPECT_EQ(ch2.decImageWidth, 150);
    EXPECT_EQ(ch2.decImageHeight, 84);
    EXPECT_EQ(ch2.imageHeight, 1080);
    EXPECT_GE(decode_test::psnr(lastPicture(ch2), reference(clip.units, 0, 0, 150, 84), decode::kPictureDecoderOutput),
              40.0);
    EXPECT_EQ(tile->channelRecords()[0].decSlot, -1);
    EXPECT_EQ(ch2.bufferReady, 1) << "the group view's picture waits";
    EXPECT_TRUE(tile->getDVRIndepView(1)->drawQueued) << "its drawing is queued";

    rig.feed(1, clip.units[0], 1920, 1080, 3);  // channel 3: not in the split's mask
    EXPECT_EQ(tile->channelRecords()[2].decSlot, -1);
    // Straight into the tile, as the fuzzer does: a channel the table has no record for.
    Frame f{};
    f.pData = const_cast<uint8_t*>(clip.units[0].data.data());
    f.dwFrameLen = uint32_t(clip.units[0].data.size());
    f.wWidth = 1920;
    f.wHeight = 1080;
    f.bStreamFormat = 1;
    f.bIFrame = 1;
    for (int sub : {0, 65, 255}) {
        f.bMultiSubChannel = uint8_t(sub);
        tile->updateLiveImage(&f);
    }
    EXPECT_TRUE(log.contains("updateLiveImage subCH=0 out of range"));
    EXPECT_EQ(rig.decodersInUse(), 1);

    // The device reports video loss on channel 2: the mark goes to the tile's own record (not the
    // live view's table) and the channel shows black from then on.
    rig.feed(1, clip.units[1], 1920, 1080, 2, 1, [](Frame& frame) { frame.wVLossBits = 0x2; });
    EXPECT_EQ(tile->getOsdStatus(1), decode::kOsdVideoLoss);
    EXPECT_EQ(rig.table[1].osdStatus, 0);
    EXPECT_EQ(ch2.bufferReset, 1);
    const std::vector<uint8_t> black = lastPicture(ch2);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [i = size_t(0)](uint8_t b) mutable { return b == (i++ % 4 == 3 ? 255 : 0); }));
}

// A hidden tile decodes nothing and waits for an I-frame; a paused one (status 3) gives its
// decoder and buffers back once.
TEST(PadFrames, HiddenAndPausedTilesDecodeNothing) {
    compat::LogCapture log;
    PadFrameRig rig;
    auto tile = rig.stream(0, padDevice("d", 1));
    const auto& clip = view_test::deviceClip(false, 176, 144);
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];

    tile->setHidden(true);
    rec.skipPFrame = 0;
    rig.feed(1, clip.units[0], 176, 144);
    EXPECT_EQ(rec.skipPFrame, 1);
    EXPECT_EQ(rec.decSlot, -1);
    EXPECT_EQ(rig.decodersInUse(), 0);
    EXPECT_TRUE(log.contains("skip cause LIVE_STATUS_PAUSE"));

    tile->setHidden(false);
    rig.feed(1, clip.units[0], 176, 144);
    ASSERT_GE(rec.decSlot, 0);
    EXPECT_EQ(rig.decodersInUse(), 1);

    tile->setIViewStatus(3);
    rig.feed(1, clip.units[1], 176, 144);
    EXPECT_TRUE(tile->isFreeForPause);
    EXPECT_EQ(rec.decSlot, -1);
    EXPECT_EQ(rig.decodersInUse(), 0);
    {
        std::lock_guard guard(rec.rawBufferLock[0]);
        EXPECT_FALSE(rec.rawBuffer[0]);
    }
    rig.feed(1, clip.units[4], 176, 144);
    EXPECT_EQ(rig.decodersInUse(), 0);

    // Shown again: the next I-frame opens a decoder and fresh buffers.
    tile->setIViewStatus(2);
    const uint64_t drawn = tile->padDrawsQueued;
    rig.feed(1, clip.units[5], 176, 144);
    EXPECT_EQ(tile->padDrawsQueued, drawn) << "a P-frame waits";
    rig.feed(1, clip.units[4], 176, 144);
    EXPECT_GE(rec.decSlot, 0);
    EXPECT_FALSE(tile->isFreeForPause);
    EXPECT_GE(decode_test::psnr(lastPicture(rec), reference(clip.units, 4, 4, 176, 144), decode::kPictureDecoderOutput),
              45.0);
}

// The platform refuses the hardware session: the tile falls back to software from the next
// I-frame and stays there.
TEST(PadFrames, RefusedHardwareSessionFallsBackToSoftware) {
    compat::LogCapture quiet;
    const auto& clip = view_test::deviceClip(false, 176, 144);
    {
        PadFrameRig rig({256, 192}, true);
        auto tile = rig.stream(0, padDevice("hw", 1, 90));
        for (size_t i = 0; i < 4; ++i) rig.feed(1, clip.units[i], 176, 144);
        EXPECT_TRUE(tile->bHwDecode);
        EXPECT_EQ(tile->channelRecords()[0].decSlot, -1) << "no software decoder while the hardware decodes";
        EXPECT_TRUE(runMainUntil([&] { return tile->getHWDecodeFrames() >= 3; }, 5));
    }
    kit::ScopedVideoDecoderFaults faults({kit::kVideoDecoderMalfunctionErr});
    PadFrameRig rig({256, 192}, true);
    auto tile = rig.stream(0, padDevice("fallback", 1, 90));
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    rig.feed(1, clip.units[0], 176, 144);
    EXPECT_FALSE(tile->bHwDecode);
    EXPECT_EQ(rec.skipPFrame, 1);
    rig.feed(1, clip.units[1], 176, 144);
    EXPECT_EQ(tile->padDrawsQueued, 0u) << "a P-frame waits for the next I-frame";
    rig.feed(1, clip.units[4], 176, 144);
    EXPECT_GE(rec.decSlot, 0);
    EXPECT_FALSE(tile->bHwDecode);
    EXPECT_GE(decode_test::psnr(lastPicture(rec), reference(clip.units, 4, 4, 176, 144), decode::kPictureDecoderOutput),
              40.0);
}

// A recorder's covered channel shows opaque black, undecoded; an unsupported format from the
// Lite camera logs the tile out once.
TEST(PadFrames, CoveredChannelsGoBlackAndRefusedFormatsLogOutOnce) {
    compat::LogCapture log;
    PadFrameRig rig;
    auto item = padDevice("dvr", 1);
    item->isDVRServer = 1;
    auto tile = rig.stream(0, item);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    rig.feed(1, clip.units[0], 176, 144, 2);
    ASSERT_GE(rec.decSlot, 0);
    tile->setOsdStatus(1, decode::kOsdCovered, true);
    EXPECT_EQ(tile->getOsdStatus(1), decode::kOsdCovered);
    rig.feed(1, clip.units[4], 176, 144, 2);
    const std::vector<uint8_t> black = lastPicture(rec);
    ASSERT_FALSE(black.empty());
    bool opaqueBlack = true;
    for (size_t i = 0; i < black.size(); ++i) opaqueBlack = opaqueBlack && black[i] == (i % 4 == 3 ? 255 : 0);
    EXPECT_TRUE(opaqueBlack);
    EXPECT_EQ(rec.bufferReset, 1);
    tile->setOsdStatus(1, decode::kOsdCovered, false);
    rig.feed(1, clip.units[5], 176, 144, 2);
    EXPECT_EQ(rec.bufferReset, 0);

    auto lite = padDevice("lite", 2, 0xFFFD);
    lite->bLoginActionEnd = true;
    auto liteTile = rig.stream(1, lite);
    for (int i = 0; i < 3; ++i) rig.feed(2, clip.units[0], 176, 144, 0, liveview::kFormatMjpeg);
    EXPECT_EQ(lite->iNetworkRet, -103);
    EXPECT_TRUE(liteTile->isFormatNoSupport);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rig.host->alerts, 1) << "one alert, then the logout";
    EXPECT_EQ(liteTile->channelRecords()[0].decSlot, -1);
}

// The tile counts its frames per second of the program clock and runs its share time down.
TEST(PadFrames, FrameRateAndShareTimeRunOnTheTile) {
    compat::LogCapture quiet;
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    PadFrameRig rig;
    auto item = padDevice("shared", 1);
    item->deviceKind = 2;
    item->shareTime = 600;
    auto tile = rig.stream(0, item);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    for (int second = 0; second < 2; ++second) {
        for (int i = 0; i < 25; ++i) rig.feed(1, clip.units[size_t(i) % 8], 176, 144);
        clock.advance(std::chrono::seconds(1));
    }
    rig.feed(1, clip.units[0], 176, 144);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(tile->iDispFrameRate, 25);
    EXPECT_EQ(tile->displayRemainingTime, 598u) << "two seconds of its 600 gone";
}

// A JPEG-stream entry's pictures decode at their own size into channel 0.
TEST(PadFrames, JpegPicturesDecodeIntoChannelZero) {
    compat::LogCapture quiet;
    PadFrameRig rig;
    auto item = padDevice("jpeg", 1);
    item->videoFMT = 3;
    auto tile = rig.stream(0, item);
    const std::string path = decode_test::tempDir() + "/pad_jpeg.jpg";
    int status = -1;
    decode_test::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 '" + path + "'", true,
                     &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> jpeg = decode_test::readFile(path);
    tile->updateLiveMirexImage(jpeg.data(), int(jpeg.size()), 320, 240);
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    EXPECT_GE(rec.decSlot, 0);
    EXPECT_EQ(rec.decImageWidth, 320);
    EXPECT_EQ(tile->padDrawsQueued, 1u);
    const std::vector<uint8_t> picture = lastPicture(rec);
    ASSERT_EQ(picture.size(), size_t(320 * 240 * 4));
    size_t lit = 0;
    for (size_t i = 0; i < picture.size(); i += 4) lit += picture[i] + picture[i + 1] + picture[i + 2] > 60;
    EXPECT_GT(lit, picture.size() / 4 / 2) << "the test picture is colourful";
    // A truncated picture and a missing one: no crash.
    tile->updateLiveMirexImage(jpeg.data(), int(jpeg.size() / 3), 320, 240);
    tile->updateLiveMirexImage(nullptr, 100, 320, 240);
    const uint64_t drawn = tile->padDrawsQueued;
    tile->setIViewStatus(3);
    tile->updateLiveMirexImage(jpeg.data(), int(jpeg.size()), 320, 240);
    EXPECT_EQ(tile->padDrawsQueued, drawn) << "only a streaming tile decodes";
}

// End to end: GStreamer's RTSP server, the real live client, the live view's callback and the
// tile. GStreamer's packets carry no device-status extension; the stand-in below fills in what
// it would say for the clip (320x240 H.264) and keeps the first picture the tile decoded.
struct FirstPicture {
    std::mutex lock;
    live_callbacks view{};
    decode::_tagVIDEOCHANNELS* rec = nullptr;
    int frames = 0, index = -1, width = 0, height = 0;
    std::vector<uint8_t> bgra;
    bool taken() {
        std::lock_guard guard(lock);
        return index >= 0;
    }
};
std::atomic<FirstPicture*> g_first = nullptr;

int watchVideo(int channel, Frame* frame, void* user) {
    FirstPicture* fp = g_first;
    if (!fp) return 0;
    frame->wWidth = 320;
    frame->wHeight = 240;
    frame->bStreamFormat = 1;
    const uint8_t before = fp->rec->pushBufferIndex;
    const int result = fp->view.video(channel, frame, user);
    std::lock_guard guard(fp->lock);
    const int n = fp->frames++;
    if (fp->index < 0 && fp->rec->pushBufferIndex != before) {
        std::lock_guard buffer(fp->rec->rawBufferLock[before]);
        const decode::PictureBuffer& p = fp->rec->rawBuffer[before];
        if (p) {
            fp->width = p.width;
            fp->height = p.height;
            fp->bgra.assign(p.data(), p.data() + size_t(p.width) * p.height * 4);
            fp->index = n;
        }
    }
    return result;
}

class PadLiveEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

TEST_F(PadLiveEndToEnd, FirstPictureFromGStreamerMatchesFfmpegAtTheTileSize) {
    compat::LogCapture quiet;
    peers::RtspServerOptions options;
    options.mounts = {{"/live/h264", {"h264"}}};
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();

    // A grid tile 80 points wide decodes at 160 x 120.
    PadFrameRig rig({80, 60});
    auto item = padDevice("gst", 1);
    livetest::LoginOptions o;
    o.port = server.port();
    item->setPLoginStruct(std::make_shared<live_login_info>(livetest::makeLogin(1, o)));
    auto tile = rig.stream(0, item);

    FirstPicture first;
    first.rec = &tile->channelRecords()[0];
    first.view = rig.view->liveCallbacks(false);
    g_first = &first;
    live_callbacks callbacks = first.view;
    callbacks.video = &watchVideo;
    auto info = item->pLoginStruct();
    ASSERT_EQ(Live_Login(info.get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return first.taken() && tile->padDrawsQueued > 0; }, 60))
        << "frames seen: " << first.frames;

    // The wall hides the tile while it streams: the next frame gives its decoder back; shown
    // again, it decodes from the next key frame (one a second).
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    {
        std::lock_guard guard(rig.view->padLockThreadSync());
        tile->setIViewStatus(3);
    }
    ASSERT_TRUE(runMainUntil([&] { return tile->isFreeForPause.load(); }, 10));
    EXPECT_EQ(rec.decSlot, -1);
    const uint64_t drawn = tile->padDrawsQueued;
    {
        std::lock_guard guard(rig.view->padLockThreadSync());
        tile->setIViewStatus(2);
    }
    EXPECT_TRUE(runMainUntil([&] { return tile->padDrawsQueued > drawn && !tile->isFreeForPause; }, 10));
    {
        std::lock_guard guard(rig.view->padLockThreadSync());
        tile->setIViewStatus(5);  // logging out: no frame reaches the tile any more
    }
    EXPECT_EQ(Live_Logout(1, 0), 1);
    g_first = nullptr;
    server.stop();

    ASSERT_EQ(first.width, 160);
    ASSERT_EQ(first.height, 120);
    const std::string clip = peers::testClip("h264");
    const std::string out = decode_test::tempDir() + "/pad_first.bgra";
    int status = -1;
    decode_test::run("ffmpeg -v error -y -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(first.index) +
                         "),scale=160:120:flags=fast_bilinear' -vsync 0 -frames:v 1 -pix_fmt bgra -f rawvideo '" + out +
                         "'",
                     true, &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> expected = decode_test::readFile(out);
    ASSERT_EQ(expected.size(), first.bgra.size());
    EXPECT_GE(decode_test::psnr(first.bgra, expected, decode::kPictureDecoderOutput), 40.0)
        << "first picture was frame " << first.index;
}

// With VISTAMOOR_LATENCY_LOG set, each tile's picture is noted when the window shows it, under the
// tile's position (a recorder's channel drawn apart under a key of its own past the 16 tiles),
// with the time its device sent it; its decoding counts in the CPU totals. Its own suite: under
// CTest each suite runs in its own process, and the probe reads the variable at its first use.
TEST(PadLatencyProbe, TilesNotePicturesUnderTheirPositionWithTheirSendStamps) {
    const std::string path = decode_test::tempDir() + "/pad-probe-" + std::to_string(::getpid()) + ".log";
    ::setenv("VISTAMOOR_LATENCY_LOG", path.c_str(), 1);
    if (!kit::probe::enabled())
        GTEST_SKIP() << "the probe was used before this test named its file: run the suite alone";
    compat::LogCapture quiet;
    PadFrameRig rig({300, 225}, false, 3);
    // Login numbers apart from the positions, so that a key taken from the wrong one shows.
    rig.stream(0, padDevice("cam-a", 2));
    rig.stream(1, padDevice("cam-b", 1));
    auto recorder = rig.streamRecorderSplit(2, padDevice("dvr", 3));
    recorder->UpdateSubLayer(recorder->padEntry());
    const auto& clip = view_test::deviceClip(false, 704, 576);
    auto stamped = [](int second) {
        return [second](Frame& f) {
            f.bDeviceTime = 1;
            f.stDeviceTime = {2026, 12, 4, 17, 11, 13, int16_t(second), 456};
        };
    };
    rig.feed(2, clip.units[0], 704, 576, 0, 1, stamped(20));
    rig.feed(1, clip.units[0], 704, 576, 0, 1, stamped(21));
    rig.feed(3, clip.units[0], 704, 576, 2, 1, stamped(22));

    const int64_t at20 = 1797506000456000;  // 2026-12-17 11:13:20.456 UTC
    const std::set<std::pair<int, int64_t>> want = {{0, at20}, {1, at20 + 1000000}, {16 + 2 * 64 + 1, at20 + 2000000}};
    std::set<std::pair<int, int64_t>> shown;
    std::vector<std::string> lines;
    auto read = [&] {
        kit::probe::presented(0, false);  // the window's present
        std::ifstream in(path);
        shown.clear();
        lines.clear();
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
            std::istringstream fields(line);
            std::string kind;
            int key = 0;
            long long sent = 0, at = 0;
            if (fields >> kind >> key >> sent >> at && kind == "shown") shown.insert({key, sent});
        }
        return shown == want;
    };
    const bool all = runMainUntil(read, 10);
    std::filesystem::remove(path);
    ::unsetenv("VISTAMOOR_LATENCY_LOG");
    EXPECT_TRUE(all) << ::testing::PrintToString(lines);
    const auto totals =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("cpu ", 0) == 0; });
    ASSERT_NE(totals, lines.end());
    std::istringstream fields(totals->substr(4));
    long long decoded = 0, decodeNs = 0;
    fields >> decoded >> decodeNs;
    EXPECT_EQ(decoded, 3) << *totals;
    EXPECT_GT(decodeNs, 0) << *totals;
}

// A JPEG-stream device's frames reach the tile logged in on their channel and decode there as
// ffmpeg decodes them; their status word lands in that login's live record. A tile that is not
// showing frees its pictures and decodes nothing.
TEST(PadFrames, JpegStreamFramesDecodeInTheirTile) {
    compat::LogCapture quiet;
    PadFrameRig rig({400, 300});
    rig.wall.level = 1;
    auto item = padDevice("legacy", 1, 8);
    item->videoFMT = 3;
    auto tile = rig.stream(1, item);
    rig.wall.singleView = tile;
    const decode_test::Clip& clip = decode_test::clip("mjpeg", 320, 240, 8);
    const auto expected = decode_test::ffmpegPictures(clip.path, "bgra", 320, 240, 4);
    ASSERT_EQ(expected.size(), clip.units.size());
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];

    auto feed = [&](size_t n, uint32_t status) {
        tagStreamFrame f;
        f.data = clip.units[n].data.data();
        f.length = uint32_t(clip.units[n].data.size());
        f.width = 320;
        f.height = 240;
        f.status = status;
        VideoViewController::GetJpegBitstream(1, &f, rig.view->callbackToken());
    };
    for (size_t n = 0; n < 3; ++n) feed(n, 0x00010002);
    EXPECT_GE(rec.decSlot, 0);
    EXPECT_GE(decode_test::psnr(lastPicture(rec), expected[2], decode::kPictureDecoderOutput), 40.0);
    {
        app::LiveCHRef record = rig.view->liveInfoRecord(1);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->vlossMask, 0x0002);
        EXPECT_EQ(record->covertMask, 0x0001);
    }
    EXPECT_EQ(rig.decodersInUse(), 1);

    // Paused: the tile lets its pictures go, and the next frame is not decoded.
    tile->setIViewStatus(3);
    feed(3, 0);
    EXPECT_TRUE(tile->isFreeForPause);
    EXPECT_EQ(rec.decSlot, -1);
    EXPECT_TRUE(lastPicture(rec).empty());
    EXPECT_EQ(rig.decodersInUse(), 0);
}

}  // namespace
