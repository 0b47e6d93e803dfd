// The address book's export screen: a grouped table of two rows, the file name (an "xml" name)
// and whether passwords go into the file, with Cancel and Export in the navigation bar. Export
// hands the name to the home screen (exportFile:withPwdFlag:), which writes the file.
#pragma once

#include <memory>
#include <string>

#include "kit/Inputs.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"

// What the screen asks of the home screen. Main thread.
class ExportHost {
public:
    virtual ~ExportHost() = default;
    virtual bool exportFile(const std::string& fileName, bool withPassword) = 0;
    virtual void setIViewState(int32_t state) = 0;
};

// Whether a file name can be exported: not empty, with the extension "xml" in any case.
bool isExportFileName(const std::string& name);

class ExportTableViewController final : public kit::ViewController,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate {
public:
    static constexpr int32_t kExportedState = 31;  // the home screen's state after an export

    // `parentViewCtrl` (the home screen, not retained) outlives the screen.
    ExportTableViewController(ExportHost& parentViewCtrl, bool isPad);
    std::string_view className() const override { return "ExportTableViewController"; }

    void loadView() override;
    unsigned supportedInterfaceOrientations() const override;

    void exportAction();
    void cancelAction();
    void pwdSwitched();
    void textFieldDone();

    kit::TextField* fileNameField() const { return fileName_.get(); }
    kit::Switch* passwordSwitch() const { return password_.get(); }
    bool alertOpen = false;

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfSections(kit::TableView&) override { return 1; }
    int numberOfRows(kit::TableView&, int) override { return 2; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override { return 46; }
    double heightForHeader(kit::TableView&, int) override { return 30; }

private:
    ExportHost& parent_;
    bool isPad_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::TableViewCell> cells_[2];  // cellArray
    std::shared_ptr<kit::TextField> fileName_;
    std::shared_ptr<kit::Switch> password_;
};
