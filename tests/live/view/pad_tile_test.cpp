#include <gtest/gtest.h>

#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

// Each tile draws into its own records, and the area's teardown (which clears their icons)
// runs before they go.
TEST(PadTile, OwnsItsRecordsAndAnswersTheAreaForItself) {
    PadRig rig(2);
    auto a = rig.tile(0), b = rig.tile(1);
    EXPECT_NE(a->channelRecords(), b->channelRecords());
    EXPECT_EQ(a->records(), a->channelRecords());
    EXPECT_EQ(a->padTile().get(), static_cast<decode::PadTileLink*>(a.get()));
    EXPECT_EQ(a->liveView().get(), static_cast<decode::VideoViewControllerLink*>(rig.view.get()));
    EXPECT_EQ(a->wall(), &rig.wall);
    a->channelRecords()[3].iconView = std::make_shared<kit::View>(kit::Rect{0, 0, 32, 32});

    a->setHidden(true);
    EXPECT_TRUE(a->bHiddenFlag.load());
    a->setHidden(false);
    EXPECT_FALSE(a->bHiddenFlag.load());

    auto item = std::make_shared<AddrItem>();
    item->setName("Gate");
    item->loginCH = 3;
    a->setPCurItem(item);
    ASSERT_NE(a->padEntry(), nullptr);
    EXPECT_EQ(a->padEntry()->loginCH, 3);
    rig.wall.level = 1;
    rig.wall.singleView = a;
    EXPECT_EQ(rig.view->getCurrLevel(), 1);
    EXPECT_EQ(rig.view->getSingleView().get(), static_cast<decode::PadTileLink*>(a.get()));
    rig.wall.grid = {};
    a.reset();  // the records go after the area
}

}  // namespace
}  // namespace liveviewtest
