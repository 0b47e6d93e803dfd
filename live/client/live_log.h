// The live client's one log function. Level 0 is a trace line, level 1 an error line; with the
// library's quiet setting only lines above level 0 are written.
#pragma once

extern "C" void live_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
