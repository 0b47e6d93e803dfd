// Event-search and system-log pages, the system-log code table, and the recording-search
// replies of the backup interface (recording maps, event types, disks, sizes, record days and
// minutes).
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "device/SystemLogCodes.h"
#include "tests/device/reply_test_support.h"

using namespace ZKV;
using replytest::ReplyCase;

namespace {

// Feeds canned replies to the log and backup parsers and compares the records they fill. Whole
// replies go through runReplyCases, where a case gives category, action, body, expected dump and,
// if needed, the expected result and a callback that adjusts the request first. Single log lines
// go straight to a CGICommand with a zeroed page, whose count shows whether a line was taken. The
// table test reads the system-log code tables themselves, because row order decides whether a row
// can be reached.
auto timeType(int type) {
    // The type is captured by value because the callback runs after this function has returned.
    return [type](_tagZKV_CGIInfo& i) { i.parameter.eventCount_info.timeType = type; };
}

TEST(LogReplies, Table) {
    // A name of 64 characters must drop the whole entry rather than leave a cut name, so the
    // expected dump is empty.
    const std::string longName = "0\nOK\n" + std::string(64, 'a') + " 1 2024/1/2 3:4:5\n";
    // The fifth token has 32 characters, and the line is refused as a whole although its other
    // tokens are readable.
    const std::string longToken = "0\nOK\n4 0 2024/5/6 7:8:9 1 " + std::string(32, 'x') + "\n";
    const ReplyCase cases[] = {
        {"event search page", 8, 17, "@event_search.txt", "@event_search.dump"},
        {"analytics event names stay as written", 8, 17, "0\nOK\nface_match 1 2024/1/2 3:4:5\n",
         "count=1\nentry[1].chText=face_match\nentry[1].time=2024/1/2 3:4:5\nentry[1].channel=1\n", 1,
         [](_tagZKV_CGIInfo& i) { i.parameter.eventLog_info.aiFlag = 1; }},
        {"event name of 64 characters", 8, 17, longName.c_str(), ""},
        {"system log page", 30, 0, "@system_log.txt", "@system_log.dump"},
        {"too long a token adds nothing", 30, 0, longToken.c_str(), ""},
        {"bad time adds nothing", 30, 0, "0\nOK\n4 0 2024/5/6 7-8-9 1\n", ""},
    };
    replytest::runReplyCases(cases);
}

// Each line alone on an empty page: its text and second line.
TEST(LogReplies, SystemLogTexts) {
    // A line holds code, sub-code, date, time, value and sometimes a free token. For example "18 8
    // 2024/5/6 7:8:9 3" is code 18, sub-code 8, value 3, and its detail joins the last two as 8-3.
    // Code 27 is looked up by value and not by sub-code: 49 gives a text in the value's place and
    // none in the sub-code's.
    struct Case {
        const char* line;
        // Empty where the table has no row for the line, as with code 99; such a line must still
        // add an entry.
        const char* text;
        // Depending on the code this is a fixed text, the sub-code (4 for "2 4"), or the free
        // token, where the part before the semicolon becomes the text and underscores turn into
        // spaces.
        const char* detail;
    } cases[] = {
        {"4 0 2024/5/6 7:8:9 1", "Mail OK", ""},
        {"4 0 2024/5/6 7:8:9 0", "Mail Fail", ""},
        {"0 0 2024/5/6 7:8:9 3", "Internet Connected", ""},
        {"28 0 2024/5/6 7:8:9 6", "Internet Disconnected", ""},
        {"28 0 2024/5/6 7:8:9 7", "", ""},
        {"1 0 2024/5/6 7:8:9 2", "", ""},
        {"2 4 2024/5/6 7:8:9 0", "Video Connected", "4"},
        {"6 1 2024/5/6 7:8:9 0 panel", "Key Lock", ""},
        {"6 0 2024/5/6 7:8:9 0 panel", "Key Lock", "panel"},
        {"18 15 2024/5/6 7:8:9 5 10.0.0.9", "Lock IP Address", "10.0.0.9"},
        {"18 1 2024/5/6 7:8:9 5", "Auto Reboot", "QD742 Error"},
        {"18 8 2024/5/6 7:8:9 3", "System Error", "8-3"},
        {"18 17 2024/5/6 7:8:9 5", "Auto Reboot", ""},
        {"18 17 2024/5/6 7:8:9 4", "System Error", "Error to Reboot"},
        {"18 18 2024/5/6 7:8:9 4", "System Error", "The System is Busy"},
        {"21 0 2024/5/6 7:8:9 7", "3G Phone Lost", ""},
        {"21 0 2024/5/6 7:8:9 9", "Internal Alarm", ""},
        {"22 1 2024/5/6 7:8:9 1", "Video Call OK", ""},
        {"22 0 2024/5/6 7:8:9 1", "Video Call Fail", ""},
        {"22 1 2024/5/6 7:8:9 0", "SMS OK", ""},
        {"22 0 2024/5/6 7:8:9 0", "SMS Fail", ""},
        {"24 0 2024/5/6 7:8:9 1", "Nuzo Networking Online", "NAT OK"},
        {"24 0 2024/5/6 7:8:9 8", "Network Information", "SMS No Credits"},
        {"24 0 2024/5/6 7:8:9 9", "Network Information", ""},
        {"25 0 2024/5/6 7:8:9 255", "Backup Data", "Start"},
        {"25 0 2024/5/6 7:8:9 0", "Backup Data", "End Fail"},
        {"26 2 2024/5/6 7:8:9 0", "No HDD", ""},
        {"26 3 2024/5/6 7:8:9 0", "", ""},
        {"27 49 2024/5/6 7:8:9 0", "", ""},
        {"27 0 2024/5/6 7:8:9 49", "IEM: UPS Disconnected", ""},
        {"29 20 2024/5/6 7:8:9 0", "System Upgrade", ""},
        {"29 19 2024/5/6 7:8:9 6", "", ""},
        {"99 0 2024/5/6 7:8:9 0", "", ""},
        {"5 0 2024/5/6 7:8:9 0 Door_Open;Back_Door", "Door Open", "Back Door"},
        {"5 0 2024/5/6 7:8:9 0 ;Only_Detail", "Only Detail", ""},
    };
    for (const auto& c : cases) {
        // A new zeroed page per line makes a count of 1 belong to this line. Its disk table
        // pointers are null, which is why "26 2" gives No HDD without a disk name.
        _tagZKV_EventLogList page{};
        CGICommand cmd;
        EXPECT_TRUE(cmd.ParseLOGCGI_Log(c.line, &page)) << c.line;
        ASSERT_EQ(page.count, 1) << c.line;
        EXPECT_STREQ(page.entry[0].chText, c.text) << c.line;
        EXPECT_STREQ(page.entry[0].chDetail, c.detail) << c.line;
    }
}

TEST(LogReplies, PageHoldsTwentyEntries) {
    _tagZKV_EventLogList page{};
    CGICommand cmd;
    for (int i = 0; i < kEventLogPageSize; ++i) EXPECT_TRUE(cmd.ParseLOGCGI_Log("3 0 2024/5/6 7:8:9 0", &page));
    // A full page makes this parser answer false, and the count below proves that nothing was
    // added.
    EXPECT_FALSE(cmd.ParseLOGCGI_Log("3 0 2024/5/6 7:8:9 0", &page));
    EXPECT_FALSE(cmd.ParseLOGCGI_Log("", &page));
    EXPECT_EQ(page.count, kEventLogPageSize);
    // Unlike the system-log parser, this one still answers true on a full page, so the unchanged
    // count is what shows the line was dropped.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(cmd.ParseNetworkBKCGI_Log("motion 1 2024/5/6 7:8:9", &page));
    EXPECT_EQ(page.count, kEventLogPageSize);
    EXPECT_FALSE(cmd.ParseNetworkBKCGI_Log("motion 1 2024/5/6 7:8:9", nullptr));
}

TEST(LogReplies, DiskEventsAreNamedFromTheDiskTables) {
    _tagZKV_HDDPHYInfo phy{};
    phy.iTotalNum = 2;
    std::strcpy(phy.row[0].chName, "hdd0");
    std::strcpy(phy.row[0].chID, "WD-123-A");
    phy.row[0].iIndex = 5;
    std::strcpy(phy.row[1].chName, "hdd1");
    std::strcpy(phy.row[1].chID, "ST-9");
    phy.row[1].iIndex = 6;
    _tagZKV_NVRHDDInfo names{};
    names.iCount = 2;
    std::strcpy(names.row[0].chName, "Internal 1");
    std::strcpy(names.row[0].chID, "WD-123-A");
    std::strcpy(names.row[1].chName, "External 2");
    // This is the id of hdd0 without its last part. "26 16" with value 5 finds the physical row
    // whose iIndex is 5, id WD-123-A, and must be named External 2 through this shorter id, while
    // "26 0" must get Internal 1 through the full one.
    std::strcpy(names.row[1].chID, "WD-123");
    struct Case {
        const char* line;
        // False leaves both table pointers null: the text stays No HDD and the detail is empty.
        bool tables;
        const char* text;
        const char* detail;
    } cases[] = {
        {"26 16 2024/1/2 3:4:5 5", true, "Clear HDD", "External 2"},
        {"26 0 2024/1/2 3:4:5 9", true, "Clear HDD", "Internal 1"},
        {"26 1 2024/1/2 3:4:5 55", true, "HDD Temperature Alert", "55"},
        {"26 2 2024/1/2 3:4:5 0", true, "No HDD", "Internal 1"},
        {"26 2 2024/1/2 3:4:5 0", false, "No HDD", ""},
        {"26 50 2024/1/2 3:4:5 0", true, "No HDD", ""},
    };
    for (const auto& c : cases) {
        _tagZKV_EventLogList page{};
        if (c.tables) {
            // The page borrows these tables, which are locals of the test and outlive it.
            page.pHDDPhy = &phy;
            page.pHDDName = &names;
        }
        CGICommand cmd;
        cmd.ParseLOGCGI_Log(c.line, &page);
        ASSERT_EQ(page.count, 1) << c.line;
        EXPECT_STREQ(page.entry[0].chText, c.text) << c.line;
        EXPECT_STREQ(page.entry[0].chDetail, c.detail) << c.line;
    }
}

// The code table is data: ordered by code, every row reachable, texts that fit an entry.
TEST(SystemLogCodeTable, Shape) {
    for (auto table : {device::kSystemLogTexts, device::kSystemLogDetails}) {
        ASSERT_FALSE(table.empty());
        // Holds the conditions of the rows seen so far in this table, so a repeated set is found
        // wherever it stands.
        std::set<std::tuple<int, int, int, int, int>> conditions;
        for (size_t i = 0; i < table.size(); ++i) {
            const auto& row = table[i];
            SCOPED_TRACE(testing::Message() << "code " << row.code << " row " << i);
            EXPECT_GE(row.code, 0);
            EXPECT_LE(row.code, 29);
            if (i > 0) {
                const auto& before = table[i - 1];
                EXPECT_LE(before.code, row.code) << "rows ordered by code";
                // A row that accepts any sub-code and any value takes whatever is left of its
                // code. Looking one row back is enough, because rows are ordered by code and a
                // further row of the same code would follow directly.
                const bool catchAll = before.subMatch == device::LogMatch::Any &&
                                      before.valueMatch == device::LogMatch::Any;
                EXPECT_FALSE(before.code == row.code && catchAll) << "a row after its code's catch-all is unreachable";
            }
            EXPECT_TRUE(conditions
                            .emplace(row.code, static_cast<int>(row.subMatch), row.sub, static_cast<int>(row.valueMatch),
                                     row.value)
                            .second)
                << "two rows with the same conditions";
            if (row.source == device::LogSource::Text) {
                // Stops the test on a null text, which the strlen calls below could not take.
                ASSERT_NE(row.text, nullptr);
                EXPECT_GT(std::strlen(row.text), 0u);
                // Strictly less, so that the terminating null fits too.
                EXPECT_LT(std::strlen(row.text), sizeof(_tagZKV_EventLogEntry::chText));
            } else {
                EXPECT_EQ(row.text, nullptr);
            }
        }
    }
    // Only the detail table may take its text from the line itself.
    for (const auto& row : device::kSystemLogTexts) EXPECT_EQ(row.source, device::LogSource::Text);
}

TEST(BackupReplies, Table) {
    std::string manyTypes = "0\nOK\nlist_type_set=";
    // Forty types are sent and 32 are expected back, with the first letter raised: t0 becomes T0.
    for (int i = 0; i < 40; ++i) manyTypes += "t" + std::to_string(i) + ",";
    std::string manyTypesDump = "count=32\n";
    for (int i = 0; i < 32; ++i)
        manyTypesDump += "entry[" + std::to_string(i + 1) + "].text=T" + std::to_string(i) + "\n";
    // Recorded minutes come as 15 hex digits per hour, four minutes a digit, lowest bit first. In
    // 800000000000001 the leading 8 is bit 3, minute 3, and the last digit is number 14, so 14 * 4
    // gives minute 56. The empty second hour still counts, so the 1 of the third hour is minute
    // 120; g adds nothing.
    const ReplyCase cases[] = {
        {"recording map of one channel", 8, 15, "0\nOK\nday=0;3;0&channel=2\n", "bValid=1\nch[2]=0,3\n"},
        {"recording map without a channel is row 1", 8, 15, "0\nOK\nmonth=1;;2;x\nother=5\n", "bValid=1\nch[1]=1,2\n"},
        {"channel above 64 fails the request", 8, 15, "0\nOK\nhour=1&channel=65\n", "bValid=1\n", 0},
        {"more counts than days are cut", 8, 15,
         "0\nOK\nday=1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33\n",
         "bValid=1\nch[1]=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"},
        {"event types", 8, 16, "0\nOK\nList_Type_Set=all,PIR,motion,video loss\n",
         "count=3\nentry[1].text=PIR\nentry[2].text=Motion\nentry[3].text=Video Loss\n"},
        {"at most 32 event types", 8, 16, manyTypes.c_str(), manyTypesDump.c_str()},
        {"disks", 8, 36, "0\nOK\nactive=2\nhdd=0\nhdd=3\n", "active=2\ncount=2\nhdd[1]=0\nhdd[2]=3\n"},
        {"span size", 8, 51, "0\nOK\ntotal_size=1024MB\n", "text=1024mb\n"},
        {"record days of a month", 8, 100, "0\nOK\nday=1;15;31&x\n", "text=1&15&31\n", 1, timeType(0)},
        {"days out of range", 8, 100, "0\nOK\nmonth=0;32;7\n", "text=7\n", 1, timeType(1)},
        {"day keys of a minute query add no day list", 8, 100, "0\nOK\nday=1\n", "", 1, timeType(2)},
        {"recorded minutes", 8, 100, "0\nOK\nhour=800000000000001;;1g\n", "minutes=3,56,120\n", 1, timeType(2)},
    };
    replytest::runReplyCases(cases);
}

TEST(BackupReplies, MinuteFlagsStayInsideTheirBuffer) {
    std::string body = "0\nOK\nhour=";
    // Thirty hours of set minutes are more than a day holds, so the parser has to stop by itself.
    for (int i = 0; i < 30; ++i) body += "fffffffffffffff;";
    _tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 8;
    info.iCGIActionID = 100;
    info.parameter.eventCount_info.timeType = 2;
    // Exactly the documented size: AddressSanitizer reports any write past it.
    std::unique_ptr<char[]> flags(new char[kRecordMinuteSlots]);
    std::memset(flags.get(), '0', kRecordMinuteSlots);
    EXPECT_EQ(replytest::parseInto(info, body, flags.get()), 1);
    // The length is given because the flags fill the buffer and leave no terminating null.
    EXPECT_EQ(std::string(flags.get(), kRecordMinuteSlots), std::string(kRecordMinuteSlots, '1'));

    info.parameter.eventCount_info.timeType = 0;
    std::unique_ptr<char[]> days(new char[kRecordDayTextSize]());
    EXPECT_EQ(replytest::parseInto(info, body, days.get()), 1);
    // The text is cut one short of the buffer, which keeps the last byte as its terminating null.
    EXPECT_EQ(std::strlen(days.get()), kRecordDayTextSize - 1);
}

}  // namespace
