// The frame callback fed with frames of device-like clips made by ffmpeg: hardware decoding and
// its fall-back to software, size changes, blank pictures, decode errors and the P-frame gate.
#include <gtest/gtest.h>

#include <cstring>

#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "frame_test_host.h"
#include "kit/VideoDecoderSession.h"
#include "live/client/frame_record.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// Drives the live view's frame callback from the test thread, with no device: a Feeder wraps
// encoded units in frame records and hands them to GetBitstream, which decodes into slot 0 of the
// screen's records. The tests then read that slot's state and compare its last picture by PSNR
// with the one reference() gets from the same units. Drawing and login changes happen on the main
// thread, so they can be checked only after runMainUntil has let it run. The order of feeding
// matters, because a P-frame is decoded only when an I-frame has gone before it.
struct Feeder {
    LiveScreen screen;
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
    // Raised by 40 before each frame, so the first frame carries 40 and time never runs back, even
    // when a test changes clips or repeats a unit.
    uint32_t stamp = 0;

    // The name serves as both the device's uuid and its folder, so each test needs a name of its
    // own. folder() is static and can therefore run while the members are still being built.
    Feeder(const std::string& name, int webServerID, bool hwDecode) : screen(folder(name)) {
        item->setUuid(name);
        item->webServerID = uint16_t(webServerID);
        // Must start at something other than 5, since the first test takes the change to 5 as
        // proof that the first picture was handled.
        item->loginState = 2;
        if (hwDecode) {
            decode::VideoEnvironment env;
            env.hwDecode = true;
            env.appPreviewTempPath = folder(name);
            // The new view works on the same records as the callback; with an array of its own it
            // would never see the decoded pictures.
            screen.view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 320, 240}, screen.records.get(), env);
            screen.view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(screen.view));
        }
        screen.view->setCurAddrItem(item);
        // Without this the callback decodes nothing and only marks the slot, as the end of the
        // last test shows.
        screen.view->setBReadyShow(true);
    }
    static std::filesystem::path folder(const std::string& name) {
        auto f = std::filesystem::path(decode_test::tempDir()) / name;
        std::filesystem::create_directories(f);
        return f;
    }
    // Runs the callback to its end on the calling thread, so the slot can be checked right after
    // the call. The size is passed separately from the data, which lets a test announce a size the
    // clip does not have.
    void feed(const decode_tool::AccessUnit& unit, int w, int h, uint8_t subChannel = 0) {
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
        std::memset(&f, 0, sizeof f);
        f.pData = const_cast<uint8_t*>(unit.data.data());
        f.dwFrameLen = uint32_t(unit.data.size());
        f.dwTimeStamp = stamp += 40;
        f.wWidth = uint16_t(w);
        f.wHeight = uint16_t(h);
        // Taken from the unit and not from its bytes, so a damaged unit can still pass as an
        // I-frame.
        f.bIFrame = unit.key;
        f.bStreamFormat = 1;
        f.bMultiSubChannel = subChannel;
        GetBitstream(1, &f, screen.view->callbackToken());
    }
    decode::_tagVIDEOCHANNELS& slot() { return screen.records[0]; }
    // The picture the last decode wrote.
    std::vector<uint8_t> lastPicture() {
        // The index flips between 0 and 1 once a picture is written, so the newest picture lies in
        // the other buffer: index 1 gives (1 + 1) & 1 = 0.
        const int p = (slot().pushBufferIndex + 1) & 1;
        // Held while copying, so that the buffer cannot be replaced or drawn from halfway through.
        std::lock_guard guard(slot().rawBufferLock[p]);
        const decode::PictureBuffer& b = slot().rawBuffer[p];
        return b ? std::vector<uint8_t>(b.data(), b.data() + size_t(b.width) * b.height * 4) : std::vector<uint8_t>{};
    }
};

// ffmpeg-independent reference: the same units through a decoder slot of our own.
std::vector<uint8_t> reference(const std::vector<decode_tool::AccessUnit>& units, size_t upTo, int w, int h,
                               size_t from = 0) {
    // A decoder made anew for each call keeps no pictures from an earlier reference.
    Decoder_Init(250, kDecoderH264, decode::kPictureDecoderOutput, 1);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // P-frames build on the pictures before them, so the units up to and including upTo are
    // decoded in turn and the last one stays in rgba. The unit at `from` must be an I-frame. 0x50
    // is the flag value liveDecodeFlags gives for field kind 0.
    for (size_t i = from; i <= upTo; ++i)
        Decoder_DecodeFrame(250, units[i].data.data(), int32_t(units[i].data.size()), w, h, 0x50, nullptr, nullptr,
                            rgba.data(), int64_t(rgba.size()));
    Decoder_UnInit(250);
    return rgba;
}

TEST(FrameCallback, SoftwareDecodingWaitsForAnIFrameAndFollowsSizeChanges) {
    compat::LogCapture quiet;
    Feeder feeder("software", 40, false);
    const auto& small = view_test::deviceClip(false, 176, 144);
    const auto& large = view_test::deviceClip(false, 352, 288);

    feeder.feed(small.units[1], 176, 144);  // a P-frame before any picture is not decoded
    EXPECT_EQ(feeder.slot().decSlot, -1);
    EXPECT_FALSE(feeder.screen.view->bGetFirstImage_);
    // Unit 1, refused above, is fed again here and now decodes because unit 0 comes first.
    for (size_t i = 0; i < 3; ++i) feeder.feed(small.units[i], 176, 144);
    ASSERT_GE(feeder.slot().decSlot, 0);
    EXPECT_EQ(feeder.slot().decImageWidth, 176);
    EXPECT_TRUE(feeder.screen.view->bGetFirstImage_);
    EXPECT_GE(decode_test::psnr(feeder.lastPicture(), reference(small.units, 2, 176, 144), decode::kPictureDecoderOutput), 45.0);

    // The device switches to a larger picture: new size, new buffers, a fresh decoder.
    feeder.feed(large.units[0], 352, 288);
    EXPECT_EQ(feeder.slot().decImageWidth, 352);
    EXPECT_EQ(feeder.slot().decImageHeight, 288);
    EXPECT_GE(decode_test::psnr(feeder.lastPicture(), reference(large.units, 0, 352, 288), decode::kPictureDecoderOutput), 45.0);
    // The view learns the new size on the main thread, later than the slot does.
    ASSERT_TRUE(runMainUntil([&] { return feeder.screen.view->myView->iVideoWidth == 352; }, 5));
    ASSERT_TRUE(runMainUntil([&] { return !feeder.screen.view->myView->contents().isNull(); }, 5));
    EXPECT_EQ(feeder.item->loginState, 5) << "the first picture was handled on the main thread";
}

TEST(FrameCallback, DecodeErrorsReleaseTheDecoderAndSkipToTheNextIFrame) {
    compat::LogCapture quiet;
    Feeder feeder("errors", 40, false);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    feeder.feed(clip.units[0], 176, 144);
    ASSERT_GE(feeder.slot().decSlot, 0);
    decode_tool::AccessUnit junk;
    junk.key = true;
    // A start code and the header byte of an IDR slice, then filler up to 600 bytes: it looks like
    // an I-frame but holds no valid picture.
    junk.data = {0, 0, 0, 1, 0x65};
    junk.data.resize(600, 0xA5);
    feeder.feed(junk, 176, 144);
    // Whether the damage is reported depends on the decoder library, so the recovery is checked
    // only if the slot was released.
    if (feeder.slot().decSlot == -1) {
        EXPECT_EQ(feeder.slot().skipPFrame, 1);
        // A decoded picture would flip this index, so an unchanged value proves the P-frame was
        // skipped.
        const uint8_t pushed = feeder.slot().pushBufferIndex;
        feeder.feed(clip.units[1], 176, 144);  // a P-frame after the error: skipped
        EXPECT_EQ(feeder.slot().pushBufferIndex, pushed);
        EXPECT_EQ(feeder.slot().decSlot, -1);
        feeder.feed(clip.units[4], 176, 144);  // the next I-frame decodes again, with a fresh decoder
        EXPECT_GE(feeder.slot().decSlot, 0);
        // The reference also starts at unit 4, because the fresh decoder has seen nothing earlier.
        EXPECT_GE(decode_test::psnr(feeder.lastPicture(), reference(clip.units, 4, 176, 144, 4), decode::kPictureDecoderOutput), 45.0);
    } else {
        GTEST_SKIP() << "the decoder took the damaged frame without an error";
    }
}

TEST(FrameCallback, HardwareDecodingAndItsFallBackToSoftware) {
    compat::LogCapture quiet;
    const auto& clip = view_test::deviceClip(false, 176, 144);
    {
        Feeder feeder("hardware", 90, true);
        for (size_t i = 0; i < 4; ++i) feeder.feed(clip.units[i], 176, 144);
        EXPECT_TRUE(feeder.screen.view->myView->bHwDecode);
        EXPECT_EQ(feeder.slot().decSlot, -1) << "no software decoder while the hardware decodes";
        // Hardware pictures are counted after feed() has returned, hence the wait; three of the
        // four frames are enough.
        EXPECT_TRUE(runMainUntil([&] { return feeder.screen.view->myView->getHWDecodeFrames() >= 3; }, 5));
    }
    {
        // The platform refuses the session: the frames go to software from the next I-frame.
        kit::ScopedVideoDecoderFaults faults({kit::kVideoDecoderMalfunctionErr});
        // Built after the faults, so it is destroyed before them and its whole life runs under the
        // refusal.
        Feeder feeder("fallback", 90, true);
        feeder.feed(clip.units[0], 176, 144);
        EXPECT_FALSE(feeder.screen.view->myView->bHwDecode);
        // The refused I-frame is lost to software too. Without this mark the next P-frame would
        // reach a decoder that lacks the picture it builds on.
        EXPECT_EQ(feeder.slot().skipPFrame, 1);
        feeder.feed(clip.units[1], 176, 144);
        EXPECT_EQ(feeder.slot().decSlot, -1) << "a P-frame waits for the next I-frame";
        feeder.feed(clip.units[4], 176, 144);
        EXPECT_GE(feeder.slot().decSlot, 0);
        EXPECT_GE(decode_test::psnr(feeder.lastPicture(), reference(clip.units, 4, 176, 144), decode::kPictureDecoderOutput), 40.0);
    }
    {
        // Older devices, and frames two pictures wide, stay in software with the setting on.
        Feeder feeder("older", 84, true);
        feeder.feed(clip.units[0], 176, 144);
        // The flag tells what is in use, not the setting, which is on here: web server ID 84 alone
        // keeps the stream in software.
        EXPECT_FALSE(feeder.screen.view->myView->bHwDecode);
        EXPECT_GE(feeder.slot().decSlot, 0);
    }
}

TEST(FrameCallback, DroppedFramesAndBlankPictures) {
    compat::LogCapture log;
    Feeder feeder("drops", 40, false);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    feeder.feed(clip.units[0], 0, 144);                // no size
    feeder.feed(clip.units[0], 4096, 2160);            // above the size limit
    EXPECT_EQ(feeder.slot().decSlot, -1);
    EXPECT_TRUE(log.contains("???return Line=5"));
    EXPECT_TRUE(log.contains("???return Line=19"));
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f{};
    f.bMultiSubChannel = 65;
    EXPECT_EQ(GetBitstream(1, &f, feeder.screen.view->callbackToken()), 0);
    EXPECT_TRUE(log.contains("???return Line=1"));

    // A covert channel of a recorder whose user may not see it is drawn opaque black.
    feeder.item->isDVRServer = 1;
    feeder.feed(clip.units[0], 176, 144, 2);  // the first picture: channel 2 becomes current
    // Records are indexed from 0, so channel 2 is records[1]; the picture itself still goes into
    // slot 0.
    feeder.screen.records[1].osdStatus = decode::kOsdCovered;
    feeder.feed(clip.units[4], 176, 144, 2);
    std::vector<uint8_t> black = feeder.lastPicture();
    // The loop below would pass on an empty picture.
    ASSERT_FALSE(black.empty());
    bool opaqueBlack = true;
    // Each fourth byte is alpha and must be 255; the colour bytes must be 0, so their order does
    // not matter.
    for (size_t i = 0; i < black.size(); ++i) opaqueBlack = opaqueBlack && black[i] == (i % 4 == 3 ? 255 : 0);
    EXPECT_TRUE(opaqueBlack);
    EXPECT_EQ(feeder.slot().bufferReset, 1);

    // Closing: frames only mark the slot for an I-frame.
    feeder.screen.view->setBReadyShow(false);
    // Cleared first, so that the 1 checked below can only come from this frame.
    feeder.slot().skipPFrame = 0;
    feeder.feed(clip.units[1], 176, 144, 2);
    EXPECT_EQ(feeder.slot().skipPFrame, 1);
}

}  // namespace
