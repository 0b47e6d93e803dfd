/*
 * Runs the slower jobs that go with a device login: finding devices on the local network, fetching
 * a device's logo and home-automation page, showing a disk notice and taking over channel titles.
 * The pure helpers at the top make the decisions on names, checksums and texts, and the
 * LoginSideTasks methods act on them through the session and the host. Logo downloads and network
 * searches run as counted tasks, which the destructor waits for, and each posts its closing step
 * to the main run loop. That step is guarded by a weak reference to alive_, because the count does
 * not cover it. The page download instead runs on the calling thread under a lock for its device.
 */
#include "app/LoginSideTasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>

#include "app/AddrItemFields.h"
#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRecords.h"
#include "kit/RunLoop.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using device::query::field;

}  // namespace

// Takes the text after the last slash or backslash, since the path comes from a device and may use
// either. The length limit is in bytes and applies to that part only, so a long folder path does
// not cause a refusal.
std::optional<std::string> lastPathPart(std::string_view devicePath, size_t maxLength) {
    const size_t separator = devicePath.find_last_of("/\\");
    const std::string_view part = separator == std::string_view::npos ? devicePath : devicePath.substr(separator + 1);
    if (part.size() > maxLength || !isPlainFileName(part)) return std::nullopt;
    return std::string(part);
}

// Adds the data as little-endian 16-bit words, wrapping at 65536. An odd last byte is added as a
// low byte: 01 02 03 gives 0x0201 + 0x03 = 0x0204. Empty data gives 0.
uint16_t logoChecksum(const uint8_t* data, size_t size) {
    uint16_t sum = 0;
    size_t i = 0;
    // Testing i + 1 < size rather than i < size - 1 keeps a size of 0 from wrapping round to a
    // huge unsigned value.
    for (; i + 1 < size; i += 2) sum = static_cast<uint16_t>(sum + (data[i] | (data[i + 1] << 8)));
    if (size % 2) sum = static_cast<uint16_t>(sum + data[size - 1]);
    return sum;
}

// An empty result means the file could not be read, which callers must tell apart from 0, the
// valid checksum of an empty file.
std::optional<uint16_t> logoFileChecksum(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return logoChecksum(bytes.data(), bytes.size());
}

// Reads back the decimal checksum that handleLOGO puts at the end of a folder name: "ab_cd_513"
// gives 513. Searching from the end allows underscores in the uuid itself.
uint32_t logoFolderChecksum(std::string_view folderName) {
    const size_t underscore = folderName.rfind('_');
    if (underscore == std::string_view::npos) return 0;
    return static_cast<uint32_t>(std::strtoul(std::string(folderName.substr(underscore + 1)).c_str(), nullptr, 10));
}

// The connect method is tested first, so the address and port count only for method 2. The address
// comparison ignores case, and a different port alone is enough for storeAddress.
LanSearchUpdate lanSearchUpdate(uint8_t connectMethod, const std::string& loginIpAddress, int loginPort,
                                const SearchDeviceResult& found) {
    if (connectMethod != 2) return LanSearchUpdate::resetMethod;
    if (loginIpAddress.empty() || !device::equalsNoCase(loginIpAddress, found.address) || loginPort != found.port)
        return LanSearchUpdate::storeAddress;
    return LanSearchUpdate::none;
}

// Copies only titles that differ and marks those rows, so row.changed tells which titles this
// merge altered. The mark is cleared on each visited row first; rows past the clamped count keep
// their old title and mark.
bool mergeDVRTitles(DVRCameraTable& stored, const DVRCameraTable& fresh, int rows) {
    bool changed = false;
    rows = std::clamp(rows, 0, kDVRCameraRows);
    for (int i = 0; i < rows; ++i) {
        _tagDVRCamera& row = stored[size_t(i)];
        row.changed = 0;
        // The length stops one byte short of the array, so after the memset below the stored title
        // still ends in a zero even when the device filled the whole field.
        const std::string_view title(fresh[size_t(i)].title, strnlen(fresh[size_t(i)].title, sizeof row.title - 1));
        if (field(row.title) == title) continue;
        std::memset(row.title, 0, sizeof row.title);
        std::memcpy(row.title, title.data(), title.size());
        row.changed = 1;
        changed = true;
    }
    return changed;
}

// The first line becomes the title and the second the message; later lines are dropped.
// "Disk\nFull\nx" has line feeds at 4 and 9, so the message is 9 - 4 - 1 = 4 characters, "Full".
// Text without a line feed is all message with an empty title.
HDDNotice splitHDDInfo(const std::string& text) {
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) return {{}, text};
    const size_t end = text.find('\n', lineFeed + 1);
    return {text.substr(0, lineFeed), text.substr(lineFeed + 1, end == std::string::npos ? end : end - lineFeed - 1)};
}

}  // namespace app

namespace {

void removeItem(const fs::path& path) {
    // symlink_status does not follow links, so a link to a folder is removed as a link and the
    // folder it points to is left alone.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) removeFilesAtPath(path, true);
    else fs::remove(path, ec);
}

// True means the target holds the content. The source may still exist then, because the copy
// fallback does not remove it.
bool moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Another file system: copy, then the temporary goes with the caller's clean-up.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

// A folder that cannot be read counts as empty, so callers fetch its content again instead of
// relying on it.
bool folderIsEmpty(const fs::path& folder) {
    std::error_code ec;
    return fs::is_empty(folder, ec) || ec;
}

// Per-device locks of the home-automation page: two capability reads of one device must not
// empty each other's folder.
std::shared_ptr<std::mutex> pageLock(const std::string& uuid) {
    // This lock covers only the map lookup, so a long download for one device does not hold up
    // another. Entries are not removed, which keeps every caller for a uuid on the same mutex.
    static std::mutex mapLock;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    std::lock_guard guard(mapLock);
    auto& lock = locks[uuid];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

}  // namespace

// A null host is replaced by a default SideTasksHost, which is why the methods use host_ without a
// null check.
LoginSideTasks::LoginSideTasks(DeviceSession& session, std::shared_ptr<SideTasksHost> host)
    : session_(session), host_(host ? std::move(host) : std::make_shared<SideTasksHost>()) {}

// Blocks until the running tasks have ended, because their functions use this object. It can
// therefore take as long as a device exchange or a network search.
LoginSideTasks::~LoginSideTasks() {
    std::unique_lock lock(tasksLock_);
    tasksEnded_.wait(lock, [&] { return tasks_ == 0; });
}

void LoginSideTasks::startTask(std::function<void()> fn) {
    {
        std::lock_guard guard(tasksLock_);
        // Counted before the session receives the task; otherwise the destructor could see zero
        // while a task is about to start.
        ++tasks_;
    }
    session_.startTask([this, fn = std::move(fn)] {
        fn();
        std::lock_guard guard(tasksLock_);
        // Notifying while the lock is held keeps the destructor from seeing zero and destroying
        // tasksEnded_ before this call has returned.
        if (--tasks_ == 0) tasksEnded_.notify_all();
    });
}

// ---------------------------------------------------------------------------------------------
// LAN search.

std::vector<SearchDeviceResult> LoginSideTasks::searchResults() const {
    std::lock_guard guard(resultsLock_);
    return results_;
}

void LoginSideTasks::firstSearch() {
    if (bSearchThreadRun || !host_->isOnWifi()) return;
    // Set here and not only in the thread, so that a second call made before the thread gets going
    // does not start another search.
    bSearchThreadRun = true;
    startTask([this] { localSearchThread(); });
}

// Makes entries that are neither logged in nor busy with a request forget what an earlier search
// gave them, then searches again. A search already running is not doubled: it is asked for another
// pass. Without Wi-Fi and with no search running, the old results are dropped instead.
void LoginSideTasks::reSearch() {
    for (const AddrItemPtr& item : host_->list()) {
        if (!item || item->loginState != 0 || item->cgiAction != 0) continue;
        item->isGetIPValid = false;
        if (item->connectMethod == 2 || item->connectMethod == 3) item->connectMethod = 0;
    }
    const bool onWifi = host_->isOnWifi();
    if (!bSearchThreadRun) {
        if (onWifi) {
            firstSearch();
        } else {
            std::lock_guard guard(resultsLock_);
            if (searched_) results_.clear();
        }
    } else if (onWifi) {
        bNeedResearch = true;
    }
}

void LoginSideTasks::localSearchThread() {
    bSearchThreadRun = true;
    auto search = [this] {
        // The search runs outside resultsLock_, so readers of searchResults get the previous list
        // at once instead of waiting for the network.
        std::vector<SearchDeviceResult> found = host_->searchLAN(100, 224);
        std::lock_guard guard(resultsLock_);
        searched_ = true;
        results_ = std::move(found);
    };
    search();
    // The exchange takes the request and clears it in one step. However many requests came in
    // during the first pass, they lead to one repeat.
    if (bNeedResearch.exchange(false)) search();
    // Must be cleared before the post, since finishedLocalSearch returns without doing anything
    // while this flag is set.
    bSearchThreadRun = false;
    kit::RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) finishedLocalSearch();
    });
}

void LoginSideTasks::finishedLocalSearch() {
    // Another search has begun since the post; its own closing step will apply the newer results.
    if (bSearchThreadRun) return;
    const std::vector<SearchDeviceResult> results = searchResults();
    if (results.empty()) return;
    for (const AddrItemPtr& item : host_->list()) {
        if (!item) continue;
        const std::string mac = item->macAddress();
        if (mac.empty()) continue;
        auto found = std::find_if(results.begin(), results.end(),
                                  [&](const SearchDeviceResult& r) { return device::equalsNoCase(r.mac, mac); });
        // The state is read again here because an entry may have started a login or request during
        // the search, and its address must not change under it.
        if (found == results.end() || item->loginState != 0 || item->cgiAction != 0) continue;
        switch (app::lanSearchUpdate(item->connectMethod, item->loginIpAddress(), item->loginPort, *found)) {
        case app::LanSearchUpdate::storeAddress:
            item->setLoginIpAddress(found->address);
            item->loginPort = found->port;
            item->isGetIPValid = true;
            break;
        case app::LanSearchUpdate::resetMethod: item->connectMethod = 0; break;
        case app::LanSearchUpdate::none: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Logo and face files.

// The first item of `folder` (in name order) whose name contains `uuid`; empty when none. An
// entry without a usable uuid matches nothing (every name contains the empty text).
fs::path LoginSideTasks::firstItemNamed(const std::string& folder, const std::string& uuid) const {
    if (folder.empty() || !isPlainFileName(uuid)) return {};
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order; sorting makes repeated calls pick the same item.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (name.find(uuid) != std::string::npos) return fs::path(folder) / name;
    return {};
}

// The entry's logo path is cleared even when no folder was found, so it cannot go on pointing at a
// missing file.
void LoginSideTasks::removeLOGOPathFile(const AddrItemPtr& item) {
    const fs::path found = firstItemNamed(host_->appLOGOPath(), item->uuid());
    if (!found.empty()) removeItem(found);
    item->setLogoFilePath({});
}

void LoginSideTasks::removeFacePathFile(const AddrItemPtr& item) {
    const fs::path found = firstItemNamed(host_->appFacePath(), item->uuid());
    if (!found.empty()) removeItem(found);
}

// Compares the checksum the device reports with the one in the stored folder's name, and starts a
// download only when they differ or the folder has no content. The fields set at the end are the
// job description for downloadLOGOThread, and finishDownloadLOGOThread clears the paths and the
// busy mark again.
void LoginSideTasks::handleLOGO(const AddrItemPtr& item, const char* path, uint16_t checksum) {
    const std::string uuid = item->uuid();
    const std::string logoRoot = host_->appLOGOPath();
    if (logoRoot.empty() || !isPlainFileName(uuid)) return;

    const fs::path found = firstItemNamed(logoRoot, uuid);
    if (!found.empty()) {
        std::error_code ec;
        // A matching name is not enough: a download whose checksum was wrong leaves its folder
        // behind empty, and that must lead to a new attempt.
        if (app::logoFolderChecksum(found.filename().string()) == checksum && fs::is_directory(found, ec) &&
            !folderIsEmpty(found))
            return;
        removeItem(found);
        item->setLogoFilePath({});
    }
    if (item->isLOGODownload) return;

    // The length is capped at 255 bytes, so a device text without a closing zero is not read
    // beyond that. A null path becomes an empty text.
    const std::string_view devicePath(path ? path : "", path ? strnlen(path, 255) : 0);
    const std::optional<std::string> name = app::lastPathPart(devicePath, 127);
    if (!name) {
        vm_log_warning("??? handleLOGO: no usable file name in the device's logo path");
        return;
    }
    // The checksum goes last, after an underscore, because logoFolderChecksum reads it from there
    // at the next login.
    const std::string folderName = uuid + "_" + std::to_string(checksum);
    const fs::path folder = fs::path(logoRoot) / folderName;
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
        vm_log_warning("??? handleLOGO: cannot create %s", folder.c_str());
        return;
    }
    host_->upDateAppLog(3, uuid, folderName, true);
    // These fields must be complete before startTask, as the download thread reads the target path
    // and checksum from the entry.
    item->setLogoServerPath(std::string(devicePath));
    item->setLogoDownFilePath((folder / *name).string());
    item->logoCheckSum = checksum;
    item->isLOGODownload = 1;
    item->bUpdateLogo = false;
    startTask([this, item] { downloadLOGOThread(item); });
}

// Downloads into a temporary file and moves it to the logo folder only after its checksum matches,
// so a partial image never gets the final name. A failed request also removes the logo folder.
void LoginSideTasks::downloadLOGOThread(const AddrItemPtr& item) {
    fs::path temp;
    FILE* fp = nullptr;
    const std::string docs = host_->documentsPath();
    if (!docs.empty()) fp = openUniqueFile(docs, "logotemp", ".png", temp);
    if (fp) {
        const int result = session_.normalCGIRequest(23, 0, item, fp, nullptr);
        // Closing flushes the buffered data; the size and checksum below are read through the path
        // and would otherwise miss the end of the file.
        std::fclose(fp);
        host_->upDateAppLog(3, item->uuid(), std::nullopt, false);
        if (result == 1) {
            std::error_code ec;
            vm_log("LOGO File Size:%lu", static_cast<unsigned long>(fs::file_size(temp, ec)));
            const std::optional<uint16_t> sum = app::logoFileChecksum(temp);
            if (sum && *sum == item->logoCheckSum) {
                const std::string target = item->logoDownFilePath();
                if (!target.empty() && moveFile(temp, target)) {
                    item->setLogoFilePath(target);
                    item->bUpdateLogo = true;
                }
            } else {
                vm_log_warning("??? downloadLOGOThread: logo checksum does not match");
            }
        } else {
            removeLOGOPathFile(item);
        }
        std::error_code ec;
        // Needed after a mismatch, a failed request or a copy. After a successful rename the file
        // is already gone and the error is ignored.
        fs::remove(temp, ec);
    } else {
        vm_log_warning("??? downloadLOGOThread: cannot open a temporary file in the documents folder");
    }
    // Posted on every outcome, including a temporary file that could not be opened, because only
    // the closing step resets isLOGODownload and lets a later login try again.
    kit::RunLoop::main().post([this, item, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) finishDownloadLOGOThread(item);
    });
}

void LoginSideTasks::finishDownloadLOGOThread(const AddrItemPtr& item) {
    item->isLOGODownload = 0;
    item->setLogoServerPath({});
    item->setLogoDownFilePath({});
    // The entry was marked for deletion while the download still used it, so the removal is done
    // here. During a firmware upgrade the entry itself stays, but its logo and connection still
    // go.
    if (item->deleteFlag == 1) {
        if (!item->logoFilePath().empty()) removeLOGOPathFile(item);
        if (item->isUpgradeFW == 0) {
            host_->removeAddrItem(item, true, true);
            host_->updateExportButtonStatus();
        }
        session_.closeNATTConnection(item);
        return;
    }
    if (item->bUpdateLogo && host_->bLoginThreadRun()) {
        host_->hideActivityView();
        host_->showActivityView(0, host_->curLoginItem());
    }
}

// ---------------------------------------------------------------------------------------------
// Home-automation page.

void LoginSideTasks::handleHAWebPage(const AddrItemPtr& item, ZKV::_tagZKV_Capability* cap, CGICommand* cmdObj,
                                     ZKV::_tagZKV_CGIInfo* cgiReq) {
    // Fetches the page for the version the device reports, unless that version's folder already
    // has content. Old content is cleared first, then the archive is downloaded and unpacked, and
    // the entry learns the page path last, so the path is not set for a failed attempt.
    if (!item || !cap || !cgiReq) return;
    const std::string uuid = item->uuid();
    const std::string haRoot = host_->appHomeCtrlPath();
    if (haRoot.empty() || !isPlainFileName(uuid)) return;
    const fs::path deviceFolder = fs::path(haRoot) / uuid;
    std::error_code ec;
    if (!fs::is_directory(deviceFolder, ec) && !fs::create_directory(deviceFolder, ec)) return;
    const std::string version(app::field(cap->homeCtrl.chVersion));
    if (version.empty()) return;
    if (!isPlainFileName(version)) {
        vm_log_warning("??? handleHAWebPage: the device's page version is not a plain folder name");
        return;
    }
    const fs::path versionFolder = deviceFolder / version;
    const std::string page = (deviceFolder / version / "ha" / "index.htm").string();

    std::shared_ptr<std::mutex> lock = pageLock(uuid);
    // Taken before the folder is examined: a second read of the same device waits here, then finds
    // the first one's finished page and returns without downloading.
    std::lock_guard guard(*lock);
    if (fs::is_directory(versionFolder, ec) && !folderIsEmpty(versionFolder)) {
        item->setHaWebPath(page);
        return;
    }

    host_->upDateAppLog(1, uuid, std::nullopt, true);
    // Drops pages of other versions. The device folder itself has to remain, as the version folder
    // is created inside it next.
    removeFilesAtPath(deviceFolder, false);
    if (!fs::create_directory(versionFolder, ec)) return;
    // Every failure from here on must remove the version folder. Any content in it counts as a
    // finished page at the next call, so a half-unpacked one would be used from then on.
    auto giveUp = [&](const fs::path& archive) {
        removeFilesAtPath(versionFolder, true);
        if (!archive.empty()) fs::remove(archive, ec);
    };
    const std::string downloadPath(app::field(cap->homeCtrl.chDownloadPath));
    const std::optional<std::string> name = downloadPath.empty() ? std::nullopt : app::lastPathPart(downloadPath, 63);
    if (!name) {
        giveUp({});
        return;
    }
    fs::path archive;
    FILE* fp = openUniqueFile(deviceFolder, *name, "", archive);
    if (!fp) {
        giveUp({});
        return;
    }

    // The caller's block as it reached the device, with the way the race chose since.
    ZKV::_tagZKV_CGIInfo request = *cgiReq;
    request.iCGICatagoryID = 19;
    // A zero means the caller's block names no connection way, so the entry's current one is used.
    if (request.connectMethod == 0) request.connectMethod = item->connectMethod;
    // Clearing first and copying at most one byte less than the field keeps the path
    // zero-terminated; a longer path is cut.
    std::memset(request.parameter.HAInfo.path, 0, sizeof request.parameter.HAInfo.path);
    std::memcpy(request.parameter.HAInfo.path, downloadPath.data(),
                std::min(downloadPath.size(), sizeof request.parameter.HAInfo.path - 1));
    request.parameter.HAInfo.fp = fp;
    // The command object answers one request; the download gets a fresh one (`cmdObj` is the
    // caller's, already used for the capability read).
    (void)cmdObj;
    std::unique_ptr<CGICommand> command(new (std::nothrow) CGICommand());
    // A failed allocation gives -10 and so takes the same clean-up path as a failed download.
    const int result = command ? command->Socket_Request(&request, nullptr, nullptr) : -10;
    // Closed before unpacking, so that unzipFile sees the whole archive and not just the part
    // already flushed.
    std::fclose(fp);
    if (result != 1) {
        vm_log_warning("??? handleHAWebPage: page download failed (%d)", result);
        giveUp(archive);
        return;
    }
    if (!unzipFile(archive, versionFolder)) {
        vm_log_warning("??? handleHAWebPage: the page archive was refused");
        giveUp(archive);
        return;
    }
    fs::remove(archive, ec);
    // The exchange may have settled on another connection method; the entry takes it over only
    // after the page was unpacked.
    if (request.nattMethodUpdated) {
        item->nattMethod = request.nattMethod;
        item->nattUsingMethod = request.nattMethod;
    }
    host_->upDateAppLog(1, uuid, std::nullopt, false);
    item->setHaWebPath(page);
}

// ---------------------------------------------------------------------------------------------
// Damaged-disk notice and channel titles.

void LoginSideTasks::displayHDDInfo(const std::string& text) {
    const app::HDDNotice notice = app::splitHDDInfo(text);
    host_->setBAlertShow(true);
    // The closing handler holds the host weakly and shares the flag instead of capturing this, so
    // the alert may be dismissed after this object is gone.
    std::weak_ptr<SideTasksHost> host = host_;
    std::shared_ptr<std::atomic<bool>> shown = hddShown_;
    *shown = true;
    host_->presentAlert(notice.title, notice.message, [host, shown] {
        if (auto h = host.lock()) h->setBAlertShow(false);
        *shown = false;
    });
}

// Answers whether takeDVRTitles reported a change; a null entry gives false and the table is
// discarded.
bool LoginSideTasks::handleDVRTitle(const AddrItemPtr& item, std::shared_ptr<app::DVRCameraTable> data) {
    return item && app::takeDVRTitles(*item, std::move(data));
}
