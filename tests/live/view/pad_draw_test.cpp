// A tablet tile's drawing: its draw counter, what it draws and skips, its status pictures, focus
// zone and board lines, preview snapshots, status icons and zoom view, on real tiles of the live
// view fed with pictures decoded from an encoded clip. Reviewed drawings are in fixtures/pad/
// (VM_UPDATE_FIXTURES=1 rewrites them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "kit/Canvas.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "live/view/PadDrawRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tools/decode/StreamFiles.h"
#include "tests/live/view/pad_test_support.h"
#include "tests/support/ReviewedPicture.h"

namespace liveviewtest {
namespace {

using namespace std::chrono_literals;
using decode::StatusPicture;

// Solid squares stand for the shell's status pictures, so a drawing shows which one it used.
kit::Image solid(kit::Color colour) {
    kit::BitmapContext context({16, 16}, 1, true);
    context.canvas().fillRect({0, 0, 16, 16}, colour);
    return context.makeImage();
}

class TestShell : public liveview::PadShellLink {
public:
    kit::Image vlossImage() const override { return solid({1, 0, 0, 1}); }
    kit::Image coverImage() const override { return solid({0, 0, 1, 1}); }
    kit::Image szOverImage() const override { return solid({1, 0, 1, 1}); }
};

class TestPanel : public liveview::PadPanelLink {
public:
    bool getSwitchStatus() const override { return switchOn; }
    bool isHideFlag() const override { return true; }
    bool switchOn = true;
};

// The tablet environment with previews in a folder of this test's own, removed at its end.
decode::VideoEnvironment drawEnvironment() {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("pad_draw_test_" + std::to_string(::getpid()));
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static Folder folder;
    decode::VideoEnvironment env = tabletEnvironment();
    env.appPreviewTempPath = folder.path;
    return env;
}

struct DrawRig : PadRig {
    explicit DrawRig(int tiles = 1) : PadRig(tiles) {
        wall.shellLink = &shell;
        wall.panelLink = &panel;
        for (int i = 0; i < tiles; ++i) {
            auto tile = MyPadVideoView::create(wall.grid[i]->frame(), drawEnvironment(), view, view);
            tile->splitIndex = i;
            wall.grid[i] = tile;
        }
    }
    TestShell shell;
    TestPanel panel;
};

std::shared_ptr<AddrItem> device(int loginCH, uint8_t recorder) {
    auto item = makeDevice("Gate" + std::to_string(loginCH), recorder);
    item->loginCH = uint8_t(loginCH);
    return item;
}

void stream(MyPadVideoView& tile, const std::shared_ptr<AddrItem>& item) {
    tile.setPCurItem(item);
    tile.setIViewStatus(2);
}

// A 176 x 144 H.264 clip of a grey fractal: no text and no colour, so what is drawn over it
// stands out in the reviewed pictures.
const std::vector<decode_tool::AccessUnit>& greyClip() {
    static const std::vector<decode_tool::AccessUnit> units = [] {
        std::vector<decode_tool::AccessUnit> out;
        const std::string path = decode_test::makeFile(
            "pad_draw_grey.h264", "-f lavfi -i mandelbrot=s=176x144:r=25,hue=s=0 -frames:v 4 " + decode_test::encoderArgs("h264"));
        std::string error;
        EXPECT_TRUE(decode_tool::readAccessUnits(path, 8, out, error)) << error;
        return out;
    }();
    return units;
}

// Buffer 0 of `rec` holds the first picture of a device clip decoded in software at w x h.
void decodeFirstPicture(decode::_tagVIDEOCHANNELS& rec, const view_test::DeviceClip& clip, int w, int h) {
    constexpr int kSlot = 242;
    ASSERT_EQ(1, Decoder_Init(kSlot, kDecoderH264, decode::kPictureDecoderOutput, 1));
    ASSERT_TRUE(decode::reallocRawBuffers(rec, w, h, true));
    rec.pushBufferIndex = rec.popBufferIndex = 0;
    EXPECT_EQ(decode::decodeIntoRecord(rec, kSlot, clip.units[0].data.data(), int(clip.units[0].data.size())),
              decode::PushResult::Written);
    Decoder_UnInit(kSlot);
}

// Both buffers of `rec` hold pictures of the clip decoded at w x h, as the frame path leaves them.
void decodeClip(decode::_tagVIDEOCHANNELS& rec, int w, int h) {
    constexpr int kSlot = 241;
    ASSERT_EQ(1, Decoder_Init(kSlot, kDecoderH264, decode::kPictureDecoderOutput, 1));
    rec.decImageWidth = int16_t(w);
    rec.decImageHeight = int16_t(h);
    ASSERT_TRUE(decode::reallocRawBuffers(rec, w, h, true));
    rec.pushBufferIndex = rec.popBufferIndex = 0;
    int written = 0;
    for (const auto& unit : greyClip())
        if (decode::decodeIntoRecord(rec, kSlot, unit.data.data(), int(unit.data.size())) ==
                decode::PushResult::Written &&
            ++written == 2)
            break;
    Decoder_UnInit(kSlot);
    ASSERT_EQ(written, 2);
}

// Both buffers of `rec` hold black w x h pictures, so what a drawing adds stands out.
void blackPictures(decode::_tagVIDEOCHANNELS& rec, int w, int h) {
    rec.decImageWidth = int16_t(w);
    rec.decImageHeight = int16_t(h);
    ASSERT_TRUE(decode::reallocRawBuffers(rec, w, h, true));
}

// One draw of channel 0 as the frame path posts it; whether the tile got a new picture.
bool drawOnce(MyPadVideoView& tile) {
    tile.setContents({});
    tile.bBufferReady = 1;
    tile.UpdateDepViewForPad(nullptr);
    return !tile.contents().isNull();
}

// The bounds of the pure red pixels of a picture (the shell's video-loss square), or empty.
kit::Rect redBox(const kit::Image& picture) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            kit::RGBA8 p = picture.pixel(x, y);
            if (p.r > 250 && p.g < 5 && p.b < 5) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) return {};
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

std::vector<int> drawCounts(const compat::LogCapture& log) {
    std::vector<int> counts;
    for (const std::string& line : log.lines())
        if (size_t at = line.find("drawCnt="); at != std::string::npos) counts.push_back(std::stoi(line.substr(at + 8)));
    return counts;
}

// After its layer reset a tile skips three draws (counting 3, 2, 1), draws at 0 and counts
// again from 3 after the next reset; another tile's reset never touches its count.
TEST(PadDraw, EachTileSkipsThreeDrawsAfterItsOwnLayerReset) {
    DrawRig rig(2);
    auto a = rig.tile(0), b = rig.tile(1);
    stream(*a, device(1, 0));
    stream(*b, device(2, 0));
    a->resetViewLayerContent();
    b->resetViewLayerContent();
    decodeClip(a->channelRecords()[0], 256, 192);
    decodeClip(b->channelRecords()[0], 256, 192);
    compat::LogCapture log;
    EXPECT_FALSE(drawOnce(*a));
    EXPECT_FALSE(drawOnce(*a));
    EXPECT_FALSE(drawOnce(*b));
    EXPECT_EQ(a->resetSkipCount(), 1);
    EXPECT_EQ(b->resetSkipCount(), 2);
    EXPECT_FALSE(drawOnce(*a));
    EXPECT_TRUE(drawOnce(*a));
    EXPECT_FALSE(a->resetHandlePending());
    EXPECT_EQ(a->resetSkipCount(), 3);
    EXPECT_TRUE(drawOnce(*a));
    EXPECT_FALSE(drawOnce(*b));
    EXPECT_FALSE(drawOnce(*b));
    EXPECT_TRUE(drawOnce(*b));
    EXPECT_EQ(drawCounts(log), (std::vector<int>{3, 2, 3, 1, 0, 2, 1, 0}));
}

TEST(PadDraw, DrawsOnlyAStreamingShownTileWithAPictureOrAContext) {
    struct Case {
        const char* name;
        int status;
        bool hidden, pictureWaiting, hardware, drawn;
    } cases[] = {
        {"picture waiting", 2, false, true, false, true},
        {"no picture and no context", 2, false, false, false, false},
        {"a hardware picture", 2, false, false, true, true},
        {"not streaming", 1, false, true, false, false},
        {"hidden", 2, true, true, false, false},
    };
    for (const Case& c : cases) {
        DrawRig rig;
        auto tile = rig.tile(0);
        stream(*tile, device(1, 0));
        tile->setIViewStatus(c.status);
        tile->setHidden(c.hidden);
        decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
        decodeClip(rec, 256, 192);
        tile->bBufferReady = c.pictureWaiting ? 1 : 0;
        kit::BitmapContext hardware({256, 192}, 1, true);
        hardware.canvas().fillRect({0, 0, 256, 192}, {0, 1, 0, 1});
        tile->UpdateDepViewForPad(c.hardware ? &hardware : nullptr);
        EXPECT_EQ(!tile->contents().isNull(), c.drawn) << c.name;
        // Only a drawn buffer moves the pop index on.
        EXPECT_EQ(rec.popBufferIndex.load(), c.drawn && !c.hardware ? 1 : 0) << c.name;
        if (c.drawn && c.hardware) EXPECT_EQ(tile->contents().pixel(10, 10).g, 255) << c.name;
    }
}

// A recorder's loss picture in single mode needs OSD mode 1; a current channel outside 1..16 is
// logged and draws nothing.
TEST(PadDraw, RecorderShowsItsChannelsLossOnlyInOsdModeOne) {
    struct Case {
        int osd, channel;
        bool shown;
    } cases[] = {{1, 3, true}, {2, 3, false}, {1, 20, false}};
    for (const Case& c : cases) {
        DrawRig rig;
        auto tile = rig.tile(0);
        auto item = device(1, 1);
        item->isNeedDisplayOSD = uint8_t(c.osd);
        stream(*tile, item);
        if (auto rec = rig.view->liveRecord(1)) {
            rec->curChannel = uint8_t(c.channel);
            rec->vlossMask = 1 << 2;
        }
        tile->channelRecords()[2].osdStatus = decode::kOsdVideoLoss;
        blackPictures(tile->channelRecords()[0], 256, 192);
        compat::LogCapture log;
        ASSERT_TRUE(drawOnce(*tile));
        EXPECT_EQ(redBox(tile->contents()), c.shown ? kit::Rect(96, 64, 64, 64) : kit::Rect()) << c.osd << " " << c.channel;
        EXPECT_EQ(log.contains("???Error Channel=20"), c.channel == 20);
    }
}

// An entry that logs in channel by channel always shows the loss picture (flatter while the live
// panel's switch is off) and marks channel 0 with video loss.
TEST(PadDraw, ChannelByChannelEntryShowsTheLossPictureAndMarksChannelZero) {
    for (bool switchOn : {true, false}) {
        DrawRig rig;
        rig.panel.switchOn = switchOn;
        auto tile = rig.tile(0);
        auto item = device(1, 1);
        item->isLoginMode = 1;
        stream(*tile, item);
        blackPictures(tile->channelRecords()[0], 256, 192);
        ASSERT_TRUE(drawOnce(*tile));
        EXPECT_EQ(redBox(tile->contents()), switchOn ? kit::Rect(96, 64, 64, 64) : kit::Rect(96, 75, 64, 42));
        EXPECT_TRUE(tile->channelRecords()[0].osdStatus & decode::kOsdVideoLoss);
    }
}

TEST(PadDrawRules, StatusPicturesOfSplitCellsFollowTheLevelAndTheSwitch) {
    decode::DeviceEntry entry;
    entry.isDVRServer = 1;
    entry.isNeedDisplayOSD = 1;
    decode::LiveState live;
    live.chMapKind = 1;
    for (int k = 0; k < 4; ++k) live.cellChannels[k] = uint8_t(k + 1);
    live.coverMask = 1 << 1;
    std::vector<decode::_tagVIDEOCHANNELS> records(decode::kVideoChannelCount);
    records[1].osdStatus = decode::kOsdCovered;
    records[3].osdStatus = decode::kOsdVideoLoss;
    struct Case {
        int level;
        bool switchOn;
        kit::Size side;
    } cases[] = {{0, true, {64, 64}}, {0, false, {64, 42}}, {1, false, {32, 32}}};
    for (const Case& c : cases) {
        auto placed = liveview::padStatusPlacements({4, 256, 192, c.level, c.switchOn}, entry, live, records.data());
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0].picture, StatusPicture::Covered);
        EXPECT_EQ(placed[0].rect.size, c.side);
        EXPECT_EQ(placed[0].rect.center(), (kit::Point{192, 48}));
        EXPECT_EQ(placed[1].picture, StatusPicture::VideoLoss);
        EXPECT_EQ(placed[1].rect.center(), (kit::Point{192, 144}));
    }
    // A granted cover is not drawn; without the OSD mode 1 the loss is not either.
    live.coverSuppress[1] = 1;
    entry.isNeedDisplayOSD = 2;
    EXPECT_TRUE(liveview::padStatusPlacements({4, 256, 192, 0, true}, entry, live, records.data()).empty());
}

TEST(PadDrawRules, FocusFrameIsTheZonesCellInsideThePicture) {
    struct Case {
        decode::FocusZone zone;
        std::optional<kit::Rect> frame;  // with a line of 2 points on a 352-wide picture
    } cases[] = {
        {{0, 1, 4, 3, 255}, kit::Rect{1, 1, 350, 286}},
        {{0, 1, 4, 3, 5}, kit::Rect{89, 97, 86, 94}},
        {{0, 1, 4, 3, 11}, kit::Rect{265, 193, 86, 94}},
        {{0, 1, 4, 3, 12}, std::nullopt},  // below the last row
        {{0, 0, 4, 3, 5}, std::nullopt},
        {{0, 1, 0, 3, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto frame = liveview::padFocusFrame(c.zone, 352, 288);
        ASSERT_EQ(frame.has_value(), c.frame.has_value()) << int(c.zone[4]);
        if (frame) {
            EXPECT_EQ(frame->rect, *c.frame) << int(c.zone[4]);
            EXPECT_DOUBLE_EQ(frame->lineWidth, 2);
        }
    }
}

TEST(PadDrawRules, ZoomFitsKeepingTheRatioOrFillingTheView) {
    struct Case {
        bool ratio;
        double P, Q;
        int mode;
        double minimum, maximum;
        kit::EdgeInsets insets;
    } cases[] = {
        {true, 160, 120, 0, 1, 2, {60, 80, 0, 0}},     // smaller both ways: centred as it is
        {true, 640, 120, 0, 0.5, 1, {90, 0, 0, 0}},    // wider, lower
        {true, 160, 480, 0, 0.5, 1, {0, 120, 0, 0}},   // narrower, higher
        {true, 640, 480, 0, 0.5, 1, {0, 0, 0, 0}},     // larger both ways
        {true, 320, 240, 0, 1, 1.2, {0, 0, 0, 0}},     // the view's size
        {true, 320, 120, 0, 1, 2, {60, 0, 0, 0}},      // as wide, lower: zoom fills the height
        {false, 160, 120, 2, 1, 1.2, {}},
        {false, 320, 480, 3, 0.5, 1, {}},
        {false, 640, 480, 4, 0.5, 1, {}},
    };
    for (const Case& c : cases) {
        decode::ZoomFit fit = liveview::padZoomFit(c.ratio, 320, 240, c.P, c.Q);
        SCOPED_TRACE(std::to_string(c.ratio) + " " + std::to_string(int(c.P)) + "x" + std::to_string(int(c.Q)));
        EXPECT_EQ(fit.scaleMode, c.mode);
        EXPECT_DOUBLE_EQ(fit.minimumZoom, c.minimum);
        EXPECT_DOUBLE_EQ(fit.maximumZoom, c.maximum);
        EXPECT_EQ(fit.insets, c.insets);
        EXPECT_EQ(fit.zoom.has_value(), c.mode != 3);
        if (fit.zoom) EXPECT_DOUBLE_EQ(*fit.zoom, c.minimum);
    }
}

TEST(PadDraw, StatusIconSizeFollowsTheTileAndTheWall) {
    struct Case {
        int tileCells, wallCells, level, side;
        kit::Point centre;  // of channel 2's cell
    } cases[] = {
        {16, 16, 0, 22, {96, 24}}, {16, 9, 0, 27, {96, 24}}, {16, 16, 1, 32, {96, 24}},
        {16, 4, 0, 32, {96, 24}},  {4, 16, 0, 32, {192, 48}},
    };
    for (const Case& c : cases) {
        DrawRig rig;
        auto tile = rig.tile(0);
        stream(*tile, device(1, 1));
        tile->displayMode = c.tileCells;
        tile->displayCHMask = c.tileCells == 16 ? 0xFFFF : 0xF;
        rig.wall.displayCells = c.wallCells;
        rig.wall.level = c.level;
        tile->channelRecords()[1].osdStatus = decode::kOsdVideoLoss;
        tile->updateGroupIcon(true);
        kit::ImageView* icon = tile->statusIcon(1);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->frame().size, (kit::Size{double(c.side), double(c.side)})) << c.tileCells << "/" << c.wallCells;
        EXPECT_EQ(icon->center(), c.centre);
        EXPECT_EQ(icon->superview(), tile.get());
        EXPECT_EQ(tile->statusIcon(0), nullptr);
    }
    // The icons are re-sized and kept in place when the wall changes; NO takes them away.
    DrawRig rig;
    auto tile = rig.tile(0);
    stream(*tile, device(1, 1));
    tile->displayMode = 16;
    tile->displayCHMask = 0xFFFF;
    tile->channelRecords()[1].osdStatus = decode::kOsdConnectFailed;
    tile->updateGroupIcon(true);
    ASSERT_EQ(tile->statusIcon(1)->frame().size, (kit::Size{22, 22}));
    rig.wall.displayCells = 9;
    tile->udpateGroupIconPos();
    EXPECT_EQ(tile->statusIcon(1)->frame().size, (kit::Size{27, 27}));
    EXPECT_EQ(tile->statusIcon(1)->center(), (kit::Point{96, 24}));
    // The page moves on: channel 2 is no longer shown and loses its icon.
    tile->displayMode = 4;
    tile->displayCHMask = 0xF0;
    tile->channelRecords()[5].osdStatus = decode::kOsdVideoLoss;
    tile->updateGroupIcon(true);
    EXPECT_EQ(tile->statusIcon(1), nullptr);
    ASSERT_NE(tile->statusIcon(5), nullptr);
    EXPECT_EQ(tile->statusIcon(5)->center(), (kit::Point{192, 48}));
    tile->updateGroupIcon(false);
    EXPECT_EQ(tile->statusIcon(5), nullptr);
}

// A recorder that shows titles gets its channel's title written over a copy of its picture
// while the wall shows titles; otherwise the decoded picture itself is shown.
TEST(PadDraw, RecorderTitleIsDrawnOverACopyOfThePicture) {
    for (bool titles : {true, false}) {
        DrawRig rig;
        rig.wall.titles = titles;
        auto tile = rig.tile(0);
        auto item = device(1, 1);
        item->bShowTitle = 1;
        stream(*tile, item);
        if (auto rec = rig.view->liveRecord(1)) {
            rec->listMode = 1;
            rec->splitChannels[0] = 1;
        }
        decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
        blackPictures(rec, 256, 192);
        ASSERT_TRUE(drawOnce(*tile));
        const kit::Image drawn = tile->contents();
        int lit = 0;
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) lit += drawn.pixel(x, y).g > 100;
        EXPECT_EQ(lit > 0, titles);
        std::lock_guard guard(rec.rawBufferLock[0]);
        EXPECT_EQ(drawn.pixel(0, 0), decode::sharePicture(rec.rawBuffer[0]).pixel(0, 0));
    }
}

TEST(PadDraw, NonRecorderSavesAPreviewAtMostEvery180Seconds) {
    kit::TestClock clock;
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("pad_draw_previews_" + std::to_string(::getpid()));
    fs::remove_all(root);
    decode::VideoEnvironment env = drawEnvironment();
    env.appPreviewTempPath = root;
    DrawRig rig(0);
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, env, rig.view, rig.view);
    rig.wall.grid[0] = tile;
    stream(*tile, device(1, 0));
    decodeClip(tile->channelRecords()[0], 256, 192);
    auto previews = [&] {
        tile->snapshots().waitIdle();
        std::error_code ec;
        auto files = fs::directory_iterator(root / "preview", ec);
        return ec ? 0 : int(std::distance(files, fs::directory_iterator()));
    };
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(previews(), 1);
    clock.advance(179s);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(previews(), 1);
    clock.advance(2s);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(previews(), 2);
    clock.advance(1s);
    tile->channelRecords()[0].snapshotFlag = 1;  // asked for
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(previews(), 3);
    EXPECT_EQ(tile->channelRecords()[0].snapshotFlag.load(), 0);
    stream(*tile, device(1, 1));  // a recorder keeps none
    clock.advance(200s);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(previews(), 3);
    rig.wall.grid = {};
    tile.reset();
    fs::remove_all(root);
}

// A group view (a channel with a stream of its own) is drawn only while it is shown: in the
// tile's channel mask in split mode, the live state's current channel in single mode; visible,
// its channel on, a picture waiting, the shell not animating.
// A tile of a device that streams each of its 4 channels on its own, its group views built in
// a split of 4 showing `mask`, each channel on with a picture waiting.
std::shared_ptr<MyPadVideoView> groupTile(DrawRig& rig, uint32_t mask) {
    auto tile = rig.tile(0);
    auto item = device(1, 1);
    item->isLoginMode = 2;
    item->videoSupportCH = 4;
    stream(*tile, item);
    tile->displayMode = 4;
    tile->displayCHMask = mask;
    tile->UpdateSubLayer(tile->padEntry());
    EXPECT_EQ(tile->groupCount(), 4);
    for (int i = 0; i < 4; ++i) {
        decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[i];
        decodeClip(rec, 128, 96);
        rec.status = 1;
        rec.bufferReady = 1;
    }
    return tile;
}

TEST(PadDraw, GroupViewDrawsOnlyAShownChannelWithAWaitingPicture) {
    struct Case {
        const char* name;
        int mode, view;
        bool drawn;
        std::function<void(DrawRig&, MyPadVideoView&)> change;
    } cases[] = {
        {"in the mask", 4, 1, true, nullptr},
        {"outside the mask", 4, 2, false, nullptr},
        {"the current channel alone", 1, 1, true, nullptr},
        {"another channel alone", 1, 0, false, nullptr},
        {"hidden", 4, 1, false, [](DrawRig&, MyPadVideoView& t) { t.getDVRIndepView(1)->setHidden(true); }},
        {"channel off", 4, 1, false, [](DrawRig&, MyPadVideoView& t) { t.channelRecords()[1].status = 0; }},
        {"no picture", 4, 1, false, [](DrawRig&, MyPadVideoView& t) { t.channelRecords()[1].bufferReady = 0; }},
    };
    for (const Case& c : cases) {
        DrawRig rig;
        auto tile = groupTile(rig, 0x3);
        if (auto rec = rig.view->liveRecord(1)) rec->curChannel = 2;
        tile->displayMode = c.mode;
        if (c.change) c.change(rig, *tile);
        decode::VideoDisplayView* view = tile->getDVRIndepView(c.view);
        view->setContents({});
        tile->UpdateInDepViewForPad(view);
        EXPECT_EQ(!view->contents().isNull(), c.drawn) << c.name;
        EXPECT_EQ(tile->channelRecords()[c.view].popBufferIndex.load(), c.drawn ? 1 : 0) << c.name;
    }
    // The stream side's posted drawing of a group view reaches the tile's own draw.
    DrawRig rig;
    auto tile = groupTile(rig, 0xF);
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[3];
    tile->postDraw(tile->getDVRIndepView(3));
    ASSERT_TRUE(view_test::runMainUntil([&] { return !tile->getDVRIndepView(3)->contents().isNull(); }));
    EXPECT_EQ(rec.popBufferIndex.load(), 1);
}

// The tile's hardware decoder draws its pictures through the tile, with the tile's overlays,
// only while the tile streams; its pictures are those the software decoder makes.
TEST(PadDraw, HardwarePicturesAreDrawnWhileTheTileStreams) {
    const view_test::DeviceClip& clip = view_test::deviceClip(false, 176, 144);
    DrawRig rig;
    rig.view->setBReadyShow(true);
    auto tile = rig.tile(0);
    auto item = device(1, 1);
    item->isLoginMode = 1;  // the video-loss picture goes over every picture drawn
    stream(*tile, item);
    tile->bHwDecode = true;
    decode::HardwareDecode& decoder = *tile->getHWDecoder();
    auto feed = [&](size_t i) {
        const auto& unit = clip.units[i];
        decoder.receivedRawVideoFrame(unit.data.data(), int(unit.data.size()), unit.key ? 1 : 0, false);
    };
    feed(0);
    ASSERT_TRUE(view_test::runMainUntil([&] { return !tile->contents().isNull(); }));
    kit::Image drawn = tile->contents();
    int red = 0;
    for (int y = 40; y < 104; ++y)
        for (int x = 56; x < 120; ++x) {
            kit::RGBA8 p = drawn.pixel(x, y);
            red += p.r > 250 && p.g < 5 && p.b < 5;
        }
    EXPECT_EQ(red, 64 * 64);
    // Away from the red square the picture is the software decoder's.
    decode::_tagVIDEOCHANNELS soft;
    decodeFirstPicture(soft, clip, 176, 144);
    double sum = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 176; ++x) {
            kit::RGBA8 a = drawn.pixel(x, y), b = decode::sharePicture(soft.rawBuffer[0]).pixel(x, y);
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    EXPECT_LT(sum / (30 * 176 * 3), 2.0);
    decode::freeRawBuffers(soft);

    tile->setContents({});
    tile->setIViewStatus(3);
    compat::LogCapture log;
    feed(1);
    ASSERT_TRUE(view_test::runMainUntil([&] { return log.contains("displayDecodedFrame cancel"); }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(tile->contents().isNull());
}

// The stream side decodes into the tile's buffers, asks for new contexts and posts draws while
// the main thread draws them: it never waits for the main thread, and every posted draw runs.
TEST(PadDraw, DrawsWhileTheStreamDecodes) {
    DrawRig rig;
    auto tile = rig.tile(0);
    stream(*tile, device(1, 0));
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    blackPictures(rec, 256, 192);
    std::atomic<int> posted{0}, ran{0};
    std::atomic<bool> done{false};
    std::weak_ptr<MyPadVideoView> weak = tile;
    std::thread decoder([&] {
        constexpr int kSlot = 243;
        Decoder_Init(kSlot, kDecoderH264, decode::kPictureDecoderOutput, 1);
        for (int round = 0; round < 30; ++round)
            for (const auto& unit : greyClip()) {
                if (decode::decodeIntoRecord(rec, kSlot, unit.data.data(), int(unit.data.size())) !=
                    decode::PushResult::Written)
                    continue;
                tile->bBufferReady = 1;
                if (round % 4 == 0) tile->resetBmpContext();
                ++posted;
                kit::RunLoop::main().post([weak, &ran] {
                    if (auto t = weak.lock()) t->UpdateDepViewForPad(nullptr);
                    ++ran;
                });
            }
        Decoder_UnInit(kSlot);
        done = true;
    });
    EXPECT_TRUE(view_test::runMainUntil([&] { return done && ran == posted; }, 60));
    decoder.join();
    EXPECT_GT(posted.load(), 60);
    EXPECT_FALSE(tile->contents().isNull());
}

// The live view's calls on the first picture of a session, noted.
class NotingView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    void setLiveParameter(int loginCH, const std::vector<std::pair<std::string, std::string>>& kv) override {
        for (const auto& [key, value] : kv) sent.push_back(std::to_string(loginCH) + " " + key + "=" + value);
    }
    std::vector<std::string> sent;
};

// With audio, the first picture of a recorder's session asks for its active audio channel, and
// the tile becomes the audio tile when there is none; later pictures do neither.
TEST(PadDraw, FirstPictureOfAnAudioSessionTakesTheAudioTile) {
    auto host = std::make_shared<RecordingHost>();
    host->pad = true;
    DecodeTable table;
    PadWallHarness wall;
    auto view = std::make_shared<NotingView>(host, table.records.get());
    view->setPadWall(&wall);
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, drawEnvironment(), view, view);
    wall.grid[0] = tile;
    auto item = device(3, 1);
    item->avOption = 3;
    stream(*tile, item);
    tile->setAudioActiveCH(2);
    decodeClip(tile->channelRecords()[0], 256, 192);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(view->sent, (std::vector<std::string>{"3 audio_ch=2"}));
    EXPECT_EQ(wall.getAudioView(), tile);
    wall.setAudioView(nullptr);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_EQ(view->sent.size(), 1u);
    EXPECT_EQ(wall.getAudioView(), nullptr);
    view->setPadWall(nullptr);
    wall.grid = {};
}

TEST(PadDraw, LayoutRectangleKeepsTheLayoutsAspectAtLevelOne) {
    struct Case {
        kit::Rect bounds;
        int cells;
        bool keep;
        kit::Rect rect;
    } cases[] = {
        {{0, 0, 256, 192}, 12, false, {0, 0, 256, 192}}, {{0, 0, 256, 192}, 12, true, {0, 24, 256, 144}},
        {{0, 0, 256, 192}, 6, true, {0, 32, 256, 128}},  {{0, 0, 256, 192}, 1, true, {0, 0, 256, 192}},
        {{0, 0, 200, 300}, 4, true, {0, 75, 200, 150}},  {{0, 0, 400, 150}, 9, true, {100, 0, 200, 150}},
    };
    for (const Case& c : cases) EXPECT_EQ(liveview::padCurrentRect(c.bounds, c.cells, c.keep), c.rect) << c.cells;
    DrawRig rig;
    auto tile = rig.tile(0);
    EXPECT_EQ(tile->getCurrentRect(12), (kit::Rect{0, 0, 256, 192}));
    rig.wall.level = 1;
    rig.wall.ratio = true;
    EXPECT_EQ(tile->getCurrentRect(12), (kit::Rect{0, 24, 256, 144}));
}

void expectReviewed(MyPadVideoView& tile, const std::string& name) {
    kit::Image drawn = kit::renderToImage(tile, 1);
    auto check = testsupport::checkReviewedPicture(
        drawn, std::string(VM_SOURCE_DIR "/tests/live/view/fixtures/pad/") + name + ".png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

// Board lines, status pictures of split cells and the focus zone drawn into the picture.
TEST(PadDraw, OverlaysMatchReviewedPictures) {
    struct Case {
        const char* name;
        int mode, level;
        decode::FocusZone zone;
    } cases[] = {
        {"overlay_split4", 4, 0, {0, 1, 4, 3, 5}},
        {"overlay_split9_level1", 9, 1, {0, 1, 4, 3, 255}},
    };
    for (const Case& c : cases) {
        DrawRig rig;
        rig.wall.level = c.level;
        auto tile = rig.tile(0);
        auto item = device(1, 1);
        item->isNeedDisplayOSD = 1;
        item->isNeedDrawBoardline = 1;
        stream(*tile, item);
        tile->displayMode = c.mode;
        if (auto rec = rig.view->liveRecord(1)) {
            rec->listMode = 1;
            for (int k = 0; k < 9; ++k) rec->splitChannels[k] = uint8_t(k + 1);
            rec->vlossMask = 1 << 1;
            rec->curChannel = 1;
            std::memcpy(&rec->capability.ch[0].focusZone, c.zone.data(), c.zone.size());
        }
        decode::_tagVIDEOCHANNELS* records = tile->channelRecords();
        records[1].osdStatus = decode::kOsdVideoLoss;
        records[2].osdStatus = decode::kOsdCovered;
        records[c.mode == 4 ? 3 : 7].osdStatus = decode::kOsdVideoOver;
        decodeClip(records[0], 256, 192);
        ASSERT_TRUE(drawOnce(*tile));
        expectReviewed(*tile, c.name);
    }
}

// The zoom view of a single tile: kept ratio (centred as it is, fitted) and filling (stretched,
// cut), for a 176 x 144 decode of channel pictures of several sizes.
TEST(PadDraw, ZoomFitsMatchReviewedPictures) {
    struct Case {
        const char* name;
        bool ratio;
        int P, Q;
        int mode;
    } cases[] = {
        {"zoom_ratio_small", true, 160, 120, 0},
        {"zoom_ratio_wide", true, 640, 240, 0},
        {"zoom_fill_small", false, 160, 120, 2},
        {"zoom_fill_large", false, 640, 360, 4},
    };
    for (const Case& c : cases) {
        decode::VideoEnvironment env = drawEnvironment();
        env.wWindow = 240;
        env.hWindow = 320;
        DrawRig rig(0);
        auto tile = MyPadVideoView::create({0, 0, 320, 240}, env, rig.view, rig.view);
        rig.wall.grid[0] = tile;
        rig.wall.level = 1;
        rig.wall.singleView = tile;
        rig.wall.ratio = c.ratio;
        stream(*tile, device(1, 0));
        decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
        decodeClip(rec, 176, 144);
        rec.imageWidth = int16_t(c.P);
        rec.imageHeight = int16_t(c.Q);
        tile->setScaleModeOpen(true);
        ASSERT_TRUE(drawOnce(*tile));
        ASSERT_NE(tile->getScaleView(), nullptr);
        EXPECT_EQ(tile->iScaleMode, c.mode) << c.name;
        expectReviewed(*tile, c.name);
        // Later pictures only replace the zoom view's picture.
        ASSERT_TRUE(drawOnce(*tile));
        EXPECT_EQ(tile->getScaleView()->superview(), tile->imgScrollView());
        rig.wall.grid = {};
    }
}

// Panning between channels follows the tile's own live record: on when the zoom view opens and
// at the smallest zoom, off while zoomed in.
TEST(PadDraw, ZoomViewPansAsTheTilesRecordAllows) {
    DrawRig rig;
    auto tile = rig.tile(0);
    stream(*tile, device(2, 1));
    if (auto rec = rig.view->liveRecord(2)) {
        rec->bDVRLayout = true;
        rec->listMode = 1;
    }
    decode::_tagVIDEOCHANNELS& rec = tile->channelRecords()[0];
    decodeClip(rec, 176, 144);
    rec.imageWidth = 1600;
    rec.imageHeight = 1200;
    tile->setScaleModeOpen(true);
    ASSERT_TRUE(drawOnce(*tile));
    EXPECT_TRUE(tile->panGestureEnabled());
    decode::ScaleImageView& scroll = *tile->imgScrollView();
    ASSERT_LT(scroll.minimumZoomScale, 1);
    tile->scrollViewDidEndZooming(scroll, tile->getScaleView(), scroll.minimumZoomScale * 2);
    EXPECT_FALSE(tile->panGestureEnabled());
    tile->scrollViewDidEndZooming(scroll, tile->getScaleView(), scroll.minimumZoomScale);
    EXPECT_TRUE(tile->panGestureEnabled());
}

// The group views of a tile draw its own channel records and their hardware decoders draw only
// while the tile streams.
TEST(PadDraw, GroupViewsUseTheTilesRecords) {
    PadRig rig(0);
    decode::VideoEnvironment env = drawEnvironment();
    env.hwDecode = true;
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, env, rig.view, rig.view);
    rig.wall.grid[0] = tile;
    auto item = device(1, 1);
    item->isLoginMode = 2;
    item->videoSupportCH = 4;
    stream(*tile, item);
    tile->displayMode = 4;
    tile->UpdateSubLayer(tile->padEntry());
    ASSERT_EQ(tile->groupCount(), 4);
    for (int i = 0; i < 4; ++i) {
        decode::VideoDisplayView* view = tile->getDVRIndepView(i);
        EXPECT_EQ(&view->record(), &tile->channelRecords()[i]);
        ASSERT_NE(view->getHWDecoder(), nullptr);
        EXPECT_EQ(view->getHWDecoder()->padView.lock().get(), static_cast<decode::PadTileLink*>(tile.get()));
    }
    rig.wall.grid = {};
}

}  // namespace
}  // namespace liveviewtest
