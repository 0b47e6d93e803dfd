// Arbitrary bytes into the tunnel library's readers of outside bytes: cloud replies (HTTP and
// the answer of every request kind), rendezvous control records, and the tunnel-record stream
// read directly (UDT) and through relay chunks. Each must stay inside its buffers and end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NATT-Lib/NATTWire.h"

using namespace natt;

namespace {

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool readExact(uint8_t* buffer, size_t length) override {
        if (length > size_ - at_) return false;
        std::memcpy(buffer, data_ + at_, length);
        at_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class CountingSink final : public RecordSink {
public:
    void onData(int32_t, const uint8_t* payload, int32_t length) override {
        if (length < 1 || length > kRecordPayloadMax) std::abort();
        bytes += static_cast<size_t>(payload[0]) + static_cast<size_t>(payload[length - 1]);  // touch both ends
    }
    void onClose(int32_t) override {}
    bool keepGoing() override { return ++records < 100000; }
    size_t bytes = 0;
    int records = 0;
};

void onStatus(void* context, const RelayStatus& status) {
    if (std::strlen(status.account) > 32) std::abort();
    ++*static_cast<int*>(context);
}

void fuzzCloud(std::string_view reply, int kind) {
    std::string_view body;
    const int r = httpReplyBody(reply, body);
    if (r != 1) body = reply;  // the answer readers must cope with anything
    CloudQuery q;
    q.clientNameBase = "Talmiro";
    CloudFields f;
    copyText(f.peerUUID, "PEER");
    applyCloudAnswer(kind, body, q, f);
    if (f.hostCount > kCloudHostMax) std::abort();
    if (std::strlen(f.rendezvousServerURL) >= sizeof f.rendezvousServerURL) std::abort();
    relayAnswerResult(reply.substr(0, 2));
}

void fuzzControl(const uint8_t* data, size_t size) {
    // As the control thread reads: a type, then the rest of a record of a known size.
    size_t at = 0;
    while (size - at >= 4) {
        const size_t recordSize = controlRecordSize(readLE32(data + at));
        if (recordSize == 0) return;  // the channel closes
        if (size - at < recordSize) return;
        ControlAnswer answer;
        if (parseControlAnswer(data + at, recordSize, answer) && answer.text.size() > 64) std::abort();
        at += recordSize;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 28;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    fuzzCloud(std::string_view(reinterpret_cast<const char*>(rest), restSize), kind);
    fuzzControl(rest, restSize);
    {
        MemorySource source(rest, restSize);
        CountingSink sink;
        dispatchRecords(source, sink);
    }
    {
        MemorySource raw(rest, restSize);
        int statuses = 0;
        RelayChunkReader chunks(raw, onStatus, &statuses);
        CountingSink sink;
        dispatchRecords(chunks, sink);
        if (chunks.counter < 0) std::abort();
    }
    return 0;
}
