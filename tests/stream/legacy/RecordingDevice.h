// A legacy device for the RS-485 and CGI emulation tests: it answers block reads from byte
// blocks by option and records every request path, body and block write.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stream/legacy/KorvelConfig.h"
#include "stream/legacy/KorvelDevice.h"
#include "stream/legacy/KorvelSerial.h"

namespace testsupport {

class RecordingDevice : public KorvelDevice {
public:
    struct Request {
        std::string path;
        std::vector<uint8_t> body;
    };
    struct Write {
        int option;
        std::vector<uint8_t> record;
    };

    RecordingDevice() {
        std::strcpy(state.sessionId, "S1");
        std::strcpy(state.firmwareVersion, "1046");
    }

    tagStreamSession* session() override { return connected ? &state : nullptr; }
    int streamFormat() const override { return 3; }
    int HttpRequest(const char* path, const uint8_t* body, int bodyLength, uint8_t*, int, int* replyLength, int,
                    int) override {
        requests.push_back({path, std::vector<uint8_t>(body, body + (body != nullptr ? bodyLength : 0))});
        if (replyLength != nullptr) *replyLength = 0;
        return httpResult;
    }
    // As the stream does: a reply longer than the buffer is not copied, yet the read succeeds.
    int SendControlCGI(int option, uint8_t* buffer, int* length) override {
        reads.push_back(option);
        const auto block = blocks.find(option);
        if (block == blocks.end()) return 0;
        if (static_cast<int>(block->second.size()) <= *length) {
            std::copy(block->second.begin(), block->second.end(), buffer);
            *length = static_cast<int>(block->second.size());
        }
        return 1;
    }
    int SetControlCGI(int option, uint8_t* record, int* length) override {
        writes.push_back({option, std::vector<uint8_t>(record, record + *length)});
        return writeResult;
    }
    const uint8_t* infReply() const override { return inf; }
    const uint8_t* systemReply() const override { return system; }
    KorvelSerial& serial() override { return serialState; }

    // The "ALL" reply assembled from per-block contents (zero where none is given).
    void SetAllReply(const std::map<KorvelBlock, std::vector<uint8_t>>& parts, size_t length = 2044) {
        std::vector<uint8_t> all(length);
        for (const auto& [block, bytes] : parts) {
            std::copy(bytes.begin(), bytes.end(), all.begin() + kKorvelBlocks[block].allOffset);
        }
        blocks[0] = all;
    }
    std::vector<int> writtenOptions() const {
        std::vector<int> options;
        for (const auto& write : writes) options.push_back(write.option);
        return options;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> list;
        for (const auto& request : requests) list.push_back(request.path);
        return list;
    }

    tagStreamSession state{};
    bool connected = true;
    int httpResult = 1;
    int writeResult = 1;
    std::map<int, std::vector<uint8_t>> blocks;
    std::vector<Request> requests;
    std::vector<int> reads;
    std::vector<Write> writes;
    uint8_t inf[44] = {};
    uint8_t system[36] = {};
    KorvelSerial serialState;
};

}  // namespace testsupport
