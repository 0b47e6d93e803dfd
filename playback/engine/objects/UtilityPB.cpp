/*
 * Keeps the playback library's shared state, passes questions to the host application, shows the
 * connection alert and converts dates by pattern. Host questions go through PBHostRef, which
 * counts the call under hostMutex so that forgetHost() can wait until the host is no longer in
 * use; where the host has no answer, a fallback or an empty result stands in. Connection error
 * codes become text on the calling thread, and the alert itself is handled on the main thread.
 * PBDateFormatter uses one pattern splitter for both writing and reading.
 */
#include "playback/engine/objects/UtilityPB.h"

#include <array>

#include "compat/CivilTime.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/DeviceInfo.h"

namespace {

// Never destroyed: an engine thread still stopping at exit may read the shared state after
// the static destructors have run. Shared so that a host call under way keeps it past
// globalRelease.
struct SharedState {
    std::mutex mutex;
    std::shared_ptr<UtilityPB> state;
};
SharedState& sharedState() {
    static auto* s = new SharedState;
    return *s;
}

struct CommonState {
    bool initialised = false;
    std::shared_ptr<kit::AlertController> connectionAlert;  // main thread only
};
CommonState gCommon;

}  // namespace

// ---- UtilityPB ----

void UtilityPB::globalInit() {
    // A state that already exists is kept, including its pbStreamLoading value.
    SharedState& g = sharedState();
    std::lock_guard lock(g.mutex);
    if (!g.state) {
        g.state = std::make_shared<UtilityPB>();
        g.state->pbStreamLoading = false;
    }
}

void UtilityPB::globalRelease() {
    SharedState& g = sharedState();
    std::lock_guard lock(g.mutex);
    g.state.reset();
}

// Creates the state when there is none, so a call after globalRelease() starts a fresh one. The
// reference does not keep the state alive; code that needs it to last takes currentState().
UtilityPB& UtilityPB::shared() {
    SharedState& g = sharedState();
    std::lock_guard lock(g.mutex);
    if (!g.state) g.state = std::make_shared<UtilityPB>();
    return *g.state;
}

bool UtilityPB::exists() {
    SharedState& g = sharedState();
    std::lock_guard lock(g.mutex);
    return g.state != nullptr;
}

namespace {
// Unlike shared(), never creates a state: null means the library is released or not yet used. The
// copy keeps the state alive past globalRelease().
std::shared_ptr<UtilityPB> currentState() {
    SharedState& g = sharedState();
    std::lock_guard lock(g.mutex);
    return g.state;
}
}  // namespace

void UtilityPB::setHost(PBTimelineSearchDataSource* ds, PBTimelineSearchDelegate* dg) {
    // Both pointers change under one lock, so a PBHostRef cannot pick up the data source of one
    // host with the delegate of another.
    std::lock_guard lock(hostMutex);
    datasource = ds;
    delegate = dg;
}

namespace {
// Host calls under way on this thread: a host that goes on a thread that is calling it (its
// own answer ends the session) must not wait for itself.
thread_local int tHostCallsHere = 0;
}  // namespace

// Once the pointers are cleared no new call can start, and the wait lets calls on other threads
// finish. A data source that is not the current one changes nothing.
void UtilityPB::forgetHost(const PBTimelineSearchDataSource* ds) {
    std::shared_ptr<UtilityPB> state = ds ? currentState() : nullptr;
    if (!state) return;
    UtilityPB& pb = *state;
    std::unique_lock lock(pb.hostMutex);
    if (pb.datasource != ds) return;
    pb.datasource = nullptr;
    pb.delegate = nullptr;
    // The calling thread's own calls are left out of the wait. With two calls under way, one of
    // them on this thread, it waits for the count to reach 1, not 0. The lock is released while
    // waiting, which lets PBHostRef's destructor lower the count.
    pb.hostIdle_.wait(lock, [&] { return pb.hostCalls_ <= tHostCallsHere; });
}

void UtilityPB::willTerminate(PBTimelineSearch* session, void* importContext) {
    // A repeated notice for the session last reported is dropped, while a null session is always
    // passed on.
    if (!delegate || (session && session == terminatedSession)) return;
    // Recorded before the delegate is called, so a delegate that leads back here for the same
    // session is not called twice.
    terminatedSession = session;
    delegate->willTerminatePBTimelineSearch(session, importContext);
}

int UtilityPB::hostCallsUnderWay() {
    std::lock_guard lock(hostMutex);
    return hostCalls_;
}

PBTimelineSearchDataSource::~PBTimelineSearchDataSource() { UtilityPB::forgetHost(this); }

// Reading the host and raising the count happen under one lock: forgetHost() either clears the
// pointer first, and this reference stays empty, or sees the call and waits for it. state_ is set
// only when the call was counted, which is what the destructor tests.
PBHostRef::PBHostRef() {
    std::shared_ptr<UtilityPB> pb = currentState();
    if (!pb) return;
    std::lock_guard lock(pb->hostMutex);
    host_ = pb->datasource;
    if (!host_) return;
    delegate_ = pb->delegate;
    ++pb->hostCalls_;
    state_ = std::move(pb);
    ++tHostCallsHere;
}

// Must run on the thread that made the reference, because tHostCallsHere is counted per thread.
PBHostRef::~PBHostRef() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->hostMutex);
        --state_->hostCalls_;
        --tHostCallsHere;
    }
    // state_ is still held here, so the condition variable exists even if globalRelease() has
    // dropped the shared pointer.
    state_->hostIdle_.notify_all();
}

int UtilityPB::socketForConnect() {
    // The reference lives to the end of the function and so covers the whole host call. The
    // fallback serves both a missing host and a host that gives no answer.
    PBHostRef datasource;
    std::optional<int> fd = datasource ? datasource->socketForConnect() : std::nullopt;
    return fd.value_or(PBHostFallback::kSocket);
}

int UtilityPB::OEMStyle() {
    PBHostRef datasource;
    std::optional<int> style = datasource ? datasource->OEMStyle(pbTimelineSearch) : std::nullopt;
    return style.value_or(PBHostFallback::kOEMStyle);
}

std::optional<std::string> UtilityPB::loginCGIData() {
    PBHostRef datasource;
    if (!datasource) return std::nullopt;
    // The answer is an optional inside an optional; an empty outer one is folded into the same "no
    // text" result as an empty inner one.
    return datasource->loginCGIData(pbTimelineSearch).value_or(std::nullopt);
}

std::optional<std::string> UtilityPB::getSpecifiedStringForPB(int code) {
    PBHostRef datasource;
    if (!datasource) return std::nullopt;
    return datasource->getSpecifiedStringForPB(code).value_or(std::nullopt);
}

std::optional<std::string> UtilityPB::localizedAlertString(int alertID) {
    PBHostRef datasource;
    if (!datasource) return std::nullopt;
    return datasource->localizedAlertStringForPBTimelineSearch(pbTimelineSearch, alertID);
}

bool UtilityPB::isRetryForAlertID(int alertID) {
    PBHostRef datasource;
    if (!datasource) return PBHostFallback::kRetry;
    return datasource->isRetryForAlertID(alertID).value_or(PBHostFallback::kRetry);
}

bool UtilityPB::checkPlaybackViewIsUnderProcessing() {
    PBHostRef datasource;
    if (!datasource) return PBHostFallback::kUnderProcessing;
    return datasource->checkPlaybackViewIsUnderProcessing(pbTimelineSearch).value_or(PBHostFallback::kUnderProcessing);
}

PBLibraryValues& pbLibraryValues() {
    static PBLibraryValues values;
    return values;
}

// ---- UtilityCommon ----

void UtilityCommon::globalInit() { gCommon.initialised = true; }

void UtilityCommon::globalRelease() {
    // Lets go of the alert, which is main-thread state, so this belongs on the main thread too.
    globalReleaseAlertViews();
    gCommon.initialised = false;
}

// Gives no text, and so no alert, for a code without a row, a missing device, or an application
// that shows its own alerts.
std::optional<std::string> UtilityCommon::connectionAlertText(int code, const DeviceInfo* deviceInfo) {
    if (pbLibraryValues().externalAlert || !deviceInfo) return std::nullopt;
    // code -> alert id, and whether "!" follows the text
    struct Row {
        int code, alertID;
        bool bang;
    };
    // Several codes may share one alert id, as -41 and -54 do. The last column is ignored for -2,
    // which builds its own text.
    static constexpr std::array<Row, 12> kRows{{{-1, kPBAlertCommandError, true},
                                                {-6, kPBAlertCommandError, true},
                                                {-8, kPBAlertNotSupported, true},
                                                {-20, kPBAlertUndefined, true},
                                                {-21, kPBAlertDeviceNotSupported, true},
                                                {-24, kPBAlertNetwork, true},
                                                {-26, kPBAlertUserLevel, true},
                                                {-4, kPBAlertVideoFormat, false},
                                                {-41, kPBAlertCheckCard, false},
                                                {-54, kPBAlertCheckCard, false},
                                                {-63, kPBAlertForbidden, false},
                                                {-2, kPBAlertWrongUser, true}}};
    UtilityPB& state = UtilityPB::shared();
    // A host without a text for the id gives an empty string, so code -1 would then read just "!".
    auto alertText = [&](int id) { return state.localizedAlertString(id).value_or(""); };
    // Kept out of the table because its text comes from the library's own strings, not from the
    // host.
    if (code == -53) return kit::localized("SDCard Error") + "!";
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        // With user name "admin" and host text X the alert reads "(admin)X!". Cloud items get no
        // alert for this code.
        if (code == -2) {
            if (deviceInfo->isCloudItem) return std::nullopt;
            // The user name tells which account was refused; the password is never shown.
            return "(" + deviceInfo->username() + ")" + alertText(row.alertID) + "!";
        }
        return alertText(row.alertID) + (row.bang ? "!" : "");
    }
    return std::nullopt;
}

void UtilityCommon::showConnectionAlertView(int code, const DeviceInfo* deviceInfo) {
    // The text is made before the hop to the main thread, and only the string travels, so
    // deviceInfo need not outlive this call.
    std::optional<std::string> text = connectionAlertText(code, deviceInfo);
    if (!text) return;
    // Never waits for the main thread: it may itself be waiting for the record search.
    kit::runOnMain([t = *text] { showConnectAlertViewThread(t); });
}

void UtilityCommon::showConnectAlertViewThread(const std::string& text) {
    if (gCommon.connectionAlert) {
        // Moved out first, so connectionAlert is already empty while the old alert is being
        // dismissed.
        std::shared_ptr<kit::AlertController> old = std::move(gCommon.connectionAlert);
        old->dismiss(false);
    }
    UtilityPB& state = UtilityPB::shared();
    if (state.externalAlertStatus && state.externalAlertStatus()) return;
    kit::ViewController* top = state.topViewController ? state.topViewController() : nullptr;
    if (!top) return;
    kit::ViewController* from = top;
    // On a pad the alert is presented from the host's root controller; without one, no alert
    // appears.
    if (state.isPad) {
        std::optional<kit::ViewController*> root =
            state.datasource ? state.datasource->padRootViewController() : std::nullopt;
        if (!root || !*root) return;
        from = *root;
    }
    auto alert = std::make_shared<kit::AlertController>("", text);
    // The alert owns its action, so a strong pointer in the handler would form a cycle and keep
    // the alert alive.
    std::weak_ptr<kit::AlertController> weak = alert;
    alert->addAction(kit::AlertAction::create(
        state.localizedAlertString(kPBAlertOK).value_or("OK"), kit::AlertAction::Style::Default, [weak](kit::AlertAction&) {
            // Only the alert that was answered is forgotten; a newer one stored meanwhile stays.
            if (gCommon.connectionAlert == weak.lock()) gCommon.connectionAlert.reset();
            // The handler runs when the user taps, perhaps long after presentation, so the state
            // and the top controller are looked up afresh.
            UtilityPB& s = UtilityPB::shared();
            if (!pbLibraryValues().leavePlayback || s.checkPlaybackViewIsUnderProcessing()) return;
            kit::ViewController* topNow = s.topViewController ? s.topViewController() : nullptr;
            if (kit::NavigationController* nav = topNow ? topNow->navigationController() : nullptr)
                nav->popViewController(true);
        }));
    gCommon.connectionAlert = alert;
    from->present(alert, true);
}

void UtilityCommon::globalReleaseAlertViews() {
    vm_log("globalReleaseAlertViews.....>>\n");
    if (gCommon.connectionAlert) {
        std::shared_ptr<kit::AlertController> alert = std::move(gCommon.connectionAlert);
        alert->dismiss(false);
    }
}

std::shared_ptr<kit::AlertController> UtilityCommon::connectionAlert() { return gCommon.connectionAlert; }

kit::Size UtilityCommon::pbResolutionSizeFromValue(int index) {
    static constexpr std::array<kit::Size, 7> kSizes{
        {{2592, 1944}, {2560, 2048}, {2048, 1536}, {1920, 1080}, {1280, 1024}, {1280, 720}, {800, 600}}};
    // An index outside the table gives 0 x 0, which callers must treat as unknown; index 3 gives
    // 1920 x 1080.
    if (index < 0 || index >= int(kSizes.size())) return {0, 0};
    return kSizes[size_t(index)];
}

namespace {

// The pattern as fields: a letter run (its letter and length) or a literal text.
struct PatternPiece {
    // Zero marks a literal piece; otherwise one of yMdHms, with width as the length of its run.
    char letter = 0;
    size_t width = 0;
    std::string literal;
};

// "yyyy-MM-dd" becomes y of width 4, "-", M of width 2, "-", d of width 2. Letters outside yMdHms
// count as literal text.
std::vector<PatternPiece> splitPattern(std::string_view pattern) {
    std::vector<PatternPiece> pieces;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (std::string_view("yMdHms").find(c) != std::string_view::npos) {
            size_t n = 1;
            while (i + n < pattern.size() && pattern[i + n] == c) ++n;
            pieces.push_back({c, n, {}});
            i += n;
        } else {
            // Neighbouring literal characters are gathered into one piece; a new one starts only
            // at the beginning or after a letter run.
            if (pieces.empty() || pieces.back().letter) pieces.push_back({});
            pieces.back().literal += c;
            ++i;
        }
    }
    return pieces;
}

}  // namespace

std::string PBDateFormatter::stringFromDate(std::time_t t) const {
    std::tm tm{};
    // A time the C library cannot break down gives an empty string.
    if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return {};
    std::string out;
    for (const PatternPiece& p : splitPattern(dateFormat)) {
        if (!p.letter) {
            out += p.literal;
            continue;
        }
        int value = 0;
        switch (p.letter) {
            case 'y': value = tm.tm_year + 1900; break;
            case 'M': value = tm.tm_mon + 1; break;
            case 'd': value = tm.tm_mday; break;
            case 'H': value = tm.tm_hour; break;
            case 'm': value = tm.tm_min; break;
            default: value = tm.tm_sec; break;
        }
        std::string digits = std::to_string(value);
        // A two-letter year keeps only its last two digits, so 2024 is written 24. Other values
        // are never shortened.
        if (p.letter == 'y' && p.width == 2) digits = digits.substr(digits.size() - 2);
        // The width is a minimum: month 3 is "03" for MM and "3" for M, while month 12 is "12" for
        // both.
        if (digits.size() < p.width) digits.insert(0, p.width - digits.size(), '0');
        out += digits;
    }
    return out;
}

std::optional<std::time_t> PBDateFormatter::dateFromString(std::string_view text) const {
    // Fields the pattern leaves out keep these starting values: "HH:mm" with "08:30" means 08:30
    // on 1 January 1970.
    int field[6] = {1970, 1, 1, 0, 0, 0};
    size_t at = 0;
    for (const PatternPiece& p : splitPattern(dateFormat)) {
        if (!p.letter) {
            // `at` moves only past characters that matched, so it never exceeds the text's size,
            // where substr would throw.
            if (text.substr(at, p.literal.size()) != p.literal) return std::nullopt;
            at += p.literal.size();
            continue;
        }
        // A padded field takes exactly its width; a single letter takes the digits there are.
        const size_t most = p.width > 1 ? p.width : 4;
        size_t n = 0;
        int value = 0;
        while (n < most && at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')
            value = value * 10 + (text[at + n++] - '0');
        // Fixed widths let fields touch: "yyyyMMdd" reads "20240305" as 2024, 03 and 05. "MM"
        // refuses a lone "3", which "M" accepts.
        if (n == 0 || (p.width > 1 && n != p.width)) return std::nullopt;
        at += n;
        // The letter's place in this string is its slot in `field`, so both must keep the same
        // order. A letter used twice leaves its last value.
        field[std::string_view("yMdHms").find(p.letter)] = value;
    }
    // Text left over after the pattern makes the whole date invalid.
    if (at != text.size()) return std::nullopt;
    const auto [year, month, day, hour, minute, second] = field;
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February passes with 29 here and is settled by the leap-year test below. The time fields
    // need no lower limit, since only digits are read and no sign can occur.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    // Uses the same utc choice as stringFromDate(), so a formatter reads back in the zone it
    // writes in.
    return compat::composeTime(year, month, day, hour, minute, second, utc);
}
