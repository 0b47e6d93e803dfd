// The program's tones: a notification's stored tone ("pva<tone>_<seconds>.wav") and the choice
// list's previews ("pva<tone>.wav") are made at build time into resources/sounds and play
// through kit's system sounds (here its null backend, which records what played).
#include <gtest/gtest.h>

#include "app/StandardServices.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/SystemSound.h"
#include "kit/TestClock.h"

namespace {

TEST(ToneSound, TheBuiltTonesPlayAndNamesOutsideTheFolderDoNot) {
    kit::TestClock clock;
    kit::SystemSound::useNullBackend(true);
    kit::SystemSound::clearPlayed();
    auto sound = systemToneSound();
    int finished = 0;
    for (const char* name : {"pva1_1.wav", "pva11_10.wav", "pva4.wav"})
        EXPECT_TRUE(sound->play(name, [&] { ++finished; })) << name << " is made by the build";
    EXPECT_FALSE(sound->play("../strings/en.strings", [] {}));
    EXPECT_FALSE(sound->play("pva99.wav", [] {}));
    const auto played = kit::SystemSound::played();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].path, kit::resourcePath("sounds/pva1_1.wav"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(finished, 1) << "each new tone replaces the one playing; the last (0.6 s) finished";
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace
