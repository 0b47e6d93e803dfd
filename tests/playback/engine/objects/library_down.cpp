// The playback library's state (its queue threads, the shared state, the open-in menu, the
// session count) lives for the process. Tests that bring it up leave it up, so every test of this
// program ends with it taken down again: the next one starts as the program does.
#include <gtest/gtest.h>

#include "playback/engine/objects/PBTimelineSearch.h"

namespace {

class LibraryDown : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { PBTimelineSearchRefCnt::releaseTimelineSearchRefCnt(); }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LibraryDown);
    return true;
}();

}  // namespace
