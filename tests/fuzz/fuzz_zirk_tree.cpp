// Arbitrary bytes as a device's image-settings keys ("key=value" lines, built into a tree by the
// capability parser), then the menu's walks over that tree: categories, pages, the controls'
// items, option menus and the reset. After a reset nothing is left to reset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "device/CGICommand.h"
#include "live/controls/ZirkRules.h"

using namespace livecontrols;

namespace {

// Visits every node once (children and option menus), marking some as changed.
void walk(ZirkItem* first, uint8_t seed, int depth) {
    if (depth > 64) return;
    for (ZirkItem* item = first; item; item = item->pNext) {
        (void)zirkPageItems(item);
        for (int tag = 0; tag < 256; tag += 37) (void)validZirkItem(item, tag);
        if (item->type == kZirkList) (void)zirkOptionMenu(item);
        zirkModified(*item) = (seed + depth) & 1;
        item->iValue ^= seed & 3;
        walk(item->pChild, uint8_t(seed * 5 + 1), depth + 1);
        walk(item->pOption, uint8_t(seed * 3 + 2), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    auto cap = std::make_unique<ZKV::_tagZKV_Capability>();
    CGICommand cmd;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t eq = line.find('=');
        const std::string key = "Zirk.CH1." + std::string(line.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
        cmd.ParseCapabilityCGI2(key.c_str(), value.c_str(), cap.get());
    }
    ZirkItem* root = cap->ch[0].zirk.pItem;
    for (int category = 0; category < 6; ++category) (void)zirkPageItems(findZirkCategory(root, category));
    walk(root, size ? data[0] : 0, 0);
    (void)zirkResetDataString(root);
    recursiveResetZirkValue(root);
    if (!zirkResetDataString(root).empty()) std::abort();
    ZKV::freeCapabilityRecord(cap.get());
    return 0;
}
