// Exporting a clip: the dialog's range text and reading it back (halves the user edited on the
// host's time page), the mail size warning at its boundary, the download's channel string and
// progress, and removing a partial download's files only where they are its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "playback/screens/PBClipExport.h"

namespace {

namespace fs = std::filesystem;
// The value is midnight UTC, so the offsets added below read directly as times of day: 3661 is
// 01:01:01.
constexpr double kT0 = 1704153600;  // 2024/01/02 00:00:00 as a timeline time

TEST(ClipRangeText, ShowsBothEndsAndReadsBack) {
    const PBClipRange clip{kT0 + 3661, kT0 + 3841};
    const std::string text = pbClipRangeText(clip);
    EXPECT_EQ(text, "2024/01/02 01:01:01\n|\n2024/01/02 01:04:01");
    // The fallback handles are 0 and 0, so a half that was not read from the text could not match
    // the clip by chance. The tail's 3841 is 3661 plus 180 seconds, which gives 01:04:01.
    const PBManualRange back = pbManualDownloadRange(text, {0, 0});
    EXPECT_EQ(back.range, clip);
    EXPECT_TRUE(back.headFromText);
    EXPECT_TRUE(back.tailFromText);
}

// Each half is judged on its own and needs six usable fields; otherwise the handle given by the
// caller stays and its flag is false.
TEST(ClipRangeText, AShortOrMissingHalfKeepsTheHandle) {
    const PBClipRange handles{kT0 + 10, kT0 + 20};
    struct Case {
        const char* text;
        PBClipRange range;
        bool head, tail;
    };
    // The halves are not put in order: in the first row the head is read as second 30 while the
    // tail keeps its handle at 20, so the head ends up later than the tail. A third part after a
    // second separator is ignored.
    const Case cases[] = {
        {"2024/1/2 0:0:30\n|\n2024/1/2 0:1", {kT0 + 30, kT0 + 20}, true, false},  // five fields
        {"2024/1/2 0:0\n|\n2024/1/2 0:1:0", {kT0 + 10, kT0 + 60}, false, true},
        {"2024/1/2 0:0:30", {kT0 + 30, kT0 + 20}, true, false},                    // no separator
        {"\n|\n", {kT0 + 10, kT0 + 20}, false, false},
        {"", {kT0 + 10, kT0 + 20}, false, false},
        {"2024/1/2 0:0:30\n|\n2024/1/2 0:0:40\n|\n2024/1/2 0:0:50", {kT0 + 30, kT0 + 40}, true, true},
        {"1969/1/2 0:0:30\n|\n-1/1/2 0:0:40", {kT0 + 10, kT0 + 20}, false, false},  // before 1970
        {"2024/1/2 0:0:99999999999\n|\nx", {kT0 + 10, kT0 + 20}, false, false},    // beyond 32 bits
    };
    for (const Case& c : cases) {
        const PBManualRange r = pbManualDownloadRange(c.text, handles);
        EXPECT_EQ(r.range, c.range) << c.text;
        EXPECT_EQ(r.headFromText, c.head) << c.text;
        EXPECT_EQ(r.tailFromText, c.tail) << c.text;
    }
}

// The limit is 20 * 1024 * 1024 = 20971520 bytes and is itself still accepted. The number in the
// warning is whole MiB rounded down, so one byte more still reads 20, and 22020096 bytes read 21.
TEST(MailSize, TwentyMiBIsAcceptedOneByteMoreWarnsWithTwenty) {
    EXPECT_EQ(pbMailSizeWarning(20971520), std::nullopt);
    EXPECT_EQ(pbMailSizeWarning(20971521), 20);
    EXPECT_EQ(pbMailSizeWarning(0), std::nullopt);
    EXPECT_EQ(pbMailSizeWarning(-5), std::nullopt);
    EXPECT_EQ(pbMailSizeWarning(22020096), 21);
    EXPECT_EQ(pbMailSizeMessage("Your mail size is %dMB, may exceed the recipient server's limits", 20),
              "Your mail size is 20MB, may exceed the recipient server's limits");
    // A translation with other conversions is never used as a format.
    EXPECT_EQ(pbMailSizeMessage("%s %n %dMB %d", 21), "%s %n 21MB %d");
}

// Unknown rows and percentages outside 0 to 100 give no value instead of being clamped. A channel
// number above 0 is used alone; 0 takes the whole list, or stays "0" when there is no list.
TEST(ClipDownload, ResolutionChannelsAndProgress) {
    EXPECT_EQ(pbResolutionForRow(0), pb_export::kResolutionLow);
    EXPECT_EQ(pbResolutionForRow(1), pb_export::kResolutionHigh);
    EXPECT_EQ(pbResolutionForRow(2), std::nullopt);
    EXPECT_EQ(pbDownloadChannelString(3, std::string("1,2,5")), "3");
    EXPECT_EQ(pbDownloadChannelString(0, std::string("1,2,5")), "1,2,5");
    EXPECT_EQ(pbDownloadChannelString(0, std::nullopt), "0");
    EXPECT_EQ(pbDownloadProgress(0), 0.0f);
    EXPECT_EQ(pbDownloadProgress(50), 0.5f);
    EXPECT_EQ(pbDownloadProgress(100), 1.0f);
    EXPECT_EQ(pbDownloadProgress(101), std::nullopt);
    EXPECT_EQ(pbDownloadProgress(-1), std::nullopt);
}

class PartialDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Each test starts with a new folder because TearDown removes it.
        dir_ = fs::temp_directory_path() / ("vm-partial-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
    // A set is returned because the directory iterator gives its entries in no fixed order.
    std::set<std::string> left() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    fs::path dir_;
};

TEST_F(PartialDownload, ARecordingTakesItsIndexAndGroupAndNothingElse) {
    for (const char* name : {"clip.zkv", "clip.idx", "clip.grp", "clip.mp4", "clip2.idx", "other.zkv"}) touch(name);
    // Only the .idx and .grp files with exactly the same stem go along with the .zkv. "clip.mp4"
    // has the stem but another ending, and "clip2.idx" has another stem.
    pbRemoveDownloadFiles(dir_ / "clip.zkv");
    EXPECT_EQ(left(), (std::set<std::string>{"clip.mp4", "clip2.idx", "other.zkv"}));
}

TEST_F(PartialDownload, AnotherEndingDeletesNoSibling) {
    // The old rule swapped the last three characters of any path: "clip.mp4" took "clip.idx".
    for (const char* name : {"clip.mp4", "clip.idx", "clip.grp", "abc", "idx", "grp"}) touch(name);
    pbRemoveDownloadFiles(dir_ / "clip.mp4");
    pbRemoveDownloadFiles(dir_ / "abc");
    EXPECT_EQ(left(), (std::set<std::string>{"clip.idx", "clip.grp", "idx", "grp"}));
    pbRemoveDownloadFiles(dir_ / "missing.zkv");  // missing files are skipped
    pbRemoveDownloadFiles("");
    // The ending is compared with its case, so "a.ZKV" counts as another kind of file and brings
    // no index or group with it.
    EXPECT_EQ(pbDownloadFiles(dir_ / "a.ZKV").size(), 1u);
    EXPECT_EQ(pbDownloadFiles("x.zkv"), (std::vector<fs::path>{"x.zkv", "x.grp", "x.idx"}));
}

}  // namespace
