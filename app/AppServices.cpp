#include "app/AppServices.h"

#include "app/AddrItem.h"
#include "compat/Log.h"

namespace {

class NullTunnel final : public TunnelLibrary {
public:
    int initLib(int, void*) override { return 1; }
    int setResolverMode(int) override { return 1; }
    int closeAll() override { return 1; }
};

class NullCloudRecords final : public CloudRecordStorage {
public:
    void accountStatus(std::function<void(bool)> done) override {
        // The callback runs before accountStatus returns, so the caller must be ready for the
        // answer during the call itself.
        if (done) done(false);
    }
};

class NullActivity final : public ActivityIndicator {
public:
    void hideActivityView() override {}
};

class NullNetwork final : public NetworkStatusService {
public:
    void initNetworkDetect() override {}
    void updateSSIDWhenActive() override {}
    bool isCloudAvailable() override { return false; }
    void cancelCellularAlertIfShown() override {}
    void clearNetworkChanged() override {}
};

class NullSound final : public NotificationSound {
public:
    void vibrate() override {}
    // Answers false and drops the completion callback, which therefore never runs; callers must go
    // by the result.
    bool play(const std::string&, std::function<void()>) override { return false; }
};

class NullVersionCheck final : public VersionCheck {
public:
    void requestForVersion() override {}
};

class NullPhotoLibrary final : public PhotoLibraryAccess {
public:
    void requestAuth(PhotoAccessFlags&) override {}
};

class NullHttp final : public HttpClient {
public:
    void get(const std::string&, compat::Nanos, bool, std::function<void(const Reply&)> done) override {
        if (!done) return;
        Reply reply;
        // Failure is reported through error, and done is called before get returns. The reply is a
        // local, so a callback that needs it later must copy it.
        reply.error = "no HTTP client in this build";
        done(reply);
    }
};

class NullPush final : public PushRegistration {
public:
    void unRegServerPush(const std::shared_ptr<AddrItem>& entry) override {
        // The entry is tested because its uuid is read for the log; a null entry is ignored
        // silently.
        if (entry) vm_log("no push registration in this program yet: %s not unregistered", entry->uuid().c_str());
    }
    void removePushNotifyDB(const std::string&) override {
        vm_log("no push registration in this program yet: a device not removed from the push server");
    }
};

}  // namespace

AppServices AppServices::nullServices() { return AppServices{}.withStandIns(); }

AppServices AppServices::withStandIns() const {
    AppServices s = *this;
    if (!s.tunnel) s.tunnel = std::make_shared<NullTunnel>();
    if (!s.cloudRecords) s.cloudRecords = std::make_shared<NullCloudRecords>();
    if (!s.activity) s.activity = std::make_shared<NullActivity>();
    if (!s.network) s.network = std::make_shared<NullNetwork>();
    if (!s.sound) s.sound = std::make_shared<NullSound>();
    if (!s.versionCheck) s.versionCheck = std::make_shared<NullVersionCheck>();
    if (!s.photoLibrary) s.photoLibrary = std::make_shared<NullPhotoLibrary>();
    if (!s.http) s.http = std::make_shared<NullHttp>();
    if (!s.push) s.push = std::make_shared<NullPush>();
    return s;
}
