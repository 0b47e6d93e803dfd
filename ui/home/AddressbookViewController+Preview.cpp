// The channel preview screen's host: the home screen's session, flags and folders. One host
// serves every opener of the preview (settings form, playback, event list, people counting).
#include <atomic>
#include <memory>

#include "app/AppCloudInfo.h"
#include "app/PreviewHost.h"
#include "app/VistamoorAppDelegate.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/HomeScreenHost.h"

namespace {

class HomePreviewHost final : public HomeScreenHost<PreviewHost> {
public:
    HomePreviewHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                    std::weak_ptr<std::atomic<bool>> alive, bool pad)
        : HomeScreenHost(home, std::move(alive), pad), delegate_(delegate) {}

    int isNetworkAvailable() override {
        const auto& network = delegate_.services().network;
        return network ? network->isNetworkAvailable() : 0;
    }
    bool bReturnRoot() const override { return live() && home_.bReturnRoot; }
    void setPreviewInUse(bool on) override { delegate_.isPreviewInUse = on; }
    // The grid's play limit and bar look: the open timeline screen's 16-channel playback, the
    // application's top-bar colour.
    bool bSupport16CHPlayback() const override {
        const auto timeline = screens::pbOpenContainer();
        return timeline && timeline->support16CutPB();
    }
    kit::Color mainTopBarColor() const override {
        return delegate_.appCustom ? homebars::colorOf(delegate_.appCustom->mainTopBarColor) : PreviewHost::mainTopBarColor();
    }

    void setIsPreviewSnapshotRun(bool on) override { delegate_.isPreviewSnapshotRun = on; }
    bool isPreviewSnapshotRun() const override { return delegate_.isPreviewSnapshotRun; }
    std::string appPreviewTempPath() const override { return delegate_.appPreviewTempPath; }
    bool cloudSyncProcess() override { return delegate_.myCloud && delegate_.myCloud->syncProcess; }
    int32_t timelineSearchRefCnt() override { return PBTimelineSearchRefCnt::timelineSearchRefCnt(); }
    void closeNATTDirect(const std::shared_ptr<AddrItem>& item) override { session_.closeNATTDirect(item); }
    void writeDeviceChannelTitle(const AddrItem& item) override { delegate_.writeDeviceChannelTitle(item); }
    std::string appBackupTempPath() const override { return delegate_.appBackupTempPath; }
    // The home screen's open-in road; on a tablet the menu points at the home screen's view.
    bool handleQRCodeExport(const std::string& path, kit::View* anchor) override {
        if (!live()) return false;
        kit::View* view = pad_ ? home_.view().get() : anchor;
        return view && home_.handleQRCodeExport(path, *view);
    }

private:
    VistamoorAppDelegate& delegate_;
};

}  // namespace

std::shared_ptr<PreviewHost> AddressbookViewController::previewHost() {
    return std::make_shared<HomePreviewHost>(*this, delegate_, alive_, isPad());
}
