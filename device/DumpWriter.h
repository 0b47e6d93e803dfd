// The line writer behind the record dumps: one "prefix name=value" line per field that is not
// zero or empty.
#pragma once

#include <cstring>
#include <string>

namespace device {

struct DumpWriter {
    std::string out;
    std::string prefix;
    void num(const char* name, long long v) {
        if (v) out += prefix + name + "=" + std::to_string(v) + "\n";
    }
    template <size_t N> void text(const char* name, const char (&t)[N]) {
        if (t[0]) out += prefix + name + "=" + std::string(t, strnlen(t, N)) + "\n";
    }
    void ptr(const char* name, const char* t) {
        if (t) out += prefix + name + "=" + t + "\n";
    }
    // Passwords and tokens show only that they are set.
    void secret(const char* name, const char* t) {
        if (t) out += prefix + name + "=(" + std::to_string(std::strlen(t)) + " characters)\n";
    }
};

}  // namespace device
