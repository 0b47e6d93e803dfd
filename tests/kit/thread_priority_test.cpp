// Thread priorities: the 0..1 scale lands on the calling thread's own nice value only.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "kit/ThreadPriority.h"

namespace {

int ownNice() { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); }

TEST(ThreadPriority, LowestIsNiceNineteenOnThatThreadOnly) {
    const int before = ownNice();
    int lowered = 0, fromHalf = 0;
    bool took = false;
    std::thread([&] {
        took = kit::setCurrentThreadPriority(0.0);
        lowered = ownNice();
        // Back towards the default: a raise the process may not make is refused, not forced.
        fromHalf = kit::setCurrentThreadPriority(0.5) ? ownNice() : 0;
    }).join();
    EXPECT_TRUE(took);
    EXPECT_EQ(lowered, 19);
    EXPECT_EQ(fromHalf, 0);
    EXPECT_EQ(ownNice(), before) << "the caller's own thread is untouched";
}

}  // namespace
