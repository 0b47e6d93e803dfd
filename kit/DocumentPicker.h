// A document picker: a screen listing the folders and the files of the given extensions
// (compared in any case) of one folder at a time, starting in a given one. Touching a folder
// opens it, ".." goes up; touching a file ends the picker with its file URL ("file://" and the
// absolute path). Cancel ends it with nothing. Presented modally inside a navigation controller
// (make()). Hidden names (a leading dot) are left out, except the folders on the way to the
// starting folder, so that the user can always walk back to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/TableView.h"
#include "kit/ViewController.h"

namespace kit {

class DocumentPicker : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    using Picked = std::function<void(const std::optional<std::string>& url)>;
    // A navigation controller holding the picker.
    static std::shared_ptr<ViewController> make(std::string folder, std::vector<std::string> extensions, Picked picked);

    DocumentPicker(std::string folder, std::vector<std::string> extensions, Picked picked);
    std::string_view className() const override { return "DocumentPicker"; }

    void loadView() override;
    // The folder shown and its rows: ".." (unless at "/"), folders, then files, by name.
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& rows() const { return rows_; }
    void openFolder(const std::string& folder);
    void selectRow(int row);
    void cancel();

    int numberOfRows(TableView&, int) override { return int(rows_.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) override;
    void didSelectRow(TableView& table, IndexPath indexPath) override { selectRow(indexPath.row); }

private:
    void finish(const std::optional<std::string>& url);

    std::string folder_;
    std::string start_;  // the starting folder, as opened first
    std::vector<std::string> extensions_;
    Picked picked_;
    std::vector<std::string> rows_;
    size_t folderCount_ = 0;  // rows_ begin with the folders (and "..")
    std::shared_ptr<TableView> table_;
};

}  // namespace kit
