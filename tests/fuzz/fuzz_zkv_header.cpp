// Arbitrary bytes as the start of a recording file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "stream/readers/ZkvHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto h = ZKV::parseZkvMainHeader(std::span<const uint8_t>(data, size));
    if (!h) {
        // A refusal is only right for input shorter than the main header; from kZkvMainHeaderSize
        // bytes on, the parser must return a header whatever the bytes hold.
        if (size >= ZKV::kZkvMainHeaderSize) std::abort();
        return 0;
    }
    if (h->text && h->text->size() > size) std::abort();
    if (h->productTag.size() > 4 || h->userName.size() > 16) std::abort();
    return 0;
}
