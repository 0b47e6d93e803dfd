// Weak stand-ins for the path table and the request-path builder until the stream library
// carries them; the library's own definitions win wherever they are linked.
#include <cstdio>

#include "stream/legacy/KorvelSession.h"

__attribute__((weak)) std::string_view KorvelCgiPath(int index) {
    switch (index) {
    case kCgiRs485Cmd: return "/RS485Cmd.cgi";
    case kCgiSetResolution: return "/Setresolution.cgi";
    case kCgiSetQuality: return "/Setquality.cgi";
    default: return {};
    }
}

__attribute__((weak)) CmdString::CmdString(std::string_view path) : buffer_(new char[kCapacity]()) { append(path); }

__attribute__((weak)) void CmdString::append(std::string_view text) {
    const size_t n = std::min(text.size(), kCapacity - 1 - length_);
    text.copy(buffer_.get() + length_, n);
    length_ += n;
    buffer_[length_] = '\0';
}

__attribute__((weak)) void CmdString::AddText(const char* name, const char* value) {
    append(count_ == 0 ? "?" : "&");
    append(name);
    append("=");
    append(value);
    ++count_;
}

__attribute__((weak)) void CmdString::AddNumber(const char* name, int value) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    if (count_ != 0) append("&");
    append(name);
    append("=");
    append(number);
    ++count_;
}
