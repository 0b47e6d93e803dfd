/*
 * Implements waitable events on a mutex and condition variable each, plus a process-wide registry.
 * SetEvent marks the event and then signals the proxies that wait-any calls have hung on it; a
 * woken wait-any rescans its array to see which event it can take. The registry lock guards the
 * handle set, reference counts and proxy lists, and is taken before an event's own mutex, never
 * after it. Handles live until CloseHandle has dropped every reference that CreateEvent and
 * OpenEvent gave out.
 */
#include "compat/WinEvent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Process-wide registry of events made by CreateEvent. Never destroyed: library threads may
// still close handles while the process exits.
struct Registry {
    std::recursive_mutex lock;
    std::set<CWinEventHandle*> handles;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

[[noreturn]] void assertionFailed(const char* condition) {
    std::fprintf(stderr, "WinEvent: WaitForMultipleObjects: Assertion `%s' failed.\n", condition);
    std::abort();
}

compat::Nanos msToNanos(DWORD ms) { return std::chrono::milliseconds(ms); }

// Wait-any: the first set event in array order wins; otherwise sleep on a private proxy event
// that SetEvent of any event in the array also signals. A wake-up whose auto-reset event another
// waiter took first is not the end of the wait: sleep again for the time that is left.
DWORD waitAny(DWORD numObj, const HANDLE* handles, DWORD ms) {
    Registry& reg = registry();
    CWinEventHandle proxy(false, false, nullptr);
    const compat::Nanos deadline = ms == INFINITE ? compat::Nanos::max() : compat::now() + msToNanos(ms);
    {
        // Scanning and registering the proxy under one hold of the registry lock leaves no gap in
        // which a SetEvent could go unnoticed, since SetEvent needs the same lock.
        std::lock_guard lock(reg.lock);
        for (DWORD i = 0; i < numObj; ++i)
            if (handles[i]->TryAcquire()) return WAIT_OBJECT_0 + i;
        if (ms == 0) return WAIT_TIMEOUT;
        for (DWORD i = 0; i < numObj; ++i) handles[i]->m_waiters.insert(&proxy);
    }
    DWORD waitMs = ms;
    for (;;) {
        // Sleeps without the registry lock; holding it here would block the very SetEvent that
        // ends the wait.
        const bool satisfied = proxy.Wait(waitMs);
        std::lock_guard lock(reg.lock);
        DWORD result = WAIT_TIMEOUT;
        for (DWORD i = 0; satisfied && i < numObj && result == WAIT_TIMEOUT; ++i)
            if (handles[i]->TryAcquire()) result = WAIT_OBJECT_0 + i;
        // A timed-out proxy ends the wait without another scan; a signalled one ends it only if an
        // event could really be taken.
        bool done = result != WAIT_TIMEOUT || !satisfied;
        if (!done && ms != INFINITE) {
            const compat::Nanos left = deadline - compat::now();
            done = left <= compat::Nanos::zero();
            if (!done)
                waitMs = static_cast<DWORD>(
                    std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (done) {
            // The proxy lives on this stack frame, so it must leave every waiter set, under the
            // lock, before the function returns.
            for (DWORD i = 0; i < numObj; ++i) handles[i]->m_waiters.erase(&proxy);
            return result;
        }
    }
}

}  // namespace

CWinEventHandle::CWinEventHandle(bool manualReset, bool initialState, const char* name)
    : m_manualReset(manualReset), m_signaled(initialState), m_name(name ? name : "") {}

bool CWinEventHandle::Wait(DWORD ms) {
    std::unique_lock lock(m_mutex);
    // Remembering the generation lets a sleeper see a Signal even if a Reset or another waiter
    // cleared m_signaled before it got to run. One Signal therefore releases all threads sleeping
    // here, for auto-reset events too.
    const uint32_t generation = m_generation;
    auto set = [&] { return m_signaled || m_generation != generation; };
    bool satisfied;
    if (ms == INFINITE) {
        m_cond.wait(lock, set);
        satisfied = true;
    } else if (ms == 0) {
        satisfied = set();
    } else {
        satisfied = m_cond.waitUntil(lock, compat::now() + msToNanos(ms), set);
    }
    if (!m_manualReset) m_signaled = false;
    return satisfied;
}

bool CWinEventHandle::Close() {
    Registry& reg = registry();
    std::lock_guard lock(reg.lock);
    // `delete this` is fine under this guard because the lock belongs to the registry, not the
    // event. No thread may still be waiting on the event when the last reference goes.
    if (--m_refCount <= 0) {
        reg.handles.erase(this);
        delete this;
    }
    return true;
}

void CWinEventHandle::Signal() {
    std::lock_guard lock(m_mutex);
    m_signaled = true;
    ++m_generation;
    m_cond.notify_all();
}

void CWinEventHandle::Reset() {
    std::lock_guard lock(m_mutex);
    m_signaled = false;
}

bool CWinEventHandle::TryAcquire() {
    std::lock_guard lock(m_mutex);
    if (!m_signaled) return false;
    if (!m_manualReset) m_signaled = false;
    return true;
}

HANDLE CreateEvent(void* /*attributes*/, BOOL manualReset, BOOL initialState, const char* name) {
    auto* event = new CWinEventHandle(manualReset != 0, initialState != 0, name);
    Registry& reg = registry();
    std::lock_guard lock(reg.lock);
    reg.handles.insert(event);
    return event;
}

HANDLE OpenEvent(DWORD /*access*/, BOOL /*inherit*/, const char* name) {
    if (!name) return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.lock);
    for (CWinEventHandle* event : reg.handles) {
        if (event->m_name == name) {
            // Each successful open adds a reference, so it needs its own CloseHandle.
            ++event->m_refCount;
            return event;
        }
    }
    return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return 0;
    handle->Close();
    return 1;
}

BOOL SetEvent(HANDLE handle) {
    if (!handle) return 0;
    Registry& reg = registry();
    // The registry lock keeps the waiter set, and the proxies on other threads' stacks, alive
    // during the loop.
    std::lock_guard lock(reg.lock);
    handle->Signal();
    for (CWinEventHandle* proxy : handle->m_waiters) proxy->Signal();
    return 1;
}

BOOL ResetEvent(HANDLE handle) {
    if (!handle) return 0;
    handle->Reset();
    return 1;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    if (!handle) return WAIT_TIMEOUT;
    return handle->Wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WaitForMultipleObjects(DWORD numObj, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (numObj > MAXIMUM_WAIT_OBJECTS) assertionFailed("numObj <= MAXIMUM_WAIT_OBJECTS");
    for (DWORD i = 0; i < numObj; ++i)
        if (!handles[i]) assertionFailed("event");

    if (waitAll) {
        // Taken one after another, not atomically, as the libraries expect.
        const compat::Nanos start = compat::now();
        // All events share one time budget: with ms = 100 and 30.7 ms gone, the next Wait gets 100
        // - 30 = 70. At exactly ms elapsed, the remaining events are still polled with 0.
        // Auto-reset events taken before a time-out stay taken.
        for (DWORD i = 0; i < numObj; ++i) {
            compat::Nanos elapsed = compat::now() - start;
            if (ms != INFINITE) {
                if (elapsed > msToNanos(ms)) return WAIT_TIMEOUT;
                DWORD left = ms - static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                if (!handles[i]->Wait(left)) return WAIT_TIMEOUT;
            } else if (!handles[i]->Wait(INFINITE)) {
                return WAIT_TIMEOUT;
            }
        }
        return WAIT_OBJECT_0;
    }

    return waitAny(numObj, handles, ms);
}

DWORD GetTickCount() {
    return static_cast<DWORD>(compat::nowMs() % 10'000'000);
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread may enter a section it already holds; it must leave as many times as
    // it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(cs, &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(cs); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(cs); }
void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(cs); }
