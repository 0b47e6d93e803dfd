// The three decoder families of the playback engine, each opening and closing its contexts
// under its own named process-wide lock.
#include <mutex>

#include "compat/Log.h"
#include "decode/PlaybackInternal.h"
#include "decode/playback_codecs.h"

namespace decode {

HANDLE openFamilyLock(const char* name) {
    // Open and create are one step, or two threads could both miss the name and make two.
    static std::mutex creating;
    std::lock_guard lock(creating);
    HANDLE h = OpenEvent(0, 0, name);
    // This handle is the caller's own reference. The event is created signalled and auto-reset, so
    // the first waiter passes and the rest block until SetEvent.
    if (h) return h;
    // The creator's reference is never closed: the lock lives as long as the process.
    HANDLE made = CreateEvent(nullptr, 0, 1, name);
    // Opening the name again gives the caller a second handle. Handing out `made` itself would let
    // the caller's CloseHandle drop the reference that keeps the event alive.
    return made ? OpenEvent(0, 0, name) : nullptr;
}

DecodeStart findDecodeStart(const uint8_t* data, int length, bool h265) {
    DecodeStart start;
    if (!data) return start;
    // The loop reads p[0] to p[7], so a start code with fewer than four bytes after it is never
    // considered, and data shorter than 8 bytes gives -1.
    for (int i = 0; i + 8 <= length; ++i) {
        const uint8_t* p = data + i;
        if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1) continue;
        const uint8_t header = p[4];
        // For H.264 only unit types 30 and 31 are refused: 0x67 & 0x1E is 0x06 and passes, 0x7E &
        // 0x1E is 0x1E and does not. For H.265 the whole byte must match, so a unit with header
        // 0x26 is skipped and the search goes on.
        const bool wanted = h265 ? (header == 0x40 || header == 0x02) : (header & 0x1E) != 0x1E;
        if (!wanted || (p[5] == 0 && p[6] == 0 && p[7] == 0)) continue;
        start.offset = i;
        start.parameterSets = h265 ? header == 0x40 : (header & 0x1F) == 7;
        return start;
    }
    return start;
}

}  // namespace decode

namespace {

// Holds a family's lock for a scope when it can be had within the time-out.
class FamilyLock {
public:
    FamilyLock(const char* name, DWORD timeoutMs) : handle_(decode::openFamilyLock(name)) {
        // A successful wait also resets the event, which shuts out other threads. A time-out
        // leaves held_ false.
        held_ = handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
    }
    ~FamilyLock() {
        // Signal only after a successful wait: setting the event without holding it would let a
        // second thread in beside the real holder.
        if (held_) SetEvent(handle_);
        if (handle_) CloseHandle(handle_);
    }
    // A copy would signal and close the same handle twice.
    FamilyLock(const FamilyLock&) = delete;
    FamilyLock& operator=(const FamilyLock&) = delete;
    bool held() const { return held_; }

private:
    HANDLE handle_;
    bool held_ = false;
};

int openUnder(const char* name, DWORD timeoutMs, PB_DecoderContext& ctx, int type) {
    FamilyLock lock(name, timeoutMs);
    if (!lock.held()) return 0;  // no open context: its decodes answer -1
    return PB_Decoder_Init(&ctx, type, 2);
}

void freeUnder(const char* name, DWORD timeoutMs, PB_DecoderContext& ctx) {
    FamilyLock lock(name, timeoutMs);
    if (lock.held()) PB_Decoder_Free(&ctx);
}

int decodeKind(PB_DecoderContext& ctx, int kind, const uint8_t* data, unsigned long length, uint8_t* output,
               int wantedWidth, int wantedHeight, uint16_t* sw, uint16_t* sh, uint16_t* ow, uint16_t* oh,
               uint32_t flagsWord) {
    // The flags word carries two separate bytes: 0x0110 passes 0x10 before the size pointers and
    // 0x01 as the last argument. Bits 16 and up are dropped.
    return PB_Decoder_Decode(&ctx, PB_Decoder_FormatOfKind(kind), data, length, wantedWidth, wantedHeight,
                             static_cast<uint8_t>(flagsWord & 0xFF), sw, sh, ow, oh, output,
                             static_cast<uint8_t>((flagsWord >> 8) & 0xFF));
}

template <class T> int deleteDecoder(T** decoder) {
    // The caller's pointer is cleared after deletion, so a repeated call ends here with 0 instead
    // of deleting twice.
    if (!decoder || !*decoder) return 0;
    delete *decoder;
    *decoder = nullptr;
    return 1;
}

}  // namespace

CJPEGDecoder::CJPEGDecoder() { openUnder(decode::kJpegLockName, decode::kJpegLockTimeoutMs, m_ctx, 3); }

CJPEGDecoder::~CJPEGDecoder() { freeUnder(decode::kJpegLockName, decode::kJpegLockTimeoutMs, m_ctx); }

int CJPEGDecoder::Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
                         int wantedHeight, uint16_t* sw, uint16_t* sh, uint16_t* ow, uint16_t* oh, uint32_t flagsWord) {
    // No family lock is taken here, so JPEG decodes of different objects can overlap.
    return decodeKind(m_ctx, kind, data, length, output, wantedWidth, wantedHeight, sw, sh, ow, oh, flagsWord);
}

int DeleteJPEGDecoder(CJPEGDecoder** decoder) {
    // The helper's result is dropped: this function answers 1 even for a null pointer, unlike the
    // other two delete functions.
    deleteDecoder(decoder);
    return 1;
}

CH264Decoder::CH264Decoder(bool h265) : m_h265(h265) {
    vm_log("PB_Decoder_Init() init %s!\n", h265 ? "H265" : "H264");
    // H.264 and H.265 objects share one lock, so their opens and closes take turns with each
    // other.
    m_openResult = openUnder(decode::kH264LockName, decode::kH264LockTimeoutMs, m_ctx, h265 ? 4 : 2);
    if (m_openResult <= 0) vm_log_warning("PB_Decoder_Init() return %d !!!!!!!!!!!!\n", m_openResult);
}

CH264Decoder::~CH264Decoder() { freeUnder(decode::kH264LockName, decode::kH264LockTimeoutMs, m_ctx); }

int CH264Decoder::Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
                         int wantedHeight, uint16_t* sw, uint16_t* sh, uint16_t* ow, uint16_t* oh, uint32_t flagsWord) {
    if (!data || !output) return 0;
    // Without the clamp a length above 0x7FFFFFFF could turn negative and the search would find
    // nothing. Only the search is limited; the decode call gets the full remaining length.
    const int len = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    decode::DecodeStart start = decode::findDecodeStart(data, len, m_h265);
    // Parameter sets open the gate for later frames too: a first frame starting with 0x41 gives
    // -12, but after one starting with 0x67 it is decoded.
    if (start.offset >= 0 && start.parameterSets) m_started = true;
    if (start.offset < 0 || !m_started) return -12;
    // Bytes before the start are cut off: 1000 bytes with the start at 6 pass on 994.
    return decodeKind(m_ctx, kind, data + start.offset, length - static_cast<unsigned long>(start.offset), output,
                      wantedWidth, wantedHeight, sw, sh, ow, oh, flagsWord);
}

int CreateH264Decoder(CH264Decoder** decoder, int h265) {
    // The caller's pointer must be null beforehand, so a live decoder is never overwritten.
    if (!decoder || *decoder) return 0;
    *decoder = new CH264Decoder(h265 != 0);
    return 1;
}

int DeleteH264Decoder(CH264Decoder** decoder) { return deleteDecoder(decoder); }

CMPEG4Decoder::CMPEG4Decoder() { openUnder(decode::kMpeg4LockName, decode::kMpeg4LockTimeoutMs, m_ctx, 1); }

CMPEG4Decoder::~CMPEG4Decoder() { freeUnder(decode::kMpeg4LockName, decode::kMpeg4LockTimeoutMs, m_ctx); }

int CMPEG4Decoder::Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
                          int wantedHeight, uint16_t* sw, uint16_t* sh, uint16_t* ow, uint16_t* oh, uint32_t flagsWord) {
    // MPEG-4 decodes of every object take turns.
    FamilyLock lock(decode::kMpeg4LockName, decode::kMpeg4LockTimeoutMs);
    // Opens and closes use this same lock, so a decode can wait for them as well; after 15000 ms
    // without it the codec is not called.
    if (!lock.held()) return 0;
    return decodeKind(m_ctx, kind, data, length, output, wantedWidth, wantedHeight, sw, sh, ow, oh, flagsWord);
}

int CreateMPEG4Decoder(CMPEG4Decoder** decoder) {
    if (!decoder || *decoder) return 0;
    *decoder = new CMPEG4Decoder();
    return 1;
}

int DeleteMPEG4Decoder(CMPEG4Decoder** decoder) { return deleteDecoder(decoder); }
