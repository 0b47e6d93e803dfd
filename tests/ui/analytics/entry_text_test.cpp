/*
 * Checks how text joined with ampersands is split: "bad" and "a=b=c" drop out of six parts, an
 * empty value stays, USERNAME finds username, a missing key gives nullopt, and splitText keeps
 * empty pieces.
 */
#include "ui/analytics/EntryText.h"

#include <gtest/gtest.h>

namespace analytics {
namespace {

TEST(EntryText, PairsSkipPartsThatAreNotOneKeyAndOneValue) {
    const std::string text = "UID=12&username=Ann&bad&a=b=c&Photo=&List=WHITE";
    const auto pairs = entryPairs(text);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[1].first, "username");
    EXPECT_EQ(pairs[2].first, "Photo");
    EXPECT_EQ(pairs[2].second, "");
    EXPECT_EQ(entryValue(text, "USERNAME"), "Ann");
    EXPECT_EQ(entryValue(text, "Card"), std::nullopt);
    EXPECT_EQ(splitText("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace analytics
