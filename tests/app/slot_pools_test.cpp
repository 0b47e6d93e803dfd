/*
 * Checks the slot numbers that SlotPools hands out and takes back. Each pool hands out 0 to 255,
 * lowest free number first, and answers -1 when none is left. The bool picks one of two pools that
 * share no slots. Giving back a free or out-of-range number must leave the pool as it was, and
 * takes from several threads must not yield one number twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "app/SlotPools.h"

TEST(SlotPools, TakesLowestFirstFailsWhenFullAndReusesAFreedSlot) {
    SlotPools pools;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(pools.getValidSlot(true), i);
    EXPECT_EQ(pools.getValidSlot(true), -1);
    pools.freeSlot(true, 17);
    EXPECT_EQ(pools.getValidSlot(true), 17);
    EXPECT_EQ(pools.getValidSlot(true), -1);
    // The recorder pool is its own.
    EXPECT_EQ(pools.getValidSlot(false), 0);
}

TEST(SlotPools, GivingBackAFreeSlotOrAFailedTakeChangesNothing) {
    SlotPools pools;
    pools.freeSlot(true, 3);
    pools.freeSlot(true, -1);
    pools.freeSlot(true, 256);
    EXPECT_EQ(pools.getValidSlot(true), 0);
    EXPECT_EQ(pools.getValidSlot(true), 1);
}

TEST(SlotPools, SixteenThreadsTakeEverySlotOnce) {
    SlotPools pools;
    // Sized before the threads start and indexed by thread number, so each thread touches only its
    // own list and no lock is needed.
    std::vector<std::vector<int>> taken(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                int slot = pools.getValidSlot(true);
                if (slot >= 0) taken[t].push_back(slot);
                // Gives one slot back after every fifth round, so of 20 takes a thread keeps at
                // most 16, and 16 threads at most 256. In the last round each can briefly want 17,
                // 272 in all, so a take may answer -1, which is not recorded.
                if (i % 5 == 4 && !taken[t].empty()) {
                    pools.freeSlot(true, taken[t].back());
                    taken[t].pop_back();
                }
            }
        });
    for (auto& t : threads) t.join();
    std::vector<int> all;
    for (auto& v : taken) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a slot was handed out twice";
    // Whatever was not handed out is still free.
    for (size_t free = all.size(); free < 256; ++free) EXPECT_GE(pools.getValidSlot(true), 0);
    EXPECT_EQ(pools.getValidSlot(true), -1);
}
