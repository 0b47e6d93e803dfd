// The system log's code table, written once as data. "QD742" names the maker's video chip;
// code 23 has no text. Code 29 entries also keep their numbers so the screen can localise them.
#include "device/SystemLogCodes.h"

namespace device {
namespace {

// Short aliases that keep a table row to one line. A leaves a condition out of the match, so the
// number beside it in the row is filler.
constexpr LogMatch A = LogMatch::Any;
constexpr LogMatch Is = LogMatch::Is;
constexpr LogMatch Low = LogMatch::LowIs;

// Matches on the code alone, so within its code it has to stand after the rows that set
// conditions; a row placed below it would not be reached.
constexpr SystemLogRow text(int16_t code, const char* t) { return {code, A, 0, A, 0, LogSource::Text, t}; }
// The second argument is compared with the line's value, while in sub() it is compared with the
// sub-value. Both are int16_t, so picking the wrong helper still compiles and the row then tests
// the wrong number.
constexpr SystemLogRow value(int16_t code, int16_t v, const char* t) { return {code, A, 0, Is, v, LogSource::Text, t}; }
constexpr SystemLogRow sub(int16_t code, int16_t s, const char* t) { return {code, Is, s, A, 0, LogSource::Text, t}; }
// Needs both numbers to agree. Where a row with one condition covers the same pair, this one goes
// first, as for code 22.
constexpr SystemLogRow both(int16_t code, int16_t s, int16_t v, const char* t) {
    return {code, Is, s, Is, v, LogSource::Text, t};
}
// For entries whose text is taken from the log line or the disk. The text pointer is null here, so
// a reader has to look at source before using text.
constexpr SystemLogRow from(int16_t code, LogSource source) { return {code, A, 0, A, 0, source, nullptr}; }

// Row order decides the result, with narrower conditions above wider ones. Code 22 shows it: sub 1
// with value 1 gives "Video Call OK", any other sub with value 1 "Video Call Fail", sub 1 with
// another value "SMS OK", and the rest "SMS Fail". Codes without a text() row can end with no
// match: code 0 with value 7, or code 29 with sub 19 and value 6.
constexpr SystemLogRow kTexts[] = {
    value(0, 1, "WAN Port Disconnected"),
    value(0, 2, "WAN Port Plugged In"),
    value(0, 3, "Internet Connected"),
    value(0, 4, "LAN Port Disconnected"),
    value(0, 5, "LAN Port Plugged In"),
    value(0, 6, "Internet Disconnected"),
    value(1, 1, "Power On"),
    value(1, 0, "Power Off"),
    value(2, 0, "Video Connected"),
    text(2, "Video Loss"),
    text(3, "HDD Full"),
    value(4, 1, "Mail OK"),
    text(4, "Mail Fail"),
    value(5, 1, "FTP OK"),
    text(5, "FTP Failed"),
    text(6, "Key Lock"),
    text(7, "Key Unlock"),
    text(8, "Reset Default"),
    text(9, "Net Login"),
    text(10, "HDD Error"),
    text(11, "DMA Error"),
    text(12, "USB Init Failed"),
    text(13, "HDD Door Open"),
    text(14, "HDD Door Close"),
    value(15, 1, "DDNS OK"),
    text(15, "DDNS Fail"),
    text(16, "PPPOE"),
    text(17, "DHCP"),
    sub(18, 15, "Lock IP Address"),
    value(18, 5, "Auto Reboot"),
    text(18, "System Error"),
    text(19, "SNTP"),
    text(20, "Clear HDD"),
    value(21, 1, "Guard On"),
    value(21, 2, "Guard Off"),
    value(21, 3, "AMBUSH"),
    value(21, 7, "3G Phone Lost"),
    text(21, "Internal Alarm"),
    both(22, 1, 1, "Video Call OK"),
    value(22, 1, "Video Call Fail"),
    sub(22, 1, "SMS OK"),
    text(22, "SMS Fail"),
    value(24, 1, "Nuzo Networking Online"),
    value(24, 2, "Nuzo Networking Offline"),
    text(24, "Network Information"),
    text(25, "Backup Data"),
    {26, Low, 0, A, 0, LogSource::Text, "Clear HDD"},
    {26, Low, 1, A, 0, LogSource::Text, "HDD Temperature Alert"},
    {26, Low, 2, A, 0, LogSource::Text, "No HDD"},
    value(27, 1, "UPS Power Lost"),
    value(27, 2, "UPS Power Recovered"),
    value(27, 3, "IEM: Battery Low"),
    value(27, 4, "IEM: Channel Link"),
    value(27, 5, "IEM: Channel Lost"),
    value(27, 6, "IEM: Channel fault"),
    value(27, 7, "IEM: Channel Status"),
    value(27, 8, "UPS: Battery Disconnected"),
    value(27, 9, "UPS: Battery Full"),
    value(27, 16, "IEM: Connected"),
    value(27, 17, "IEM: Disconnected"),
    value(27, 18, "IEM: Current Alert"),
    value(27, 32, "IEM: Upgrade FW Success"),
    value(27, 33, "IEM: Upgrade FW Fail"),
    value(27, 48, "IEM: UPS Connected"),
    value(27, 49, "IEM: UPS Disconnected"),
    value(28, 1, "WAN Port Disconnected"),
    value(28, 2, "WAN Port Plugged In"),
    value(28, 3, "Internet Connected"),
    value(28, 4, "LAN Port Disconnected"),
    value(28, 5, "LAN Port Plugged In"),
    value(28, 6, "Internet Disconnected"),
    sub(29, 0, "System Time Adjusted"),
    sub(29, 1, "Manual Record"),
    sub(29, 2, "Event Record"),
    sub(29, 3, "Timer Record"),
    sub(29, 4, "Switch Failover"),
    sub(29, 5, "HDD Health Status"),
    sub(29, 6, "Power Health Status"),
    sub(29, 7, "Fan Health Status"),
    sub(29, 8, "Cancel IPCAM Restoring"),
    sub(29, 9, "IPCAM Restoring Failed"),
    sub(29, 10, "Skip IPCAM Restoring"),
    sub(29, 11, "IPCAM Audio Disconnected"),
    sub(29, 12, "IPCAM Video Disconnected"),
    sub(29, 13, "IPCAM Media Disconnected"),
    sub(29, 14, "IPCAM Status Disconnected"),
    sub(29, 15, "IPCAM Mobile Disconnected"),
    sub(29, 16, "Fail to Update IPCAM Parameter"),
    sub(29, 17, "Update IPCAM Parameter Timeout"),
    sub(29, 18, "Restore to Old Database Version"),
    both(29, 19, 0, "DB restore via sw reset"),
    both(29, 19, 1, "DB restore via hw reset"),
    both(29, 19, 2, "DB restore via db crash"),
    both(29, 19, 3, "DB restore via FS crash"),
    both(29, 19, 4, "DB restore ok"),
    both(29, 19, 5, "DB restore fail"),
    sub(29, 20, "System Upgrade"),
};

// Searched with the same three numbers as kTexts, but on its own, so an entry may have a title and
// no second line. For code 18, sub 17 with value 5 stops at the Nothing row, because its title
// already says "Auto Reboot"; with value 3 it goes on to "Error to Reboot". A sub without a row of
// its own, such as 8 with value 3, reaches the last row of the code and shows "8-3".
constexpr SystemLogRow kDetails[] = {
    from(2, LogSource::Sub),
    {6, Is, 0, A, 0, LogSource::Message, nullptr},
    {7, Is, 0, A, 0, LogSource::Message, nullptr},
    from(9, LogSource::Message),
    {18, Is, 15, A, 0, LogSource::Message, nullptr},
    sub(18, 1, "QD742 Error"),
    sub(18, 2, "QD742 Buffer Full"),
    sub(18, 3, "QD742 Buffer Empty"),
    sub(18, 4, "IDE Error"),
    sub(18, 5, "Scan Disk"),
    sub(18, 6, "Top Fat Error"),
    sub(18, 7, "HDD Error Skip"),
    sub(18, 9, "HDD Error Status1"),
    sub(18, 10, "HDD Error Status2"),
    sub(18, 11, "HDD Error Status3"),
    sub(18, 12, "MCU Error Message"),
    sub(18, 13, "MCU Error Crash"),
    sub(18, 14, "Security Error"),
    sub(18, 16, "Device Init Fail"),
    {18, Is, 17, Is, 5, LogSource::Nothing, nullptr},
    sub(18, 17, "Error to Reboot"),
    sub(18, 18, "The System is Busy"),
    from(18, LogSource::SubDashValue),
    from(20, LogSource::HddDashValue),
    value(24, 1, "NAT OK"),
    value(24, 2, "NAT Fail"),
    value(24, 3, "NAT Wrong MAC Address"),
    value(24, 4, "NAT Wrong Password"),
    value(24, 5, "Wireless Authenticate Failed"),
    value(24, 6, "Wireless Connection Failed"),
    value(24, 7, "SMS Error"),
    value(24, 8, "SMS No Credits"),
    value(25, 255, "Start"),
    value(25, 1, "End OK"),
    value(25, 0, "End Fail"),
    from(26, LogSource::DiskName),
};

// Tests one number of a log line against one condition of a row; findSystemLogRow calls it once
// for the sub-value and once for the value.
bool holds(LogMatch match, int16_t expected, int actual) {
    switch (match) {
    case LogMatch::Any: return true;
    case LogMatch::Is: return actual == expected;
    // A sub-value of 33 is 0x21: its low four bits are 1, so for code 26 it matches "HDD
    // Temperature Alert" whatever the higher bits hold. An expected number above 15 could not
    // match here.
    case LogMatch::LowIs: return (actual & 15) == expected;
    }
    return false;
}

}  // namespace

// The header's extern declarations give these two constants external linkage; a const at namespace
// scope would otherwise stay local to its source file. They are views, so the arrays above hold
// the rows.
const std::span<const SystemLogRow> kSystemLogTexts(kTexts);
const std::span<const SystemLogRow> kSystemLogDetails(kDetails);

// A linear scan that stops at the first hit, which is what gives the row order its meaning. The
// pointer it returns points into the table passed in, so for the two tables here it stays valid
// for the life of the program.
const SystemLogRow* findSystemLogRow(std::span<const SystemLogRow> table, int code, int sub, int value) {
    for (const auto& row : table) {
        if (row.code == code && holds(row.subMatch, row.sub, sub) && holds(row.valueMatch, row.value, value))
            return &row;
    }
    // An ordinary outcome, not an error: code 23, for instance, has no row in either table, so
    // callers have to test for null.
    return nullptr;
}

}  // namespace device
