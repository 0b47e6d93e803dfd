/*
 * Carries session calls from the engine's C interface to the sessions behind it: the handle gives
 * the engine, the id gives a slot, and the session stored there does the work. A session enters
 * its slot only after it has started, and leaves it on a successful stop or when the engine is
 * destroyed. Play controls take the session's lock event and then reset a display clock shared by
 * all sessions. Initialisation belongs before the first add, because sessions receive a pointer to
 * the engine's copy of the init block.
 */
#include "playback/engine/ZKVPB.h"

#include <cstdio>
#include <cstring>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/FFmpegSupport.h"
#include "playback/engine/ZKVPBEngine.h"
#include "stream/readers/ZKVSocket.h"
#include "stream/readers/ZKVUtil.h"

namespace ZKVPB {

std::atomic<int> TC{0};
std::atomic<int64_t> displayDrift{0};
std::atomic<bool> displayRestart{false};

int slotOfId(int id) {
    // Both id ranges meet in the upper slots: 117 - 100 and 201 - 184 both give 17, so those two
    // ids cannot hold separate sessions. Ids 100, 133 and 217 give 0, 33 and 33 and are refused.
    const int slot = id <= 200 ? id - 100 : id - 184;
    return slot >= 1 && slot <= kSessionSlots ? slot : -1;
}

}  // namespace ZKVPB

namespace {

constexpr DWORD kSessionLockMs = 30000;

void resetDisplayClock() {
    // The drift is cleared before the flag is raised, so a thread that sees the flag no longer
    // reads the old drift.
    ZKVPB::displayDrift.store(0);
    ZKVPB::displayRestart.store(true);
}

CZKVPB* engineOf(ZKVPB_HANDLE* handle) { return handle ? handle->engine : nullptr; }

// Copies a field of the caller's block, which may lack its terminator.
template <size_t N> void copyText(char (&to)[N], const char* from) {
    const size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

// --- Engine.

CZKVPB::CZKVPB()
    : m_hCloseEvent(CreateEvent(nullptr, true, false, nullptr)) {}

CZKVPB::~CZKVPB() { CloseHandle(m_hCloseEvent); }

int ZKVPB_Create(ZKVPB_HANDLE* handle) {
    if (!handle) return 0;
    decode::registerFFmpegOnce();
    handle->engine = new CZKVPB();
    return 1;
}

int ZKVPB_Initial(ZKVPB_HANDLE* handle, const tagZKVPB_Init* init) {
    CZKVPB* engine = engineOf(handle);
    if (!engine || !init) return 0;
    engine->init = *init;
    // Nothing here turns the pin back on if a later call brings a callback.
    if (!init->audioCallback) engine->hasAudioPin = false;
    ZKV::ZKV_SetOemType(init->oemtype);
    vm_log("@@ HWVideoDecode:%p, bSupportHWDecode:%d, pContext:%d, oemtype:%d\n",
           reinterpret_cast<void*>(init->HWVideoDecode), init->bSupportHWDecode, int(init->pContext),
           int(init->oemtype));
    return 1;
}

int ZKVPB_DL_Add(ZKVPB_HANDLE* handle, const int* id, tagZKVPB_DL* dl, int size, uint8_t startAudio) {
    CZKVPB* engine = engineOf(handle);
    if (!engine || !id || !dl || !dl->ch) return 0;
    // A caller built with another layout would have its fields read at wrong offsets; the expected
    // size is 1648.
    if (size != int(sizeof(tagZKVPB_DL))) {
        vm_log_warning("ZKVPB, pParam3(%d) != sizeof(tagZKVPB_DL)(%d) !!\n", size, int(sizeof(tagZKVPB_DL)));
        return 0;
    }
    const int slot = ZKVPB::slotOfId(*id);
    if (slot < 0) return -1;
    // An occupied slot counts as success: the running session stays, and the new request is not
    // started.
    if (engine->slots[slot]) return 1;
    // The precisions match the array sizes, since these fields may fill their arrays without a
    // terminator.
    vm_log("[PB] DL_Add id=%d slot=%d%s IP=%.128s port=%d ch=%s Start=%.32s End=%.32s disp=%d method=%d\n", *id, slot,
           *id > 200 ? " (CGI download)" : "", dl->IP, int(dl->port), dl->ch, dl->StartTime, dl->EndTime, dl->disp,
           dl->downloadMethod);
    auto session = std::make_unique<CZKVcLoadPlayback>(slot, *id, &engine->init);
    const int result = session->Run(dl, startAudio);
    if (result != 1) {
        session->Stop();
        return result;
    }
    engine->slots[slot] = std::move(session);
    return 1;
}

namespace {

// Runs `work` on the session of `id` under the session's lock, then resets the pins' display
// clock; the lock is kept `holdMs` longer. Only the session is held: a control waiting on a
// device's reply never holds up another session's. -1 for a bad id or a lock time-out, 0 for an
// empty slot.
template <class Work> int controlSession(ZKVPB_HANDLE* handle, int id, const char* what, int holdMs, Work work) {
    CZKVPB* engine = engineOf(handle);
    const int slot = ZKVPB::slotOfId(id);
    if (!engine || slot < 0) return -1;
    CZKVcLoadPlayback* session = engine->slots[slot].get();
    if (!session) return 0;
    // Stays -1 if the lock is not obtained; otherwise the work's own result replaces it.
    int result = -1;
    if (WaitForSingleObject(session->m_hLockEvent, kSessionLockMs) == WAIT_OBJECT_0) {
        result = work(*session);
        resetDisplayClock();
        if (holdMs > 0) compat::sleepMs(holdMs);
        SetEvent(session->m_hLockEvent);
    } else {
        vm_log_warning("???#%d ZKVPB CH%d: %s, session lock time-out. \n", __LINE__, slot, what);
        resetDisplayClock();
    }
    return result;
}

}  // namespace

int ZKVPB_DL_Control(ZKVPB_HANDLE* handle, int id, int code, intptr_t arg2, intptr_t arg3) {
    return controlSession(handle, id, "DL_Control", 0,
                          [&](CZKVcLoadPlayback& session) { return session.Control(code, arg2, arg3); });
}

// Controls follow a seek no sooner than 50 ms later.
int ZKVPB_DL_ExtraControl(ZKVPB_HANDLE* handle, int id, int item, intptr_t value, intptr_t) {
    return controlSession(handle, id, "DL_ExtraControl", 50,
                          [&](CZKVcLoadPlayback& session) { return session.ExtraControl(item, value); });
}

int ZKVPB_DL_AVControl(ZKVPB_HANDLE* handle, int id, int flags, intptr_t, intptr_t) {
    CZKVPB* engine = engineOf(handle);
    const int slot = ZKVPB::slotOfId(id);
    if (!engine || slot < 0) return -1;
    CZKVcLoadPlayback* session = engine->slots[slot].get();
    // An empty slot is a success here, unlike in the other controls, which return 0. This call
    // does not take the session lock either.
    if (!session) return 1;
    return session->AVControl(flags);
}

int ZKVPB_DL_Stop(ZKVPB_HANDLE* handle, int id) {
    CZKVPB* engine = engineOf(handle);
    const int slot = ZKVPB::slotOfId(id);
    if (!engine || slot < 0) return -1;
    if (!engine->slots[slot]) return 0;
    const int result = engine->slots[slot]->Stop();
    // A session whose stop did not succeed keeps its slot, so the stop can be repeated.
    if (result == 1) engine->slots[slot].reset();
    return result;
}

// The handle is ignored, even when null: one process-wide counter answers for all engines.
int ZKVPB_GetThreadCount(ZKVPB_HANDLE*) { return ZKVPB::TC.load(); }

int ZKVPB_Destroy(ZKVPB_HANDLE* handle) {
    CZKVPB* engine = engineOf(handle);
    if (!engine) return 0;
    vm_log("[PB] Exit in. \n");
    // The event is manual-reset, so it stays set and wakes every thread that waits on it, however
    // late.
    SetEvent(engine->m_hCloseEvent);
    bool busy = false;
    for (const auto& s : engine->slots) busy = busy || s;
    busy = busy || cutterBusy(*engine);
    // Threads of sessions and cuts see the close event within this time; an idle engine has none.
    if (busy) compat::sleepMs(500);
    // Unlike a single stop, this frees each session whatever its stop returns. Sessions and cutter
    // must be gone before the delete, as they use the engine's events and members.
    for (auto& s : engine->slots) {
        if (s) s->Stop();
        s.reset();
    }
    cutterShutdown(*engine);
    delete engine;
    // A second destroy then finds no engine and returns 0.
    handle->engine = nullptr;
    vm_log("[PB] Exit out. \n");
    return 1;
}
