// Arbitrary bytes as the device-status block of an RTP header extension: the parser, the
// snapshot it updates and the frame record filled from it. Texts must stay terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "live/client/live_log.h"
#include "live/client/status_extension.h"

namespace {

void checkText(const char* text) {
    if (!std::memchr(text, 0, live::kStatusTextSize)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    live_log_init(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    live::DeviceStatusRecord record;
    live::ParserRTPExHeadOverRTSP(data, size, record, 1);
    for (const live::StatusText* t : {&record.vloss, &record.vcover, &record.record, &record.denyCh, &record.alarmOut,
                                      &record.alarmOutCamera, &record.extText})
        checkText(t->text);
    checkText(record.szChannel);
    live::BitString16(record.vloss.text);
    live::BitString32(record.record.text);
    uint8_t list[16];
    if (live::ChannelList(record.szChannel, list) > 16) std::abort();
    live::ChannelListMask(record.denyCh.text);

    uint8_t sourceFormat = 0;
    live::StatusSnapshot snapshot;
    for (bool video : {true, false}) {
        live::TakeStatusSnapshot(record, video, sourceFormat, snapshot, 1);
        ZKV::_tagZKV_BITSTREAM_PROPERTIES frame{};
        live::FillFrameStatus(snapshot, frame);
    }
    return 0;
}
