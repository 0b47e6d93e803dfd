// Download requests: the three-request sequence of ZKVbDWReader and the NetworkBk.cgi
// download of ZKVDWReader1, whose connection then carries the stream, and the DownloadCtrl.cgi
// requests that steer a running download.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZKVRequest.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

// RequestAndRespondCmd takes both time-outs in one word: send seconds in the low 16 bits, receive
// seconds in the high 16. Five and five pack to 327685.
constexpr uint32_t kFiveSeconds = 5 | 5 << 16;
constexpr uint32_t kFifteenSeconds = 15 | 15 << 16;

bool isNasKind(int kind) { return ZKV_IsNasKind(kind); }
bool isH264TagKind(int kind) { return ZKV_IsH264TagKind(kind); }

// The channel list of a download: the record's text when set, else the selected channels.
std::string channelList(const MediaDataRec& r) {
    // The field is read up to 63 characters at most, so text without a terminator cannot run past
    // it. When it is empty, only entries equal to exactly 1 count and index 0 is channel 1:
    // entries 0 and 3 give "1,4". With none selected the list is empty and the request carries a
    // bare "ch=".
    if (r.channelList[0]) return escapeParam(std::string(r.channelList, strnlen(r.channelList, 63)));
    std::string list;
    for (int i = 0; i < 64; ++i) {
        if (r.channelSelect[i] != 1) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(i + 1);
    }
    return list;
}

// Where the stream starts: after the line of `at` (the first line feed within 100 characters,
// else 100 characters on), never beyond the reply.
size_t afterLine(const std::string& reply, size_t at) {
    // With `at` = 10 and a line feed at 25 the result is 26; without a near line feed it is 110.
    // Clamping to the reply size is what lets takeDownloadReply subtract the result from that size
    // without wrapping.
    const size_t feed = reply.find('\n', at);
    const size_t end = (feed != std::string::npos && feed - at < 100) ? feed + 1 : at + 100;
    return end < reply.size() ? end : reply.size();
}

unsigned long long numberAfter(const std::string& reply, size_t at, size_t nameLength) {
    // strtoull skips leading blanks and stops at the first character that is not a digit, so
    // "SESSION-ID: 17\r\n" gives 17. A tag with no digits behind it gives 0.
    return std::strtoull(reply.c_str() + at + nameLength, nullptr, 10);
}

// "0 OK" (a number and a word, case ignored) opening a reply.
bool repliesOk(const char* reply, int length, int* code) {
    // The copy supplies the terminator sscanf needs, since a reply buffer is only bounded by its
    // length. %31s also skips line breaks, so "0\nOK" passes as well as "0 OK", and only the first
    // two letters of the word are compared.
    const std::string text(reply, size_t(length));
    char word[32] = {};
    *code = -1;
    if (std::sscanf(text.c_str(), "%d %31s", code, word) != 2) return false;
    return *code == 0 && strncasecmp(word, "OK", 2) == 0;
}

}  // namespace

// The two twelve-entry sets of device kinds (also the download session's reader choice).
bool ZKV_IsNasKind(int kind) { return inList(kind, {32, 58, 63, 69, 71, 72, 73, 74, 79, 83, 84, 87}); }
// No kind is in both sets, so the order in which takeDownloadReply tests them does not affect the
// result.
bool ZKV_IsH264TagKind(int kind) { return inList(kind, {45, 61, 66, 68, 70, 75, 76, 78, 80, 81, 85, 86}); }

int ZKVbDWReader::Login(MediaData* media) {
    MediaDataRec* r = media->rec;
    // The cast is unchecked: media has to be a ZKVaMediaData here, as that is where the requested
    // start time, file and channel are read from.
    const DownloadRequest& work = static_cast<ZKVaMediaData*>(media)->work;
    auto failed = [&]() {
        ZKV_Log("?#%d ZKVbDWReader::Login faild.\n", __LINE__);
        return 0;
    };
    const int kind = r->deviceKind;
    const bool oldDvr = kind == 7 || kind == 8 || kind == 9;
    const std::string session = escapeParam(r->sessionId);

    ReqCmdString info;
    info.SetPath(2);
    if (r->sessionId[0]) info.AddParam("Cookie", session.c_str());
    // The version is compared as text, which matches numeric order only for equal lengths, hence
    // the length test. "1045" leaves NEWHR out, while "1046" and any version that is not four
    // characters long send it.
    if (oldDvr && !(std::strlen(r->firmwareVersion) == 4 && std::strcmp(r->firmwareVersion, "1046") < 0))
        info.AddParamInt("NEWHR", 2);
    info.AddParamInt("RES", 1);
    info.AddParamInt("QUA", 2);
    if (oldDvr) info.AddParamInt("CH", 0);
    std::vector<char> reply(4096);
    int length = int(reply.size());
    // Naming LiveReader selects its request form whatever overrides exist. Only the result counts
    // here: the reply is received into the buffer but not looked at.
    if (LiveReader::RequestAndRespondCmd(media, info.text().c_str(), int(info.text().size()), nullptr, 0, reply.data(),
                                         &length, kFifteenSeconds) != 1)
        return failed();

    int& video = r->sockets[1];
    if (!CSocketAPI::setupSocket642(&video, r->address, uint16_t(r->port), 1, 10)) return failed();
    const std::string get = "POST /Getvideo.cgi?Cookie=" + session +
                            " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nUser-Agent: Mozilla/4.0 (compatible; "
                            "MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\nConnection: Keep-Alive\r\n"
                            "Content-Length: 0\r\n\r\n";
    char answer[1400];
    // A partly sent request counts as failed. At least one byte must come back before the sequence
    // goes on; its content is not examined, and sockets[1] stays open on success.
    if (CSocketAPI::SendWithTimeout(video, get.data(), int(get.size()), 15) != int(get.size()) ||
        CSocketAPI::RecvWithTimeout(video, answer, sizeof answer, 15) <= 0) {
        ZKV_CloseSocket(&video);
        return failed();
    }

    ReqCmdString download;
    download.SetPath(3);
    if (r->sessionId[0]) download.AddParam("Cookie", session.c_str());
    download.AddParamInt("Year", work.start.wYear);
    download.AddParamInt("Month", work.start.wMonth);
    download.AddParamInt("Day", work.start.wDay);
    download.AddParamInt("Hour", work.start.wHour);
    download.AddParamInt("Minute", work.start.wMinute);
    download.AddParamInt("Second", work.start.wSecond);
    // File and channel are counted from 1 in the work record and from 0 in the request: 5 is sent
    // as 4, while 0 and 1 both become 0.
    download.AddParamInt("Num", work.fileNumber < 2 ? 0 : work.fileNumber - 1);
    download.AddParamInt("CH", work.channel < 2 ? 0 : work.channel - 1);
    download.AddParamInt("Size", 500);
    if (LiveReader::RequestAndRespondCmd(media, download.text().c_str(), int(download.text().size()), nullptr, 0,
                                         nullptr, nullptr, kFifteenSeconds) != 1)
        return failed();
    // The stream's connection moves to slot 2 because each request opens its own connection in
    // slot 0. Without the -1 both slots would name the same socket, and a later request could
    // disturb the running stream.
    r->sockets[2] = r->sockets[0];
    r->sockets[0] = -1;
    return 1;
}

int ZKVDWReader1::Login(MediaData* media) {
    MediaDataRec* r = media->rec;
    const DownloadRequest& work = static_cast<ZKVaMediaData*>(media)->work;
    const int kind = r->deviceKind;
    const std::string start = ZKV_RequestDate(work.start);
    const std::string end = ZKV_RequestDate(work.end);
    const std::string channels = channelList(*r);
    std::string text;
    // DownloadMethod, parsed from the login reply, takes precedence over the device kind. In
    // server time mode this form sends no end time, and takeDownloadReply then insists on a
    // session number in the reply.
    if (r->DownloadMethod != 0) {
        text = "/cgi-bin/power/NetworkBk.cgi?action=download&";
        if (r->serverTimeMode) text += "GetServerTime=1&";
        if (r->DownloadSizeSupport) text += "argument=size&";
        text += "start_time=" + start;
        if (!r->serverTimeMode) text += "&end_time=" + end;
        text += "&num=" + std::to_string(work.fileNumber) + "&ch=" + channels +
                "&MaxResolution-X=" + std::to_string(r->maxWidth) + "&MaxResolution-Y=" + std::to_string(r->maxHeight);
    } else if (isNasKind(kind)) {
        text = "/cgi-bin/power/NetworkBk.cgi?action=download&argument=size&start_time=" + start + "&end_time=" + end +
               "&num=" + std::to_string(work.fileNumber) + "&ch=" + channels;
    } else {
        text = "/cgi-bin/supervisor/NetworkBk.cgi?action=download&start_time=" + start + "&end_time=" + end +
               "&num=" + std::to_string(work.fileNumber) + "&ch=" + channels;
    }
    ZKV_Log("#%d ZKVPB DL: send \"%s\" to server... \n", __LINE__, text.c_str());
    std::vector<char> buffer(4096);
    int length = int(buffer.size());
    // This must be cleared before the request, because the ZKVcLiveReader form of it may already
    // store early stream bytes in the left-over area. takeDownloadReply would otherwise take an
    // old count for new bytes.
    r->resideLength = 0;
    if (RequestAndRespondCmd(media, text.c_str(), int(text.size()), nullptr, 0, buffer.data(), &length, kFiveSeconds) != 1)
        return 0;
    const int result = takeDownloadReply(*r, std::string_view(buffer.data(), size_t(length)));
    if (result != 1) r->resideLength = 0;
    if (result == 0) {
        // A refused download leaves nothing open behind it.
        ZKV_Log("???#%d ZKVPB DL: download refused. \n", __LINE__);
        ZKV_CloseSocket(&r->sockets[0]);
        return 0;
    }
    r->sockets[2] = r->sockets[0];
    r->sockets[0] = -1;
    // A negative result means that server time mode got no session number. The connection has
    // already moved to slot 2, so it is closed there, and -1 is passed on to the caller as
    // distinct from a refusal.
    if (result < 0) ZKV_CloseSocket(&r->sockets[2]);
    return result;
}

int takeDownloadReply(MediaDataRec& rec, std::string_view text) {
    MediaDataRec* r = &rec;
    const int kind = r->deviceKind;
    int code = 0;
    if (!repliesOk(text.data(), int(text.size()), &code)) return 0;
    const std::string reply(text);
    // By default the reply is taken to hold no stream bytes. That stands for a device of neither
    // kind set with DownloadMethod 0.
    size_t streamAt = reply.size();
    const size_t ok = reply.find("OK");
    if (r->DownloadMethod != 0) {
        if (ok != std::string::npos) {
            // `last` moves to each tag as it is found, so the stream is taken to start after the
            // line of the last one: the OK line, then the size, then the session number.
            size_t last = ok;
            if (r->DownloadSizeSupport == 1) {
                const size_t at = reply.find("DOWNLOAD_SIZE=");
                if (at == std::string::npos) return 1;
                r->downloadSize = numberAfter(reply, at, 14);
                // A size given as 0 is stored as 1, so downloadSize is not zero once the device
                // has sent the tag.
                if (r->downloadSize == 0) r->downloadSize = 1;
                last = at;
            }
            if (r->serverTimeMode) {
                const size_t at = reply.find("SESSION-ID:");
                if (at == std::string::npos) {
                    r->downloadSessionId = 0;
                    return -1;
                }
                r->downloadSessionId = uint32_t(numberAfter(reply, at, 11));
                last = at;
            }
            streamAt = afterLine(reply, last);
        }
    } else if (isH264TagKind(kind)) {
        if (ok != std::string::npos) {
            const size_t at = reply.find("SESSION-ID:");
            // For these kinds the session number is optional. Without it the number is 0 and the
            // stream starts after the OK line instead.
            r->downloadSessionId = at == std::string::npos ? 0 : uint32_t(numberAfter(reply, at, 11));
            streamAt = afterLine(reply, at == std::string::npos ? ok : at);
        }
    } else if (isNasKind(kind)) {
        const size_t at = reply.find("DOWNLOAD_SIZE=");
        if (at != std::string::npos) {
            r->downloadSize = numberAfter(reply, at, 14);
            if (r->downloadSize == 0) r->downloadSize = 1;
        }
        streamAt = afterLine(reply, at == std::string::npos ? (ok == std::string::npos ? 0 : ok) : at);
    }
    // Stream bytes inside the reply go in front of those that came behind it.
    const size_t area = sizeof r->baRecvResideBuffer;
    const size_t behind = std::min<size_t>(r->resideLength, area);
    const size_t rest = std::min(reply.size() - streamAt, area);
    // With 300 bytes already in the area and 200 at the end of the reply, the 300 move up to
    // offset 200, the 200 go to the front and 500 are kept. If the area is too small, the tail of
    // the later bytes is dropped.
    const size_t moved = std::min(behind, area - rest);
    // The move has to come before the copy, which overwrites the front of the area. The two ranges
    // can overlap, so memcpy would not do here.
    std::memmove(r->baRecvResideBuffer + rest, r->baRecvResideBuffer, moved);
    std::memcpy(r->baRecvResideBuffer, reply.data() + streamAt, rest);
    const size_t kept = rest + moved;
    r->resideLength = uint32_t(kept);
    if (isNasKind(kind) && r->DownloadMethod == 0) r->bytesReceived += kept;
    return 1;
}

int ZKVDWReader1::PBCtrlCGI(MediaData* media, int type, intptr_t arg1, intptr_t arg2) {
    static const char* const kActions[] = {"Play", "Pause",         "Forward",   "Rewind",          "Seek",
                                           "Slow", "ChannelChange", "SpeedCtrl", "ResolutionChange"};
    // `type` indexes kActions and must be checked first. It also fixes what the arguments are: a
    // SYSTEMTIMERec pointer for 4, a C string for 6, a number for 7, width and height for 8; the
    // other types send neither.
    if (type < 0 || type > 8) return 0;
    MediaDataRec* r = media->rec;
    ZKV_Log("#%d PBCtrlCGI \"%s\" %d... \n", __LINE__, kActions[type], int(arg1));
    std::string text =
        "/cgi-bin/power/DownloadCtrl.cgi?Session=" + std::to_string(r->downloadSessionId) + "&Action=" + kActions[type];
    auto positionDate = [&]() {
        // Year 0 stands for no position, and the request then goes out without a date. A date that
        // is sent is also remembered in lastRequestedDate.
        if (r->positionDate.wYear == 0) return;
        text += "&Date=" + ZKV_RequestDate(r->positionDate);
        r->lastRequestedDate = r->positionDate;
    };
    switch (type) {
    case 4: {
        const auto* date = reinterpret_cast<const SYSTEMTIMERec*>(arg1);
        if (!date) return 0;
        text += "&Date=" + ZKV_RequestDate(*date);
        break;
    }
    case 6:
        text += "&Channel=" + escapeParam(arg1 ? reinterpret_cast<const char*>(arg1) : "");
        positionDate();
        break;
    case 7:
        text += "&adjust=" + std::to_string(int(arg1));
        break;
    case 8:
        text += "&MaxResolution-X=" + std::to_string(int(arg1)) + "&MaxResolution-Y=" + std::to_string(int(arg2));
        break;
    default:
        positionDate();
        break;
    }
    ZKV_Log("#%d ZKVPB DL: send \"%s\" to server... \n", __LINE__, text.c_str());
    std::vector<char> reply(4096);
    int length = int(reply.size());
    // The result is ignored on purpose of the answer below: the ZKVcLiveReader form copies the
    // device's text out even when it returns a failure, so the length shows whether there is
    // something to read.
    RequestAndRespondCmd(media, text.c_str(), int(text.size()), nullptr, 0, reply.data(), &length, kFiveSeconds);
    if (length <= 0) return 0;
    int code = 0;
    if (repliesOk(reply.data(), length, &code)) return 1;
    char word[32] = {};
    const std::string answer(reply.data(), size_t(length));
    // Both a number and a word are needed: "5 Busy" returns 5, a lone "5" returns 0. The
    // "-3\nERROR: ..." text that the ZKVcLiveReader form writes comes out as -3.
    return std::sscanf(answer.c_str(), "%d %31s", &code, word) == 2 ? code : 0;
}

}  // namespace ZKV
