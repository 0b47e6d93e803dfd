// Arbitrary text into the display-mask list helpers, which read device and panel texts: each
// must stay inside its buffers, end, and keep its bound on the record list.
#include "decode/view/DisplayMask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is two texts split at the first NUL; the first bytes pick a channel and a mask.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string a = input.substr(0, cut);
    const std::string b = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const int ch = size ? int(data[0]) - 64 : 0;
    uint32_t mask = 0;
    for (size_t i = 0; i < size && i < 4; ++i) mask = mask << 8 | data[i];

    (void)decode::charArrayHasValue(a, ch);
    (void)decode::validInCharList(a, ch);
    const int shared = decode::intersectionForTwoCharArray(a, b);
    if (shared < 0 || size_t(shared) > a.size()) std::abort();
    std::string copy = b;
    if (decode::compareTwoStrAndUpdate(a, copy, true) != (a == b) || copy != a) std::abort();

    std::string list = a;
    const bool grew = decode::handleRecordFor36CH(list, uint64_t(mask) << 32 | mask);
    if (grew && list.size() > decode::kChannelListMax) std::abort();
    if (!grew && list != a) std::abort();

    const std::string play = decode::cutModeToPlayString(mask, ch & 1, ch & 0x3F);
    if (play.empty()) std::abort();
    (void)decode::channelInCutMode(mask, ch, 36);
    (void)decode::cellOfTile(mask, ch, 16, ch & 1, 64);
    return 0;
}
