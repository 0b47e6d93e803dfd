// The tasks the home screen's session runs around a login: the LAN search that finds devices'
// addresses by MAC address, each device's downloaded logo, the home-automation web page of a
// device, the damaged-disk notice and the merge of a recorder's channel titles.
//
// Files. Logos live in appLOGOPath, one folder "<uuid>_<checksum>" per device holding the logo
// under its name on the device; home-automation pages in appHomeCtrlPath/<uuid>/<version>.
// Names that come from a device (the logo's file name, the page's version and archive name)
// are used only when they are one plain file name, so nothing is written outside those
// folders. A download goes to a temporary file of its own in the documents folder first, so
// that concurrent downloads never share one.
//
// Threads: see each operation. Workers run on the session's worker threads; the destructor
// waits for the ones this object started. Main-thread steps are posted to kit's main loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/SideTasksHost.h"
#include "compat/Clock.h"

namespace ZKV {
struct _tagZKV_Capability;
struct _tagZKV_CGIInfo;
}  // namespace ZKV
class CGICommand;

namespace app {

// --- Pure decisions, tested as tables.

// The last part of a device path split at '\' and '/', when it is a plain file name of at most
// `maxLength` bytes; nothing for a path that ends in a separator.
std::optional<std::string> lastPathPart(std::string_view devicePath, size_t maxLength);

// The logo checksum: the wrapping 16-bit sum of the data's little-endian 16-bit words, plus
// the last byte when the size is odd.
uint16_t logoChecksum(const uint8_t* data, size_t size);
// The same over a file; nothing when it cannot be read.
std::optional<uint16_t> logoFileChecksum(const std::filesystem::path& file);

// The checksum a logo folder's name carries: the decimal number after its last '_' (0 when
// there is none, as the folder names are read).
uint32_t logoFolderChecksum(std::string_view folderName);

// What a LAN search result found for the entry's MAC address changes, for an idle entry.
enum class LanSearchUpdate {
    none,          // reached over the LAN at the address and port found
    storeAddress,  // reached over the LAN, the address or port changed: store them
    resetMethod,   // reached otherwise: race all ways again (connectMethod 0)
};
LanSearchUpdate lanSearchUpdate(uint8_t connectMethod, const std::string& loginIpAddress, int loginPort,
                                const SearchDeviceResult& found);

// Merges a recorder's titles into the stored table: the first `rows` rows get their changed
// flag cleared, and set again where the title differs (copied, at most 63 bytes). Answers
// whether a title changed.
bool mergeDVRTitles(DVRCameraTable& stored, const DVRCameraTable& fresh, int rows);

// The damaged-disk notice's title and message from "title\nmessage" or "message".
struct HDDNotice {
    std::string title;
    std::string message;
};
HDDNotice splitHDDInfo(const std::string& text);

}  // namespace app

class LoginSideTasks {
public:
    LoginSideTasks(DeviceSession& session, std::shared_ptr<SideTasksHost> host);
    // Waits for the workers this object started (a download ends within its request's limits).
    ~LoginSideTasks();
    LoginSideTasks(const LoginSideTasks&) = delete;
    LoginSideTasks& operator=(const LoginSideTasks&) = delete;

    // --- LAN search by MAC address.
    // bSearchThreadRun. Any thread.
    bool isLocalSearchThreadRun() const { return bSearchThreadRun; }
    // The results of the last search (empty while none has run or after a reset). Any thread.
    std::vector<SearchDeviceResult> searchResults() const;
    // Main thread: starts a search on Wi-Fi when none runs.
    void firstSearch();
    // Main thread: idle entries race all ways again; a search starts, or runs once more.
    void reSearch();
    // Worker body of a search.
    void localSearchThread();
    // Main thread: applies the results to the idle entries of the list.
    void finishedLocalSearch();

    // --- Logo and face files. Any thread.
    void removeLOGOPathFile(const AddrItemPtr& item);
    void removeFacePathFile(const AddrItemPtr& item);
    // Login thread: keeps the stored logo when its checksum matches, else starts its download
    // (the login then waits while the entry's isLOGODownload stays set).
    void handleLOGO(const AddrItemPtr& item, const char* path, uint16_t checksum);
    // Worker body of the download.
    void downloadLOGOThread(const AddrItemPtr& item);
    // Main thread.
    void finishDownloadLOGOThread(const AddrItemPtr& item);

    // --- Home-automation page. On the request's thread, after a capability read that offered
    // a page; `cmdObj` and `cgiReq` are the caller's command and block, reused for the download.
    void handleHAWebPage(const AddrItemPtr& item, ZKV::_tagZKV_Capability* cap, CGICommand* cmdObj,
                         ZKV::_tagZKV_CGIInfo* cgiReq);

    // --- Damaged-disk notice. Main thread.
    void displayHDDInfo(const std::string& text);
    // Whether the damaged-disk alert is on screen (hddAlert).
    bool hddAlertShown() const { return *hddShown_; }

    // --- Channel titles. Login thread: merges the titles read from a recorder into the entry's
    // table (or makes them its table); answers whether something changed.
    bool handleDVRTitle(const AddrItemPtr& item, std::shared_ptr<app::DVRCameraTable> data);

    // Flags of the search (main thread and the search worker).
    std::atomic<bool> bSearchThreadRun{false};
    std::atomic<bool> bNeedResearch{false};

private:
    void startTask(std::function<void()> fn);
    std::filesystem::path firstItemNamed(const std::string& folder, const std::string& uuid) const;

    DeviceSession& session_;
    std::shared_ptr<SideTasksHost> host_;
    mutable std::mutex resultsLock_;
    std::vector<SearchDeviceResult> results_;
    bool searched_ = false;  // under resultsLock_: a search controller exists
    std::shared_ptr<std::atomic<bool>> hddShown_ = std::make_shared<std::atomic<bool>>(false);
    // Main-thread steps posted by workers run only while this object lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::mutex tasksLock_;
    compat::CondVar tasksEnded_;
    int tasks_ = 0;  // workers started and not ended, under tasksLock_
};
