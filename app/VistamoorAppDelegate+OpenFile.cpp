// Files handed to the program by another one (a "file:" address at launch): an exchange file
// of the address book goes to the home screen, which asks before importing it; a clip archive
// ("avz", a zip of one recording and its index) is unpacked and opened for playback.
//
// Everything runs on the main thread: the copy is a local read, bounded in size.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/AppPushNotify.h"
#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/RunLoop.h"
#include "stream/readers/ZkvHeader.h"

namespace fs = std::filesystem;
using device::equalsNoCase;

namespace {

// The text after the last "." (the whole name when it has none).
std::string lastPart(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The local path of a "file:" address ("file:///p", "file://host/p", "file:/p"), decoded.
std::string filePath(const std::string& url) {
    std::string rest = url.substr(5, url.find_first_of("?#") == std::string::npos ? std::string::npos
                                                                                   : url.find_first_of("?#") - 5);
    if (rest.rfind("//", 0) == 0) {
        const size_t slash = rest.find('/', 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    return app::percentDecode(rest);
}

// The last path component of a "file:" address; empty when it is no plain name.
std::string lastComponent(const std::string& url) {
    const std::string path = filePath(url);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return isPlainFileName(name) ? name : std::string();
}

}  // namespace

void VistamoorAppDelegate::openLaunchFile(const kit::LaunchOptions& options) {
    if (!isLaunchForOpenFile || !options.url) return;
    std::weak_ptr<int> alive = alive_;
    // After the launch, once the home screen is there to take the file.
    kit::RunLoop::main().post([this, alive, url = *options.url] {
        if (alive.lock()) openURL(url);
    });
}

bool VistamoorAppDelegate::openURL(const std::string& url) {
    vm_log("handleOpenURL Enter: %s", url.c_str());
    std::error_code ec;
    const bool isFile = url.size() > 5 && equalsNoCase(url.substr(0, 5), "file:");
    if (!isFile || !fs::exists(filePath(url), ec)) {
        clearInboxPath();
        return false;
    }
    if (!isLaunchForOpenFile) {
        if (!app::isExchangeFileURL(url)) {
            vm_log("handleOpenURL: cancel");
            clearInboxPath();
            return true;
        }
        isLaunchForOpenFile = true;
    }
    vm_log("handleOpenURL: start");
    doDownloadThread(url);
    return true;
}

void VistamoorAppDelegate::doDownloadThread(const std::string& url) {
    isDownloadDone = false;
    const std::string name = lastComponent(url);
    const std::string ext = lastPart(name);
    if (name.empty() || !(equalsNoCase(ext, "avz") || equalsNoCase(ext, "xml") || equalsNoCase(ext, "zip"))) {
        downLoadThreadFinished();
        return;
    }
    removeFilesAtPath(appBackupTempPath, false);
    // A local read, bounded in size (kit's URL session answers only HTTP(S)).
    std::string data;
    {
        std::error_code ec;
        const std::string path = filePath(url);
        const auto size = fs::file_size(path, ec);
        std::ifstream in(path, std::ios::binary);
        if (ec || !in || size > kMaxHandedFileBytes) {
            vm_log_error("???dataTaskWithRequest error: cannot read %s", name.c_str());
            downLoadThreadFinished();
            return;
        }
        data.resize(size_t(size));
        in.read(data.data(), std::streamsize(data.size()));
        data.resize(size_t(in.gcount()));
    }
    saveEmailFileWithData(data, name);
    nameOfDownloadedFile = name;
    downloadCompleted();
    isDownloadDone = true;
}

bool VistamoorAppDelegate::saveEmailFileWithData(const std::string& data, const std::string& fileName) {
    return writeFileAtomically(fs::path(appBackupTempPath) / fileName, [&](FILE* f) {
        return std::fwrite(data.data(), 1, data.size(), f) == data.size();
    });
}

void VistamoorAppDelegate::downloadCompleted() {
    clearInboxPath();
    std::error_code ec;
    const fs::path file = fs::path(appBackupTempPath) / nameOfDownloadedFile;
    if (!nameOfDownloadedFile.empty() && fs::is_regular_file(file, ec)) {
        const std::string ext = lastPart(nameOfDownloadedFile);
        if (equalsNoCase(ext, "xml")) {
            vm_log("downloadCompleted enter2");
            emailFilePath = file.string();
            if (auto home = addrView()) home->importAction(nameOfDownloadedFile);
        } else if (equalsNoCase(ext, "avz")) {
            openClipArchive(file);
        } else {
            fs::remove(file, ec);
        }
    }
    if (services_.activity) services_.activity->hideActivityView();
}

void VistamoorAppDelegate::openClipArchive(const fs::path& archive) {
    std::error_code ec;
    fs::path zip = archive;
    zip.replace_extension(".zip");
    fs::rename(archive, zip, ec);
    const fs::path folder = fs::path(appBackupTempPath) / "unzip";
    // An entry that would land outside the folder refuses the archive whole.
    if (ec || !unzipFile(zip, folder)) {
        vm_log_error("???downloadCompleted: the clip archive does not unpack");
        fs::remove(zip, ec);
        return;
    }
    fs::path recording, index;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string ext = lastPart(entry.path().filename().string());
        if (equalsNoCase(ext, "zkv")) recording = entry.path();
        else if (equalsNoCase(ext, "idx")) index = entry.path();
    }
    if (recording.empty() || index.empty()) return;
    const fs::path clipFolder = appEmailBackupPath;
    fs::create_directories(clipFolder, ec);
    const fs::path movedRecording = clipFolder / recording.filename(), movedIndex = clipFolder / index.filename();
    fs::rename(recording, movedRecording, ec);
    if (ec) return;
    fs::rename(index, movedIndex, ec);
    if (ec) {
        fs::remove(movedRecording, ec);
        return;
    }
    emailFilePath = movedRecording.string();
    emailFileCHMask = 0;
    uint32_t channels = 0;
    if (!importFileParseZKV(emailFilePath, channels)) return;
    emailFileCHMask = channels;
    auto home = addrView();
    if (!home) return;
    if (std::popcount(channels) < 2)
        home->playAction();
    else
        home->playChannelChoose();
}

void VistamoorAppDelegate::downLoadThreadFinished() {
    vm_log("downLoadThreadFinished");
    if (services_.activity) services_.activity->hideActivityView();
    if (auto home = addrView()) home->handleImportFileEnd();
}

bool VistamoorAppDelegate::importFileParseZKV(const std::string& path, uint32_t& chanRet) {
    return ZKV::readZkvChannelBits(path, chanRet);
}
