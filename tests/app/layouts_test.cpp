/*
 * Checks how groups of entry fields are packed into 32-bit columns and into one key=value text,
 * and how they are read back. The main tests go both ways: an entry is filled and packed against a
 * literal, then that literal is unpacked into a fresh entry and all stored fields are compared
 * through the helper in item_fields.h. The others cover rules that a plain round trip can't show,
 * such as zero bits that keep a default, values too wide for their bits, and damaged or partial
 * text. Some reads depend on what the entry already holds, so the state before an unpack matters
 * as much as the column value.
 */
#include "app/AddrItemLayouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/AddrItem.h"
#include "item_fields.h"

namespace {

// Every packed column as one table: the fields set, the column value they pack to (worked out
// by hand from the bit tables), and the fields read back from that value into a fresh entry.
struct LayoutCase {
    const char* name;
    std::function<void(AddrItem&)> set;
    // Held as std::function so that a case can also use a lambda, as the sort index does to supply
    // the extra argument of its unpack function.
    std::function<uint32_t(const AddrItem&)> pack;
    std::function<void(uint32_t, AddrItem&)> unpack;
    // A literal rather than the result of pack, so a shift that is wrong in the same way in both
    // directions still fails.
    uint32_t packed;
};

TEST(AddrItemLayouts, EachColumnPacksToItsBitsAndReadsBack) {
    // Reading the first audio value from the right: 07 is audioActiveCH, the next digit 1 stands
    // for avOption 3 (with audio), the next 1 is the mute support, and 4 from bit 16 up is
    // audioSupportCH. In the second, avOption 1 is written as 0, which leaves 16 << 16 plus 2 =
    // 0x00100002.
    const LayoutCase cases[] = {
        {"A: every field",
         [](AddrItem& e) { e.audioActiveCH = 7; e.avOption = 3; e.supportAudioMute = 1; e.audioSupportCH = 4; },
         app::packAudio, app::unpackAudio, 0x00041107},
        {"A: video only, no mute",
         [](AddrItem& e) { e.audioActiveCH = 2; e.avOption = 1; e.supportAudioMute = 0; e.audioSupportCH = 16; },
         app::packAudio, app::unpackAudio, 0x00100002},
        {"R: every field at its top value",
         [](AddrItem& e) {
             // These widths add up to 29 bits, placed at bits 2 to 30. With every field full the
             // result is an unbroken run of ones, 0x7FFFFFFC, so a gap or a shifted field would
             // show.
             e.profileMode = 3; e.supportStreamPath = 3; e.streamPath = 3; e.supportProfile = 1; e.profileIndex = 7;
             e.dlResolution = 15; e.resolution = 255; e.resIndependent = 1; e.supportArm = 1;
             e.hybridLikeNVRStreamPath = 1; e.supportRTSPPB = 1; e.bWiFiNVR = 1; e.fwMark = 1; e.fwSkip = 1;
         },
         app::packResolution, app::unpackResolution, 0x7FFFFFFC},
        {"R: mixed",
         [](AddrItem& e) {
             // The fields not set here, such as resIndependent and fwMark, must be 0 in a new
             // entry, because the expected value holds no bits for them.
             e.profileMode = 1; e.supportStreamPath = 2; e.streamPath = 0; e.supportProfile = 0; e.profileIndex = 5;
             e.dlResolution = 2; e.resolution = 17; e.supportArm = 1; e.fwSkip = 1;
         },
         app::packResolution, app::unpackResolution, (1u << 2) | (2u << 4) | (5u << 9) | (2u << 12) | (17u << 16) | (1u << 25) | (1u << 30)},
        {"Q: every field",
         [](AddrItem& e) {
             // pbOptionMask is OR-ed in when read, so it comes back as 3 only because a new entry
             // starts with no bits outside those two.
             e.quality = 9; e.ivsSupport = 1; e.isDVRServer = 1; e.bSupportMultiLogin = 2; e.alarmOutDuration = 255;
             e.videoSupportCH = 64; e.bFrameCtrlFlag = 1; e.bFrameCtrlOff = 0; e.bRTSPPath = 2; e.pbOptionMask = 3;
         },
         app::packQuality, app::unpackQuality,
         9u | (1u << 4) | (1u << 5) | (2u << 6) | (255u << 8) | (64u << 16) | (1u << 24) | (2u << 26) | (3u << 28)},
        {"S: every field",
         [](AddrItem& e) {
             // The zeros are spread among the ones and leave bits 17, 20, 25 and 28 clear. A flag
             // that lands one place too far then changes the value, which a row of ones would
             // hide.
             e.webServerID = 0xFFFD; e.supportIndepLogin = 1; e.indepLogin = 0; e.accountRemind = 1; e.bSkipCGILogin = 1;
             e.bHybridDVR = 0; e.serverSpecialType = 7; e.bNotSupport = 1; e.bVornKind = 0; e.bMobileRes = 1;
             e.bVideoTimestamp = 1; e.bCapValid = 0; e.bNeedCompose2Field = 1; e.bShowTitle = 1;
         },
         app::packServerID, app::unpackServerID,
         0xFFFDu | (1u << 16) | (1u << 18) | (1u << 19) | (7u << 21) | (1u << 24) | (1u << 26) | (1u << 27) | (1u << 29) | (1u << 30)},
        {"P: every field",
         [](AddrItem& e) {
             // pushMethod is left alone here because the column has no bits for it: it follows
             // from pushNotify, as the next case shows with 2. Format 2 is used because it reads
             // back without regard to the device's ID.
             e.pushNotify = 1; e.videoMode = 5; e.wProductShortName = 0xA5; e.videoFMT = 2; e.layoutSyncDevice = 1;
         },
         app::packPushNotify, app::unpackPushNotify, 1u | (5u << 4) | (0xA5u << 8) | (2u << 16) | (1u << 18)},
        {"P: direct push method",
         [](AddrItem& e) { e.pushNotify = 2; e.pushMethod = 1; e.videoFMT = 1; },
         app::packPushNotify, app::unpackPushNotify, 2u | (1u << 16)},
        {"T: every field",
         [](AddrItem& e) {
             // isShareOn at 0 leaves bit 1 clear between two set bits, so swapped share flags
             // would be noticed. The share number fills the whole upper half.
             e.isOnline = 1; e.isShareOn = 0; e.isShareBuddyOn = 1; e.userCloudLevel = 4; e.cloudModel = 3;
             e.shareNumber = 65535;
         },
         app::packStatus, app::unpackStatus, 1u | (1u << 2) | (4u << 4) | (3u << 8) | (0xFFFFu << 16)},
        {"FUNCEVENT",
         [](AddrItem& e) { e.isInitEvent = 2; e.eventCH = 0xFFFE; },
         app::packFuncEvent, app::unpackFuncEvent, 2u | (0xFFFEu << 16)},
        {"PUSHMESSAGE",
         [](AddrItem& e) { e.systemNotify = 1; e.isSupportSystemNotify = 3; },
         app::packPushMessage, app::unpackPushMessage, 1u | (3u << 8)},
        {"SORTINDEX",
         [](AddrItem& e) { e.sortIndex = 42; e.groupIndex = 7; },
         app::packSortIndex, [](uint32_t v, AddrItem& e) { app::unpackSortIndex(v, e, true); }, 42u | (7u << 16)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        AddrItem original;
        c.set(original);
        EXPECT_EQ(c.pack(original), c.packed);
        // Unpacking starts from an untouched entry and the comparison covers all stored fields. A
        // reader that changes a field of some other column therefore fails too, not only one that
        // loses a value.
        AddrItem loaded;
        c.unpack(c.packed, loaded);
        EXPECT_EQ(testsupport::fieldDifferences(loaded, original), "");
    }
}

// The share time and the four format parts are written even when empty or zero; the others appear
// only when set. Without a static type its separator still stands, which is why such texts begin
// with ';'.
TEST(AddrItemLayouts, ParamTextIsComposedInItsOrderAndReadBack) {
    struct Case {
        const char* name;
        std::function<void(AddrItem&)> set;
        std::string text;
        // False where packing drops something on purpose, so that the loaded entry can't equal the
        // original.
        bool roundTrips = true;
    };
    const Case cases[] = {
        {"nothing optional", [](AddrItem&) {}, ";sharetime=0;vfmt=;mfmt=;afmt=;mres="},
        {"every part",
         [](AddrItem& e) {
             e.setStaticType("INFLOW"); e.setServerIP("10.0.0.9"); e.shareTime = 3600; e.setResList("1080p,cif");
             e.setUserEncrypt("u1"); e.setPasswordEncrypt("p1"); e.setChVideoFormat("h264");
             e.setChMobileFormat("mjpeg"); e.setChAudioFormat("g711"); e.setChMobileRes("qcif");
         },
         "static_type=INFLOW;serverip=10.0.0.9;sharetime=3600;reslist=1080p,cif;useren=u1;pwden=p1;"
         "vfmt=h264;mfmt=mjpeg;afmt=g711;mres=qcif"},
        {"one encrypted text alone is not written",
         [](AddrItem& e) { e.setUserEncrypt("u1"); e.shareTime = -1; },
         ";sharetime=-1;vfmt=;mfmt=;afmt=;mres=", false},
        {"values holding '=' come back whole",
         [](AddrItem& e) {
             // Only the first '=' of a part separates key from value, so "serverip=host=a" gives
             // "host=a" and closing equals signs survive.
             e.setServerIP("host=a"); e.setUserEncrypt("dXM=="); e.setPasswordEncrypt("cA=x=");
             e.setResList("a=b=c");
         },
         ";serverip=host=a;sharetime=0;reslist=a=b=c;useren=dXM==;pwden=cA=x=;vfmt=;mfmt=;afmt=;mres="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddrItem original;
        c.set(original);
        EXPECT_EQ(app::packParam(original), c.text);
        AddrItem loaded;
        app::unpackParam(c.text, loaded);
        if (c.roundTrips) {
            EXPECT_EQ(testsupport::fieldDifferences(loaded, original), "");
        }
    }
}

TEST(AddrItemLayouts, ReadingRulesKeepDefaultsWhereTheColumnSaysSo) {
    AddrItem fresh;
    // Taken from an untouched entry instead of being spelled out, so this check goes on working
    // when a default changes.
    const auto defaults = testsupport::storedFields(fresh);

    AddrItem e;
    app::unpackAudio(0, e);
    app::unpackFuncEvent(0, e);
    app::unpackPushMessage(0, e);
    EXPECT_EQ(testsupport::storedFields(e), defaults) << "0 in FIELD_AUDIO, FIELD_FUNCEVENT, FIELD_PUSHMESSAGE";

    AddrItem q;
    // Sets quality 2 and 4 video channels but leaves the bits between them, the alarm duration, at
    // 0.
    app::unpackQuality(2u | (4u << 16), q);
    EXPECT_EQ(q.alarmOutDuration, 3) << "bits 8-15 at 0 keep the default duration";

    AddrItem a;
    app::unpackAudio(5u, a);  // bits 12-15 at 0: mute support keeps what the entry had
    // Set by hand to a value the column doesn't hold, so that the second read shows whether zero
    // bits overwrite it.
    a.supportAudioMute = 1;
    app::unpackAudio(5u, a);
    EXPECT_EQ(a.supportAudioMute, 1);
    EXPECT_EQ(a.avOption, 1);
    // Packing writes 1 here for audio, but a 2 found in the column has to read the same way.
    app::unpackAudio(5u | (2u << 8), a);
    EXPECT_EQ(a.avOption, 3) << "any non-zero bits 8-11 read as audio";

    AddrItem m;
    // Bit 4 lies outside what the column supplies. Bit 29 is the second bit of the option field
    // and stands for 2, so the mask must end as 4 | 2 = 6; plain assignment would lose the 4.
    m.pbOptionMask = 4;
    app::unpackQuality(1u << 29, m);
    EXPECT_EQ(m.pbOptionMask, 4 | 2) << "option bits are OR-ed into the mask";
}

TEST(AddrItemLayouts, VideoFormatRules) {
    struct Case {
        const char* name;
        uint16_t webServerID;
        uint8_t stored;  // bits 16-17
        uint8_t expected;
    };
    const Case cases[] = {
        {"not stored keeps the default", 100, 0, 255},
        {"H.264", 100, 1, 1},
        {"MPEG-4", 100, 2, 2},
        {"Motion JPEG on a device that is no JPEG-stream device", 100, 3, 255},
        {"Motion JPEG on a JPEG-stream device", 1, 3, 3},
    };
    for (const Case& c : cases) {
        AddrItem e;
        // The ID has to be in place before the push column is unpacked, because it decides whether
        // stored format 3 is accepted. Code that loads an entry must read the columns in that
        // order as well.
        e.webServerID = c.webServerID;
        app::unpackPushNotify(static_cast<uint32_t>(c.stored) << 16, e);
        EXPECT_EQ(e.videoFMT, c.expected) << c.name;
    }
    AddrItem unknown;  // 255 is written as 0
    // The shift binds tighter than '&', so this looks at bits 16-17. Merely masking 255 to two
    // bits would give 3 and turn an unknown format into Motion JPEG.
    EXPECT_EQ(app::packPushNotify(unknown) >> 16 & 3u, 0u);
}

// The last argument tells whether the folder update has been made. Before it, an empty upper half
// means that no group position was stored, so the sort index 9 is used for both. After it, 0 is a
// real position. A stored position such as 2 is kept even before the update.
TEST(AddrItemLayouts, SortIndexBeforeTheFolderUpdateTakesTheListPosition) {
    AddrItem before, after;
    app::unpackSortIndex(9, before, false);
    app::unpackSortIndex(9, after, true);
    EXPECT_EQ(before.groupIndex, 9u);
    EXPECT_EQ(after.groupIndex, 0u);
    AddrItem placed;
    app::unpackSortIndex(9u | (2u << 16), placed, false);
    EXPECT_EQ(placed.groupIndex, 2u);
}

TEST(AddrItemLayouts, TooWideValuesNeverRunIntoTheNextField) {
    AddrItem e;
    // Cut to 4 bits this is 15. Without the cut, the ones in bits 4-7 would set bit 5 and turn the
    // entry into a DVR server.
    e.quality = 0xFF;   // 4 bits
    e.isDVRServer = 0;  // the next field
    EXPECT_EQ(app::packQuality(e) & (1u << 5), 0u);
    e.sortIndex = 0x12345;  // 16 bits
    e.groupIndex = 1;
    EXPECT_EQ(app::packSortIndex(e) >> 16, 1u);
    // As an integer, -1 is all ones, so an uncut value would fill the video mode in bits 4-7 and
    // everything above it.
    e.pushNotify = -1;
    e.videoMode = 0;
    EXPECT_EQ(app::packPushNotify(e) >> 4 & 0xFu, 0u);
}

TEST(AddrItemLayouts, ParamReadingEdgeCases) {
    struct Case {
        const char* name;
        const char* text;
        const char* staticType;
        const char* serverIP;
        int shareTime;
        const char* videoFormat;
    };
    const Case cases[] = {
        {"empty column", "", "", "", 0, ""},
        {"no static_type part", ";serverip=s;sharetime=7", "", "s", 7, ""},
        {"keys in any case", "STATIC_TYPE=OUTFLOW;ServerIP=x;SHARETIME=12", "OUTFLOW", "x", 12, ""},
        {"parts without '=' and empty parts are skipped", ";;junk;;sharetime=3;", "", "", 3, ""},
        {"unknown keys are ignored", "foo=bar;vfmt=h265", "", "", 0, "h265"},
        {"a format text is cut at 31 bytes", "vfmt=0123456789012345678901234567890123456789", "", "", 0,
         "0123456789012345678901234567890"},
        {"share time takes the leading number", "sharetime=42abc", "", "", 42, ""},
    };
    for (const Case& c : cases) {
        AddrItem e;
        // Given a value beforehand to show that a text without a static_type part clears it
        // instead of leaving the old one. The empty column does this as well.
        e.setStaticType("previous");
        app::unpackParam(c.text, e);
        EXPECT_EQ(e.staticType(), c.staticType) << c.name;
        EXPECT_EQ(e.serverIP(), c.serverIP) << c.name;
        EXPECT_EQ(e.shareTime, c.shareTime) << c.name;
        EXPECT_EQ(e.chVideoFormat(), c.videoFormat) << c.name;
    }
}

}  // namespace
