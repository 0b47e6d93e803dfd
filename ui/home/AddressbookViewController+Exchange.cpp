// The address book's exchange file on the home screen: export of the ticked items into the
// temporary backup folder, and the import of a file handed to the program after the user
// agreed.
#include <filesystem>
#include <fstream>

#include "app/ExchangeFile.h"
#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "ui/home/AddressbookViewController.h"

namespace fs = std::filesystem;

namespace {

// Ticks every folder on the way to a ticked item, so that the writer reaches it.
bool tickAncestors(GroupItem& folder, int depth) {
    // Tells whether anything below this folder is ticked. With A holding B and B holding a ticked
    // device, the call for B's content gives true, B is ticked, and A is then ticked by the call
    // above it. The starting folder is not ticked here.
    bool any = false;
    // Stops the descent if folders contain each other; what lies deeper counts as not ticked.
    if (depth > 64) return false;
    for (const GroupChild& child : folder.subItems) {
        if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&child); g && *g) {
            // The recursion must stand first in the condition. The other way round, a folder
            // already ticked would skip it, and unticked folders further down on the way to a
            // ticked device would stay unticked.
            if (tickAncestors(**g, depth + 1) || (*g)->chkExport == 1) {
                (*g)->chkExport = 1;
                any = true;
            }
        } else if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&child); e && *e && (*e)->chkExport == 1) {
            any = true;
        }
    }
    return any;
}

}  // namespace

bool AddressbookViewController::exportFile(const std::string& fileName, bool withPassword) {
    // Order matters: this call ticks what the choice depends on and may add devices to the root,
    // and the walk below then ticks the folders leading to all of it.
    chkExportRelatingItems();
    if (const auto root = rootFolder()) tickAncestors(*root, 0);
    const fs::path path = fs::path(delegate_.appBackupTempPath) / fileName;
    std::error_code ec;
    // A refused name never touches the disk. Joining matters here, since an absolute name would
    // replace the backup folder entirely.
    bool written = isPlainFileName(fileName);
    if (written) {
        fs::create_directories(path.parent_path(), ec);
        // An earlier export of the same name goes first, so the existence check after composing
        // can only find the new file.
        fs::remove(path, ec);
        XMLCompose compose;
        written = compose.composeDocument(path, store_->groupList, delegate_.tokenIDStr, withPassword) &&
                  fs::exists(path, ec);
    }
    if (!written) {
        showSimpleAlert("", kit::localized("Failed to export addressbook!"));
        return false;
    }
    // Set on success alone; after a failure the path of an earlier export remains.
    exportFilePath = path.string();
    return true;
}

// Both answers take the same two steps, and the flag given to handleAlertClick is true for cancel.
// handleImportFileEnd has to run either way.
void AddressbookViewController::importAction(const std::string& fileName) {
    vm_log("importAction: %s", fileName.c_str());
    bAlertShow = true;
    presentAlert(kit::localized("Do you really want to import the file"), fileName,
                 {{strCancel(), true,
                   [this] {
                       handleAlertClick(116, true);
                       handleImportFileEnd();
                   }},
                  {strOK(), false, [this] {
                       handleAlertClick(116, false);
                       handleImportFileEnd();
                   }}});
}

// The received copy is the program's own: it goes whatever the answer was.
void AddressbookViewController::deleteMailedFile() {
    if (delegate_.emailFilePath.empty()) return;
    std::error_code ec;
    // Removing a file that is already gone is no error, so a second call stays silent; the log
    // line is for real failures.
    fs::remove(delegate_.emailFilePath, ec);
    if (ec) vm_log_warning("???deleteMailedFile: %s", ec.message().c_str());
}

void AddressbookViewController::importXMLFile() {
    std::error_code exists;
    // No file to import is not treated as a failure: nothing is shown.
    if (delegate_.emailFilePath.empty() || !fs::exists(delegate_.emailFilePath, exists)) return;
    bNeedReloadTable = false;
    std::string data;
    {
        std::ifstream in(delegate_.emailFilePath, std::ios::binary);
        std::error_code ec;
        const auto size = fs::file_size(delegate_.emailFilePath, ec);
        // The size is checked before any memory is taken, so an oversized file is refused without
        // being read. All three failures end in the same alert.
        if (!in || ec || size > XMLParser::kMaxDocumentBytes) {
            parserAbort();
            return;
        }
        data.resize(size_t(size));
        in.read(data.data(), std::streamsize(data.size()));
        // Cuts the buffer to what was really read. If 500 bytes were announced and 480 came, the
        // parser gets 480 and no tail of zeros.
        data.resize(size_t(in.gcount()));
    }
    XMLParser& parser = XMLParser::sharedInstance();
    parser.xmlDelegate = this;
    std::optional<ExchangeItems> items = parser.parseXMLFromData(data, false, delegate_.tokenIDStr, GetUUID);
    // The parser is a shared instance and outlives this call, so it must not keep a pointer to the
    // home screen.
    parser.xmlDelegate = nullptr;
    if (!items) return;

    AddressBookStore::ImportResult result;
    {
        // The lock covers the merge into the store and is released before the database is written.
        std::lock_guard guard(listLock_);
        result = store_->importXMLItems(*items);
    }
    store_->updateGroupInfoDB();
    // Sorting by name needs the setting, its ascending order and at least one added item;
    // otherwise the present order is stored.
    const AppSettingContent* settings = delegate_.appSettings.get();
    if (settings && settings->deviceSortDisplay && settings->deviceSortByAsc && result.added)
        resortDeviceListByName();
    else
        store_->updateSortDB();
    bNeedReloadTable = true;
    reloadTable();
    updateExportButtonStatus();
    if (!result.identifiers.empty()) {
        std::string ids;
        // Joins the identifiers with commas and none in front: a, b and c become "a,b,c" for a
        // single check.
        for (const std::string& id : result.identifiers) ids += (ids.empty() ? "" : ",") + id;
        onlineUUIDCheckThread(ids);
    }
}

// Serves the parser as its delegate and importXMLFile directly when the file cannot be read.
void AddressbookViewController::parserAbort() { showSimpleAlert("", kit::localized("Failed to import xml file!")); }
