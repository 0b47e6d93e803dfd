// The device session of the home screen (AddressbookViewController): the connect race that
// gives a request its socket, the registry of the tunnels this program opened, the request
// dispatcher through which every screen sends a device command, and the pending account of the
// default-account warning. The home screen owns one and forwards its operations to it.
//
// Threads. Every operation may be called from a worker thread; the race starts workers of its
// own, which the session joins at destruction (a worker holds its entry, so an entry removed
// from the address book during a race stays alive until the worker has ended). Races of one
// entry do not overlap: callers hold the entry's lockGetConnect around a race.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SessionHost.h"
#include "app/TunnelSeam.h"
#include "compat/Clock.h"
#include "device/CGICommand.h"

class AddrItem;
using AddrItemPtr = std::shared_ptr<AddrItem>;

namespace app {

// Config action 4's input: the wanted resolution and quality.
struct ResolutionRequest {
    int32_t resolution;
    int32_t quality;
    uint8_t videoFormat;
    uint8_t videoMode;
    uint8_t onlyQuality;
    uint8_t unused;
    uint8_t onlyResolution;
};

// The pending account of the default-account warning: the device user name and password the
// user chose (at most 31 bytes each).
struct PendingAccount {
    char chActModifyUser[32] = {};
    char chActModifyPwd[32] = {};
};

// What building a request block needs besides the entry and the arguments.
struct DispatchContext {
    std::string guestAccount;  // for entries of kind 3
    std::string cloudAccount;  // for entries of kinds 1 and 2
    PendingAccount pending;
};

// How the block goes to the engine.
struct DispatchPlan {
    int result = 1;              // 1, or the code to answer without sending
    bool engineGetsEntry = false;  // the engine runs the entry's connect race
    void* engineRecord = nullptr;  // the result record handed to the engine
};

// Fills `block` (zero-filled by the caller) for category `category` and action `action` from
// the entry, the input and the result argument, as the dispatcher table says. The block may end
// up owning heap texts in parameter.pData and parameter.rule_info.pName: freeRequestBlock frees
// them. Inputs by kind: "&" texts and texts as const std::string*, NUL-terminated texts as
// const char*, numbers as int32_t*, records as pointers to them, files as FILE*.
DispatchPlan fillRequestBlock(ZKV::_tagZKV_CGIInfo& block, int category, int action, const AddrItemPtr& entry,
                              void* inParam, void* ret, const DispatchContext& context);
void freeRequestBlock(ZKV::_tagZKV_CGIInfo& block);

// The face-record texts of category 32: "action=update" (action 38) or "action=new" (58, 59)
// followed by the input's components.
std::string faceRecordText(int action, const std::string& input);

}  // namespace app

class DeviceSession {
public:
    DeviceSession(std::shared_ptr<SessionHost> host, std::shared_ptr<TunnelLibrary> tunnel);
    // Waits for the race workers that still run.
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    SessionHost& host() const { return *host_; }
    TunnelLibrary& tunnel() const { return *tunnel_; }

    // --- Connect race. The entry must be held by a shared_ptr.
    // Waits until no worker of the entry runs, then consumes what the last race left. Always 0.
    int getSocketStatus(const AddrItemPtr& item);
    // Starts the direct/LAN worker and the tunnel worker as the entry's kind and network allow.
    bool createSocketWithThread(const AddrItemPtr& item);
    // The winner's socket (the caller owns it), or -1. `conDirect` non-null: the full race,
    // set to true only when the direct socket won; null: the tunnel's result only.
    int waitSocketSema(const AddrItemPtr& item, bool* conDirect);
    // Closes what the winner did not need, as far as the workers have ended.
    void closeNoUseConnect(const AddrItemPtr& item);
    // Direct, then LAN address; no threads. A socket, or a negative result.
    int createSocketFromDirectIP(const AddrItemPtr& item);
    // For an entry named by a cloud identifier: its online query.
    void updateUUIDStatus(const AddrItemPtr& item);

    // --- The firmware-upgrade race (ConnectRaceFW.cpp): the LAN address found by MAC, else the
    // tunnel, tried on one worker over the race record of the entry's upgrade record.
    // Starts the worker; false when the entry is deleted, not upgrading or has no race record.
    bool createSocketForAutoFWWithThread(const AddrItemPtr& item);
    // The worker's socket (the caller owns it), or -1. With connectMethod 1 (the caller has a
    // direct socket) closes what the ended worker left and answers -1.
    int waitAutoFWSocket(const AddrItemPtr& item);

    // --- Tunnel registry.
    void registerNATTLogin(const std::string& id);
    void unRegisterNATTLogin(const std::string& id);
    // The caller holds nattCloseLock().
    bool isNattConnected(const std::string& id) const;
    bool isNattClosing(const std::string& id, bool withLock);
    std::mutex& nattCloseLock() const { return nattCloseLock_; }
    // Closes the entry's tunnel in the background when it is registered and not closing yet.
    void closeNATTConnection(const AddrItemPtr& item);
    // Closes the entry's tunnel now, on the caller's thread; the lists stay as they are.
    void closeNATTDirect(const AddrItemPtr& item);
    // The same on a thread of its own, after emptying the current tunnel identifier.
    void closeNATTAlwaysThread(const AddrItemPtr& item);
    // The library reported the identifier's line drop: it leaves both lists. Main thread.
    void handleNATTLineDrop2(const std::string& id);
    // A tunnel connect outside the race; the socket goes to *retSocket, or is closed when null.
    bool connectToNATTAction(const AddrItemPtr& item, int* retSocket);
    std::vector<std::string> nattLoginedArray() const;
    std::vector<std::string> nattClosingArray() const;
    // The tunnel service's account for an entry of `kind`: the guest account for kind 3, else
    // the cloud account when both its parts are set (each at most 127 bytes), else empty.
    void tunnelAccount(uint8_t kind, std::string& account, std::string& password);
    // g_nattCurrentID: the identifier the user works with now (at most 127 bytes).
    std::string currentNATTID() const;
    void setCurrentNATTID(const std::string& id);
    // g_nattDroppedWebID.
    std::string droppedWebNATTID() const;
    void setDroppedWebNATTID(const std::string& id);

    // --- Request dispatcher.
    int normalCGIRequest(int category, int actionID, const AddrItemPtr& obj, void* inParam, void* ret);
    // The engine's view of an entry of this session.
    std::unique_ptr<CGIEntry> cgiEntry(const AddrItemPtr& item);
    // The engine's program-wide services over this session's registry, host and tunnel, for
    // setCGIServices; the rest of the services answer as the engine's defaults do. The session
    // must outlive them.
    std::shared_ptr<CGIServices> makeCGIServices();
    app::PendingAccount pendingAccount() const;
    void setPendingAccount(const app::PendingAccount& account);

    // Runs `fn` on a worker thread of its own, as every network step of the home screen runs;
    // the session's destruction waits for it.
    void startTask(std::function<void()> fn) { startWorker(std::move(fn)); }
    // Tasks of the session's workers that have not ended yet (tests watch it drain).
    size_t runningWorkers() const;

private:
    struct RaceRun;
    void startWorker(std::function<void()> fn);
    void directWorker(const AddrItemPtr& item);
    void nattWorker(const AddrItemPtr& item);
    bool scanLanSearch(AddrItem& item);
    void waitWhileSearching(int polls, int64_t pollMs);
    bool waitWhileClosing(const std::string& id);
    std::string raceIdentifier(const AddrItem& item) const;
    void afterTunnelFailure(const AddrItemPtr& item);
    void autoFWWorker(const AddrItemPtr& item, std::shared_ptr<ZKV::_tagZKV_UpGradeFW> record);
    // The race's workers changed a running flag: wakes a waiter that had nothing to wait on.
    void notifyRace();
    // The count of changes so far; a wait for the next one after `seen`, at most `limit` long.
    uint64_t raceEpoch();
    void waitRaceChange(uint64_t seen, compat::Nanos limit);

    std::shared_ptr<SessionHost> host_;
    std::shared_ptr<TunnelLibrary> tunnel_;

    // Worker threads are kept and reused: a race starts two or three workers, and a new thread
    // for each would cost more than the race itself. A task never waits for a free thread.
    mutable std::mutex workersLock_;
    std::condition_variable workAvailable_;
    std::list<std::thread> workers_;
    std::list<std::function<void()>> tasks_;
    size_t idleWorkers_ = 0;
    size_t busyWorkers_ = 0;
    bool stopping_ = false;

    std::mutex raceLock_;
    compat::CondVar raceChanged_;
    uint64_t raceChanges_ = 0;

    mutable std::mutex nattCloseLock_;
    std::vector<std::string> nattLoginedArray_;
    std::vector<std::string> nattClosingArray_;
    mutable std::mutex idsLock_;
    std::string currentNATTID_, droppedWebNATTID_;

    mutable std::mutex pendingLock_;
    app::PendingAccount pending_;
};
