/*
 * Answers the playback library's callbacks from what env_ exposes: the current entry, the play
 * type, the clip and the screens. Connection answers come from one choice of route, so address and
 * port have to be read as a pair. A download first creates the clip record in
 * downloadFilePathForPBTimelineSearch, and later callbacks read it, mark it valid or drop it. RTSP
 * playback goes the other way too: the start command stores the library's callbacks under
 * rtspLock_, and notifyRTSPPlayback calls them back.
 */
#include "ui/home/PlaybackHost.h"

#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/TunnelSeam.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/HardwareDecode.h"
#include "kit/Audio.h"
#include "kit/Bars.h"
#include "kit/Canvas.h"
#include "kit/Localized.h"
#include "kit/Screen.h"
#include "live/client/live_socket.h"
#include "live/view/RTSPPlayback.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "ui/home/DownloadRules.h"

namespace {

constexpr int kConnectLAN = 2, kConnectTunnel = 3;

// A device reached through the tunnel is known to it by uuid (cloud kinds) or address.
bool lanAddressUsable(const AddrItem& item) {
    // All four conditions are needed: a LAN entry whose address has not been resolved, or that has
    // no port, falls back to its stored address and port.
    return item.connectMethod == kConnectLAN && item.isGetIPValid && !item.loginIpAddress().empty() &&
           item.loginPort > 0;
}

// Leading digits are enough, so "80a" gives 80. Empty, non-numeric or overflowing text makes stoi
// throw and gives 0, which callers treat as no usable number.
int portNumber(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

struct SplitTime {
    int year, month, day, hour, minute, second;
};

SplitTime splitGMT(std::chrono::system_clock::time_point date) {
    const time_t t = std::chrono::system_clock::to_time_t(date);
    struct tm parts{};
    gmtime_r(&t, &parts);
    // The tm structure counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

// The redrawn pictures: drawn enlarged into a smaller square so the symbol fills its button.
struct Redraw {
    // Both ends of the ID range are included.
    int firstID, lastID;
    double side;
    // Where the whole picture lands in the square of `side`. With side 64 and {-12, -10, 88, 88},
    // 12 units are cut off at the left and 88 - 12 - 64 = 12 at the right. The {7, 8, 26, 26} row
    // lies inside its square of 40 and keeps a margin instead.
    kit::Rect at;
};
const Redraw kRedraws[] = {
    {6, 7, 64, {-12, -10, 88, 88}},  {18, 19, 72, {-8, -8, 88, 88}},   {27, 27, 60, {-14, -14, 88, 88}},
    {28, 29, 64, {-12, -12, 88, 88}}, {33, 34, 40, {7, 8, 26, 26}},     {35, 38, 52, {-18, -18, 88, 88}},
};

kit::Image redrawn(const kit::Image& image, const Redraw& how) {
    kit::BitmapContext context({how.side, how.side}, kit::Screen::main().scale());
    context.canvas().drawImage(image, how.at);
    // Drawing has to be flushed before the pixels are read below. The context and the resulting
    // image use the same screen scale, so the picture measures `side` points.
    context.flush();
    return kit::Image::fromPixels(
        {context.data(), context.width(), context.height(), context.stride(), context.format(), true},
        kit::Screen::main().scale());
}

}  // namespace

int PlaybackHostEnv::connectSocket(const std::string& host, int port) const {
    return live_setupSocket(host.c_str(), port);
}

AddrItemPtr PlaybackHost::deviceFacts() const {
    // Local playback has no device behind it, even though an entry may still be current. Methods
    // that call curLoginItem directly bypass this rule and answer for that entry in local playback
    // too.
    if (isLocalPlayType(env_.playType())) return nullptr;
    return env_.curLoginItem();
}

// UtilityPB is told to drop this host before the object is gone, so it has no reason to call a
// destroyed one.
PlaybackHost::~PlaybackHost() { UtilityPB::forgetHost(this); }

// --- Device and connection.

std::optional<std::string> PlaybackHost::ipForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return std::nullopt;
    vm_log("ipForPBTimelineSearch: connectMethod = %d", int(item->connectMethod));
    // The order LAN, tunnel, stored address must stay the same as in portForPBTimelineSearch;
    // otherwise the address of one route would be joined with the port of another.
    if (lanAddressUsable(*item)) return item->loginIpAddress();
    // The tunnel ends in a local port on this machine, hence the loopback address.
    if (item->connectMethod == kConnectTunnel) return std::string("127.0.0.1");
    return item->ipAddress();
}

std::optional<int> PlaybackHost::portForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return 0;
    if (lanAddressUsable(*item)) return int(item->loginPort);
    if (item->connectMethod == kConnectTunnel) {
        TunnelLibrary* tunnel = env_.tunnel();
        // Without a tunnel library the port is -1, which socketForConnect rejects just like the 0
        // given when there is no device.
        return tunnel ? tunnel->getLocalPort(app::tunnelIdentifier(*item)) : -1;
    }
    return portNumber(item->port());
}

std::optional<int> PlaybackHost::socketForConnect() {
    const auto ip = ipForPBTimelineSearch(nullptr);
    const int port = portForPBTimelineSearch(nullptr).value_or(0);
    vm_log("socketForConnect: ip=%s, port=%d", ip ? ip->c_str() : "(null)", port);
    // Covers local playback, a missing tunnel and an unreadable stored port in one test, so no
    // connection is tried with a port that cannot work.
    if (!ip || port <= 0) return PBHostFallback::kSocket;
    const int fd = env_.connectSocket(*ip, port);
    return fd >= 0 ? fd : PBHostFallback::kSocket;
}

std::optional<std::string> PlaybackHost::usernameForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return std::nullopt;
    return item->userName();
}

std::optional<std::string> PlaybackHost::passwordForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return std::nullopt;
    return item->password();
}

std::optional<int> PlaybackHost::serverIDForPBTimelineSearch(Session) {
    const auto item = env_.curLoginItem();
    // Reads the entry directly, so the ID is reported during local playback too.
    return item ? int(item->webServerID) : 0;
}

std::optional<std::optional<std::string>> PlaybackHost::loginCGIData(Session) {
    const auto item = deviceFacts();
    // The outer optional is set to say the question was answered; the empty inner one says there
    // is no login data. Returning nullopt here would mean something else to the caller.
    if (!item) return std::optional<std::string>();
    const std::string reply = item->pLoginCGIData();
    return reply.empty() ? std::optional<std::string>() : std::optional<std::string>(reply);
}

std::optional<bool> PlaybackHost::isIPCAMForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    // No device gives a definite false, not an unset answer; the same holds for the other yes/no
    // questions about the entry.
    return item && item->isDVRServer != 1;
}

std::optional<bool> PlaybackHost::isNVRForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    return item && item->webServerID == 98;
}

std::optional<bool> PlaybackHost::isIPCAMNoSDCard(Session) {
    const auto item = env_.curLoginItem();
    return item && item->isDVRServer == 0 && item->ipcamNoSDCard == 1;
}

std::optional<int> PlaybackHost::resolutionForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return 0;
    if (env_.playType() != kPlayEventList) return 3;
    // When the entry supports record streams, dlResolution alone decides and forbidden8MHQ is not
    // asked; the latter matters only in the line below.
    if (item->bRecordStreamSupport == 1) return item->dlResolution == 0 ? 3 : 0;
    return item->forbidden8MHQ() ? 3 : 0;
}

// Asks the cloud for fresh data about the entry after a wrong-user alert and answers whether a
// retry is worthwhile. It blocks the calling thread while polling, so it must not run on a thread
// the cloud reply needs. Other alerts, local playback and kinds 0 and 3 answer false at once.
std::optional<bool> PlaybackHost::isRetryForAlertID(int alertID) {
    const auto item = deviceFacts();
    if (alertID != kPBAlertWrongUser || !item || item->deviceKind == 0 || item->deviceKind == 3) return false;
    // The request has to raise cloudSyncProcess before it returns: the loop below ends as soon as
    // that flag is down, and the return value is then taken as the answer to this request.
    env_.askCloudAboutEntry(item);
    // The cloud refresh normally ends within seconds; a stuck one must not hold the library's
    // thread for good, so the wait is bounded and answers NO after it.
    for (int polls = 0; env_.cloudSyncProcess(); ++polls) {
        // With polls = 3 the flag is checked four times with three sleeps between, so the wait
        // lasts about polls times period.
        if (polls >= cloudWait_.polls) {
            vm_log_warning("isRetryForAlertID: the cloud did not answer in time");
            return false;
        }
        compat::sleepFor(cloudWait_.period);
    }
    return env_.cloudCgiRetValue() == 0;
}

// --- Channels.

std::optional<int> PlaybackHost::channelCountForPBTimelineSearch(Session) {
    const int type = env_.playType();
    if (type == kPlayPush || isLocalPlayType(type) || type == kPlayPushLog) return 0;
    const auto item = env_.curLoginItem();
    return item ? int(item->videoSupportCH) : 0;
}

std::optional<int> PlaybackHost::channelForPBTimelineSearch(Session) {
    const int type = env_.playType();
    if (isEventClipPlayType(type)) {
        const auto clip = env_.playFileItem();
        // A clip without a channel number, or no clip at all, is played as channel 1;
        // videoNbrOfSources relies on this when it sets the channel to 0.
        const int channel = clip && clip->channel != 0 ? int(clip->channel) : 1;
        vm_log("channelForPBTimelineSearch: %d", channel);
        return channel;
    }
    if (type == kPlayLocalFile) {
        // Only the low 16 bits count as channels, and the lowest set bit wins: mask 0x000C has
        // bits 2 and 3 set and gives channel 3. An empty mask gives 0.
        const uint32_t mask = env_.emailFileCHMask() & 0xFFFFu;
        for (int bit = 0; bit < 16; ++bit)
            if (mask & (1u << bit)) return bit + 1;
        return 0;
    }
    return type == kPlayTimeline ? 1 : 0;
}

std::optional<std::string> PlaybackHost::channelStrValForPBTimelineSearch(Session) {
    if (env_.playType() != kPlayTimeline) return std::string("1");
    const auto item = env_.curLoginItem();
    if (!item || item->cgiPlayCHStr().empty()) return std::nullopt;
    return item->cgiPlayCHStr();
}

std::optional<std::string> PlaybackHost::supportAudioChStrValForPBTimelineSearch(Session) {
    const auto item = deviceFacts();
    if (!item) return std::nullopt;
    const int n = item->audioSupportCH;
    // An entry that names no audio channels still offers channel 1, so the list is not empty.
    if (n == 0) return std::string("1");
    return dlrules::numberList(n);
}

std::optional<std::vector<std::string>> PlaybackHost::chTitlesForPBTimelineSearch(Session) {
    const auto item = env_.curLoginItem();
    const auto table = item ? item->pDVRCamera() : nullptr;
    if (!table) return std::nullopt;
    std::vector<std::string> titles;
    // Capped at the table's row count, since videoSupportCH comes from the entry and could
    // otherwise index past the end.
    const int count = std::min<int>(item->videoSupportCH, app::kDVRCameraRows);
    for (int row = 0; row < count; ++row) {
        const auto& title = (*table)[size_t(row)].title;
        // A title may fill its array without a terminating zero, so the length is bounded by the
        // array size. An empty title in row 0 becomes "CH1".
        const std::string text(title, strnlen(title, sizeof title));
        titles.push_back(text.empty() ? "CH" + std::to_string(row + 1) : text);
    }
    return titles;
}

std::optional<std::string> PlaybackHost::channelStrValForRtspPB() {
    const auto item = env_.curLoginItem();
    const std::string list = item ? item->cgiPlayShowCHStr() : std::string();
    vm_log("channelStrValForRtspPB: %s", list.c_str());
    if (list.empty()) return std::nullopt;
    return list;
}

bool PlaybackHost::setChannelStrValForRtspPB(const std::string& list) {
    // Without a current entry the list is dropped, yet the call still counts as handled.
    if (const auto item = env_.curLoginItem()) item->setCgiPlayShowCHStr(list);
    return true;
}

bool PlaybackHost::videoNbrOfSources(Session, int sources) {
    const auto clip = env_.playFileItem();
    // A recording with a single source has no channel to pick, so the clip's number is cleared and
    // channelForPBTimelineSearch then answers 1. Clips opened from another app keep their number.
    if (sources == 1 && clip && clip->channel != 0 && !env_.isLaunchFromOther()) clip->channel = 0;
    return true;
}

// --- Clip record.

std::optional<std::string> PlaybackHost::downloadFilePathForPBTimelineSearch(Session, Date start, Date, int chNum) {
    // Starts a new clip record and makes it the current one, replacing any earlier clip; the end
    // date is not used. The name and the event time are both in UTC. A start of 2024-03-05
    // 07:08:09 with uuid AB and file ID 12 gives "20240305070809_AB_12.zkv" and "2024/03/05
    // 07:08:09".
    const auto item = env_.curLoginItem();
    const std::string uuid = item ? item->uuid() : std::string();
    const SplitTime t = splitGMT(start);
    char name[256], event[64];
    std::snprintf(name, sizeof name, "%d%02d%02d%02d%02d%02d_%s_%d.zkv", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, uuid.c_str(), env_.dbFileID());
    std::snprintf(event, sizeof event, "%d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    auto clip = std::make_shared<FileItem>();
    clip->setFilename(name);
    clip->setTmEvent(event);
    clip->channel = chNum;
    clip->setAddrUUID(uuid);
    // The file does not exist yet; for a pushed recording availablePBFileForPBTimelineSearch sets
    // this to true later.
    clip->fileValid = false;
    env_.setPlayFileItem(clip);
    return (std::filesystem::path(env_.appBackupTempPath()) / name).string();
}

bool PlaybackHost::willDownloadFileForPBTimelineSearch(Session) {
    vm_log("willDownloadFileForPBTimelineSearch");
    return true;
}

bool PlaybackHost::cancelDownloadFileForPBTimelineSearch(Session) {
    // Only a timeline download gives up its clip on cancel; other play types keep theirs, as the
    // time and path callbacks still read it.
    if (env_.playType() == kPlayTimeline) env_.setPlayFileItem(nullptr);
    return true;
}

bool PlaybackHost::availablePBFileForPBTimelineSearch(Session) {
    if (env_.playType() != kPlayPush) return true;
    if (const auto clip = env_.playFileItem()) {
        clip->fileValid = true;
        // A row is added only for a clip marked to be kept, and writeDB holds back one that is
        // already recorded.
        if (clip->reserve && !clip->writeDB) env_.addBackupDB(*clip);
    }
    return true;
}

std::optional<std::string> PlaybackHost::pbDLStartTimeForPBTimelineSearch(Session) {
    const auto clip = env_.playFileItem();
    if (!isEventClipPlayType(env_.playType()) || !clip) return std::nullopt;
    return clip->tmEvent();
}

std::optional<std::string> PlaybackHost::pbDLEndTimeForPBTimelineSearch(Session) {
    const auto clip = env_.playFileItem();
    // Unlike the start time, the end does not depend on the play type, only on the clip saying its
    // end is valid.
    if (!clip || !clip->endTimeValid) return std::nullopt;
    return clip->tmEventEnd();
}

std::optional<std::string> PlaybackHost::pbDLFilePathForPBTimelineSearch(Session) {
    const auto clip = env_.playFileItem();
    if (!isEventClipPlayType(env_.playType()) || !clip) return std::nullopt;
    // Has to join the same folder and name as downloadFilePathForPBTimelineSearch, or the file
    // just downloaded would not be found.
    return (std::filesystem::path(env_.appBackupTempPath()) / clip->filename()).string();
}

// --- Flags and strings by code.

std::optional<bool> PlaybackHost::getSpecifiedFlagForPB(int argument) {
    const auto item = env_.curLoginItem();
    // The argument packs two values: the low byte picks the question and the next byte carries a
    // channel. 0x0503 asks question 3 about channel 5; the other questions ignore the upper bytes.
    switch (argument & 0xFF) {
    case 1: return item && item->supportRTSPPB == 1;
    case 2: return !env_.isPad() && env_.isResignActive();
    case 3: {
        const int channel = (argument >> 8) & 0xFF;
        const auto lists = env_.liveEventChannelLists();
        // Channel 0 is refused up front because portNumber also turns unreadable list parts into
        // 0, which would then count as a match.
        if (!lists || channel == 0) return false;
        const auto listed = [channel](const std::string& list) {
            for (const auto& part : dlrules::splitCommas(list))
                if (portNumber(part) == channel) return true;
            return false;
        };
        return listed(lists->first) || listed(lists->second);
    }
    case 4: return calendarList_.eventList && calendarList_.eventList->isPlayback();
    case 5: return calendarList_.selectedSegment() == CalendarListSwitch::kCalendarSegment;
    case 6: return item && item->bRecordStreamSupport != 0 && !item->forbidden8MHQ();
    default: return false;
    }
}

// The outer optional is always set, so the library gets an answer for every code; an unknown code
// or an empty channel list leaves the inner one unset.
std::optional<std::optional<std::string>> PlaybackHost::getSpecifiedStringForPB(int code) {
    if (code == 1) return std::optional<std::string>("MOTION,ALARM");
    if (code == 0) {
        const auto lists = env_.liveEventChannelLists();
        if (lists && !lists->second.empty()) return std::optional<std::string>(lists->second);
    }
    return std::optional<std::string>();
}

// --- Texts, images and looks.

std::optional<std::string> PlaybackHost::alertKey(int alertID) {
    // The position in the table is the alert ID, so a new text may only go at the end; inserting
    // one would shift all later alerts.
    static const char* const keys[] = {
        nullptr,
        "The user is wrong or the authority is insufficient!",
        "The network isn't available!",
        "Command sending error!",
        "Invalid user level for this function!",
        "Your device doesn't support this function!",
        "The server is busy!",
        "No record data!",
        "Can not find the device!",
        "The device isn't shared currently!",
        "Download failed!",
        "Download Settings",
        "Downloading",
        "Download Finished",
        "Calendar",
        "Play",
        "Live",
        "Export time range",
        nullptr,  // 18, 19: composed
        nullptr,
        "Email",
        "Other App",
        "Photo Album",
        "Cancel",
        "Transcoding",
        "Delete",
        "Done",
        "OK",
        "Your mail size is %dMB, may exceed the recipient server's limits",
        "Forbidden!",
        "Undefine error happened!",
        "Your device doesn't support Vistamoor. Please visit Vistamoor official website.",
        "Storage space is insufficient.",
        "Please check the status of your device's Micro SD card.",
        "The video format isn't supported!",
    };
    // The null entries 0, 18 and 19 have no key of their own; the last two are composed in
    // localizedAlertStringForPBTimelineSearch before this method is asked.
    if (alertID < 1 || alertID >= int(std::size(keys)) || !keys[alertID]) return std::nullopt;
    return std::string(keys[alertID]);
}

std::optional<std::string> PlaybackHost::localizedAlertStringForPBTimelineSearch(Session, int alertID) {
    if (alertID == kPBAlertResolutionLow || alertID == kPBAlertResolutionHigh)
        return kit::localized("Resolution") + " " + kit::localized(alertID == kPBAlertResolutionLow ? "Low" : "High");
    const auto key = alertKey(alertID);
    if (!key) return std::nullopt;
    return kit::localized(*key);
}

std::optional<std::string> PlaybackHost::imageName(int id) {
    // Each run gives names to consecutive IDs from `first` on, so order matters: ID 20 is the
    // third name of the run at 18, "pb_hq". IDs 8 to 17 and 24 fall between runs and have no
    // image. A repeated name is deliberate filling, as every ID needs its own place.
    static const struct {
        int first;
        std::vector<const char*> names;
    } table[] = {
        {1, {"4ch", "6ch", "6ch2", "9ch", "16ch", "ptz_scale", "ptz_full"}},
        {18, {"pb_audio_off", "pb_audio_on", "pb_hq", "pb_lq", "pb_event_ch", "pb_live"}},
        {25, {"pb_hour", "pb_min", "pb_export", "pb_edit_off", "pb_edit_on", "pb_edit_head", "pb_edit_tail",
              "pb_edit_normal", "trash_off", "trash_on", "pb_play", "pb_pause", "pb_rew", "pb_ff", "pb_calendar_in",
              "pb_calendar_out", "pb_timebar_indicator", "edit_edit", "pb_status_play", "pb_status_pause",
              "pb_status_fast", "pb_status_fast_4x", "pb_status_fast_8x", "pb_status_fast_16x",
              "pb_status_fast_32x", "pb_status_rewind", "pb_status_rewind_2x", "pb_status_rewind_4x",
              "pb_status_rewind_8x", "pb_status_rewind_16x", "pb_status_rewind_32x", "pb_status_stop",
              "pb_audio_set_off", "pb_audio_set_on", "pb_pad_close", "pb_reload", "pb_arrow_up", "pb_arrow_down",
              "pb_pad_expand", "pb_pad_shrink", "pb_timelabel_bk", "pb_timelabel_bk", "pb_res_select",
              "pb_audio_select"}},
    };
    for (const auto& run : table)
        if (id >= run.first && id < run.first + int(run.names.size())) return std::string(run.names[size_t(id - run.first)]);
    return std::nullopt;
}

std::optional<kit::Image> PlaybackHost::imageForPBTimelineSearch(Session, int imageID) {
    const auto name = imageName(imageID);
    if (!name) return std::nullopt;
    kit::Image image = kit::Image::named(*name);
    if (!image) return std::nullopt;
    // Template images are drawn in the tint colour of the view that shows them, so these five
    // symbols follow the screen's colours.
    if (imageID <= 5) return image.withRenderingMode(kit::Image::RenderingMode::Template);
    // The ID ranges in kRedraws follow imageName's numbering; moving a name there means adjusting
    // the ranges too.
    for (const auto& how : kRedraws)
        if (imageID >= how.firstID && imageID <= how.lastID) return redrawn(image, how);
    return image;
}

std::optional<bool> PlaybackHost::showLiveButtonForPBTimelineSearch(Session) {
    return env_.playType() == kPlayPush;
}

std::optional<float> PlaybackHost::iPhoneXBottomReserve(kit::View*) {
    return env_.isIphoneX() || env_.isPad() ? env_.bottomPadding() : 0.0f;
}

std::optional<void*> PlaybackHost::getHardwareDecodeInfoCallback(kit::ViewController*) {
    // The library calls it with the decoder object of getMainUIContext as its context.
    return reinterpret_cast<void*>(&decode::hardwareDecodeInfoCallback);
}

std::optional<void*> PlaybackHost::getMainUIContext(kit::ViewController*) {
    decode::PBHWDecode* decoders = env_.hardwareDecoder();
    if (!decoders) return std::nullopt;
    // The context is passed as a plain pointer and must be read back as PBHWDecode*.
    return static_cast<void*>(decoders);
}

bool PlaybackHost::resetHardwareDecoder() {
    decode::PBHWDecode* decoders = env_.hardwareDecoder();
    if (!decoders) return false;
    decoders->resetAll();
    return true;
}

bool PlaybackHost::showPBLoading(bool show) {
    vm_log("showPBLoading: flag=%d, willResignActive=%d", int(show), int(env_.isResignActive()));
    loading_ = show;
    if (show) {
        env_.showActivityView(13);
        return true;
    }
    const auto item = env_.curLoginItem();
    // While an RTSP playback is connecting or running, states 1 and 2, the activity view stays up
    // although loading_ is already false.
    const bool rtspUp = env_.liveInRTSPPlaybackMode() && item && (item->loginState == 1 || item->loginState == 2);
    if (!rtspUp) env_.hideActivityView();
    return true;
}

bool PlaybackHost::clickedCloseButtonForPBTimelineSearch(Session session) {
    const auto& screen = session ? session->pbTimelineSearchViewController : nullptr;
    env_.closePlaybackScreen(screen ? screen->view().get() : nullptr);
    return true;
}

bool PlaybackHost::willTerminatePBTimelineSearch(Session, void* importContext) {
    // The cast checks nothing: the context must be the AddrItem this playback was opened with,
    // still alive, or null.
    auto* device = static_cast<AddrItem*>(importContext);
    if (!device) return true;
    // Cleared for every connect method, before the decision about the tunnel, so a tunnel that is
    // kept does not leave the entry marked as connecting.
    device->cloudPBTConnecting = 0;
    const int method = device->connectMethod;
    // A page opened from the playback (the device's settings) may keep the tunnel for itself.
    if ((method == 0 || method == 3) && device->noCloseNATTofPBT == 0) env_.closeNATTConnection(*device);
    return true;
}

// The playback's container view, or null when the library names no session or screen.
static kit::View* playbackContainerView(PlaybackHost::Session session) {
    const auto& screen = session ? session->pbTimelineSearchViewController : nullptr;
    return screen ? screen->view().get() : nullptr;
}

bool PlaybackHost::clickedDownButtonLiveForPBTimelineSearch(Session session) {
    if (env_.isPad())
        env_.leavePadPlaybackForLive(playbackContainerView(session));
    else
        env_.leavePlaybackForLive(session != nullptr);
    return true;
}

std::optional<kit::Rect> PlaybackHost::clickedCGIPlaybackPlayButtonForPBTimelineSearch(Session, kit::View** parent) {
    // On a phone the result is an empty rectangle and `parent` is left untouched, so the caller
    // must have initialised it.
    if (!env_.isPad()) return kit::Rect{};
    return env_.padPlayArea(parent);
}

std::optional<kit::Rect> PlaybackHost::clickedSettingPanelButtonForPBTimelineSearch(Session) {
    // On a phone there is no panel to flip, and the unset answer says so, where the play button's
    // callback gives an empty rectangle.
    if (!env_.isPad()) return std::nullopt;
    return env_.flipPadAddressBook();
}

bool PlaybackHost::finishedCGIPlayback(Session) {
    if (env_.isPad()) env_.padPlaybackFinished();
    return true;
}

bool PlaybackHost::handleAudioInit() {
    auto& session = kit::AudioSession::shared();
    // The session is deactivated first so that the category changes while it is idle, and
    // activated again to take it into use.
    session.setActive(false);
    session.setCategory(kit::AudioSession::Category::Playback);
    session.setActive(true);
    return true;
}

bool PlaybackHost::setPBNavTitle(kit::NavigationItem* item) {
    env_.applyPlaybackBarLook();
    if (const auto device = env_.curLoginItem(); item && device) item->setTitle(device->name());
    return true;
}

// ------------------------------------------------------------------------ calendar switch

bool PlaybackHost::calendarViewWillAppear() {
    calendarList_.calendarViewWillAppear();
    return true;
}

bool PlaybackHost::calendarViewDidAppear() {
    calendarList_.calendarViewDidAppear();
    return true;
}

bool PlaybackHost::calendarViewWillDisappear() {
    calendarList_.calendarViewWillDisappear();
    return true;
}

std::optional<bool> PlaybackHost::checkPlaybackViewIsUnderProcessing(Session) {
    return calendarList_.checkPlaybackViewIsUnderProcessing();
}

// ------------------------------------------------------------------------ RTSP playback

std::optional<bool> PlaybackHost::rtspPlaybackCommand(const RTSPPBInfo& info) {
    // Start, stop and an audio switch before the stream is up are dealt with here; other commands
    // are passed on to the running playback. Only a start can answer true.
    switch (info.actionID) {
    case RTSPPBInfo::kStart: {
        {
            // The record is copied because cbInfo belongs to the caller. The inner block releases
            // the lock before the playback starts, so a notification raised during the start can
            // take it.
            std::lock_guard guard(rtspLock_);
            rtspCallbacks_ = info.cbInfo ? *static_cast<const ZKVPB::tagZKVPB_Init*>(info.cbInfo) : ZKVPB::tagZKVPB_Init{};
        }
        // The playback gets its own copy of the command, which can outlive the caller's.
        return env_.startRTSPPlayback(std::make_shared<RTSPPBInfo>(info));
    }
    case RTSPPBInfo::kStop: {
        const auto item = env_.curLoginItem();
        // The state is loaded once, so both comparisons below judge the same value even if it
        // changes meanwhile.
        const uint8_t state = item ? item->loginState.load() : 0;
        if (state == app::login::KORVEL_STATE_CONNECTED || state == app::login::KORVEL_STATE_PLAYING)
            env_.finishRTSPPlayback();
        return false;
    }
    case RTSPPBInfo::kAudioChannel: {
        // Check and change happen inside one access to the shared state, so the stream cannot come
        // up between them. Before it is up, the first channel asked for replaces the placeholder
        // 255 and the command is not sent: a request for 3 stores 3, and a later 5 leaves it. Once
        // it is up, the command goes out below.
        const bool held = g_rtsp_pb_state.with([&](RTSPPBState& s) {
            if (s.streamUp) return false;
            if (s.playCH == 255) s.playCH = info.audioCH;
            return true;
        });
        if (!held) break;
        vm_log_warning("??? Audio switch channel %d abort", int(info.audioCH));
        return false;
    }
    default: break;
    }
    env_.sendRTSPPlaybackCommand(info);
    return false;
}

std::optional<int> PlaybackHost::rtspPlaybackState() { return g_rtsp_pb_state.get().playbackState; }

bool PlaybackHost::seekProcessStatus(const std::string& status) {
    const bool seeking = status == "YES";
    // The flag is updated before playAfterSeek runs, so playback resumes with the seek already
    // marked as over. Any text other than exactly "YES" counts as the end of a seek.
    liveview::g_rtsp_pb_info.with([seeking](liveview::RTSPPlaybackInfo& s) { s.seekInProgress = seeking; });
    if (!seeking) env_.playAfterSeek();
    return true;
}

void PlaybackHost::notifyRTSPPlayback(int event, int status) {
    // The record is copied under the lock and called outside it, because the callback may issue a
    // start command, which takes the same lock. A stop does not clear the record, so its `user`
    // pointer must stay valid for as long as events can arrive.
    ZKVPB::tagZKVPB_Init record;
    {
        std::lock_guard guard(rtspLock_);
        record = rtspCallbacks_;
    }
    if (record.messageCallback) record.messageCallback(event, status, nullptr, record.user);
}
