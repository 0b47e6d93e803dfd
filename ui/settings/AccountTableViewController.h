// One small multi-mode form of text fields, segmented controls and read-only rows; each mode
// edits a narrow set of device settings and hands the result to the part that owns them:
//   0  the device's factory account (the home screen's account change)
//   1  a recorder channel's title, with its snapshot and rendered font (the device, directly)
//   2  alarm output, 3 RereDizi notification, 9 access control (the face command channel)
//   4, 8  one plate or face log entry with its photo (read-only)
//   5, 7  HTTP notification of plate or face events (the face command channel)
//
// One class, its code split by concern:
//   AccountTableViewController.cpp         shell, common rules, modes 0, 2, 3, 4, 8, 9
//   AccountTableViewController+Http.cpp    modes 5 and 7
//   AccountTableViewController+Title.cpp   mode 1
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsSeam.h"
#include "compat/Clock.h"
#include "kit/AlertController.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"

class AddrItem;
class CheckListController;
class PreviewHost;
namespace kit {
class ActivityIndicator;
class ImageView;
class Timer;
class WebView;
}  // namespace kit
class DetailTableViewController;

namespace analytics {
class FaceListViewController;
}

class AccountTableViewController : public kit::ViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public kit::TextFieldDelegate,
                                   public AccountTableLink {
public:
    // initWithMode:.
    explicit AccountTableViewController(int mode);
    ~AccountTableViewController() override;
    std::string_view className() const override { return "AccountTableViewController"; }

    // --- Set by the opener before the form shows.
    int iMode = 0;
    std::shared_ptr<AddrItem> curItem;                          // mode 0 (devices with bEncryptAuth 1)
    std::weak_ptr<DetailTableViewController> detailParentView;  // modes 1, 2, 3, 5, 9
    std::weak_ptr<analytics::FaceListViewController> faceParentView;  // modes 2-9
    std::weak_ptr<CheckListController> listParentView;          // mode 1
    std::string strLogItem;                                     // modes 4 and 8
    int editIndex = 0;                                          // mode 1

    // --- State.
    std::atomic<bool> isCloseView{false};
    std::vector<std::string> arrExclude;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;
    void closeAlertView();

    // --- Actions.
    void applyAction();
    void cancelAction();
    void closeAction() override;  // AccountTableLink (tablet, mode 0)
    void setCurItem(const std::shared_ptr<AddrItem>& item) override { curItem = item; }
    void finishQueryLogPhoto(const std::optional<std::string>& path);
    void hideVirtualKeyBoard();

    // --- kit.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    int numberOfSections(kit::TableView&) override;
    int numberOfRows(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView&, kit::IndexPath indexPath) override;
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    kit::TableView* table() const { return table_.get(); }

    // ---- (acctforms) public additions below this line

    // ---- (http) public additions below this line

    // ---- (title) mode 1: the channel title editor. The shell calls these when iMode is 1.
    void titleViewDidLoad();
    int titleSections() const;
    int titleRows(int section) const;
    double titleRowHeight(kit::IndexPath indexPath) const;
    std::shared_ptr<kit::TableViewCell> titleCell(kit::TableView& table, kit::IndexPath indexPath);
    bool titleShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void titleApply();
    void titleCancel();
    void titleWillDisappear();
    // Cuts a title longer than 12 characters, unless an input method's composition is pending.
    void textFieldDidChangeSelection(kit::TextField& field) override;
    // getImageThread: the channel's snapshot taken on the host's worker (opening starts it when no
    // fresh one is cached).
    void getImageThread();
    // The hidden font page: loaded, then polled every 0.5 s for its bitmap (at most fontPageLimit).
    void fontPageLoaded();
    void fontPoolTimer();
    // The end of the page exchange: on success the upload starts, else the message (or "Command
    // sending error!") shows.
    void hanleCommandMsg(bool ok, const std::optional<std::string>& msg);
    // The font upload, then the title set, on the host's worker; the result comes back to
    // finishTitleCommandThread on the main thread.
    void titleCommandThread(const std::string& request);
    void finishTitleCommandThread(int result);
    compat::Nanos fontPageLimit = std::chrono::seconds(10);
    std::string titleStr;         // the title being uploaded
    std::string imgFileName;      // the snapshot shown (a name of the preview cache folder)
    bool bImageLoading = false;   // a snapshot is being taken
    std::vector<uint8_t> pFontData;  // the rendered bitmap until the upload ends
    int iNetworkRet = 0;
    kit::TextField* titleField() const { return titleField_.get(); }
    kit::ImageView* titleImageView() const { return titleImageView_.get(); }
    kit::WebView* fontWebView() const { return fontWebView_.get(); }

protected:
    std::shared_ptr<kit::TableView> table_;

    // ---- (acctforms) private state below this line

    // ---- (http) private state below this line

    // ---- (title) private state below this line
    class TitleFontPage;
    std::shared_ptr<PreviewHost> titleHost_;  // the program's session, worker and preview folder
    std::shared_ptr<AddrItem> titleDevice() const;
    int titleChannel() const { return editIndex + 1; }
    std::string currentTitle() const;
    void setTitleBarButtonsEnabled(bool on);
    void finishImage(const std::optional<std::string>& name);
    void endFontPage();
    // Tells a worker that the form has gone; the worker holds it, not the form.
    std::shared_ptr<std::atomic<bool>> titleClosing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TitleFontPage> fontPageDelegate_;
    std::shared_ptr<kit::WebView> fontWebView_;
    std::shared_ptr<kit::Timer> fontPoolingTimer, fontDeadline_;
    bool bFontPoolingTimerRun = false, fontPolling_ = false;
    std::shared_ptr<kit::TextField> titleField_;
    std::shared_ptr<kit::ImageView> titleImageView_;
    std::shared_ptr<kit::ActivityIndicator> titleSpinner_;
};
