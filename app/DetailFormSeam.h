// What the device settings form (DetailTableViewController) uses of its opener, the home
// screen: the objects it edits, the home screen's state and hand-back, the stores, the busy
// view, and the device reads of the session. The home screen implements it; the form knows
// nothing else of the home screen. Every operation has a harmless default. Main thread unless
// said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ErrorTexts.h"
#include "app/SettingsSeam.h"
#include "kit/Color.h"

class AddrItem;
class DetailTableViewController;
class GroupItem;
class MultiItem;
class PreviewHost;

namespace kit {
class ViewController;
}

namespace ZKV {
struct _tagZKV_LOGINCGI;
struct _tagZKV_Capability;
}  // namespace ZKV

class DetailFormHost {
public:
    virtual ~DetailFormHost() = default;

    // --- The objects being edited and the home screen's state.
    virtual std::shared_ptr<AddrItem> curProcessItem() { return nullptr; }
    virtual std::shared_ptr<GroupItem> curEditGroupItem() { return nullptr; }
    virtual std::shared_ptr<MultiItem> curEditMultiItem() { return nullptr; }
    virtual bool bGroupEdit() { return false; }
    virtual bool bMultiEdit() { return false; }
    virtual int32_t iViewState() { return 0; }
    virtual void setIViewState(int32_t state) {}
    virtual void setBNeedReloadTable() {}
    virtual void setBNeedResetFilter() {}
    virtual void reloadTable() {}
    // A copy of the address book's entries (the duplicate check, the multi view's device list).
    virtual std::vector<std::shared_ptr<AddrItem>> addressList() { return {}; }
    virtual bool isPad() { return false; }
    // The top bar's colour of the application's look (appCustom mainTopBarColor).
    virtual kit::Color mainTopBarColor() { return {0, 0.56, 0.66, 1}; }
    // The application's preview capture runs (isPreviewSnapshotRun).
    virtual bool isPreviewSnapshotRun() { return false; }

    // --- What a Save changes beside the entry.
    // unRegServerPush: the push unregistration of an entry whose address changed.
    virtual void unRegServerPush(const std::shared_ptr<AddrItem>& item) {}
    // The entry's address changed: its help-page path, logo, face files, channel titles and
    // preview file go.
    virtual void removeEntryData(const std::shared_ptr<AddrItem>& item) {}
    // onlineUUIDCheckThread: the online check of a UUID entry.
    virtual void onlineUUIDCheck(const std::string& uuid) {}
    virtual void writeDeviceChannelTitle(const AddrItem& item) {}
    // writeAddrItremDB:withMode:.
    virtual void writeAddrItremDB(AddrItem& item, int mode) {}
    // The form has closed: the home screen finishes the entry, folder or multi view by its state.
    virtual void editorDidClose() {}
    // Texts of the home screen's error and permission alerts (errTOString:withObj:).
    virtual std::string errTOString(int code, const AddrItem* item) { return app::errTOString(code, item); }

    // --- Busy view, network state.
    virtual void showActivityView(int kind) {}
    virtual void removeActivityView() {}
    virtual void setNetworkBusy(bool busy) {}
    // isNetworkAvailable: 0 reachable, 1 not reachable, 2 a connection must be made first.
    virtual int isNetworkAvailable() { return 0; }
    virtual void handleMemoryWarning() {}

    // --- The cloud account.
    // isCloudAvailable: the account service is reachable.
    virtual bool isCloudAvailable() { return false; }
    // syncProcess: an exchange with the account service runs.
    virtual bool cloudSyncProcess() { return false; }
    // waitLastSyncEndThread: with the form: once no exchange runs, the home screen hides the busy
    // view and calls the form's handleSyncCloud (not before this call has returned).
    virtual void waitLastSyncEnd(const std::shared_ptr<DetailTableLink>& form) {}
    // The account is linked to this phone (linked).
    virtual bool cloudLinked() { return false; }
    // The share switch's action: the account's actionItem = `item`, iActionValue = `value`, the
    // application's detailView = `form`, then cloud action 7 with the busy view. The form's
    // handleShareSwitch follows when it has ended.
    virtual void doCloudBuddyAction(const std::shared_ptr<AddrItem>& item, int value,
                                    const std::shared_ptr<DetailTableLink>& form) {}
    // The account's cgiRetValue and iActionValue of the last action.
    virtual int cloudRetValue() { return -1; }
    virtual int cloudActionValue() { return 0; }
    // updateItemStatusDB:withRefreshFlag:withBackupFlag: with 1, 1.
    virtual void updateItemStatusDB(const std::shared_ptr<AddrItem>& item) {}
    // The web-page screen (a cloud::BrowserViewController) for `viewType`, not yet set up; none
    // where the program has no web pages.
    virtual std::shared_ptr<kit::ViewController> makeWebPage(int viewType) { return nullptr; }

    // --- Device reads (worker thread).
    // +[PBTimelineSearchRefCnt timelineSearchRefCnt].
    virtual int32_t timelineSearchRefCnt() { return 0; }
    virtual int readLoginCGI(const std::shared_ptr<AddrItem>& item, bool* changed, ZKV::_tagZKV_LOGINCGI* reply) {
        return 0;
    }
    virtual bool parseLoginCGIData(const std::shared_ptr<AddrItem>& item, ZKV::_tagZKV_LOGINCGI* reply) { return false; }
    virtual int readCapabilityCGI(const std::shared_ptr<AddrItem>& item, ZKV::_tagZKV_Capability* cap, bool* changed) {
        return 0;
    }
    virtual int readMachineCGI(const std::shared_ptr<AddrItem>& item, bool* changed,
                               const std::shared_ptr<AddrItem>& second, bool* secondChanged) {
        return 0;
    }
    virtual int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) {
        return 0;
    }
    // httpRequestForKorvelLite:withCommand:withParam: (what the camera answers lands in the entry).
    virtual int httpRequestForKorvelLite(const std::shared_ptr<AddrItem>& item, int command, const std::string& param) {
        return 0;
    }
    // The LAN search screen for the form (its parentView), to be pushed; none where the
    // program has no search screen.
    virtual std::shared_ptr<kit::ViewController> makeSearchView(const std::shared_ptr<DetailTableViewController>& form) {
        return nullptr;
    }
    // closeNATTConnection: (any thread).
    virtual void closeNATTConnection(const std::shared_ptr<AddrItem>& item) {}
    // The channel preview screen's host (the grid, the snapshot and QR pages); null when the
    // program has none.
    virtual std::shared_ptr<PreviewHost> previewHost() { return nullptr; }
    // The plate entry's time page over `form`: its effective end time (`validTime`) or its daily
    // period, starting at `text`; the page hands its text back to the form when it leaves.
    // False when none was pushed.
    virtual bool openPlateTimePage(const std::shared_ptr<DetailTableViewController>& form, bool validTime,
                                   const std::string& text) {
        return false;
    }
};
