/*
 * Folds UTF-8 text through ICU and searches names byte by byte; the caller folds the search text
 * beforehand, while the name is folded on each call.
 */
#include "ui/home/NameFilter.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace home {

std::string foldCase(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool nameContainsFolded(std::string_view name, std::string_view foldedText) {
    if (foldedText.empty()) return true;
    return foldCase(name).find(foldedText) != std::string::npos;
}

}  // namespace home
