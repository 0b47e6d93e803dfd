// A recording opener for the settings form: the objects it edits, the home screen's state and
// everything the form asks of it, counted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/DetailFormSeam.h"
#include "app/DeviceSession.h"
#include "app/GroupItem.h"
#include "app/MultiItem.h"
#include "app/PreviewHost.h"
#include "kit/RunLoop.h"
#include "ui/settings/DetailTableViewController.h"

namespace formtest {

// Which of `stored`, `folder` and `multi` is set decides the kind of form, since bGroupEdit and
// bMultiEdit just test their pointers for null; a test fills one of them before openForm. The
// calls that ask for work are counted or appended, not carried out, so a change seen in the stored
// entry was made by the form itself.
class RecordingHost : public DetailFormHost {
public:
    std::shared_ptr<AddrItem> curProcessItem() override { return stored; }
    std::shared_ptr<GroupItem> curEditGroupItem() override { return folder; }
    std::shared_ptr<MultiItem> curEditMultiItem() override { return multi; }
    bool bGroupEdit() override { return folder != nullptr; }
    bool bMultiEdit() override { return multi != nullptr; }
    int32_t iViewState() override { return state; }
    void setIViewState(int32_t s) override { state = s; }
    void setBNeedReloadTable() override { needReload = true; }
    void setBNeedResetFilter() override { needResetFilter = true; }
    std::vector<std::shared_ptr<AddrItem>> addressList() override { return list; }
    // Keeps the entry's pushNotify as it was at the moment of the call. A Save may clear that
    // field afterwards, so the order of the two steps could not be told from the entry alone.
    void unRegServerPush(const std::shared_ptr<AddrItem>& item) override {
        ++unregistered;
        pushWhenUnregistered = item->pushNotify;
    }
    void removeEntryData(const std::shared_ptr<AddrItem>&) override { ++filesRemoved; }
    void onlineUUIDCheck(const std::string& uuid) override { onlineChecks.push_back(uuid); }
    void writeDeviceChannelTitle(const AddrItem&) override { ++titleWrites; }
    // The uuid and mode are copied, so a later change of the entry leaves the record as it was.
    void writeAddrItremDB(AddrItem& item, int mode) override { dbWrites.push_back({item.uuid(), mode}); }
    void editorDidClose() override { ++closed; }
    void showActivityView(int kind) override { busy.push_back(kind); }
    void removeActivityView() override { ++busyRemoved; }
    int isNetworkAvailable() override { return network; }
    bool isCloudAvailable() override { return cloudAvailable; }
    bool cloudSyncProcess() override { return syncing; }
    // Stored as a weak pointer: the record does not keep the form alive, and a test has to lock it
    // before use.
    void waitLastSyncEnd(const std::shared_ptr<DetailTableLink>& form) override { waits.push_back(form); }

    std::shared_ptr<AddrItem> stored;
    std::shared_ptr<GroupItem> folder;
    std::shared_ptr<MultiItem> multi;
    std::vector<std::shared_ptr<AddrItem>> list;
    // The state for editing an existing entry, which Save turns into 5; tests that add an entry
    // set 2 first and expect 4.
    int32_t state = 3;
    int network = 0;
    bool needReload = false, needResetFilter = false;
    int unregistered = 0, filesRemoved = 0, titleWrites = 0, closed = 0, busyRemoved = 0;
    // -1 means unRegisterPush was never asked for, as distinct from a call with pushNotify 0.
    int32_t pushWhenUnregistered = -1;
    std::vector<std::string> onlineChecks;
    std::vector<std::pair<std::string, int>> dbWrites;
    std::vector<int> busy;
    bool cloudAvailable = false, syncing = false;
    std::vector<std::weak_ptr<DetailTableLink>> waits;  // forms waiting for the exchange's end
};

// The preview host of a form whose pages talk to a device: the real session, a preview folder,
// and the busy marks counted.
struct SessionPreviewHost final : PreviewHost {
    // The parameters share the members' names; inside the initializers the bare name is the
    // parameter, so `root` is moved from the argument and `session` binds to the caller's object.
    SessionPreviewHost(DeviceSession& session, std::string root) : session(session), root(std::move(root)) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    std::string appPreviewTempPath() const override { return root; }
    void setPreviewInUse(bool on) override { previewInUse = on; }
    void showActivityView(int) override { ++activityShown; }
    void hideActivityView() override { ++activityHidden; }
    void setIsNetworkBusy(bool busy) override { busyMarks.push_back(busy); }
    // Not owned: the session must outlive this host and whatever still holds the host.
    DeviceSession& session;
    std::string root;
    bool previewInUse = false;
    int activityShown = 0, activityHidden = 0;
    // Kept in call order, so a test can check that a busy mark is followed by its release and not
    // just count them.
    std::vector<bool> busyMarks;
};

// A recording opener whose preview host is the one above.
struct SessionFormHost : RecordingHost {
    SessionFormHost(DeviceSession& session, std::string root)
        : preview(std::make_shared<SessionPreviewHost>(session, std::move(root))) {}
    std::shared_ptr<PreviewHost> previewHost() override { return preview; }
    // Held by its concrete type, so tests read the counters without a cast from PreviewHost.
    std::shared_ptr<SessionPreviewHost> preview;
};

// A form over `host` that has appeared (its working copies made).
inline std::shared_ptr<DetailTableViewController> openForm(const std::shared_ptr<RecordingHost>& host, bool isNew) {
    auto form = kit::make<DetailTableViewController>(host, 1);
    // Set before the view appears, so the form already knows it is adding when it makes its
    // working copies.
    form->isNewItem = isNew;
    form->view();
    form->viewWillAppear(false);
    // Drains the work queued on the main loop, so a test starts from a settled form.
    kit::RunLoop::main().runUntilIdle();
    return form;
}

}  // namespace formtest
