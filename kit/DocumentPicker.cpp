/*
 * Lists one folder at a time in a table and reports the chosen file's URL or a cancellation
 * through a callback. Opening a folder resolves the path, scans it and rebuilds rows_, with
 * folders ahead of files and folderCount_ marking the boundary that cell drawing and selection
 * rely on. A tap on a folder row reopens the list there, while a file or Cancel goes through
 * finish(), which uses up the callback.
 */
#include "kit/DocumentPicker.h"

#include <algorithm>
#include <filesystem>

#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

bool hasExtension(const std::string& name, const std::vector<std::string>& extensions) {
    // The part after the last dot counts: photo.tar.GZ matches gz, and a name without a dot
    // matches nothing.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string want : extensions) {
        std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == want) return true;
    }
    return false;
}

// Whether `folder` is `start` or one of the folders above it.
bool leadsTo(const fs::path& folder, const fs::path& start) {
    // Compared by path component, not by character, so /home/al does not lead to /home/alice.
    auto f = folder.begin();
    for (auto s = start.begin(); f != folder.end(); ++f, ++s)
        if (s == start.end() || *f != *s) return false;
    return true;
}

}  // namespace

std::shared_ptr<ViewController> DocumentPicker::make(std::string folder, std::vector<std::string> extensions,
                                                     Picked picked) {
    auto picker = kit::make<DocumentPicker>(std::move(folder), std::move(extensions), std::move(picked));
    return std::make_shared<NavigationController>(picker);
}

DocumentPicker::DocumentPicker(std::string folder, std::vector<std::string> extensions, Picked picked)
    : extensions_(std::move(extensions)), picked_(std::move(picked)) {
    // start_ is still empty here, so this first listing leaves out hidden folders; none of them is
    // on the way to the start, because they lie below it. Copying folder_ afterwards records the
    // resolved path.
    openFolder(folder);
    start_ = folder_;
}

void DocumentPicker::loadView() {
    ViewController::loadView();
    table_ = kit::make<TableView>(view()->bounds());
    table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<DocumentPicker>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(localized("Cancel"), BarButtonItem::Style::Plain,
                                                                   [this](BarButtonItem&) { cancel(); }));
    setTitle(fs::path(folder_).filename().string());
}

void DocumentPicker::openFolder(const std::string& folder) {
    std::error_code ec;
    fs::path path = fs::weakly_canonical(folder.empty() ? fs::path("/") : fs::path(folder), ec);
    // A path that cannot be resolved or is no folder falls back to the root.
    if (ec || !fs::is_directory(path, ec)) path = "/";
    folder_ = path.string();
    std::vector<std::string> folders, files;
    for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty()) continue;
        std::error_code typeError;
        // With /home/al/.work/docs as the start, listing /home/al shows .work/ but leaves out
        // .cache. Hidden files are skipped too.
        if (name[0] == '.') {
            if (!start_.empty() && it->is_directory(typeError) && leadsTo(it->path(), start_))
                folders.push_back(name + "/");
            continue;
        }
        if (it->is_directory(typeError))
            folders.push_back(name + "/");
        else if (it->is_regular_file(typeError) && hasExtension(name, extensions_))
            files.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    rows_.clear();
    if (path != path.root_path()) rows_.push_back("../");
    rows_.insert(rows_.end(), folders.begin(), folders.end());
    // Taken after the folders and before the files: the parent row, two folders and five files
    // give 3.
    folderCount_ = rows_.size();
    rows_.insert(rows_.end(), files.begin(), files.end());
    // The constructor gets here before the table exists; loadView() sets the first title itself.
    if (isViewLoaded()) {
        setTitle(path.filename().string());
        table_->reloadData();
    }
}

std::shared_ptr<TableViewCell> DocumentPicker::cellForRow(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "DocumentCell");
    if (size_t(indexPath.row) < rows_.size()) {
        cell->textLabel().setText(rows_[size_t(indexPath.row)]);
        if (size_t(indexPath.row) < folderCount_) cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    }
    return cell;
}

void DocumentPicker::selectRow(int row) {
    if (row < 0 || size_t(row) >= rows_.size()) return;
    // Refers into rows_, which openFolder() clears, so it must not be used after that call.
    const std::string& name = rows_[size_t(row)];
    if (size_t(row) < folderCount_) {
        openFolder(name == "../" ? fs::path(folder_).parent_path().string() : (fs::path(folder_) / name).string());
        return;
    }
    finish("file://" + (fs::path(folder_) / name).string());
}

void DocumentPicker::cancel() { finish(std::nullopt); }

void DocumentPicker::finish(const std::optional<std::string>& url) {
    // Moving the callback out makes a second ending report nothing, and the local one survives if
    // dismissing releases the picker.
    Picked picked = std::move(picked_);
    picked_ = nullptr;
    // make() wraps the picker in a navigation controller, so that wrapper is the screen to
    // dismiss.
    ViewController* shown = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    shown->dismiss(true);
    if (picked) picked(url);
}

}  // namespace kit
