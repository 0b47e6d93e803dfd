#include "stream/legacy/KorvelSession.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<std::string_view, 18> kOptionNames = {
    "ALL",  "INF",  "IP",  "SECURE", "DNS",   "SMTP",   "FTP",     "PPPOE",  "SYSTEM",
    "SNTP", "IMG", "RS485", "ALARM", "ONLINE", "DVRLIVE", "DVROSD", "DVRREC", "PERI",
};

constexpr std::array<std::string_view, kCgiCount> kCgiPaths = {
    "/Login.cgi",          "/RequestStream.cgi",    "/GetSysCfg.cgi",       "/SetSysCfg.cgi",
    "/GetOnlineUser.cgi",  "/RS485Cmd.cgi",         "/SetPenta.cgi",        "/RebootServer.cgi",
    "/Reboot.cgi",         "/GetLog.cgi",           "/Getlog.cgi",          "/SyncServerTime.cgi",
    "/SyncTime.cgi",       "/UpgradeFirmware.cgi",  "/UpgradeFirmwareNew.cgi", "/UpgradeFW.cgi",
    "/SetChannel.cgi",     "/Setresolution.cgi",    "/Setquality.cgi",      "/Setbrcssa.cgi",
    "/Periodcommand.cgi",  "/Getvideo.cgi",         "/Getdeviceinfo.cgi",   "/SetRetr.cgi",
    "/GetDvrHDD.cgi",      "/NetworkBk.cgi",        "/PTZReset.cgi",        "/GetColor.cgi",
    "/SetColor.cgi",       "/GetSearchList.cgi",    "/GetVersion.cgi",      "/CancelNB.cgi",
    "/GetVersion.cgi",     "/GetDvrName.cgi",       "/getDefaultLang.cgi",  "/getIndexLang.cgi",
    "/GetCameraCfg.cgi",   "/SetCameraCfg.cgi",     "/GetCameraInfo.cgi",   "/SetCameraInfo.cgi",
    "/SetSelChannel.cgi",  "/SearchPlayBack.cgi",   "/GetDvrDate.cgi",      "/SetDvrDate.cgi",
    "/GetRecordSetting.cgi", "/SetRecordSetting.cgi",
};

}  // namespace

std::string_view KorvelOptionName(int option) {
    if (option < 0 || option >= static_cast<int>(kOptionNames.size())) return {};
    return kOptionNames[static_cast<size_t>(option)];
}

std::string_view KorvelCgiPath(int index) {
    if (index < 0 || index >= kCgiCount) return {};
    return kCgiPaths[static_cast<size_t>(index)];
}

CmdString::CmdString(std::string_view path) : buffer_(new char[kCapacity]()) { append(path); }

// A path that would overflow the buffer is cut; the device then refuses it rather than the
// program writing past the buffer.
void CmdString::append(std::string_view text) {
    size_t room = kCapacity - 1 - length_;
    size_t n = text.size() < room ? text.size() : room;
    text.copy(buffer_.get() + length_, n);
    length_ += n;
    buffer_[length_] = '\0';
}

void CmdString::AddText(const char* name, const char* value) {
    append(count_ == 0 ? "?" : "&");
    append(name);
    append("=");
    append(value);
    ++count_;
}

void CmdString::AddNumber(const char* name, int value) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    if (count_ != 0) append("&");
    append(name);
    append("=");
    append(number);
    ++count_;
}

KorvelMediaData::KorvelMediaData(bool video) {
    if (video) frameBuffer = std::make_unique<KorvelFrameBuffer>();
}

KorvelMediaData::~KorvelMediaData() = default;
