// Converter slots: live recordings written as MOV / MP4 through FFmpeg's muxers, one record
// per slot number over the shared converter (ConverterCore).
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "compat/Log.h"
#include "decode/ConverterCore.h"
#include "decode/DecodeRules.h"
#include "decode/decoder_lib.h"

namespace {

using decode::ConverterSlot;

constexpr size_t kNameCapacity = 512;  // names are at most 511 bytes

// One slot's record with its own mutex, so work on one slot does not block another. `slot` is null
// until the first init and again after a close. The disk limit is kept so that a reopen after a
// split can pass it on.
struct ConverterEntry {
    std::mutex lock;
    std::unique_ptr<ConverterSlot> slot;
    int diskLimitMB = 0;
};

std::array<ConverterEntry, kConverterSlots>& converterTable() {
    static std::array<ConverterEntry, kConverterSlots> table;
    return table;
}

// The finished name of each slot's last split. Never freed, so the pointer handed to the caller
// stays valid memory whatever happens to the slot afterwards.
char (&finishedNames())[kConverterSlots][kNameCapacity] {
    static char names[kConverterSlots][kNameCapacity];
    return names;
}

bool slotInRange(int32_t slot) { return slot >= 0 && slot < kConverterSlots; }

// Opens the slot's file; the caller must hold entry.lock. A failed call leaves the record in
// place, so a later init reuses it until a close removes it.
int initLocked(ConverterEntry& entry, int32_t slot, const uint8_t* frame, int32_t length, int32_t videoType,
               int32_t audioType, int32_t splitSizeMB, const char* outFile, int32_t diskLimitMB) {
    if (!entry.slot) entry.slot = std::make_unique<ConverterSlot>(decode::kSlotPolicy);
    ConverterSlot& s = *entry.slot;
    if (s.initialised) {
        // An open file keeps its name and types: they name what is being written.
        vm_log("[Converter_Init] in, slot=%d, pCV:%p, pCV->OutFile:%s, pCV->nAudioType:%d, pCV->nVideoType:%d\n", slot,
               static_cast<void*>(&s), s.outFile.c_str(), s.audioType, s.videoType);
        vm_log("[Converter_Init] already inited\n");
        return 1;
    }
    int check = decode::checkConverterOutput(outFile, videoType, audioType);
    s.videoType = videoType;
    s.audioType = audioType;
    s.splitSizeMB = splitSizeMB;
    entry.diskLimitMB = diskLimitMB;
    // Only -1 keeps the earlier name. With -2 and -3 the new name is stored before the call fails,
    // so the log line below shows it.
    if (check != -1) s.outFile = outFile;
    vm_log("[Converter_Init] in, slot=%d, pCV:%p, pCV->OutFile:%s, pCV->nAudioType:%d, pCV->nVideoType:%d\n", slot,
           static_cast<void*>(&s), s.outFile.c_str(), audioType, videoType);
    if (check == -1 || !frame || length < 1) {
        vm_log_warning("[Converter_Init] input error! \n");
        return -1;
    }
    if (check == -2) {
        vm_log_warning("[Converter_Init] only .mov / .mp4 is supported!!");
        return -2;
    }
    if (check == -3) {
        vm_log_warning("[Converter_Init] JPEG video is not supported by MP4!!");
        return -3;
    }
    // Length of the name without its four-character extension: "clip.mov" has 8 characters, which
    // gives 4. A reopen with a nonzero fileIndex keeps the value already stored.
    if (s.fileIndex == 0) s.baseLength = static_cast<int>(s.outFile.size()) - 4;
    return decode::openConverterFile(s, frame, length);
}

int closeLocked(ConverterEntry& entry, char* nameOut) {
    if (!entry.slot) return 0;
    ConverterSlot& s = *entry.slot;
    // The name must be copied before the reset below destroys the record. strncpy fills all 511
    // bytes, padding with zeros, so nameOut needs room for 512 even when the name is short.
    if (nameOut) {
        std::strncpy(nameOut, s.outFile.c_str(), kNameCapacity - 1);
        nameOut[kNameCapacity - 1] = '\0';
    }
    // A record that never got its file open holds nothing worth keeping.
    int ret = s.initialised ? decode::finishConverterFile(s) : 0;
    entry.slot.reset();
    return ret;
}

}  // namespace

int32_t Converter_Init(int32_t slot, const uint8_t* firstFrame, int32_t length, int32_t videoType, int32_t audioType,
                       int32_t splitSizeMB, const char* outFile, int32_t diskLimitMB) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    ConverterEntry& entry = converterTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    return initLocked(entry, slot, firstFrame, length, videoType, audioType, splitSizeMB, outFile, diskLimitMB);
}

int32_t Converter_WriteFrame(int32_t slot, const uint8_t* data, int32_t length, int32_t frameType, uint32_t timestampMs,
                             int32_t width, int32_t height, int32_t frameFlags, const char** finishedName) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    ConverterEntry& entry = converterTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    decode::ConverterOwner owner;
    // Copies the name into the slot's static buffer, because the caller reads it after this call
    // has returned. The next split in the same slot overwrites it.
    owner.finished = [&](const std::string& name) {
        char* finished = finishedNames()[slot];
        std::strncpy(finished, name.c_str(), kNameCapacity - 1);
        finished[kNameCapacity - 1] = '\0';
        if (finishedName) *finishedName = finished;
    };
    // Goes to initLocked and not Converter_Init, since this thread already holds entry.lock and
    // std::mutex cannot be locked twice. The new file takes over the stored types, split size and
    // disk limit.
    owner.reopen = [&](const std::string& next, const uint8_t* frame, int32_t frameLength) {
        ConverterSlot& s = *entry.slot;
        return initLocked(entry, slot, frame, frameLength, s.videoType, s.audioType, s.splitSizeMB, next.c_str(),
                          entry.diskLimitMB);
    };
    int result = decode::writeConverterFrame(entry.slot.get(), owner, data, length, frameType, timestampMs, width,
                                             height, frameFlags);
    // Checked after the write, so 3 means that the frame was accepted but space is short. A limit
    // of 0 or less turns the check off. CheckDiskFree also answers 0 when statvfs fails, so that
    // gives 3 as well.
    if (result == 1 && entry.diskLimitMB > 0 && CheckDiskFree(entry.slot->outFile.c_str(), entry.diskLimitMB) == 0)
        result = 3;
    return result;
}

int32_t Converter_Close(int32_t slot, char* nameOut) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    ConverterEntry& entry = converterTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    return closeLocked(entry, nameOut);
}

int32_t CheckDiskFree(const char* path, int32_t limitMB) {
    struct statvfs vfs_stat;
    int ret = statvfs(path, &vfs_stat);
    if (ret != 0) {
        // Saved first, because the logging calls may change errno.
        int err = errno;
        vm_log_warning("\n\t!!!!!statfs(%s, &vfs_stat); = %d, dwH\n", path, ret);
        vm_log_warning("#%d ZKVPB: Error on statvfs(), errno = %d.\n", 1769, err);
        return 0;
    }
    // Blocks open to unprivileged users times the fragment size, in MiB: 262,144 blocks of 4,096
    // bytes give 1,024. The cast makes the product 64 bits wide.
    unsigned long long freeMB = (static_cast<unsigned long long>(vfs_stat.f_bavail) * vfs_stat.f_frsize) >> 20;
    // Strictly more than the limit is needed: 1,024 MB free with a limit of 1,024 counts as full.
    if (static_cast<long long>(freeMB) > limitMB) return 1;
    vm_log_error("Disk Full!! free=%d MB, limit=%d MB\n", static_cast<int>(freeMB > 0x7FFFFFFF ? 0x7FFFFFFF : freeMB),
                 limitMB);
    return 0;
}
