// Carrying the login, capability and machine replies into the address-book entry: device class,
// channel counts, video and audio formats, stream paths, feature flags and permissions. Each
// application compares before it writes and answers whether a stored property changed, so the
// caller saves the entry only when needed.
//
// Threads: the read operations block for a whole device exchange and run on the login thread or
// another worker of the session; the entry's fields are written without a lock of their own (the
// login owns the entry while it runs, see AddrItem.h). The save after a login is posted to the
// main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CGIRecords.h"

class AddrItem;
class AddressBookStore;
class DeviceSession;
using AddrItemPtr = std::shared_ptr<AddrItem>;

// What the reply operations use of the home screen, the application delegate, the cloud
// account and the playback objects. Every operation has a harmless default.
class LoginRepliesHost {
public:
    virtual ~LoginRepliesHost() = default;
    // +[PBTimelineSearchRefCnt timelineSearchRefCnt]. Any thread.
    virtual int32_t timelineSearchRefCnt() { return 0; }
    // The cloud account's syncProcess: a synchronisation runs now. Any thread.
    virtual bool cloudSyncProcess() { return false; }
    // Sets the cloud account's actionItem to `entry` and runs the delegate's
    // doCloudAction:withActivity: with action 6 and no activity indicator (on the main thread,
    // without waiting).
    virtual void askCloudAboutEntry(const AddrItemPtr& entry) {}
    // The cloud account's cgiRetValue after that action.
    virtual int32_t cloudCgiRetValue() { return 0; }
    // Runs saveLoginCGIDB: for the entry on the main thread, without waiting.
    virtual void postSaveLoginCGIDB(const AddrItemPtr& entry) {}
    // The home screen's bNeedReloadTable = YES.
    virtual void setBNeedReloadTable() {}
    // The home screen's view state (iViewState).
    virtual int32_t iViewState() { return 0; }
    // Starts getAarmValueThread: with the entry on a thread of its own.
    virtual void getAarmValueThread(const AddrItemPtr& entry) {}
};

// g_mobileDownloadEvent: the login reply's download-event text ("none" or a comma-separated list
// of event kinds), at most 127 bytes, read by the device event list. Guarded: any thread.
std::string mobileDownloadEvent();
void setMobileDownloadEvent(const std::string& text);

// Decisions of the login checks that are fixed lists of device names.
namespace app {
// The name lists of the login checks. An empty text matches nothing.
struct LoginNameLists {
    std::vector<std::string> customerSuffixes;  // an OEM name containing one marks an OEM device
    std::string refusedSuffix;                  // an OEM name containing it is refused
    std::string refusedSuffix2;                 // refused too, unless the name holds an exempt model
    std::vector<std::string> exemptModels;
    std::string specialType1, specialType2;      // OEM names giving serverSpecialType 1 and 2
    std::vector<std::string> forbidden8MHQNames;  // OEM names that set forbidden8MHQ
    std::string vornProductID;                   // the product id that sets bVornKind
    std::string singleStreamWord;                // the short-name word of wProductShortName bit 16
};
// The program's lists.
const LoginNameLists& loginNameLists();
// The OEM check of the login read: 1 the device is an OEM device (bOEMDevice), -64 it is refused,
// 0 neither. An empty name answers 0.
int checkOEMName(const char* oemName, const LoginNameLists& lists = loginNameLists());
// A bit of the login reply's "newcapabilities": its first four hexadecimal values read as one
// 32-bit number, the first most significant; false with fewer than four values.
bool newCapabilityBit(const char* newCapabilities, int bit);
// The short-name bits of wProductShortName (for a recorder with a non-empty short name).
uint16_t productShortNameBits(const char* shortName, const LoginNameLists& lists = loginNameLists());
// The codec of a stream-format text: "h.264"/"h264" 1, "jpeg"/"mjpg"/"mjpeg" 3, "mpeg4"/"m.peg4"
// 2, any other text 1.
uint8_t videoFormatFromText(const std::string& format);
}  // namespace app

// The reply operations of AddressbookViewController. The session and the host outlive it.
class LoginReplies {
public:
    LoginReplies(DeviceSession& session, LoginRepliesHost& host) : session_(session), host_(host) {}

    // /Login.cgi for the entry. `waitPlayEnd`: wait while timeline searches hold a cloud
    // entry's tunnel. `saveFlag` (may be null) receives the change result when it is false on
    // entry; when it is already true and something changed, the save is posted. `retData` (may be
    // null) receives the whole record, its heap texts then belonging to the caller.
    // 1 logged in, -21 not supported by mobile clients, -64 refused, -38, -39, -2, or the
    // dispatcher's code.
    int readLoginCGI(const AddrItemPtr& item, bool waitPlayEnd, bool* saveFlag, ZKV::_tagZKV_LOGINCGI* retData);
    // Applies a login record to the entry; writes the record's bSpare16 (push support). True
    // when a stored property changed. `saveFlag` is read only.
    bool parseLoginCGIData(const AddrItemPtr& item, ZKV::_tagZKV_LOGINCGI* retData, bool* saveFlag);

    // Capability.cgi into the caller's record; on failure the entry falls back to defaults and
    // the save flag is set. The dispatcher's result.
    int readCapabilityCGI(const AddrItemPtr& item, ZKV::_tagZKV_Capability* cap, bool* saveFlag);

    // Machine.cgi for the entry and, when given, a second entry (same record). The request's
    // result.
    int readMachineCGI(const AddrItemPtr& item, bool* saveFlag, const AddrItemPtr& secondObj, bool* secondFlag);

    // The name lists of the login checks (the program's by default).
    app::LoginNameLists nameLists = app::loginNameLists();

private:
    DeviceSession& session_;
    LoginRepliesHost& host_;
};

// Applies a capability record to the entry; true when a stored property changed. Pure.
bool parseCapabilityCGI(AddrItem& item, const ZKV::_tagZKV_Capability& cap);
// Applies the machine request's result and record to the entry; may clear or set the record's
// bDefaultMatch. True (always "changed"). Pure.
bool parseMachineCGI(AddrItem& item, int getFlag, ZKV::_tagZKV_MACHINECGI* retData);
// Writes the entry's row to the address-book table (write mode 0). Main thread.
void saveLoginCGIDB(AddressBookStore& store, AddrItem& item);
