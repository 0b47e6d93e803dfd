// Fuzzes the legacy CGI emulation over a device whose configuration blocks are the input:
// the whole-configuration reply, every single block, and the request text itself. Input: a
// mode byte (request, firmware, device kind), a length byte for a request text of the input's
// own, then the bytes every block read answers with (from its start, as much as fits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream/legacy/KorvelEmulation.h"
#include "stream/legacy/KorvelSerial.h"
#include "tests/stream/legacy/RecordingDevice.h"

namespace {
const char* const kRequests[] = {
    "/cgi-bin/Config.cgi?action=get&category=*",
    "/cgi-bin/PwdGrp.cgi?action=list",
    "/cgi-bin/UserInfo.cgi?action=get",
    "/cgi-bin/PwdGrp.cgi?action=del&user=",
    "/cgi-bin/Serial.cgi?action=write&device=MASTER&data=",
    "/cgi-bin/Config.cgi?action=set&",
    "/cgi-bin/PwdGrp.cgi?action=update&",
    "/cgi-bin/PTZ.cgi?action=set&",
};
const char* const kFirmware[] = {"1020", "1046", "1052", "10"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const size_t textLength = std::min<size_t>(data[1], size - 2);
    std::string request = kRequests[mode % 8];
    request.append(reinterpret_cast<const char*>(data + 2), textLength);
    request = request.c_str();  // the request is a text
    const uint8_t* blocks = data + 2 + textLength;
    const size_t blockBytes = size - 2 - textLength;

    testsupport::RecordingDevice device;
    std::strcpy(device.state.firmwareVersion, kFirmware[(mode >> 3) & 3]);
    device.state.deviceKind = static_cast<uint16_t>(mode >> 5) + 6;
    device.state.masterCount = 1;
    device.state.masters[0].type = mode;
    device.state.slaveCount = 1;
    device.state.slaves[0].type = static_cast<uint8_t>(mode ^ 0x0B);
    device.state.capabilityWord = mode;
    device.state.frame.width = mode;
    device.state.frame.height = static_cast<uint16_t>(blockBytes);
    for (int option : {0, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 16}) {
        device.blocks[option] = std::vector<uint8_t>(blocks, blocks + blockBytes);
    }
    // The whole-configuration reply reaches at least through its last block.
    if (device.blocks[0].size() < 2044) device.blocks[0].resize(2044);
    char* reply = nullptr;
    int length = 0;
    const int result = KorvelConfigRequest(device, "", request.c_str(), &reply, &length);
    if (reply == nullptr || std::strlen(reply) != static_cast<size_t>(length) || length >= 51200) __builtin_trap();
    if (result == 1 && std::strncmp(reply, "0\nOK\n", 5) != 0) __builtin_trap();
    if (result != 1 && std::strcmp(reply, "-3\nERROR: Unknown action.\n") != 0) __builtin_trap();
    KorvelFreeBuffer(reply);
    for (const auto& write : device.writes) {
        if (write.record.size() > 772) __builtin_trap();
    }
    return 0;
}
