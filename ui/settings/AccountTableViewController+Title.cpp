// The account form's mode 1: a recorder channel's title. The device draws titles with its own
// bitmap font, so a new title is rendered by the local font page, uploaded as the channel's title
// font, and only then set. A fresh snapshot of the channel shows which camera is being named.
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "app/FileUtilities.h"
#include "app/PreviewHost.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGIRecords.h"
#include "kit/Bars.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "live/view/WebViewRules.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/ChannelTitle.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"
#include "ui/settings/PreviewCapture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTitleFieldTag = 2;
constexpr int kTitleActivityView = 0;
// How often the loaded page is asked for its bitmap. The 60 seconds below limit only the page's
// load request; fontPageLimit bounds the whole wait.
constexpr auto kTitleFontPoll = std::chrono::milliseconds(500);
constexpr auto kFontPageLoadTimeout = std::chrono::seconds(60);
constexpr const char* kTitleFontPage = "ZKVS/font/index2.htm";
// Upload and title setting share one action number and differ in category; titleCommandThread
// sends the upload first.
constexpr int kUploadCategory = 22, kTitleCategory = 3, kTitleAction = 62;

int64_t titleWallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
}

// The snapshot row's height, as the log-entry rows have it.
double snapshotRowHeight() {
    // Any tablet gets 390. On other devices a width of 414 gives 390, exactly 375 gives 360, and
    // anything narrower 320. titleRowHeight and titleCell both ask here, so the picture fills its
    // row.
    const kit::Screen& screen = kit::Screen::main();
    if (screen.isTablet()) return 390;
    const double width = screen.bounds().width();
    return width > 375 ? 390 : width == 375 ? 360 : 320;
}

// Drops the page, possibly from inside one of its own callbacks: the view goes on a later turn.
void dropFontPage(std::shared_ptr<kit::WebView>& page) {
    // The owner's pointer is emptied first, so code that runs during the teardown already finds no
    // current page. The delegate is cleared before loading stops, so that stopping cannot come
    // back as a failed navigation. The posted task holds a reference until the run loop's later
    // turn.
    if (!page) return;
    std::shared_ptr<kit::WebView> gone = std::move(page);
    gone->setNavigationDelegate(nullptr);
    gone->stopLoading();
    gone->removeFromSuperview();
    kit::RunLoop::main().post([gone] {});
}

void stopTitleTimer(std::shared_ptr<kit::Timer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

// getImageThread's work on the host's worker: a login first when the device's permission is not
// known (its reply alone decides nothing), then the snapshot of `channel` when the device allows
// this user. The name of the file in the preview cache folder, or none.
std::optional<std::string> takeTitleSnapshot(PreviewHost& host, const std::shared_ptr<AddrItem>& device, int channel) {
    // The request's result is ignored on purpose: what counts is the permissionStatus found
    // afterwards. The login record is freed whatever the outcome.
    if (device->permissionStatus == 255) {
        ZKV::_tagZKV_LOGINCGI login{};
        login.defaultMultiStream = 3;
        login.defaultSingleStream = 3;
        host.normalCGIRequest(0, 0, device, nullptr, &login);
        ZKV::freeLoginRecord(&login);
    }
    // Only status 1 goes on to the snapshot. A status still unknown after the login ends here
    // without a picture, and status 0 makes finishImage show the refusal.
    if (device->permissionStatus != 1) return std::nullopt;
    const fs::path folder = preview::previewCacheFolder(host.appPreviewTempPath());
    std::error_code ec;
    // The error code form keeps a file system failure from throwing on the worker; a folder that
    // already exists is no error.
    fs::create_directories(folder, ec);
    return preview::fetchSnapshot(host, device, folder, 1, channel);
}

}  // namespace

// The hidden font page's delegate: its navigation and its script alerts reach the form while it
// is there.
class AccountTableViewController::TitleFontPage final : public kit::WebViewDelegate {
public:
    // The form owns this delegate through fontPageDelegate_, so the delegate holds the form only
    // weakly; a strong pointer would keep both alive for ever.
    explicit TitleFontPage(std::weak_ptr<AccountTableViewController> form) : form_(std::move(form)) {}
    void didFinishNavigation(kit::WebView& page) override {
        if (auto form = mine(page)) form->fontPageLoaded();
    }
    void didFailProvisionalNavigation(kit::WebView& page, const kit::WebNavigationError&) override { failed(page); }
    void didFailNavigation(kit::WebView& page, const kit::WebNavigationError&) override { failed(page); }
    void runJavaScriptAlertPanel(kit::WebView& page, const std::string& message, std::function<void()> completion) override {
        // The completion is passed on in both cases: called at once when no form is left to show
        // the message, else handed to the alert.
        auto form = mine(page);
        if (!form) {
            completion();
            return;
        }
        settings::OneAlert{form->msgAlert, form->isAlertShow}.show(*form, message, std::move(completion));
    }

private:
    // Answers the form only while `page` is its current font page. Callbacks of a page already
    // dropped or replaced get null and cannot disturb a newer exchange.
    std::shared_ptr<AccountTableViewController> mine(kit::WebView& page) const {
        auto form = form_.lock();
        return form && form->fontWebView_.get() == &page ? form : nullptr;
    }
    // hanleCommandMsg drops the page while the page is still inside this callback, which is why
    // dropFontPage puts off its release.
    void failed(kit::WebView& page) {
        vm_log_warning("AccountTableViewController: the font page failed to load");
        if (auto form = mine(page)) form->hanleCommandMsg(false, std::nullopt);
    }
    std::weak_ptr<AccountTableViewController> form_;
};

// The device belongs to the detail form, which is held weakly. Null means that form has gone or
// has no device, and callers must test for it.
std::shared_ptr<AddrItem> AccountTableViewController::titleDevice() const {
    auto form = detailParentView.lock();
    return form ? form->currentItem : nullptr;
}

// The title held locally for this channel, or an empty text when there is no device, no camera
// table or the channel is out of range. Channels count from 1 and table rows from 0, so channel 1
// reads row 0.
std::string AccountTableViewController::currentTitle() const {
    auto device = titleDevice();
    const auto table = device ? device->pDVRCamera() : nullptr;
    if (!table || titleChannel() < 1 || titleChannel() > app::kDVRCameraRows) return {};
    const auto& title = (*table)[size_t(titleChannel() - 1)].title;
    // The length is bounded by the array because a title that fills it may have no terminating
    // zero.
    return std::string(title, strnlen(title, sizeof title));
}

void AccountTableViewController::setTitleBarButtonsEnabled(bool on) {
    if (auto apply = navigationItem().rightBarButtonItem()) apply->setEnabled(on);
    if (auto cancel = navigationItem().leftBarButtonItem()) cancel->setEnabled(on);
}

// Prepares the form and its picture. A cached snapshot that is still valid is used at once;
// otherwise the bar buttons stay disabled while a worker fetches one, until finishImage enables
// them. Without a device or host the form opens with no picture.
void AccountTableViewController::titleViewDidLoad() {
    auto form = detailParentView.lock();
    titleHost_ = form ? form->host().previewHost() : nullptr;
    // Paired with the call in titleWillDisappear that sets it back to false.
    if (titleHost_) titleHost_->setPreviewInUse(true);
    setTitle(settings::channelTitleCaption(titleChannel()));
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<AccountTableViewController>(weak.lock()); };
    if (!navigationItem().rightBarButtonItem())
        navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
            kit::localized("Apply"), kit::BarButtonItem::Style::Plain, [self](kit::BarButtonItem&) {
                if (auto form = self()) form->applyAction();
            }));
    if (kit::Screen::main().isTablet() && !navigationItem().leftBarButtonItem())
        navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle(
            kit::localized("Cancel"), kit::BarButtonItem::Style::Plain, [self](kit::BarButtonItem&) {
                if (auto form = self()) form->cancelAction();
            }));

    // The field and the image view are made once and kept by the form. titleCell moves them into
    // each new cell, so the typed text and the loaded picture survive a reload. The width is the
    // view's less 115 but at least 120: a view of 320 gives 205.
    titleField_ = kit::make<kit::TextField>(kit::Rect(100, 7, std::max(120.0, view()->bounds().width() - 115), 30));
    titleField_->setTag(kTitleFieldTag);
    titleField_->setText(currentTitle());
    titleField_->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    titleField_->returnKeyType = kit::TextField::ReturnKey::Done;
    titleField_->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(self()));
    titleImageView_ = kit::make<kit::ImageView>();
    titleImageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
    titleImageView_->setClipsToBounds(true);
    titleSpinner_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::Gray);
    titleImageView_->addSubview(titleSpinner_);

    auto device = titleDevice();
    if (!device || !titleHost_) return;
    const fs::path folder = preview::previewCacheFolder(titleHost_->appPreviewTempPath());
    // Only the file name is kept here; titleCell loads the picture when it builds the row.
    if (auto cached = validImageFile(folder, device->uuid(), titleChannel(), true, titleWallSeconds())) {
        imgFileName = *cached;
        return;
    }
    bImageLoading = true;
    // The list's flag is raised before the worker starts and lowered on the main thread when it is
    // done, whether or not this form still exists.
    if (auto list = listParentView.lock()) list->bCaptureImage = true;
    setTitleBarButtonsEnabled(false);
    titleSpinner_->startAnimating();
    getImageThread();
}

// The worker works on copies of the host, device, channel and closing flag, so it does not touch
// the form off the main thread. The form and the list are reached again only through weak pointers
// on the main thread.
void AccountTableViewController::getImageThread() {
    auto device = titleDevice();
    if (!device || !titleHost_) return;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    std::weak_ptr<CheckListController> list = listParentView;
    titleHost_->startTask([host = titleHost_, device, channel = titleChannel(), closing = titleClosing_, weak, list] {
        std::optional<std::string> name = takeTitleSnapshot(*host, device, channel);
        // The closing flag is read after the fetch because the form may disappear while the
        // request is running.
        if (name && closing->load()) {
            // The form has gone: nobody will look at the picture.
            std::error_code ec;
            fs::remove(preview::previewCacheFolder(host->appPreviewTempPath()) / *name, ec);
            name.reset();
        }
        kit::runOnMain([weak, list, name] {
            // The list is released first and independently of the form; otherwise a form closed
            // early would leave the list marked as capturing.
            if (auto owner = list.lock()) owner->bCaptureImage = false;
            if (auto self = std::static_pointer_cast<AccountTableViewController>(weak.lock())) self->finishImage(name);
        });
    });
}

// Ends the snapshot phase on the main thread. The buttons come back whether or not a picture
// arrived, since a title can be set without one.
void AccountTableViewController::finishImage(const std::optional<std::string>& name) {
    bImageLoading = false;
    setTitleBarButtonsEnabled(true);
    if (titleSpinner_) titleSpinner_->stopAnimating();
    // A form that is already closing takes no picture; its table is left alone.
    if (name && !isCloseView) {
        imgFileName = *name;
        if (table_) table_->reloadData();
    }
    auto device = titleDevice();
    // A refused permission is explained to the user. Kinds 1 to 3 have a text of their own; any
    // other kind, or a kind without a text, falls back to "Forbidden!".
    if (device && device->permissionStatus == 0) {
        const int kind = device->permissionDenyFor;
        const auto text = kind >= 1 && kind <= 3 ? app::permissionDeviceString(kind) : std::nullopt;
        settings::OneAlert{msgAlert, isAlertShow}.show(*this, text ? *text : kit::localized("Forbidden!"));
    }
}

int AccountTableViewController::titleSections() const { return 1; }

int AccountTableViewController::titleRows(int) const { return 2; }

double AccountTableViewController::titleRowHeight(kit::IndexPath indexPath) const {
    return indexPath.row == 1 ? snapshotRowHeight() : 44;
}

std::shared_ptr<kit::TableViewCell> AccountTableViewController::titleCell(kit::TableView& table, kit::IndexPath indexPath) {
    auto cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "AccountTitleCell");
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    kit::View& content = cell->contentView();
    const double width = table.bounds().width();
    if (indexPath.row == 0) {
        auto label = kit::make<kit::Label>(kit::Rect(15, 11, 80, 22), kit::localized("Title"));
        content.addSubview(label);
        // Adding the kept field to the new cell takes it out of the previous one, and its frame is
        // set again because the table's width may have changed.
        if (titleField_) {
            titleField_->setFrame(kit::Rect(100, 7, std::max(120.0, width - 115), 30));
            content.addSubview(titleField_);
        }
        return cell;
    }
    // The spinner is created together with the image view, so this one test covers both.
    if (!titleImageView_) return cell;
    const double height = snapshotRowHeight();
    titleImageView_->setFrame(kit::Rect(0, 0, width, height));
    titleSpinner_->setCenter(kit::Point{width / 2, height / 2});
    // The file is read only while the view has no image, so later reloads cost nothing. A file
    // that cannot be read is logged and tried again the next time the row is built.
    if (!imgFileName.empty() && titleHost_ && titleImageView_->image().isNull()) {
        const fs::path file = preview::previewCacheFolder(titleHost_->appPreviewTempPath()) / imgFileName;
        std::string error;
        kit::Image picture = kit::Image::load(file.string(), &error);
        if (picture.isNull()) vm_log_warning("AccountTableViewController: snapshot %s unusable: %s", imgFileName.c_str(), error.c_str());
        else titleImageView_->setImage(std::move(picture));
    }
    content.addSubview(titleImageView_);
    return cell;
}

bool AccountTableViewController::titleShouldChange(kit::TextField& field, kit::TextRange range,
                                                   const std::string& replacement) {
    // Return is let through without the title check, because it is no part of the title.
    if (replacement == "\n") return true;
    // The verdict depends on the system version as well as on the text. On a modern system
    // textFieldDidChangeSelection also cuts the title after the change.
    return settings::titleEditAccepted(kit::textReplacing(field.text(), range, replacement),
                                       settings::isModernSystem(kit::Screen::main().systemVersion()));
}

// Only the title field of mode 1 is handled, as this class also serves other modes. Marked text is
// an unfinished input method composition; cutting it would break what the user is composing, so
// the cut waits until it is committed.
void AccountTableViewController::textFieldDidChangeSelection(kit::TextField& field) {
    if (iMode != 1 || &field != titleField_.get()) return;
    if (!settings::isModernSystem(kit::Screen::main().systemVersion()) || field.hasMarkedText()) return;
    if (auto cut = settings::titleCut(field.text())) field.setText(*cut);
}

// Starts the chain that sets a title. The hidden page loads, fontPageLoaded gives it the text,
// fontPoolTimer polls for the bitmap, hanleCommandMsg builds the request, titleCommandThread sends
// it, and finishTitleCommandThread stores the result. A failure on the way ends in an alert with
// the form still open.
void AccountTableViewController::titleApply() {
    if (!titleField_) return;
    hideVirtualKeyBoard();
    const std::string title = titleField_->text();
    if (!settings::titleValid(title)) {
        settings::OneAlert{msgAlert, isAlertShow}.show(*this, settings::invalidFieldText("Title"));
        return;
    }
    // Nothing is done for an unchanged title, while a font page is still at work, or without a
    // host.
    if (title == currentTitle() || fontWebView_ || !titleHost_) return;
    // The text is fixed here, so the bitmap, the request and the stored title all use the same one
    // even if the field is edited meanwhile.
    titleStr = title;
    titleHost_->showActivityView(kTitleActivityView);
    kit::WebViewSettings page;
    // The page itself comes from a file URL, and this setting lets its scripts read other local
    // files.
    page.allowFileAccessFromFileURLs = true;
    fontWebView_ = kit::make<kit::WebView>(page);
    const double width = view()->window() ? view()->window()->bounds().width() : kit::Screen::main().bounds().width();
    fontWebView_->setFrame({0, 0, width, width});
    fontWebView_->setHidden(true);
    // The web view is given only a raw pointer, so the form must own the delegate for as long as
    // the page uses it. The same delegate serves later attempts.
    if (!fontPageDelegate_)
        fontPageDelegate_ = std::make_shared<TitleFontPage>(std::static_pointer_cast<AccountTableViewController>(shared_from_this()));
    fontWebView_->setNavigationDelegate(fontPageDelegate_.get());
    view()->addSubview(fontWebView_);
    // A page that never gives its bitmap must not leave the form busy for ever.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The limit starts with the load and so covers loading and polling together. endFontPage
    // cancels it once the page has answered or failed.
    fontDeadline_ = kit::Timer::scheduled(fontPageLimit, false, [weak](kit::Timer&) {
        auto self = std::static_pointer_cast<AccountTableViewController>(weak.lock());
        if (!self || !self->fontWebView_) return;
        vm_log_warning("fontPoolTimer: the font page gave no bitmap in time");
        self->hanleCommandMsg(false, std::nullopt);
    });
    kit::WebRequest request;
    request.url = "file://" + kit::resourcePath(kTitleFontPage);
    request.ignoreCache = true;
    request.timeout = kFontPageLoadTimeout;
    fontWebView_->load(request);
}

void AccountTableViewController::fontPageLoaded() {
    if (!fontWebView_) return;
    // The title goes in as an escaped script literal: quotes and backslashes stay text.
    fontWebView_->evaluateJavaScript(liveview::fontTitleStatement(titleStr));
    // Should the page report a finished load again, the title is handed over again but no second
    // polling timer is started.
    if (bFontPoolingTimerRun) return;
    bFontPoolingTimerRun = true;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    fontPoolingTimer = kit::Timer::scheduled(kTitleFontPoll, true, [weak](kit::Timer&) {
        if (auto self = std::static_pointer_cast<AccountTableViewController>(weak.lock())) self->fontPoolTimer();
    });
}

// One poll of the page. The synchronous script call may let other events run before it returns:
// fontPolling_ keeps a further timer tick from entering, and the local pointer keeps the page
// alive even if the exchange ends during the call.
void AccountTableViewController::fontPoolTimer() {
    if (!fontWebView_ || fontPolling_) return;
    fontPolling_ = true;
    std::shared_ptr<kit::WebView> page = fontWebView_;
    const std::optional<std::string> answer = page->evaluateJavaScriptSync("VistamoorGetUploadFontFileContent()");
    fontPolling_ = false;
    if (page != fontWebView_) return;  // the exchange ended meanwhile
    liveview::FontAnswer font = liveview::parseFontAnswer(answer);
    // No bitmap yet: the repeating timer asks again half a second later, until the deadline ends
    // the wait.
    if (font.kind == liveview::FontAnswer::Pending) return;
    if (font.kind == liveview::FontAnswer::Malformed) {
        vm_log_warning("fontPoolTimer: the font page answered no byte list");
        hanleCommandMsg(false, std::nullopt);
        return;
    }
    pFontData = std::move(font.bytes);
    hanleCommandMsg(true, std::nullopt);
}

// Leaves no trace of the page: polling, deadline and view all go, and the cleared flag lets the
// next page start its own polling. Calling it with nothing running does no harm.
void AccountTableViewController::endFontPage() {
    stopTitleTimer(fontPoolingTimer);
    bFontPoolingTimerRun = false;
    stopTitleTimer(fontDeadline_);
    dropFontPage(fontWebView_);
}

// The one place where the font page phase ends, for good or ill. The page and its timers go first
// in either case. A failure also clears the title and bitmap and removes the activity view, so the
// user can apply again; a success leaves that view up for the requests that follow.
void AccountTableViewController::hanleCommandMsg(bool ok, const std::optional<std::string>& msg) {
    endFontPage();
    if (!ok || !titleHost_) {
        titleStr.clear();
        pFontData.clear();
        if (titleHost_) titleHost_->hideActivityView();
        settings::OneAlert{msgAlert, isAlertShow}.show(*this, msg ? *msg : kit::localized("Command sending error!"));
        return;
    }
    // The request carries the bitmap's size, so it can be built only once the bytes have arrived.
    // The busy mark set next is taken back when the command thread ends.
    const std::string request = settings::titleUploadRequest(titleChannel(), titleStr, pFontData.size());
    titleHost_->setIsNetworkBusy(true);
    titleCommandThread(request);
}

void AccountTableViewController::titleCommandThread(const std::string& request) {
    auto device = titleDevice();
    if (!device || !titleHost_) {
        // With no device the failure goes through the same ending as a real one, so the busy mark
        // and activity view are cleared there too.
        finishTitleCommandThread(-1);
        return;
    }
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The worker owns its copy of the bitmap; the form keeps its own until the end.
    titleHost_->startTask([host = titleHost_, device, request, font = pFontData, weak]() mutable {
        // The call gets a pointer to this text and may change it, so the copy is filled afresh
        // from `request` before the second call.
        std::string in = request;
        int result = host->normalCGIRequest(kUploadCategory, kTitleAction, device, &in, font.data());
        // Only a result of 1 counts as success, and the second call overwrites the first result. A
        // final 1 therefore means that both the font upload and the title command went through.
        if (result == 1) {
            in = request;
            result = host->normalCGIRequest(kTitleCategory, kTitleAction, device, &in, nullptr);
        } else {
            vm_log_warning("titleCommandThread: the font upload failed (%d): no title is set", result);
        }
        kit::runOnMain([weak, host, result] {
            if (auto self = std::static_pointer_cast<AccountTableViewController>(weak.lock())) {
                self->finishTitleCommandThread(result);
                return;
            }
            // The form went meanwhile: the program is not left busy.
            host->hideActivityView();
            host->setIsNetworkBusy(false);
        });
    });
}

// Runs on the main thread after both requests, or at once with -1 when there was no device. The
// program's busy state is cleared before the result is looked at, so success and failure leave it
// alike.
void AccountTableViewController::finishTitleCommandThread(int result) {
    iNetworkRet = result;
    if (titleHost_) {
        titleHost_->hideActivityView();
        titleHost_->setIsNetworkBusy(false);
    }
    // The title is copied out because the working state is cleared before the result decides
    // whether the title is stored.
    const std::string title = titleStr;
    titleStr.clear();
    pFontData.clear();
    if (result != 1) {
        settings::OneAlert{msgAlert, isAlertShow}.show(*this, kit::localized("Command sending error!"));
        return;
    }
    // The new title goes into the local record too, so currentTitle gives it without asking the
    // device again.
    if (auto device = titleDevice()) settings::storeChannelTitle(*device, titleChannel(), title);
    if (kit::Screen::main().isTablet())
        if (auto list = listParentView.lock()) list->reload();
    // Set before the pop so that a snapshot arriving during the transition is not shown by
    // finishImage.
    isCloseView = true;
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void AccountTableViewController::titleCancel() {
    isCloseView = true;
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// The closing flag tells a running snapshot worker to delete its file. A font page still up is
// abandoned together with its activity view. Requests already handed to titleCommandThread are not
// stopped here; their own ending clears the busy state, even if the form is gone by then.
void AccountTableViewController::titleWillDisappear() {
    titleClosing_->store(true);
    if (fontWebView_) {
        endFontPage();
        titleStr.clear();
        if (titleHost_) titleHost_->hideActivityView();
    }
    if (titleHost_) titleHost_->setPreviewInUse(false);
}
