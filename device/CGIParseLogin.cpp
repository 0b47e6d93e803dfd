// The login reply (/Login.cgi) and the machine reply (Machine.cgi action 13).
#include <cstdio>

#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/ProductTables.h"

using namespace ZKV;
using namespace device;

namespace {

// The caller passes the field's present value as keep, so an unknown word leaves the stream choice
// as it was.
uint8_t streamCode(std::string_view v, uint8_t keep) {
    if (v == "sub") return 0;
    if (v == "live") return 1;
    if (v == "record") return 2;
    return keep;
}

// Uses the numbering that ParsePwdGrpCGI gives iLevel, from 0 for supervisor to 3 for guest, but
// compares exact lower-case words where that method ignores case.
uint16_t userLevelCode(std::string_view v) {
    if (v == "supervisor") return 0;
    if (v == "power user") return 1;
    if (v == "user") return 2;
    if (v == "guest") return 3;
    return 0;
}

// Caps the count at 64, so "16" gives 16 and "100" gives 64. A "0" stays 0 here, whereas
// inputCount in ParseMachineCGI turns it into 1.
uint16_t sourceCount(std::string_view v) {
    uint16_t n = static_cast<uint16_t>(atoi32(v));
    return n > 64 ? 64 : n;
}

// The first matching word wins, so the order of the tests matters. A text with none of the words
// leaves the status and its detail fields as they were.
void parseHddStatus(std::string_view v, _tagZKV_LOGINCGI* r) {
    auto progressDetail = [&] {
        storeText(r->chHDDDetail, word(v, 2));
        r->hddProgress = atoi32(word(v, 3));
    };
    if (contains(v, "ready")) r->hddStatus = 0;
    else if (contains(v, "nohdd")) r->hddStatus = 1;
    else if (contains(v, "needclean")) {
        r->hddStatus = 2;
        storeText(r->chHDDDetail, word(v, 1));
    } else if (contains(v, "format-progress")) {
        // The two compound words have to be tested ahead of plain "progress", which both contain;
        // otherwise they would end as state 3, without detail text or progress number.
        r->hddStatus = 6;
        progressDetail();
    } else if (contains(v, "scan-progress")) {
        r->hddStatus = 7;
        progressDetail();
    } else if (contains(v, "progress")) r->hddStatus = 3;
    else if (contains(v, "formatting")) r->hddStatus = 4;
    else if (contains(v, "scanning")) r->hddStatus = 5;
}

// "vloss": one number, or per-byte hexadecimal masks of lost channels.
void parseVloss(std::string_view v, _tagZKV_LOGINCGI* r) {
    // Text without a comma is one decimal number and goes to vloss. Two or more parts are masks
    // and fill chVlossList instead, leaving vloss alone.
    auto parts = splitAll(v, ',');
    if (parts.size() < 2) {
        r->vloss = static_cast<uint32_t>(atoi32(v));
        return;
    }
    bool first = true;
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) {
        uint32_t mask = leadingHex(parts[i]);
        for (int j = 0; j < 8; ++j) {
            if (!(mask >> j & 1)) continue;
            // Part i covers channels 8*i+1 to 8*i+8, lowest bit first. For "5,1" the first mask
            // has bits 0 and 2 set, giving channels 1 and 3, and the second has bit 0 set, giving
            // 9, so the list becomes "1,3,9".
            unsigned long long ch = 8ULL * i + static_cast<unsigned>(j) + 1;
            std::string number = std::to_string(ch);
            if (first) {
                list = number;
                first = false;
            } else {
                // The added 1 counts the comma. The first number that breaks a limit ends the
                // whole scan, and the list gathered up to then is stored.
                if (ch > 36 || list.size() + 1 + number.size() > 254) {
                    storeText(r->chVlossList, list);
                    return;
                }
                list += "," + number;
            }
        }
    }
    // When no mask has a bit set, chVlossList keeps its former content.
    if (!first) storeText(r->chVlossList, list);
}

}  // namespace

// Takes one key and value per call, so the record builds up over the lines of a reply. Many flags
// are raised but not lowered here, which means r must start from known values. Some keys also read
// fields that earlier keys have set.
void CGICommand::ParseLoginCGI(const char* key, const char* value, _tagZKV_LOGINCGI* r) {
    if (!r || !key || !value) return;
    const std::string_view k(key), v(value);
    // Raises the flag on an exact match and otherwise leaves it, so a "no" does not undo a flag
    // that is already 1.
    auto yes = [&](uint8_t& flag, std::string_view word) {
        if (v == word) flag = 1;
    };
    if (k == "product-name") {
        if (contains(v, "dvr") || contains(v, "nvr")) {
            r->bRecorder = 1;
            if (contains(v, "dvr") && contains(v, "hybrid")) r->bHybridDVR = 1;
        } else {
            r->bRecorder = 0;
            if (contains(v, "box")) r->bMobileNotSupport = 1;
        }
        r->bProductNameValid = 1;
    } else if (k == "mobilenotsupport") {
        if (atoi32(v) != 0) r->bMobileNotSupport = 1;
    } else if (k == "pushvideo-method") {
        r->bPushVideoDirect = v == "direct" ? 1 : 0;
    } else if (k == "video-system") {
        yes(r->bPAL, "pal");
    } else if (k == "wizard-auto") {
        yes(r->bWizardAuto, "yes");
    } else if (k == "supervisor-covert-unlock") {
        yes(r->bCovertUnlock, "on");
    } else if (k == "downloadmethod") {
        r->downloadMethod = static_cast<uint8_t>(atoi32(v));
    } else if (k == "vlossimagesupport") {
        yes(r->bVlossImageSupport, "yes");
    } else if (k == "recordstreamsupport") {
        if (v == "yes") r->bRecordPathSupport = r->bRecordStreamSupport = 1;
    } else if (k == "recordpathsupport") {
        // The value is not looked at. bRecorder must already be 1 from an earlier "product-name"
        // or "product-id", and the ID tested is the one in cmdInfo, not the one this reply fills
        // in.
        if (r->bRecorder == 1 && cmdInfo.wWebServerID != 98) r->bRecordPathSupport = 1;
    } else if (k == "hdd-status") {
        parseHddStatus(v, r);
    } else if (k == "video-default") {
        // The reply's default is taken over only while cmdInfo.videoFmt is 255. The codes are 1
        // for H.264, 3 for the JPEG spellings and 2 for any other text.
        if (cmdInfo.videoFmt == 255) {
            if (v == "h.264" || v == "h264") r->videoFmt = 1;
            else if (v == "mjpeg" || v == "mjpg" || v == "jpeg") r->videoFmt = 3;
            else r->videoFmt = 2;
        }
    } else if (k == "supportratecontrolchange") {
        yes(r->bRateControlChange, "yes");
    } else if (k == "rtsp-path") {
        yes(r->bRTSPPath, "live/video");
    } else if (k == "defaultmultistream") {
        r->defaultMultiStream = streamCode(v, r->defaultMultiStream);
        r->bMultiStreamKnown = 1;
    } else if (k == "defaultsinglestream") {
        r->defaultSingleStream = streamCode(v, r->defaultSingleStream);
    } else if (k == "builddate") {
        // The text before the first "-" is compared as a string, which matches date order for
        // eight digits with the year first. "20190919-1" raises the flags for 20170511, 20190101
        // and 20190919, but not the one for 20220309.
        std::string_view date = v.substr(0, v.find('-'));
        if (date >= "20170511") r->bBuild20170511 = 1;
        if (date >= "20190919") r->bBuild20190919 = 1;
        if (date >= "20190101") r->bBuild20190101 = r->bBuild20190101b = 1;
        if (date >= "20220309") r->bBuild20220309 = 1;
    } else if (k == "sd-card") {
        yes(r->bNoSDCard, "no");
    } else if (k == "pushnotify-maxchannel") {
        r->pushNotifyMaxCH = static_cast<uint8_t>(atoi32(v));
    } else if (k == "alarmoutcontrol") {
        yes(r->bAlarmOutControl, "yes");
    } else if (k == "audiomutesupport") {
        yes(r->bAudioMute, "yes");
    } else if (k == "rtsp-path-playback") {
        r->bRTSPPlayback = 1;
    } else if (k == "product-id") {
        // An over-long ID is dropped whole, so neither the text nor the code derived from it
        // changes.
        if (v.size() > 31) return;
        storeText(r->chProductID, v);
        if (v == "nvr") {
            r->bRecorder = 1;
            r->wWebServerID = 98;
        } else if (uint16_t code = lookupProductCode(productIDTable(), v)) {
            r->wWebServerID = code;
        }
    } else if (k == "product-id-minor") {
        // Code 98, which "product-id" sets for "nvr", is kept. Any other code gives way to 65534
        // and then to the table's code if the minor ID is listed, so this key has to be handled
        // after "product-id".
        if (r->wWebServerID != 98) {
            r->wWebServerID = 65534;
            if (uint16_t code = lookupProductCode(productIDMinorTable(), v)) r->wWebServerID = code;
        }
        if (v == "mt7628") r->bWiFiNVR = 1;
    } else if (k == "oem-name") {
        storeText(r->chOEMName, v);
        // Without the test for emptiness, an unset customer name would match an empty value and
        // raise the flag.
        if (!oemCustomerName().empty() && v == oemCustomerName()) r->bOEMFlag = 1;
    } else if (k == "app-profile-mode") {
        r->appProfileMode = static_cast<uint8_t>(atoi32(v));
    } else if (k == "encryptauth") {
        yes(r->bEncryptAuth, "on");
    } else if (k == "ai_support") {
        r->bAISupport = 1;
    } else if (k == "logo") {
        // "/logo.gif;1234" gives that path and the checksum 1234. A path longer than 127
        // characters is skipped, yet the number behind it is still taken.
        auto t = tokens(v, ",;");
        if (!t.empty() && t[0].size() <= 127) storeText(r->chLogoPath, t[0]);
        if (t.size() > 1) r->wLogoChecksum = static_cast<uint16_t>(atoi32(t[1]));
    } else if (k == "video-nbrofsources") {
        r->wVideoInputs = sourceCount(v);
    } else if (k == "audio-nbrofsources") {
        r->wAudioInputs = sourceCount(v);
    } else if (k == "user-level") {
        r->wUserLevel = userLevelCode(v);
    } else if (k == "vloss") {
        parseVloss(v, r);
    } else if (k == "life-time") {
        // Durations are in seconds, with 0 standing for "infinite". An unlisted text leaves
        // lifeTime unchanged.
        if (v == "infinite") r->lifeTime = 0;
        else if (v == "1 day") r->lifeTime = 86400;
        else if (v == "1 hour") r->lifeTime = 3600;
        else if (v == "10 min") r->lifeTime = 600;
        else if (v == "5 min") r->lifeTime = 300;
        else if (v == "1 min") r->lifeTime = 60;
    } else if (k == "mac-address") {
        storeText(r->chMacAddress, v);
    } else if (k == "capability") {
        storeText(r->chCapability, v);
    } else if (k == "newcapabilities") {
        replaceHeapText(r->pNewCapabilities, v);
    } else if (k == "properties-option") {
        storeText(r->chPropertiesOption, v);
    } else if (k == "product-shortname") {
        storeText(r->chProductShortName, v);
    } else if (k == "mobile-downloadevent") {
        if (v.size() >= 1 && v.size() <= 31) storeText(r->chDownloadEvent, v);
        else storeText(r->chDownloadEvent, "none");
    } else if (k == "new-version") {
        if (v.size() <= 63) storeText(r->chNewVersion, v);
    } else if (k == "autoupgrade-newversion") {
        // Shares chNewVersion with "new-version", so the later key wins, but an empty value here
        // cannot wipe a version already stored.
        if (v.size() >= 1 && v.size() <= 31) storeText(r->chNewVersion, v);
    } else if (k == "firmware-version") {
        storeText(r->chFirmwareVersion, v);
    } else if (k == "brokenhddlist") {
        replaceHeapText(r->pBrokenHDDList, v);
    } else if (k == "event_types") {
        replaceHeapText(r->pEventTypes, v);
    }
}

void CGICommand::ParseMachineCGI(const char* key, const char* value, _tagZKV_MACHINECGI* r) {
    if (!r || !key || !value) return;
    const std::string_view k(key), v(value);
    // A count of 0 becomes 1, so the record shows at least one input; 100 becomes 64.
    auto inputCount = [](std::string_view text) {
        uint8_t n = static_cast<uint8_t>(atoi32(text));
        if (n == 0) return uint8_t{1};
        return n > 64 ? uint8_t{64} : n;
    };
    if (k == "video.format") {
        for (auto f : splitAll(v, ',')) {
            // These are bits, not the codes 1 to 3 of defaultFormat: "h264,mjpeg" gives 1 | 4 = 5.
            if (f == "h264" || f == "h.264") r->videoFormats |= 1;
            else if (f == "mpeg4" || f == "m.peg4") r->videoFormats |= 2;
            else if (f == "mjpeg" || f == "mjpg" || f == "jpeg") r->videoFormats |= 4;
            // The spelling matters. "h.264" and "m.peg4" can match the current format, plain
            // "h264" cannot, and plain "mpeg4" does so just for server ID 35.
            if ((f == "h.264" && cmdInfo.videoFmt == 1) || (f == "m.peg4" && cmdInfo.videoFmt == 2) ||
                (f == "mpeg4" && cmdInfo.wWebServerID == 35 && cmdInfo.videoFmt == 2))
                r->bDefaultMatch = 1;
        }
    } else if (k == "video.input.num") {
        r->videoInputs = inputCount(v);
    } else if (k == "audio.input.num") {
        r->audioInputs = inputCount(v);
    } else if (k == "internet") {
        r->bInternet = v == "yes" ? 1 : 0;
    } else if (k == "dccs.maxchannel") {
        r->dccsMaxChannel = static_cast<uint8_t>(atoi32(v));
    } else if (k == "video.resolution") {
        if (contains(v, "vga")) r->resolutionClass = 2;
        else if (contains(v, "cga")) r->resolutionClass = 3;
        else if (contains(v, "cif")) r->resolutionClass = 1;
    } else if (k == "video.format.default") {
        // Here the dotted spellings raise bDefaultMatch without looking at cmdInfo.videoFmt,
        // unlike in the "video.format" list.
        if (v == "h.264") r->defaultFormat = r->bDefaultMatch = 1;
        else if (v == "h264") r->defaultFormat = 1;
        else if (v == "m.peg4") {
            r->defaultFormat = 2;
            r->bDefaultMatch = 1;
        } else if (v == "mpeg4") {
            r->defaultFormat = 2;
            if (cmdInfo.wWebServerID == 35) r->bDefaultMatch = 1;
        } else if (v == "mjpeg" || v == "mjpg" || v == "jpeg") {
            r->defaultFormat = 3;
        }
    }
}
