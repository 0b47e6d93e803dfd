/*
 * Opens a device's live or playback stream: it picks the stream path, codec and audio mode, fills
 * the login record and runs the login passes until the handshake is settled. chooseLiveStream goes
 * first because it also changes the entry (login mode, channel count, action bits), and
 * completeLiveLoginInfo, pacerAttachFor and prepareLivePass read those changes. The login record
 * must come in as resetLiveLoginInfo leaves it, since channels are added to what it holds.
 * startLiveStream ties the steps together; the handshake result reaches it through the entry's
 * rtspHandShakeRet, which it polls. In login mode 1 it repeats the pass for each further sub-item
 * that shows the same entry.
 */
#include "app/LiveStreamStart.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/LiveViewSeam.h"
#include "app/LoginReplies.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoChannels.h"
#include "device/CGIParseUtil.h"
#include "live/client/time_stream_controller.h"

namespace {

// The webServerID of devices that use the fixed paths "stream0" and "stream1", take their port
// from rtspPort and get no action bits for the CGI worker.
constexpr uint16_t kLiteCamera = 0xFFFD;
constexpr auto kHandshakePoll = std::chrono::milliseconds(100);
// The live client reports every handshake within its own time-out (20 s); a handshake flag that
// stays 0 past this bound means the report was lost, and the pass fails instead of hanging.
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr int kRacePolls = 30;  // 1 s polls for the connect race's threads to end

bool contains(std::string_view text, std::string_view word) { return text.find(word) != text.npos; }

// Copies `text` into a fixed field, cut to fit (NUL always written).
template <size_t N>
void copyCut(char (&dst)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(dst, text.data(), n);
    // Zeroes the whole rest of the field, so nothing of an earlier, longer text stays behind the
    // terminator.
    std::memset(dst + n, 0, N - n);
}

// Copies `text` when it fits whole; otherwise leaves the field empty and answers false (a cut
// address or path would reach another device or stream).
template <size_t N>
bool copyWhole(char (&dst)[N], std::string_view text) {
    std::memset(dst, 0, N);
    // A text of exactly N characters is refused too, because the last byte is needed for the
    // terminator that the memset above has written.
    if (text.size() >= N) return false;
    std::memcpy(dst, text.data(), text.size());
    return true;
}

// A format with a single %d simply ignores `b`, so callers may pass both channels whichever text
// they choose.
std::string format(const char* fmt, int a, int b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Compares identity, not content. A sub-item whose entry is gone locks to null and so matches
// nothing.
bool shows(const MultiSubItem& sub, const AddrItem& entry) { return sub.childItem.lock().get() == &entry; }

// The sub-items of the current multi view that show `entry`, in view order.
std::vector<std::shared_ptr<MultiSubItem>> subItemsOf(const LiveStreamContext& c, const AddrItem& entry) {
    std::vector<std::shared_ptr<MultiSubItem>> out;
    if (!c.curMultiItem) return out;
    for (const auto& sub : c.curMultiItem->subItems)
        if (sub && shows(*sub, entry)) out.push_back(sub);
    return out;
}

// A tablet tile without a sub-item counts as a single device here too.
bool singleDevice(const LiveStreamContext& c) { return !c.subItem && !c.rtspPlayback; }

std::string audioSuffix(bool withAudio, const std::string& audioFormat) {
    return withAudio && !audioFormat.empty() ? "_" + audioFormat : std::string();
}

// The stream paths of profile-less devices that know their formats (the rule of the format
// texts, the resolution list and the mobile resolutions).
void formatPath(AddrItem& e, const LiveStreamContext& c, bool withAudio, LiveStreamChoice& ch) {
    // Reached only with valid capabilities and at least one format text. There are three ways: a
    // resolution list, plain formats, or the mobile formats at the end. The last may also change
    // e.resolution, and then sets bLoginUpdateDB to mark that the login altered the entry.
    MultiSubItem* sub = c.subItem.get();
    const bool recorder = e.isDVRServer == 1;
    const std::string videoFormat = e.chVideoFormat(), mobileFormat = e.chMobileFormat();
    const std::string audioFormat = e.chAudioFormat(), mobileRes = e.chMobileRes(), resList = e.resList();
    const bool special = e.serverSpecialType == 1 || e.serverSpecialType == 2;

    if (!resList.empty()) {
        // Without a mobile format the path stays empty and only the codec is fixed.
        if (mobileFormat.empty()) {
            ch.videoCodec = 1;
            return;
        }
        ch.path = mobileFormat + audioSuffix(withAudio, audioFormat);
        if (e.resIndependent == 1) {
            if (sub) {
                const std::string res = e.bMobileRes == 1 ? mobileRes : resList;
                // A sub-item gets a small picture: any "vga" in the list, "qvga" included, gives
                // code 4 and "/qvga", otherwise code 5 and "/cif". With the formats "h264" and
                // "amr" and audio on, the path is "h264_amr/qvga". The code is kept in the
                // sub-item as the size it was logged in with.
                const int code = contains(res, "vga") ? 4 : 5;
                ch.path += code == 4 ? "/qvga" : "/cif";
                sub->loginResolution = code;
                sub->singleResolution = code;
            } else if (const char* name = resolution_name_lower(e.resolution)) {
                ch.path += std::string("/") + name;
            }
        } else if (sub) {
            ch.path += "_mobile";
        }
        return;
    }

    // True without a mobile format. With one, it is true only for a device that is neither a
    // recorder nor of bVornKind 1, and only if isDVRServer and resolution are not both 0.
    const bool plainFormats = mobileFormat.empty() ||
                              (e.bVornKind != 1 && e.isDVRServer != 1 && (e.isDVRServer != 0 || e.resolution != 0));
    if (plainFormats) {
        // Takes the first format of the list: "h264,mpeg4" gives "h264". Without a comma, find
        // answers npos and the whole text is taken.
        const std::string token = videoFormat.substr(0, videoFormat.find(','));
        if (!token.empty()) {
            ch.path = token + audioSuffix(withAudio, audioFormat);
            ch.videoCodec = app::videoFormatFromText(token);
        }
        if (!recorder && !ch.path.empty() && e.resolution != 0) {
            const bool four = e.resolution == 4;
            // videoMode 2 chooses between the vga names, other modes between "/cif" and "/d1".
            // Resolution 4 is the small size and every other non-zero value the large one, so
            // "h264" with resolution 7 and videoMode 1 gives "h264/d1".
            ch.path += e.videoMode == 2 ? (four ? "/qvga" : "/vga") : (four ? "/cif" : "/d1");
        }
        return;
    }

    // A mobile-capable recorder or a device of the Vorn family.
    std::string small, large;
    if (e.bMobileRes == 1) {
        // Each token is a size and a format: "qvga/h264,vga/mpeg4" gives small "h264" and large
        // "mpeg4". The first token of each size wins, and one without a slash is skipped.
        for (std::string_view token : device::splitAll(mobileRes, ',')) {
            const size_t slash = token.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string fmt(token.substr(slash + 1));
            // The small sizes must be tested first, because "qvga" also contains "vga"; "4cif" is
            // kept out here because it contains "cif" but belongs to the large sizes.
            if (contains(token, "qvga") || (contains(token, "cif") && !contains(token, "4cif"))) {
                if (small.empty()) small = fmt;
            } else if (contains(token, "vga") || contains(token, "d1") || contains(token, "4cif")) {
                if (large.empty()) large = fmt;
            }
        }
    }
    const int res = e.resolution;
    std::string pick;
    // Resolution 4 asks for the small size and 7 for the large one. They differ at 0, not chosen
    // yet: a recorder takes the small size, other devices the large one.
    if (recorder) {
        if ((res == 4 || res == 0) && !small.empty()) pick = small;
        else if (res == 7 && !large.empty()) pick = large;
    } else {
        if (res == 4 && !small.empty()) pick = small;
        else if ((res == 7 || res == 0) && !large.empty()) pick = large;
    }
    const std::string base = !pick.empty() ? pick : !mobileFormat.empty() ? mobileFormat : std::string("h264");
    ch.videoCodec = app::videoFormatFromText(base);
    ch.path = base + audioSuffix(withAudio, audioFormat);
    if (e.bMobileRes == 1 && res == 4) {
        if (!(recorder && e.isLoginMode == 0)) ch.path += contains(mobileRes, "cif") ? "_cif" : "_qvga";
    } else if (e.bMobileRes == 1 && res == 0) {
        // Stores the size that 0 stood for, so that the next login finds 4 or 7. The tests of this
        // chain use `res`, the value from before the change.
        e.resolution = recorder ? 4 : 7;
        e.bLoginUpdateDB = 1;
        if (!special && (recorder || sub)) ch.path += "_mobile";
    } else if (e.bMobileRes != 1 && res != 0) {
        // Without a list of mobile sizes a stored size means nothing, so it goes back to 0.
        e.resolution = 0;
        if (!special) ch.path += "_mobile";
        e.bLoginUpdateDB = 1;
    }
}

}  // namespace

// Returns the choice but also writes to the entry and the sub-item, so it is no mere query: login
// mode, drawing flags, channel count, action bits and sometimes the resolution change. JPEG
// devices and the kLiteCamera id leave early, before any of these are touched. A path left empty
// means no rule applied.
LiveStreamChoice chooseLiveStream(AddrItem& e, const LiveStreamContext& c) {
    LiveStreamChoice ch;
    const uint16_t id = e.webServerID;
    MultiSubItem* sub = c.subItem.get();
    const bool single = singleDevice(c);

    if (server_is_jpeg_stream(id)) {
        ch.videoCodec = 3;
        return ch;
    }
    if (id == kLiteCamera) {
        ch.audioMode = 3;
        // Only a view without a sub-item can get "stream0", and only with streamPath 2 or 3.
        ch.path = sub || (e.streamPath != 2 && e.streamPath != 3) ? "stream1" : "stream0";
        return ch;
    }

    // Reads the live view's CGI worker does once the stream is up.
    uint16_t action = e.cgiAction;
    if (c.ptzUnread) action |= 0x2;
    if (e.isDVRServer == 0) action |= 0x8;
    if (e.isDVRServer == 1 && single) {
        if (auto table = e.pDVRCamera()) {
            // Clears the flags in a copy and then puts the copy in place, so code that still holds
            // the former table does not see its rows change. The row count is capped at the
            // table's size, as a device may report more channels.
            auto copy = std::make_shared<app::DVRCameraTable>(*table);
            const int rows = std::min<int>(e.videoSupportCH, app::kDVRCameraRows);
            for (int i = 0; i < rows; ++i) (*copy)[i].changed = 0;
            e.setPDVRCamera(copy);
        }
        if (c.titlesUnread && e.bShowTitle == 1) action |= 0x10;
    }
    e.cgiAction = action;

    // Other values leave the codec at its default; formatPath may still replace it with the codec
    // of the chosen format.
    if (e.videoFMT >= 1 && e.videoFMT <= 3) ch.videoCodec = e.videoFMT;

    // Recorders: how the channels are logged in and drawn.
    if (e.isDVRServer == 1) {
        // A non-zero value is read as bit flags; with zero the model tables decide instead. Where
        // no case below matches, isLoginMode keeps the value the entry came with.
        const uint16_t bits = e.wProductShortName;
        if (id == 98) {
            e.isNeedDisplayOSD = 1;
            e.isLoginMode = 2;
        } else if (bits != 0) {
            // Bit 8 wins over bit 64 when both are set.
            if (bits & 8) e.isNeedDisplayOSD = 1;
            else if (bits & 64) e.isNeedDisplayOSD = 2;
            if (bits & 128) e.isNeedDrawBoardline = 1;
            if (id < 83) {
                if (server_login_mode2(id)) {
                    ch.channelPath = 1;
                    e.isLoginMode = 2;
                } else if (server_family(id) == 4) {
                    ch.channelPath = 1;
                    // Within this family, id 70 with 8 channels gets mode 2, while id 60, or a
                    // device with fewer than 2 channels, gets mode 1.
                    e.isLoginMode = e.videoSupportCH < 2 || id < 61 ? 1 : 2;
                }
            } else if (bits & 3) {
                // Bits 33 (1 + 32) give mode 2, and since 33 & 12 is 0 the channel path is used as
                // well. Bits 5 (1 + 4) give mode 1, but 5 & 12 is 4, so without indepLogin only a
                // sub-item takes the mode and no channel path is set.
                const uint8_t mode = (bits & 32) ? 2 : 1;
                if (!(bits & 12) || e.indepLogin == 1) {
                    ch.channelPath = 1;
                    e.isLoginMode = mode;
                }
                if (sub) e.isLoginMode = mode;
            }
        } else {
            if (server_login_mode2(id)) {
                ch.channelPath = 1;
                e.isLoginMode = 2;
            } else if (server_family(id) == 4) {
                ch.channelPath = 1;
                e.isLoginMode = 1;
                if (!sub && e.videoSupportCH < 2) {
                    // Fills in a missing channel count from the model; the entry is marked as
                    // changed only when that gave more than one channel.
                    e.videoSupportCH = static_cast<uint8_t>(server_video_channels(id));
                    if (e.videoSupportCH > 1) e.bLoginUpdateDB = 1;
                }
            }
            if (server_display_osd(id)) e.isNeedDisplayOSD = 1;
        }
    }

    // Audio.
    if (sub) {
        bool on = false;
        // In mode 2 one session carries all of the entry's channels in this view, so audio on any
        // of its sub-items turns it on for the session. In other modes the sub-item decides for
        // itself.
        if (e.isLoginMode == 2) {
            for (const auto& other : subItemsOf(c, e)) on = on || other->bAudioOn;
        } else {
            on = sub->bAudioOn;
        }
        // 3 is audio with video, 1 is video only. A device with supportAudioMute 1 is asked for
        // audio even when the sub-item has it off.
        ch.audioMode = on || e.supportAudioMute == 1 ? 3 : 1;
    } else {
        ch.audioMode = e.avOption;
        if (ch.audioMode == 1 && e.supportAudioMute == 1) ch.audioMode = 3;
    }
    const bool withAudio = ch.audioMode == 3;

    // The channel a single-device view opens on.
    int pushed = 0;
    if (c.isPad && c.tile) pushed = c.tilePushCH > 0 ? c.tilePushCH : 0;
    else if (!c.isPad && c.livePushChannel > 0) pushed = c.livePushChannel;
    ch.pushCH = pushed > 0 ? pushed : 1;
    // Also stores the requested channel as the audio channel when audio is on. With request 3 both
    // become 3. With no request and audioActiveCH 5 it answers 5, and the path shows picture 1
    // with sound 5: "ch1_ch5".
    auto audioChannel = [&] {
        if (withAudio && pushed > 0) e.audioActiveCH = static_cast<uint8_t>(ch.pushCH);
        return e.audioActiveCH != 0 ? int(e.audioActiveCH) : ch.pushCH;
    };

    // The order of these branches matters: a device with profiles uses them whatever its id is,
    // and the format texts are tried only after the profile, id 98 and hybrid rules. A device
    // without valid capabilities gets a path here only when its id is 98.
    if (e.bCapValid == 1 && e.supportProfile == 1) {
        int profile;
        if (sub) {
            // Sub-items use profile 2 or 3, not the profile chosen for the single view.
            profile = e.profileMode == 1 ? 2 : 3;
            sub->profileIndex = static_cast<uint8_t>(profile);
        } else {
            profile = e.profileIndex;
            // startLiveStream hands this to the live view when it is not negative.
            ch.thermalProfileIndex = profile;
        }
        ch.path = format(withAudio ? "video_audio/profile%d" : "video/profile%d", profile);
    } else if (e.bCapValid == 1 && id == 98) {
        // The full stream, without "/mobile", is taken only when the device supports stream paths
        // of kind 2 and resolution 7 is set.
        const bool plain = e.supportStreamPath == 2 && e.resolution == 7;
        if (sub) {
            ch.path = withAudio ? (plain ? "video_audio/ch1_ch1" : "video_audio/ch1_ch1/mobile")
                                : (plain ? "video/ch1" : "video/ch1/mobile");
            sub->singleStreamPath = plain ? 1 : 0;
        } else {
            const int a = audioChannel();
            ch.path = withAudio ? format(plain ? "video_audio/ch%d_ch%d" : "video_audio/ch%d_ch%d/mobile", ch.pushCH, a)
                                : format(plain ? "video/ch%d" : "video/ch%d/mobile", ch.pushCH);
        }
    } else if (e.bCapValid == 1) {
        const bool hybrid = e.bHybridDVR == 1 && e.bRTSPPath == 2;
        // Hybrid recorders in mode 2 use the same channel paths as id 98, but get "/mobile" only
        // when hybridLikeNVRStreamPath is 1 and resolution is 4.
        if (e.isLoginMode == 2 && hybrid) {
            const std::string mobile = e.hybridLikeNVRStreamPath == 1 && e.resolution == 4 ? "/mobile" : "";
            if (sub) {
                ch.path = (withAudio ? "video_audio/ch1_ch1" : "video/ch1") + mobile;
            } else {
                const int a = audioChannel();
                ch.path = (withAudio ? format("video_audio/ch%d_ch%d", ch.pushCH, a) : format("video/ch%d", ch.pushCH)) +
                          mobile;
            }
        } else if (!sub && e.isLoginMode == 0 && hybrid) {
            if (withAudio)
                ch.path = e.audioActiveCH != 0 ? format("video_audio/ch0_ch%d", e.audioActiveCH) : "video_audio/ch0_ch1";
            else
                ch.path = "video";
        } else if (!e.chVideoFormat().empty() || !e.chMobileFormat().empty()) {
            formatPath(e, c, withAudio, ch);
        }
        if (sub && e.supportStreamPath != 0) sub->singleStreamPath = 1;
        // Comes after the login mode was chosen, so that choice used the old count;
        // completeLiveLoginInfo and pacerAttachFor see the new one.
        if (e.isDVRServer == 1 && e.videoSupportCH < 2) {
            e.videoSupportCH = static_cast<uint8_t>(server_video_channels(id));
            e.bLoginUpdateDB = 1;
        }
    } else if (id == 98) {
        // Without valid capabilities the picture is fixed at channel 1 and "/mobile" is not asked
        // for; only the sound channel can differ.
        if (sub) {
            ch.path = withAudio ? "video_audio/ch1_ch1" : "video/ch1";
        } else if (withAudio) {
            ch.path = e.audioActiveCH != 0 ? format("video_audio/ch1_ch%d", e.audioActiveCH) : "video_audio/ch1_ch1";
        } else {
            ch.path = "video/ch1";
        }
    }
    return ch;
}

void resetLiveLoginInfo(live_login_info& info, const AddrItem& e, const LiveStreamContext& c,
                        const std::string& cloudAccount, int cacheSize2) {
    // Empties the whole record first, so the channel mask and the channel text start at zero, as
    // completeLiveLoginInfo needs.
    info = live_login_info{};
    // Kind 3 signs in with the entry's own user name, other non-zero kinds with the cloud account;
    // kind 0 leaves the field empty.
    if (e.deviceKind == 3) copyCut(info.cloud_account, e.userName());
    else if (e.deviceKind != 0) copyCut(info.cloud_account, cloudAccount);
    info.channel = 1;
    // The size is given in units of 1024 bytes. The limit keeps the product within 32 bits:
    // 2097151 * 1024 is 2147482624, while 2097152 * 1024 would be 2^31 and overflow. Anything
    // outside the range gives 0.
    info.cache_bytes = cacheSize2 > 0 && cacheSize2 < (1 << 21) ? cacheSize2 * 1024 : 0;
    // The sockets must be set to -1 explicitly: after the reset above they are 0, which is a valid
    // descriptor, and startLiveStream closes a spare socket that is 0 or more.
    info.input_socket = -1;
    info.output_socket = -1;
    info.spare_input_socket = -1;
    // The key is 1-based. It selects the live record and the video channel slot, each at index key
    // - 1.
    if (c.subItem) info.channel_key = c.subItem->loginCH;
    else if (c.tile) info.channel_key = e.loginCH;
    else info.channel_key = 1;
    info.socket_type = 1;
    info.audio_code = 1;
    // 255 means not decided yet; completeLiveLoginInfo replaces it if the choice brings no codec
    // either.
    info.video_code = 255;
    info.web_server_id = e.webServerID;
}

LiveLoginPlan completeLiveLoginInfo(live_login_info& info, const AddrItem& e, const LiveStreamContext& c,
                                    const LiveStreamChoice& choice) {
    // Adds channels to the mask and the channel text instead of replacing them, so the record must
    // be freshly reset. A path, host or port that does not fit is left empty and logged.
    LiveLoginPlan plan;
    const uint16_t id = e.webServerID;
    if (!copyWhole(info.login_path, choice.path))
        vm_log_warning("??? live_login: the stream path does not fit the login record (%zu bytes)", choice.path.size());
    info.video_code = choice.videoCodec;
    info.audio_code = choice.audioMode;
    info.per_channel_path = choice.channelPath;
    info.web_server_id = id;

    copyCut(info.user, e.userName());
    copyCut(info.password, e.password());
    std::string host = e.ipAddress(), port = e.port();
    const std::string lanAddress = e.loginIpAddress();
    // The alternative address is used only when it is complete: marked valid, not empty and with a
    // positive port. Otherwise host and port both stay the stored ones, so the two are never
    // mixed.
    if (e.connectMethod == 2 && e.isGetIPValid && !lanAddress.empty() && e.loginPort > 0) {
        host = lanAddress;
        port = std::to_string(e.loginPort.load());
    }
    // Must follow the address choice, because this port replaces the one from either source.
    if (id == kLiteCamera) port = std::to_string(e.rtspPort.load());
    if (!copyWhole(info.host, host)) vm_log_warning("??? live_login: the device address does not fit the login record");
    if (!copyWhole(info.port, port)) vm_log_warning("??? live_login: the port text does not fit the login record");
    if (!server_is_jpeg_stream(id) && info.video_code == 255) info.video_code = server_default_h264(id) ? 1 : 2;

    // Channels.
    const int channels = e.videoSupportCH;
    // Appends with a space between numbers: "2", then "2 5". It serves devices with more than 16
    // channels, which the 16-bit mask cannot hold.
    auto addToList = [&](int n) {
        char* list = info.video_ch_text;
        const size_t used = strnlen(list, sizeof info.video_ch_text);
        std::snprintf(list + used, sizeof info.video_ch_text - used, used ? " %d" : "%d", n);
    };
    // Channel 5 gives 0x0010. Numbers outside 1..16 give 0, which also keeps the shift within
    // range.
    auto bit = [](int n) { return n >= 1 && n <= 16 ? uint16_t(1u << (n - 1)) : uint16_t(0); };
    if (MultiSubItem* sub = c.subItem.get()) {
        // Points the sub-item at the live record this login fills.
        sub->refCH = static_cast<uint8_t>(info.channel_key);
        if (channels >= 2) {
            // Mode 1 logs in one channel per session. Mode 2 puts all the entry's channels in this
            // view into one session: channels 2 and 5 give mask 0x0012, or the text "2 5" on a
            // device with more than 16.
            if (e.isLoginMode == 1) {
                info.channel = sub->subCH;
                info.channel_mask = bit(sub->subCH);
            } else if (e.isLoginMode == 2) {
                for (const auto& other : subItemsOf(c, e)) {
                    if (channels <= 16) info.channel_mask |= bit(other->subCH);
                    else addToList(other->subCH);
                }
            }
        }
    } else if (!c.rtspPlayback) {
        if (e.isLoginMode == 2 && channels > 1) {
            int n;
            if (c.isPad && c.tile) n = std::min(channels, 16);
            else n = channels == 2 ? 2 : channels < 6 ? 4 : channels < 8 ? 6 : channels < 16 ? 9 : 16;
            plan.splitCount = n;
            for (int i = 1; i <= n; ++i) {
                // The split can be larger than the device: 8 channels in 9 tiles set only bits 1
                // to 8, mask 0x00FF. In the text case every number exists, since the count is
                // above 16.
                if (channels > 16) addToList(i);
                else if (i <= channels) info.channel_mask |= bit(i);
            }
            if (id == 98) info.channel = 0;
        } else if (e.indepLogin == 1) {
            info.channel_mask = 1;
        }
        const int p = c.livePushChannel;
        // A channel asked for replaces the set built above, so both the mask and the text are
        // cleared before it is put in alone. The plan's split count stays.
        if (e.isDVRServer == 1 && p >= 1 && p <= channels) {
            info.channel_mask = 0;
            std::memset(info.video_ch_text, 0, sizeof info.video_ch_text);
            if (channels <= 16) info.channel_mask = bit(p);
            else addToList(p);
        }
    }
    return plan;
}

PacerAttach pacerAttachFor(const AddrItem& e, const LiveStreamContext& c) {
    PacerAttach a;
    const uint16_t id = e.webServerID;
    // Timestamps count as present when either the model table or the device's own valid
    // capabilities say so.
    a.use = server_has_timestamp(id) || (e.bCapValid == 1 && e.bVideoTimestamp == 1);
    if (e.isLoginMode == 2) {
        // The mode is a code for the channel count, not a size: 16 channels give 6 and 64 give 8.
        // Counts without a case share mode 1.
        switch (e.videoSupportCH) {
        case 36: a.cutMode = 7; break;
        case 16: a.cutMode = 6; break;
        case 12: a.cutMode = 5; break;
        case 9: a.cutMode = 4; break;
        case 8: a.cutMode = 3; break;
        case 6: a.cutMode = 2; break;
        case 64: a.cutMode = 8; break;
        default: a.cutMode = 1; break;
        }
    }
    // A hybrid recorder in mode 2 is passed on as id 98, so the pacer treats both alike.
    a.serverID = e.isLoginMode == 2 && e.bHybridDVR == 1 ? 98 : id;
    // Set only when the view holds more than one sub-item.
    a.multiLogin = c.subItem && c.curMultiItem && c.curMultiItem->subItems.size() > 1 ? 1 : 0;
    return a;
}

// Runs before every pass and sets what depends on the connection. For playback, planRtspPlayback
// must come after it, as that clears the action bits and the frame rate control set here.
void prepareLivePass(live_login_info& info, AddrItem& e, const LiveStreamContext& c, bool firstPass,
                     int tunnelLocalPort) {
    const uint16_t id = e.webServerID;
    if (e.connectMethod == 3) {
        // The tunnel's local end replaces the device address. Without a local port the port text
        // is left empty.
        copyWhole(info.host, "127.0.0.1");
        copyWhole(info.port, tunnelLocalPort > 0 ? std::to_string(tunnelLocalPort) : std::string());
    }
    if (id != kLiteCamera) {
        uint16_t action = e.cgiAction;
        // Asked for on the first pass only; the further channels of the same device do not set it
        // again.
        if (firstPass && id != 98 && e.userLevelID != 3 && e.supportProfile != 1) action |= 0x4;
        if (!c.subItem) {
            if (e.isDVRServer == 1) action |= 0x20 | 0x40;
            if (c.dccsDevice) action |= 0x200;
        }
        e.cgiAction = action;
        // 0 when the device has no frame rate control, 1 when it is switched off, 2 when it is in
        // use.
        info.frame_rate_ctrl = e.bFrameCtrlFlag == 1 ? (e.bFrameCtrlOff == 1 ? 1 : 2) : 0;
    }
    if (id == kLiteCamera || e.rtspProtocol == 0) e.rtspProtocol = 2;
    info.tunnel_stage = static_cast<uint8_t>(e.rtspProtocol);
}

// Turns a playback request into a login record, a playback state and a channel list. An unreadable
// time answers false before any of them is changed.
bool planRtspPlayback(live_login_info& info, AddrItem& e, const RTSPPBInfo& request, RTSPPBState& state,
                      std::vector<int>& playedChannels) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(request.playtime.c_str(), "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6 ||
        !datetime_is_valid(year, month, day, hour, minute, second) || year > 9999) {
        vm_log_warning("??? live_login: unreadable play time");
        return false;
    }
    std::vector<std::string> parts;
    for (std::string_view piece : device::splitAll(request.videoCH, ',')) parts.emplace_back(piece);
    std::string first = parts.empty() ? std::string() : parts[0];
    const std::string shown = e.cgiPlayShowCHStr();
    // A single shown channel takes precedence over the first requested one; a shown list does not.
    if (!shown.empty() && !contains(shown, ",") && shown != first) first = shown;
    auto number = [](const std::string& t) {
        // Gives 0 for text that is no number or is out of range. The limit of 254 leaves 255 free
        // as playCH's mark for no single channel.
        const int n = std::atoi(t.c_str());
        return n >= 1 && n <= 254 ? n : 0;
    };
    const int played = number(first);

    char when[32];
    // Month, day and time are padded to two digits, so month 3 is written "03". For channel 3 on
    // the record path the stamp follows "video_audio/record/ch3_ch3/".
    std::snprintf(when, sizeof when, "%4d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    const std::string path =
        format(request.recordPath ? "video_audio/record/ch%d_ch%d/" : "video_audio/pc/ch%d_ch%d/", played, played) + when;
    copyWhole(info.login_path, path);
    // The channel is already named in the path, so the mask is not used.
    info.channel_mask = 0;
    info.playback = 1;
    info.frame_rate_ctrl = 0;
    info.audio_code = 3;
    // Drops the bits prepareLivePass has just set, so a playback leaves no live-view reads
    // pending.
    e.cgiAction = 0;

    playedChannels.clear();
    for (const auto& p : parts)
        if (const int n = number(p)) playedChannels.push_back(n);

    state = RTSPPBState{};
    state.year = static_cast<uint16_t>(year);
    state.month = static_cast<uint16_t>(month);
    state.day = static_cast<uint16_t>(day);
    state.playCH = 255;
    state.singleRecordPath = request.singleRecordPath ? 1 : 0;
    copyCut(state.firstCH, first);
    if (!shown.empty() && contains(shown, ",")) {
        // A shown list ends where its run of stars begins: "1,2,*,*" is kept as "1,2".
        const size_t stars = shown.find(",*,*");
        state.chList = stars == std::string::npos ? shown : shown.substr(0, stars);
    } else if (!shown.empty() || parts.size() < 2) {
        // An unreadable channel number leaves playCH at 255.
        if (played) state.playCH = static_cast<uint8_t>(played);
    } else {
        state.chList = request.videoCH;
    }
    return true;
}

// --- The session loop

LiveStreamResult LiveStreamStart::startLiveStream(const AddrItemPtr& entry, const LiveStreamContext& context,
                                                  live_login_info& info, LiveCallbackSet& callbacks,
                                                  LoginThreadState& state) {
    // Expects `info` as resetLiveLoginInfo left it, with its channel key set. Answers Started once
    // a session runs, RestartLogin when the caller has to go through the login again, and Failed
    // otherwise. It blocks while it waits, for seconds at a time, so it belongs on the login
    // thread.
    if (!entry) return LiveStreamResult::Failed;
    AddrItem& e = *entry;
    const uint16_t id = e.webServerID;
    const std::shared_ptr<LiveViewLink> view = host_.videoController();
    // Made even when the stream is withheld, because it also updates the entry.
    const LiveStreamChoice choice = chooseLiveStream(e, context);
    if (choice.thermalProfileIndex >= 0 && view) view->setThermalProfileIndex(choice.thermalProfileIndex);
    live::TimeStreamController* pacer = host_.pTimeStampCtrl();

    if (!state.streamWithheld) {
        const LiveLoginPlan plan = completeLiveLoginInfo(info, e, context, choice);
        const PacerAttach attach = pacerAttachFor(e, context);
        if (attach.use && pacer) {
            // Attaching and exchanging the video callback must both come before Live_Login, which
            // is given these callbacks; otherwise the first frames could miss the pacer.
            pacer->attach(info.channel_key, attach.cutMode, attach.serverID, attach.multiLogin);
            e.isTimeStampControl = true;
            if (callbacks.getBitstreamForTimeCtrl) callbacks.callbacks.video = callbacks.getBitstreamForTimeCtrl;
        }
        // A single-device, tile or playback login owns the live record of its channel.
        const bool ownView = !context.subItem;
        // The record's lock is held only inside this block and is released before anything is
        // posted or waited for.
        if (app::LiveCHRef record = view ? view->liveInfoRecord(info.channel_key) : app::LiveCHRef{}) {
            if (plan.splitCount > 0) record->firstSplitCount = static_cast<uint8_t>(plan.splitCount);
            record->streamFormat = e.videoFMT;
            if (ownView && e.isDVRServer == 1) record->ptzProtocol = 27;
        }
        if (ownView && !context.rtspPlayback && view)
            host_.postToMain([view, sub = context.subItem, tile = context.tile] {
                if (tile) view->viewLiveInitDisplayForTile(tile);
                else view->viewLiveInitDisplay2(sub);
            });
        vm_log("channel.chLoginPath: %s", info.login_path);

        if (server_is_jpeg_stream(id)) {
            // The JPEG player is not given this socket, so it is closed here. Setting it to -1
            // prevents a second close.
            if (info.spare_input_socket >= 0) ::close(info.spare_input_socket);
            info.spare_input_socket = -1;
            ZKV::_tagZKVJPG_CHANNEL jpeg{};
            jpeg.nChannelNo = info.channel_key;
            // Each copy takes the size of the target field, so the fields of `info` must not be
            // shorter than those of the JPEG record.
            std::memcpy(jpeg.chIpAddr, info.host, sizeof jpeg.chIpAddr);
            std::memcpy(jpeg.chPort, info.port, sizeof jpeg.chPort);
            std::memcpy(jpeg.chUserName, info.user, sizeof jpeg.chUserName);
            std::memcpy(jpeg.chPassword, info.password, sizeof jpeg.chPassword);
            return host_.playJpegStream(jpeg, callbacks.jpegCallbacks, context.tile) != 0 ? LiveStreamResult::Started
                                                                                         : LiveStreamResult::Failed;
        }
    }

    // Channel-by-channel logins go on with the next sub-item of the view that shows the entry.
    std::shared_ptr<MultiSubItem> current = context.subItem;
    size_t searchFrom = 0;
    if (context.curMultiItem && context.subItem) {
        const auto& subs = context.curMultiItem->subItems;
        auto at = std::find(subs.begin(), subs.end(), context.subItem);
        // Starts behind the first sub-item, which this login already covers. If it is not in the
        // view, the search starts at the end and finds nothing.
        searchFrom = at == subs.end() ? subs.size() : size_t(at - subs.begin()) + 1;
    }
    // Later channels refer back to this one, whose live record serves the whole device.
    const int firstChannel = info.channel_key;
    bool firstPass = true;

    for (;;) {
        // The previous session of this live channel must have ended.
        const int slot = info.channel_key - 1;
        // Waits at most 3 s for the old session and then goes on regardless. The slot test keeps
        // keys outside the channel table from being used as an index.
        for (int i = 0; i < 3 && slot >= 0 && slot < decode::kVideoChannelCount && decode::g_video_ctl[slot].logoutEnd == 0;
             ++i)
            compat::sleepFor(std::chrono::seconds(1));
        if (state.streamWithheld) {
            if (info.spare_input_socket >= 0) ::close(info.spare_input_socket);
            info.spare_input_socket = -1;
            return LiveStreamResult::Failed;
        }

        int localPort = -1;
        // Looked up again for each pass, as prepareLivePass writes it into the record.
        if (e.connectMethod == 3) localPort = session_.tunnel().getLocalPort(app::tunnelIdentifier(e));
        prepareLivePass(info, e, context, firstPass, localPort);
        e.setPLoginStruct(std::make_shared<live_login_info>());
        // Must be cleared before Live_Login: a result left from the last pass would end the wait
        // below at once, and a late clear could wipe out the new one.
        e.rtspHandShakeRet = 0;

        bool ok = true;
        if (context.rtspPlayback) {
            RTSPPBState pb;
            std::vector<int> played;
            // A failed plan skips the login, so handshake stays -1 and the pass ends as failed.
            ok = planRtspPlayback(info, e, *context.rtspPlayback, pb, played);
            if (ok) {
                for (int n : played)
                    if (n <= decode::kVideoChannelCount) decode::g_video_ctl[n - 1].status = 1;
                g_rtsp_pb_state.set(pb);
            }
        }

        int handshake = -1;
        if (ok) {
            vm_log("live_login: channel=%d, path=%s", info.channel_key, info.login_path);
            // Publishes a copy, not `info` itself, so other holders of the pointer are not
            // affected by changes to the record. It is renewed after Live_Login and after the
            // handshake, when the record may have changed.
            e.setPLoginStruct(std::make_shared<live_login_info>(info));
            const int started = Live_Login(&info, &callbacks.callbacks);
            info.spare_input_socket = -1;  // the client owns it now
            e.setPLoginStruct(std::make_shared<live_login_info>(info));
            if (started != 0) {
                const compat::Nanos deadline = compat::now() + kHandshakeLimit;
                // 0 is still waiting, -1 is a failure and any other value a success.
                while ((handshake = e.rtspHandShakeRet) == 0) {
                    if (compat::now() >= deadline) {
                        vm_log_error("??? live_login: channel %d reported no handshake; session ended",
                                     info.channel_key);
                        // The client may still hold the session although nothing was reported, so
                        // it is logged out before the pass is given up.
                        Live_Logout(info.channel_key, 0);
                        e.iNetworkRet = -1;
                        handshake = -1;
                        break;
                    }
                    compat::sleepFor(kHandshakePoll);
                }
            }
        } else if (info.spare_input_socket >= 0) {
            ::close(info.spare_input_socket);
            info.spare_input_socket = -1;
        }

        if (handshake != -1) {
            e.setPLoginStruct(std::make_shared<live_login_info>(info));
            // Only the plain single view takes its number from the login; tiles and sub-items were
            // given theirs beforehand and the key was made from it.
            if (!context.subItem && !context.tile && !context.rtspPlayback) e.loginCH = static_cast<uint8_t>(info.channel_key);
            state.loggedIn = true;
            if (!current) return LiveStreamResult::Started;
            if (e.isLoginMode == 1) {
                // Counts one running session per channel in mode 1.
                const int count = e.indepLoginRefCount.fetch_add(1) + 1;
                vm_log("loginThread: indepLoginRefCount=%d", count);
            }
            // With the view closing, no further channels are opened; the session just started
            // still counts.
            if (!view || view->bCloseView()) return LiveStreamResult::Started;
            // Only mode 1 needs a session for each channel; in mode 2 the first one carries them
            // all.
            if (e.isLoginMode != 1 || !context.curMultiItem) return LiveStreamResult::Started;
            const auto& subs = context.curMultiItem->subItems;
            std::shared_ptr<MultiSubItem> next;
            // searchFrom keeps its place between passes and ends one past the match. With the
            // entry at positions 0 and 2, the search starts at 1, finds 2 and goes on at 3 next
            // time.
            for (; searchFrom < subs.size() && !next; ++searchFrom)
                if (subs[searchFrom] && shows(*subs[searchFrom], e)) next = subs[searchFrom];
            if (!next) return LiveStreamResult::Started;
            next->refCH = static_cast<uint8_t>(firstChannel);
            info.channel_key = next->loginCH;
            // The former sockets belong to the session already running, so the next channel must
            // open its own.
            info.input_socket = -1;
            info.output_socket = -1;
            info.channel = next->subCH;
            info.channel_mask = next->subCH >= 1 && next->subCH <= 16 ? uint16_t(1u << (next->subCH - 1)) : 0;
            info.audio_code = next->bAudioOn ? 3 : 1;
            // Each further channel is attached under its own key, again before its login.
            if (e.isTimeStampControl && pacer) pacer->attach(info.channel_key, 0, e.webServerID, 1);
            // Tells the failure path below which sub-item to undo.
            current = next;
            firstPass = false;
            continue;
        }

        // The pass failed.
        bool restart = false;
        // A login that skipped the CGI step gets one more try with that step, unless the error is
        // -26. firstSkipRetry keeps this from repeating without end.
        if (e.bSkipCGILogin == 1 && e.iNetworkRet != -26 && state.firstSkipRetry) {
            e.bSkipCGILogin = 0;
            e.bLoginUpdateDB = 1;
            e.iNetworkRet = 1;
            vm_log("loginThread: bContinueLoop=YES");
            if (state.socketFromRace) {
                // The race's threads still use its data, so they get up to 30 s to end before the
                // unused connections are closed.
                app::_tagConSocket* race = e.pConnectInfo();
                for (int polls = 0;
                     polls < kRacePolls && (race->bNattRun || race->bLocalRun || race->bDirectRun); ++polls)
                    compat::sleepFor(std::chrono::seconds(1));
                session_.closeNoUseConnect(entry);
                // socketFromRace stands for this lock being held. Both are given up together, so
                // that the lock is not released twice and the restarted login can take it.
                e.lockGetConnect.unlock();
                state.socketFromRace = false;
            }
            state.firstSkipRetry = false;
            restart = true;
        }
        // Only a later sub-item loses its numbers; the one the login began with keeps them.
        if (current && current != context.subItem) {
            current->refCH = 0;
            current->loginCH = 0;
        }
        // Undoes the attach made for this channel; channels that are already running stay
        // attached.
        if (e.isTimeStampControl && pacer) pacer->unAttach(info.channel_key);
        g_rtsp_pb_state.freeChannelList();
        if (restart) return LiveStreamResult::RestartLogin;
        // When a later channel fails but earlier ones run and iNetworkRet is 1, the whole login
        // still counts as started.
        if (!firstPass && state.loggedIn && e.iNetworkRet == 1) return LiveStreamResult::Started;
        return LiveStreamResult::Failed;
    }
}

// Sends the entry's quality with a fixed picture size. A refusal is logged and returned, and
// changes nothing in the entry.
bool LiveStreamStart::setJpegPictureSettings(const AddrItem& entry, const std::shared_ptr<LoginTileLink>& tile) {
    constexpr int32_t kQVGA = 5;
    const ZKV::_tagZKVJPG_Request request{0, kQVGA, int32_t(entry.quality), 0};
    const bool ok = host_.requestJpegStream(request, tile);
    if (!ok) vm_log("??? JPEG picture settings of %s refused", entry.name().c_str());
    return ok;
}
