/*
 * Turns styled UTF-8 text into positioned glyphs, grouped into lines and into segments of one run
 * each. AttributedText holds the text as runs, and its edits split and merge them.
 * TextLayout::layout calls build once, or twice when a single line may shrink to fit. In build,
 * cairo shapes the runs into units with advances, the units are broken into line ranges,
 * truncation picks the units to keep, and a last pass sets positions and line heights. Run indexes
 * tie the stages together: fonts, attributes_, units and segments all use the numbering of
 * text.runs().
 */
#include "kit/Text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "kit/detail/Fonts.h"

namespace kit {

// ---- UTF-8 ----

namespace detail {

namespace {

// Length of the well-formed sequence at s[i], or 0.
size_t sequenceLength(std::string_view s, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The length check comes before the trailing bytes are read, so a sequence cut off by the end
    // of the text gives 0.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    unsigned char c1 = s[i + 1];
    // The second byte settles these cases: ED A0 80 would decode to U+D800, and E0 9F BF to
    // U+07FF, which fits in two bytes.
    if (n == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;  // overlong, surrogate
    if (n == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;  // overlong, too big
    return n;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Puts U+FFFD in place of a bad byte and tries again one byte further on. A three-byte character
// cut to E2 82 therefore becomes two replacement characters, and the result can be longer than the
// input.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace detail

namespace {

// Needs a complete sequence at i, since it reads the trailing bytes without a bounds check. E2 82
// AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decodeAt(std::string_view s, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return c;
    if (c < 0xE0) return char32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F);
    if (c < 0xF0) return char32_t(c & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    return char32_t(c & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
}

// Scripts written without spaces may break between any two characters.
bool breaksAnywhere(char32_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF); }

}  // namespace

// ---- attributed text ----

void AttributedText::append(std::string text, TextAttributes attributes) {
    if (text.empty()) return;
    // Text with the attributes of the last run joins that run, so it is later shaped in one piece
    // with it.
    if (!runs_.empty() && runs_.back().attributes == attributes) runs_.back().text += text;
    else runs_.push_back({std::move(text), std::move(attributes)});
}

std::string AttributedText::plainText() const {
    std::string out;
    for (const auto& r : runs_) out += r.text;
    return out;
}

// Applies `change` to the bytes [begin, begin + length) by cutting each run into a part before,
// inside and after the range. Offsets count bytes, not characters; a cut inside a character leaves
// invalid UTF-8 on both sides, which shapePiece replaces.
template <class F> void AttributedText::edit(size_t begin, size_t length, F change) {
    std::vector<TextRun> out;
    size_t pos = 0, end = begin + length;
    for (auto& r : runs_) {
        size_t rb = pos, re = pos + r.text.size();
        pos = re;
        auto piece = [&](size_t b, size_t e, bool changed) {
            if (b >= e) return;
            TextRun t{r.text.substr(b - rb, e - b), r.attributes};
            if (changed) change(t.attributes);
            // Merging with the previous piece undoes cuts that made no difference, such as setting
            // the colour a run already has.
            if (!out.empty() && out.back().attributes == t.attributes) out.back().text += t.text;
            else out.push_back(std::move(t));
        };
        // With runs at 0-5 and 5-11 and the range 3-7, the first run gives 0-3 and 3-5 (changed),
        // the second 5-7 (changed) and 7-11. A run outside the range gets cb == ce, so nothing in
        // it changes.
        size_t cb = std::clamp(begin, rb, re), ce = std::clamp(end, rb, re);
        piece(rb, cb, false);
        piece(cb, ce, true);
        piece(ce, re, false);
    }
    runs_ = std::move(out);
}

void AttributedText::setColor(size_t begin, size_t length, Color color) {
    edit(begin, length, [&](TextAttributes& a) { a.color = color; });
}

void AttributedText::setFont(size_t begin, size_t length, const Font& font) {
    edit(begin, length, [&](TextAttributes& a) { a.font = font; });
}

// ---- layout ----

namespace {

// Compares sizes only; a change in the order of Glyph's fields would pass unnoticed.
static_assert(sizeof(TextLayout::Glyph) == sizeof(cairo_glyph_t));

// The smallest piece that line breaking and truncation move: one cairo cluster, or a newline with
// no glyphs and no advance.
struct Unit {
    size_t run;
    size_t glyphBegin, glyphEnd;  // into the shaped glyphs
    double advance;
    bool space, newline, cjk;
};

struct Shaped {
    std::vector<TextLayout::Glyph> glyphs;  // x holds each glyph's advance
    std::vector<Unit> units;
};

// Appends the units of a piece without newlines to `out`. If cairo fails, nothing is appended and
// the piece takes no room.
void shapePiece(std::string_view piece, size_t run, cairo_scaled_font_t* sf, Shaped& out) {
    std::string text = detail::isValidUtf8(piece) ? std::string(piece) : detail::validUtf8(piece);
    cairo_glyph_t* glyphs = nullptr;
    int numGlyphs = 0, numClusters = 0;
    cairo_text_cluster_t* clusters = nullptr;
    cairo_text_cluster_flags_t flags{};
    if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, text.data(), int(text.size()), &glyphs, &numGlyphs, &clusters,
                                         &numClusters, &flags) != CAIRO_STATUS_SUCCESS)
        return;
    // Room for the whole piece at once: a long text no longer copies its glyphs at each growth.
    out.glyphs.reserve(out.glyphs.size() + size_t(numGlyphs));
    out.units.reserve(out.units.size() + size_t(numClusters));
    // Clusters carry only counts, so these two offsets walk the text and the glyph array in step.
    size_t byte = 0, glyph = 0;
    for (int c = 0; c < numClusters; ++c) {
        Unit u{run, out.glyphs.size(), 0, 0, false, false, false};
        for (int g = 0; g < clusters[c].num_glyphs; ++g) {
            cairo_text_extents_t e;
            // Only the advance is kept, not cairo's position, because line breaking decides later
            // where the glyph goes.
            cairo_scaled_font_glyph_extents(sf, &glyphs[glyph + g], 1, &e);
            out.glyphs.push_back({glyphs[glyph + g].index, e.x_advance, 0});
            u.advance += e.x_advance;
        }
        u.glyphEnd = out.glyphs.size();
        // The first character of a cluster stands for all of it. A no-break space (U+00A0) counts
        // as neither blank nor breakable, so lines do not break at it.
        char32_t cp = decodeAt(text, byte);
        u.space = cp == ' ' || cp == '\t' || cp == 0x3000;
        u.cjk = breaksAnywhere(cp);
        out.units.push_back(u);
        byte += size_t(clusters[c].num_bytes);
        glyph += size_t(clusters[c].num_glyphs);
    }
    // cairo allocated both arrays, so its own functions must free them.
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
}

}  // namespace

// Shrinks the font only for a single line with a width limit. At width 100, a natural width of 160
// and a minimum of 0.5 give 0.625; a minimum of 0.7 gives 0.7, and the line may still be
// truncated.
void TextLayout::layout(const AttributedText& text, const TextLayoutOptions& options) {
    fontScale_ = 1;
    double minScale = options.minimumScaleFactor;
    if (minScale > 0 && minScale < 1 && options.width > 0 && options.maxLines == 1) {
        // The natural width, untruncated, decides the factor.
        TextLayoutOptions wide = options;
        // Width 0 means no limit: build then neither wraps nor finds a line too wide.
        wide.width = 0;
        build(text, wide, 1);
        if (size_.width > options.width) fontScale_ = std::max(minScale, options.width / size_.width);
    }
    build(text, options, fontScale_);
}

void TextLayout::build(const AttributedText& text, const TextLayoutOptions& options, double scale) {
    lines_.clear();
    segments_.clear();
    glyphs_.clear();
    attributes_.clear();
    truncated_ = false;
    size_ = {};

    const auto& runs = text.runs();
    std::vector<cairo_scaled_font_t*> fonts;
    for (const auto& r : runs) {
        TextAttributes a = r.attributes;
        a.font.size *= scale;
        fonts.push_back(detail::scaledFont(a.font));
        // Keeps the scaled font size, which the height of empty lines is measured from below.
        attributes_.push_back(std::move(a));
    }

    Shaped shaped;
    for (size_t r = 0; r < runs.size(); ++r) {
        std::string_view t = runs[r].text;
        size_t start = 0;
        while (true) {
            size_t nl = t.find('\n', start);
            std::string_view piece = t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            // Drops the CR of a CRLF, also when the CR ends one run and the LF begins the next.
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            if (!piece.empty()) shapePiece(piece, r, fonts[r], shaped);
            if (nl == std::string_view::npos) break;
            shaped.units.push_back({r, shaped.glyphs.size(), shaped.glyphs.size(), 0, false, true, false});
            start = nl + 1;
        }
    }

    // Break into lines of unit ranges.
    const auto& units = shaped.units;
    const double W = options.width;
    const bool singleLine = options.maxLines == 1;
    const bool wrap = W > 0 && !singleLine && options.lineBreak != LineBreakMode::Clip;
    std::vector<std::pair<size_t, size_t>> ranges;
    // lastBreak is the last unit that may end the current line; SIZE_MAX means there is none yet.
    size_t lineStart = 0, lastBreak = SIZE_MAX;
    double width = 0;
    bool stopped = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.newline) {
            ranges.push_back({lineStart, i});
            lineStart = i + 1, width = 0, lastBreak = SIZE_MAX;
            if (singleLine) {
                stopped = lineStart < units.size();
                break;
            }
            continue;
        }
        // Blanks may hang over the edge, and i > lineStart leaves at least one unit on a line,
        // however narrow the width. With width 50 and units of 10, "aaa bbb" overflows at the
        // second b; the line ends after the blank, and the first b moves down with it.
        if (wrap && !u.space && width + u.advance > W && i > lineStart) {
            size_t end = i;
            if (options.lineBreak != LineBreakMode::CharWrap && lastBreak != SIZE_MAX && lastBreak >= lineStart)
                end = lastBreak + 1;
            ranges.push_back({lineStart, end});
            while (end < i && units[end].space) ++end;
            lineStart = end, lastBreak = SIZE_MAX, width = 0;
            // The units carried over to the new line already take up room on it.
            for (size_t k = lineStart; k < i; ++k) width += units[k].advance;
        }
        if (u.cjk && i > lineStart) lastBreak = i - 1;
        width += u.advance;
        if (u.space || u.cjk) lastBreak = i;
    }
    // Text ending in a newline gets an empty last line, and empty text one empty range. Testing
    // ranges.empty() first keeps units.back() from being called on an empty list.
    if (!stopped && (lineStart < units.size() || ranges.empty() || units.back().newline))
        ranges.push_back({lineStart, units.size()});

    auto rangeWidth = [&](size_t b, size_t e) {
        while (e > b && units[e - 1].space) --e;  // trailing blanks take no room
        double w = 0;
        for (size_t k = b; k < e; ++k) w += units[k].advance;
        return w;
    };

    // Lines over the limit are dropped; the last one kept is truncated when the mode says so.
    if (options.maxLines > 0 && ranges.size() > size_t(options.maxLines)) {
        ranges.resize(size_t(options.maxLines));
        truncated_ = true;
    }
    if (stopped) truncated_ = true;

    // Per line: the units to show, and where an ellipsis goes.
    struct Placed {
        std::vector<size_t> units;
        size_t ellipsisAt = SIZE_MAX;  // position in `units` before which it goes
        size_t ellipsisRun = 0;
    };
    std::vector<Placed> placed(ranges.size());
    const LineBreakMode mode = options.lineBreak;
    const bool truncates = mode == LineBreakMode::TruncateTail || mode == LineBreakMode::TruncateHead ||
                           mode == LineBreakMode::TruncateMiddle;
    for (size_t l = 0; l < ranges.size(); ++l) {
        auto [b, e] = ranges[l];
        for (size_t k = b; k < e; ++k) placed[l].units.push_back(k);
        bool last = l + 1 == ranges.size();
        // The small tolerance keeps rounding in the sum from truncating a line that just fits.
        bool tooWide = W > 0 && rangeWidth(b, e) > W + 1e-9;
        if (!truncates || !(tooWide || (last && truncated_))) continue;
        truncated_ = true;
        Placed& p = placed[l];
        size_t run = e > b ? units[e > b ? e - 1 : b].run : (b < units.size() ? units[b].run : 0);
        cairo_text_extents_t ext;
        cairo_scaled_font_text_extents(fonts.empty() ? detail::scaledFont(Font{}) : fonts[run], "\xE2\x80\xA6", &ext);
        // Without a width limit the room is practically endless, so only trailing blanks give way
        // to the ellipsis.
        double room = W > 0 ? W - ext.x_advance : 1e300;
        // Units leave from the cut's side with the running width kept: linear in the line.
        double total = 0;
        for (size_t k : p.units) total += units[k].advance;
        // Head and middle truncation apply only when maxLines is 1; otherwise the tail is cut.
        // With room 48 and units of 10, "abc def" loses "def" and then the blank, leaving "abc"
        // and the ellipsis.
        if (mode == LineBreakMode::TruncateTail || !last || !singleLine) {
            while (!p.units.empty() && (total > room || units[p.units.back()].space)) {
                total -= units[p.units.back()].advance;
                p.units.pop_back();
            }
            p.ellipsisAt = p.units.size();
            p.ellipsisRun = p.units.empty() ? run : units[p.units.back()].run;
        } else if (mode == LineBreakMode::TruncateHead) {
            size_t cut = 0;
            while (cut < p.units.size() && total > room) total -= units[p.units[cut++]].advance;
            p.units.erase(p.units.begin(), p.units.begin() + long(cut));
            p.ellipsisAt = 0;
            p.ellipsisRun = p.units.empty() ? run : units[p.units.front()].run;
        } else {
            // The cut grows around the middle, one unit left, then one right, as room asks:
            // units [lo, hi) go.
            const size_t n = p.units.size();
            // With seven units of 10 and room 48, units 2, 3 and 1 go in that order, and the
            // ellipsis lands between units 0 and 4.
            size_t lo = n / 2, hi = n / 2;
            bool fromLeft = true;
            while (hi - lo < n && total > room) {
                if (fromLeft && lo > 0) total -= units[p.units[--lo]].advance;
                else if (hi < n) total -= units[p.units[hi++]].advance;
                else if (lo > 0) total -= units[p.units[--lo]].advance;
                fromLeft = !fromLeft;
            }
            p.units.erase(p.units.begin() + long(lo), p.units.begin() + long(hi));
            const size_t mid = lo;
            p.ellipsisAt = mid;
            // When the cut reaches the end of the line, mid equals the size, so the last unit left
            // lends its font.
            p.ellipsisRun = p.units.empty() ? run : units[p.units[std::min(mid, p.units.size() - 1)]].run;
        }
    }

    // Place glyphs and measure lines.
    double top = 0;
    // Kept from line to line, so an empty line takes its height from the text before it.
    size_t lastRun = 0;
    for (size_t l = 0; l < placed.size(); ++l) {
        Placed& p = placed[l];
        Line line{segments_.size(), 0, 0, top, 0, 0};
        double x = 0, ascent = 0, descent = 0;
        // Turns advances into x positions from the line's start. A segment is continued only
        // within the same line and run, so none spans two lines.
        auto addGlyphs = [&](size_t run, const TextLayout::Glyph* g, size_t n) {
            if (segments_.size() > line.segmentBegin && segments_.back().run == run && segments_.back().glyphEnd == glyphs_.size()) {
                // same run continues
            } else {
                segments_.push_back({run, glyphs_.size(), glyphs_.size()});
            }
            for (size_t k = 0; k < n; ++k) {
                glyphs_.push_back({g[k].index, x, 0});
                x += g[k].x;
            }
            segments_.back().glyphEnd = glyphs_.size();
            cairo_font_extents_t fe;
            cairo_scaled_font_extents(fonts[run], &fe);
            // The largest ascent and descent win separately, so mixed fonts share one baseline
            // without overlapping the next line.
            ascent = std::max(ascent, fe.ascent);
            descent = std::max(descent, fe.descent);
            lastRun = run;
        };
        auto addEllipsis = [&] {
            cairo_glyph_t* g = nullptr;
            int n = 0;
            if (cairo_scaled_font_text_to_glyphs(fonts[p.ellipsisRun], 0, 0, "\xE2\x80\xA6", 3, &g, &n, nullptr, nullptr,
                                                 nullptr) == CAIRO_STATUS_SUCCESS) {
                std::vector<TextLayout::Glyph> eg;
                for (int k = 0; k < n; ++k) {
                    cairo_text_extents_t e;
                    cairo_scaled_font_glyph_extents(fonts[p.ellipsisRun], &g[k], 1, &e);
                    eg.push_back({g[k].index, e.x_advance, 0});
                }
                addGlyphs(p.ellipsisRun, eg.data(), eg.size());
            }
            cairo_glyph_free(g);
        };
        // Trailing blanks are not drawn and take no room.
        while (p.ellipsisAt == SIZE_MAX && !p.units.empty() && units[p.units.back()].space) p.units.pop_back();
        // Goes one step past the last unit, so that an ellipsis at the very end is placed too.
        for (size_t k = 0; k <= p.units.size(); ++k) {
            if (k == p.ellipsisAt && !fonts.empty()) addEllipsis();
            if (k == p.units.size()) break;
            const Unit& u = units[p.units[k]];
            if (u.glyphEnd > u.glyphBegin) addGlyphs(u.run, &shaped.glyphs[u.glyphBegin], u.glyphEnd - u.glyphBegin);
            else lastRun = u.run;
        }
        if (ascent == 0 && descent == 0) {
            // An empty line keeps the height of the font around it.
            TextAttributes a = attributes_.empty() ? TextAttributes{} : attributes_[std::min(lastRun, attributes_.size() - 1)];
            FontMetrics m = metrics(a.font);
            ascent = m.ascent, descent = m.descent;
        }
        line.segmentEnd = segments_.size();
        line.width = x;
        line.baseline = top + ascent;
        line.height = ascent + descent;
        lines_.push_back(line);
        top += line.height;
        size_.width = std::max(size_.width, x);
    }
    size_.height = top;
    // Without runs the loop above still placed one empty line; removing it gives empty text no
    // height.
    if (runs.empty()) {
        lines_.clear();
        size_ = {};
    }
}

}  // namespace kit
