// The area drawn to pictures and compared with reviewed ones (golden/area_*.png;
// VM_UPDATE_GOLDEN=1 rewrites them from the current drawing): splits of 4, 9 and 16 both ways,
// the strip's second page, a single view with its title and REC mark, the talk button and a PTZ
// icon. Each tile shows its channel number burnt into its picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BuildPaths.h"
#include "kit/Render.h"
#include "tests/decode/view/AreaFixture.h"

using namespace decode;
using area_test::Area;

namespace {

void expectMatches(decode::VideoView& area, const std::string& name) {
    kit::Image drawn = kit::renderToImage(area, 1);
    std::string path = std::string(VM_SOURCE_DIR "/tests/decode/view/golden/area_") + name + ".png";
    if (std::getenv("VM_UPDATE_GOLDEN")) {
        ASSERT_TRUE(drawn.savePNG(path)) << path;
    }
    kit::Image golden = kit::Image::load(path);
    ASSERT_FALSE(golden.isNull()) << path;
    ASSERT_EQ(drawn.pixelWidth(), golden.pixelWidth()) << name;
    ASSERT_EQ(drawn.pixelHeight(), golden.pixelHeight()) << name;
    std::vector<uint8_t> a = drawn.toRGBA(), b = golden.toRGBA();
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 2) << name;
}

TEST(AreaPictures, SplitsBothWays) {
    struct Row {
        const char* name;
        int mode;
        uint32_t mask;
        bool portrait;
    } rows[] = {
        {"split4_portrait", 4, 0xF, true},     {"split9_portrait", 9, 0x1FF, true},
        {"split16_portrait", 16, 0xFFFF, true}, {"split4_landscape", 4, 0xF0, false},
        {"split9_landscape", 9, 0xFF80, false}, {"split16_landscape", 16, 0xFFFF, false},
    };
    for (const Row& r : rows) {
        Area a(16);
        a.build(r.mode, r.mask);
        a.area->updateGroupMode(r.mode);
        if (!r.portrait) {
            a.area->setFrame({0, 0, 480, 320});
            a.area->OnOrientationChange(false, true);
        }
        a.settle(1.5);
        expectMatches(*a.area, r.name);
    }
}

TEST(AreaPictures, StripSecondPage) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    a.live->state.pageToShow = 1;
    a.area->setScrollViewOffset(false);
    expectMatches(*a.area, "strip_page2");
}

TEST(AreaPictures, SingleViewTitleRecMarkTalkAndPtzIcon) {
    Area a(16);
    a.build(4, 0xF);
    a.live->groupCurrentIndex = 0;
    a.records[0].decImageWidth = 1920;
    a.records[0].decImageHeight = 1080;
    a.area->updateGroupMode(1);
    a.settle(1.5);
    a.tile(0)->setContents(area_test::channelPicture(1, 320, 180));
    a.live->entry.isLoginMode = 0;
    a.area->updateRecStatus(true, 0);
    expectMatches(*a.area, "single_title_rec");

    a.area->switchAudioOut(true);
    expectMatches(*a.area, "single_talk");
    a.area->switchAudioOut(false);
    a.area->ShowPTZIcon(7, 68, true);
    expectMatches(*a.area, "single_ptz_rightup");
}

}  // namespace
