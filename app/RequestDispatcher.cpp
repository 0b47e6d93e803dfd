// The request dispatcher: one road from the screens to a device command. The block is built
// from the entry and a per-category table of input handlers, sent by a fresh CGICommand, and a
// few results are applied back.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "device/CGIRecords.h"

using namespace ZKV;

namespace app {

namespace {

// The bytes are read as unsigned char because a plain char may be signed, and a byte of 0x80 or
// more would then be negative and pass the test.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Copies `text` into a fixed field of `size` bytes only when it fits with its terminator (and,
// with `asciiOnly`, only when it is ASCII); otherwise the field stays as it was.
template <size_t N> void copyIfFits(char (&field)[N], std::string_view text, bool asciiOnly = false) {
    if (!asciiOnly || isAscii(text)) device::storeText(field, text);
}

// Splits at each "&" and keeps empty pieces, so positions stay fixed: "a&&b" gives "a", "" and
// "b". An empty text gives one empty component, never an empty list.
std::vector<std::string> components(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t amp = text.find('&', start);
        parts.push_back(text.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos) return parts;
        start = amp + 1;
    }
}

// The decimal value at the start of a component; 0 when it is not a number.
int32_t number(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Makes a terminated copy with malloc, because the block's texts are released with std::free. Null
// when the memory cannot be had.
char* duplicate(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The components of an "&" input, with an accessor that answers "" beyond the end.
struct Parts {
    std::vector<std::string> items;
    explicit Parts(const void* input) {
        // The input must point to a std::string. A null input leaves no items, so text() answers
        // "" and num() answers 0 for every index.
        if (input) items = components(*static_cast<const std::string*>(input));
    }
    const std::string& text(size_t i) const {
        // A static string, so that the reference handed back stays valid after the call.
        static const std::string empty;
        return i < items.size() ? items[i] : empty;
    }
    int32_t num(size_t i) const { return number(text(i)); }
};

// Keeps the later separators, unlike Parts::text(1): "3&a=1&b=2" gives "a=1&b=2" here, while
// text(1) would give just "a=1". Empty when there is no input or no "&".
std::string afterFirstAmpersand(const void* input) {
    if (!input) return {};
    const std::string& text = *static_cast<const std::string*>(input);
    size_t amp = text.find('&');
    return amp == std::string::npos ? std::string() : text.substr(amp + 1);
}

// The input must point to an int32_t; null reads as 0.
int32_t intInput(const void* input) { return input ? *static_cast<const int32_t*>(input) : 0; }

// The block owns pData. The former text is freed first, so a second call on the same block does
// not leak, and freeRequestBlock frees the last one.
void setData(_tagZKV_CGIInfo& b, std::string_view text) {
    std::free(b.parameter.pData);
    b.parameter.pData = duplicate(text);
}

// Config actions 55 and 72 spread an "&" text over the PTZ command fields, components 1 to 16
// in the order of their table.
enum class PtzField {
    deviceID, hostname, logoPath, baudRate, deviceType, commandIndex, turbo, value, gestureCmd, presetSetType,
    subChannel, xSpeed, ySpeed, isDCCSDevice, eptz, nvrVideoServer, autoMoveOn
};
using F = PtzField;
// The position in the table is the component number less one, so reordering an entry changes which
// part of the caller's text it reads. Here component 3 is the baud rate and component 4 the device
// type.
constexpr PtzField kPtzFields55[] = {F::deviceID,   F::hostname,      F::baudRate,   F::deviceType,   F::commandIndex,
                                     F::turbo,      F::value,         F::gestureCmd, F::presetSetType, F::subChannel,
                                     F::xSpeed,     F::ySpeed,        F::isDCCSDevice, F::eptz,       F::nvrVideoServer,
                                     F::autoMoveOn};
// Here component 3 is the logo path, which moves the baud rate to component 5 and the command
// index to component 6; autoMoveOn has no place in this table.
constexpr PtzField kPtzFields72[] = {F::deviceID,   F::hostname,      F::logoPath,   F::deviceType,   F::baudRate,
                                     F::commandIndex, F::turbo,       F::value,      F::gestureCmd,   F::presetSetType,
                                     F::subChannel, F::xSpeed,        F::ySpeed,     F::isDCCSDevice, F::eptz,
                                     F::nvrVideoServer};

template <size_t N> void spreadPtzFields(_tagZKV_CGIInfo& b, const Parts& p, const PtzField (&fields)[N]) {
    auto& c = b.parameter.cmd;
    for (size_t i = 0; i < N; ++i) {
        // Component 0 is skipped: table entry 0 reads component 1. A number missing from the text
        // is written as 0.
        const size_t n = i + 1;
        switch (fields[i]) {
        case F::deviceID: c.deviceID = p.num(n); break;
        case F::hostname: copyIfFits(b.parameter.DDNS.hostname, p.text(n)); break;
        case F::logoPath: copyIfFits(b.parameter.LOGOInfo.path, p.text(n)); break;
        case F::baudRate: c.baudRate = p.num(n); break;
        case F::deviceType: c.deviceType = p.num(n); break;
        case F::commandIndex: c.commandIndex = p.num(n); break;
        case F::turbo: c.turbo = p.num(n); break;
        case F::value: c.value = p.num(n); break;
        case F::gestureCmd: c.gestureCmd = p.num(n); break;
        case F::presetSetType: c.presetSetType = p.num(n); break;
        case F::subChannel: c.subChannel = p.num(n); break;
        case F::xSpeed: c.xSpeed = static_cast<uint16_t>(p.num(n)); break;
        case F::ySpeed: c.ySpeed = static_cast<uint16_t>(p.num(n)); break;
        case F::isDCCSDevice: c.isDCCSDevice = static_cast<uint8_t>(p.num(n)); break;
        case F::eptz: c.eptz = static_cast<uint8_t>(p.num(n)); break;
        case F::nvrVideoServer: c.nvrVideoServer = static_cast<uint8_t>(p.num(n)); break;
        case F::autoMoveOn: c.autoMoveOn = static_cast<uint8_t>(p.num(n)); break;
        }
    }
}

// The action decides what `in` points to: a ResolutionRequest, an int32_t, a std::string, a raw
// byte record or a character buffer. Nothing checks the type, so a caller must pass exactly what
// the case casts to.
void configFields(_tagZKV_CGIInfo& b, int action, const AddrItem& e, void* in) {
    auto& c = b.parameter.cmd;
    switch (action) {
    case 4: {
        if (!in) break;
        const auto& r = *static_cast<const ResolutionRequest*>(in);
        b.parameter.Res_Qua.resolution = r.resolution;
        b.parameter.Res_Qua.quality = r.quality;
        b.parameter.Res_Qua.videoFmt = r.videoFormat;
        b.parameter.Res_Qua.videoMode = r.videoMode;
        b.parameter.Res_Qua.onlyQua = r.onlyQuality;
        b.parameter.Res_Qua.onlyRes = r.onlyResolution;
        if (e.resIndependent) b.parameter.Res_Qua.mobilePath = 1;
        break;
    }
    case 33:
        // Changes the category in the block itself, so code that runs after the fill has to read
        // the category from the block and not from its own argument.
        if (e.cloudModel == 1 || e.cloudModel == 3) b.iCGICatagoryID = 21;
        break;
    case 35: b.parameter.Res_Qua.resolution = intInput(in); break;
    case 39:
    // The block borrows the caller's buffer: it is neither copied nor freed here, so it must
    // outlive the request.
    case 40: b.parameter.WebData.inData = static_cast<char*>(in); break;
    case 53: {
        const uint8_t max = e.bPushNotifyMaxCH, channels = e.videoSupportCH;
        // The push limit counts only when it is set and not above the channel count. With 16
        // channels, a limit of 4 gives 4, while 0 or 20 gives 16.
        b.videoSupportCH = max != 0 && max <= channels ? max : channels;
        break;
    }
    case 55: spreadPtzFields(b, Parts(in), kPtzFields55); break;
    case 62: {
        Parts p(in);
        c.subChannel = p.num(0);
        copyIfFits(b.parameter.DDNS.hostname, p.text(1));
        break;
    }
    case 64:
    case 96: c.subChannel = intInput(in); break;
    case 65: {
        Parts p(in);
        c.subChannel = p.num(0);
        // Takes component 1 alone, so anything after a second "&" is dropped.
        setData(b, p.text(1));
        break;
    }
    case 67:
        // Reads the eighth byte of the record, so a non-null input must be at least 8 bytes long.
        if (in) c.value = static_cast<const uint8_t*>(in)[7];
        break;
    case 69: {
        Parts p(in);
        c.commandIndex = p.num(0);
        c.value = p.num(1);
        break;
    }
    case 71: c.deviceType = Parts(in).num(1); break;
    case 72: spreadPtzFields(b, Parts(in), kPtzFields72); break;
    case 73:
    case 85: copyIfFits(b.parameter.LOGOInfo.path, Parts(in).text(1)); break;
    case 76: {
        Parts p(in);
        c.deviceID = p.num(1);
        c.deviceType = p.num(2);
        break;
    }
    case 77:
    case 81:
    case 84:
    case 86:
    // A null input or one without "&" still sets pData, to an empty text; action 82 below leaves
    // pData alone when there is no input.
    case 93: setData(b, afterFirstAmpersand(in)); break;
    case 82:
        if (in) setData(b, *static_cast<const std::string*>(in));
        break;
    case 90: copyIfFits(b.parameter.DDNS.hostname, e.userLevelStr()); break;
    case 92: c.value = intInput(in); break;
    default: break;
    }
}

// Action 45 of category 10 takes a C string; the other requests of both categories take an int32_t
// channel, 0 when the input is null.
void channelQueryFields(_tagZKV_CGIInfo& b, int category, int action, const AddrItem& e, void* in) {
    if (category == 10 && action == 45) {
        if (in) setData(b, static_cast<const char*>(in));
    } else {
        b.parameter.cmd.subChannel = intInput(in);
    }
    if (b.wWebServerID == 98) b.nvrSource = e.streamPath;
    b.bHybridDVR = e.bHybridDVR;
    b.videoSupportCH = e.videoSupportCH;
    if (category == 10 && e.bOEMDevice) b.deniedZirk = true;
}

// The input packs two values: the channel in the low byte and, for a hybrid DVR, the source type
// in bit 16. 65539 (0x10003) gives channel 3 and source type 1. The result argument is not a
// record here but the open FILE the block's fp is set to.
void snapshotFields(_tagZKV_CGIInfo& b, int action, const AddrItem& e, void* in, void* ret) {
    const int32_t value = intInput(in);
    b.snapshotCH = static_cast<uint8_t>(value & 0xFF);
    b.isDVRServer = b.snapshotCH != 0 ? 1 : 0;
    b.bHybridDVR = e.bHybridDVR;
    if (e.bHybridDVR) b.bHybridSourceType = static_cast<uint8_t>((value >> 16) & 1);
    if (action != 0) b.parameter.VideoCGI.previewMode = 1;
    // Action 3 is tested first, so it gets 2 even for an entry without a UUID; such an entry gets
    // 1 with the other actions.
    if (action == 3) b.parameter.VideoCGI.d1Preview = 2;
    else if (action == 2 || e.uuid().empty()) b.parameter.VideoCGI.d1Preview = 1;
    b.parameter.VideoCGI.fp = static_cast<FILE*>(ret);
}

void copyEventLog(_tagZKV_CGIInfo& b, void* in) {
    if (in) b.parameter.eventLog_info = *static_cast<const _tagZKV_REQ_EventLog*>(in);
}

void faceFields(_tagZKV_CGIInfo& b, int action, void* in) {
    // The log query's input is its record, not a command string.
    if (action == 17) {
        // Must come before Parts is built below, which would read the record as a std::string.
        copyEventLog(b, in);
        return;
    }
    Parts p(in);
    auto& c = b.parameter.cmd;
    switch (action) {
    case 0:
    case 40:
    case 60: c.commandIndex = p.num(1); break;
    case 38:
        if (in) setData(b, faceRecordText(action, *static_cast<const std::string*>(in)));
        break;
    case 39:
        c.commandIndex = p.num(1);
        copyIfFits(b.parameter.LOGOInfo.path, p.text(2));
        break;
    case 56: copyIfFits(b.parameter.LOGOInfo.path, p.text(1)); break;
    case 58:
    case 59:
        // The record text uses components 1 to 5, and component 6 is the path:
        // "0&Ann&12&80&1&vip&a.jpg" sends "vip" as the remarks and puts "a.jpg" in the path field.
        if (in) setData(b, faceRecordText(action, *static_cast<const std::string*>(in)));
        copyIfFits(b.parameter.LOGOInfo.path, p.text(6));
        break;
    default: break;
    }
}

}  // namespace

// Builds the command text by pairing the keys with components 1 onward; component 0 is ignored.
// Action 38 makes an update, which also carries the user ID, and every other action a new record.
std::string faceRecordText(int action, const std::string& input) {
    static const char* const kUpdate[] = {"&userID=", "&username=", "&card=", "&similarity=", "&list=", "&remarks="};
    static const char* const kNew[] = {"&username=", "&card=", "&similarity=", "&list=", "&remarks="};
    const bool update = action == 38;
    std::string text = update ? "action=update" : "action=new";
    std::vector<std::string> parts = components(input);
    // With no component after the first there is nothing to pair, so the action stands alone,
    // without even the remarks key.
    if (parts.size() < 2) return text;
    const size_t keys = update ? 6 : 5;
    for (size_t i = 0; i < keys; ++i) {
        const char* key = update ? kUpdate[i] : kNew[i];
        const bool remarks = i + 1 == keys;
        const std::string value = i + 1 < parts.size() ? parts[i + 1] : std::string();
        // Keys beyond the end of the input are left out, except the remarks, whose key is written
        // even without a value. For action 38, "0&7&Bob" gives
        // "action=update&userID=7&username=Bob&remarks=".
        if (!remarks && i + 1 >= parts.size()) continue;
        text += key;
        if (!remarks || !value.empty()) text += value;
    }
    return text;
}

// Fills the common fields first and the category's own fields after them, so a category case may
// override what was set before. `entry` must not be null. The returned plan says which record and
// whether the entry itself go to the engine; the block must later go through freeRequestBlock.
DispatchPlan fillRequestBlock(_tagZKV_CGIInfo& b, int category, int action, const AddrItemPtr& entry, void* in,
                              void* ret, const DispatchContext& context) {
    const AddrItem& e = *entry;
    DispatchPlan plan;
    plan.engineRecord = ret;

    // Identity and the way the device is reached.
    b.iCGICatagoryID = category;
    b.iCGIActionID = action;
    b.connectMethod = e.connectMethod;
    b.nattMethod = e.nattMethod;
    b.deviceKind = e.deviceKind;
    b.wWebServerID = e.webServerID;
    copyIfFits(b.chUUID, e.uuid());
    const std::string server = e.serverIP();
    if (!server.empty()) copyIfFits(b.chNATTServerIP, server);
    if (e.deviceKind == 3) copyIfFits(b.chCloudAccount, context.guestAccount);
    else if (e.deviceKind == 1 || e.deviceKind == 2) copyIfFits(b.chCloudAccount, context.cloudAccount);

    // Only connect method 0 hands the entry to the engine as an argument; normalCGIRequest also
    // relies on this when it judges a failed result.
    plan.engineGetsEntry = e.connectMethod == 0;
    // For a category 0 request `ret` has to be a login record, as it is cast without a check; its
    // flag overrides the entry's own NATT method.
    if (category == 0 && e.connectMethod == 3 && ret && static_cast<_tagZKV_LOGINCGI*>(ret)->bNattMethodOne == 1)
        b.nattMethod = 1;

    // Address: the LAN address found by MAC when that is how the device is reached.
    const std::string lanAddress = e.loginIpAddress();
    // The found address is used only when it is marked valid, is not empty and has a port of at
    // least 1. Otherwise the entry's own address and port are taken together, so the two sources
    // never mix.
    if (e.connectMethod == 2 && e.isGetIPValid && !lanAddress.empty() && e.loginPort >= 1) {
        copyIfFits(b.chIPAddr, lanAddress, true);
        copyIfFits(b.chPort, std::to_string(e.loginPort.load()), true);
    } else {
        copyIfFits(b.chIPAddr, e.ipAddress(), true);
        copyIfFits(b.chPort, e.port(), true);
    }

    // Credentials: the pending account for the requests of the default-account change.
    const bool pendingCredentials = (category == 0 && action == 41) || (category == 25 && (action == 40 || action == 41));
    // Decided from the `action` argument, before category 25 rewrites action 41 in the block.
    if (pendingCredentials) {
        copyIfFits(b.chUserName, context.pending.chActModifyUser, true);
        copyIfFits(b.chPassword, context.pending.chActModifyPwd, true);
    } else {
        copyIfFits(b.chUserName, e.userName(), true);
        copyIfFits(b.chPassword, e.password(), true);
    }

    auto& c = b.parameter.cmd;
    switch (category) {
    case 0:
        b.videoFmt = e.videoFMT;
        break;
    case 1: b.videoFmt = e.videoFMT; break;
    case 3: configFields(b, action, e, in); break;
    case 8:
        if (action == 15 && in) b.parameter.eventCount_info = *static_cast<const _tagZKV_REQ_EventCounting*>(in);
        else if (action == 17) copyEventLog(b, in);
        else if (action == 51 && in) setData(b, *static_cast<const std::string*>(in));
        break;
    case 10:
    case 13: channelQueryFields(b, category, action, e, in); break;
    case 16:
        if (action == 1) {
            Parts p(in);
            auto& t = b.parameter.time_info;
            t.year = p.num(0);
            t.month = p.num(1);
            t.day = p.num(2);
            t.hour = p.num(3);
            t.minute = p.num(4);
            t.second = p.num(5);
        }
        break;
    case 20:
        snapshotFields(b, action, e, in, ret);
        // The result argument is already in use as the picture's FILE, so the engine must not take
        // it for a record.
        plan.engineRecord = nullptr;
        break;
    case 22:
        if (action == 62) {
            Parts p(in);
            copyIfFits(b.parameter.DDNS.hostname, p.text(2));
            b.parameter.Zirk.value = p.num(3);
            b.parameter.Zirk.pCode = static_cast<char*>(ret);
        }
        break;
    case 23:
        // The input is an open FILE, which the block only borrows; freeRequestBlock does not close
        // it.
        b.parameter.LOGOInfo.fp = static_cast<FILE*>(in);
        copyIfFits(b.parameter.LOGOInfo.path, e.logoServerPath());
        break;
    case 25:
        if (action == 33 && in) setData(b, *static_cast<const std::string*>(in));
        if (action == 38 || action == 39) {
            copyIfFits(b.parameter.Account.chUserName, context.pending.chActModifyUser);
            copyIfFits(b.parameter.Account.chPassword, context.pending.chActModifyPwd);
            if (action == 39 && e.bEncryptAuth == 1) c.privateValue = 1;
        }
        // The request logs in with the pending account, while its account field names the user the
        // entry still holds.
        if (action == 40) copyIfFits(b.parameter.Account.chUserName, e.userName());
        // Action 41 goes out as action 37; its separate number serves to choose the pending
        // credentials above.
        if (action == 41) b.iCGIActionID = 37;
        break;
    case 27:
        if (action == 0) c.subChannel = intInput(in);
        break;
    case 29:
        if (in) {
            b.parameter.rule_info = *static_cast<const _tagZKV_RuleCommand*>(in);
            const char* name = b.parameter.rule_info.pName;
            // The struct copy shares the caller's name pointer, and freeRequestBlock frees pName
            // for this category. The block therefore needs its own copy, or the caller's string
            // would be freed.
            b.parameter.rule_info.pName = name ? duplicate(name) : nullptr;
        }
        break;
    case 30: copyEventLog(b, in); break;
    case 31:
        if (action == 1) c.value = intInput(in);
        break;
    case 32: faceFields(b, action, in); break;
    case 33:
        b.parameter.LOGOInfo.fp = static_cast<FILE*>(in);
        if (ret) copyIfFits(b.parameter.LOGOInfo.path, static_cast<const char*>(ret));
        plan.engineRecord = nullptr;  // the result argument is the path, not a record
        break;
    case 34:
        if (action == 1 && in) copyIfFits(b.parameter.LOGOInfo.path, *static_cast<const std::string*>(in));
        break;
    case 35:
        if (action == 1) {
            Parts p(in);
            c.value = p.num(0);
            copyIfFits(b.parameter.notify_info.name, p.text(1));
            copyIfFits(b.parameter.notify_info.session, p.text(2));
        }
        break;
    case 36: b.parameter.LOGOInfo.fp = static_cast<FILE*>(in); break;
    case 40: c.commandIndex = intInput(in); break;
    case 41:
        if (action == 17) copyEventLog(b, in);
        else if (action == 38 || action == 58) setData(b, afterFirstAmpersand(in));
        else if (action == 40) c.commandIndex = Parts(in).num(1);
        break;
    default: break;
    }
    return plan;
}

// Frees what the block owns: pData, and the rule name when the block's category is 29. Borrowed
// FILEs and buffers are left to the caller. The pointers are cleared, so a second call does
// nothing.
void freeRequestBlock(_tagZKV_CGIInfo& b) {
    std::free(b.parameter.pData);
    b.parameter.pData = nullptr;
    if (b.iCGICatagoryID == 29) {
        std::free(b.parameter.rule_info.pName);
        b.parameter.rule_info.pName = nullptr;
    }
}

}  // namespace app

// Runs one command from start to end on the calling thread: builds the block, sends it, applies a
// few results and frees the block's texts. Returns the engine's result, where 1 is success, or -10
// for a null entry or failed allocation, or -35 for a used-up tunnel allowance.
int DeviceSession::normalCGIRequest(int category, int actionID, const AddrItemPtr& obj, void* inParam, void* ret) {
    if (!obj) return -10;
    std::unique_ptr<CGICommand> command(new (std::nothrow) CGICommand());
    // The parentheses value-initialise the block. This matters because setData frees the old
    // pData, and a text that does not fit leaves its field unchanged.
    std::unique_ptr<_tagZKV_CGIInfo> block(new (std::nothrow) _tagZKV_CGIInfo());
    if (!command || !block) return -10;

    app::DispatchContext context;
    context.guestAccount = host_->guestAccount();
    if (obj->deviceKind == 1 || obj->deviceKind == 2) {
        // The host hands out account and password together; only the account goes into the
        // context.
        std::string password;
        host_->cloudAccount(context.cloudAccount, password);
    }
    // A copy taken under the lock, so the user name and password in this request belong together
    // even if another thread sets a new pending account meanwhile.
    context.pending = pendingAccount();
    app::DispatchPlan plan = app::fillRequestBlock(*block, category, actionID, obj, inParam, ret, context);

    std::unique_ptr<CGIEntry> entry = cgiEntry(obj);
    // A login whose reply nobody keeps yet hands the entry to the engine through the record.
    _tagZKV_LOGINCGI* login = category == 0 && plan.engineRecord ? static_cast<_tagZKV_LOGINCGI*>(plan.engineRecord) : nullptr;
    // Remembered so that the caller's record gets its own pointer back after the request.
    void* previousKeeper = login ? login->pAddrItem : nullptr;
    // The record's field is an untyped pointer, so the adapter is converted to CGIEntry* first, to
    // store the address of exactly that type. It is lent only when the engine does not already
    // receive the entry as an argument.
    if (login && !plan.engineGetsEntry && obj->pLoginCGIData().empty()) login->pAddrItem = static_cast<CGIEntry*>(entry.get());

    int result = command->Socket_Request(block.get(), plan.engineRecord, plan.engineGetsEntry ? entry.get() : nullptr);
    // `entry` is destroyed when this function returns, so without this the caller's record would
    // keep a dangling pointer.
    if (login) login->pAddrItem = previousKeeper;  // the adapter ends with this call

    // Read back from the block because filling it may have changed the category, as config action
    // 33 does to 21.
    const int category2 = block->iCGICatagoryID;
    if (category2 == 10 && result == 1 && ret) {
        // A successful category 10 request must have been given a capability record as `ret`,
        // since it is cast without a check.
        auto* cap = static_cast<_tagZKV_Capability*>(ret);
        if (cap->bSpare15 == 1 && cap->bValid == 1 && cap->bRecorder == 0 && cap->ch[0].pMobileIcon &&
            std::strstr(cap->ch[0].pMobileIcon, "ha"))
            host_->handleHAWebPage(obj, cap, command.get(), block.get());
        // Done after the web-page handler, which therefore still sees the channel mask the device
        // reported.
        if (obj->bOEMDevice && cap->bValid == 1) cap->wZirkChannels = 0;
    } else if (result != 1 && plan.engineGetsEntry && obj->pConnectInfo()->nattKind == 41) {
        vm_log_warning("??? normalCGIRequest: the data allowance of the device's tunnel is used up");
        // Replaces whatever failure code came back, but only for an entry with connect method 0
        // whose connection reports kind 41.
        result = -35;
    }
    // Has to stay below the web-page handler, which is handed this block and may still use its
    // texts.
    app::freeRequestBlock(*block);
    return result;
}

// Returns a copy, so the caller can go on using it after the lock is released.
app::PendingAccount DeviceSession::pendingAccount() const {
    std::lock_guard guard(pendingLock_);
    return pending_;
}

// Replaces the whole account under the same lock, so a reader gets either the old pair or the new
// one. A request already built keeps the copy it took.
void DeviceSession::setPendingAccount(const app::PendingAccount& account) {
    std::lock_guard guard(pendingLock_);
    pending_ = account;
}
