// Arbitrary bytes as a recording (".zkv") and its index (".idx") handed to the clip cutter: the
// cut is refused or runs to its end; it never reads past its buffers, never allocates what a
// packet header claims, and never hangs. Input: the index length (u16, little-endian), the
// index, then the recording.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "compat/Log.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/ZKVPBEngine.h"

namespace {

struct CutEnd {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    static void message(int, int code, const char* text, void* user) {
        auto* self = static_cast<CutEnd*>(user);
        if (code != ZKVPB::ZKVPB_CALL_CUTTER_NOTIFY || !text) return;
        for (const char* end : {"Status=END\n", "Status=CLOSE_FAIL\n", "Status=FAIL\n", "Status=DISK_FULL\n"}) {
            if (std::strcmp(text, end) != 0) continue;
            std::lock_guard guard(self->lock);
            self->ended = true;
            self->changed.notify_all();
        }
    }
};

const std::string& folder() {
    static const std::string dir = [] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-cutter-XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        return name;
    }();
    return dir;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t indexLength = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    const std::string& dir = folder();
    write(dir + "/r.idx", data + 2, indexLength);
    write(dir + "/r.zkv", data + 2 + indexLength, size - 2 - indexLength);

    compat::LogCapture quiet;
    // One engine for every input: its cuts end and their thread leaves before the next.
    static CutEnd end;
    static ZKVPB_HANDLE handle = [] {
        ZKVPB_HANDLE h;
        if (ZKVPB_Create(&h) != 1) std::abort();
        tagZKVPB_Init init{};
        init.messageCallback = &CutEnd::message;
        init.user = &end;
        if (ZKVPB_Initial(&h, &init) != 1) std::abort();
        return h;
    }();
    {
        std::lock_guard guard(end.lock);
        end.ended = false;
    }
    tagZKVPB_Cutter cut{};
    std::snprintf(cut.ZKVFile, sizeof cut.ZKVFile, "%s/r.zkv", dir.c_str());
    std::snprintf(cut.OutFile, sizeof cut.OutFile, "%s/o.mp4", dir.c_str());
    cut.chan = ZKVPB::kCutterChannel;
    cut.MinDisk = 1;
    cut.MaxSingleFile = 1;
    cut.channels = "0,1,2";
    if (ZKVPB_VideoCutter(&handle, &cut) == 1) {
        std::unique_lock guard(end.lock);
        // A cut of a few kilobytes that has not ended in 20 s hangs.
        if (!end.changed.wait_for(guard, std::chrono::seconds(20), [&] { return end.ended; })) std::abort();
    }
    // The reader thread leaves once the ended cut is removed; the engine then goes without a wait.
    ZKVPB_Stop(&handle, ZKVPB::kCutterChannel);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cutterBusy(*handle.engine))
        if (std::chrono::steady_clock::now() > until) std::abort();
        else usleep(200);
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".mp4") std::filesystem::remove(f.path());
    return 0;
}
