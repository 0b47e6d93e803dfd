// Layout tests of the playback screens: a view's frame and alpha as one line of text, the host
// delegate of an edge-to-edge phone, and the comparison of a whole dump with its reviewed
// expectation in fixtures/ (VM_UPDATE_FIXTURES=1 rewrites it; review the difference).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"

namespace layout_dump {

// Edge-to-edge phones answer a bottom reserve and the inset mode.
class NotchDelegate : public PBTimelineSearchDelegate {
public:
    NotchDelegate() { UtilityPB::shared().delegate = this; }
    ~NotchDelegate() override { UtilityPB::shared().delegate = nullptr; }
    std::optional<bool> iPhoneXLayout(kit::View*) override { return notched; }
    std::optional<float> iPhoneXBottomReserve(kit::View*) override { return reserve; }
    bool notched = false;
    float reserve = 0;
};

struct Device {
    const char* name;
    kit::ScreenFacts facts;
    bool notched;
    float reserve;
};

// A small phone, a notched phone and a tablet.
inline std::vector<Device> devices() {
    kit::ScreenFacts small = kit::phoneScreen();
    EXPECT_TRUE(kit::parseScreenOption("phone:375x667@2", small));
    small.portraitSafeArea = {20, 0, 0, 0};
    small.statusBarHeight = 20;
    kit::ScreenFacts tablet = kit::tabletScreen();
    tablet.statusBarHeight = 24;
    return {Device{"phone 375x667", small, false, 0}, Device{"phone 390x844", kit::phoneScreen(), true, 34},
            Device{"tablet 820x1180", tablet, false, 20}};
}

// The main screen becomes `d`'s; the delegate answers as `d` does.
inline void use(const Device& d, NotchDelegate& delegate) {
    kit::Screen::main().configure(d.facts);
    delegate.notched = d.notched;
    delegate.reserve = d.reserve;
}

inline std::string line(const char* name, const kit::View* v, int nameWidth = 24) {
    if (!v) return std::string(name) + " none\n";
    const kit::Rect f = v->frame();
    char text[200];
    std::snprintf(text, sizeof text, "%-*s %8.1f %8.1f %8.1f %8.1f  alpha %.2f%s\n", nameWidth, name, f.origin.x,
                  f.origin.y, f.size.width, f.size.height, v->alpha(), v->isHidden() ? " hidden" : "");
    return text;
}

// Compares `dump` with fixtures/`name`; with VM_UPDATE_FIXTURES set, rewrites it and skips.
inline void expectFixture(const std::string& dump, const char* name) {
    const std::filesystem::path expected =
        std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/screens/fixtures" / name;
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        std::ofstream(expected) << dump;
        GTEST_SKIP() << "rewrote " << expected;
    }
    std::ifstream in(expected);
    ASSERT_TRUE(in) << expected;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(dump, want.str());
}

}  // namespace layout_dump
