// The location permission: granted on the first request while undetermined, a recorded refusal
// stands, and every manager's delegate hears a change; the icon badge number.
#include <gtest/gtest.h>

#include "kit/Application.h"
#include "kit/Location.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"

namespace {

// Records each status in the order it arrives, so a test can check both how many times a delegate
// was told and what it heard.
struct Heard : kit::LocationManager::Delegate {
    std::vector<kit::LocationAuthorization> statuses;
    void didChangeAuthorization(kit::LocationManager&, kit::LocationAuthorization s) override { statuses.push_back(s); }
};

TEST(LocationManager, RequestGrantsOnceAndChangesReachEveryManager) {
    kit::TestClock clock;
    // The status is static, shared by every manager in the process, so the test sets its own
    // starting point. The loop is drained before any delegate is attached, or a pending change
    // could land in a or b.
    kit::LocationManager::setAuthorizationStatus(kit::LocationAuthorization::NotDetermined);
    kit::RunLoop::main().runUntilIdle();
    // Declared before the managers that point at them, so they are destroyed after them.
    Heard a, b;
    kit::LocationManager first, second;
    first.delegate = &a;
    second.delegate = &b;
    first.requestWhenInUseAuthorization();
    EXPECT_TRUE(a.statuses.empty()) << "told on the next turn";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::LocationAuthorization::AuthorizedWhenInUse);
    EXPECT_EQ(a.statuses, (std::vector<kit::LocationAuthorization>{kit::LocationAuthorization::AuthorizedWhenInUse}));
    EXPECT_TRUE(b.statuses.empty()) << "only the asker hears its answer";

    // A refusal from the settings stands; asking again tells no one.
    kit::LocationManager::setAuthorizationStatus(kit::LocationAuthorization::Denied);
    {
        kit::LocationManager gone;  // dropped before the news arrives: nothing reaches it
        gone.delegate = &b;
    }
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(a.statuses.back(), kit::LocationAuthorization::Denied);
    // One Denied, delivered through second. Another entry would mean that gone, which shared this
    // delegate, was still reached after its end.
    EXPECT_EQ(b.statuses, (std::vector<kit::LocationAuthorization>{kit::LocationAuthorization::Denied}));
    second.requestWhenInUseAuthorization();
    kit::RunLoop::main().runUntilIdle();
    // Still one entry: asking while Denied neither changes the status nor repeats it.
    EXPECT_EQ(b.statuses.size(), 1u);
    EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::LocationAuthorization::Denied);
    // Puts the shared status back for later tests, and delivers that change while the delegates
    // still exist.
    kit::LocationManager::setAuthorizationStatus(kit::LocationAuthorization::NotDetermined);
    kit::RunLoop::main().runUntilIdle();
}

TEST(Application, IconBadgeNumber) {
    // Overrides nothing, which compiles only while ApplicationDelegate has no pure virtual method.
    struct Quiet : kit::ApplicationDelegate {} delegate;
    kit::Application application(delegate);
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    application.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(application.applicationIconBadgeNumber(), 3);
    application.setApplicationIconBadgeNumber(0);
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
}

}  // namespace
