/*
 * Stores records as JSON files under root_, in one folder per record type, with both folder and
 * file names made by fileNameOf. The synchronous methods do the work on the calling thread; the
 * asynchronous ones queue the same calls on queue_ and post the outcome to the main run loop.
 * Saves and removals hold writeLock_ from the directory scan in typeOfName to the change on disk,
 * since that scan is what keeps a name unique across types. Queries take no lock and allow for
 * files that vanish between listing and reading.
 */
#include "kit/CloudRecordStore.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "compat/Log.h"
#include "kit/PhotoLibrary.h"
#include "kit/RunLoop.h"
#include "kit/detail/PrivateFiles.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

constexpr const char* kSuffix = ".json";

// Returns false so a caller can report and give up in one statement; a null error just drops the
// message.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// A name as a file name: letters, digits, '-' and '_' stand; every other byte is %XX, so no
// name can climb out of the store or hide as a dot file.
std::string fileNameOf(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: std::isalnum is undefined for negative values other than EOF, and
    // c >> 4 has to stay within 0 to 15 to index hex.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // '%' is itself escaped (as %25), so two different names cannot encode alike. For
            // example, "a/b.c" becomes "a%2Fb%2Ec".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool checkName(const char* what, const std::string& name, std::string* error) {
    if (name.empty()) return fail(error, std::string("no ") + what);
    // The limit counts bytes before escaping. At worst 80 bytes grow to 240, and the suffix makes
    // 245, which still fits the 255 bytes that common file systems allow a file name.
    if (name.size() > CloudRecordStore::kMaxNameBytes)
        return fail(error, std::string(what) + " longer than " + std::to_string(CloudRecordStore::kMaxNameBytes) + " bytes");
    return true;
}

bool makePrivateFolder(const fs::path& folder, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories also returns false for a folder that already exists, so success is judged
    // by what is there afterwards. A plain file of that name fails here.
    if (!fs::is_directory(folder, ec)) return fail(error, "cannot make " + folder.string());
    // Set on every call, so a folder that was created earlier with wider access is narrowed again.
    fs::permissions(folder, fs::perms::owner_all, ec);
    if (ec) return fail(error, "cannot keep " + folder.string() + " private: " + ec.message());
    return true;
}

std::optional<CloudRecord> readRecord(const fs::path& file, std::string* error) {
    detail::FileError why;
    auto text = detail::readPrivateFile(file, CloudRecordStore::kMaxRecordBytes, &why);
    if (!text) {
        fail(error, "record " + file.string() + " unreadable: " + why.message);
        return std::nullopt;
    }
    compat::JsonError jsonError;
    auto value = compat::parseJson(*text, {}, &jsonError);
    const compat::JsonValue* type = value ? value->find("recordType") : nullptr;
    const compat::JsonValue* name = value ? value->find("recordName") : nullptr;
    const compat::JsonValue* fields = value ? value->find("fields") : nullptr;
    if (!value) {
        fail(error, "record " + file.string() + " corrupt: " + jsonError.message + " at byte " +
                        std::to_string(jsonError.offset));
        return std::nullopt;
    }
    // Past this check the three pointers and the string and object values behind them are
    // non-null, which the dereferences below depend on.
    if (!type || !type->asString() || !name || !name->asString() || !fields || !fields->asObject()) {
        fail(error, "record " + file.string() + " corrupt: no record type, name or fields");
        return std::nullopt;
    }
    // A file holding another record than its name says is not trusted either.
    if (fileNameOf(*name->asString()) + kSuffix != file.filename().string() ||
        fileNameOf(*type->asString()) != file.parent_path().filename().string()) {
        fail(error, "record " + file.string() + " corrupt: it names another record");
        return std::nullopt;
    }
    return CloudRecord{*type->asString(), *name->asString(), *fields->asObject()};
}

}  // namespace

CloudRecordStore::CloudRecordStore(fs::path root) : root_(std::move(root)) {}

// Queued tasks use this. queue_ is declared last and so destroyed first, while root_ and
// writeLock_ still exist.
CloudRecordStore::~CloudRecordStore() { queue_.cancelAllOperations(); }

fs::path CloudRecordStore::defaultRoot() { return PhotoLibrary::defaultRoot().parent_path() / "CloudRecords"; }

CloudAccountStatus CloudRecordStore::accountStatusNow(std::string* error) const {
    // Asking for the status has a side effect: it creates root_ if it is missing.
    if (!makePrivateFolder(root_, error)) return CloudAccountStatus::CouldNotDetermine;
    // Adding or removing entries in a folder takes both write and search permission, hence the two
    // flags.
    if (::access(root_.c_str(), W_OK | X_OK) != 0) {
        fail(error, root_.string() + ": " + std::strerror(errno));
        return CloudAccountStatus::CouldNotDetermine;
    }
    return CloudAccountStatus::Available;
}

std::optional<std::vector<CloudRecord>> CloudRecordStore::queryNow(const std::string& recordType,
                                                                   std::string* error) const {
    if (!checkName("record type", recordType, error)) return std::nullopt;
    const fs::path folder = root_ / fileNameOf(recordType);
    std::vector<CloudRecord> records;
    std::error_code ec;
    // A type that was never saved has no folder, which gives an empty list and not an error.
    if (!fs::exists(folder, ec)) return records;
    std::vector<fs::path> files;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Dot files are saves under way.
        if (name.empty() || name[0] == '.') continue;
        files.push_back(it->path());
    }
    // A failing increment ends the loop with ec set, so a listing cut short is reported here
    // instead of passing for a complete one.
    if (ec) {
        fail(error, "cannot list " + folder.string() + ": " + ec.message());
        return std::nullopt;
    }
    for (const fs::path& file : files) {
        auto record = readRecord(file, error);
        // Removed since listed: no longer part of the answer.
        if (!record && !fs::exists(file, ec)) continue;
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    // Directory order is unspecified. The sort uses the real record name, not the escaped file
    // name.
    std::sort(records.begin(), records.end(),
              [](const CloudRecord& a, const CloudRecord& b) { return a.recordName < b.recordName; });
    return records;
}

// Probes each type folder for the name's file and returns the first folder that has it. Both
// callers hold writeLock_, so the answer stays true until they act on it.
std::optional<fs::path> CloudRecordStore::typeOfName(const std::string& recordName) const {
    std::error_code ec;
    const std::string file = fileNameOf(recordName) + kSuffix;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && fs::exists(it->path() / file, ec)) return it->path();
    return std::nullopt;
}

bool CloudRecordStore::saveNow(const CloudRecord& record, std::string* error) {
    if (!checkName("record type", record.recordType, error) || !checkName("record name", record.recordName, error))
        return false;
    // The text is built and measured before the lock is taken, so other writers wait only for the
    // disk work. The size limit is the one readRecord applies, so an oversized record is refused
    // now and not at the next query.
    const std::string text = compat::writeJson(compat::JsonObject{
        {"recordType", record.recordType}, {"recordName", record.recordName}, {"fields", record.fields}});
    if (text.size() > kMaxRecordBytes) return fail(error, "record " + record.recordName + " too large");

    std::lock_guard lock(writeLock_);
    const fs::path folder = root_ / fileNameOf(record.recordType);
    // Finding the name in its own type's folder is fine: the save then replaces that record.
    if (auto other = typeOfName(record.recordName); other && other->filename() != folder.filename())
        return fail(error, "record name " + record.recordName + " is taken by another record type");
    // makePrivateFolder sets the mode of the last folder in its path alone, so root_ needs a call
    // of its own.
    if (!makePrivateFolder(root_, error) || !makePrivateFolder(folder, error)) return false;
    detail::FileError why;
    if (!detail::writePrivateFile(folder / (fileNameOf(record.recordName) + kSuffix), text, true, &why))
        return fail(error, "record " + record.recordName + " not saved: " + why.message);
    return true;
}

bool CloudRecordStore::removeNow(const std::string& recordName, std::string* error) {
    if (!checkName("record name", recordName, error)) return false;
    // Covers lookup and unlink together, so no other thread using this store can remove the record
    // or save the name elsewhere in between.
    std::lock_guard lock(writeLock_);
    auto folder = typeOfName(recordName);
    if (!folder) return fail(error, "no record " + recordName);
    const fs::path file = *folder / (fileNameOf(recordName) + kSuffix);
    if (::unlink(file.c_str()) != 0) return fail(error, "record " + recordName + " not removed: " + std::strerror(errno));
    return true;
}

void CloudRecordStore::accountStatus(std::function<void(CloudAccountStatus, const std::string&)> completion) {
    queue_.addOperation([this, completion = std::move(completion)] {
        std::string error;
        const CloudAccountStatus status = accountStatusNow(&error);
        if (!error.empty()) vm_log_warning("CloudRecordStore: no account: %s", error.c_str());
        // This closure holds copies and not this, so it can still run after the store is
        // destroyed.
        runOnMain([completion, status, error] {
            if (completion) completion(status, error);
        });
    });
}

void CloudRecordStore::query(const std::string& recordType,
                             std::function<void(const std::vector<CloudRecord>&, const std::string&)> completion) {
    queue_.addOperation([this, recordType, completion = std::move(completion)] {
        std::string error;
        auto records = queryNow(recordType, &error);
        if (!records) vm_log_warning("CloudRecordStore: query of %s failed: %s", recordType.c_str(), error.c_str());
        // A failed query hands over an empty list, so the list alone does not tell failure from a
        // type without records.
        runOnMain([completion, records = records.value_or(std::vector<CloudRecord>{}), error] {
            if (completion) completion(records, error);
        });
    });
}

void CloudRecordStore::save(CloudRecord record, std::function<void(const std::string&)> completion) {
    // The task owns its record, so what the caller does after the call cannot change what is
    // saved.
    queue_.addOperation([this, record = std::move(record), completion = std::move(completion)] {
        std::string error;
        if (!saveNow(record, &error)) vm_log_warning("CloudRecordStore: %s", error.c_str());
        runOnMain([completion, error] {
            if (completion) completion(error);
        });
    });
}

void CloudRecordStore::remove(const std::string& recordName, std::function<void(const std::string&)> completion) {
    // recordName is captured by value because the caller's string may be gone when the task runs.
    queue_.addOperation([this, recordName, completion = std::move(completion)] {
        std::string error;
        if (!removeNow(recordName, &error)) vm_log_warning("CloudRecordStore: %s", error.c_str());
        runOnMain([completion, error] {
            if (completion) completion(error);
        });
    });
}

}  // namespace kit
