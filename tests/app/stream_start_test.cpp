// The live stream start: the stream choice and the login record as tables of entry
// configurations, and the session loop against the real live client with GStreamer's RTSP
// server and the scripted RTSP responder of tools/devsim on loopback.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/LiveStreamStart.h"
#include "app/LoginHost.h"
#include "app/LiveViewSeam.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "rtsp_responder_peer.h"
#include "rtsp_server_peer.h"
#include "session_support.h"

using namespace std::chrono_literals;

namespace {

// Family of the lightweight cases. Their rows expect audio mode 3 although none of them sets
// avOption.
constexpr uint16_t kLite = 0xFFFD;
constexpr uint16_t kUnknownRecorder = 0xFFFE;  // a recorder family of 16 channels with audio
constexpr uint16_t kCamera = 22;               // an IP camera family without defaults of its own

// One login's world: the entry, the view it is shown in, and the context built from them.
struct World {
    // Shared, because inView hands this same pointer to its sub-items as childItem.
    std::shared_ptr<AddrItem> entry = std::make_shared<AddrItem>();
    std::shared_ptr<MultiItem> view;
    LiveStreamContext context;

    // The baseline that the record tests read back unchanged unless a case overrides it. The
    // address lies in a range reserved for documentation, so a login that used it by mistake would
    // not reach a real device.
    World() {
        entry->setUuid("0f0e0d0c-0000-4000-8000-0000000000cc");
        entry->setIpAddress("192.0.2.10");
        entry->setPort("80");
        entry->setUserName("admin");
        entry->setPassword("pw");
    }
    // Shows the entry in a multi view at the given channels; the first becomes the login's
    // sub-item. `others` sub-items of another device come first.
    World& inView(std::initializer_list<int> channels, int others = 0) {
        // Starts a new view on each call, so a second call replaces the tiles instead of adding to
        // them.
        view = std::make_shared<MultiItem>();
        // One foreign entry stands behind all the `others` tiles. It is created even when `others`
        // is 0.
        auto stranger = std::make_shared<AddrItem>();
        for (int i = 0; i < others; ++i) {
            auto s = std::make_shared<MultiSubItem>();
            s->childItem = stranger;
            s->subCH = 1;
            view->subItems.push_back(s);
        }
        // The World holds the foreign entry as well, so it lives as long as the World whether or
        // not a sub-item owns it.
        strangers.push_back(stranger);
        // Login keys count up from 41, well away from the channel numbers used here, so code that
        // confuses a channel with a key fails. Channels {2, 5, 7} get the keys 41, 42 and 43.
        int key = 41;
        for (int ch : channels) {
            auto s = std::make_shared<MultiSubItem>();
            s->childItem = entry;
            s->subCH = static_cast<uint8_t>(ch);
            s->loginCH = static_cast<uint8_t>(key++);
            view->subItems.push_back(s);
        }
        context.curMultiItem = view;
        // The foreign tiles take the indexes 0 to others - 1, so this is the first tile of the
        // entry. With one stranger it is index 1. The channel list must not be empty, or the index
        // lies past the end.
        context.subItem = view->subItems[others];
        return *this;
    }
    // Valid after inView has set the sub-item. Cases in single view must not call it.
    MultiSubItem& sub() { return *context.subItem; }
    std::vector<std::shared_ptr<AddrItem>> strangers;
};

// Resolution 7 leads to the main stream path such as video/ch1, and 4 to the /mobile path. Cases
// that want another resolution or no capability set it after this call, because the call
// overwrites those fields. The channel count has to fit in 8 bits.
void recorder98(AddrItem& e, int channels = 16) {
    e.webServerID = 98;
    e.isDVRServer = 1;
    e.bCapValid = 1;
    e.supportStreamPath = 2;
    e.resolution = 7;
    e.videoSupportCH = static_cast<uint8_t>(channels);
}

// Leaves the resolution alone, so a case picks 4 or 7 itself. Setting wProductShortName to 0 after
// this call turns the same recorder into the composite one, which has a single login mode 0
// session.
void hybridLikeNVR(AddrItem& e) {
    e.webServerID = kUnknownRecorder;
    e.isDVRServer = 1;
    e.bCapValid = 1;
    e.wProductShortName = 1 | 32;  // independent channels, multistream: tiles of one session
    e.bHybridDVR = 1;
    e.bRTSPPath = 2;
    e.hybridLikeNVRStreamPath = 1;
    e.videoSupportCH = 8;
}

void formatsCamera(AddrItem& e, const char* video, const char* mobile = "") {
    e.webServerID = kCamera;
    e.bCapValid = 1;
    e.setChVideoFormat(video);
    e.setChMobileFormat(mobile);
}

// mobileRes is a list of resolution/format pairs, for example "qvga/mpeg4,d1/mjpeg": the first
// pair is the small stream, the second the large one. Cases without mobile resolutions must clear
// bMobileRes after this call, since it is set here.
void mobileRecorder(AddrItem& e, const char* mobileRes) {
    e.webServerID = kUnknownRecorder;
    e.isDVRServer = 1;
    e.bCapValid = 1;
    e.bMobileRes = 1;
    e.setChMobileRes(mobileRes);
    e.setChMobileFormat("h264");
    e.videoSupportCH = 16;
}

}  // namespace

// --- The stream choice

struct ChoiceCase {
    const char* name;
    // Runs on a fresh World before the choice is made. It may change the entry, the view and the
    // context.
    std::function<void(World&)> setup;
    const char* path;
    uint8_t codec;
    uint8_t audio;
    uint8_t channelPath = 0;
    // Optional look at what the choice wrote back into the entry or the sub-item. An empty
    // function is skipped by the loop.
    std::function<void(World&, const LiveStreamChoice&)> check = {};
};

// Each row makes one call of chooseLiveStream and compares the returned choice. The call also
// changes the entry and the sub-item (login mode, resolution, channel count, database flag), and
// the check functions cover those side effects.
TEST(LiveStreamChoice, PathCodecAudioAndChannelsOfEachEntryConfiguration) {
    const ChoiceCase cases[] = {
        // Devices outside the RTSP paths.
        {"JPEG-stream camera", [](World& w) { w.entry->webServerID = 1; }, "", 3, 1},
        {"lightweight camera in single view on stream 2", [](World& w) {
             // Stream 2 gives stream0 here and stream 0 gives stream1 in the next row, so the
             // number in the path is not the entry's streamPath.
             w.entry->webServerID = kLite;
             w.entry->streamPath = 2;
         }, "stream0", 255, 3},
        {"lightweight camera in single view on stream 0", [](World& w) {
             w.entry->webServerID = kLite;
             w.entry->streamPath = 0;
         }, "stream1", 255, 3},
        {"lightweight camera in a multi view", [](World& w) {
             w.entry->webServerID = kLite;
             // In single view stream 3 leads to stream0, as the login record test shows. The multi
             // view turns the same value into stream1.
             w.entry->streamPath = 3;
             w.inView({1});
         }, "stream1", 255, 3},

        // Profile streams.
        {"profile camera, single view", [](World& w) {
             formatsCamera(*w.entry, "h264");
             w.entry->supportProfile = 1;
             // The index goes into the path as it stands and is also reported as
             // thermalProfileIndex. In the multi view row below that field stays at -1.
             w.entry->profileIndex = 2;
         }, "video/profile2", 255, 1, 0,
         [](World&, const LiveStreamChoice& c) { EXPECT_EQ(c.thermalProfileIndex, 2); }},
        {"profile camera with audio", [](World& w) {
             formatsCamera(*w.entry, "h264");
             w.entry->supportProfile = 1;
             w.entry->profileIndex = 1;
             // avOption 3 asks for audio: the path prefix changes from video to video_audio and
             // the audio mode from 1 to 3.
             w.entry->avOption = 3;
         }, "video_audio/profile1", 255, 3},
        {"profile camera in a multi view, profile mode 1", [](World& w) {
             formatsCamera(*w.entry, "h264");
             w.entry->supportProfile = 1;
             // In a multi view the profile follows from the mode and not from profileIndex. Mode 1
             // gives profile 2, which is also stored in the sub-item.
             w.entry->profileMode = 1;
             w.inView({1});
         }, "video/profile2", 255, 1, 0,
         [](World& w, const LiveStreamChoice& c) {
             EXPECT_EQ(w.sub().profileIndex, 2);
             EXPECT_EQ(c.thermalProfileIndex, -1);
         }},
        {"profile camera in a multi view with audio mute support", [](World& w) {
             formatsCamera(*w.entry, "h264");
             w.entry->supportProfile = 1;
             // With mute support the tile logs in with audio although avOption was not set.
             // Without a profile mode the multi view path ends in profile3.
             w.entry->supportAudioMute = 1;
             w.inView({1});
         }, "video_audio/profile3", 255, 3},

        // The NVR family.
        {"NVR, single view, main stream", [](World& w) { recorder98(*w.entry); }, "video/ch1", 255, 1, 0,
         [](World& w, const LiveStreamChoice&) {
             // The choice stores the login mode in the entry, where the later steps of the login
             // read it. Mode 2 is the one session whose channels are shown as tiles.
             EXPECT_EQ(w.entry->isLoginMode, 2);
             EXPECT_EQ(w.entry->isNeedDisplayOSD, 1);
         }},
        {"NVR, single view, mobile stream", [](World& w) {
             recorder98(*w.entry);
             w.entry->resolution = 4;
         }, "video/ch1/mobile", 255, 1},
        {"NVR opened from a push of channel 5 with audio", [](World& w) {
             recorder98(*w.entry);
             w.entry->avOption = 3;
             // The pushed channel is used for both parts of the path, video first and audio
             // second, and becomes the active audio channel of the entry.
             w.context.livePushChannel = 5;
         }, "video_audio/ch5_ch5", 255, 3, 0,
         [](World& w, const LiveStreamChoice& c) {
             EXPECT_EQ(c.pushCH, 5);
             EXPECT_EQ(w.entry->audioActiveCH, 5);
         }},
        {"NVR, mobile stream, audio of channel 3", [](World& w) {
             recorder98(*w.entry);
             w.entry->resolution = 4;
             w.entry->avOption = 3;
             // Only the second part of the path follows the audio channel: the video part stays
             // ch1, which gives ch1_ch3.
             w.entry->audioActiveCH = 3;
         }, "video_audio/ch1_ch3/mobile", 255, 3},
        {"NVR in a multi view, main stream", [](World& w) {
             recorder98(*w.entry);
             // The tile shows channel 2, yet the path names ch1. Tiles of one session get their
             // channels through the mask or text of the login record and not through the path.
             w.inView({2});
         }, "video/ch1", 255, 1, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.sub().singleStreamPath, 1); }},
        {"NVR in a multi view where another tile of it has audio", [](World& w) {
             recorder98(*w.entry);
             w.entry->resolution = 4;
             w.inView({2, 3});
             // The login's own sub-item is channel 2 and silent. Sound on the second tile is
             // enough to ask for audio, because both tiles share the session.
             w.view->subItems[1]->bAudioOn = true;
         }, "video_audio/ch1_ch1/mobile", 255, 3, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.sub().singleStreamPath, 0); }},
        {"NVR on a tablet tile pushed to channel 7", [](World& w) {
             recorder98(*w.entry);
             w.context.isPad = true;
             w.context.tile = std::make_shared<LoginTileLink>();
             w.context.tilePushCH = 7;
             w.context.livePushChannel = 3;  // the phone's push channel does not apply
         }, "video/ch7", 255, 1},
        {"NVR whose capability is not known, audio of channel 2", [](World& w) {
             recorder98(*w.entry);
             w.entry->bCapValid = 0;
             w.entry->avOption = 3;
             w.entry->audioActiveCH = 2;
         }, "video_audio/ch1_ch2", 255, 3},
        {"NVR whose capability is not known, multi view", [](World& w) {
             recorder98(*w.entry);
             w.entry->bCapValid = 0;
             w.inView({4});
         }, "video/ch1", 255, 1},

        // Hybrid recorders.
        {"hybrid recorder like an NVR, mobile stream", [](World& w) {
             hybridLikeNVR(*w.entry);
             // Same path as the plain NVR at resolution 4, but with channelPath 1 where the NVR
             // rows expect 0.
             w.entry->resolution = 4;
         }, "video/ch1/mobile", 255, 1, 1,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->isLoginMode, 2); }},
        {"hybrid recorder like an NVR with audio, main stream", [](World& w) {
             hybridLikeNVR(*w.entry);
             w.entry->resolution = 7;
             w.entry->avOption = 3;
         }, "video_audio/ch1_ch1", 255, 3, 1},
        {"hybrid recorder like an NVR in a multi view", [](World& w) {
             hybridLikeNVR(*w.entry);
             w.inView({6});
         }, "video/ch1", 255, 1, 1},
        {"hybrid recorder in composite mode, audio of channel 2", [](World& w) {
             hybridLikeNVR(*w.entry);
             // Clears the bits for independent channels and multistream that hybridLikeNVR has
             // set. The video part of the path then becomes ch0, and the audio part still follows
             // audioActiveCH.
             w.entry->wProductShortName = 0;
             w.entry->avOption = 3;
             w.entry->audioActiveCH = 2;
         }, "video_audio/ch0_ch2", 255, 3, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->isLoginMode, 0); }},
        {"hybrid recorder in composite mode, video only", [](World& w) {
             hybridLikeNVR(*w.entry);
             // Without audio the composite path carries no channel at all: plain "video" instead
             // of ch0 with an audio channel.
             w.entry->wProductShortName = 0;
         }, "video", 255, 1},

        // Format lists.
        {"camera with a format list", [](World& w) { formatsCamera(*w.entry, "mjpeg,h264"); }, "mjpeg", 3, 1},
        {"camera with audio format in VGA class at VGA", [](World& w) {
             // The dotted spelling is kept in the path and yields codec 1. The undotted h264 of
             // the resolution list rows below yields 255.
             formatsCamera(*w.entry, "h.264");
             w.entry->setChAudioFormat("g711");
             w.entry->avOption = 3;
             w.entry->resolution = 7;
             // The suffix follows from the video mode together with the resolution: mode 2 at 7
             // adds /vga, and mode 1 at 4 adds /cif in the next row.
             w.entry->videoMode = 2;
         }, "h.264_g711/vga", 1, 3},
        {"camera in CIF class at CIF", [](World& w) {
             formatsCamera(*w.entry, "mpeg4");
             w.entry->resolution = 4;
             w.entry->videoMode = 1;
         }, "mpeg4/cif", 2, 1},
        {"camera with a resolution list and independent resolutions", [](World& w) {
             formatsCamera(*w.entry, "h264", "h264");
             // With independent resolutions the single view takes the list entry that fits the
             // entry's resolution: 7 selects vga.
             w.entry->setResList("vga,qvga");
             w.entry->resIndependent = 1;
             w.entry->resolution = 7;
         }, "h264/vga", 255, 1},
        {"camera with a resolution list in a multi view", [](World& w) {
             formatsCamera(*w.entry, "h264", "h264");
             w.entry->setResList("vga,qvga");
             w.entry->resIndependent = 1;
             // The multi view picks the smaller vga-type entry, qvga, and stores resolution 4 in
             // the sub-item as both login and single resolution.
             w.inView({1});
         }, "h264/qvga", 255, 1, 0,
         [](World& w, const LiveStreamChoice&) {
             EXPECT_EQ(w.sub().loginResolution, 4);
             EXPECT_EQ(w.sub().singleResolution, 4);
         }},
        {"camera with a CIF resolution list in a multi view", [](World& w) {
             formatsCamera(*w.entry, "h264", "h264");
             // The choice does not go by position in the list: "cif,qcif" gives its first item
             // with login resolution 5, while "vga,qvga" gives its second with 4.
             w.entry->setResList("cif,qcif");
             w.entry->resIndependent = 1;
             w.inView({1});
         }, "h264/cif", 255, 1, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.sub().loginResolution, 5); }},
        {"camera with a resolution list but no mobile format", [](World& w) {
             formatsCamera(*w.entry, "h264");
             w.entry->setResList("vga");
         }, "", 1, 1},
        {"camera with a shared resolution list in a multi view", [](World& w) {
             formatsCamera(*w.entry, "h264", "h264");
             // resIndependent stays unset here, so the list adds no suffix and the tile falls back
             // to the mobile format with _mobile appended.
             w.entry->setResList("vga");
             w.inView({1});
         }, "h264_mobile", 255, 1},

        // Mobile resolutions.
        {"recorder's small mobile format at QVGA", [](World& w) {
             mobileRecorder(*w.entry, "qvga/mpeg4,d1/mjpeg");
             // Resolution 4 selects the pair qvga/mpeg4, which gives the path mpeg4 and codec 2.
             // Resolution 7 selects d1/mjpeg in the next row, with codec 3.
             w.entry->resolution = 4;
         }, "mpeg4", 2, 1},
        {"recorder's large mobile format at VGA", [](World& w) {
             mobileRecorder(*w.entry, "qvga/mpeg4,d1/mjpeg");
             w.entry->resolution = 7;
         }, "mjpeg", 3, 1},
        {"recorder at no resolution takes the small format and stores QVGA", [](World& w) {
             mobileRecorder(*w.entry, "qvga/mpeg4,d1/mjpeg");
             // With no resolution the path gets the _mobile suffix. The choice also writes 4 into
             // the entry and flags it for the database, so the next login starts from a known
             // value.
             w.entry->resolution = 0;
         }, "mpeg4_mobile", 2, 1, 0,
         [](World& w, const LiveStreamChoice&) {
             EXPECT_EQ(w.entry->resolution, 4);
             EXPECT_EQ(w.entry->bLoginUpdateDB, 1);
         }},
        {"Vorn camera at CIF", [](World& w) {
             formatsCamera(*w.entry, "mpeg4", "mpeg4");
             w.entry->bVornKind = 1;
             w.entry->bMobileRes = 1;
             // At resolution 4 this kind appends the resolution to the format, mpeg4_cif, where
             // the recorder above uses the bare format.
             w.entry->setChMobileRes("cif/mpeg4,4cif/h264");
             w.entry->resolution = 4;
         }, "mpeg4_cif", 2, 1},
        {"Vorn camera at no resolution takes the large format", [](World& w) {
             formatsCamera(*w.entry, "mpeg4", "mpeg4");
             w.entry->bVornKind = 1;
             w.entry->bMobileRes = 1;
             // The resolution is left at its default. This kind then takes the large pair and
             // stores 7, the reverse of the recorder, which takes the small one and stores 4.
             w.entry->setChMobileRes("cif/mpeg4,4cif/h264");
         }, "h264", 1, 1, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->resolution, 7); }},
        {"recorder without mobile resolutions back to the default stream", [](World& w) {
             mobileRecorder(*w.entry, "");
             // Must follow mobileRecorder, which sets the flag. The stored resolution 7 no longer
             // applies then, and the choice resets it to 0.
             w.entry->bMobileRes = 0;
             w.entry->resolution = 7;
         }, "h264_mobile", 1, 1, 0,
         [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->resolution, 0); }},
        {"special-type recorder without mobile resolutions", [](World& w) {
             mobileRecorder(*w.entry, "");
             w.entry->bMobileRes = 0;
             // The special type keeps the bare mobile format, h264, where the row above gets
             // h264_mobile.
             w.entry->serverSpecialType = 1;
             w.entry->resolution = 4;
         }, "h264", 1, 1},

        // Recorder families and their channel logins.
        {"family-4 recorder logs in channel by channel", [](World& w) {
             // The case gives no channel count. The choice fills in 8 for this family and flags
             // the entry for the database.
             w.entry->webServerID = 46;
             w.entry->isDVRServer = 1;
         }, "", 255, 1, 1,
         [](World& w, const LiveStreamChoice&) {
             EXPECT_EQ(w.entry->isLoginMode, 1);
             EXPECT_EQ(w.entry->videoSupportCH, 8);
             EXPECT_EQ(w.entry->bLoginUpdateDB, 1);
         }},
        {"recorder of the mode-2 list", [](World& w) {
             // Login mode 2 together with channelPath 1, while family 98 has mode 2 with
             // channelPath 0. The two values are therefore checked apart.
             w.entry->webServerID = 61;
             w.entry->isDVRServer = 1;
             w.entry->videoSupportCH = 4;
         }, "", 255, 1, 1, [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->isLoginMode, 2); }},
        {"recorder with independent channels but device OSD keeps one session", [](World& w) {
             w.entry->webServerID = 85;
             w.entry->isDVRServer = 1;
             w.entry->wProductShortName = 1 | 4 | 128;
             w.entry->videoFMT = 1;
         }, "", 1, 1, 0,
         [](World& w, const LiveStreamChoice&) {
             EXPECT_EQ(w.entry->isLoginMode, 0);
             EXPECT_EQ(w.entry->isNeedDrawBoardline, 1);
         }},
        {"the same recorder in a multi view shows tiles", [](World& w) {
             w.entry->webServerID = 85;
             w.entry->isDVRServer = 1;
             w.entry->wProductShortName = 1 | 4;
             w.inView({1});
         }, "", 255, 1, 0, [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->isLoginMode, 1); }},
        {"recorder family that needs the program's OSD", [](World& w) {
             w.entry->webServerID = 66;
             w.entry->isDVRServer = 1;
             w.entry->videoSupportCH = 16;
         }, "", 255, 1, 0, [](World& w, const LiveStreamChoice&) { EXPECT_EQ(w.entry->isNeedDisplayOSD, 1); }},
        {"camera without formats gets the client's default path", [](World& w) {
             w.entry->webServerID = kCamera;
             w.entry->bCapValid = 1;
             w.entry->videoFMT = 1;
         }, "", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each row, because the choice writes into the entry and the sub-item and
        // those changes would otherwise reach the next row.
        World w;
        c.setup(w);
        const LiveStreamChoice choice = chooseLiveStream(*w.entry, w.context);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.videoCodec, c.codec);
        EXPECT_EQ(choice.audioMode, c.audio);
        EXPECT_EQ(choice.channelPath, c.channelPath);
        if (c.check) c.check(w, choice);
    }
}

// Checks the bits that the choice leaves in cgiAction for reads to be done later. The rows tie 0x2
// to the unread PTZ state, 0x8 to a camera and 0x10 to recorder titles.
TEST(LiveStreamChoice, DeferredReadsOfTheLiveView) {
    const struct {
        const char* name;
        std::function<void(World&)> setup;
        // The complete expected value and not a mask, so a bit too many fails as well. The first
        // row expects 0x2 | 0x8 = 0xA.
        uint16_t bits;
    } cases[] = {
        {"camera, PTZ unknown", [](World&) {}, 0x2 | 0x8},
        {"camera, PTZ known", [](World& w) { w.context.ptzUnread = false; }, 0x8},
        {"recorder with titles shown but not read", [](World& w) {
             recorder98(*w.entry);
             w.entry->bShowTitle = 1;
             // Takes bit 0x2 out of the result, so the title bit stands alone.
             w.context.ptzUnread = false;
         }, 0x10},
        {"recorder tile of a multi view: titles are the view's business", [](World& w) {
             recorder98(*w.entry);
             w.entry->bShowTitle = 1;
             w.context.ptzUnread = false;
             w.inView({1});
         }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.setup(w);
        // The returned choice is ignored, as only the change to the entry matters here.
        chooseLiveStream(*w.entry, w.context);
        EXPECT_EQ(w.entry->cgiAction, c.bits);
    }
    // A single-device login of a recorder marks its titles as seen.
    World w;
    // With 4 channels the rows 0 to 3 belong to the device. The checks below take the two sides of
    // that border, index 3 and index 4.
    recorder98(*w.entry, 4);
    auto table = app::newDVRCameraTable();
    // All rows start as changed, so a cleared row and an untouched one can be told apart
    // afterwards.
    for (auto& row : *table) row.changed = 1;
    w.entry->setPDVRCamera(table);
    chooseLiveStream(*w.entry, w.context);
    // Reads the table back through the entry, so the check does not depend on the entry still
    // holding the object that was passed in.
    auto seen = w.entry->pDVRCamera();
    EXPECT_EQ((*seen)[3].changed, 0u);
    EXPECT_EQ((*seen)[4].changed, 1u) << "rows past the device's channels stay";
}

// --- The login record

struct RecordCase {
    const char* name;
    std::function<void(World&)> setup;
    // Unlike the check of ChoiceCase this one is not optional, because the loop calls it without
    // testing it.
    std::function<void(const live_login_info&, const LiveLoginPlan&, World&)> check;
};

// Runs the three steps of building a record in their real order for each row, then checks the
// record, the plan and the changes to the entry together.
TEST(LiveLoginRecord, FieldsOfEachEntryConfiguration) {
    const RecordCase cases[] = {
        {"address entry, direct", [](World&) {},
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             EXPECT_STREQ(i.user, "admin");
             EXPECT_STREQ(i.password, "pw");
             EXPECT_STREQ(i.cloud_account, "");
             EXPECT_STREQ(i.host, "192.0.2.10");
             EXPECT_STREQ(i.port, "80");
             EXPECT_EQ(i.channel_key, 1);
             EXPECT_EQ(i.channel, 1);
             // The cache size is passed to resetLiveLoginInfo in units of 1024 bytes: 128 becomes
             // 131072.
             EXPECT_EQ(i.cache_bytes, 128 * 1024);
             // -1 stands for no socket, as 0 is a valid descriptor.
             EXPECT_EQ(i.input_socket, -1);
             EXPECT_EQ(i.output_socket, -1);
             EXPECT_EQ(i.spare_input_socket, -1);
             EXPECT_EQ(i.socket_type, 1);
             EXPECT_EQ(i.playback, 0);
             EXPECT_EQ(i.video_code, 2) << "an unknown family defaults to MPEG-4";
             EXPECT_EQ(i.channel_mask, 0);
             EXPECT_EQ(p.splitCount, 0);
         }},
        {"entry named by a cloud identifier sends its user as the account",
         [](World& w) { w.entry->deviceKind = 3; },
         [](const live_login_info& i, auto&, World&) { EXPECT_STREQ(i.cloud_account, "admin"); }},
        {"account device sends the signed-in account", [](World& w) { w.entry->deviceKind = 1; },
         [](const live_login_info& i, auto&, World&) { EXPECT_STREQ(i.cloud_account, "owner@example.net"); }},
        {"device found on the LAN is reached at its LAN address",
         [](World& w) {
             // Address and port change together: with the valid LAN address the record takes
             // loginIpAddress and loginPort, so port 80 of the entry gives way to 8080.
             w.entry->connectMethod = 2;
             w.entry->isGetIPValid = true;
             w.entry->setLoginIpAddress("192.168.1.20");
             w.entry->loginPort = 8080;
         },
         [](const live_login_info& i, auto&, World&) {
             EXPECT_STREQ(i.host, "192.168.1.20");
             EXPECT_STREQ(i.port, "8080");
         }},
        {"lightweight camera streams from its RTSP port",
         [](World& w) {
             w.entry->webServerID = kLite;
             // For this family the RTSP port replaces the entry's port 80 in the record.
             w.entry->rtspPort = 554;
         },
         [](const live_login_info& i, auto&, World&) {
             EXPECT_STREQ(i.port, "554");
             EXPECT_STREQ(i.login_path, "stream0") << "single view on the entry's stream 3";
             EXPECT_EQ(i.audio_code, 3);
         }},
        {"family with H.264 by default", [](World& w) { w.entry->webServerID = 35; },
         [](const live_login_info& i, auto&, World&) { EXPECT_EQ(i.video_code, 1); }},
        {"JPEG-stream device keeps Motion JPEG", [](World& w) { w.entry->webServerID = 1; },
         [](const live_login_info& i, auto&, World&) { EXPECT_EQ(i.video_code, 3); }},
        {"long credentials are cut to the field",
         [](World& w) {
             // 40 characters become 31. Reading the field back as a string also proves that the
             // cut copy is still terminated.
             w.entry->setUserName(std::string(40, 'u'));
             w.entry->setPassword(std::string(40, 'p'));
         },
         [](const live_login_info& i, auto&, World&) {
             EXPECT_EQ(std::string(i.user), std::string(31, 'u'));
             EXPECT_EQ(std::string(i.password), std::string(31, 'p'));
         }},
        {"an address longer than the field is not cut into another address",
         [](World& w) { w.entry->setIpAddress(std::string(70, 'h') + ".example"); },
         [](const live_login_info& i, auto&, World&) { EXPECT_STREQ(i.host, ""); }},
        {"NVR of 16 channels opens on 16 tiles", [](World& w) { recorder98(*w.entry, 16); },
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             EXPECT_EQ(p.splitCount, 16);
             // One bit for each channel, with channel 1 in bit 0, so 16 channels fill 0xFFFF.
             EXPECT_EQ(i.channel_mask, 0xFFFF);
             EXPECT_EQ(i.channel, 0);
             EXPECT_STREQ(i.video_ch_text, "");
         }},
        {"NVR of 12 channels opens on 9 tiles", [](World& w) { recorder98(*w.entry, 12); },
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             // The tile count drops to a grid size that the channels can fill: 12 channels give 9
             // tiles, and the mask holds nine bits, 0x1FF. Five channels give 4 tiles and 0xF in
             // the next row.
             EXPECT_EQ(p.splitCount, 9);
             EXPECT_EQ(i.channel_mask, 0x1FF);
         }},
        {"NVR of 5 channels opens on 4 tiles", [](World& w) { recorder98(*w.entry, 5); },
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             EXPECT_EQ(p.splitCount, 4);
             EXPECT_EQ(i.channel_mask, 0xF);
         }},
        {"NVR of 20 channels lists its first 16", [](World& w) { recorder98(*w.entry, 20); },
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             EXPECT_EQ(p.splitCount, 16);
             // On a device with more than 16 channels the mask stays 0 and the channels travel as
             // text, separated by spaces.
             EXPECT_EQ(i.channel_mask, 0);
             EXPECT_STREQ(i.video_ch_text, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
         }},
        {"NVR of 20 channels pushed on channel 18",
         [](World& w) {
             recorder98(*w.entry, 20);
             // A push narrows the request to the one channel. Since this device has 20 channels,
             // it is written as the text "18" and not as a mask bit.
             w.context.livePushChannel = 18;
         },
         [](const live_login_info& i, auto&, World&) {
             EXPECT_EQ(i.channel_mask, 0);
             EXPECT_STREQ(i.video_ch_text, "18");
         }},
        {"recorder of 8 channels pushed on channel 5",
         [](World& w) {
             recorder98(*w.entry, 8);
             // Channel 5 is bit 4, so the mask is 0x10. With 8 channels the mask form is used.
             w.context.livePushChannel = 5;
         },
         [](const live_login_info& i, auto&, World&) { EXPECT_EQ(i.channel_mask, 1u << 4); }},
        {"tablet tile of a 9-channel recorder",
         [](World& w) {
             recorder98(*w.entry, 9);
             // A tablet tile brings its login key in the entry's loginCH, and the record takes it
             // over as the channel key.
             w.entry->loginCH = 7;
             w.context.isPad = true;
             w.context.tile = std::make_shared<LoginTileLink>();
         },
         [](const live_login_info& i, const LiveLoginPlan& p, World&) {
             EXPECT_EQ(i.channel_key, 7);
             EXPECT_EQ(p.splitCount, 9);
             EXPECT_EQ(i.channel_mask, 0x1FF);
         }},
        {"channel-by-channel sub-item asks for its own channel",
         [](World& w) {
             w.entry->webServerID = 46;
             w.entry->isDVRServer = 1;
             w.entry->videoSupportCH = 8;
             // The sub-item has channel 3 and login key 41. The record keeps both apart: channel 3
             // becomes mask bit 2, value 4, and the key identifies the session.
             w.inView({3});
         },
         [](const live_login_info& i, auto&, World& w) {
             EXPECT_EQ(w.entry->isLoginMode, 1);
             EXPECT_EQ(i.channel_key, 41);
             EXPECT_EQ(i.channel, 3);
             EXPECT_EQ(i.channel_mask, 1u << 2);
             EXPECT_EQ(i.per_channel_path, 1);
             EXPECT_EQ(w.sub().refCH, 41);
         }},
        {"tiles of one session gather every channel of the device in the view",
         [](World& w) {
             recorder98(*w.entry, 16);
             // Channels 1, 3 and 5 are the bits 0, 2 and 4: 1 + 4 + 16 = 21, which is 0x15. The
             // view also holds one tile of another device.
             w.inView({1, 3, 5}, 1);
         },
         [](const live_login_info& i, auto&, World&) { EXPECT_EQ(i.channel_mask, 0x15); }},
        {"the same on a device of 20 channels", [](World& w) {
             recorder98(*w.entry, 20);
             // The size of the device decides the form: even channels 1 and 3, which would fit the
             // mask, go into the text because the device has 20 channels.
             w.inView({1, 3, 18});
         },
         [](const live_login_info& i, auto&, World&) {
             EXPECT_EQ(i.channel_mask, 0);
             EXPECT_STREQ(i.video_ch_text, "1 3 18");
         }},
        {"camera with independent login", [](World& w) { w.entry->indepLogin = 1; },
         [](const live_login_info& i, auto&, World&) { EXPECT_EQ(i.channel_mask, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.setup(w);
        live_login_info info;
        // Has to come first: info is declared without an initializer, and this call gives it its
        // starting values before the later steps fill in more.
        resetLiveLoginInfo(info, *w.entry, w.context, "owner@example.net", 128);
        // Belongs between the reset and the completion. It sets the login mode in the entry, and
        // its result goes into completeLiveLoginInfo.
        const LiveStreamChoice choice = chooseLiveStream(*w.entry, w.context);
        const LiveLoginPlan plan = completeLiveLoginInfo(info, *w.entry, w.context, choice);
        c.check(info, plan, w);
    }
}

// Covers the two steps around a login pass: prepareLivePass, which settles address, port and
// transport for the attempt, and pacerAttachFor, which derives the pacer settings from the entry
// and the view.
TEST(LiveLoginRecord, PassPreparationAndPacer) {
    // A tunnel entry connects to the tunnel's local end, never to the device's address.
    World w;
    recorder98(*w.entry, 4);
    w.entry->connectMethod = 3;
    w.entry->bFrameCtrlFlag = 1;
    w.entry->bFrameCtrlOff = 0;
    w.context.dccsDevice = true;
    live_login_info info;
    resetLiveLoginInfo(info, *w.entry, w.context, "", 128);
    completeLiveLoginInfo(info, *w.entry, w.context, chooseLiveStream(*w.entry, w.context));
    // chooseLiveStream may have left bits for deferred reads. Clearing them here means the value
    // checked below, 0x20 | 0x40 | 0x200 = 0x260, comes from prepareLivePass alone.
    w.entry->cgiAction = 0;
    prepareLivePass(info, *w.entry, w.context, true, 40123);
    EXPECT_STREQ(info.host, "127.0.0.1");
    EXPECT_STREQ(info.port, "40123");
    EXPECT_EQ(info.tunnel_stage, 2);
    EXPECT_EQ(w.entry->rtspProtocol, 2);
    EXPECT_EQ(info.frame_rate_ctrl, 2);
    EXPECT_EQ(w.entry->cgiAction, 0x20 | 0x40 | 0x200) << "family 98 needs no format read";
    // Without a local port the pass cannot connect anywhere.
    prepareLivePass(info, *w.entry, w.context, false, -1);
    EXPECT_STREQ(info.port, "");

    const struct {
        const char* name;
        std::function<void(World&)> setup;
        bool use;
        int cutMode;
        uint16_t serverID;
        int multiLogin;
    } pacer[] = {
        {"NVR of 16 channels in tiles", [](World& v) {
             recorder98(*v.entry, 16);
             // Set by hand, because this table does not run chooseLiveStream, which would store
             // the mode.
             v.entry->isLoginMode = 2;
         }, true, 6, 98, 0},
        {"hybrid recorder in tiles paces as an NVR", [](World& v) {
             hybridLikeNVR(*v.entry);
             v.entry->isLoginMode = 2;
             // The expected server ID is 98 and not the entry's own family. The cut mode is 1 with
             // these 5 channels, against 6 for the NVR with 16.
             v.entry->videoSupportCH = 5;
         }, true, 1, 98, 0},
        {"camera family with time stamps", [](World& v) { v.entry->webServerID = 35; }, true, 0, 35, 0},
        {"capability with time stamps, in a view of two", [](World& v) {
             v.entry->webServerID = 1;
             v.entry->bCapValid = 1;
             // The same family 1 without this flag is the last row, where no pacer is used. The
             // flag makes the difference here, not the family.
             v.entry->bVideoTimestamp = 1;
             // One foreign tile and one of its own make a view of two, which sets multiLogin to 1.
             v.inView({1}, 1);
         }, true, 0, 1, 1},
        {"no time stamps", [](World& v) { v.entry->webServerID = 1; }, false, 0, 1, 0},
    };
    for (const auto& c : pacer) {
        SCOPED_TRACE(c.name);
        World v;
        c.setup(v);
        const PacerAttach a = pacerAttachFor(*v.entry, v.context);
        EXPECT_EQ(a.use, c.use);
        EXPECT_EQ(a.cutMode, c.cutMode);
        EXPECT_EQ(a.serverID, c.serverID);
        EXPECT_EQ(a.multiLogin, c.multiLogin);
    }
}

// planRtspPlayback builds the login path from the play time and the channels, and reports the
// playback state and the channels played. A request it cannot read has to leave the entry alone.
TEST(LiveLoginRecord, RtspPlaybackRequests) {
    const struct {
        const char* name;
        RTSPPBInfo request;
        const char* shown;  // cgiPlayShowCHStr
        bool ok;
        // The last part of the path is the play time as 14 digits, year first. Single digits are
        // padded: hour 9, minute 30, second 5 become 093005. Before it stands one channel, as
        // video and audio channel alike.
        const char* path;
        // The channel when a single one is played, otherwise 255 with the channels in chList. The
        // request "2,4" gives 255 and "2,4".
        uint8_t playCH;
        const char* chList;
        // Follows the channels of the request and not the shown ones: with "2,4" requested and 5
        // shown the path uses ch5, but this list is still {2, 4}.
        std::vector<int> played;
    } cases[] = {
        {"channel 3 from the record path", {"2026/12/4 9:30:5", "3", 1, 0}, "", true,
         "video_audio/record/ch3_ch3/20261204093005", 3, "", {3}},
        {"two channels from the PC path", {"2026/1/31 23:59:59", "2,4", 0, 1}, "", true,
         "video_audio/pc/ch2_ch2/20260131235959", 255, "2,4", {2, 4}},
        {"the shown channel replaces the first", {"2026/1/31 0:0:0", "2,4", 0, 0}, "5", true,
         "video_audio/pc/ch5_ch5/20260131000000", 5, "", {2, 4}},
        {"a shown channel list up to its wildcards", {"2026/1/31 0:0:0", "2", 0, 0}, "1,2,*,*", true,
         "video_audio/pc/ch2_ch2/20260131000000", 255, "1,2", {2}},
        {"an unreadable play time", {"yesterday", "2", 0, 0}, "", false, "", 255, "", {}},
        {"a month out of range", {"2026/13/1 0:0:0", "2", 0, 0}, "", false, "", 255, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.entry->setCgiPlayShowCHStr(c.shown);
        // A value other than 0, so both outcomes are visible: an accepted request clears it and a
        // refused one leaves 0x7 in place.
        w.entry->cgiAction = 0x7;
        live_login_info info;
        resetLiveLoginInfo(info, *w.entry, w.context, "", 128);
        RTSPPBState state;
        std::vector<int> played;
        ASSERT_EQ(planRtspPlayback(info, *w.entry, c.request, state, played), c.ok);
        if (!c.ok) {
            EXPECT_EQ(w.entry->cgiAction, 0x7) << "nothing changes";
            // The remaining checks describe an accepted request and do not apply to a refused one.
            continue;
        }
        EXPECT_STREQ(info.login_path, c.path);
        EXPECT_EQ(info.playback, 1);
        EXPECT_EQ(info.audio_code, 3);
        EXPECT_EQ(w.entry->cgiAction, 0);
        EXPECT_EQ(state.playCH, c.playCH);
        EXPECT_EQ(state.chList, c.chList);
        EXPECT_EQ(state.singleRecordPath, c.request.singleRecordPath);
        EXPECT_EQ(played, c.played);
    }
}

// --- The session loop against the live client

namespace {

// The live view's event callback as far as the login waits on it: the handshake result and
// the failure code of the RTSP status.
int onEvent(int, int code, void* data, void* user) {
    auto* entry = static_cast<AddrItem*>(user);
    if (code == ZKV_CALLBACK_LOGIN_OK) {
        entry->rtspHandShakeRet = 1;
    } else if (code == ZKV_CALLBACK_LOGIN_FAIL) {
        // A failure may come without a status. It then counts as 0 and falls through to the
        // general code -20.
        const int status = data ? *static_cast<int32_t*>(data) : 0;
        // 401 becomes -2, 403 becomes -26, 404 becomes -16 and anything else -20. The code is
        // written before the handshake result, because the login waits on that result and looks at
        // the code afterwards.
        entry->iNetworkRet = status == 401 ? -2 : status == 403 ? -26 : status == 404 ? -16 : -20;
        entry->rtspHandShakeRet = -1;
    } else if (code == ZKV_CALLBACK_RELOGIN && entry->rtspHandShakeRet == 0) {
        // A relogin counts as a failure while no result is known. After a successful handshake it
        // changes nothing, so an established login keeps its result.
        entry->iNetworkRet = -20;
        entry->rtspHandShakeRet = -1;
    }
    return 0;
}
// Swallows the events, so rtspHandShakeRet is not set and the login has to end by its own time
// limit.
int noEvents(int, int, void*, void*) { return 0; }

// The live view as far as the stream start uses it: its live records, its closed flag and the
// display preparation.
class View : public LiveViewLink {
public:
    // Channels count from 1 and records from 0, so the lowest valid channel is 1.
    app::LiveCHRef liveInfoRecord(int ch) override { return records.lockRecord(ch - 1); }
    void viewLiveInitDisplay2(const std::shared_ptr<MultiSubItem>&) override { ++initDisplays; }
    bool bCloseView() const override { return closed; }
    void setThermalProfileIndex(int index) override { thermal = index; }

    app::LiveInfoBlock records;
    // Atomic, so the test can read them whichever thread made the call. -1 for thermal means that
    // no profile index has arrived.
    std::atomic<int> initDisplays{0}, thermal{-1};
    std::atomic<bool> closed{false};
};

class Host : public LiveStreamHost {
public:
    int playJpegStream(const ZKV::_tagZKVJPG_CHANNEL& info, const tagStreamCallbacks&,
                       const std::shared_ptr<LoginTileLink>&) override {
        // Keeps a copy of the request for the JPEG test to compare. The answer 1 goes with the
        // Started result expected there.
        jpeg = info;
        return 1;
    }
    std::shared_ptr<LiveViewLink> videoController() override { return view; }

    ZKV::_tagZKVJPG_CHANNEL jpeg{};
    std::shared_ptr<View> view = std::make_shared<View>();
};

class LocalPortTunnel : public testsupport::ScriptedTunnel {
public:
    // Notes which device was asked for, so the test can prove that the tunnel was looked up by the
    // entry's UUID.
    int getLocalPort(const std::string& id) override {
        asked = id;
        return localPort;
    }
    // -1 means that the tunnel has no local end, the same value the pass preparation test uses. A
    // tunnel test has to set the port before it calls start().
    int localPort = -1;
    std::string asked;
};

class SessionLoop : public ::testing::Test {
protected:
    // Once for the suite and before the first login. The client is addressed by channel number and
    // not through an object of the fixture.
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // Runs one complete pass. The record is rebuilt on each call while the World and the thread
    // state carry over, which lets a test repeat a login as the login thread would.
    LiveStreamResult start(World& w, LoginThreadState& state, live_event_callback events = onEvent) {
        resetLiveLoginInfo(info, *w.entry, w.context, "", 128);
        // The entry travels as the user pointer, and onEvent writes the handshake result into it.
        callbacks.callbacks = live_callbacks{nullptr, nullptr, events, w.entry.get()};
        return streams.startLiveStream(w.entry, w.context, info, callbacks, state);
    }
    // The log so far, for failure messages.
    std::string logText() const {
        std::string text;
        for (const auto& line : log.lines()) text += line + "\n";
        return text;
    }
    void logout(int channel) {
        Live_Logout(channel, 0);
        // Gives the client a moment to wind down before the test's server and World go out of
        // scope.
        std::this_thread::sleep_for(100ms);
    }

    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<LocalPortTunnel> tunnel = std::make_shared<LocalPortTunnel>();
    // Declared after the host and the tunnel it is built from. Members are constructed in the
    // order of their declaration, so moving this up would pass it empty pointers.
    DeviceSession session{sessionHost, tunnel};
    Host host;
    // Needs session and host, and so must stay below both.
    LiveStreamStart streams{session, host};
    live_login_info info{};
    LiveCallbackSet callbacks;
    compat::LogCapture log;
};

// A camera with a format list, logged in at the GStreamer server's address.
void gstreamerCamera(World& w, int port, const char* password = "Pw-7731") {
    w.entry->webServerID = kCamera;
    w.entry->bCapValid = 1;
    w.entry->setChVideoFormat("h264");
    w.entry->setIpAddress("127.0.0.1");
    w.entry->setPort(std::to_string(port));
    w.entry->setPassword(password);
    // Starts at a value that is no failure code, so the negative codes checked by the tests must
    // come from the login itself.
    w.entry->iNetworkRet = 1;
}

}  // namespace

// The plain successful path: the record is built, the client logs in with credentials, onEvent
// reports the handshake, and the entry keeps the record that was used.
TEST_F(SessionLoop, SingleDeviceLoginReachesTheHandshake) {
    peers::RtspServerOptions options = peers::RtspServerPeer::standardMounts();
    options.user = "admin";
    options.password = "Pw-7731";
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();
    World w;
    gstreamerCamera(w, server.port());
    LoginThreadState state;
    ASSERT_EQ(start(w, state), LiveStreamResult::Started);
    EXPECT_TRUE(state.loggedIn);
    EXPECT_EQ(w.entry->rtspHandShakeRet, 1);
    EXPECT_EQ(w.entry->loginCH, 1);
    auto kept = w.entry->pLoginStruct();
    ASSERT_TRUE(kept);
    EXPECT_STREQ(kept->login_path, "h264");
    EXPECT_STREQ(kept->host, "127.0.0.1");
    EXPECT_EQ(kept->spare_input_socket, -1);
    {
        // The block lets go of the record before logout, so the test does not hold it while the
        // client closes the channel.
        app::LiveCHRef record = host.view->liveInfoRecord(1);
        EXPECT_EQ(record->streamFormat, 255) << "the entry's codec is not known";
        EXPECT_EQ(record->ptzProtocol, 0) << "a camera keeps its PTZ protocol";
    }
    EXPECT_EQ(host.view->initDisplays, 1);
    // A negative result means that the line did not appear within two seconds. The URL shows how
    // the login path h264 ends up behind the /live/ prefix.
    EXPECT_GE(server.log().waitForLine("DESCRIBE rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live/h264", 2s),
              0);
    logout(1);
    // Runs after the logout, so the lines written while closing are searched for the password as
    // well.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Pw-7731"), std::string::npos) << line;
}

// Both starts share one state object. Its firstSkipRetry flag is used up by the first refusal, so
// the second one ends the login instead of asking for another restart.
TEST_F(SessionLoop, RefusedSkipEntryIsRetriedOnceThroughTheReads) {
    peers::RtspServerOptions options = peers::RtspServerPeer::standardMounts();
    options.user = "admin";
    // Differs from the password in the entry, so the server refuses the login and onEvent turns
    // the 401 into -2.
    options.password = "right";
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();
    World w;
    gstreamerCamera(w, server.port(), "wrong");
    w.entry->bSkipCGILogin = 1;
    LoginThreadState state;
    EXPECT_EQ(start(w, state), LiveStreamResult::RestartLogin);
    EXPECT_EQ(w.entry->bSkipCGILogin, 0);
    EXPECT_EQ(w.entry->bLoginUpdateDB, 1);
    // onEvent has stored -2 for the refusal. The restart puts 1 back, so the repeated login does
    // not begin with an old failure.
    EXPECT_EQ(w.entry->iNetworkRet, 1);
    EXPECT_FALSE(state.firstSkipRetry);
    // The login runs again on the normal path and fails with the device's answer.
    EXPECT_EQ(start(w, state), LiveStreamResult::Failed);
    EXPECT_EQ(w.entry->iNetworkRet, -2);
    EXPECT_FALSE(state.loggedIn);
}

TEST_F(SessionLoop, TunnelEntryConnectsToTheTunnelsLocalPort) {
    peers::RtspServerPeer server(peers::RtspServerPeer::standardMounts());
    ASSERT_NE(server.port(), 0) << server.error();
    World w;
    gstreamerCamera(w, 9);  // the device's own port: nothing listens there
    w.entry->setIpAddress("192.0.2.77");
    w.entry->connectMethod = 3;
    w.entry->deviceKind = 1;
    w.entry->setUuid("0f0e0d0c-0000-4000-8000-00000000beef");
    // The one way to the server: the entry's own address and port lead elsewhere, so a successful
    // start proves that the local port was used.
    tunnel->localPort = server.port();
    w.context.livePushChannel = 0;
    LoginThreadState state;
    ASSERT_EQ(start(w, state), LiveStreamResult::Started);
    EXPECT_EQ(tunnel->asked, "0f0e0d0c-0000-4000-8000-00000000beef");
    EXPECT_GE(server.log().waitForLine("DESCRIBE rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live/h264", 2s),
              0);
    logout(1);
}

TEST_F(SessionLoop, ChannelByChannelRecorderLogsInEveryTileOfTheDevice) {
    const std::string sdp = "v=0\r\ns=Live\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    // Ends after the Session header without the blank line, so that each step can add headers of
    // its own and then close the message.
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\n";
    peers::RtspResponderPeer device({
        {"DESCRIBE", "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n"
                     "Content-Length: {body_length}\r\n\r\n{body}", sdp},
        {"SETUP", ok + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
        {"SET_PARAMETER", ok + "\r\n"},  // the channel of the session, from its mask
        {"PLAY", ok + "\r\n"},
    });
    ASSERT_NE(device.port(), 0);
    World w;
    w.entry->webServerID = 85;
    w.entry->isDVRServer = 1;
    w.entry->wProductShortName = 1;  // independent channels, one session each
    w.entry->videoSupportCH = 8;
    w.entry->videoFMT = 1;
    w.entry->setIpAddress("127.0.0.1");
    w.entry->setPort(std::to_string(device.port()));
    w.entry->iNetworkRet = 1;
    // Tile 0 belongs to another device. The tiles 1 to 3 show channels 2, 5 and 7 under the keys
    // 41, 42 and 43.
    w.inView({2, 5, 7}, 1);
    LoginThreadState state;
    // The streamed text is built when the assertion fails and shows the log and both sides of the
    // exchange.
    ASSERT_EQ(start(w, state), LiveStreamResult::Started) << logText() << [&] {
        std::string t;
        for (const auto& m : device.received()) t += "RECV " + m + "\n";
        for (const auto& m : device.sent()) t += "SENT " + m + "\n";
        return t;
    }();
    EXPECT_EQ(w.entry->indepLoginRefCount, 3);
    // Three sessions with four requests each: DESCRIBE, SETUP, SET_PARAMETER and PLAY.
    ASSERT_TRUE(device.waitForReceived(12));
    std::vector<std::string> describes, channels;
    for (const auto& m : device.received()) {
        // rfind with position 0 tests for a prefix. Cutting at the protocol version leaves the
        // method and the URL.
        if (m.rfind("DESCRIBE ", 0) == 0) describes.push_back(m.substr(0, m.find(" RTSP/1.0")));
        if (m.rfind("SET_PARAMETER ", 0) == 0) {
            const size_t at = m.find("video_ch: ");
            // If the header is missing the whole message goes into the list, so the failed
            // comparison shows what was sent instead.
            channels.push_back(at == std::string::npos ? m : m.substr(at, m.find('\r', at) - at));
        }
    }
    EXPECT_EQ(channels, (std::vector<std::string>{"video_ch: 2", "video_ch: 5", "video_ch: 7"}));
    const std::string base = "DESCRIBE rtsp://127.0.0.1:" + std::to_string(device.port()) + "/live/h264";
    // The order counts too: the tiles log in as they stand in the view, and each one has its
    // channel at the end of the path.
    EXPECT_EQ(describes, (std::vector<std::string>{base + "/ch2", base + "/ch5", base + "/ch7"}));
    // Starts at 1 to pass over the foreign tile. All tiles of the device refer to key 41, the
    // login key of the first one.
    for (size_t i = 1; i < w.view->subItems.size(); ++i) EXPECT_EQ(w.view->subItems[i]->refCH, 41);
    EXPECT_EQ(w.view->subItems[0]->refCH, 0) << "another device's tile is left alone";
    // Each tile has a session of its own, so each key has to be logged out.
    for (int key : {41, 42, 43}) logout(key);
}

TEST_F(SessionLoop, LostHandshakeReportFailsThePassInsteadOfHanging) {
    testsupport::Listener silent;  // accepts and never answers
    World w;
    gstreamerCamera(w, silent.port());
    // The live client's event loop may still wait on the clock after the test: it is never freed.
    static auto* clockStorage = new compat::ManualClock(std::chrono::hours(1000));
    compat::ManualClock& clock = *clockStorage;
    compat::ScopedClock scoped(clock);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            // Moves the clock by half a second whenever something waits on it, so long time limits
            // pass in little real time. With nobody waiting it sleeps briefly in real time instead
            // of spinning.
            if (clock.waiterCount() > 0) clock.advance(500ms);
            else std::this_thread::sleep_for(200us);
        }
    });
    w.inView({1});
    // Overrides the key 41 that inView has given, so this must come after it.
    w.sub().loginCH = 60;  // past the client's own handshake time-outs
    LoginThreadState state;
    // An EXPECT and not an ASSERT: an early return would destroy the pump thread before it is
    // joined, which ends the whole program.
    EXPECT_EQ(start(w, state, noEvents), LiveStreamResult::Failed);
    // -1 is not one of the codes onEvent writes, so it comes from the session loop's own time
    // limit.
    EXPECT_EQ(w.entry->iNetworkRet, -1);
    stop = true;
    pump.join();
}

TEST_F(SessionLoop, JpegStreamDeviceGoesToTheJpegControllerWithoutTheSocket) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    World w;
    w.entry->webServerID = 8;  // a JPEG-stream recorder
    w.entry->isDVRServer = 1;
    w.entry->videoFMT = 3;
    w.entry->setPassword("pw");
    // Does by hand what start() does, because start() would reset the record and lose the socket
    // placed in it on the next line.
    resetLiveLoginInfo(info, *w.entry, w.context, "", 128);
    info.spare_input_socket = pair[0];
    LoginThreadState state;
    callbacks.callbacks = live_callbacks{nullptr, nullptr, onEvent, w.entry.get()};
    EXPECT_EQ(streams.startLiveStream(w.entry, w.context, info, callbacks, state), LiveStreamResult::Started);
    // F_GETFD fails on a closed descriptor, which shows that startLiveStream took over the socket
    // and closed it. The other end remains the test's to close.
    EXPECT_EQ(::fcntl(pair[0], F_GETFD), -1) << "the pre-connected socket is closed";
    EXPECT_STREQ(host.jpeg.chIpAddr, "192.0.2.10");
    EXPECT_STREQ(host.jpeg.chPort, "80");
    EXPECT_STREQ(host.jpeg.chUserName, "admin");
    EXPECT_STREQ(host.jpeg.chPassword, "pw");
    EXPECT_EQ(host.jpeg.nChannelNo, 1);
    app::LiveCHRef record = host.view->liveInfoRecord(1);
    // Matches the videoFMT 3 of the entry. The camera of the first login test has no known codec
    // and gets 255 in the same field.
    EXPECT_EQ(record->streamFormat, 3);
    EXPECT_EQ(record->ptzProtocol, 27) << "a recorder's own view steers PTZ through the recorder";
    ::close(pair[1]);
}
