/*
 * Shows a two-row form with a file name and a password switch, and hands both values to the host
 * screen when Export is pressed. loadView builds the two cells once, and cellForRow gives out
 * those same cells, so the entered text lives in the controls and not in a separate model. An
 * invalid name raises an alert and keeps the form open; otherwise the host is called and the form
 * closes whatever the result.
 */
#include "ui/home/ExportTableViewController.h"

#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Label.h"
#include "kit/Localized.h"

bool isExportFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    // The test for npos has to come before substr: without a dot, dot + 1 wraps to 0 and the bare
    // name "xml" would pass. The last dot counts, so "book.old.XML" is accepted.
    return !name.empty() && dot != std::string::npos && device::equalsNoCase(std::string_view(name).substr(dot + 1), "xml");
}

ExportTableViewController::ExportTableViewController(ExportHost& parentViewCtrl, bool isPad)
    : parent_(parentViewCtrl), isPad_(isPad) {}

unsigned ExportTableViewController::supportedInterfaceOrientations() const {
    return isPad_ ? kit::Orientations::Landscape : kit::Orientations::Portrait;
}

void ExportTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);

    auto nameCell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "FilenameCell");
    auto label = kit::make<kit::Label>(kit::Rect{16, 12, 90, 22}, kit::localized("Filename"));
    label->setTag(1);
    nameCell->contentView().addSubview(label);
    fileName_ = kit::make<kit::TextField>(kit::Rect{110, 8, 190, 30});
    fileName_->setTag(2);
    fileName_->setPlaceholder(kit::localized("Required"));
    fileName_->returnKeyType = kit::TextField::ReturnKey::Done;
    std::string name = "vistamoor_iPhone.xml";
    // The default name must keep the text "iPhone"; if find missed it, replace would throw
    // std::out_of_range.
    if (isPad_) name.replace(name.find("iPhone"), 6, "iPad");
    fileName_->setText(name);
    // The callbacks capture a plain this because the screen owns these controls; a shared pointer
    // stored in them would form a cycle and keep the screen alive.
    fileName_->addAction(kit::EditingDidEndOnExit, [this](kit::Control&) { textFieldDone(); });
    nameCell->contentView().addSubview(fileName_);

    auto passwordCell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "PasswordCell");
    auto passwordLabel = kit::make<kit::Label>(kit::Rect{16, 12, 200, 22}, kit::localized("Export with password"));
    passwordLabel->setTag(1);
    passwordCell->contentView().addSubview(passwordLabel);
    password_ = kit::make<kit::Switch>(kit::Point{240, 8});
    password_->setTag(2);
    password_->addAction(kit::ValueChanged, [this](kit::Control&) { pwdSwitched(); });
    passwordCell->contentView().addSubview(password_);
    // The cells are stored before the data source is set below, so the table cannot ask for a row
    // that is still null.
    cells_[0] = nameCell;
    cells_[1] = passwordCell;

    // shared_from_this needs a shared_ptr that already owns the screen, so loadView must not run
    // from the constructor or on a stack object.
    auto self = std::static_pointer_cast<ExportTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));

    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Cancel"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem&) { cancelAction(); }));
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Export"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem&) { exportAction(); }));
    fileName_->becomeFirstResponder();
}

std::shared_ptr<kit::TableViewCell> ExportTableViewController::cellForRow(kit::TableView&, kit::IndexPath indexPath) {
    if (indexPath.row == 1) password_->setOn(true);  // switched on each time the row is shown
    return cells_[indexPath.row == 1 ? 1 : 0];
}

void ExportTableViewController::exportAction() {
    // Before loadView the field is null; the empty name then takes the invalid-name path below.
    const std::string name = fileName_ ? fileName_->text() : std::string();
    if (!isExportFileName(name)) {
        alertOpen = true;
        auto alert = std::make_shared<kit::AlertController>("", kit::localized("Invalid filename"));
        alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                                  [this](kit::AlertAction&) { alertOpen = false; }));
        present(alert, true);
        return;
    }
    // The host's state moves to kExportedState only after it reports success; a false result
    // leaves the state alone.
    if (parent_.exportFile(name, password_ && password_->isOn())) {
        parent_.setIViewState(kExportedState);
        dismiss(false);
    } else {
        dismiss(true);
    }
}

void ExportTableViewController::cancelAction() { dismiss(true); }

// Touching the switch also ends editing of the file name.
void ExportTableViewController::pwdSwitched() { view()->endEditing(true); }

void ExportTableViewController::textFieldDone() {
    if (fileName_) fileName_->resignFirstResponder();
}
