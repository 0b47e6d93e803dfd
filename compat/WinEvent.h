// Windows-style synchronisation on POSIX threads: manual- and auto-reset events, waits on one
// or several events with a millisecond time-out, named events, critical sections and a tick
// count. The stream, playback and tunnel libraries are written against exactly these
// semantics (time-out result 258, auto-reset wake-up rules, reference-counted names).
// Time-outs follow the program clock (compat/Clock.h), so they are monotonic and testable.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "compat/Clock.h"

using DWORD = uint32_t;
using BOOL = int;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 32;

class CBaseHandle {
public:
    virtual ~CBaseHandle() = default;
    // True when the handle was signalled, false on time-out. `ms` = INFINITE waits without limit.
    virtual bool Wait(DWORD ms) = 0;
    // Releases one reference; answers true.
    virtual bool Close() = 0;
};

class CWinEventHandle final : public CBaseHandle {
public:
    CWinEventHandle(bool manualReset, bool initialState, const char* name);
    ~CWinEventHandle() override = default;

    bool Wait(DWORD ms) override;
    bool Close() override;

    // Sets the state, raises the generation and wakes every sleeper (caller holds g_handlesLock
    // when the event may have proxies).
    void Signal();
    void Reset();
    // Under m_mutex: when set, clears an auto-reset event and answers true.
    bool TryAcquire();

    bool isManualReset() const { return m_manualReset; }
    const std::string& name() const { return m_name; }

    std::mutex m_mutex;
    compat::CondVar m_cond;
    const bool m_manualReset;
    bool m_signaled;
    uint32_t m_generation = 0;
    int32_t m_refCount = 1;  // guarded by g_handlesLock
    const std::string m_name;
    std::set<CWinEventHandle*> m_waiters;  // guarded by g_handlesLock
};

using HANDLE = CWinEventHandle*;
using CRITICAL_SECTION = pthread_mutex_t;

HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
HANDLE OpenEvent(DWORD access, BOOL inherit, const char* name);
BOOL CloseHandle(HANDLE handle);
BOOL SetEvent(HANDLE handle);
BOOL ResetEvent(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// Wait-any: index of the first signalled event (array order); wait-all: 0. WAIT_TIMEOUT on time-out.
// More than MAXIMUM_WAIT_OBJECTS handles, or a null handle, stops the program.
DWORD WaitForMultipleObjects(DWORD numObj, const HANDLE* handles, BOOL waitAll, DWORD ms);
// Milliseconds of the program's monotonic clock, wrapping from 9,999,999 to 0 every 10,000 s;
// callers only take differences of two readings within one operation.
DWORD GetTickCount();

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
