/*
 * Turns a calendar target into a record number of the group index without loading the index. Each
 * probe seeks to one fixed-size record, decodes it and compares whole UTC seconds, so a search
 * costs about log2 of the record count in reads. The caller keeps ownership of the file, whose
 * read position is moved.
 */
#include "playback/engine/ZKVSeek.h"

#include "compat/Log.h"
#include "stream/readers/ZKVUtil.h"
#include "stream/readers/ZkvRecord.h"

namespace ZKVPB {

namespace {

// Seconds (UTC) of record n (1-based; 0 reads the first); false on a short read.
bool recordSeconds(FILE* grp, size_t base, uint32_t n, uint32_t* seconds) {
    const uint64_t at = base + uint64_t(n > 0 ? n - 1 : 0) * ZKV::kZkvIndexRecordSize;
    uint8_t bytes[ZKV::kZkvIndexRecordSize];
    if (fseeko(grp, off_t(at), SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, grp) != sizeof bytes) return false;
    const ZKV::ZkvIndexRecord record = ZKV::decodeZkvIndexRecord(bytes);
    *seconds = ZKV_SystemTimeToUTC(&record.date);
    return true;
}

void logMissed(const SYSTEMTIMERec& t, uint32_t k) {
    vm_log_warning("Cannot seek to target time: %d/%d/%d %d:%d:%d !!k=%u\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                   t.wMinute, t.wSecond, k);
}

}  // namespace

int seekGroupByTime(FILE* grp, size_t base, uint32_t endIndex, const SYSTEMTIMERec& target, uint32_t* index) {
    if (endIndex < 1) return kSeekNotIndexed;
    const uint32_t wanted = ZKV_SystemTimeToUTC(&target);
    if (wanted == 0) return kSeekBadDate;
    if (!grp) return kSeekReadError;
    uint32_t seconds = 0;
    if (endIndex == 1) {
        if (!recordSeconds(grp, base, 0, &seconds)) return kSeekReadError;
        if (seconds != wanted) {
            logMissed(target, 0);
            return kSeekNoRecord;
        }
        *index = 1;
        vm_log("Got it! index: %d / %u\n", 1, endIndex);
        return kSeekFound;
    }
    // Dates rise with the record number (repeated seconds allowed): the first record not
    // before the target is found by halving [low, high).
    uint32_t low = 1, high = endIndex + 1;
    // Records below low are before the target, those from high on are not. With times 10, 20, 20,
    // 30 and target 20, mid goes 3, 2, 1 and low ends at 2, the first of the equal pair.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (!recordSeconds(grp, base, mid, &seconds)) {
            vm_log_warning("???#%d ZKVPB: error. \n", __LINE__);
            return kSeekReadError;
        }
        if (seconds < wanted) low = mid + 1;
        else high = mid;
    }
    // low passes endIndex only when the last record too is before the target.
    if (low > endIndex) {
        logMissed(target, low);
        return kSeekNoRecord;
    }
    *index = low;
    vm_log("Got it! index: %u / %u\n", low, endIndex);
    return kSeekFound;
}

}  // namespace ZKVPB
