// Arbitrary bytes as a live frame's status, the device's live record, its entry and the view:
// the status is read without a fault, and the same frame again asks for no refresh (apart from
// the layout line, which follows the layout the caller has not applied here).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "live/client/frame_record.h"
#include "live/view/StatusRules.h"

namespace {

// Hands out the input front to back, so the order of the calls is the input layout: a read added
// or moved shifts the meaning of each later byte in saved inputs.
struct Reader {
    const uint8_t* data;
    size_t size;
    // Takes what is left, up to n bytes, and zeroes the remainder, so short input never fails:
    // with 3 bytes left and n = 8, 3 are copied and 5 cleared.
    void fill(void* to, size_t n) {
        const size_t k = n < size ? n : size;
        std::memcpy(to, data, k);
        std::memset(static_cast<uint8_t*>(to) + k, 0, n - k);
        data += k;
        size -= k;
    }
    uint8_t byte() {
        uint8_t b = 0;
        fill(&b, 1);
        return b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ZKV::_tagZKV_BITSTREAM_PROPERTIES frame;
    in.fill(&frame, sizeof frame);
    // The raw fill also wrote these pointers; they are cleared because arbitrary bytes would make
    // wild addresses.
    frame.pData = nullptr;
    frame.pLink1 = frame.pLink2 = nullptr;

    auto record = std::make_unique<app::_tagZKV_LiveCH>();
    std::memset(record.get(), 0, sizeof *record);
    in.fill(record->channelList, sizeof record->channelList);  // texts of an earlier frame, unterminated too
    in.fill(record->vlossList, sizeof record->vlossList);
    // Ends both texts at 255 characters at most, whatever bytes the input put there.
    record->channelList[255] = record->vlossList[255] = '\0';
    record->swipeCount = in.byte();
    record->quality = in.byte();
    record->bVlossShown = in.byte() & 1;

    liveview::StatusEntry entry;
    const uint8_t families[] = {0, 39, 90, 98, 0xFD};
    entry.webServerID = families[in.byte() % 5];
    // 0xFD in the byte table only marks the lite family and is swapped for the real constant here.
    if (entry.webServerID == 0xFD) entry.webServerID = liveview::kLiteServerFamily;
    entry.isDVRServer = in.byte() & 1;
    entry.isLoginMode = in.byte() % 3;
    entry.userLevelID = in.byte() % 4;
    entry.cgiAction = in.byte() & 3;
    entry.bHybridDVR = in.byte() & 1;
    entry.avOption = in.byte() & 1 ? 3 : 1;
    entry.isNeedDisplayOSD = in.byte() & 1;
    entry.videoSupportCH = in.byte();

    liveview::StatusView view;
    liveview::StatusSubSlot slots[4];
    // Gives -1 to 4: a byte of 0 becomes -1 and 5 becomes 4.
    view.index = int(in.byte() % 6) - 1;
    view.hasTile = in.byte() & 1;
    view.tileSingleLevel1 = in.byte() & 1;
    view.displayMode = in.byte() % 37;
    view.infoPanelShow = in.byte() & 1;
    view.curSingleIndex = int(in.byte() % 6) - 1;
    // An odd byte gives 900, an even one 2600.
    view.thirdPanel = in.byte() & 1 ? 900 : 2600;
    view.thirdPanelMode = in.byte() % 3;
    view.ptzPermit = in.byte() & 1;
    in.fill(&view.displayCHMask, sizeof view.displayCHMask);
    for (auto& s : slots) {
        s.slot = in.byte();
        s.subCH = in.byte();
    }
    // The view borrows this local array, which outlives both calls below.
    view.subSlots = slots;
    view.subSlotCount = 4;

    // This result is dropped: the call brings the record up to date with the frame, so the second
    // call has nothing new to report.
    liveview::interpretStatus(frame, *record, entry, view);
    const liveview::StatusOutcome again = liveview::interpretStatus(frame, *record, entry, view);
    if (again.posts & ~uint32_t(liveview::kRefreshLiveSubChannel)) std::abort();
    if (again.marksChanged || again.frameCtrlChanged) std::abort();
    // Each text must hold a terminator within its first 256 bytes after both calls.
    for (const char* t : {record->channelList, record->vlossList, record->covertList, record->blockedList,
                          record->alarmOutList, record->cameraAlarmOutList, record->liveText})
        if (!std::memchr(t, 0, 256)) std::abort();
    return 0;
}
