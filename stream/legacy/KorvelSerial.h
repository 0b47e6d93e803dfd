// The RS-485 command table and a stream's serial-command state. A legacy device passes byte
// messages on to the units of its RS-485 bus ("/RS485Cmd.cgi"); the table gives, for each kind
// of unit, the message of each remote-control key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KorvelDevice;

// The "Control" value of "/RS485Cmd.cgi": the first product of the model group whose devices
// carry the RS-485 pass-through.
inline constexpr const char* kKorvelRs485Control = "DA04";

constexpr int kSerialCommandKeys = 80;
constexpr int kSerialParameters = 10;
constexpr int kSerialMessageMax = 100;  // bytes of a built message, its count included

struct KorvelSerialDevice;

// One message of the table: a count and that many bytes; bit i of `placeholders` marks byte i
// as a placeholder whose code is the byte's value. Count 0: the unit has no such key.
struct KorvelSerialMessage {
    const KorvelSerialDevice* device = nullptr;
    uint32_t placeholders = 0;
    uint8_t count = 0;
    uint8_t bytes[255] = {};
    bool isPlaceholder(int i) const { return i < 32 && (placeholders >> i & 1) != 0; }
};

struct KorvelSerialDevice {
    uint8_t parameters[kSerialParameters] = {};
    KorvelSerialMessage power;
    char name[80] = {};
    KorvelSerialMessage commands[kSerialCommandKeys];
    uint8_t display = 0;
};

class KorvelSerialTable {
public:
    // Reads a table text (lines separated by newlines) up to its "[EOF]" section's "END".
    static std::shared_ptr<const KorvelSerialTable> Parse(std::string_view text);
    // The table built into the library, parsed once.
    static std::shared_ptr<const KorvelSerialTable> BuiltIn();
    // The first device record of that name, or null.
    const KorvelSerialDevice* Find(std::string_view name) const;
    const std::vector<KorvelSerialDevice>& devices() const { return devices_; }
    // The index of a section key such as "[CH1]" (0 "[DEVICE NUMBER]" .. 85 "[DISPLAY]"), or -1.
    static int KeyIndex(std::string_view key);

private:
    std::vector<KorvelSerialDevice> devices_;
};

// The serial command record.
struct tagSerialCommand {
    uint32_t unit = 0;      // bits 24..31 master number, 16..23 slave number (1-based; 0 none)
    uint32_t kind = 0;      // bits 16..31 command kind (0, 4 key; 1 point; 3 key with argument), 0..15 sub-code
    uint32_t command = 0;   // bits 16..31 command index (key) or point X; 0..15 point Y
    uint32_t argument = 0;  // bits 0..15 argument (kind 3); 16..31 point value (kind 1)
};

constexpr int kSerialKindCount = 28;

class KorvelSerial {
public:
    KorvelSerial();
    explicit KorvelSerial(std::shared_ptr<const KorvelSerialTable> table);
    ~KorvelSerial();
    KorvelSerial(const KorvelSerial&) = delete;
    KorvelSerial& operator=(const KorvelSerial&) = delete;

    // Sends the record's message to its unit: 1 when the device took it; 0 for a record with
    // both or neither unit number, a unit the session does not have, a key the unit lacks, a
    // point command the device does not allow, or a failed request.
    int SerialCommand(KorvelDevice& device, const tagSerialCommand& record);
    // The device record of a unit kind 0..27 (kinds above 27 count as 0); null when none.
    const KorvelSerialDevice* KindDevice(int kind) const;
    // Builds the message of a table command into `body` (kSerialMessageMax bytes) with the
    // current fields: its length (count + 3), or 0 when the message is empty.
    int BuildTableMessage(const KorvelSerialMessage& message, int argument, uint8_t* body) const;

    // The fields of the last serial command.
    uint8_t commandIndex = 0;
    uint8_t masterNumber = 0;
    uint8_t slaveNumber = 0;
    int commandMode = 0;
    uint16_t pointX = 0;
    uint16_t pointY = 0;
    uint16_t pointValue = 0;
    uint16_t subFlag = 0;
    uint16_t argument = 0;
    int deviceKind = 0;
    uint8_t masterId = 0;
    uint8_t slaveId = 0;
    uint32_t baud = 0;
    uint32_t levelValue = 0;

private:
    int SendTableCommand(KorvelDevice& device, int mode);
    int SendPointMessage(KorvelDevice& device);
    // "CH" is left out when `channel` is negative.
    int Send(KorvelDevice& device, const uint8_t* body, int length, int channel, const char* master, int timeoutSec);

    std::shared_ptr<const KorvelSerialTable> table_;
    std::array<const KorvelSerialDevice*, kSerialKindCount> kinds_{};
};
