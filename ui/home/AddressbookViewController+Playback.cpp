// The home screen as host of the playback library: the adapter's view of the home screen and
// the application, and the download-play road from the play button to its completion.
#include <algorithm>
#include <cstring>
#include <future>

#include "app/AddrItemFields.h"
#include "app/ActivityOverlay.h"
#include "app/AppCloudInfo.h"
#include "app/ErrorTexts.h"
#include "app/LoginHost.h"
#include "app/LoginReplies.h"
#include "app/TunnelSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoSeams.h"
#include "device/CGICommand.h"
#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "cloud/EventListViewController.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/AppSettingTableViewController.h"
#include "ui/home/ClipExport.h"
#include "ui/home/HomeBars.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/settings/PreviewGrid.h"
#include "ui/settings/PreviewViewController.h"
#include "app/MediaSaver.h"
#include "kit/AlertController.h"
#include "kit/DocumentInteraction.h"
#include "kit/MailComposer.h"
#include "compat/Clock.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/BKController.h"
#include "live/view/VideoViewController.h"

// The clip export's services: the open playback screen's playback, the home screen's alerts,
// the mail composer, the open-in menu and the photo album. While the mail or the menu is up the
// home screen's lifecycle hooks note a trip to the background (the exit flags), and the export's
// end then quits the playback instead of resuming it.
class AddressbookViewController::HomeClipExportEnv final : public ClipExportEnv,
                                                           public kit::DocumentInteraction::Delegate {
public:
    explicit HomeClipExportEnv(AddressbookViewController& home) : home_(home) {}
    // The menu object is shared and may live on after this one, so its plain delegate pointer is
    // cleared here; otherwise a late dismissal would call into a destroyed object.
    ~HomeClipExportEnv() override {
        if (openIn_) openIn_->delegate = nullptr;
    }
    // Filled in by the constructor of PlaybackParts once the ClipExport exists, since each of the
    // two refers to the other. The callbacks below use it without a null test, so no action may
    // start before that.
    ClipExport* exporter = nullptr;

    std::string appBackupTempPath() const override { return home_.delegate_.appBackupTempPath; }
    int playType() const override { return home_.iPlayType; }
    void pausePlayback() override {
        if (auto screen = playbackScreen()) screen->pausePlayback();
    }
    void resumePlayback() override {
        if (auto screen = playbackScreen()) screen->resumePlayback();
    }
    // Acts only in view states 24 and 11 with a playback screen open; in other states the export's
    // end leaves the screens as they are.
    void quitPlayback() override {
        auto screen = playbackScreen();
        const int32_t state = home_.iViewState();
        if (!screen || (state != 24 && state != 11)) return;
        // Gone to the background (not only resigned): the calendar must not come back either.
        if (home_.bExitPBafterDocAction2 && screen->pbCalendarViewController) screen->isAppInBackground = true;
        screen->quitPlayback();
    }
    void showAlert(const std::string& key, const std::string& detail) override {
        home_.showSimpleAlert("", detail.empty() ? kit::localized(key) : kit::localized(key) + "\n" + detail);
    }
    void askMailSize(int megabytes) override {
        char text[256];
        // The localized text is itself the format, so each translation has to keep exactly one %d.
        // The output is cut at 255 characters.
        std::snprintf(text, sizeof text, kit::localized("Your mail size is %dMB, may exceed the recipient server's limits").c_str(),
                      megabytes);
        auto alert = std::make_shared<kit::AlertController>("", text);
        alert->addAction(kit::AlertAction::create(kit::localized("Continue"), kit::AlertAction::Style::Default,
                                                  [this](kit::AlertAction&) { exporter->mailSizeAnswered(true); }));
        alert->addAction(kit::AlertAction::create(home_.strCancel(), kit::AlertAction::Style::Cancel,
                                                  [this](kit::AlertAction&) { exporter->mailSizeAnswered(false); }));
        home_.showAlert(alert);
    }
    // bOpenMail is up from just before the composer is presented until its finish callback. The
    // navigation controller presents when there is one, otherwise the home screen itself does.
    void presentMail(const std::string& subject, const std::string& file, const std::string& mime) override {
        auto composer = std::make_shared<kit::MailComposer>();
        composer->setSubject(subject);
        composer->addAttachmentFile(file, mime, std::filesystem::path(file).filename().string());
        composer->didFinish = [this](kit::MailComposer&, kit::MailComposer::Result result, const std::filesystem::path&) {
            home_.bOpenMail = false;
            // The exit flags are read for the exporter first and cleared after. In the opposite
            // order the exporter would be told that the application stayed in front, whatever had
            // happened while the composer was up.
            exporter->mailFinished(result, leftForeground());
            clearExitFlags();
        };
        kit::ViewController* presenter = &home_;
        if (home_.navigationController()) presenter = home_.navigationController();
        home_.bOpenMail = true;
        presenter->present(kit::MailComposer::make(composer), true);
    }
    // Returns whether the menu really opened. On false no dismissal is to be expected from this
    // class's own bookkeeping, so the caller has to end the export itself. An earlier menu object
    // loses its delegate first, so its late dismissal cannot be taken for the new one's.
    bool presentOpenIn(const std::string& file) override {
        if (openIn_) openIn_->delegate = nullptr;
        openIn_ = kit::DocumentInteraction::interactionWithURL(file);
        if (!openIn_ || !home_.isViewLoaded()) return false;
        openIn_->delegate = this;
        // The result of the presentation is the flag's value, so a menu that did not open leaves
        // bDocInterAction false and nothing has to lower it afterwards.
        home_.bDocInterAction = openIn_->presentOpenInMenu(home_.view()->frame(), *home_.view(), true);
        return home_.bDocInterAction;
    }
    void didDismissOpenInMenu(kit::DocumentInteraction&) override {
        home_.bDocInterAction = false;
        // Same order as for the mail: report the trip to the background, then clear the flags for
        // the next action.
        exporter->openInFinished(leftForeground());
        clearExitFlags();
    }
    // Runs as a session task because it sleeps and blocks until each file is saved, which would
    // freeze the main thread. The file list is copied into the task, and the outcome goes back to
    // the exporter on the main thread.
    void saveToAlbum(const std::vector<std::string>& files) override {
        home_.session_->startTask([home = &home_, exporter = exporter, files] {
            MediaSaver& saver = home->delegate_.mediaSaver();
            // One save at a time, as the media saver expects.
            auto waitForOtherSaves = [&saver] {
                while (saver.mediaProcessCount() > 0) compat::sleepMs(500);
            };
            // Holds the last failure, and a later success does not erase it. With three files of
            // which the second fails with "full", saved ends true and error is still "full", so
            // the exporter is told "full".
            std::string error;
            bool saved = false;
            for (const auto& file : files) {
                // A missing file is passed over without counting as a failure; it matters only if
                // nothing else was saved either.
                if (!std::filesystem::exists(file)) continue;
                waitForOtherSaves();
                // The library copies the file on its own thread: the export file must stay
                // until it has, so the finish waits for the outcome.
                auto outcome = std::make_shared<std::promise<std::string>>();
                std::future<std::string> done = outcome->get_future();
                // The promise is shared with the callback, which may run on another thread. An
                // empty string stands for success, so a failure that comes without a reason is
                // turned into "failed"; passed on empty, it would be counted as a saved file.
                saver.saveMedia(std::filesystem::path(file), [outcome](bool ok, const std::string& why) {
                    outcome->set_value(ok ? std::string() : why.empty() ? std::string("failed") : why);
                });
                // Blocks until the callback has set the outcome, so the files are saved strictly
                // one after another.
                const std::string failure = done.get();
                if (failure.empty())
                    saved = true;
                else
                    error = failure;
            }
            waitForOtherSaves();
            // Reached with nothing saved and no error when the list was empty or all its files
            // were missing. Without this text the empty error would report success.
            if (!saved && error.empty()) error = "no clip to save";
            home->onMain([exporter, error] { exporter->albumSaveFinished(error); });
        });
    }
    void showActivityView(int kind) override { home_.showActivityView(kind); }
    void hideActivityView() override { home_.removeActivityView(); }

private:
    // Null when the container is gone or is of another type, in which case pause, resume and quit
    // do nothing.
    std::shared_ptr<screens::PBTimelineSearchViewController> playbackScreen() const {
        return std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(home_.pbTimelineContainer.lock());
    }
    // Whether the application left the foreground during the action; both flags end with it.
    bool leftForeground() const { return home_.bExitPBafterDocAction || home_.bExitPBafterDocAction2; }
    void clearExitFlags() { home_.bExitPBafterDocAction = home_.bExitPBafterDocAction2 = false; }
    AddressbookViewController& home_;
    // Keeps the menu's controller alive while the menu is up; the next presentOpenIn replaces it.
    std::shared_ptr<kit::DocumentInteraction> openIn_;
};

// The download time page's results go to the playback screen open when they come.
class TimePageReturn final : public DLTimePlayView {
public:
    // The container is looked up at the moment of the call and not remembered, so a result that
    // arrives after the playback closed is dropped.
    void popExternalTimeLayoutWithTimeStrVal(const std::optional<std::string>& range) override {
        if (auto container = screens::pbOpenContainer()) container->popExternalTimeLayoutWithTimeStrVal(range);
    }
    void popExternalTimeLayoutWithFileSize(int64_t bytes) override {
        if (auto container = screens::pbOpenContainer()) container->popExternalTimeLayoutWithFileSize(bytes);
    }
};

// The playback library's way to the home screen and the delegate. Plain getters read the current
// values directly, while calls that touch the activity view, the cloud object, the database or the
// live view are handed to the main thread, so the library may make those from its workers. A call
// that needs a navigation controller or a device returns false when it is absent, and nothing is
// opened.
class AddressbookViewController::HomePlaybackEnv final : public PlaybackHostEnv {
public:
    explicit HomePlaybackEnv(AddressbookViewController& home) : home_(home) {}
    // Set by PlaybackParts after construction; while it is null exportClips does nothing.
    ClipExport* exporter = nullptr;
    int playType() const override { return home_.iPlayType; }
    AddrItemPtr curLoginItem() const override { return home_.curLoginItem(); }
    std::shared_ptr<FileItem> playFileItem() const override { return home_.store_->playFileItem; }
    // Null is not stored: it means the current clip is finished with and goes through the store's
    // release.
    void setPlayFileItem(std::shared_ptr<FileItem> clip) override {
        if (clip)
            home_.store_->playFileItem = std::move(clip);
        else
            home_.store_->releasePlayFileItem();
    }
    // The row is written on the main thread, which owns the id counter; the texts are bound,
    // never spliced into the statement (a uuid or file name may hold a quote).
    void addBackupDB(FileItem& clip) override {
        // Marked at once on the calling thread, before the row exists. The row's values are read
        // from the clip here too, so the posted task does not touch the clip, which may have
        // changed or gone by the time it runs.
        clip.writeDB = true;
        home_.onMain([home = &home_, uuid = clip.addrUUID(), channel = int64_t(clip.channel.load()),
                      time = clip.tmEvent(), file = clip.filename()] {
            // The row takes the counter's present value and the counter moves on: with dbFileID at
            // 12 the row gets 12 and the next one 13. dbFileID() therefore reports the id the next
            // row will get.
            const int64_t id = home->dbFileID++;
            home->delegate_.execSQL(
                "INSERT OR REPLACE INTO BACKUP2 (FIELD_ID, FIELD_ADDRID, FIELD_CH, FIELD_TIME, FIELD_FILE) VALUES (?, ?, ?, ?, ?)",
                {id, uuid, channel, time, file}, false);
        });
    }
    uint32_t emailFileCHMask() const override { return home_.delegate_.emailFileCHMask; }
    bool isLaunchFromOther() const override { return home_.delegate_.isLaunchFromOther; }
    std::string appBackupTempPath() const override { return home_.delegate_.appBackupTempPath; }
    int32_t dbFileID() const override { return home_.dbFileID; }
    bool isPad() const override { return home_.isPad(); }
    bool isResignActive() const override { return home_.delegate_.isResignActive; }
    bool isIphoneX() const override { return home_.delegate_.isIphoneX; }
    float bottomPadding() const override { return home_.delegate_.bottomPadding; }
    TunnelLibrary* tunnel() const override { return &home_.session_->tunnel(); }
    decode::PBHWDecode* hardwareDecoder() override { return &home_.pbHWDecode(); }
    void askCloudAboutEntry(const AddrItemPtr& item) override { forwardCloud(item); }
    bool cloudSyncProcess() const override { return home_.delegate_.myCloud && home_.delegate_.myCloud->syncProcess; }
    // Without a cloud object the answer is -1, while cloudSyncProcess answers false.
    int32_t cloudCgiRetValue() const override {
        return home_.delegate_.myCloud ? home_.delegate_.myCloud->cgiRetValue : -1;
    }
    void showActivityView(int kind) override {
        home_.onMain([home = &home_, kind] { home->showActivityView(kind); });
    }
    void hideActivityView() override {
        home_.onMain([home = &home_] { home->removeActivityView(); });
    }
    void exportClips(const std::string& dir, const std::vector<std::string>& prefixes,
                     std::chrono::system_clock::time_point start, int fileAction) override {
        if (!exporter) return;
        // A clip export (mode 1): the lifecycle hooks tie a trip to the background to the playback.
        home_.iActionSheetForTopView = 1;
        exporter->didTranscodeFiles(dir, prefixes, start, fileAction);
    }
    bool pushPlaybackOptionPage() override {
        kit::NavigationController* nav = home_.navigationController();
        if (!nav) return false;
        auto page = kit::make<AppSettingTableViewController>(home_.makeSettingHost(), false);
        page->settingType = 2;
        page->pCurItem = home_.curLoginItem();
        page->calendarViewCtrl = home_.pbCalendarScreen;
        nav->pushViewController(page, true);
        return true;
    }
    // Returns false, with nothing shown, when there is no navigation controller, no current
    // device, or no grid mode for the layout and the device's download method. The caller gets the
    // tablet's own result when the grid is laid over the root.
    bool pushChannelGrid(const std::string& channels, int layoutType) override {
        kit::NavigationController* nav = home_.navigationController();
        const AddrItemPtr device = home_.curLoginItem();
        if (!nav || !device) return false;
        const auto mode = settings::gridModeForPlaybackLayout(layoutType, device->bDownloadMethod != 0);
        if (!mode) return false;
        auto grid = kit::make<PreviewViewController>(home_.previewHost());
        grid->mode = *mode;
        grid->curItem = device;
        // The list has to be parsed before the tile count, which depends on how many channels it
        // names.
        grid->shotCHArr = settings::gridChannelList(channels, ',');
        grid->multiCHCount = settings::gridTileCount(*mode, device->videoSupportCH, grid->shotCHArr.size());
        // Decides who receives the choice: layout 1 returns to the calendar, any other layout to
        // the playback container open at this moment.
        if (layoutType == 1)
            grid->calendarViewCtrl = std::dynamic_pointer_cast<screens::PBCalendarViewController>(home_.pbCalendarScreen.lock());
        else
            grid->playViewCtrl = screens::pbOpenContainer();
        // A tablet lays the timeline's grid over its root container, dimming the playback.
        if (auto root = home_.tabletRoot(); root && (*mode == 3 || *mode == 5)) {
            // The view to dim is null when no timeline is open or its view is not loaded; the grid
            // is then laid over the root without one.
            auto timeline = home_.pbTimelineContainer.lock();
            return grid->initForPad(root, timeline && timeline->isViewLoaded() ? timeline->view() : nullptr);
        }
        nav->pushViewController(grid, true);
        return true;
    }
    // Refused without an open playback container, because the page's results travel through
    // timePageReturn_ to that container and would have nowhere to go.
    bool pushDownloadTimePage(const std::string& range, const std::string& info) override {
        kit::NavigationController* nav = home_.navigationController();
        if (!nav || !screens::pbOpenContainer()) return false;
        DLTimeServices services;
        // The device estimates the clip's size (a text reply), asked on the page's worker.
        services.sizeQuery = [session = home_.session_.get()](const AddrItemPtr& item, const std::string& request,
                                                              std::string& reply) {
            // The request goes in through a non-const pointer, so a copy is handed over and the
            // page's own text stays as it was.
            std::string text = request;
            // The session allocates the answer as an array and this side frees it. With no answer
            // the reply keeps its earlier value, and deleting null does nothing.
            char* answer = nullptr;
            const int result = session->normalCGIRequest(8, 51, item, &text, &answer);
            if (answer) reply = answer;
            delete[] answer;
            return result;
        };
        auto page = std::make_shared<DLTimeTableViewController>(std::move(services));
        page->isPBDownloadTime = true;
        // A plain pointer to a member of this environment, so the environment has to live as long
        // as the page uses it.
        page->playViewCtrl = &timePageReturn_;
        page->curItem = home_.curLoginItem();
        page->initTimeString(range);
        page->initDownloadString(info);
        if (auto root = home_.tabletRoot()) {
            auto timeline = home_.pbTimelineContainer.lock();
            return page->initForPad(root, timeline && timeline->isViewLoaded() ? timeline->view() : nullptr);
        }
        nav->pushViewController(page, true);
        return true;
    }
    void applyPlaybackBarLook() override {
        kit::NavigationController* nav = home_.navigationController();
        if (!nav || !home_.delegate_.appCustom) return;
        homebars::applyTopBarLook(nav->navigationBar(), *home_.delegate_.appCustom);
    }
    AppCustomInfo barColors() const override {
        return home_.delegate_.appCustom ? *home_.delegate_.appCustom : AppCustomInfo{};
    }
    bool isNetworkBusy() const override { return home_.delegate_.isNetworkBusy; }
    void setPlayType(int type) override { home_.iPlayType = type; }
    // pbTimelineContainer is a weak reference: setting it does not keep the screen alive. The
    // navigation stack does that, or padPlayScreen_ on a tablet.
    void setTimelineScreen(std::shared_ptr<kit::ViewController> screen) override {
        home_.pbTimelineContainer = std::move(screen);
    }
    bool activityViewUp() const override { return home_.activity_->isActivityViewShow(); }
    void reShowActivityViewForEventList() override { home_.activity_->reShowActivityView(eventListRequester()); }
    void hideActivityViewForTempForEventList() override {
        home_.activity_->hideActivityViewForTemp(eventListRequester());
    }
    bool liveInRTSPPlaybackMode() const override {
        const auto live = home_.videoController();
        return live && live->bRTSPPlaybackMode();
    }
    // The view may be null: closePadPlayback then takes the open timeline container's view when a
    // clip is playing, and it does nothing at all on a phone.
    void closePlaybackScreen(kit::View* screenView) override { home_.closePadPlayback(screenView); }
    kit::ViewController* padRoot() const override { return home_.tabletRoot().get(); }
    std::optional<kit::Rect> padPlayArea(kit::View** parent) override { return home_.padPlayArea(parent); }
    std::optional<kit::Rect> flipPadAddressBook() override { return home_.flipPadAddressBook(); }
    void leavePadPlaybackForLive(kit::View* screenView) override { home_.leavePadPlaybackForLive(screenView); }
    void padPlaybackFinished() override { home_.padPlaybackFinished(); }
    void leavePlaybackForLive(bool openLive) override {
        home_.bPushContinue = false;
        if (openLive) {
            // The next state and the channel are stored before the pop, because the pop is what
            // brings the home screen back to act on them.
            home_.iViewNextState = home::kNextLive;
            // A pushed clip's channel for a recorder; a camera has one.
            if (home_.iPlayType == kPlayPush) {
                const auto clip = home_.store_->playFileItem;
                const auto device = home_.curLoginItem();
                // A recorder's clip on channel 5 gives 5. The value is 1 for a camera, and also
                // when the clip or the device is no longer there.
                home_.livePushChannel = clip && device && device->isDVRServer == 1 ? clip->channel.load() : 1;
            }
        }
        if (auto* nav = home_.navigationController()) nav->popToViewController(&home_, true);
    }
    // The library gives a reference but the session needs the shared pointer, so the owner is
    // searched by address: first the current item, then the list. Two entries with equal contents
    // are not confused, and a device found in neither place closes nothing.
    void closeNATTConnection(const AddrItem& device) override {
        AddrItemPtr item = home_.curLoginItem();
        if (item.get() != &device) {
            const auto& list = home_.list();
            const auto found = std::find_if(list.begin(), list.end(), [&](const AddrItemPtr& e) { return e.get() == &device; });
            item = found == list.end() ? nullptr : *found;
        }
        if (item) home_.session_->closeNATTConnection(item);
    }
    bool startRTSPPlayback(const std::shared_ptr<RTSPPBInfo>& info) override { return home_.startRTSPPlayback(info); }
    void finishRTSPPlayback() override {
        // Waits for the main thread, so the live session is already torn down when the library
        // continues. The alive flag is captured by value and tested there, which skips the work if
        // the home screen has gone in the meantime.
        kit::RunLoop::main().postAndWait([home = &home_, alive = home_.alive_] {
            if (*alive) home->finishRTSPPlayback();
        });
    }
    // Does not wait for the command to be sent. The info is copied, and the live view is captured
    // weakly, so a command that comes up after the view has gone is dropped.
    void sendRTSPPlaybackCommand(const RTSPPBInfo& info) override {
        kit::RunLoop::main().post([live = liveView(), info] {
            if (auto video = live.lock()) video->sendRTSPPlaybackCommand(info);
        });
    }
    void playAfterSeek() override {
        // The play command follows one second later without holding the caller. The view is looked
        // up weakly when the timer fires, so it is not kept alive for the delay.
        kit::RunLoop::main().postDelayed(std::chrono::seconds(1), [live = liveView()] {
            if (auto video = live.lock()) video->sendRTSPPlaybackPlay();
        });
    }

private:
    // Identifies the event list as the one asking, so that hiding for a moment and showing again
    // go to the activity view under the same requester.
    static ActivityRequester eventListRequester() {
        ActivityRequester requester;
        requester.kind = ActivityRequester::Kind::EventList;
        return requester;
    }
    TimePageReturn timePageReturn_;
    std::weak_ptr<VideoViewController> liveView() const {
        return std::dynamic_pointer_cast<VideoViewController>(home_.videoController());
    }
    void forwardCloud(const AddrItemPtr& item) {
        // The cloud object is tested inside the posted task, when it is used, and not when the
        // library asked. actionItem is set before doCloudAction so that the action finds its
        // device.
        home_.onMain([home = &home_, item] {
            if (!home->delegate_.myCloud) return;
            home->delegate_.myCloud->actionItem = item;
            if (const auto& engine = home->delegate_.services().cloudEngine) engine->doCloudAction(6, false);
        });
    }
    AddressbookViewController& home_;
};

// What runDownloadPlay calls from the worker of downloadPlayThread. The requests block for their
// reply, which is why that road is not run on the main thread; saving the login is posted to the
// main thread instead.
class AddressbookViewController::HomeDownloadPlayEnv final : public DownloadPlayEnv {
public:
    explicit HomeDownloadPlayEnv(AddressbookViewController& home) : home_(home) {}
    int32_t timelineSearchRefCnt() override { return PBTimelineSearchRefCnt::timelineSearchRefCnt(); }
    int liteProbe(const AddrItemPtr& item, int command, const std::string& param) override {
        // The entry is kept in a local variable so that it lives through the blocking request,
        // which receives only a plain pointer.
        const auto entry = home_.session_->cgiEntry(item);
        return CGICommand::httpRequestForKorvelLiteBlock(entry.get(), command, param);
    }
    void saveLoginCGIDB(const AddrItemPtr& item) override {
        home_.onMain([home = &home_, item] { home->makeLoginHost()->saveLoginCGIDB(item); });
    }
    int login(const AddrItemPtr& item) override {
        // readLoginCGI takes this flag by pointer and may change it; whatever it leaves there is
        // not used, and the caller gets just the result code.
        bool save = true;
        return home_.loginReplies().readLoginCGI(item, false, &save, nullptr);
    }
    bool openTunnel(const AddrItemPtr& item) override { return home_.session_->connectToNATTAction(item, nullptr); }
    int tunnelStatus(const AddrItemPtr& item) override {
        return home_.session_->tunnel().getStatus(app::tunnelIdentifier(*item));
    }
    bool cloudSyncProcess() override { return home_.delegate_.myCloud && home_.delegate_.myCloud->syncProcess; }
    std::string eventTypeText() override { return mobileDownloadEvent(); }
    void clearEventTypeText() override { setMobileDownloadEvent({}); }
    // The record is zeroed first, and the count is copied out whatever the result, so a request
    // that filled in nothing yields 0 entries and not stray memory.
    int eventLogQuery(const AddrItemPtr& item, int32_t& entries) override {
        auto record = std::make_unique<ZKV::_tagZKV_EventTypeList>();
        std::memset(record.get(), 0, sizeof *record);
        const int result = home_.session_->normalCGIRequest(8, 16, item, nullptr, record.get());
        entries = record->count;
        return result;
    }
    int readTitles(const AddrItemPtr& item) override {
        auto titles = std::make_shared<app::DVRCameraTable>();
        const int result = home_.session_->normalCGIRequest(3, 45, item, nullptr, titles->data());
        // Titles are written only when the request returned 1 and takeDVRTitles accepted the
        // table. The value returned is the request's own, so a table that was not taken still
        // reports the request as successful.
        if (result == 1 && app::takeDVRTitles(*item, titles)) home_.makeLoginHost()->writeDeviceChannelTitle(*item);
        return result;
    }

private:
    AddressbookViewController& home_;
};

// Lets the time-search page start its playback and find its way back without knowing the home
// screen. It lives in PlaybackParts, and the page keeps using it for as long as it is on screen.
class AddressbookViewController::HomeOptionHost final : public DLOptionHost {
public:
    explicit HomeOptionHost(AddressbookViewController& home) : home_(home) {}
    int32_t iViewState() const override { return home_.iViewState(); }
    void startTimeSearch(const DLParam& window, int playType) override {
        // The window and the play type have to be stored before downloadPlayAction, because its
        // worker reads both from the home screen. Flag 0 makes it take the given item as the
        // current one and clear the earlier network result.
        home_.downloadParam = window;
        home_.iPlayType = playType;
        home_.downloadPlayAction(0, home_.curLoginItem());
    }
    bool returningToRoot() const override { return home_.bReturnRoot; }
    void setReturningToRoot(bool on) override { home_.bReturnRoot = on; }
    void removePlayView(const std::shared_ptr<kit::ViewController>& playback) override {
        // An unloaded screen has no view in the play area, so there is nothing to take away.
        if (playback && playback->isViewLoaded()) home_.removePadPlayView(playback->view().get());
    }
    void showAddressBook() override { home_.showPadAddressBook(); }
    void popToAddressBook() override {
        if (auto* nav = home_.navigationController()) nav->popToViewController(&home_, true);
    }
    std::shared_ptr<AddrItem> loggedInItem() const override { return home_.curLoginItem(); }
    // Undoes what the search set up: the download playback flag, the view state (9 when the search
    // belonged to the event list, 27 otherwise) and the clip record.
    void returnFromTimeSearch(bool eventListSearch) override {
        home_.bDLPlayback = false;
        home_.setIViewState(eventListSearch ? 9 : 27);
        home_.store_->releasePlayFileItem();
    }

private:
    AddressbookViewController& home_;
};

// The received clip's channel choice (choice list kind 9): the delegate's channel bits; a choice
// takes the list away, and the home screen's return (view state 23) plays the clip.
class AddressbookViewController::HomeClipChannels final : public CheckListChannelOwner {
public:
    explicit HomeClipChannels(AddressbookViewController& home) : home_(home) {}
    uint32_t emailFileCHMask() override { return home_.delegate_.emailFileCHMask; }
    void setEmailFileCHMask(uint32_t mask) override { home_.delegate_.emailFileCHMask = mask; }
    // The list is held weakly, so a choice that is reported after the list has closed has nothing
    // to dismiss.
    void playChannelChosen() override {
        if (auto shown = list.lock()) shown->dismiss(true);
    }
    std::weak_ptr<CheckListController> list;  // the list presented last

private:
    AddressbookViewController& home_;
};

// The playback objects as the rest of the program reaches them; the open playback screen is the
// current session's container.
class HomePlaybackLinks final : public PlaybackLink, public decode::PlaybackHostLink {
public:
    explicit HomePlaybackLinks(AddressbookViewController& home) : home_(home) {}
    void playAction() override { home_.playAction(); }
    void playChannelChoose() override { home_.playChannelChoose(); }
    int32_t timelineSearchRefCnt() const override { return PBTimelineSearchRefCnt::timelineSearchRefCnt(); }
    std::shared_ptr<PBTimelineSearchLink> pbTimelineSearchViewController() const override {
        return screens::pbTimelineSearchLink(screens::pbOpenContainer());
    }
    std::shared_ptr<decode::PlaybackScreenLink> getPlaybackController() const override {
        return screens::pbOpenContainer();
    }

private:
    AddressbookViewController& home_;
};

// The live view's notices about a playback it carries, to the library's copied callbacks, and
// the playback screens' decoders its frames go through. The live view may outlive the home
// screen: the decoders are shared with it, the host is not.
class HomeRTSPPlaybackLink final : public liveview::RTSPPlaybackHost {
public:
    HomeRTSPPlaybackLink(std::weak_ptr<PlaybackHost> host, std::shared_ptr<decode::PBHWDecode> decoders)
        : host_(std::move(host)), decoders_(std::move(decoders)) {}
    // Dropped once the playback parts are gone, which happens when the live view outlives the home
    // screen.
    void notifyPlayback(int event, int status) override {
        if (auto host = host_.lock()) host->notifyRTSPPlayback(event, status);
    }
    decode::PBHWDecode* playbackDecoders() override { return decoders_.get(); }

private:
    // Shares its ownership with the whole PlaybackParts (see startRTSPPlayback), so it expires
    // exactly when those are destroyed.
    std::weak_ptr<PlaybackHost> host_;
    const std::shared_ptr<decode::PBHWDecode> decoders_;
};

// All the playback objects of one home screen, built together on first use. The declaration order
// matters: host refers to env and clipExport to exportEnv, so each environment comes before its
// user, and since members are destroyed in reverse, the user goes first. The pointers from the
// environments back to clipExport can be set only in the constructor's body, once all members
// exist.
struct AddressbookViewController::PlaybackParts {
    explicit PlaybackParts(AddressbookViewController& home)
        : env(home), host(env), flowEnv(home), optionHost(home), exportEnv(home), clipExport(exportEnv) {
        exportEnv.exporter = &clipExport;
        env.exporter = &clipExport;
        // Every playback screen opens through these parts: the library learns its screens here.
        screens::pbRegisterTimelineScreen();
        screens::pbRegisterRangeScreen();
    }
    HomePlaybackEnv env;
    PlaybackHost host;
    HomeDownloadPlayEnv flowEnv;
    HomeOptionHost optionHost;
    HomeClipExportEnv exportEnv;
    ClipExport clipExport;
    std::shared_ptr<HomePlaybackLinks> links;
    std::shared_ptr<HomeClipChannels> clipChannels;
    std::shared_ptr<decode::PBHWDecode> hwDecode;
    std::shared_ptr<HomeRTSPPlaybackLink> rtspLink;
};

// Builds the parts on the first call and returns the same host afterwards. Code that reaches into
// playback_ directly relies on this having run, which is why the other accessors call it first.
PlaybackHost& AddressbookViewController::playbackHost() {
    if (!playback_) playback_ = std::make_shared<PlaybackParts>(*this);
    return playback_->host;
}

// The links object is made on demand and kept, so all callers share one.
std::shared_ptr<PlaybackLink> AddressbookViewController::playbackLink() {
    playbackHost();
    if (!playback_->links) playback_->links = std::make_shared<HomePlaybackLinks>(*this);
    return playback_->links;
}

// Returns the same object as playbackLink through its other interface; the call is there to have
// it built.
std::shared_ptr<decode::PlaybackHostLink> AddressbookViewController::playbackScreenHost() {
    playbackLink();
    return playback_->links;
}

// One set of decoders per home screen, shared by the playback screens and by the live view's
// playback link. It is made on demand and told its host before anybody can use it.
decode::PBHWDecode& AddressbookViewController::pbHWDecode() {
    playbackHost();
    if (!playback_->hwDecode) {
        playback_->hwDecode = std::make_shared<decode::PBHWDecode>();
        playback_->hwDecode->setPlaybackHost(playbackScreenHost());
    }
    return *playback_->hwDecode;
}

// The wait runs on a worker so that the activity view can keep moving. That view and the busy flag
// stay up until finishWaitTimeLineSearchEndThread takes them down, on success and on timeout
// alike.
void AddressbookViewController::playAction() {
    showActivityView(0);
    delegate_.isNetworkBusy = true;
    // waitTimeLineSearchEndThread: a playback still winding down holds the library; past the
    // bound the clip is not opened (the wait had no end).
    session_->startTask([this, limits = playWaitLimits] {
        // The bound is polls times period: with 3 polls the thread sleeps at most three times and
        // then gives up. When no playback is running it does not sleep at all.
        int polls = 0;
        while (PBTimelineSearchRefCnt::timelineSearchRefCnt() > 0 && polls < limits.playbackEnd.polls) {
            compat::sleepFor(limits.playbackEnd.period);
            ++polls;
        }
        // The loop may have stopped for either reason, so the count is read again: a playback that
        // ended during the last sleep still counts as ended.
        const bool ended = PBTimelineSearchRefCnt::timelineSearchRefCnt() <= 0;
        onMain([this, ended] { finishWaitTimeLineSearchEndThread(ended); });
    });
}

void AddressbookViewController::finishWaitTimeLineSearchEndThread(bool ended) {
    removeActivityView();
    delegate_.isNetworkBusy = false;
    // On a timeout the play type and view state are left untouched, so the home screen stays as it
    // was before the attempt.
    if (!ended) {
        vm_log_warning("playAction: the previous playback did not end in time");
        showSimpleAlert("", kit::localized("Download failed!"));
        return;
    }
    // The type is set before the container is pushed, because pushTimelineContainer and
    // showInPadPlayArea choose the opener and the screen area by it.
    iPlayType = kPlayLocalFile;
    setIViewState(22);
    // Called for its effect: it creates the decoders and, on the way, the playback parts, whose
    // host pushTimelineContainer uses without building it.
    pbHWDecode();
    // The range screen of a received recording (type 2): no import context, no hardware decoding.
    pushTimelineContainer(nullptr, 2);
}

// The state is set before the list appears, since it is what tells the home screen's return to
// play the clip. The owner object is kept in the playback parts across uses, and only its
// reference to the list is renewed.
void AddressbookViewController::playChannelChoose() {
    setIViewState(23);
    playbackHost();
    if (!playback_->clipChannels) playback_->clipChannels = std::make_shared<HomeClipChannels>(*this);
    auto list = std::make_shared<CheckListController>();
    list->dataKind = 9;
    list->playChannelParent = playback_->clipChannels;
    playback_->clipChannels->list = list;
    present(list, true);
}

// Called off the main thread: it borrows that thread for the view work, then goes on with the
// login here. False means no current item, no live view, or a failed hand-off.
bool AddressbookViewController::startRTSPPlayback(const std::shared_ptr<RTSPPBInfo>& info) {
    const auto item = curLoginItem();
    if (!item) return false;
    std::shared_ptr<LiveViewLink> live;
    // The block writes to local variables by reference, which works because postAndWait returns
    // only after it has run. If the home screen has gone, live stays null and the start fails
    // below.
    kit::RunLoop::main().postAndWait([&, alive = alive_] {
        if (!*alive) return;
        playbackHost();
        live = loginPart()->initVideoViewController();
        auto video = std::dynamic_pointer_cast<VideoViewController>(live);
        if (!video) return;
        if (!playback_->rtspLink) {
            pbHWDecode();
            // The host pointer is an aliasing one: it points at the host inside PlaybackParts but
            // counts on the parts as a whole. The link keeps it weakly, so it neither prolongs the
            // parts nor points at a destroyed host.
            playback_->rtspLink = std::make_shared<HomeRTSPPlaybackLink>(
                std::shared_ptr<PlaybackHost>(playback_, &playback_->host), playback_->hwDecode);
        }
        video->setRTSPPlaybackHost(playback_->rtspLink);
    });
    if (!live) return false;
    // The live view has to know its device before the hand-off starts the login with the playback
    // info.
    live->setCurAddrItem(item);
    return loginPart()->finishWaitLiveThread(LiveHandOff{nullptr, info});
}

// Ends the playback the live view carries: log out, reset the playback state, stop the timer, mark
// the device as logged out. Each lock has its own scope, so the login lock is released before the
// sync lock is taken and the two are not held together.
void AddressbookViewController::finishRTSPPlayback() {
    if (auto video = std::dynamic_pointer_cast<VideoViewController>(videoController())) {
        {
            std::lock_guard login(loginPart()->lockLiveLogin);
            auto& first = decode::g_video_ctl[0];
            // logoutEnd goes to 0 before the call and to 1 only if the logout returned 0; after
            // any other result it stays 0. All of this happens under the login lock, so no login
            // that takes this lock can run in between.
            first.logoutEnd = 0;
            if (video->liveClientCalls().logout(1, 0) == 0) first.logoutEnd = 1;
        }
        {
            std::lock_guard sync(video->lockThreadSync);
            // The status and the channel list change together under the sync lock, so a thread
            // that holds it sees either both or neither.
            video->rtspPlaybackResetStatus();
            g_rtsp_pb_state.freeChannelList();
        }
        video->closeRtspTimer();
    }
    // Done even when there is no live view. handlePlayToLive logs in again only when the state is
    // 0.
    if (const auto item = curLoginItem()) item->loginState = 0;
    // If the playback library is still loading, the activity view on screen belongs to that load
    // and is left alone.
    if (!playbackHost().isPBLoading()) removeActivityView();
}

DLOptionHost& AddressbookViewController::downloadOptionHost() {
    playbackHost();
    return playback_->optionHost;
}

// Starts the download-play road on a worker. Bit 0 of the flag decides about the item: clear (0,
// as startTimeSearch passes), the given item becomes current and the push-login flag and network
// result are reset; set (1), the present item and those two values are kept. The activity view and
// the busy flag raised here are lowered in finishdownloadPlayThread.
void AddressbookViewController::downloadPlayAction(int flag, const std::shared_ptr<AddrItem>& item) {
    if (delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    if (!(flag & 1)) {
        delegate_.isPushNotifyLogin = false;
        if (!item) return;
        setCurLoginItem(item);
        iNetworkRet = 0;
    }
    // With bit 0 set the item argument was not looked at, so the current item can still be
    // missing; the road ends here before anything is shown.
    const auto current = curLoginItem();
    if (!current) return;
    session_->setCurrentNATTID(current->uuid());
    // Cleared on both the screen and the device before the worker starts, so a mark left by an
    // earlier login does not count for this one.
    bLoginUpdateDB = false;
    current->bLoginUpdateDB = 0;
    showActivityView(0);
    delegate_.isNetworkBusy = true;
    session_->startTask([screens = screens_] { screens->downloadPlayThread(); });
}

// The road as the screen's flags stand now.
DownloadPlayRoad AddressbookViewController::currentPlayRoad() const {
    // Read twice for each run, on the worker at the start and on the main thread at the end, so a
    // flag that changed in between shows up in the second reading.
    DownloadPlayRoad road;
    road.timeline = bTimelineSearch;
    road.playType = iPlayType;
    road.pushLogin = delegate_.isPushNotifyLogin;
    road.continuedPush = bPushContinue;
    return road;
}

void AddressbookViewController::downloadPlayThread() {
    // Makes sure the parts exist, since the flow environment is taken from them directly below.
    playbackHost();
    const auto item = curLoginItem();
    DownloadPlayRoad road = currentPlayRoad();
    // Read and lowered in one step, so the flag applies to this run and the next one starts
    // without it.
    road.downloadSleep = std::exchange(bDownloadSleep, false);
    road.refCntInit = bPBTimelineSearchRefCntInit;
    road.launchFromOther = delegate_.isLaunchFromOther;
    road.hostResult = iNetworkRet;
    // A private copy: runDownloadPlay works with a pointer to the window, and downloadParam itself
    // may be reset or replaced while the run goes on.
    const std::optional<DLParam> window = downloadParam;
    auto result = runDownloadPlay(playback_->flowEnv, road, item, window ? &*window : nullptr, dbFileID);
    // The worker changes no screens itself. Its result is moved into a task for the main thread,
    // where finishdownloadPlayThread applies it.
    onMain([this, result = std::move(result)] { finishdownloadPlayThread(result); });
}

// Opens the calendar together with the timeline container it owns. The playback parts must exist
// already; finishdownloadPlayThread sees to that. If the screen cannot be created, only a log
// entry is left and the earlier references stay.
void AddressbookViewController::pushCalendarScreen(const std::shared_ptr<AddrItem>& item) {
    kit::NavigationController* nav = navigationController();
    if (!nav || !view()) return;
    auto calendar = screens::PBCalendarViewController::create(&playback_->host, &playback_->host, item.get(), false);
    if (!calendar) {
        vm_log_warning("finishdownloadPlayThread: the calendar screen could not open");
        return;
    }
    // Both references are weak and are set before the push, so the event list switch and the
    // appearing screen already find the new calendar and its container.
    pbCalendarScreen = calendar;
    pbTimelineContainer = calendar->container();
    // An event list the host holds shares the calendar's screen under the Calendar/List switch.
    CalendarListSwitch& calendarList = playback_->host.calendarList();
    if (calendarList.eventList) {
        // The list learns its calendar first, then the switch rebuilds the calendar's navigation
        // for the two of them.
        calendarList.eventList->setCalendarViewController(calendar);
        calendarList.calendarUpdateNavigation(calendar);
    }
    nav->pushViewController(calendar, true);
    // The calendar's play places the play view where the live view was.
    if (auto root = tabletRoot()) root->fadeOutLiveView();
}

// Opens the range screen, in the right zone on a tablet and on the navigation stack of a phone.
// The item is null for a received recording. Like pushCalendarScreen it needs the playback parts
// to be built beforehand.
void AddressbookViewController::pushTimelineContainer(const std::shared_ptr<AddrItem>& item, int pbType) {
    kit::NavigationController* nav = navigationController();
    if (!nav || !view()) return;
    auto root = tabletRoot();
    // The container is created at its final size: the right zone when there is a root, the home
    // view's bounds otherwise.
    const kit::Rect bounds = root ? root->getRightZoneRect() : view()->bounds();
    auto container = screens::PBTimelineSearchViewController::create(&playback_->host, &playback_->host, pbType,
                                                                     item.get(), false, bounds);
    if (!container) {
        vm_log_warning("finishdownloadPlayThread: the range screen could not open");
        return;
    }
    pbTimelineContainer = container;
    if (root) {
        // The opener learns its playback, which leaves with it.
        if (iPlayType == kPlayEventList && eventListController)
            eventListController->setPlayViewController(container);
        else if (auto page = std::dynamic_pointer_cast<DLOptionTableViewController>(timeSearchView))
            page->playViewController = container;
        showInPadPlayArea(container);
        return;
    }
    // The event list inside the calendar plays over the calendar, which must not close its own
    // playback for it.
    if (iPlayType == kPlayEventList)
        if (auto calendar = std::dynamic_pointer_cast<screens::PBCalendarViewController>(pbCalendarScreen.lock()))
            calendar->updateCalendarViewDisappearFlag(true);
    nav->pushViewController(container, true);
}

// The road's end on the main thread. It copies the worker's result into the screen, asks
// finishPlan what to do, opens the planned screen, then shows at most one alert and undoes the
// preparations if the run failed. The order counts: the activity view goes before a screen opens,
// and the one-shot flags fall last.
void AddressbookViewController::finishdownloadPlayThread(const DownloadPlayResult& result) {
    playbackHost();
    const auto item = curLoginItem();
    // Taken before the flags below change. In particular road.playType stays the type the run was
    // started with, even after the plan has given iPlayType a new value.
    DownloadPlayRoad road = currentPlayRoad();
    if (!road.timeline) downloadParam.reset();
    // The count is set up once per home screen; doing it again would forget playbacks that are
    // still winding down and that playAction waits for.
    if (!bPBTimelineSearchRefCntInit) {
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
        bPBTimelineSearchRefCntInit = true;
    }
    delegate_.isNetworkBusy = false;
    delegate_.isPushNotifyOpen = false;
    createAlbumOnce();
    iNetworkRet = result.hostResult;
    if (result.needReload) bNeedReloadTable = true;
    // An empty result keeps the earlier types, as a null clip keeps the earlier clip; a run that
    // brought nothing does not wipe them.
    if (!result.eventTypes.empty()) eventTypeArray = result.eventTypes;
    if (result.clip) store_->playFileItem = result.clip;
    // Without a device there is nothing to plan or open, so only the activity view and the
    // timeline flag are put back.
    if (!item) {
        removeActivityView();
        bTimelineSearch = false;
        return;
    }
    const auto plan = dlflow::finishPlan(road, result.hostResult, item->iNetworkRet, *item);
    // This plan opens nothing: play mode, the continued push and the activity view are ended, then
    // the screen's own memory handling runs.
    if (plan.memoryWarning) {
        leavePadPlayMode();
        bPushContinue = false;
        removeActivityView();
        didReceiveMemoryWarning();
        return;
    }
    removeActivityView();
    // Play mode starts before the screen opens, since it closes the wall's sessions, which must
    // not run beside the playback. A failed run does not enter it.
    if (result.hostResult == dlflow::kOK) enterPadPlayMode();
    // A negative state or type in the plan means to leave the present value.
    if (plan.viewState >= 0) setIViewState(plan.viewState);
    if (plan.playType >= 0) iPlayType = plan.playType;
    if (road.timeline) bTimelineSearch = false;
    // Defaults are filled in only where the device has no channel choice yet, so a stored choice
    // is kept.
    if (road.timeline && plan.screen == dlflow::Screen::Calendar && item->cgiPlayCHStr().empty())
        item->setCgiPlayCHStr(dlflow::defaultPlayChannels(item->supportRTSPPB == 1, item->videoSupportCH));
    if (plan.screen == dlflow::Screen::TimelineSearch) {
        // Both are given the type the run began with and not the plan's, so each can tell whether
        // the playback came from its own list.
        pushLogPlaybackOpening(road.playType);
        eventListPlaybackOpening(road.playType);
    }
    // A recorder whose login read an event log gets the list, for the calendar's List segment
    // or, on an old recorder, as the screen itself.
    if (plan.makeEventList) {
        // makeEventList works for curProcessItem, so the device is set first.
        curProcessItem = item;
        bReturnRoot = false;
        makeEventList(dlflow::eventListFilterMask(item->supportAIFunc == 1, mobileDownloadEvent()));
    }
    switch (plan.screen) {
    case dlflow::Screen::Calendar:
    case dlflow::Screen::TimelineSearch:
        // Each playback screen counts; past fifty the program leaves when it next goes to the
        // background (the screens' memory is not all given back).
        if (dlflow::mustExitAfterScreen(pbCount++)) delegate_.isAppMustExit = true;
        curPlayItem = item;
        // A tunnel stays while the playback runs; its end closes it (willTerminatePBTimelineSearch).
        if (item->connectMethod == 3) {
            item->cloudPBTConnecting = 1;
            item->noCloseNATTofPBT = 0;
        }
        // A pushed event's recording (play type 1, container type 3), the push log's and the
        // time-search page's ranges (6, 7, 8) play in the range screen; the other roads open the
        // calendar with the timeline container inside.
        if (plan.screen == dlflow::Screen::TimelineSearch && dlflow::playsInRangeScreen(iPlayType))
            pushTimelineContainer(item, dlflow::rangeContainerType(iPlayType));
        else
            pushCalendarScreen(item);
        break;
    case dlflow::Screen::LiveLogin:
        // The road turned into a live login, so the clip record is released before the login
        // starts.
        store_->releasePlayFileItem();
        screens_->doLoginAction(true, false);
        break;
    case dlflow::Screen::OptionPage: {
        // A recorder too old for the timeline: the last three minutes, by time range.
        auto page = std::make_shared<DLOptionTableViewController>(playback_->optionHost);
        page->curItem = item;
        page->channel = 1;
        page->isEndTimeConfigEnable = false;
        // The clock is read once and both ends are derived from that value, so the window has
        // exactly the intended length and ends at the present moment.
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                compat::clock().wallNow().time_since_epoch())
                                .count();
        page->setStDate(now - dlrules::kLockedEndSeconds);
        page->setEtDate(now);
        page->setTitle(item->name());
        // Remembered so that pushTimelineContainer can hand the page its playback and
        // closePadPlayback can wake it again.
        timeSearchView = page;
        vm_log("finishdownloadPlayThread: option page");
        if (auto* nav = navigationController()) nav->pushViewController(page, true);
        break;
    }
    case dlflow::Screen::EventList:
        // If the list was made above, the device is already set; this covers a plan that opens the
        // list without having made it.
        if (!curProcessItem) curProcessItem = item;
        openEventList();
        break;
    case dlflow::Screen::None: break;
    }
    // Told on every road that gets this far, with whether the range screen was the plan, so a
    // failed opening is reported as well.
    pushLogPlaybackFinished(road.playType, plan.screen == dlflow::Screen::TimelineSearch);
    if (plan.closeTunnel) session_->closeNATTAlwaysThread(item);
    // A code takes precedence over a text key, so a plan carrying both shows one alert.
    if (plan.alertCode)
        showSimpleAlert("", app::errTOString(*plan.alertCode, item.get()));
    else if (plan.alertKey)
        showSimpleAlert("", kit::localized(*plan.alertKey));
    // The option page is excepted because it opens although the run did not succeed, and the user
    // goes on to a playback from there.
    if (result.hostResult != dlflow::kOK && plan.screen != dlflow::Screen::OptionPage) leavePadPlayMode();
    if (!road.timeline && result.hostResult != dlflow::kOK) {
        // A timeline search keeps its clip and flag after a failure; the other roads give them up,
        // so that the next attempt starts without an old clip.
        store_->freePlayFileItem();
        bDLPlayback = false;
    }
    // The flag may also have been raised before this run; either way the table is reloaded once
    // and the flag lowered.
    if (bNeedReloadTable) {
        bNeedReloadTable = false;
        updateTableView();
    }
    // Both flags describe how this run was started. Left up, they would make the next playback
    // look like a continued push or one opened from the live view.
    bPushContinue = false;
    bLiveToPlayback = false;
}
