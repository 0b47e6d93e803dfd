/*
 * Keeps the channel titles of device entries in one JSON file, as an object per entry with members
 * such as "ch1" and "ch2". The constructor loads the whole file into a dictionary; readItemTitle
 * copies titles from there into entries, while writeItemTitle and removeItem change the dictionary
 * and bring the file into line before they return. These three methods hold the lock while they
 * use the dictionary.
 */
#include "app/JSONFileObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "compat/Log.h"

namespace {

constexpr const char* kItemPrefix = "item_";
constexpr size_t kTitleMax = 63;  // bytes of a title row, less the terminating zero

std::string memberKey(const AddrItem& entry) { return kItemPrefix + entry.uuid(); }

// `text` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // text[end] is the first byte dropped, so a continuation byte there means the cut splits a
    // character. With max 63 and a three-byte character at bytes 62 to 64, end steps back to 62
    // and the whole character goes.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string rowTitle(const app::_tagDVRCamera& row) {
    return std::string(row.title, strnlen(row.title, kTitleMax));
}

}  // namespace

JSONFileObject::JSONFileObject(std::string directory, std::string fileName)
    : path_(directory.empty() ? fileName : directory + "/" + fileName) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::ostringstream content;
    content << in.rdbuf();
    in.close();
    compat::JsonError error;
    std::optional<compat::JsonValue> value = compat::parseJson(content.str(), {}, &error);
    if (value && value->isObject()) {
        dictionary_ = std::move(*value->asObject());
        bDataValid_ = true;
        return;
    }
    // The dictionary stays empty after a failed parse, so a later write starts a new file.
    vm_log_warning("???JSONFileObject: %s is not a JSON object (%s at %zu); deleted", path_.c_str(),
                   value ? "not an object" : error.message.c_str(), error.offset);
    std::remove(path_.c_str());
}

void JSONFileObject::readItemTitle(const std::vector<std::shared_ptr<AddrItem>>& list) {
    // For entries sharing a uuid, emplace keeps the first. The raw pointers hold because the
    // caller's list owns the entries throughout.
    std::map<std::string, AddrItem*, std::less<>> firstByUUID;
    for (const auto& entry : list)
        if (entry) firstByUUID.emplace(entry->uuid(), entry.get());

    std::lock_guard guard(lock_);
    for (const auto& [key, value] : dictionary_) {
        const size_t underscore = key.find('_');
        if (underscore == std::string::npos || key.compare(0, underscore, "item") != 0) continue;
        auto found = firstByUUID.find(std::string_view(key).substr(underscore + 1));
        if (found == firstByUUID.end() || !value.isObject()) continue;
        auto table = app::newDVRCameraTable();
        for (int n = 1; n <= app::kDVRCameraRows; ++n) {
            const compat::JsonValue* title = value.find("ch" + std::to_string(n));
            if (!title || !title->isString()) continue;
            const std::string text = cutUtf8(*title->asString(), kTitleMax);
            // No terminator is copied; the row's remaining bytes must already be zero in the new
            // table.
            std::memcpy((*table)[n - 1].title, text.data(), text.size());
        }
        found->second->setPDVRCamera(std::move(table));
    }
}

void JSONFileObject::writeItemTitle(const AddrItem& entry) {
    const std::shared_ptr<const app::DVRCameraTable> table = entry.pDVRCamera();
    if (!table) return;
    const int channels = std::min<int>(entry.videoSupportCH, app::kDVRCameraRows);
    compat::JsonObject titles;
    for (int n = 1; n <= channels; ++n) {
        std::string title = rowTitle((*table)[n - 1]);
        // Untitled channels are left out, but numbers don't shift: titles on channels 1 and 3 give
        // "ch1" and "ch3".
        if (!title.empty()) titles.emplace("ch" + std::to_string(n), std::move(title));
    }
    std::lock_guard guard(lock_);
    // Replaces the entry's whole object, so a title since emptied disappears from the file too.
    dictionary_.insert_or_assign(memberKey(entry), compat::JsonValue(std::move(titles)));
    const bool written = writeFileLocked();
    vm_log("writeItemTitle Write JSON File=%d", written ? 1 : 0);
}

void JSONFileObject::removeItem(const AddrItem& entry) {
    std::lock_guard guard(lock_);
    auto found = dictionary_.find(memberKey(entry));
    if (found == dictionary_.end()) return;
    dictionary_.erase(found);
    // When the last entry goes, the file is deleted rather than rewritten as an empty object.
    if (dictionary_.empty()) {
        std::remove(path_.c_str());
        return;
    }
    const bool written = writeFileLocked();
    vm_log("removeItem Write JSON File=%d", written ? 1 : 0);
}

// The caller must hold lock_, as the whole dictionary is serialised here.
bool JSONFileObject::writeFileLocked() {
    const std::string text = compat::writeJson(compat::JsonValue(dictionary_), 2);
    // Channel titles are the owner's alone, like the databases beside them (mkstemps' 0600).
    const bool ok = writeFileAtomically(path_, [&](FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
               ::fsync(::fileno(file)) == 0;
    });
    if (!ok) vm_log_error("???JSONFileObject: cannot write %s: %s", path_.c_str(), std::strerror(errno));
    return ok;
}
