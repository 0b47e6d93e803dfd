#include "playback/engine/objects/PBTimelineSearch.h"

#include <sys/stat.h>

#include <algorithm>

#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/widgets/Customized.h"

namespace {

std::mutex gCountMutex;
bool gCountReady = false;
int gCount = -1;

constexpr char kEditPlayNib[] = "PBEditPlayController_iPhone";

}  // namespace

PBScreenFactory& pbScreens() {
    static PBScreenFactory factory;
    return factory;
}

void PBEditPlayView::globalInit() {
    if (pbScreens().editPlayViewGlobalInit) pbScreens().editPlayViewGlobalInit();
}

// ---- the session count ----

void PBTimelineSearchRefCnt::initTimelineSearchRefCnt() {
    {
        std::lock_guard lock(gCountMutex);
        if (gCountReady) return;
        gCountReady = true;
        gCount = 0;
    }
    UtilityBase::globalInit();
    UtilityCommon::globalInit();
    UtilityPB::globalInit();
    PBEditPlayView::globalInit();
}

void PBTimelineSearchRefCnt::addTimelineSearchRefCnt() {
    std::lock_guard lock(gCountMutex);
    if (gCountReady) ++gCount;
}

void PBTimelineSearchRefCnt::subTimelineSearchRefCnt() {
    std::lock_guard lock(gCountMutex);
    if (gCountReady) --gCount;
}

int PBTimelineSearchRefCnt::timelineSearchRefCnt() {
    std::lock_guard lock(gCountMutex);
    return gCount;
}

void PBTimelineSearchRefCnt::releaseTimelineSearchRefCnt() {
    UtilityPB::globalRelease();
    UtilityCommon::globalRelease();
    UtilityBase::globalRelease();
    std::lock_guard lock(gCountMutex);
    gCount = 0;
    gCountReady = false;
    vm_log("releaseTimelineSearchRefCnt\n");
}

// ---- the entry object ----

PBTimelineSearch::PBTimelineSearch(PBTimelineSearchDataSource* datasource, PBTimelineSearchDelegate* delegate,
                                   int type, void* context)
    : datasource_(datasource), delegate_(delegate), pbType_(type), context_(context) {
    vm_log("PBTimelineSearch addTimelineSearchRefCnt\n");
    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    ::endExternalAlertView();
}

std::unique_ptr<PBTimelineSearch> PBTimelineSearch::initWithFrame(const kit::Rect&, PBTimelineSearchDataSource* datasource,
                                                                  PBTimelineSearchDelegate* delegate, kit::View* onView,
                                                                  int playbackType, void* importContext,
                                                                  void* hwDecodingParams) {
    if (!datasource || !onView) return nullptr;
    std::unique_ptr<PBTimelineSearch> self(new PBTimelineSearch(datasource, delegate, playbackType, importContext));
    UtilityPB& pb = UtilityPB::shared();
    pb.pbTimelineSearch = self.get();
    pb.terminatedSession = nullptr;
    pb.setHost(datasource, delegate);
    // The device's idiom: a tablet's alerts and play area come from the host's root container.
    pb.isPad = kit::Screen::main().isTablet();
    pb.pbTimelineSearchContext = importContext;
    pb.isRTSPPlayback = false;

    self->initVistamoorPadAppDelegate();
    if (!self->initDeviceInfo()) return nullptr;
    if (!self->initBundle()) return nullptr;

    const kit::Rect bounds = onView->bounds();
    PBLibraryValues& values = pbLibraryValues();
    values.layoutWidth = std::max(bounds.size.width, bounds.size.height);
    values.layoutHeight = std::min(bounds.size.width, bounds.size.height);
    if (pb.OEMStyle() >= 1) {
        const kit::Rect screen = kit::Screen::main().bounds();
        values.screenWidth = screen.size.width;
        values.screenHeight = screen.size.height;
    }
    if (auto flag = datasource->getSpecifiedFlagForPB(1)) pb.isRTSPPlayback = *flag;

    PBScreenFactory& screens = pbScreens();
    if (playbackType >= 1 && playbackType <= 3) {
        if (!screens.makeEditPlayController) {
            vm_log_warning("PBTimelineSearch: no range-playback screen. \n");
            return nullptr;
        }
        self->editPlay_ = screens.makeEditPlayController(kEditPlayNib, self->bundlePath_, *self->deviceInfo_,
                                                         playbackType, hwDecodingParams);
        if (!self->editPlay_) return nullptr;
        if (auto view = self->editPlay_->view()) {
            view->setFrame(bounds);
            onView->addSubview(view);
        }
    } else if (playbackType == 0) {
        pb.pbTimelineSearchCGI = self.get();
        if (!screens.makeTimeLineController) {
            vm_log_warning("PBTimelineSearch: no timeline screen. \n");
            return nullptr;
        }
        self->timeLine_ = screens.makeTimeLineController(*self->deviceInfo_, *onView, bounds, hwDecodingParams);
        if (!self->timeLine_) return nullptr;
        if (!self->timeLine_->pbCalendarController() && !pb.withCalendarFlag)
            self->timeLine_->didClickedButtonOKForPBCalendarController(nullptr);
    }
    return self;
}

PBTimelineSearch::~PBTimelineSearch() {
    vm_log("TimeLineSearch -- dealloc --...self.pbTimeLineController = %p\n", static_cast<void*>(timeLine_.get()));
    if (timeLine_) timeLine_->unlinkCalendarController();
    timeLine_.reset();
    editPlay_.reset();
    releaseDeviceInfo();
    pbTimelineSearchViewController.reset();
    // The shared state must not keep pointing at a session that is gone.
    if (UtilityPB::exists()) {
        UtilityPB& pb = UtilityPB::shared();
        if (pb.pbTimelineSearch == this) pb.pbTimelineSearch = nullptr;
        if (pb.pbTimelineSearchCGI == this) pb.pbTimelineSearchCGI = nullptr;
        // Nor at the host of a screen that is closed (the host may go before a late job runs);
        // the host hears of the end first, since the play views may go later.
        if (!pb.pbTimelineSearch) {
            pb.willTerminate(this, context_);
            UtilityPB::forgetHost(datasource_);
        }
    }
    vm_log("PBTimelineSearch dealloc subTimelineSearchRefCnt\n");
    PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
}

void PBTimelineSearch::initVistamoorPadAppDelegate() {
    UtilityPB& pb = UtilityPB::shared();
    PBTimelineSearchDataSource& ds = *datasource_;
    pb.localizedOKString = ds.localizedAlertStringForPBTimelineSearch(this, kPBAlertOK).value_or("");
    pb.localizedCancelString = ds.localizedAlertStringForPBTimelineSearch(this, kPBAlertCancel).value_or("");
    if (auto resolution = ds.resolutionForPBTimelineSearch(this)) pbLibraryValues().downloadResolutionIndex = *resolution;
    const int option = ds.preferedDLFileOptionForPBTimelineSearch(this).value_or(0);
    pb.preferedDLFileOption = option >= 0 && option <= 2 ? option : 0;
    const int maxSize = ds.testTranscodeMaxFileSizeForPBTimelineSearch(this).value_or(0);
    pb.maxTranscodeFileSize = maxSize < 0 ? 0 : maxSize;
    const int style = ds.OEMStyle(this).value_or(PBHostFallback::kOEMStyle);
    pb.pbTimelineBarColor = style < 1    ? kit::Color::rgb255(131, 171, 214)
                            : style == 6 ? kit::Color::rgb255(128, 156, 110)
                                         : kit::Color::rgb255(255, 60, 0);
    const std::optional<double> ratio = ds.timeBarRatioForPBTimelineSearch(this);
    pb.pbTimelineBarRatio = ratio && *ratio >= 0 && *ratio < 1 ? *ratio : 1.0;
    if (auto titles = ds.chTitlesForPBTimelineSearch(this)) pb.pbChTitles = *titles;
}

bool PBTimelineSearch::initDeviceInfo() {
    if (deviceInfo_) return true;
    if (!datasource_) return false;
    auto model = std::make_shared<DeviceInfo>();
    model->cgiErrorCodeObserver = [this](DeviceInfo& m, int code) { observeCgiErrorCode(m, code); };
    deviceInfo_ = std::move(model);
    DeviceInfo& d = *deviceInfo_;
    PBTimelineSearchDataSource& ds = *datasource_;
    bool ok = true;
    // Each required answer, in the order asked; the first one missing ends the build.
    auto required = [&](auto answer, auto&& store) {
        if (!ok) return;
        if (!answer) {
            ok = false;
            return;
        }
        store(*answer);
    };
    auto text = [&](std::optional<std::string> answer, void (DeviceInfo::*set)(std::string)) {
        required(answer, [&](const std::string& v) { (d.*set)(v); });
    };
    auto port = [&](std::optional<int> answer) {
        if (answer && *answer == 0) answer.reset();
        required(answer, [&](int v) { d.setPort(std::to_string(v)); });
    };
    auto ipcam = [&](bool isIPCAM) { d.isDvr = !isIPCAM; };
    auto nvr = [&](bool isNVR) {
        if (isNVR) d.webServerID = 98;
    };
    if (pbType_ == 0) {
        required(ds.channelCountForPBTimelineSearch(this), [&](int v) { d.videoChCount = v; });
        required(ds.channelStrValForPBTimelineSearch(this), [&](const std::string& v) { d.pbTimelineSearchCHStrVal = v; });
        required(ds.isIPCAMForPBTimelineSearch(this), ipcam);
        if (ok) d.isIPCAMNOCard = ds.isIPCAMNoSDCard(this).value_or(false);
        if (ok)
            if (auto id = ds.serverIDForPBTimelineSearch(this)) d.webServerID = *id;
        required(ds.isNVRForPBTimelineSearch(this), nvr);
        text(ds.ipForPBTimelineSearch(this), &DeviceInfo::setIpaddress);
        port(ds.portForPBTimelineSearch(this));
        text(ds.usernameForPBTimelineSearch(this), &DeviceInfo::setUsername);
        text(ds.passwordForPBTimelineSearch(this), &DeviceInfo::setPasswd);
        if (ok)
            if (auto audio = ds.supportAudioChStrValForPBTimelineSearch(this)) d.supportAudioChStrVal = *audio;
    } else if (pbType_ == 1 || pbType_ == 3) {
        required(ds.channelForPBTimelineSearch(this), [&](int v) { d.pbTimelineSearchCHNum = v; });
        required(ds.isIPCAMForPBTimelineSearch(this), ipcam);
        required(ds.isNVRForPBTimelineSearch(this), nvr);
        text(ds.ipForPBTimelineSearch(this), &DeviceInfo::setIpaddress);
        port(ds.portForPBTimelineSearch(this));
        text(ds.usernameForPBTimelineSearch(this), &DeviceInfo::setUsername);
        text(ds.passwordForPBTimelineSearch(this), &DeviceInfo::setPasswd);
        required(ds.channelCountForPBTimelineSearch(this), [&](int v) { d.videoChCount = v; });
        if (ok) {
            if (auto live = ds.showLiveButtonForPBTimelineSearch(this)) d.isShowLiveBarButtonItem = *live;
            if (auto record = ds.supportRecordStream(this)) d.isRecordStreamKey = *record;
        }
    } else {
        return true;  // no device data: the model stays empty
    }
    if (ok) {
        if (auto v = ds.testIPForPBTimelineSearch(this)) d.setIpaddress(*v);
        if (auto v = ds.testPortForPBTimelineSearch(this); v && *v != 0) d.setPort(std::to_string(*v));
        if (auto v = ds.testUsernameForPBTimelineSearch(this)) d.setUsername(*v);
        if (auto v = ds.testPasswordForPBTimelineSearch(this)) d.setPasswd(*v);
        if (pbType_ == 0)
            if (auto v = ds.testNotSupportCGIDownloadPBForPBTimelineSearch(this)) d.testNotSupportCGIDownloadPB = *v;
    }
    if (!ok) releaseDeviceInfo();
    return ok;
}

bool PBTimelineSearch::initBundle() {
    const std::string path = kit::resourcePath(CustomizedObject::bundle_Path());
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        vm_log_warning("PBTimelineSearch: no resource bundle %s\n", path.c_str());
        return false;
    }
    bundlePath_ = path;
    CustomizedObject& theme = CustomizedObject::currentCustomizedObject();
    theme.setBundlePath(path, 1);
    theme.switchBundle(1);
    return true;
}

void PBTimelineSearch::releaseDeviceInfo() {
    if (!deviceInfo_) return;
    // The controller's jobs may still hold the model: its retry questions end here.
    deviceInfo_->clearCgiErrorCodeObserver();
    deviceInfo_.reset();
}

void PBTimelineSearch::observeCgiErrorCode(DeviceInfo& model, int code) {
    if (&model != deviceInfo_.get() || !datasource_) return;
    PBTimelineSearchDataSource& ds = *datasource_;
    if (code == -1) {
        if (!ds.isRetryForAlertID(kPBAlertNetwork).value_or(false)) return;
        if (auto ip = ds.ipForPBTimelineSearch(this)) model.setIpaddress(*ip);
        if (auto port = ds.portForPBTimelineSearch(this); port && *port != 0) model.setPort(std::to_string(*port));
        model.isCGIRetry = true;
    } else if (code == -2) {
        if (!ds.isRetryForAlertID(kPBAlertWrongUser).value_or(false)) return;
        if (auto user = ds.usernameForPBTimelineSearch(this)) model.setUsername(*user);
        if (auto password = ds.passwordForPBTimelineSearch(this)) model.setPasswd(*password);
        model.isCGIRetry = true;
    }
}

// ---- commands forwarded to the controller ----

void PBTimelineSearch::exitPBTimelineSearch() {
    if (pbType_ == 0) {
        if (timeLine_) timeLine_->exitPBTimeLineController();
    } else if (pbType_ >= 1 && pbType_ <= 3 && editPlay_) {
        if (auto view = editPlay_->view()) view->removeFromSuperview();
        editPlay_->exitPBEditPlayController();
    }
}

namespace {
PBScreenController* controllerOf(int type, PBTimeLineController* timeLine, PBEditPlayController* editPlay) {
    if (type == 0) return timeLine;
    if (type >= 1 && type <= 3) return editPlay;
    return nullptr;
}
}  // namespace

void PBTimelineSearch::hideDoneButton() {
    if (auto* c = controllerOf(pbType_, timeLine_.get(), editPlay_.get())) c->hideDoneButton();
}

void PBTimelineSearch::hideScaleButton() {
    if (auto* c = controllerOf(pbType_, timeLine_.get(), editPlay_.get())) c->hideScaleButton();
}

bool PBTimelineSearch::dismissAlertViews() {
    auto ask = [this] {
        PBScreenController* c = timeLine_ ? static_cast<PBScreenController*>(timeLine_.get()) : editPlay_.get();
        return c ? c->dismissAlertViews() : true;
    };
    if (kit::RunLoop::main().isCurrent()) return ask();
    bool answer = true;
    kit::RunLoop::main().postAndWait([&] { answer = ask(); });
    return answer;
}

void PBTimelineSearch::beginExternalAlertView() {
    if (isShowExternalAlertView_) return;
    isShowExternalAlertView_ = true;
    ::beginExternalAlertView();
    PBScreenController* c = timeLine_ ? static_cast<PBScreenController*>(timeLine_.get()) : editPlay_.get();
    if (c) c->beginExternalAlertView();
}

void PBTimelineSearch::endExternalAlertView() {
    if (!isShowExternalAlertView_) return;
    PBScreenController* c = timeLine_ ? static_cast<PBScreenController*>(timeLine_.get()) : editPlay_.get();
    if (c) c->endExternalAlertView();
    ::endExternalAlertView();
    isShowExternalAlertView_ = false;
}

double PBTimelineSearch::pbDLNormalProgress() const {
    if ((pbType_ != 1 && pbType_ != 3) || !editPlay_) return 0;
    PBEditPlayView* view = editPlay_->editPlayView();
    return view ? view->pbDownloadProgress().value_or(0) : 0;
}

void PBTimelineSearch::disableFileActionBtn() {
    if ((pbType_ == 1 || pbType_ == 3) && editPlay_)
        if (PBEditPlayView* view = editPlay_->editPlayView()) view->disableFileActionBtn();
}

void PBTimelineSearch::pausePlayback() {
    if (pbType_ >= 1 && pbType_ <= 3 && editPlay_)
        if (PBEditPlayView* view = editPlay_->editPlayView()) view->pausePlayback();
}

void PBTimelineSearch::resumePlayback() {
    if (pbType_ >= 1 && pbType_ <= 3 && editPlay_)
        if (PBEditPlayView* view = editPlay_->editPlayView()) view->resumePlayback();
}

void PBTimelineSearch::restartPlayback() {
    if (pbType_ < 1 || pbType_ > 3) return;
    releaseDeviceInfo();
    if (!initDeviceInfo() || !deviceInfo_) return;
    if (editPlay_) editPlay_->restartPBEditPlayViewDL(*deviceInfo_);
}
