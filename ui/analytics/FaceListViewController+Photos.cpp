// The face photo cache of the face and plate screen: the device's folder of person photos, the
// face-log snapshots, and the workers that fetch them.
#include <filesystem>
#include <system_error>

#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "ui/analytics/FaceListViewController.h"

namespace fs = std::filesystem;

namespace analytics {

// Posted blocks hold this weak pointer so that a queued redraw does not prolong the screen's life.
// shared_from_this needs a screen already owned by a shared_ptr, so this cannot be called from the
// constructor.
std::weak_ptr<FaceListViewController> FaceListViewController::weakScreen() {
    return std::static_pointer_cast<FaceListViewController>(shared_from_this());
}

std::string FaceListViewController::faceFolder() const {
    const std::string root = host_->appFacePath();
    const std::string uuid = curItem ? curItem->uuid() : std::string();
    // An empty result means there is no usable folder. The uuid becomes a path component, so it
    // has to pass isPlainFileName first. facePhotoPath, prepareFaceFolders and fetchPhoto all test
    // for the empty string.
    if (root.empty() || !isPlainFileName(uuid)) return {};
    return (fs::path(root) / uuid).string();
}

std::string FaceListViewController::facePhotoPath(const std::string& name) const {
    const std::string folder = faceFolder();
    if (folder.empty() || !isPlainFileName(name)) return {};
    return (fs::path(folder) / name).string();
}

std::string FaceListViewController::faceLogPhotoPath(const std::string& timestamp, const std::string& photo) const {
    const std::string root = host_->appFaceLogPath();
    const std::string name = timestamp + "_" + photo;
    // The photo is tested on its own because the joined name is never empty: timestamp "100" with
    // no photo would still give "100_". With photo "a.jpg" the name is "100_a.jpg".
    if (root.empty() || photo.empty() || !isPlainFileName(name)) return {};
    return (fs::path(root) / name).string();
}

void FaceListViewController::prepareFaceFolders() {
    // Passing an error_code keeps create_directories from throwing on a file system error. The
    // code is not read, so a folder that could not be made shows up later as a failed fetch.
    std::error_code ec;
    const std::string folder = faceFolder();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        removeFilesAtPath(folder, false);
    }
    const std::string logFolder = host_->appFaceLogPath();
    if (!logFolder.empty()) {
        fs::create_directories(logFolder, ec);
        removeFilesAtPath(logFolder, false);
    }
    if (!host_->appBackupTempPath().empty()) fs::create_directories(host_->appBackupTempPath(), ec);
}

int FaceListViewController::requestPhoto(FILE* file, const std::string& requestPath) {
    return host_->normalCGIRequest(33, 0, curItem, file, const_cast<char*>(requestPath.c_str()));
}

bool FaceListViewController::fetchPhoto(const PhotoFetch& fetch, const std::string& folder, IfPresent ifPresent,
                                        bool* opened) {
    // Cleared before the early return, so a caller that passes the pointer can read it whatever
    // the outcome.
    if (opened) *opened = false;
    if (folder.empty()) return false;
    return fetchPhotoFile([this](FILE* file, const std::string& path) { return requestPhoto(file, path); },
                          host_->appBackupTempPath(), fetch.requestPath, fs::path(folder) / fetch.fileName, ifPresent,
                          opened);
}

// Runs on a worker and walks pList directly, so the chain must stay in place until
// finishFaceListRequestThread is posted.
void FaceListViewController::prefetchListPhotos() {
    const std::string folder = faceFolder();
    auto weak = weakScreen();
    for (auto* node = pList; node; node = node->pNext) {
        if (!node->pText) continue;
        // The first name that arrives stands for the person in the list.
        for (const std::string& name : personPhotoNames(node->pText)) {
            auto fetch = personPhotoFetch(name);
            // A refused name or a failed fetch moves on to the person's next name. With names A, B
            // and C, if A fails and B arrives, C is not requested.
            if (!fetch || !fetchPhoto(*fetch, folder, IfPresent::Replace)) continue;
            kit::RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->reloadTableForImage();
            });
            break;
        }
    }
}

// Also walks its chain on a worker: pLog must not be replaced before finishLogRequestThread has
// run. Entries without a usable photo name are passed over, and a failed fetch does not stop the
// rest.
void FaceListViewController::prefetchLogPhotos() {
    const std::string folder = host_->appFaceLogPath();
    for (auto* node = pLog; node; node = node->pNext) {
        if (!node->pText) continue;
        if (auto fetch = logPhotoFetch(node->pText, "Photo", false)) fetchPhoto(*fetch, folder, IfPresent::Skip);
    }
}

void FaceListViewController::requestFRPhotoThread() {
    // The text is copied on the calling thread, so the worker does not need the list node behind
    // pCurItem.
    const std::string entry = pCurItem && pCurItem->pText ? pCurItem->pText : "";
    auto self = std::static_pointer_cast<FaceListViewController>(shared_from_this());
    auto weak = weakScreen();
    // The lambda is mutable so that self can really be moved out at the end. In a const lambda the
    // move would be a copy, and the worker would keep a reference of its own.
    host_->startTask([self, weak, entry]() mutable {
        const std::string folder = self->faceFolder();
        for (const std::string& name : personPhotoNames(entry)) {
            auto fetch = personPhotoFetch(name);
            if (!fetch) {
                vm_log_warning("???requestFRPhotoThread: refused photo name \"%s\"", name.c_str());
                continue;
            }
            std::error_code ec;
            // Photos already in the folder are passed over here, before fetchPhoto, so that they
            // cause no redraw.
            if (fs::exists(fs::path(folder) / fetch->fileName, ec)) continue;
            if (!self->fetchPhoto(*fetch, folder, IfPresent::Skip)) continue;
            kit::RunLoop::main().post([weak] {
                if (auto screen = weak.lock()) screen->reloadTableForImage();
            });
        }
        // The screen is let go on the main thread, never last on a worker.
        kit::RunLoop::main().post([self = std::move(self)] { self->finishFRPhotoRequestThread(); });
    });
}

void FaceListViewController::requestFRLargePhotoThread(const std::string& entry) {
    bLoadFrLogPhoto = true;
    auto self = std::static_pointer_cast<FaceListViewController>(shared_from_this());
    host_->startTask([self, entry]() mutable {
        // The path stays empty when the name is refused or the fetch fails. The finishing step is
        // posted either way, so the loading flag is cleared and the page gets an answer.
        std::optional<std::string> path;
        if (auto fetch = logPhotoFetch(entry, "PhotoF", false)) {
            const std::string folder = self->host_->appFaceLogPath();
            if (self->fetchPhoto(*fetch, folder, IfPresent::Skip)) path = (fs::path(folder) / fetch->fileName).string();
        }
        kit::RunLoop::main().post([self = std::move(self), path] { self->finishFRLogPhotoRequestThread(path); });
    });
}

void FaceListViewController::requestLPRPhotoThread(const std::string& entry) {
    bLoadLprLogPhoto = true;
    auto self = std::static_pointer_cast<FaceListViewController>(shared_from_this());
    host_->startTask([self, entry]() mutable {
        std::optional<std::string> path;
        // Works like the face version but reads the "Photo" field and passes true as the last
        // argument. Both store their file in the same log folder.
        if (auto fetch = logPhotoFetch(entry, "Photo", true)) {
            const std::string folder = self->host_->appFaceLogPath();
            if (self->fetchPhoto(*fetch, folder, IfPresent::Skip)) path = (fs::path(folder) / fetch->fileName).string();
        }
        kit::RunLoop::main().post([self = std::move(self), path] { self->finishLPRLogPhotoRequestThread(path); });
    });
}

// Last step after a tap on a person, reached even if no photo arrived. The busy state is lifted
// before the editor opens.
void FaceListViewController::finishFRPhotoRequestThread() {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    bNetworkAction = false;
    openPersonEditor(pCurItem);
}

void FaceListViewController::finishFRLogPhotoRequestThread(const std::optional<std::string>& path) {
    bLoadFrLogPhoto = false;
    // The page is held weakly: if it has been closed, the result is dropped, but the flag above is
    // still cleared.
    if (auto page = logItemView.lock()) page->finishQueryLogPhoto(path);
}

void FaceListViewController::finishLPRLogPhotoRequestThread(const std::optional<std::string>& path) {
    bLoadLprLogPhoto = false;
    if (auto page = logItemView.lock()) page->finishQueryLogPhoto(path);
}

}  // namespace analytics
