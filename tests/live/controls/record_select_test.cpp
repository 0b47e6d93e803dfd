// The Record button in each recording mode and the record-channel selection with its
// confirm bar.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "live/controls/RecordSelect.h"

using namespace livecontrols;

namespace livecontrols {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of RecordStep. Without it a failed comparison of step lists would show raw bytes instead of kind
// and value.
void PrintTo(const RecordStep& s, std::ostream* os) { *os << "step" << s.kind << "(" << s.value << ")"; }
}  // namespace livecontrols

namespace {

using Steps = std::vector<RecordStep>;
constexpr auto Close2 = RecordStep::CloseSecondPanel;
constexpr auto Audio = RecordStep::CloseAudioOut;

TEST(RecordButton, TapByRecordingMode) {
    struct Case {
        const char* name;
        RecordContext ctx;
        Steps want;
    };
    RecordContext one;
    RecordContext oneRecording;
    oneRecording.slotRecording = true;
    // The later contexts are copies made in order: h265 keeps mode 2 and tile 3 from this one, and
    // h265Hw keeps the H.265 slot from h265. A change here therefore reaches five of the eight
    // cases.
    RecordContext tile;
    tile.recordMode = 2;
    tile.currentTileIndex = 3;
    RecordContext tileRecording = tile;
    tileRecording.slotRecording = true;
    RecordContext h265 = tile;
    h265.slotH265 = true;
    h265.isSupportH265HWDecode = false;
    RecordContext h265Hw = h265;
    h265Hw.isSupportH265HWDecode = true;
    RecordContext noTile = tile;
    noTile.currentTileIndex = -1;
    RecordContext animating;
    animating.bAnimation = true;
    const Case cases[] = {
        {"one stream starts slot 0", one, {{Close2}, {RecordStep::StartRecord, 0}, {Audio}}},
        {"one stream stops slot 0", oneRecording, {{Close2}, {RecordStep::StopRecord, 0}, {Audio}}},
        {"single tile starts it", tile, {{Close2}, {RecordStep::StartRecord, 3}, {Audio}}},
        {"single tile stops it", tileRecording, {{Close2}, {RecordStep::StopRecord, 3}, {Audio}}},
        {"H.265 without hardware refused", h265, {{Close2}, {Audio}}},
        {"H.265 with hardware", h265Hw, {{Close2}, {RecordStep::StartRecord, 3}, {Audio}}},
        {"no current tile", noTile, {{Close2}, {Audio}}},
        {"during an animation", animating, {}},
    };
    // Each case gets a new bar, so a start or stop can't depend on the tap before it. None of
    // these taps may enter the selection mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordSelect bar;
        EXPECT_EQ(bar.recordTapped(c.ctx), c.want);
        EXPECT_FALSE(bar.recSelectMode());
    }
}

RecordContext several() {
    RecordContext c;
    c.recordMode = 2;
    c.displayMode = 4;
    c.videoSupportCH = 16;
    // Bits 4 to 7 are the four channels on show. The later tests choose record masks that overlap
    // this mask or miss it.
    c.displayCHMask = 0xF0;
    return c;
}

TEST(RecordButton, SelectionEntersAndIsAppliedOrDropped) {
    RecordSelect bar;
    RecordContext c = several();
    // The lists are compared element by element, so both the order and the doubled
    // CloseSecondPanel are part of the expectation.
    EXPECT_EQ(bar.recordTapped(c), (Steps{{Close2}, {Close2}, {RecordStep::CloseDropView},
                                          {RecordStep::ToggleRecordPanel, 1}, {Audio}}));
    EXPECT_TRUE(bar.recSelectMode());
    EXPECT_TRUE(bar.recordPanelShown());
    EXPECT_EQ(bar.recMode(), 2);

    // Apply (confirm bar tag 2): the selection starts a shown channel, the image shows recording.
    c.recordCHMask = 0x10;
    EXPECT_EQ(bar.recordPanelTapped(c, 2), (Steps{{RecordStep::ApplyRecSelect}, {RecordStep::ToggleRecordPanel, 0}}));
    EXPECT_FALSE(bar.recordPanelShown());
    // 0x10 & 0xF0 leaves 0x10, so a shown channel is recording and the mode on leaving is 1.
    EXPECT_EQ(bar.recMode(), 1);

    // Cancel (tag 1) with nothing shown recording.
    bar.toggleRecSelect(c);
    // 0x1 & 0xF0 is 0: a channel records, but not one on show, so the mode drops to 0.
    c.recordCHMask = 0x1;
    EXPECT_EQ(bar.recordPanelTapped(c, 1), (Steps{{RecordStep::ToggleRecordPanel, 0}}));
    EXPECT_EQ(bar.recMode(), 0);

    // Off already: nothing, even with apply.
    EXPECT_TRUE(bar.closeRecSelect(c, true).empty());
}

TEST(RecordButton, DeniedAlbumChangesNothing) {
    RecordSelect bar;
    RecordContext c = several();
    c.isPhotoAlbumDenied = true;
    // The refusal is the only step: no panel is toggled, and the two checks below see that no mode
    // changed either.
    EXPECT_EQ(bar.toggleRecSelect(c), (Steps{{RecordStep::ShowAlbumDenied}}));
    EXPECT_FALSE(bar.recSelectMode());
    EXPECT_EQ(bar.recMode(), 0);

    // Access lost while selecting: leaving still works.
    c.isPhotoAlbumDenied = false;
    bar.toggleRecSelect(c);
    c.isPhotoAlbumDenied = true;
    EXPECT_EQ(bar.closeRecSelect(c, false), (Steps{{RecordStep::ToggleRecordPanel, 0}}));
    EXPECT_FALSE(bar.recSelectMode());
}

TEST(RecordButton, LandscapeSelectionOfManyTilesSwitchesToTheRatioMode) {
    struct Case {
        int tiles;
        bool ratio;
        bool switches;
    } cases[] = {{12, false, true}, {16, false, true}, {16, true, false}, {9, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tiles);
        RecordSelect bar;
        RecordContext c = several();
        c.portrait = false;
        c.displayMode = k.tiles;
        c.landscapeRatio = k.ratio;
        Steps want;
        // The switch has to come before the panel is shown, as the order of the wanted steps
        // fixes.
        if (k.switches) want.push_back({RecordStep::SwitchLandScapeRatio});
        want.push_back({RecordStep::ToggleRecordPanel, 1});
        EXPECT_EQ(bar.toggleRecSelect(c), want);
    }
}

// A single tile is judged by its own bit: tile 2 is 1 << 2 = 0x4, so 0x4 gives mode 1 and 0x8
// gives 0, though the display mask is 0. A page is judged by the overlap: 0x20 & 0xF0 is not 0,
// while 0x20 & 0x0F is. With 32 channels both masks are 0 and the validity flag alone gives mode
// 1.
TEST(RecordButton, LeavingShowsRecordingByWhatIsShown) {
    struct Case {
        const char* name;
        int channels, tiles, tile;
        uint32_t record, display;
        bool valid36;
        int mode;
    } cases[] = {
        {"no record mask", 16, 4, 0, 0, 0xF, false, 0},
        {"single tile bit", 16, 1, 2, 0x4, 0, false, 1},
        {"single tile other bit", 16, 1, 2, 0x8, 0, false, 0},
        {"page shares a bit", 16, 4, 0, 0x20, 0xF0, false, 1},
        {"page shares none", 16, 4, 0, 0x20, 0x0F, false, 0},
        {"more than 16 channels", 32, 4, 0, 0, 0, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordSelect bar;
        RecordContext c = several();
        // The selection must be on first, since closing it when it is off does nothing. The
        // context is altered only afterwards, so each case tests what closeRecSelect reads at the
        // moment of leaving.
        bar.toggleRecSelect(c);
        c.videoSupportCH = k.channels;
        c.displayMode = k.tiles;
        c.currentTileIndex = k.tile;
        c.recordCHMask = k.record;
        c.displayCHMask = k.display;
        c.recordStatusValidFor36CH = k.valid36;
        bar.closeRecSelect(c, false);
        EXPECT_EQ(bar.recMode(), k.mode);
    }
}

}  // namespace
