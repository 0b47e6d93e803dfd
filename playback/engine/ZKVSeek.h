// Finding a time in a recording's group index (".grp": its head, then 36-byte records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decode/SystemTimeRec.h"

namespace ZKVPB {

enum SeekResult : int {
    kSeekFound = 1,
    kSeekNotIndexed = 0,   // nothing indexed yet
    kSeekReadError = -1,   // a record could not be read
    kSeekNoRecord = -3,    // no record at or after the target
    kSeekBadDate = -5,     // the target is not a date
};

// The first of the records 1..`endIndex` whose date is at or after `target` (seconds, UTC),
// read from `grp` with the records starting at `base`. On kSeekFound `*index` is its 1-based
// number; otherwise `*index` is untouched. A range of one record is answered from that record
// alone, and only when its time is the target.
int seekGroupByTime(FILE* grp, size_t base, uint32_t endIndex, const SYSTEMTIMERec& target, uint32_t* index);

}  // namespace ZKVPB
