// What this test process holds now: open descriptors and resident memory, for tests that check
// a hostile input leaves nothing behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace testsupport {

inline size_t openDescriptorCount() {
    size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

inline long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace testsupport
