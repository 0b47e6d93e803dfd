// The clip cutter: one reader thread works through the cut list, one frame of each cut per
// pass, and writes the frames inside the cut's window through the clip converter into one
// MOV or MP4 file per channel. The list lock is released after every pass, so a stop or a new
// cut interleaves with a running one.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/playback_codecs.h"
#include "playback/engine/ZKVPBEngine.h"
#include "stream/readers/ZKVAssembly.h"
#include "stream/readers/ZkvRecord.h"
#include "stream/readers/ZKVUtil.h"

namespace {

using namespace ZKV;

constexpr size_t kDataBlock = 716800;
// 307,200 bytes rounded down to whole records (8,533), so no record straddles two blocks.
constexpr size_t kIndexBlock = 307200 / kZkvIndexRecordSize * kZkvIndexRecordSize;
constexpr int kChannels = 65;           // 0 for frames without a channel, then 1..64
constexpr DWORD kListLockMs = 5000;
constexpr DWORD kReaderStartMs = 15000;
constexpr DWORD kReaderEndMs = 10000;
constexpr size_t kChannelTextMax = 63;

enum OutputKind { kOutNone = 0, kOutZkv = 1, kOutAvi = 2, kOutMov = 3, kOutMp4 = 4 };
enum CutState { kRunning = 0, kExhausted = 1, kStopRequested = 3 };

bool endsWith(const char* text, size_t length, const char* tail) {
    const size_t n = std::strlen(tail);
    return length >= n && std::memcmp(text + length - n, tail, n) == 0;
}

int outputKindOf(const char* name) {
    const size_t length = strnlen(name, sizeof tagZKVPB_Cutter::OutFile);
    if (length <= 4) return kOutNone;
    if (endsWith(name, length, ".zkv")) return kOutZkv;
    if (endsWith(name, length, ".avi")) return kOutAvi;
    if (endsWith(name, length, ".mov")) return kOutMov;
    if (endsWith(name, length, ".mp4")) return kOutMp4;
    return kOutNone;
}

int audioKindOfType(uint32_t typeCode) {
    switch (typeCode) {
    case 0x8000: return 3;
    case 0x8001: return 6;
    case 0x8002: return 7;
    case 0x8004: return 9;
    case 0x8008: return 10;
    case 0x8010: return 11;
    default: return 0;
    }
}

bool isAudioType(uint32_t typeCode) { return (typeCode & 0xFF00) == 0x8000; }
bool isKeyType(uint32_t typeCode) { return typeCode == kZkvTypeKey || typeCode == 0; }

// The first unit of a key frame the converter opens a file with; -12 / -13 as the cut's result.
int findFirstUnit(int kind, const uint8_t* data, size_t length, size_t* at) {
    auto startCode4 = [&](size_t i) { return data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1; };
    switch (kind) {
    case kZkvKindMpeg4:
    case kZkvKindMpeg4First:
        for (size_t i = 0; i + 4 <= length; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) return *at = i, 1;
        return -12;
    case kZkvKindH264:
        // Private tag units and SEI may stand in front of the parameter sets.
        for (size_t i = 0; i + 5 < length; ++i) {
            const int type = data[i + 4] & 0x1F;
            if (startCode4(i) && type != 30 && type != 31 && type != 6 && data[i + 5] != 0) return *at = i, 1;
        }
        return -12;
    case kZkvKindH265:
        for (size_t i = 0; i + 5 <= length; ++i)
            if (startCode4(i) && data[i + 4] == 0x40) return *at = i, 1;
        return -12;
    case kZkvKindMjpeg:
        for (size_t i = 0; i + 2 <= length / 2 + 1 && i + 1 < length; ++i)
            if (data[i] == 0xFF && data[i + 1] == 0xD8) return *at = i, 1;
        vm_log_warning("ZKVPB_AviConn error: cant get MJPEG header(0xFFD8) !\n");
        return -12;
    default:
        vm_log_warning("ZKVPB_AviConn error: StreamPacketHeader.bStreamType error!\n");
        return -13;
    }
}

// The checks the converter's opening makes of a first unit and an output path: 1, or -2.
int checkFirstUnit(int videoKind, const uint8_t* unit, size_t length, const std::string& path) {
    bool ok = true;
    switch (videoKind) {
    case kZkvKindMpeg4:
    case kZkvKindMpeg4First: ok = length >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1; break;
    case kZkvKindMjpeg: ok = length >= 2 && unit[0] == 0xFF && unit[1] == 0xD8; break;
    case kZkvKindH264: ok = length >= 5 && (unit[4] & 0x0F) == 7; break;
    default: break;
    }
    return ok && path.size() <= 256 ? 1 : -2;
}

// A converter output of one channel. Opened on the channel's first key frame inside the window,
// so that a window without frames leaves no file behind.
struct CutterOutput {
    std::string path;
    int audioKind = 0;
    int videoKind = 0;
    std::vector<uint8_t> firstUnit;
    ZKVPB_ConverterContext ctx{};
    bool open = false;

    int openWith(int splitMB) {
        std::memset(&ctx, 0, sizeof ctx);
        std::snprintf(ctx.OutFile, sizeof ctx.OutFile, "%s", path.c_str());
        ctx.nBaseLength = int32_t(path.size()) - 4;
        ctx.nVideoType = videoKind;
        ctx.nAudioType = audioKind;
        ctx.nSplitSizeMB = splitMB;
        const int result = ZKVPB_Converter_Init(&ctx, firstUnit.data(), int(firstUnit.size()));
        open = result == 1;
        return result;
    }
    // true when a file was finished properly.
    bool close() {
        if (!open) return false;
        open = false;
        return ZKVPB_Converter_Close(&ctx);
    }
};

// One record of the index, read through a block buffer.
class IndexReader {
public:
    explicit IndexReader(FILE* f) : file_(f), block_(kIndexBlock) {}
    // Record n (1-based); false on a short read.
    bool read(uint32_t n, ZkvIndexRecord& out) {
        if (n == 0) n = 1;
        const uint64_t at = uint64_t(n - 1) * kZkvIndexRecordSize;
        if (at < blockStart_ || at + kZkvIndexRecordSize > blockStart_ + blockLength_) {
            blockStart_ = at - at % kIndexBlock;
            blockLength_ = 0;
            if (std::fseek(file_, long(blockStart_), SEEK_SET) != 0) return false;
            blockLength_ = std::fread(block_.data(), 1, block_.size(), file_);
            if (at + kZkvIndexRecordSize > blockStart_ + blockLength_) return false;
        }
        out = decodeZkvIndexRecord(block_.data() + (at - blockStart_));
        return true;
    }

private:
    FILE* file_;
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;
    size_t blockLength_ = 0;
};

// Packets of the recording, read through a block buffer that grows for a larger frame. A length
// is believed only up to the frame limit and the bytes the file holds behind the header.
class PacketReader {
public:
    explicit PacketReader(FILE* f) : file_(f), block_(kDataBlock) {}
    // The packet at `offset`: its header and a pointer to its data, valid until the next call.
    // 0 no complete packet there (end of data), -1 a broken header or a length over the limit.
    int read(uint32_t offset, ZkvPacketHeader& header, const uint8_t*& data) {
        if (!ensure(offset, PB_MAX_H2_SIZE)) return 0;
        const size_t have = std::min<size_t>(PB_MAX_H2_SIZE, size_t(blockStart_ + blockLength_ - offset));
        auto parsed = parseZkvPacketHeader(std::span<const uint8_t>(block_.data() + (offset - blockStart_), have));
        if (!parsed) return -1;
        header = *parsed;
        if (header.length > kMaxVideoFrame) {
            vm_log_warning("???#%d ZKVPB: packet at %u claims %u bytes, over the frame limit. \n", __LINE__, offset,
                           header.length);
            return -1;
        }
        const size_t total = header.size + header.length;
        const uint64_t end = uint64_t(offset) + total;
        if (end > blockStart_ + blockLength_ && end > fileSize()) return 0;
        if (!ensure(offset, total) || offset + total > blockStart_ + blockLength_) return 0;
        data = block_.data() + (offset - blockStart_) + header.size;
        return 1;
    }

private:
    // Loads the bytes from `offset` unless `want` of them (or all up to the end) are held.
    bool ensure(uint64_t offset, size_t want) {
        if (offset >= blockStart_ && offset + want <= blockStart_ + blockLength_) return true;
        if (want > block_.size()) block_.resize(want);
        if (std::fseek(file_, long(offset), SEEK_SET) != 0) return false;
        blockStart_ = offset;
        blockLength_ = std::fread(block_.data(), 1, block_.size(), file_);
        return blockLength_ > 0;
    }

    uint64_t fileSize() const {
        struct stat st{};
        return fstat(fileno(file_), &st) == 0 ? uint64_t(st.st_size) : 0;
    }

    FILE* file_;
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;
    size_t blockLength_ = 0;
};

}  // namespace

// A cut in the list.
struct CutterEntry {
    CutterEntry() : hRemoveEvent(CreateEvent(nullptr, false, false, nullptr)) {}
    ~CutterEntry() {
        for (auto& o : outputs) o.close();
        if (data) std::fclose(data);
        if (index) std::fclose(index);
        CloseHandle(hRemoveEvent);
    }
    CutterEntry(const CutterEntry&) = delete;
    CutterEntry& operator=(const CutterEntry&) = delete;

    int channel = 0;
    std::atomic<int> state{kRunning};
    HANDLE hRemoveEvent;
    std::atomic<bool> removed{false};
    tagZKVPB_Cutter block{};
    ZKVPB::MessageCallback message = nullptr;
    void* user = nullptr;
    FILE* data = nullptr;
    FILE* index = nullptr;
    std::unique_ptr<IndexReader> records;
    std::unique_ptr<PacketReader> packets;
    ZkvMainHeader header;
    int streamClass = 0;
    uint32_t recordCount = 0;
    uint32_t position = 0;  // the record read next
    bool selected[256] = {};
    int firstChannel = 0;
    uint32_t firstKey[kChannels] = {}, lastKey[kChannels] = {};
    CutterOutput outputs[kChannels];
    uint16_t prevW[kChannels] = {}, prevH[kChannels] = {};
    int64_t windowStartMs = 0, windowEndMs = 0;  // both 0: the whole file
    int64_t windowStart = 0, windowEnd = 0;      // seconds, for the progress
    int lastPercent = -1;
    bool done = false;
    bool started = false;
    bool audioOn = true;
    bool audioAnnounced = false;
    // A stream that keeps failing its size query says so once a cut, not once a frame.
    bool sizeErrorLogged = false;
    bool noSizeLogged = false;
    int outKind = kOutNone;
    std::string outDir;

    void send(int code, const char* text) {
        if (message) message(channel, code, text, user);
    }
    // Finishes every open output in channel order, stopping at the first failure; true when all
    // closed and at least one had been open.
    bool closeAll() {
        bool any = false;
        for (auto& o : outputs) {
            if (!o.open) continue;
            any = true;
            if (!o.close()) return false;
        }
        return any;
    }
};

class CReaderThread {
public:
    CReaderThread()
        : m_hCloseEvent(CreateEvent(nullptr, true, false, nullptr)),
          m_hExitEvent(CreateEvent(nullptr, true, true, nullptr)) {}
    ~CReaderThread() {
        if (thread_.joinable()) thread_.detach();
        CloseHandle(m_hCloseEvent);
        CloseHandle(m_hExitEvent);
    }
    std::thread thread_;
    HANDLE m_hCloseEvent;
    HANDLE m_hExitEvent;
};

// What the cutter keeps for an engine. The reader thread holds it too, so a thread that does not
// end in time can be let go without leaving it with freed state.
struct CutterCore {
    CutterCore()
        : listLock(CreateEvent(nullptr, false, true, nullptr)), closeEvent(CreateEvent(nullptr, true, false, nullptr)) {}
    ~CutterCore() {
        list.clear();
        CloseHandle(listLock);
        CloseHandle(closeEvent);
    }
    CutterCore(const CutterCore&) = delete;
    CutterCore& operator=(const CutterCore&) = delete;

    std::mutex addLock;  // serialises ZKVPB_VideoCutter
    HANDLE listLock;     // auto-reset; held around every change and pass over the list
    HANDLE closeEvent;   // manual-reset; set when the engine goes
    std::vector<std::shared_ptr<CutterEntry>> list;  // in the order added
    CReaderThread reader;

    // Takes the list lock unless the close event (or `other`) comes first; true when held.
    bool lockList(HANDLE other = nullptr) {
        HANDLE events[2] = {other ? other : closeEvent, listLock};
        if (other && WaitForSingleObject(closeEvent, 0) == WAIT_OBJECT_0) return false;
        const DWORD woke = WaitForMultipleObjects(2, events, false, kListLockMs);
        if (woke == WAIT_OBJECT_0 + 1) return true;
        if (woke == WAIT_OBJECT_0) return false;
        vm_log_warning("???#%d ZKVPB: Lock list error. \n", __LINE__);
        return false;
    }
    void unlockList() { SetEvent(listLock); }
    std::shared_ptr<CutterEntry> find(int channel) {
        for (auto& e : list)
            if (e->channel == channel) return e;
        return nullptr;
    }
    // Unlinks the entry and wakes a ZKVPB_Stop waiting for it. Under the list lock.
    void remove(const std::shared_ptr<CutterEntry>& entry) {
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
        entry->removed = true;
        SetEvent(entry->hRemoveEvent);
    }
};

namespace {

std::shared_ptr<CutterCore> coreOf(CZKVPB& engine) {
    std::lock_guard guard(engine.cutterMutex);
    if (!engine.cutter) engine.cutter = std::make_shared<CutterCore>();
    return engine.cutter;
}

// Opens the source and fills the entry; the add's result (1, or -1 / -2 / -12 / -13).
int scanSource(CutterEntry& e) {
    const tagZKVPB_Cutter& c = e.block;
    const std::string source(c.ZKVFile, strnlen(c.ZKVFile, sizeof c.ZKVFile));
    FILE* f = std::fopen(source.c_str(), "rb");
    if (!f) {
        vm_log_error("[ZKVPB] VideoCutter: cannot open %s. \n", source.c_str());
        return -1;
    }
    e.data = f;
    uint8_t head[512];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::string why;
    auto fileHead = checkZkvFileHead(std::span<const uint8_t>(head, got), &why);
    if (!fileHead) {
        vm_log_warning("???#%d ZKVPB CH%d: error, result=%d. %s\n", __LINE__, e.channel, -1, why.c_str());
        return -1;
    }
    e.header = fileHead->header;
    e.streamClass = fileHead->streamClass;
    if (e.header.frameCount == 0) {
        vm_log_warning("???#%d ZKVPB CH%d: no frame count in %s. \n", __LINE__, e.channel, source.c_str());
        return -2;
    }
    const size_t dot = source.rfind('.');
    const std::string indexPath = (dot == std::string::npos ? source : source.substr(0, dot)) + ".idx";
    e.index = std::fopen(indexPath.c_str(), "rb");
    if (!e.index) {
        vm_log_warning("???#%d ZKVPB CH%d: no index %s. \n", __LINE__, e.channel, indexPath.c_str());
        return -2;
    }
    e.records = std::make_unique<IndexReader>(e.index);
    e.packets = std::make_unique<PacketReader>(e.data);
    ZkvIndexRecord last;
    if (!e.records->read(e.header.frameCount, last) || last.number != e.header.frameCount) {
        vm_log_warning("???#%d ZKVPB CH%d: the index does not end at frame %u. \n", __LINE__, e.channel,
                       e.header.frameCount);
        return -2;
    }
    e.recordCount = e.header.frameCount;

    // Channels: a number below 1 stands for the recording's own channel.
    const std::string text = c.channels ? c.channels : "";
    for (size_t at = 0; at < text.size();) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const int n = std::atoi(part.c_str());
        if (n < 1) {
            e.firstChannel = e.header.channel.value_or(0);
            if (e.firstChannel > 0) e.selected[e.firstChannel] = true;
        } else if (n < kChannels) {
            if (!e.firstChannel) e.firstChannel = n;
            e.selected[n] = true;
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (text.empty()) e.selected[0] = true;
    e.selected[0] = true;  // frames without a channel go to every output

    // One pass over the index: each channel's first and last key frames and its kinds.
    bool startFound = false;
    int audioKinds[kChannels] = {};
    for (uint32_t n = 1; n <= e.recordCount; ++n) {
        ZkvIndexRecord r;
        if (!e.records->read(n, r)) {
            vm_log_warning("???#%d ZKVPB CH%d: index read error at %u. \n", __LINE__, e.channel, n);
            return -2;
        }
        const int ch = r.channel < kChannels ? r.channel : 0;
        if (isAudioType(r.typeCode)) {
            if (!audioKinds[ch]) audioKinds[ch] = audioKindOfType(r.typeCode);
            continue;
        }
        if (!isKeyType(r.typeCode)) continue;
        if (!e.firstKey[ch]) e.firstKey[ch] = n;
        e.lastKey[ch] = n;
        if (!startFound && (e.selected[ch] || e.streamClass == 3)) {
            e.position = n;
            startFound = true;
        }
    }
    if (!startFound) {
        vm_log_warning("???#%d ZKVPB: fail on GetFilePosBySearchNextI(). \n", __LINE__);
        return -2;
    }

    // The outputs: "%s_CH%d.%s" for a channel, OutFile itself for frames without one.
    const std::string out(c.OutFile, strnlen(c.OutFile, sizeof c.OutFile));
    const size_t outDot = out.rfind('.');
    const std::string stem = out.substr(0, outDot), extension = out.substr(outDot + 1);
    bool any = false;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!e.selected[ch] || !e.firstKey[ch]) continue;
        ZkvIndexRecord r;
        ZkvPacketHeader h;
        const uint8_t* frame = nullptr;
        if (!e.records->read(e.firstKey[ch], r) || e.packets->read(r.offset, h, frame) != 1) {
            vm_log_warning("!!!!read headerdwReadBytes < StreamPacketHeader.dwStreamSize. \n");
            return -1;
        }
        size_t at = 0;
        const int found = findFirstUnit(h.kind, frame, h.length, &at);
        if (found != 1) return found;
        CutterOutput& o = e.outputs[ch];
        char name[600];
        if (ch == 0) std::snprintf(name, sizeof name, "%s", out.c_str());
        else std::snprintf(name, sizeof name, "%s_CH%d.%s", stem.c_str(), ch, extension.c_str());
        o.path = name;
        o.videoKind = h.kind == kZkvKindMpeg4First ? int(kZkvKindMpeg4) : int(h.kind);
        // A sound track only where sound will arrive: the channel's own, or sound without a
        // channel, which goes to every output. An empty track would hold the muxer's
        // interleaving (and every write error) until the file is closed.
        o.audioKind = audioKinds[ch] ? audioKinds[ch] : audioKinds[0];
        o.firstUnit.assign(frame + at, frame + h.length);
        if (checkFirstUnit(o.videoKind, o.firstUnit.data(), o.firstUnit.size(), o.path) != 1) return -2;
        any = true;
    }
    if (!any) {
        vm_log_warning("???#%d ZKVPB CH%d: no key frame of the chosen channels. \n", __LINE__, e.channel);
        return -2;
    }

    // The window, as UTC seconds of the frames' dates.
    if (c.Time[0][0] && c.Time[1][0]) {
        SYSTEMTIMERec t[2];
        for (int k = 0; k < 2; ++k) {
            int y, mo, d, h, mi, s;
            if (std::sscanf(c.Time[k], "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s) != 6) {
                vm_log_warning("???#%d ZKVPB CH%d: bad cut time \"%.128s\". \n", __LINE__, e.channel, c.Time[k]);
                return -1;
            }
            t[k].wYear = int16_t(y), t[k].wMonth = int16_t(mo), t[k].wDay = int16_t(d);
            t[k].wHour = int16_t(h), t[k].wMinute = int16_t(mi), t[k].wSecond = int16_t(s);
        }
        e.windowStart = ZKV_SystemTimeToUTC(&t[0]);
        e.windowEnd = ZKV_SystemTimeToUTC(&t[1]);
        e.windowStartMs = e.windowStart * 1000;
        e.windowEndMs = e.windowEnd * 1000;
    }
    return 1;
}

// The cut's end: every output finished, "END" or "CLOSE_FAIL", and the entry left for removal.
void finishCut(CutterEntry& e) {
    compat::sleepMs(5);
    const bool closed = e.closeAll();
    e.send(ZKVPB_CALL_CUTTER_NOTIFY, closed ? "Status=END\n" : "Status=CLOSE_FAIL\n");
    e.done = true;
    e.state = kStopRequested;
}

enum class Step { Next, EndThread };

// One frame of a cut. Under the list lock.
Step cutOneFrame(CutterCore& core, const std::shared_ptr<CutterEntry>& entry) {
    CutterEntry& e = *entry;
    if (!e.started) {
        e.started = true;
        e.outKind = outputKindOf(e.block.OutFile);
        const std::string out(e.block.OutFile, strnlen(e.block.OutFile, sizeof e.block.OutFile));
        const size_t slash = out.rfind('/');
        e.outDir = slash == std::string::npos ? "." : out.substr(0, slash);
    }
    if (e.position > e.recordCount) {
        finishCut(e);
        return Step::Next;
    }
    ZkvIndexRecord r;
    ZkvPacketHeader h;
    const uint8_t* frame = nullptr;
    if (!e.records->read(e.position, r) || e.packets->read(r.offset, h, frame) != 1) {
        // The source ends before its index does: what was cut so far is kept.
        const bool marked = e.position > e.header.frameCount;
        vm_log("ZKVPB CH%d: GetCallError %s. \n", e.channel,
               marked ? "ZKVPB_CALL_END_OF_STREAM" : "ZKVPB_CALL_BREAK_FILE");
        e.state = kExhausted;
        e.send(marked ? ZKVPB_CALL_END_OF_STREAM : ZKVPB_CALL_BREAK_FILE, nullptr);
        finishCut(e);
        return Step::Next;
    }
    const uint32_t position = e.position++;
    const bool last = position >= e.recordCount;
    const bool video = h.isVideo();
    const int ch = (h.flags & kPkChannel) && h.channel < kChannels ? h.channel : 0;

    // The frame's date is the cut's current time; frames outside the window are passed over.
    const int64_t seconds = h.date1900 ? int64_t(h.date1900) - int64_t(kSeconds1900To1970) : 0;
    const int64_t timeMs = seconds * 1000 + h.milliseconds.value_or(0);
    const bool windowed = e.windowStartMs || e.windowEndMs;
    bool pass = windowed && (timeMs < e.windowStartMs || timeMs >= e.windowEndMs);
    if (!e.selected[ch]) pass = true;

    if (!pass && !video) {
        if (!e.audioAnnounced) {
            e.audioAnnounced = true;
            e.send(ZKVPB_CALL_NOTIFY, "Status=get_audio\n");
        }
        if (!e.audioOn) pass = true;
    }
    uint16_t width = h.width, height = h.height;
    if (!pass && video) {
        if (!width || !height) {
            int w = 0, hh = 0;
            const bool coded = h.kind == kZkvKindH264 || h.kind == kZkvKindH265;
            // Parameter sets come with key frames (not always each one): a predicted frame, or a
            // key frame without them, keeps the size known so far.
            const bool known = e.prevW[ch] && e.prevH[ch];
            const bool ask = coded && (isKeyType(r.typeCode) || !known);
            if (ask && GetDimensionFromBitstream(h.kind, frame, int(h.length), &w, &hh) == 1 && w > 0 && hh > 0 &&
                w <= 0xFFFF && hh <= 0xFFFF) {
                width = uint16_t(w), height = uint16_t(hh);
            } else if (coded) {
                if (!known && !e.sizeErrorLogged) {
                    e.sizeErrorLogged = true;
                    vm_log_warning("!!! CUTTER:GetDimensionFromBitstream error!!!\n");
                }
            } else {
                vm_log_warning(
                    "!!! CUTTER:no w/h in file header, run-time get dimension for %s is not supported yet!!!\n",
                    h.kind == kZkvKindMjpeg ? "mjpeg" : "mpeg4");
                pass = true;
            }
            if (!width || !height) {
                width = e.prevW[ch], height = e.prevH[ch];
                if (!width || !height) {
                    if (!e.noSizeLogged) {
                        e.noSizeLogged = true;
                        vm_log_warning("!!! CUTTER:P frame, cannot find w/h in pCCHStream->m_PrevW!!!\n");
                    }
                    pass = true;
                }
            }
        }
        e.prevW[ch] = width, e.prevH[ch] = height;
    }

    if (!pass) {
        const int flags = video && isKeyType(r.typeCode) ? int(kZkvTypeKey) : 0;
        const int kind = h.kind == kZkvKindMpeg4First ? int(kZkvKindMpeg4) : int(h.kind);
        int result = 0;
        bool wrote = false;
        for (int o = 0; o < kChannels; ++o) {
            // A frame goes to its channel's output; one without channel to every output.
            if (ch != 0 && o != ch) continue;
            CutterOutput& out = e.outputs[o];
            if (out.path.empty()) continue;
            if (!video && kind != out.audioKind) continue;
            if (!out.open) {
                // A file begins at a key frame of its channel.
                if (!video || !flags) continue;
                const int opened = out.openWith(e.block.MaxSingleFile);
                if (opened != 1) {
                    result = opened;
                    break;
                }
            }
            result = ZKVPB_Converter_WriteFrame(&out.ctx, frame, int(h.length), kind, h.timestamp, width, height, flags);
            if (result != 1 && result != 2 && result != 0) break;
            wrote = wrote || result != 0;
            if (result == 2) break;
        }
        if (result < 0) {
            vm_log("WriteFrame return %d!!\n", result);
            e.outputs[ch].close();
            e.done = true;
            e.send(ZKVPB_CALL_CUTTER_NOTIFY, "Status=FAIL\n");
            core.remove(entry);
            return Step::EndThread;
        }
        int percent = 0;
        if (windowed) {
            percent = e.windowEnd == e.windowStart ? 0 : int((seconds - e.windowStart) * 100 / (e.windowEnd - e.windowStart));
        } else {
            percent = int(uint64_t(position) * 100 / e.recordCount);
        }
        percent = std::clamp(percent, 0, 100);
        char text[64];
        if (result == 2) {
            std::snprintf(text, sizeof text, "Status=FILE_CUT\nPercent=%d\n", percent);
            e.send(ZKVPB_CALL_CUTTER_NOTIFY, text);
            e.lastPercent = percent;
        } else if (wrote && percent != e.lastPercent) {
            std::snprintf(text, sizeof text, "Status=NORMAL\nPercent=%d\n", percent);
            e.send(ZKVPB_CALL_CUTTER_NOTIFY, text);
            e.lastPercent = percent;
        }
        if (wrote && ZKV_CheckDiskSpace(e.outDir.c_str(), uint32_t(e.block.MinDisk)) != 1) {
            e.done = true;
            e.send(ZKVPB_CALL_CUTTER_NOTIFY, "Status=DISK_FULL\n");
            e.outputs[ch].close();
            core.remove(entry);
            return Step::EndThread;
        }
    }
    if (last) finishCut(e);
    return Step::Next;
}

void readerLoop(const std::shared_ptr<CutterCore>& core) {
    CReaderThread& t = core->reader;
    for (;;) {
        if (!core->lockList(t.m_hCloseEvent)) {
            if (WaitForSingleObject(t.m_hCloseEvent, 0) == WAIT_OBJECT_0)
                vm_log("ZKVPB: CReaderThread get m_hCloseEvent, exit. \n");
            return;
        }
        if (WaitForSingleObject(core->closeEvent, 0) == WAIT_OBJECT_0) {
            core->unlockList();
            return;
        }
        if (core->list.empty()) {
            vm_log("~Reader thread for slot %d exit!\n", ZKVPB::kCutterChannel);
            core->unlockList();
            return;
        }
        bool removed = false;
        for (const auto& entry : std::vector(core->list)) {
            if (entry->state != kStopRequested) continue;
            vm_log("Trying to stop Reader thread for slot %d!\n", entry->channel);
            if (!entry->done) {
                entry->closeAll();
                entry->send(ZKVPB_CALL_CUTTER_NOTIFY, "Status=FAIL\n");
            }
            core->remove(entry);
            removed = true;
        }
        if (removed) {
            core->unlockList();
            vm_log("~CT process stopped!!\n");
            compat::sleepMs(1);
            continue;
        }
        for (const auto& entry : std::vector(core->list)) {
            if (cutOneFrame(*core, entry) == Step::EndThread) {
                core->unlockList();
                return;
            }
        }
        core->unlockList();
        compat::sleepMs(1);
    }
}

// Starts the reader thread unless it runs; false when it did not start.
bool startReader(const std::shared_ptr<CutterCore>& core) {
    CReaderThread& t = core->reader;
    if (WaitForSingleObject(t.m_hExitEvent, 0) != WAIT_OBJECT_0) return true;  // running
    if (t.thread_.joinable()) t.thread_.join();
    ResetEvent(t.m_hExitEvent);
    ResetEvent(t.m_hCloseEvent);
    HANDLE started = CreateEvent(nullptr, true, false, nullptr);
    try {
        t.thread_ = std::thread([core, started] {
            vm_log("[PB]Reader_Thread Enter\n");
            SetEvent(started);
            readerLoop(core);
            vm_log("[PB]Reader_Thread Leave\n");
            SetEvent(core->reader.m_hExitEvent);
        });
    } catch (const std::system_error&) {
        vm_log_warning("???#%d ZKV: m_hReader_Thread %#x create is error. \n", __LINE__, 0u);
        SetEvent(t.m_hExitEvent);
        CloseHandle(started);
        return false;
    }
    const bool ok = WaitForSingleObject(started, kReaderStartMs) == WAIT_OBJECT_0;
    CloseHandle(started);
    vm_log("ZKV: m_hReader_Thread create. \n");
    return ok;
}

}  // namespace

int ZKVPB_VideoCutter(ZKVPB_HANDLE* handle, const tagZKVPB_Cutter* cutter) {
    CZKVPB* engine = handle ? handle->engine : nullptr;
    if (!engine || !cutter || !cutter->ZKVFile[0] || cutter->MinDisk < 1 ||
        (cutter->Time[0][0] && !cutter->Time[1][0])) {
        vm_log_warning("[ZKVPB] param error! ");
        return -1;
    }
    // A longer channel text cannot be held whole; it is refused rather than cut mid-number.
    if (cutter->channels && strnlen(cutter->channels, kChannelTextMax + 1) > kChannelTextMax) {
        vm_log_warning("[ZKVPB] channel text longer than %d characters. \n", int(kChannelTextMax));
        return -1;
    }
    // Only MOV and MP4 have a writer; a recording copy or AVI would end without a file.
    const int kind = outputKindOf(cutter->OutFile);
    if (kind == kOutNone) {
        vm_log_warning("[ZKVPB] Output format only support zkv, avi, mov or mp4!!\n");
        return -2;
    }
    if (kind != kOutMov && kind != kOutMp4) {
        vm_log_warning("[ZKVPB] VideoCutter: no writer for %.260s, only mov or mp4. \n", cutter->OutFile);
        return -2;
    }
    auto core = coreOf(*engine);
    std::lock_guard serial(core->addLock);
    const int channel = ZKVPB::kCutterChannel;
    if (!core->lockList()) return -1;
    const bool taken = core->find(channel) != nullptr || core->list.size() >= size_t(ZKVPB::kCutterChannels);
    core->unlockList();
    if (taken) {
        vm_log_warning("???#%d ZKVPB CH%d: Add, error. \n", __LINE__, channel);
        return 0;
    }
    auto entry = std::make_shared<CutterEntry>();
    entry->channel = channel;
    entry->block = *cutter;  // its channel text is read by the scan only, and not kept
    entry->message = engine->init.messageCallback;
    entry->user = engine->init.user;
    entry->audioOn = true;
    vm_log("ZKVPB CH%d: Add, audio on. \n", channel);
    const int result = scanSource(*entry);
    entry->block.channels = nullptr;
    if (result != 1) return result;
    if (!core->lockList()) return -1;
    core->list.push_back(entry);
    core->unlockList();
    if (!startReader(core)) {
        if (core->lockList()) {
            core->remove(entry);
            core->unlockList();
        }
        return 0;
    }
    return 1;
}

int ZKVPB_Stop(ZKVPB_HANDLE* handle, int channel) {
    CZKVPB* engine = handle ? handle->engine : nullptr;
    if (!engine || channel < 1 || channel > ZKVPB::kCutterChannels) return 0;
    std::shared_ptr<CutterCore> core;
    {
        std::lock_guard guard(engine->cutterMutex);
        core = engine->cutter;
    }
    if (!core || !core->lockList()) return 0;
    std::shared_ptr<CutterEntry> entry = core->find(channel);
    if (entry) entry->state = kStopRequested;
    core->unlockList();
    if (!entry) return 0;
    HANDLE events[2] = {core->closeEvent, entry->hRemoveEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, false, kListLockMs);
    if (woke == WAIT_OBJECT_0 + 1 || entry->removed) return 1;
    if (woke == WAIT_TIMEOUT)
        vm_log_warning("???#%d ZKVPB: Wait hRemoveEvent, TimeOut \n", __LINE__);
    else if (woke != WAIT_OBJECT_0)
        vm_log_warning("???#%d ZKVPB: Wait hRemoveEvent, Failed \n", __LINE__);
    return 0;
}

bool cutterBusy(CZKVPB& engine) {
    std::lock_guard guard(engine.cutterMutex);
    return engine.cutter && WaitForSingleObject(engine.cutter->reader.m_hExitEvent, 0) != WAIT_OBJECT_0;
}

void cutterShutdown(CZKVPB& engine) {
    std::shared_ptr<CutterCore> core;
    {
        std::lock_guard guard(engine.cutterMutex);
        core.swap(engine.cutter);
    }
    if (!core) return;
    SetEvent(core->closeEvent);
    CReaderThread& t = core->reader;
    SetEvent(t.m_hCloseEvent);
    if (t.thread_.joinable()) {
        if (WaitForSingleObject(t.m_hExitEvent, kReaderEndMs) == WAIT_OBJECT_0) {
            t.thread_.join();
        } else {
            // The thread keeps the core alive and leaves at its next pass.
            vm_log_warning("???#%d ZKVPB: end m_hReader_Thread failed!! ret=%d errno=%d.\n", __LINE__, -1, ETIMEDOUT);
            t.thread_.detach();
        }
    }
    if (WaitForSingleObject(core->listLock, kListLockMs) == WAIT_OBJECT_0) {
        for (const auto& entry : std::vector(core->list)) core->remove(entry);
        core->unlockList();
    }
}
