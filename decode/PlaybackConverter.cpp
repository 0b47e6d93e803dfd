// The playback clip converter: the shared converter over a context the caller owns, with the
// playback's rules (key frame first, 10 s gaps split, mu-law times from the samples written).
#include <cstring>
#include <string>

#include "compat/Log.h"
#include "decode/ConverterCore.h"
#include "decode/DecodeRules.h"
#include "decode/FFmpegSupport.h"
#include "decode/playback_codecs.h"

namespace {

using decode::ConverterSlot;

void copyName(char (&to)[kClipNameCapacity], const std::string& from) {
    std::strncpy(to, from.c_str(), kClipNameCapacity - 1);
    to[kClipNameCapacity - 1] = '\0';
}

int initContext(ZKVPB_ConverterContext* ctx, const uint8_t* frame, int length) {
    if (!ctx) return -1;
    if (ctx->state && ctx->state->initialised) {
        vm_log("[Converter_Init] already inited\n");
        return 1;
    }
    decode::registerPlaybackOnce();
    const size_t nameLength = strnlen(ctx->OutFile, kClipNameCapacity);
    if (nameLength == 0 || nameLength == kClipNameCapacity || ctx->nVideoType == 0 || !frame || length < 1) {
        vm_log_warning(
            "[Converter_Init] input error! pCV:%p, pCV->OutFile:%s(len:%lu), pCV->nAudioType:%d, "
            "pCV->nVideoType:%d\n",
            static_cast<void*>(ctx), nameLength == kClipNameCapacity ? "" : ctx->OutFile,
            static_cast<unsigned long>(nameLength), ctx->nAudioType, ctx->nVideoType);
        return -1;
    }
    // The audio type is not asked for here: a clip may have no sound.
    int check = decode::checkConverterOutput(ctx->OutFile, ctx->nVideoType, 1);
    if (check == -2) {
        vm_log_warning("[Converter_Init] only .mov / .mp4 is supported!!");
        return -2;
    }
    if (check != 0) return check;
    if (!ctx->state) ctx->state = new ConverterSlot(decode::kPlaybackPolicy);
    ConverterSlot& s = *ctx->state;
    s.outFile = ctx->OutFile;
    s.videoType = ctx->nVideoType;
    s.audioType = ctx->nAudioType;
    s.splitSizeMB = ctx->nSplitSizeMB;
    s.fileIndex = ctx->nFileIndex;
    if (s.fileIndex == 0) {
        // Split names are cut at the base length: one outside the name's stem would put them
        // somewhere else than the clip, so such a value stands for the stem.
        const int stem = static_cast<int>(nameLength) - 4;
        s.baseLength = (ctx->nBaseLength > 0 && ctx->nBaseLength <= stem) ? ctx->nBaseLength : stem;
    }
    int ret = decode::openConverterFile(s, frame, length);
    if (ret != 1 && s.fileIndex == 0) {
        delete ctx->state;
        ctx->state = nullptr;
    }
    ctx->audioClock = 0;
    return ret;
}

}  // namespace

void ZKVPB_Converter_LogHook(void* avClass, int level, const char* fmt, va_list args) {
    Converter_LogHook(avClass, level, fmt, args);
}

int ZKVPB_Converter_Init(ZKVPB_ConverterContext* ctx, const uint8_t* frame, int length) {
    return initContext(ctx, frame, length);
}

int ZKVPB_Converter_WriteFrame(ZKVPB_ConverterContext* ctx, const uint8_t* data, int length, int frameType,
                               uint32_t timestampMs, int width, int height, int frameFlags) {
    decode::ConverterOwner owner;
    owner.finished = [&](const std::string& name) { copyName(ctx->FinishedFile, name); };
    owner.reopen = [&](const std::string& next, const uint8_t* frame, int32_t frameLength) {
        copyName(ctx->OutFile, next);
        ctx->nFileIndex = ctx->state->fileIndex;
        return initContext(ctx, frame, frameLength);
    };
    int result = decode::writeConverterFrame(ctx ? ctx->state : nullptr, owner, data, length, frameType, timestampMs,
                                             width, height, frameFlags);
    if (ctx && ctx->state) ctx->audioClock = ctx->state->audioClock;
    return result;
}

bool ZKVPB_Converter_Close(ZKVPB_ConverterContext* ctx) {
    if (!ctx || !ctx->state) return false;
    const bool open = ctx->state->initialised;
    if (open) decode::finishConverterFile(*ctx->state);
    delete ctx->state;
    ctx->state = nullptr;
    ctx->audioClock = 0;
    return open;
}
