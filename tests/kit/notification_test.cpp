/*
 * Pins down how a notification centre picks and calls its observers: by name, optionally by
 * sender, in the order they registered. Posting is synchronous, so the tests read what the
 * handlers recorded as soon as post() returns. A registration lasts as long as the Observation
 * that holds it, and ends when that is removed, destroyed or assigned over. The last tests bring
 * in threads, where a removal has to wait for a handler under way and posts run against a changing
 * list of observers.
 */
#include "kit/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(NotificationCenter, DeliversByNameInRegistrationOrderWithUserInfo) {
    kit::NotificationCenter center;
    std::vector<std::string> calls;
    auto observe = [&](const char* name, const char* who) {
        // who is captured by value because the parameter is gone once observe returns, while the
        // handler runs later.
        return center.addObserver(name, [&calls, who](const kit::Notification& n) {
            calls.push_back(std::string(who) + ":" + n.name + ":" + std::any_cast<std::string>(n.userInfo));
        });
    };
    auto a = observe("Changed", "a");
    auto other = observe("Other", "x");
    auto b = observe("Changed", "b");
    auto c = observe("Changed", "c");

    // Wrapped in std::string because the handler's any_cast needs exactly that type; a bare
    // literal would be stored as const char* and make it throw.
    center.post("Changed", nullptr, std::string("1"));
    EXPECT_EQ(calls, (std::vector<std::string>{"a:Changed:1", "b:Changed:1", "c:Changed:1"}));
    calls.clear();
    center.post("Nobody", nullptr, std::string("2"));
    EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenter, ObjectFilterLimitsObserverToThatSender) {
    kit::NotificationCenter center;
    // Only their addresses matter, as the identities of two senders.
    int senderA = 0, senderB = 0;
    std::vector<std::string> calls;
    auto onlyA = center.addObserver("Tick", [&](const kit::Notification&) { calls.push_back("onlyA"); }, &senderA);
    auto any = center.addObserver("Tick", [&](const kit::Notification& n) {
        calls.push_back(n.object == &senderA ? "any:A" : n.object == &senderB ? "any:B" : "any:none");
    });
    center.post("Tick", &senderA);
    center.post("Tick", &senderB);
    // With no sender the filtered observer is passed over, and the unfiltered one still hears it.
    center.post("Tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"onlyA", "any:A", "any:B", "any:none"}));
}

TEST(NotificationCenter, ObserversChangedDuringAPostTakeEffectAtOnceForRemovalOnly) {
    kit::NotificationCenter center;
    std::vector<std::string> calls;
    // These handles exist before the handlers are registered, since the first handler reaches them
    // by reference.
    kit::Observation self, victim, late;
    kit::Observation remover = center.addObserver("N", [&](const kit::Notification&) {
        calls.push_back("remover");
        victim.remove();  // later in this post: must not be called
        self.remove();    // removing itself while it runs
        // An observer added during a post waits for the next one, where it comes after survivor
        // because it registered later.
        late = center.addObserver("N", [&](const kit::Notification&) { calls.push_back("late"); });
    });
    // The handler removes self, so the handle has to be moved there before the first post.
    self = std::move(remover);
    victim = center.addObserver("N", [&](const kit::Notification&) { calls.push_back("victim"); });
    auto survivor = center.addObserver("N", [&](const kit::Notification&) { calls.push_back("survivor"); });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "survivor"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"survivor", "late"}));
}

TEST(NotificationCenter, ObservationRemovesOnDestructionAndMovesOwnership) {
    kit::NotificationCenter center;
    int calls = 0;
    {
        auto scoped = center.addObserver("N", [&](const kit::Notification&) { ++calls; });
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);

    auto first = center.addObserver("N", [&](const kit::Notification&) { ++calls; });
    kit::Observation moved = std::move(first);
    // The emptied handle no longer owns the registration, so its destruction cannot end the one
    // moved now holds.
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(moved.isActive());
    center.post("N");
    EXPECT_EQ(calls, 2);

    int replacedCalls = 0;
    moved = center.addObserver("N", [&](const kit::Notification&) { ++replacedCalls; });  // drops the old one
    center.post("N");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(replacedCalls, 1);
    moved.remove();
    // A second removal does nothing.
    moved.remove();
    center.post("N");
    EXPECT_EQ(replacedCalls, 1);
}

TEST(NotificationCenter, ObservationMayOutliveItsCentre) {
    // Declared outside the block so that the centre is destroyed first, with the registration
    // still held.
    kit::Observation observation;
    {
        kit::NotificationCenter center;
        observation = center.addObserver("N", [](const kit::Notification&) {});
    }
    observation.remove();  // no centre left: nothing to touch
    EXPECT_FALSE(observation.isActive());
}

TEST(NotificationCenter, RemovalFromAnotherThreadWaitsForACallUnderWay) {
    kit::NotificationCenter center;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    // Optional, to tell a remover that never got past remove() from one that read false.
    std::optional<bool> finishedWhenRemoved;
    auto observation = center.addObserver("Slow", [&](const kit::Notification&) {
        entered = true;
        while (!release) std::this_thread::sleep_for(1ms);
        finished = true;
    });
    std::thread poster([&] { center.post("Slow"); });
    while (!entered) std::this_thread::sleep_for(1ms);
    std::thread remover([&] {
        // Has to block until the handler returns. Coming back early, it would let the next line
        // read finished while it is still false.
        observation.remove();
        finishedWhenRemoved = finished.load();
    });
    std::this_thread::sleep_for(20ms);  // let the remover reach its wait
    release = true;
    remover.join();
    poster.join();
    // Read only after both joins, which makes the plain optional visible to this thread.
    ASSERT_TRUE(finishedWhenRemoved.has_value());
    EXPECT_TRUE(*finishedWhenRemoved);
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrationsAreSafe) {
    kit::NotificationCenter center;
    std::atomic<int> delivered{0};
    auto steady = center.addObserver("N", [&](const kit::Notification&) { delivered++; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            // Added and removed again on every turn, so the posts meet a list that keeps changing
            // under the same name.
            auto transient = center.addObserver("N", [](const kit::Notification&) {});
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) center.post("N");
        });
    for (auto& p : posters) p.join();
    // Set only after the posters have joined, so the churn covers every post.
    stop = true;
    churn.join();
    // Exactly 4 x 2000 = 8000: the steady observer is neither skipped nor called twice while
    // others come and go.
    EXPECT_EQ(delivered.load(), 4 * 2000);
}

}  // namespace
