// What the channel preview screen asks of the program around it: the request dispatcher on a
// worker, the application's preview flags and folders, the cloud and playback facts its capture
// waits on, and the open-in road of the QR page. The home screen implements it; every opener of
// the preview (settings form, playback, event list, people counting) hands the same host over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ScreenHost.h"
#include "kit/Color.h"

class AddrItem;
namespace kit {
class View;
}  // namespace kit

class PreviewHost : public ScreenHost {
public:
    // --- Shared facts.
    // isNetworkAvailable: 0 reachable, 1 not reachable, 2 a connection must be made first.
    virtual int isNetworkAvailable() { return 0; }
    // The address book's return-to-root flag (bReturnRoot): nothing is handed back when set.
    virtual bool bReturnRoot() const { return false; }
    // The application's preview-in-use flag, set while a preview screen is up.
    virtual void setPreviewInUse(bool on) {}

    // --- The grid's selection limits (grid)
    // The logged-in device of the playback host supports 16-channel playback.
    virtual bool bSupport16CHPlayback() const { return false; }
    // The top bar's colour of the application's look (appCustom mainTopBarColor), for the bars of
    // the playback and event-list modes.
    virtual kit::Color mainTopBarColor() const { return {0, 0.56, 0.66, 1}; }

    // --- The capture thread and the single-image pages (capture)
    // The application's preview-snapshot-running flag (isPreviewSnapshotRun).
    virtual void setIsPreviewSnapshotRun(bool on) {}
    virtual bool isPreviewSnapshotRun() const { return false; }
    // The folder the "preview" cache folder lies in (appPreviewTempPath) and the backup
    // temporary folder (appBackupTempPath).
    virtual std::string appPreviewTempPath() const { return {}; }
    virtual std::string appBackupTempPath() const { return {}; }
    // The cloud account synchronises now (syncProcess). Any thread.
    virtual bool cloudSyncProcess() { return false; }
    // Open timeline searches (+[PBTimelineSearchRefCnt timelineSearchRefCnt]). Any thread.
    virtual int32_t timelineSearchRefCnt() { return 0; }
    // Closes the entry's tunnel now, on the caller's thread (closeNATTDirect:).
    virtual void closeNATTDirect(const std::shared_ptr<AddrItem>& item) {}
    // Stores the entry's channel titles (writeDeviceChannelTitle:). Any thread.
    virtual void writeDeviceChannelTitle(const AddrItem& item) {}
    // Offers a file to other applications (handleQRCodeExport:withView:); false when no menu
    // could be shown.
    virtual bool handleQRCodeExport(const std::string& path, kit::View* anchor) { return false; }
};
