// The face, plate and LED configuration pages and the plate entry of the settings form.
#include <cstring>

#include "ui/settings/DetailTableViewController.h"

std::optional<std::string> DetailTableViewController::getHttpValue(const std::string& key) const {
    const ZKV::_tagZKV_StringLinkList* node = isLPRConfig ? lprConfig.pHttpData : frConfig.pHttpData;
    const std::string needle = key + "=";
    for (; node; node = node->pNext) {
        if (!node->pText) continue;
        const char* at = strcasestr(node->pText, needle.c_str());
        if (at) return std::string(at + needle.size());
    }
    return std::nullopt;
}
