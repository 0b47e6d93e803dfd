// The process's peak resident memory so far, for the benchmarks' memory counters.
#pragma once

#include <sys/resource.h>

namespace benchsupport {

inline long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace benchsupport
