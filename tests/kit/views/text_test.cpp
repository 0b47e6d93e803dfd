/*
 * Measures and lays out text, then draws a label into a bitmap, checking sizes, line counts and
 * ink. Expected values are mostly derived from measured widths and line heights or kept to loose
 * bounds, so the checks do not depend on exact glyph shapes. Width measurement comes first,
 * because the wrapping and label tests build their limits from it.
 */
#include "kit/Text.h"

#include <gtest/gtest.h>

#include "kit/Canvas.h"
#include "kit/Font.h"
#include "kit/Label.h"

namespace {

TEST(Text, WidthGrowsWithTextAndSizeAndBoldness) {
    kit::Font f = kit::Font::system(17);
    double one = kit::textWidth("Loading...", f);
    EXPECT_GT(one, 40);
    EXPECT_LT(one, 120);
    // Widths simply add up: the same text twice is twice as wide, with no extra at the join.
    EXPECT_NEAR(kit::textWidth("Loading...Loading...", f), 2 * one, 0.01);
    EXPECT_GT(kit::textWidth("Loading...", f.withSize(34)), 1.9 * one);
    EXPECT_GT(kit::textWidth("Loading...", kit::Font::boldSystem(17)), one);
    EXPECT_EQ(kit::textWidth("", f), 0);
    // A medium weight in the font's name already counts as bold.
    EXPECT_TRUE(kit::Font::named("HelveticaNeue-Medium", 16).isBold());
    EXPECT_FALSE(kit::Font::named("Helvetica", 16).isBold());
}

TEST(Text, WrapsAtWordsTruncatesAndShrinks) {
    kit::Font f = kit::Font::system(14);
    const std::string text = "the quick brown fox jumps over the lazy dog";
    // The unwrapped width is the yardstick; the limits below are fractions of it. Wrapping at half
    // gets 20 points extra because lines break only between words and rarely fill up exactly.
    double full = kit::textWidth(text, f);
    double lineHeight = kit::metrics(f).lineHeight;

    struct Case {
        const char* name;
        // In order: width, number of lines, break mode and smallest font scale. Zero for width or
        // lines means no limit.
        kit::TextLayoutOptions options;
        size_t lines;
        // Clipping does not count as truncation, even though the text is wider than its limit.
        bool truncated;
    } cases[] = {
        {"no limit: one line", {0, 0, kit::LineBreakMode::WordWrap, 0}, 1, false},
        {"half width: wraps", {full / 2 + 20, 0, kit::LineBreakMode::WordWrap, 0}, 2, false},
        {"half width, one line, tail", {full / 2, 1, kit::LineBreakMode::TruncateTail, 0}, 1, true},
        {"third width, two lines, tail", {full / 3, 2, kit::LineBreakMode::TruncateTail, 0}, 2, true},
        {"clip keeps one line", {full / 2, 1, kit::LineBreakMode::Clip, 0}, 1, false},
    };
    for (const auto& c : cases) {
        kit::TextLayout l;
        l.layout(kit::AttributedText(text, {f}), c.options);
        EXPECT_EQ(l.lineCount(), c.lines) << c.name;
        EXPECT_EQ(l.isTruncated(), c.truncated) << c.name;
        EXPECT_NEAR(l.size().height, c.lines * lineHeight, 0.01) << c.name;
        // Without a width there is nothing to compare with, and a clipped line may run past its
        // limit.
        if (c.options.width > 0 && c.options.lineBreak != kit::LineBreakMode::Clip) {
            for (const auto& line : l.lines()) EXPECT_LE(line.width, c.options.width + 0.01) << c.name;
        }
    }

    // Shrinking: the font gets smaller, down to the floor, before truncating.
    kit::TextLayout shrunk;
    shrunk.layout(kit::AttributedText(text, {f}), {full * 0.8, 1, kit::LineBreakMode::TruncateTail, 0.5});
    // Text of full width fits into 0.8 of it at a scale of about 0.8, above the floor of 0.5, so
    // nothing has to be cut.
    EXPECT_NEAR(shrunk.fontScale(), 0.8, 0.01);
    EXPECT_FALSE(shrunk.isTruncated());
    kit::TextLayout floor;
    floor.layout(kit::AttributedText(text, {f}), {full * 0.3, 1, kit::LineBreakMode::TruncateTail, 0.5});
    // Fitting would take a scale of 0.3. Shrinking stops at 0.5, where the text is still too wide,
    // and the rest is truncated.
    EXPECT_DOUBLE_EQ(floor.fontScale(), 0.5);
    EXPECT_TRUE(floor.isTruncated());
}

TEST(Text, ExplicitBreaksAndRunsAndBrokenUtf8) {
    kit::AttributedText t("first\nsecond", {kit::Font::system(12)});
    // Start 6 and length 6: "first" and the line break take the first six places, so the colour
    // covers exactly "second" and splits the single run in two.
    t.setColor(6, 6, kit::Color::red());
    ASSERT_EQ(t.runs().size(), 2u);
    EXPECT_EQ(t.runs()[1].text, "second");
    EXPECT_EQ(t.plainText(), "first\nsecond");
    kit::TextLayout l;
    l.layout(t, {});
    EXPECT_EQ(l.lineCount(), 2u);

    // Malformed bytes are drawn as replacement characters and break nothing after them.
    std::string bad = "ok \xC3\x28 \xFF end";
    // 0xC3 opens a two-byte sequence that 0x28 cannot complete, and 0xFF occurs nowhere in valid
    // UTF-8.
    EXPECT_GT(kit::textWidth(bad, kit::Font::system(12)), 0);
    EXPECT_GT(kit::textWidth("still fine", kit::Font::system(12)), 0);
    kit::TextLayout lb;
    lb.layout(kit::AttributedText(bad, {kit::Font::system(12)}), {});
    EXPECT_EQ(lb.lineCount(), 1u);
}

TEST(Label, FitsItsTextAndDrawsIt) {
    auto label = kit::make<kit::Label>(kit::Rect{0, 0, 200, 30}, "Connecting...");
    // An empty size sets no limit, so the label reports the width of its text on one line.
    kit::Size s = label->sizeThatFits({});
    EXPECT_NEAR(s.width, std::ceil(kit::textWidth("Connecting...", kit::Font::system(17))), 1);
    label->setNumberOfLines(0);
    label->setText("a rather long text that will need more than one line at this width");
    // Zero lines means as many as needed; at 100 points wide that must come to more than two.
    EXPECT_GT(label->sizeThatFits({100, 0}).height, 2 * kit::metrics(kit::Font::system(17)).lineHeight);

    // At scale 1 a point is a pixel, so the loops below cover the whole label.
    kit::BitmapContext ctx({200, 30}, 1);
    label->setNumberOfLines(1);
    label->setText("WWWW");
    label->setTextColor(kit::Color::black());
    label->draw(ctx.canvas(), label->bounds());
    kit::Image img = ctx.makeImage();
    // Counts pixels more than half opaque, each comparison adding 0 or 1, so faint glyph edges are
    // left out.
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) inked += img.pixel(x, y).a > 128;
    EXPECT_GT(inked, 40);
}

}  // namespace
