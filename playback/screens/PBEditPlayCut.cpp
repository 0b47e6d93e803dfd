/*
 * Gives each clip export a numbered folder of its own, builds the transcoder's request, and
 * afterwards either gathers the written clips under list names or empties the folder and picks the
 * failure text. A folder stays held while a copy of its Hold lives; handing one over stores such a
 * copy until the host reports that it has finished. One mutex guards the folder number and both
 * collections, and dropping the last copy takes that mutex too, so this must never happen while it
 * is locked.
 */
#include "playback/screens/PBEditPlayCut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "compat/FolderHold.h"
#include "compat/Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMov = ".mov";
constexpr int kMinDiskMB = 50;

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Keeps empty parts, so join with the same separator restores the text exactly: "a__b" gives "a",
// "" and "b". An empty text gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

std::string join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// name, name_1, name_2, ...: the k-th name of a clip list.
std::string listName(const std::string& name, int k) { return k == 0 ? name : name + "_" + std::to_string(k); }

}  // namespace

// Shared by the copies of a Hold; the last one to go runs the destructor. Its body runs before the
// members are destroyed, so the folder leaves `held_` while the folder lock still stands, and
// begin() keeps passing it over until both are gone.
struct TranscodeExports::Hold::Token {
    TranscodeExports* owner;
    fs::path dir;
    compat::FolderHold lock;
    ~Token() { owner->release(dir); }
};

TranscodeExports& TranscodeExports::shared() {
    static TranscodeExports* exports = new TranscodeExports;  // threads may hold folders until exit
    return *exports;
}

fs::path TranscodeExports::root(const fs::path& documents) { return documents / "Transcode"; }

// The mutex stays locked from choosing the number to taking the folder lock, so clearIdle cannot
// remove a folder that was just made but is not yet held. Numbers only go up; a number that fails
// is skipped, and after 1000 tries the result is none.
std::optional<TranscodeExports::Hold> TranscodeExports::begin(const fs::path& documents) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(root(documents), ec);
    for (int tries = 0; tries < 1000; ++tries) {
        const fs::path dir = root(documents) / std::to_string(++next_);
        if (held_.count(dir) || compat::folderHeld(dir)) continue;
        // A folder nobody holds (left by an earlier run) is reused emptied.
        fs::remove_all(dir, ec);
        // Also false when the directory still exists, so a folder that could not be removed is
        // passed over instead of being used with old files in it.
        if (!fs::create_directory(dir, ec)) continue;
        auto folderLock = compat::FolderHold::acquire(dir);
        if (!folderLock) continue;
        held_.insert(dir);
        Hold hold;
        hold.dir_ = dir;
        hold.token_ = std::shared_ptr<Hold::Token>(new Hold::Token{this, dir, std::move(*folderLock)});
        return hold;
    }
    vm_log_error("TranscodeExports: no export folder under %s", root(documents).c_str());
    return std::nullopt;
}

void TranscodeExports::release(const fs::path& dir) {
    std::lock_guard lock(mutex_);
    held_.erase(dir);
}

void TranscodeExports::handOver(const Hold& hold) {
    std::lock_guard lock(mutex_);
    // The stored copy keeps the folder held after the caller drops its own. Handing over the same
    // folder again replaces the entry, and the caller's copy keeps the token alive meanwhile, so
    // release() is not entered under this lock.
    handed_.insert_or_assign(hold.dir(), hold);
}

void TranscodeExports::hostFinished(const fs::path& dir) {
    std::optional<Hold> last;  // released outside the lock: its token takes the lock too
    {
        std::lock_guard lock(mutex_);
        auto it = handed_.find(dir);
        // An unknown folder, or a second report for the same one, changes nothing.
        if (it == handed_.end()) return;
        last = std::move(it->second);
        handed_.erase(it);
    }
}

size_t TranscodeExports::handedOver() const {
    std::lock_guard lock(mutex_);
    return handed_.size();
}

// Asks the folder lock and not `held_`, so it needs no mutex.
bool TranscodeExports::held(const fs::path& dir) const { return compat::folderHeld(dir); }

size_t TranscodeExports::inFlight() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

size_t TranscodeExports::clearIdle(const fs::path& documents) {
    std::lock_guard lock(mutex_);  // no folder is made and held half-way meanwhile
    return compat::removeFoldersNotHeld(root(documents));
}

// Skips the first two characters whatever they are and reads the rest: "CH12" gives 12, while
// "CH", "CH1a" and an absent text give 1. The nine-digit limit keeps atoi within int.
int pbTranscodeChannel(const std::optional<std::string>& text) {
    if (!text || text->size() <= 2) return 1;
    const std::string digits = text->substr(2);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 1;
    return std::atoi(digits.c_str());
}

std::string pbClipBaseName(const std::string& fileName) {
    std::string name = fileName;
    // Searches from the start again after each removal, so an ending formed by joining the remains
    // goes as well: "a.z.zkvkv" becomes "a.zkv" and then "a".
    for (size_t at; (at = name.find(".zkv")) != std::string::npos;) name.erase(at, 4);
    return name;
}

PBDictionary pbTranscodeRequest(const PBTranscodeRequestInput& in) {
    std::string out = in.fileName;
    // Only the last ".zkv" is replaced, so "7.zkv" is written as "7.mov"; a name without it is
    // kept unchanged.
    if (const size_t at = out.rfind(".zkv"); at != std::string::npos) out.replace(at, 4, kMov);
    // Whole seconds, both ends rounded down: 12.9 becomes "12".
    auto seconds = [](double t) { return std::to_string(int64_t(std::floor(t))); };
    return {
        {"Transcode_ZKV_File", in.bkPlaybackPath + "/" + in.fileName},
        {"Transcode_Output_File", (in.exportDir / out).string()},
        {"Transcode_CH", std::to_string(pbTranscodeChannel(in.channelText))},
        {"Transcode_Start_Time", seconds(in.head)},
        {"Transcode_End_Time", seconds(in.tail)},
        {"Transcode_Min_Disk_Size", std::to_string(kMinDiskMB)},
        {"Transcode_Max_File_Size", std::to_string(in.maxFileSize)},
    };
}

// Returns names without ".mov". With `keepsChannel` it only looks up what is there; otherwise it
// renames the files in `dir` first and then reads the resulting list back.
std::vector<std::string> pbGatherClipNames(const fs::path& dir, const std::string& name,
                                           const std::string& channelText, bool keepsChannel) {
    std::vector<std::string> names;
    if (name.empty()) return names;
    if (keepsChannel) {
        const std::string base = name + "_" + channelText;
        if (!fileExists(dir / (base + kMov))) return names;
        names.push_back(base);
        // Numbered clips are taken up to the first gap: with _1 and _3 present, only _1 is listed.
        for (int k = 1; fileExists(dir / (base + "_" + std::to_string(k) + kMov)); ++k)
            names.push_back(base + "_" + std::to_string(k));
        return names;
    }
    // Take the channel part out of each name, in a fixed order.
    std::vector<std::string> stems;
    std::error_code ec;
    // All names are collected before any rename, because changing a directory while iterating it
    // may or may not show the changed entries. Sorting then makes the outcome independent of
    // directory order.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, kMov) != 0 || file.rfind(name, 0) != 0) continue;
        stems.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(stems.begin(), stems.end());
    for (const std::string& stem : stems) {
        std::vector<std::string> parts = split(stem, '_');
        if (parts.size() <= 1) continue;
        // Drops the first part that starts with "CH": "7_CH2_1" becomes "7_1". Stems without such
        // a part keep their name.
        const auto ch = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return p.rfind("CH", 0) == 0; });
        if (ch == parts.end()) continue;
        parts.erase(ch);
        std::string target = join(parts, '_');
        // A rename may silently replace an existing file, so a taken target must be changed first.
        // With "7_CH1" and "7_CH2", the first becomes "7" and the second "7_1".
        if (fileExists(dir / (target + kMov))) {
            // Two clips onto one name: this one takes the first free name of the list.
            int k = 0;
            while (fileExists(dir / (listName(name, k) + kMov))) ++k;
            vm_log("pbGatherClipNames: %s%s taken, %s%s kept as %s%s", target.c_str(), kMov, stem.c_str(), kMov,
                   listName(name, k).c_str(), kMov);
            target = listName(name, k);
        }
        std::error_code mec;
        fs::rename(dir / (stem + kMov), dir / (target + kMov), mec);
        if (mec) vm_log_error("pbGatherClipNames: %s not renamed: %s", stem.c_str(), mec.message().c_str());
    }
    // Read back from the disk, so a clip whose rename failed is not listed under a name it does
    // not have. The list ends at the first missing number.
    for (int k = 0; fileExists(dir / (listName(name, k) + kMov)); ++k) names.push_back(listName(name, k));
    return names;
}

int pbCutFailureText(const std::string& failure, const fs::path& dir, int minDiskMB) {
    if (failure == "DISK_FULL") return 32;
    std::error_code ec;
    const fs::space_info space = fs::space(dir, ec);
    // A negative minimum is raised to 0, since converting it to unsigned would make it huge. When
    // the free space cannot be read, the general text 10 is returned.
    if (!ec && space.available < uintmax_t(std::max(minDiskMB, 0)) * 1024 * 1024) return 32;
    return 10;
}

int pbFailedCut(const std::string& failure, const TranscodeExports::Hold& hold, int minDiskMB) {
    // Must come before the removal: deleting the partial files frees space and could turn a full
    // disk's 32 into 10.
    const int text = pbCutFailureText(failure, hold.dir(), minDiskMB);
    std::error_code ec;
    // Empties the folder but leaves the folder itself, which the caller's Hold still covers.
    for (const auto& entry : fs::directory_iterator(hold.dir(), ec)) {
        std::error_code rec;
        fs::remove_all(entry.path(), rec);
    }
    return text;
}
