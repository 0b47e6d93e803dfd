// The system log's rows: a log record as a row, the row's text for status entries of disks,
// power and fans and for second texts, the time, and the page size and row height by screen.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "device/CGIReplyRecords.h"
#include "ui/analytics/SystemlogRules.h"

using analytics::SystemLogItem;

namespace {

// The ids default to 0, so a case that names only texts makes an ordinary entry. The status cases
// pass 29 as eventID, then the part (5 disk, 6 power, 7 fan) as chID and the packed value as
// retID.
SystemLogItem item(const char* event, const char* comment, uint32_t eventID = 0, uint32_t chID = 0, uint32_t retID = 0) {
    SystemLogItem i;
    i.event = event;
    i.comment = comment;
    i.eventID = eventID;
    i.chID = chID;
    i.retID = retID;
    return i;
}

// For disks, power and fans the expected texts follow from splitting retID: the unit number is the
// value divided by 64, the state its low two bits. So 67 is 64 + 3, disk 1 in state 3 (No HDD);
// 194 is 3 * 64 + 2, disk 3 in state 2 (Fail); and 60 sets only bits 2 to 5, which leaves disk 0
// in state 0 (OK). Another part, such as 20, shows the whole value.
TEST(SystemLogRules, RowTexts) {
    struct Case {
        const char* name;
        SystemLogItem row;
        const char* text;
    } cases[] = {
        {"no text", item("", "Back Door"), "Unknown"},
        {"no text, status entry", item("", "", 29, 5, 67), "Unknown"},
        {"disk 1, no disk", item("HDD Health Status", "", 29, 5, 67), "HDD Health Status(Hard Disk-1 No HDD)"},
        {"disk 0 OK", item("HDD Health Status", "", 29, 5, 0), "HDD Health Status(Hard Disk-0 OK)"},
        {"disk 2 rebuilding", item("HDD Health Status", "", 29, 5, 129), "HDD Health Status(Hard Disk-2 Rebuild)"},
        {"disk 3 failed", item("HDD Health Status", "", 29, 5, 194), "HDD Health Status(Hard Disk-3 Fail)"},
        {"bits 2-5 are not the state", item("HDD Health Status", "", 29, 5, 60), "HDD Health Status(Hard Disk-0 OK)"},
        {"power OK", item("Power Health Status", "", 29, 6, 0), "Power Health Status(Power-0 OK)"},
        {"power state 2 as a number", item("Power Health Status", "", 29, 6, 2), "Power Health Status(Power-0 2)"},
        {"power 1 state 3", item("Power Health Status", "", 29, 6, 67), "Power Health Status(Power-1 3)"},
        {"fan 1 failed", item("Fan Health Status", "", 29, 7, 65), "Fan Health Status(Fan-1 Fail)"},
        {"other status part: the code", item("System Upgrade", "", 29, 20, 300), "System Upgrade(300)"},
        {"status entry ignores its second text", item("System Upgrade", "x", 29, 20, 0), "System Upgrade(0)"},
        {"second text", item("Door Open", "Back Door"), "Door Open(Back Door)"},
        {"repeated second text once", item("Backup Done", "Backup Done"), "Backup Done"},
        {"no second text", item("Power On", ""), "Power On"},
        {"power part outside a status entry", item("Power On", "", 1, 6, 2), "Power On"},
    };
    for (const Case& c : cases) EXPECT_EQ(analytics::systemLogText(c.row), c.text) << c.name;
}

// The row takes iCode as eventID, iSub as chID and iValue as retID, so this record is the table's
// "disk 1, no disk" case in its raw form.
TEST(SystemLogRules, RecordBecomesRow) {
    ZKV::_tagZKV_EventLogEntry record{};
    std::strcpy(record.chText, "HDD Health Status");
    std::memset(record.chDetail, 'd', sizeof record.chDetail);  // no terminator: the field's size bounds it
    // Month, day, hour, minute and second have one digit each, so the time text below passes only
    // if each is padded to two.
    record.year = 2026;
    record.month = 1;
    record.day = 2;
    record.hour = 3;
    record.minute = 4;
    record.second = 5;
    record.channel = 0;
    record.iCode = 29;
    record.iSub = 5;
    record.iValue = 67;
    const SystemLogItem row = analytics::systemLogItem(record);
    EXPECT_EQ(row.event, "HDD Health Status");
    // Exactly the field's size in characters: a copy that looked for a terminator would run on
    // into whatever follows the field.
    EXPECT_EQ(row.comment, std::string(sizeof record.chDetail, 'd'));
    EXPECT_EQ(row.eventID, 29u);
    EXPECT_EQ(row.chID, 5u);
    EXPECT_EQ(row.retID, 67u);
    EXPECT_EQ(analytics::systemLogTimeText(row), "2026/01/02 03:04:05");
}

// The last number of a shape is the status bar's height: raising it from 20 to 40 on the 375-point
// phone keeps 12 rows and lowers each from 50 to 48.4. Both tablets get the same result whatever
// their size.
TEST(SystemLogRules, PageSizeAndRowHeightByScreen) {
    struct Case {
        const char* name;
        PushLogScreenShape shape;
        int pageCount;
        double rowHeight;
    } cases[] = {
        {"tablet", {true, 820, 1180, 20, 24}, 14, 50.4},
        {"wide tablet", {true, 1024, 1366, 20, 24}, 14, 50.4},
        {"notched phone", {false, 390, 844, 34, 47}, 15, 48.2},
        {"wide phone", {false, 414, 736, 0, 20}, 14, 48},
        {"375-point phone", {false, 375, 667, 0, 20}, 12, 50},
        {"375-point phone, tall status bar", {false, 375, 667, 0, 40}, 12, 48.4},
        {"320-point phone", {false, 320, 568, 0, 20}, 10, 50.4},
        {"small phone", {false, 320, 480, 0, 20}, 8, 52},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analytics::systemLogPageCount(c.shape), c.pageCount) << c.name;
        EXPECT_DOUBLE_EQ(analytics::systemLogRowHeight(c.shape), c.rowHeight) << c.name;
    }
}

}  // namespace
