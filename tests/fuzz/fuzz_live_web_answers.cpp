// Arbitrary text as the live view's web pages answer it (the font page's byte list, the
// home-automation page's size and close answers) and as user text put into their statements:
// every answer is read without a fault into a result of the documented form, and a statement
// keeps the text inside its one literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "live/view/WebViewRules.h"

namespace {

// The statement "title='...';" holds one literal: no line end, and every quote escaped.
void checkLiteral(const std::string& statement) {
    const std::string head = "title='";
    if (statement.compare(0, head.size(), head) != 0 || statement.size() < head.size() + 2) std::abort();
    const std::string body = statement.substr(head.size(), statement.size() - head.size() - 2);
    if (statement.compare(statement.size() - 2, 2, "';") != 0) std::abort();
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\n' || c == '\r') std::abort();
        if (c == '\\') {
            if (++i == body.size()) std::abort();  // a trailing backslash would eat the quote
            continue;
        }
        if (c == '\'' || c == '"') std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const liveview::FontAnswer font = liveview::parseFontAnswer(text);
    size_t commas = 0;
    for (char c : text) commas += c == ',';
    switch (font.kind) {
    case liveview::FontAnswer::Pending:
        if (!text.empty()) std::abort();
        break;
    case liveview::FontAnswer::Bytes:
        if (font.bytes.size() != commas + 1) std::abort();
        break;
    case liveview::FontAnswer::Malformed:
        if (!font.bytes.empty()) std::abort();
        break;
    }
    const int width = liveview::pageSizeAnswer(text, 320);
    if (width != 320) {
        if (width <= 0 || width > 10000 || text.empty()) std::abort();
        for (char c : text)
            if (c < '0' || c > '9') std::abort();
    }
    if (liveview::isCloseAnswer(text) && text.size() != 4) std::abort();
    checkLiteral(liveview::fontTitleStatement(text));
    return 0;
}
