#include "live/client/live_log.h"

#include <cstdarg>
#include <cstdio>

#include "compat/Log.h"

extern "C" void live_log(int level, const char* fmt, ...) {
    if (level <= 0) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    vm_log("livec: %s", text);
}
