/*
 * Turns a face and a size into a cairo scaled font and measures text with it. A process-wide cache
 * opens each face on first use and keeps one scaled font per face and rounded size; the two
 * scaledFont functions lead into it. Line metrics and single-line widths ask cairo directly, while
 * wrapped sizes go through TextLayout. Requested names are reduced to one of six faces by
 * substring search.
 */
#include "kit/Font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "compat/Log.h"
#include "kit/Text.h"
#include "kit/detail/Fonts.h"

namespace kit {

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Indexed by the numeric value of Font::Face, so the order must follow that enum. A new face needs
// its file at the matching position here and a larger faces_ array.
constexpr std::array<const char*, 6> kFaceFiles = {
    "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
    "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
};

class FontCache {
public:
    static FontCache& shared() {
        static FontCache* cache = new FontCache;  // never destroyed: fonts may be used until exit
        return *cache;
    }

    // The face fills the key's upper bits and the size in 64ths the lower 32: size 13.33 gives
    // 853, so the font is made at 853 / 64 = 13.328125. Sizes below 0.5, zero and negatives
    // included, become 0.5 (32). The cache keeps its reference to the returned font, so callers
    // must not destroy it.
    cairo_scaled_font_t* scaled(Font::Face fontFace, double fontSize) {
        // Sizes are kept to 1/64 point, rounded down so that shrunk text never outgrows its room.
        long key = long(fontFace) << 32 | long(std::floor(std::max(fontSize, 0.5) * 64 + 1e-6));
        std::lock_guard lock(mutex_);
        auto it = scaled_.find(key);
        if (it != scaled_.end()) return it->second;
        cairo_font_face_t* face = faceLocked(fontFace);
        cairo_matrix_t fontMatrix, ctm;
        // Taken back from the key rather than from fontSize, so that all requests sharing a key
        // get the same font, whichever came first.
        double size = double(key & 0xFFFFFFFF) / 64;
        cairo_matrix_init_scale(&fontMatrix, size, size);
        cairo_matrix_init_identity(&ctm);
        cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fontMatrix, &ctm, options_);
        scaled_.emplace(key, sf);
        return sf;
    }

private:
    FontCache() {
        options_ = cairo_font_options_create();
        // Outlines unhinted and metrics unrounded: the same picture on every machine and scale.
        cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }

    // Needs mutex_ held, as it fills faces_. A fallback face fills the slot too, so a file that
    // failed to load is not tried again and its warning is logged once.
    cairo_font_face_t* faceLocked(Font::Face f) {
        auto& slot = faces_[size_t(f)];
        if (slot) return slot;
        std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + kFaceFiles[size_t(f)];
        FT_Face ft = nullptr;
        if (library_ && FT_New_Face(library_, path.c_str(), 0, &ft) == 0) {
            // Cairo does not take over ft, which must outlive the cairo face; neither is released,
            // since the cache lasts until exit.
            slot = cairo_ft_font_face_create_for_ft_face(ft, 0);
        } else {
            vm_log_warning("???Font file %s missing; using the system's %s font", path.c_str(),
                           f >= Font::Face::Serif ? "serif" : "sans");
            bool bold = f == Font::Face::SansBold || f == Font::Face::MonoBold || f == Font::Face::SerifBold;
            const char* family = f == Font::Face::Mono || f == Font::Face::MonoBold ? "monospace"
                                 : f >= Font::Face::Serif                         ? "serif"
                                                                                  : "sans-serif";
            slot = cairo_toy_font_face_create(family, CAIRO_FONT_SLANT_NORMAL,
                                              bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        }
        return slot;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    std::array<cairo_font_face_t*, 6> faces_{};
    std::map<long, cairo_scaled_font_t*> scaled_;
};

}  // namespace

namespace detail {
cairo_scaled_font_t* scaledFont(const Font& font) { return FontCache::shared().scaled(font.face, font.size); }
cairo_scaled_font_t* scaledFont(Font::Face face, double size) { return FontCache::shared().scaled(face, size); }
}  // namespace detail

Font Font::named(std::string_view name, double size) {
    // The search is case-sensitive, hence "Semibold" beside "Bold". Mono is tested before serif
    // and wins when a name matches both; a name matching neither is sans.
    bool bold = contains(name, "Bold") || contains(name, "Medium") || contains(name, "Semibold") ||
                contains(name, "Heavy") || contains(name, "Black");
    bool mono = contains(name, "Courier") || contains(name, "Menlo") || contains(name, "Mono");
    bool serif = contains(name, "Georgia") || contains(name, "Times") || contains(name, "Serif");
    Face face = mono ? (bold ? Face::MonoBold : Face::Mono)
                : serif ? (bold ? Face::SerifBold : Face::Serif)
                        : (bold ? Face::SansBold : Face::Sans);
    return {face, size, std::string(name)};
}

FontMetrics metrics(const Font& font) {
    cairo_font_extents_t e;
    cairo_scaled_font_extents(detail::scaledFont(font), &e);
    // The line height is ascent plus descent alone; cairo's own height field, which can include
    // extra spacing, is left out.
    return {e.ascent, e.descent, e.ascent + e.descent};
}

double textWidth(std::string_view text, const Font& font) {
    std::string line;
    line.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') line += c;
    // Cairo puts a scaled font into a lasting error state on invalid UTF-8, and this font is
    // shared through the cache, so one bad string would spoil later measurements too.
    if (!detail::isValidUtf8(line)) line = detail::validUtf8(line);
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(detail::scaledFont(font), line.c_str(), &e);
    // The advance, not the inked width, so leading and trailing spaces count.
    return e.x_advance;
}

Size measureText(std::string_view text, const Font& font, double maxWidth, int maxLines) {
    TextLayout layout;
    TextLayoutOptions options;
    options.width = maxWidth;
    options.maxLines = maxLines;
    layout.layout(AttributedText(std::string(text), TextAttributes{font}), options);
    return layout.size();
}

}  // namespace kit
