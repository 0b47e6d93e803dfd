// The face command channel: every face and plate change of the device goes through here as a
// command string, on a worker that sends the code's request, polls the device where it works
// asynchronously and downloads the photos that appear, then hands the result to the main thread.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceCommand.h"
#include "ui/analytics/FaceListViewController.h"

namespace fs = std::filesystem;
using ZKV::_tagZKV_FR;
using ZKV::_tagZKV_LPR;
using ZKV::_tagZKV_StringLinkList;

namespace analytics {

// What the worker brings back: the result, and the records codes 14 to 21 read.
struct FaceListViewController::CommandResult {
    bool ok = false;
    bool cancelled = false;
    // Holds -96 or -97 when a poll met them; for other failures faceCommandThread puts the
    // request's own result here.
    int errID = 0;
    // Both records own their heap texts and lists until applyFaceCommandResult takes them over.
    _tagZKV_FR face{};
    _tagZKV_LPR plate{};
    // Tell the main thread which record to move into the screen's; a record without its flag is
    // just freed.
    bool faceRead = false, plateRead = false;
    CommandResult() = default;
    // A copy would share the records' pointers, and both destructors would free them.
    CommandResult(const CommandResult&) = delete;
    CommandResult& operator=(const CommandResult&) = delete;
    // Frees whatever was not handed on. Pointers that were taken over have been set to null or
    // swapped for the screen's old ones by then.
    ~CommandResult() {
        ZKV::freeFRRecord(&face);
        ZKV::freeLPRRecord(&plate);
    }
};

// One command as its worker sees it: copies taken on the main thread, nothing of the screen's.
struct FaceListViewController::CommandRun {
    std::string command;
    // The command split at '&': field 0 is the code, and for codes 4 and 7 field 1 is the person's
    // UID.
    std::vector<std::string> fields;
    int code = -1;
    bool plateMode = false;
    std::shared_ptr<FaceListHost> host;
    std::shared_ptr<AddrItem> item;
    // Weak, so a running command does not keep a closed screen alive; its result is dropped when
    // the screen has gone.
    std::weak_ptr<FaceListViewController> screen;
    // The same object as the screen's, so a stop set on the main thread reaches the worker.
    std::shared_ptr<QueryCancel> cancel;
    std::string faceFolder, tempFolder;
    std::vector<std::string> newImages;  // code 5's photos
    std::unique_ptr<CommandResult> result = std::make_unique<CommandResult>();
};

namespace {

// A poll the user stopped.
constexpr int kCancelled = -1000;

// A missing field reads as "", so callers can ask for any index of a short command.
std::string field(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : ""; }

// A deep copy in the same order, so that each of the two records can free its own list. `tail`
// points at the link to fill next, which makes the first node no special case; a null list gives
// null.
_tagZKV_StringLinkList* copyStringList(const _tagZKV_StringLinkList* from) {
    _tagZKV_StringLinkList* head = nullptr;
    _tagZKV_StringLinkList** tail = &head;
    for (; from; from = from->pNext) {
        auto* node = new _tagZKV_StringLinkList{};
        node->bFlag = from->bFlag;
        node->iValue = from->iValue;
        node->pText = from->pText ? device::heapCopy(from->pText) : nullptr;
        *tail = node;
        tail = &node->pNext;
    }
    return head;
}

// The old text is freed before `from` is read, so `from` must not be the slot's own text. A null
// `from` leaves the slot null.
void copyHeapText(char*& slot, const char* from) {
    delete[] slot;
    slot = from ? device::heapCopy(from) : nullptr;
}

// A photo to upload must be readable and not empty; a device gets no upload of nothing.
bool photoReadable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in && in.peek() != std::ifstream::traits_type::eof();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Senders (main thread)

void FaceListViewController::applyWithCmdString(const std::string& command) {
    if (command.empty()) return;
    sendFaceCommand(command);
}

// Code 8 is the user's stop; any other command is a new start. The stop travels through the shared
// flag and not as a command, because the worker may be waiting between two polls at that moment.
void FaceListViewController::faceDataUpdate(const std::string& command) {
    if (faceCommandCode(command) == 8) {
        {
            // The flag changes under the lock that pause() holds while testing it, so a worker
            // about to wait cannot miss the stop.
            std::lock_guard guard(bCancelQueryUUID->lock);
            bCancelQueryUUID->set = true;
        }
        bCancelQueryUUID->changed.notify_all();
        // A running poll sees the stop and ends itself with a quit of its own.
        if (bNetworkAction) return;
    } else {
        // Clears a stop that no poll consumed; otherwise it would end the new command's first poll
        // at once.
        std::lock_guard guard(bCancelQueryUUID->lock);
        bCancelQueryUUID->set = false;
    }
    sendFaceCommand(command);
}

void FaceListViewController::applyWithCommand(const _tagZKV_FR& config) {
    // While the log setting page is open only its two switches are sent. They are kept aside until
    // code 10 succeeds, so after a failure frConfig still shows what the device has.
    if (!logSettingCtrl.expired()) {
        appliedLogEnable_ = config.logEnable;
        appliedAudioEnable_ = config.audioEnable;
        sendFaceCommand(faceLogSetCommand(config));
    } else {
        sendFaceCommand(faceSetCommand(config));
    }
}

void FaceListViewController::applyWithCommand(const _tagZKV_LPR& config) { sendFaceCommand(plateSetCommand(config)); }

// Starts each command: checks the code, copies all that the worker needs, marks the screen busy
// and starts the task. An unknown code is dropped before the busy state is set, since no result
// would come back to clear it.
void FaceListViewController::sendFaceCommand(std::string command) {
    const int code = faceCommandCode(command);
    if (code < 0) {
        vm_log_warning("???faceCommandThread: no command \"%s\"", command.c_str());
        return;
    }
    // A face code 0 of fewer fields (the list header's) keeps the list actions it does not show.
    if (code == 0 && !bLPRMode) command = completeFaceSetCommand(command, frConfig);

    auto run = std::make_shared<CommandRun>();
    run->command = command;
    // Split after the completion above, so the fields match the command that is really sent.
    run->fields = splitText(command, '&');
    run->code = code;
    run->plateMode = bLPRMode;
    run->host = host_;
    run->item = curItem;
    run->screen = weakScreen();
    run->cancel = bCancelQueryUUID;
    run->faceFolder = faceFolder();
    run->tempFolder = host_->appBackupTempPath();
    // The editor belongs to the main thread, so its photo paths are copied now and not read by the
    // worker.
    if (code == 5)
        if (auto editor = detailViewCtrl.lock()) run->newImages = editor->newImageArray();

    // Set before the task starts, so that a stop arriving right after this is left to the running
    // poll. The flag is cleared again when the result or the cancel reaches the main thread.
    bNetworkAction = true;
    isReQuestOK = false;
    host_->setIsNetworkBusy(true);
    host_->showActivityView(1);
    host_->startTask([run]() mutable { faceCommandThread(std::move(run)); });
}

// ---------------------------------------------------------------------------------------------
// The worker

struct FaceListViewController::CommandWorker {
    // Only a reference: the run must outlive the worker object, which faceCommandThread ensures by
    // holding it until body() has returned.
    CommandRun& run;

    // The callers treat 1 as success and hand any other value on as the failure.
    int send(int category, int action, void* in, void* ret) {
        return run.host->normalCGIRequest(category, action, run.item, in, ret);
    }

    // Reads and resets the flag in one step, so that one stop ends one poll.
    bool takeCancel() {
        std::lock_guard guard(run.cancel->lock);
        if (!run.cancel->set) return false;
        run.cancel->set = false;
        return true;
    }

    // Waits between polls; a stop wakes it at once.
    void pause() {
        std::unique_lock guard(run.cancel->lock);
        // The wait leaves the flag set; poll() consumes it with takeCancel at the start of its
        // next turn.
        run.cancel->changed.waitFor(guard, kFacePollInterval, [this] { return run.cancel->set; });
    }

    // Tells the device to quit and ends as cancelled whatever it answers, so the user's stop never
    // turns into an error alert.
    int quit() {
        send(32, 61, nullptr, nullptr);
        return kCancelled;
    }

    // Runs `work` on the main thread with the screen and its editor, and waits for it.
    template <class F> void onEditor(F work) {
        // Because the worker waits, `work` may capture its locals by reference. When the screen
        // has gone `work` does not run and those locals keep their starting values; the editor
        // passed in can be null.
        kit::RunLoop::main().postAndWait([this, &work] {
            auto screen = run.screen.lock();
            if (!screen) return;
            work(*screen, screen->detailViewCtrl.lock());
        });
    }

    // Polls until the device lists the awaited person's new photo, takes it into the cache
    // and tells the editor. 1 when the photo came; kCancelled when the user stopped.
    int poll(std::string input, const std::string& awaitedUID, bool creating) {
        // Set once for the whole poll, so slow replies do not extend the limit.
        const compat::Nanos deadline = compat::now() + kFacePollLimit;
        for (;;) {
            // Checked before each request, so after a stop the device is not asked again except to
            // quit.
            if (takeCancel()) return quit();
            // A fresh record each turn, because the reply's heap text is freed below.
            ZKV::_tagZKV_CGIRet reply{};
            const int r = send(32, 0, &input, &reply);
            // The text and the status are copied out first; after the record is freed its pData
            // can no longer be read.
            const std::string line = reply.pData ? reply.pData : "";
            const int status = reply.iRetValue;
            ZKV::freeCGIRetRecord(&reply);
            // A status of -2 keeps the poll going although the request did not return 1. Other
            // failures end it, and -96 and -97 are saved because the result alone would not tell
            // them apart later.
            if (r != 1 && status != -2) {
                if (status == -96 || status == -97) run.result->errID = status;
                return r == 1 ? 0 : r;
            }
            if (r == 1 && takePhoto(line, awaitedUID, creating)) return 1;
            // Tested after the reply, so at least one request is made and a photo in the last
            // reply still counts.
            if (compat::now() >= deadline) {
                vm_log_warning("???faceCommandThread: no photo of person %s within %lld s", awaitedUID.c_str(),
                               static_cast<long long>(kFacePollLimit.count()));
                return -1;
            }
            pause();
        }
    }

    // True as soon as the reply names a new photo, even if its download fails or its name is
    // refused: the device has done its part and further polling would bring nothing more.
    bool takePhoto(const std::string& line, const std::string& awaitedUID, bool creating) {
        int shown = 0;
        std::string current;
        // For an existing person, a new photo shows only by comparison with what the editor holds,
        // so its count and text are fetched from the main thread. Without an editor they stay 0
        // and "".
        if (!creating)
            onEditor([&](FaceListViewController&, const std::shared_ptr<FaceListViewController::FaceDetailEditor>& e) {
                if (!e) return;
                shown = e->getImageCount();
                current = e->currentPersonText();
            });
        const PollReading reading = readPollReply(line, awaitedUID, creating, shown, current);
        if (!reading.photo) return false;
        const std::string name = *reading.photo;
        bool opened = false;
        // The name comes from the device and becomes part of a file path, so nothing is fetched
        // unless personPhotoFetch yields a request path and a file name for it.
        if (auto fetch = personPhotoFetch(name); fetch && !run.faceFolder.empty()) {
            fetchPhotoFile([this](FILE* file, const std::string& path) {
                return send(33, 0, file, const_cast<char*>(path.c_str()));
            }, run.tempFolder, fetch->requestPath, fs::path(run.faceFolder) / fetch->fileName, IfPresent::Replace, &opened);
        } else {
            vm_log_warning("???faceCommandThread: refused photo name \"%s\"", name.c_str());
        }
        // The run's code, not that of the single upload: the later photos of a code 5 run go up as
        // code 4, and they too must ask for the list reload below.
        const int code = run.code;
        onEditor([&](FaceListViewController& screen, const std::shared_ptr<FaceListViewController::FaceDetailEditor>& e) {
            // The new person is handed to the editor before the check of `opened`, since it exists
            // on the device even when its photo did not arrive.
            if (creating && e) {
                if (code == 5) e->setPCurItem(line);
                else e->setPTempItem(line);
            }
            if (code == 5) screen.bNeedReloadList = true;
            // Without a file in the cache there is no image to refresh, and the editor keeps its
            // old person text.
            if (!opened) return;
            if (!creating && e) e->setCurrentPersonText(line);
            if (e) e->refreshImageView(name);
            screen.bReloadTable = true;
        });
        return true;
    }

    // The code's own request (codes other than 5); for the creating codes `uid` gets the reply's.
    int request(const FaceRequest& req, const std::string& input, int32_t* uid) {
        // The request takes a pointer that is not const, so it gets a local copy that lives until
        // send returns.
        std::string text = input;
        void* in = req.input == FaceInput::Command ? &text : nullptr;
        void* ret = nullptr;
        if (req.reply == FaceReply::Face) ret = &run.result->face;
        else if (req.reply == FaceReply::Plate) ret = &run.result->plate;
        else if (req.reply == FaceReply::UID) ret = uid;
        // `ret` points into the run's result or at the caller's uid, so the reply is in place when
        // this returns.
        return send(req.category, req.action, in, ret);
    }

    int uploadAndPoll(int code, const std::string& input, const std::string& path, int32_t& uid) {
        // The request carries the path in a buffer of the picture paths' size; a longer one
        // would go up as nothing.
        if (path.size() >= kPhotoPathSize || !photoReadable(path)) {
            vm_log_warning("???faceCommandThread: cannot read photo %s", path.c_str());
            return -1;
        }
        // Looked up from the parameter, as a code 5 run also comes here with code 4.
        const auto req = faceCommandRequest(code, run.plateMode);
        int r = request(*req, input, &uid);
        if (r != 1) return r;
        if (code == 5) {
            if (uid < 0) return 1;  // the device took no person for this photo
            // The device's new UID replaces the long create command: for UID 12 the poll sends
            // "5&12" and awaits "12".
            return poll("5&" + std::to_string(uid), std::to_string(uid), true);
        }
        // The same command is repeated as the poll, and its field 1 names the person.
        return poll(input, field(splitText(input, '&'), 1), false);
    }

    // Code 5: the first photo creates the person, each later one is added as code 4.
    int createFromPhotos() {
        // Stays -1 when there are no photos, so an empty list counts as a failure.
        int r = -1;
        int32_t uid = -1;
        for (const std::string& path : run.newImages) {
            // Decided by the UID and not by the position: when the device took no person for one
            // photo, the next photo tries to create the person again. For photos a and b and a
            // reply of UID 12, a goes up with code 5 and b as "4&12&b".
            const bool first = uid < 0;
            std::string input;
            if (first) {
                // Rebuilds fields 0 to 5 and puts the path in the seventh place. Missing fields
                // become empty but keep their separators: "5&x" gives "5&x&&&&&path".
                for (size_t i = 0; i <= 5; ++i) input += (i ? "&" : "") + field(run.fields, i);
                input += "&" + path;
            } else {
                input = "4&" + std::to_string(uid) + "&" + path;
            }
            // `uid` is passed by reference, so the code 5 reply sets it for the photos that
            // follow.
            r = uploadAndPoll(first ? 5 : 4, input, path, uid);
            if (r == kCancelled) return r;
            // A photo that ends with -96 is skipped and the next one is tried; any other failure
            // stops the upload.
            if (r != 1 && run.result->errID != -96) return r;
            // Cleared so that the skipped photo's -96 is not reported for a later one.
            if (r != 1) run.result->errID = 0;
        }
        return r;
    }

    // Chooses the path by code: 4 and 5 upload files, 6 and 7 send a request and then poll for the
    // photo, and the rest are a single request, some with a list read again afterwards.
    int body() {
        const int code = run.code;
        const auto req = faceCommandRequest(code, run.plateMode);
        if (code == 5) return createFromPhotos();
        if (code == 4) {
            int32_t unused = 0;
            return uploadAndPoll(4, run.command, field(run.fields, 2), unused);
        }
        int32_t uid = -1;
        int r = request(*req, run.command, &uid);
        if (r != 1) return r;
        // Code 6 learns the person's UID from the reply and polls with it, as a creating code.
        if (code == 6) return poll("6&" + std::to_string(uid), std::to_string(uid), true);
        // Code 7 works on a person that exists already, so the UID comes from the command.
        if (code == 7) return poll(run.command, field(run.fields, 1), false);
        // Reached only after a successful request, so the bGet flags below mark data that was
        // really read.
        if (code == 14) {
            if (run.plateMode) run.result->plate.bGetAlarmOut = 1;
            else run.result->face.bGetAccessControl = 1;
        }
        if (code == 15) run.result->plate.bGetRereDizi = 1;
        if (code == 18) run.result->plate.bGetHttp = 1;
        if (code == 20) run.result->face.bGetHttp = 1;
        if (req->rereadCode >= 0) {
            // The set is the command's result; the list read again is handed on when it came.
            const auto reread = faceCommandRequest(req->rereadCode, run.plateMode);
            const bool face = reread->reply == FaceReply::Face;
            if (request(*reread, run.command, nullptr) == 1) {
                if (face) run.result->face.bGetHttp = 1;
                else run.result->plate.bGetHttp = 1;
            }
            (face ? run.result->faceRead : run.result->plateRead) = true;
        }
        // For the plain reads the request's reply kind picks the record; code 14 is on both lines
        // because it reads a face or a plate record depending on the mode.
        if (code == 14 || code == 20) run.result->faceRead = req->reply == FaceReply::Face;
        if (code == 14 || code == 15 || code == 18) run.result->plateRead = req->reply == FaceReply::Plate;
        return r;
    }
};

// Runs the command, sorts its result into cancelled, done or failed, and posts it to the main
// thread. The screen's records and pages are not touched from here.
void FaceListViewController::faceCommandThread(std::shared_ptr<CommandRun> run) {
    run->result->errID = 0;
    CommandWorker worker{*run};
    const int r = worker.body();
    CommandResult& result = *run->result;
    if (r == kCancelled) {
        result.cancelled = true;
    } else if (r == 1) {
        result.ok = true;
    } else if (result.errID != -96 && result.errID != -97) {
        result.errID = r;
    }
    // The run (and the host it holds) is let go on the main thread, never last on the worker.
    kit::RunLoop::main().post([run = std::move(run)] {
        // If the screen was closed meanwhile, the result is freed with the run and nothing is
        // shown.
        auto screen = run->screen.lock();
        if (!screen) return;
        if (run->result->cancelled) screen->cancelledFaceCommand();
        else screen->applyFaceCommandResult(run->command, *run->result);
    });
}

// ---------------------------------------------------------------------------------------------
// Finish (main thread)

void FaceListViewController::cancelledFaceCommand() {
    // Ends the busy state without an alert and without touching the records, since the user asked
    // for the stop.
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    bNetworkAction = false;
}

void FaceListViewController::applyFaceCommandResult(const std::string& command, CommandResult& result) {
    isReQuestOK = result.ok;
    errID = result.errID;
    // The fetched flags and lists of codes 14 to 21 move into the screen's records here, on the
    // main thread, instead of the worker writing them.
    const int code = faceCommandCode(command);
    if (result.faceRead) {
        _tagZKV_FR& from = result.face;
        // Code 14 brings plain values and fixed arrays, so they are copied; the other codes bring
        // a heap list that changes owner.
        if (code == 14) {
            frConfig.bGetAccessControl = from.bGetAccessControl;
            frConfig.wDoorDuration = from.wDoorDuration;
            device::storeText(frConfig.doorActive, from.doorActive);
            device::storeText(frConfig.exitActive, from.exitActive);
            device::storeText(frConfig.sensorActive, from.sensorActive);
        } else {
            // The old list is freed, the new one taken over and the source set to null; otherwise
            // the result's destructor would free the list the screen now uses.
            ZKV::freeStringLinkList(frConfig.pHttpData);
            frConfig.pHttpData = from.pHttpData;
            from.pHttpData = nullptr;
            frConfig.bGetHttp = from.bGetHttp;
        }
    }
    if (result.plateRead) {
        _tagZKV_LPR& from = result.plate;
        if (code == 14) {
            lprConfig.bGetAlarmOut = from.bGetAlarmOut;
            lprConfig.bAlarmoutActive = from.bAlarmoutActive;
            lprConfig.wAlarmoutDuration = from.wAlarmoutDuration;
        } else if (code == 15) {
            lprConfig.bGetRereDizi = from.bGetRereDizi;
            // Swapping hands the screen's old texts to the result, whose destructor frees them.
            std::swap(lprConfig.pRereDiziUrl, from.pRereDiziUrl);
            std::swap(lprConfig.pRereDiziID, from.pRereDiziID);
            std::swap(lprConfig.pRereDiziToken, from.pRereDiziToken);
        } else {
            ZKV::freeStringLinkList(lprConfig.pHttpData);
            lprConfig.pHttpData = from.pHttpData;
            from.pHttpData = nullptr;
            lprConfig.bGetHttp = from.bGetHttp;
        }
    }
    // Must come last, because the finish copies from the screen's records into the form's.
    finishFaceCommandThread(command);
}

void FaceListViewController::leaveTopPage() {
    kit::NavigationController* nav = navigationController();
    // Never the list screen itself: only a page pushed over it.
    if (nav && nav->topViewController() && nav->topViewController() != this) nav->popViewController(true);
}

// Brings the screen in line with what the device accepted. For settings the form's edited record
// is copied into the screen's only on success; for reads the copy goes the other way, before the
// page that shows the values opens.
void FaceListViewController::finishFaceCommandThread(const std::string& command) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    bNetworkAction = false;
    const int code = faceCommandCode(command);
    const std::vector<std::string> fields = splitText(command, '&');
    // Each of the three pages may have been closed while the worker ran, so the branches test
    // these pointers before use.
    auto editor = detailViewCtrl.lock();
    auto form = configViewCtrl.lock();
    auto capture = liveFaceView.lock();
    // Passed to fs::remove so that a file already gone does not throw.
    std::error_code ec;

    if (!isReQuestOK) {
        auto alert = std::make_shared<kit::AlertController>("", kit::localized(faceCommandFailureText(code, errID)));
        alert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Cancel));
        host_->presentAlert(*this, alert);
        if ((code == 6 || code == 7) && capture) capture->handleFailCGI();
        // The photo of code 4 is removed after a failure as well as after a success, so no
        // uploaded file stays behind.
        if (code == 4 && !field(fields, 2).empty()) fs::remove(field(fields, 2), ec);
        // Emptied after a success too; otherwise the next create would send these photos again.
        if (code == 5 && editor) editor->clearNewImageArray();
        return;
    }

    auto succeeded = [this](const char* message) {
        auto alert = std::make_shared<kit::AlertController>("", kit::localized(message));
        alert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Cancel));
        host_->presentAlert(*this, alert);
    };

    switch (code) {
    case 0:
        if (form && bLPRMode) {
            if (const _tagZKV_LPR* r = form->plateRecord()) {
                lprConfig.bEnable = r->bEnable;
                lprConfig.bLEDEnable = r->bLEDEnable;
                // strnlen stops at the array's size, so a text that fills the array without a
                // terminator is not read past its end.
                device::storeText(lprConfig.display, std::string_view(r->display, strnlen(r->display, sizeof r->display)));
                device::storeText(lprConfig.level, std::string_view(r->level, strnlen(r->level, sizeof r->level)));
                lprConfig.bWhitePush = r->bWhitePush;
                lprConfig.bWhiteAlarmout = r->bWhiteAlarmout;
                lprConfig.bWhiteRereDizi = r->bWhiteRereDizi;
                lprConfig.bWhiteHTTP = r->bWhiteHTTP;
                lprConfig.bBlackPush = r->bBlackPush;
                lprConfig.bBlackAlarmout = r->bBlackAlarmout;
                lprConfig.bBlackRereDizi = r->bBlackRereDizi;
                lprConfig.bBlackHTTP = r->bBlackHTTP;
                lprConfig.bVisitorPush = r->bVisitorPush;
                lprConfig.bVisitorAlarmout = r->bVisitorAlarmout;
                lprConfig.bVisitorRereDizi = r->bVisitorRereDizi;
                lprConfig.bVisitorHTTP = r->bVisitorHTTP;
            }
        } else if (form) {
            if (const _tagZKV_FR* r = form->faceRecord()) {
                frConfig.bEnable = r->bEnable;
                frConfig.bLEDEnable = r->bLEDEnable;
                frConfig.interval = r->interval;
                device::storeText(frConfig.display, std::string_view(r->display, strnlen(r->display, sizeof r->display)));
                frConfig.bWhitePush = r->bWhitePush;
                frConfig.bWhiteHTTP = r->bWhiteHTTP;
                frConfig.bWhiteRecord = r->bWhiteRecord;
                frConfig.bWhiteAlarmout = r->bWhiteAlarmout;
                frConfig.bWhiteAccessCtrl = r->bWhiteAccessCtrl;
                frConfig.bBlackPush = r->bBlackPush;
                frConfig.bBlackHTTP = r->bBlackHTTP;
                frConfig.bBlackRecord = r->bBlackRecord;
                frConfig.bBlackAlarmout = r->bBlackAlarmout;
                frConfig.bBlackAccessCtrl = r->bBlackAccessCtrl;
                frConfig.bVisitorPush = r->bVisitorPush;
                frConfig.bVisitorHTTP = r->bVisitorHTTP;
                frConfig.bVisitorRecord = r->bVisitorRecord;
                frConfig.bVisitorAlarmout = r->bVisitorAlarmout;
                frConfig.bVisitorAccessCtrl = r->bVisitorAccessCtrl;
            }
        }
        if (!bLPRMode) updateConfigInfo();
        // Closed after its record has been copied.
        if (form) form->closeView(true);
        break;
    case 1: {
        const std::string uid = field(fields, 1);
        // `link` points at the pointer that leads to the node, so the head and a later node are
        // unlinked in the same way; it ends at a null link when no entry has the UID.
        _tagZKV_StringLinkList** link = &pList;
        while (*link && !((*link)->pText && entryValue((*link)->pText, "UID") == uid)) link = &(*link)->pNext;
        if (_tagZKV_StringLinkList* node = *link) {
            if (!bLPRMode && node->pText)
                for (const std::string& name : personPhotoNames(node->pText))
                    if (const std::string path = facePhotoPath(name); !path.empty()) fs::remove(path, ec);
            *link = node->pNext;
            // Cut from the chain first, because freeing a list follows pNext and would take the
            // remaining entries too. The photo names were read from pText before this.
            node->pNext = nullptr;
            ZKV::freeStringLinkList(node);
            // While the plate search is shown, iDelSelected counts rows of the filtered list,
            // which holds copies and needs its own removal. It comes before the table row goes, so
            // that data and rows agree.
            if (bLPRMode && bSearchBarShow && iDelSelected >= 0 && iDelSelected < static_cast<int>(filterArray.size()))
                filterArray.erase(filterArray.begin() + iDelSelected);
            deleteListRow(iDelSelected);
        } else if (!bLPRMode && fields.size() > 2) {
            // The editor's temporary person of a capture: its photo in the cache.
            if (const std::string path = facePhotoPath(fields[2]); !path.empty()) fs::remove(path, ec);
        }
        break;
    }
    case 2:
        // The editor decides whether this update was the end of a create; only then is the message
        // shown.
        if (editor && editor->handleUpdateOK(command)) succeeded("Create person succeed.");
        break;
    case 3:
        if (editor) editor->handleDelPhotoOK();
        break;
    case 4:
        if (!field(fields, 2).empty()) fs::remove(field(fields, 2), ec);
        break;
    case 5:
        succeeded("Create person succeed.");
        if (editor) editor->clearNewImageArray();
        break;
    case 6:
    case 7:
        if (capture) capture->handleSuccessCGI();
        break;
    case 9:
        logsCleared();
        // An empty path is skipped, so the removal never runs without a folder.
        if (!host_->appFaceLogPath().empty()) removeFilesAtPath(host_->appFaceLogPath(), false);
        break;
    case 10:
        // The values kept aside when the command was sent become the screen's now that the device
        // has them.
        frConfig.logEnable = appliedLogEnable_;
        frConfig.audioEnable = appliedAudioEnable_;
        redrawTable();
        leaveTopPage();
        break;
    case 11:
        if (form) {
            // The UID and the new text are both taken from the form before the page is left.
            const std::string uid = form->getLPREditUID();
            const std::string entry = form->composeLPRNewItem();
            for (auto* node = pList; node; node = node->pNext) {
                if (node->pText && entryValue(node->pText, "UID") == uid) {
                    device::replaceHeapText(node->pText, entry);
                    break;
                }
            }
            // filterArray holds copies of the entries, so the changed text must be put there as
            // well or the filtered table would show the old one.
            if (isFiltered)
                for (std::string& row : filterArray)
                    if (entryValue(row, "UID") == uid) row = entry;
        }
        redrawTable();
        leaveTopPage();
        break;
    case 12:
        // The form does not supply the new entry here, so the list is marked to be loaded again.
        bNeedReloadList = true;
        leaveTopPage();
        break;
    case 13:
        device::storeText(lprConfig.vertex, field(fields, 1));
        leaveTopPage();
        break;
    case 22:
        device::storeText(frConfig.vertex, field(fields, 1));
        leaveTopPage();
        break;
    case 14:
        if (!form) break;
        if (bLPRMode) {
            if (_tagZKV_LPR* r = form->plateRecord()) {
                // These values were placed in the screen's record just before by
                // applyFaceCommandResult; the form's record needs them before the setting page
                // opens.
                r->bGetAlarmOut = lprConfig.bGetAlarmOut;
                r->bAlarmoutActive = lprConfig.bAlarmoutActive;
                r->wAlarmoutDuration = lprConfig.wAlarmoutDuration;
            }
            form->openAlarmOutSetting();
        } else {
            if (_tagZKV_FR* r = form->faceRecord()) {
                r->bGetAccessControl = frConfig.bGetAccessControl;
                r->wDoorDuration = frConfig.wDoorDuration;
                std::memcpy(r->doorActive, frConfig.doorActive, sizeof r->doorActive);
                std::memcpy(r->exitActive, frConfig.exitActive, sizeof r->exitActive);
                std::memcpy(r->sensorActive, frConfig.sensorActive, sizeof r->sensorActive);
            }
            form->openAccessControlSetting();
        }
        break;
    case 15:
        if (!form) break;
        if (_tagZKV_LPR* r = form->plateRecord()) {
            r->bGetRereDizi = lprConfig.bGetRereDizi;
            // Copies and not shared pointers, since each record frees its own texts.
            copyHeapText(r->pRereDiziUrl, lprConfig.pRereDiziUrl);
            copyHeapText(r->pRereDiziID, lprConfig.pRereDiziID);
            copyHeapText(r->pRereDiziToken, lprConfig.pRereDiziToken);
        }
        form->openRereDiziSetting();
        break;
    case 16:
        if (form)
            if (const _tagZKV_LPR* r = form->plateRecord()) {
                // The reverse of code 14: the edited values become the screen's after the device
                // took them.
                lprConfig.bAlarmoutActive = r->bAlarmoutActive;
                lprConfig.wAlarmoutDuration = r->wAlarmoutDuration;
            }
        leaveTopPage();
        break;
    case 17:
        if (form)
            if (const _tagZKV_LPR* r = form->plateRecord()) {
                copyHeapText(lprConfig.pRereDiziID, r->pRereDiziID);
                copyHeapText(lprConfig.pRereDiziToken, r->pRereDiziToken);
            }
        leaveTopPage();
        break;
    case 18:
    case 19:
        if (form)
            if (_tagZKV_LPR* r = form->plateRecord()) {
                r->bGetHttp = lprConfig.bGetHttp;
                // The form's old list is freed before a deep copy replaces it, so both records
                // keep separate lists. Code 18 then opens the page, while code 19 leaves it.
                ZKV::freeStringLinkList(r->pHttpData);
                r->pHttpData = copyStringList(lprConfig.pHttpData);
                if (code == 18) form->openHttpSetting();
            }
        if (code == 19) leaveTopPage();
        break;
    case 20:
        if (form)
            if (_tagZKV_FR* r = form->faceRecord()) {
                r->bGetHttp = frConfig.bGetHttp;
                ZKV::freeStringLinkList(r->pHttpData);
                r->pHttpData = copyStringList(frConfig.pHttpData);
                form->openHttpSetting();
            }
        break;
    case 21: leaveTopPage(); break;
    case 23: {
        ZKV::_tagZKV_LED& led = bLPRMode ? lprConfig.ledData : frConfig.ledData;
        // Fields from 2 on are settings in "prefix + key=value" form. With module "M1", the field
        // "Misc.LEDScroller.M1.Port=5200" has a prefix of 20 characters and its '=' at 24, so the
        // key is "Port" and ledPort becomes 5200. Without a module name nothing is applied.
        const std::string module = led.pLEDModule ? led.pLEDModule : "";
        const std::string prefix = "Misc.LEDScroller." + module + ".";
        for (size_t i = 2; i < fields.size() && !module.empty(); ++i) {
            const size_t eq = fields[i].find('=');
            // Fields for another module or without '=' are passed over, not treated as an error.
            if (eq == std::string::npos || fields[i].compare(0, prefix.size(), prefix) != 0) continue;
            const std::string key = fields[i].substr(prefix.size(), eq - prefix.size());
            const std::string value = fields[i].substr(eq + 1);
            // Parsed for each key, though the two text keys use `value` instead; a text that is no
            // number gives 0.
            const uint32_t number = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            if (key == "IPAddress") device::replaceHeapText(led.pLEDIPAddr, value);
            else if (key == "Port") led.ledPort = number;
            else if (key == "StartX") led.ledStartX = number;
            else if (key == "StartY") led.ledStartY = number;
            else if (key == "Width") led.ledWidth = number;
            else if (key == "Height") led.ledHeight = number;
            else if (key == "Action") device::replaceHeapText(led.pLEDAction, value);
            else if (key == "PlaySpeed") led.ledPlaySpeed = number;
            else if (key == "StaySeconds") led.ledStaySeconds = number;
        }
        if (form) {
            ZKV::_tagZKV_LED* copy = nullptr;
            if (bLPRMode) {
                if (_tagZKV_LPR* r = form->plateRecord()) copy = &r->ledData;
            } else if (_tagZKV_FR* r = form->faceRecord()) {
                copy = &r->ledData;
            }
            // When both are the same record there is nothing to copy, and copyHeapText would free
            // the text it is about to read.
            if (copy && copy != &led) {
                copy->ledPort = led.ledPort;
                copy->ledStartX = led.ledStartX;
                copy->ledStartY = led.ledStartY;
                copy->ledWidth = led.ledWidth;
                copy->ledHeight = led.ledHeight;
                copy->ledPlaySpeed = led.ledPlaySpeed;
                copy->ledStaySeconds = led.ledStaySeconds;
                copyHeapText(copy->pLEDIPAddr, led.pLEDIPAddr);
                copyHeapText(copy->pLEDAction, led.pLEDAction);
            }
        }
        leaveTopPage();
        break;
    }
    case 24:
        if (form)
            if (const _tagZKV_FR* r = form->faceRecord()) {
                // The edited door settings become the screen's; unlike most setting codes, this
                // one leaves the page open.
                frConfig.wDoorDuration = r->wDoorDuration;
                std::memcpy(frConfig.doorActive, r->doorActive, sizeof frConfig.doorActive);
                std::memcpy(frConfig.exitActive, r->exitActive, sizeof frConfig.exitActive);
                std::memcpy(frConfig.sensorActive, r->sensorActive, sizeof frConfig.sensorActive);
            }
        break;
    // Code 8, the stop, ends up here: clearing the busy state above is all it needs.
    default: break;
    }
}

}  // namespace analytics
