// Arbitrary bytes into the helpers that read outside text: the URL-safe Base64 decoder, the
// tokenizer and the resolution list matcher. Each must stay inside its buffers and end.
#include "compat/helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void fuzzDecode(const std::string& text) {
    // Small and large capacities; the result never exceeds the capacity.
    for (int capacity : {0, 1, 3, 7, static_cast<int>(text.size())}) {
        std::vector<unsigned char> out(static_cast<size_t>(capacity));
        const int n = safe_base64_decode(text.c_str(), out.data(), capacity);
        if (n > capacity || n < -1) std::abort();
    }
    // Whatever decodes, encodes again.
    std::vector<unsigned char> bytes(text.size() + 3);
    const int n = safe_base64_decode(text.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    if (n < 0) std::abort();  // 3/4 of the text always fits
    std::vector<char> again(4 * ((n + 2) / 3) + 1);
    if (safe_base64_encode(bytes.data(), n, again.data(), static_cast<int>(again.size())) != 1) std::abort();
}

void fuzzTokens(std::string text, const std::string& separators) {
    const char* end = text.c_str() + text.size();
    char* state = nullptr;
    for (char* t = next_token(text.data(), separators.c_str(), &state); t;
         t = next_token(nullptr, separators.c_str(), &state)) {
        if (*t == '\0' || t >= end || std::strchr(separators.c_str(), *t)) std::abort();  // never an empty token
    }
    if (state) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Up to the first NUL byte the input is the text; the next up-to-8 bytes are separators,
    // and the first byte picks a resolution code.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, input.find('\0'));
    std::string separators = text.size() < input.size() ? input.substr(text.size() + 1, 8) : ",";
    separators = separators.substr(0, separators.find('\0'));

    fuzzDecode(text);
    fuzzTokens(text, separators);
    const int code = size ? data[0] % 22 - 1 : 0;
    const int found = resolution_list_contains(code, text.c_str());
    if (found != 0 && found != 1) std::abort();
    return 0;
}
