// The latency probe. With VISTAMOOR_LATENCY_LOG naming a file, the program notes for every
// video picture that reaches the window the time its device sent it (the stamp the stream
// carries) and the time the window showed it, and the CPU time spent decoding and drawing the
// pictures; scripts/live-latency reads the file. Without it every call is one branch.
//
// The file's lines:
//   shown TILE SENT_US SHOWN_US        a picture presented (wall-clock microseconds)
//   cpu DECODED DECODE_NS SHOWN DRAW_NS FULL PARTIAL
//                                      running totals, about once a second: pictures decoded
//                                      and their CPU, pictures shown and the CPU of drawing,
//                                      frames drawn whole and drawn only where they changed
#pragma once

#include <cstdint>

namespace kit::probe {

bool enabled();
// CPU time this thread has used, in nanoseconds.
int64_t threadCpuNs();
// Wall-clock microseconds (the one clock's calendar time).
int64_t wallUs();

// Any thread: one picture decoded, at `cpuNs` of CPU.
void addDecode(int64_t cpuNs);
// Main thread: the picture of `tile`, sent at `sentUs`, is now in its layer; it counts as
// shown at the next present (a later picture of the same tile before then replaces it).
void pictureDrawn(int tile, int64_t sentUs);
// Main thread: CPU spent putting pictures into their layers, outside the display's draw.
void addDraw(int64_t cpuNs);
// Main thread: the display presented a frame whose drawing cost `drawCpuNs`; `partial` when
// only the changed rectangle was drawn.
void presented(int64_t drawCpuNs, bool partial);

// Times a scope on this thread's CPU clock and hands the total to `add` when it ends.
class CpuScope {
public:
    explicit CpuScope(void (*add)(int64_t)) : add_(enabled() ? add : nullptr), start_(add_ ? threadCpuNs() : 0) {}
    ~CpuScope() {
        if (add_) add_(threadCpuNs() - start_);
    }
    CpuScope(const CpuScope&) = delete;
    CpuScope& operator=(const CpuScope&) = delete;

private:
    void (*add_)(int64_t);
    int64_t start_;
};

}  // namespace kit::probe
