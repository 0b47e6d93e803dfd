// Styled text: attributed runs and their layout into lines. A layout is computed once for a
// text, width and style and then drawn any number of times without allocating.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Color.h"
#include "kit/Font.h"
#include "kit/Geometry.h"

namespace kit {

enum class TextAlignment { Natural, Left, Center, Right, Justified };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextAttributes {
    Font font = Font::system(17);
    Color color = Color::black();
    // As the platform has it: a percentage of the font size; positive strokes only, negative
    // strokes and fills.
    double strokeWidth = 0;
    Color strokeColor = Color::black();
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct TextRun {
    std::string text;  // UTF-8
    TextAttributes attributes;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

class AttributedText {
public:
    AttributedText() = default;
    AttributedText(std::string text, TextAttributes attributes) { append(std::move(text), std::move(attributes)); }

    void append(std::string text, TextAttributes attributes);
    // Changes the colour, or the font, of bytes [begin, begin + length) of the plain text.
    void setColor(size_t begin, size_t length, Color color);
    void setFont(size_t begin, size_t length, const Font& font);

    const std::vector<TextRun>& runs() const { return runs_; }
    std::string plainText() const;
    bool empty() const { return runs_.empty(); }
    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    template <class F> void edit(size_t begin, size_t length, F change);
    std::vector<TextRun> runs_;
};

struct TextLayoutOptions {
    double width = 0;  // 0: no limit
    int maxLines = 0;  // 0: any number
    LineBreakMode lineBreak = LineBreakMode::WordWrap;
    // With one line that is too wide, the fonts shrink down to this factor before truncating.
    double minimumScaleFactor = 0;
    friend bool operator==(const TextLayoutOptions&, const TextLayoutOptions&) = default;
};

class TextLayout {
public:
    struct Glyph {  // laid out like the drawing library's glyph record
        unsigned long index;
        double x, y;
    };
    struct Segment {
        size_t run;  // index into the text's runs
        size_t glyphBegin, glyphEnd;
    };
    struct Line {
        size_t segmentBegin, segmentEnd;
        double width;
        double top, baseline, height;  // from the top of the text
    };

    // Lays `text` out anew. Reuses its storage, so laying out again allocates little.
    void layout(const AttributedText& text, const TextLayoutOptions& options);

    Size size() const { return size_; }
    size_t lineCount() const { return lines_.size(); }
    bool isTruncated() const { return truncated_; }
    // The factor the fonts were shrunk by (1 when they fit).
    double fontScale() const { return fontScale_; }

    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    const std::vector<TextAttributes>& attributes() const { return attributes_; }

private:
    void build(const AttributedText& text, const TextLayoutOptions& options, double scale);

    std::vector<Line> lines_;
    std::vector<Segment> segments_;
    std::vector<Glyph> glyphs_;
    std::vector<TextAttributes> attributes_;  // per run, fonts already scaled
    Size size_;
    bool truncated_ = false;
    double fontScale_ = 1;
};

}  // namespace kit
