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
#include <map>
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
#include "ui/analytics/FaceListViewController.h"
#include "ui/settings/AccountFormRules.h"

class AddrItem;
class BKController;
class CheckListController;
class DefaultAccountFlow;
class DetailTableViewController;
class PreviewHost;

namespace kit {
class ActivityIndicator;
class ImageView;
class Label;
class SegmentedControl;
class Timer;
class WebView;
}  // namespace kit

class AccountTableViewController : public kit::ViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public kit::TextFieldDelegate,
                                   public AccountTableLink,
                                   public analytics::FaceListViewController::FaceLogItemPage {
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
    // Set after the form shows (the warning's "Modify" on a device with enciphered authentication):
    // the strict account rules and their tips appear.
    void setCurItem(const std::shared_ptr<AddrItem>& item) override;
    void finishQueryLogPhoto(const std::optional<std::string>& path) override;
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
    // Mode 0: the home screen's account change (applyAccountModify / cancelAccountModify); the
    // home screen owns it and outlives the form.
    DefaultAccountFlow* accountFlow = nullptr;
    // Mode 0 on a tablet: shown as the root's account panel (initForPad); closeAction fades it out.
    // The bars take the application's top bar colour.
    bool initForPad(const std::shared_ptr<BKController>& root, kit::Color topBarColor);
    std::string titleForHeader(kit::TableView&, int section) override;
    double heightForHeader(kit::TableView&, int section) override;
    // Segment handlers: mode 2's active level, mode 9's door, exit and sensor states (by tag).
    void segValueChanged(kit::SegmentedControl& control);
    void AccessControlValueChanged(kit::SegmentedControl& control);
    // The keyboard's Done key (the number fields' accessory bar).
    void textFieldDone();
    bool textFieldShouldReturn(kit::TextField& field) override;
    // The field with `tag` among the visible cells (tests and the demo type into it).
    kit::TextField* fieldWithTag(int tag);
    // Modes 4 and 8: the entry's rows, the photo shown, and the "No Picture" note.
    const settings::LogEntry& logEntry() const { return logEntry_; }
    // The value shown in row `row` of the entry's rows.
    std::string logValue(int row);
    kit::ImageView* logPhotoView() const { return photoView_.get(); }
    kit::Label* noPictureLabel() const { return noPicture_.get(); }
    bool isLoadingPhoto() const { return loadingPhoto_; }
    void viewWillAppear(bool animated) override;

    // ---- (http) public additions below this line
    // Modes 5 and 7: the edit state (filled when the view loads) and its handlers; the choice
    // lists (kinds 26 and 29) call back into setHttpMethod and appendAliasParam.
    settings::HttpEdit httpEdit;
    void segmentAction(kit::SegmentedControl& control);
    void MethodPressed();
    void setHttpMethod(const std::string& method);
    std::string curHttpMethod() const;
    std::vector<std::string> getHttpMethodList() const;
    void aliasAddAction();
    void aliasRemoveAction(int tag);
    void appendAliasParam(const std::string& alias);
    std::vector<std::string> getAliasList() const;
    std::vector<std::string> getAliasParams() const;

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
    bool hasStrictAccount() const;
    void showAlert(const std::string& text);
    void send(const std::string& command);
    void buildNavigationBar();
    std::shared_ptr<kit::TableViewCell> fieldCell(const std::string& label, int tag, const std::string& value,
                                                  double labelWidth);
    std::shared_ptr<kit::TableViewCell> segmentCell(const std::string& label, int tag,
                                                    const std::vector<std::string>& titles, int selected);
    std::shared_ptr<kit::TableViewCell> accountCell(kit::IndexPath indexPath);
    std::shared_ptr<kit::TableViewCell> logCell(kit::IndexPath indexPath);
    std::shared_ptr<kit::View> doneBar();
    void applyAccount();
    void applyAlarmOut();
    void applyAccessControl();
    void applyRereDizi();
    void startLogPhoto();
    ZKV::_tagZKV_FR* faceRecord() const;
    ZKV::_tagZKV_LPR* plateRecord() const;
    std::weak_ptr<BKController> padRoot_;
    settings::LogEntry logEntry_;
    bool loadingPhoto_ = false;
    std::optional<std::string> photoPath_;
    std::shared_ptr<kit::ImageView> photoView_;
    std::shared_ptr<kit::ActivityIndicator> spinner_;
    std::shared_ptr<kit::Label> noPicture_;
    // Typed texts of the visible fields, by tag, kept across redraws.
    std::map<int, std::string> typed_;

    // ---- (http) private state below this line
    void httpViewDidLoad();
    int httpSectionCount() const;
    int httpRows(int section) const;
    std::string httpHeader(int section) const;
    std::shared_ptr<kit::TableViewCell> httpCell(kit::IndexPath indexPath);
    bool httpShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void httpDidEndEditing(kit::TextField& field);
    void httpApply();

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
