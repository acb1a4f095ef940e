/*
 * Runs the directory listing on a DOS drive backed by host files and compares what it draws with
 * expected rows. A test first queues its typed answers and its steps for later key waits, then
 * calls Run, which keeps a copy of the screen, starts the listing and lets the queue feed it. The
 * steps copy rows and colours into the test's own variables, so these hold results only after Run.
 * The last test calls two helpers directly and needs no screen.
 */
#include "utils/dir_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/terminal_fixture.h"
#include "platform/dos/dos.h"
#include "screen/window_kit.h"

namespace {

using support::AttrAt;
using support::RowText;

constexpr uint8_t RedOnLightGrey = 0x74;
constexpr uint8_t YellowOnLightGrey = 0x7E;


// Inside the header or listing box, trailing blanks removed.
std::string BoxRow(int y) {
    // Columns 16 to 64, both included, so index 0 of the result is column 16 and column 33 is
    // index 17.
    std::string text = RowText(y, 16, 64);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class DirListingTest : public app_test::TerminalFixture {
protected:
    void MakeDir(const std::string& name) const { std::filesystem::create_directories(HostPath(name)); }
    // A file with its DOS date and time.
    void MakeFile(const std::string& name, const std::string& bytes, const dos::DateTime& when) const {
        WriteHostFile(name, bytes);
        dos::File file;
        dos::Assign(file, "C:\\" + name);
        dos::Reset(file);
        dos::SetFTime(file, dos::PackTime(when));
        dos::Close(file);
    }
    void Answer(const std::string& pattern, const std::string& path) {
        Type(pattern + "\r");
        Type(path + "\r");
    }
    // At a wait for a key: the listing box as it stands, then a key.
    void Page(std::vector<std::string>& rows) {
        // The step runs inside Run, after this call has returned, so the vector must outlive Run.
        // It adds 15 rows, 8 to 22, then pushes a space to end the wait.
        Then([&rows] {
            for (int y = 8; y <= 22; ++y) rows.push_back(BoxRow(y));
            keyboard::PushText(" ");
        });
    }
    void Run() {
        before = support::ScreenText();
        DirectoryListing::ListDirectory(WindowKit::White, WindowKit::Yellow, WindowKit::Blue, WindowKit::SingleFrame);
        EXPECT_TRUE(StepsDone());
    }

    std::string before;
};

TEST_F(DirListingTest, HeaderEntriesAndCounts) {
    MakeDir("TOOLS/SUB");
    MakeDir("TOOLS/.cache");
    MakeFile("TOOLS/evening.txt", "12345", {1993, 6, 15, 20, 30, 0});
    MakeFile("TOOLS/noon.bin", std::string(1234, 'x'), {2005, 1, 2, 12, 5, 0});
    MakeFile("TOOLS/locked.txt", "r", {2001, 1, 1, 1, 1, 0});
    ::chmod(HostPath("TOOLS/locked.txt").c_str(), 0444);  // read-only: neither shown nor counted
    MakeFile("TOOLS/.hidden", "h", {2001, 1, 1, 1, 1, 0});
    std::vector<std::string> header, rows;
    uint8_t labelAttr = 0, countAttr = 0;
    Answer("*", "C:\\TOOLS");  // too short a pattern: *.*
    // No key is pushed here, so the wait goes on and the Page step that follows sees the same
    // screen.
    Then([&] {
        for (int y = 2; y <= 4; ++y) header.push_back(BoxRow(y));
        // Column 33 is the first character after " Disk Volume ID: " in row 2, and the digit after
        // "Number of Files: " in row 13.
        labelAttr = AttrAt(33, 2);
        countAttr = AttrAt(33, 13);
    });
    Page(rows);
    Run();
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0], " Disk Volume ID: " + dos::DriveLabel('C'));
    EXPECT_EQ(header[1], " Directory of: C:\\TOOLS\\*.*");
    // The free space of drive C: moves with whatever else runs: its form is checked.
    const std::string prefix = " Space Free: ", suffix = " Bytes";
    // Without this guard a short row would make the unsigned subtraction below wrap around.
    ASSERT_GT(header[2].size(), prefix.size() + suffix.size()) << header[2];
    const std::string bytes = header[2].substr(prefix.size(), header[2].size() - prefix.size() - suffix.size());
    // The number was cut out by length alone; joining the parts again proves that prefix and
    // suffix were really there.
    EXPECT_EQ(header[2], prefix + bytes + suffix);
    EXPECT_EQ(bytes.find_first_not_of("0123456789"), std::string::npos) << bytes;
    EXPECT_EQ(labelAttr, RedOnLightGrey);
    // evening.txt and noon.bin make 2 files; the entries . and .. together with SUB make 3
    // directories. .cache and .hidden are in neither count.
    const std::vector<std::string> expected = {
        "           .    <DIR>",
        "          ..    <DIR>",
        "         SUB    <DIR>",
        " evening.txt        5 Bytes  06/15/93  08:30p",
        "    noon.bin     1234 Bytes  01/02/05  12:05a",
        "Number of Files: 2",
        "Number of Directories: 3",
        "Press Any Key...",
    };
    // Page took 15 rows and 8 are expected; what lies below them is not checked.
    rows.resize(expected.size());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(countAttr, YellowOnLightGrey);
    EXPECT_EQ(support::ScreenText(), before);
    EXPECT_EQ(dos::GetDir(), "C:\\TOOLS");  // the listed directory stays current
}

// The box has 15 rows and the last holds the prompt, so 14 names fit: F10 to F23, F24 to F37, then
// F38 and F39 with the counts below them.
TEST_F(DirListingTest, ThirtyEntriesWaitTwiceBeforeTheCounts) {
    for (int n = 10; n < 40; ++n) WriteHostFile("F" + std::to_string(n) + ".TXT", "");
    std::vector<std::string> first, second, last;
    Answer("*.TXT", "C:\\");
    Page(first);
    Page(second);
    Page(last);
    Run();
    ASSERT_EQ(first.size(), 15u);
    EXPECT_EQ(first[0].substr(0, 12), "     F10.TXT");
    EXPECT_EQ(first[13].substr(0, 12), "     F23.TXT");
    EXPECT_EQ(first[14], "Press Any Key...");
    EXPECT_EQ(second[13].substr(0, 12), "     F37.TXT");
    EXPECT_EQ(second[14], "Press Any Key...");
    EXPECT_EQ(last[11].substr(0, 12), "     F39.TXT");
    EXPECT_EQ(last[12], "Number of Files: 30");
}

struct FreeCase {
    const char* name;
    std::string path;
};

class FreeSpaceTest : public DirListingTest, public ::testing::WithParamInterface<FreeCase> {};

// Only A: to G: are asked for their free space.
TEST_P(FreeSpaceTest, OutsideAToGShowsMinusOne) {
    // H: is mapped to a real directory, so there is something to list and the -1 comes from the
    // drive letter. The other case has no drive letter at all.
    MakeDir("TOOLS");
    std::string error;
    ASSERT_TRUE(dos::MapDrive('H', HostPath("TOOLS").string(), error)) << error;
    std::string free;
    Answer("*.*", GetParam().path);
    Then([&] {
        free = BoxRow(4);
        keyboard::PushText(" ");
    });
    Run();
    EXPECT_EQ(free, " Space Free: -1 Bytes");
}

INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceTest,
                         ::testing::Values(FreeCase{"drive_h", "H:\\"}, FreeCase{"backslash", "\\TOOLS"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
    const char* name;
    std::string path;
};

class QuietEndTest : public DirListingTest, public ::testing::WithParamInterface<QuietCase> {};

// No step is queued for a key wait, so the command has to finish on the two answers alone.
TEST_P(QuietEndTest, ABadOrShortPathEndsWithoutAMessage) {
    MakeDir("TOOLS");
    ASSERT_EQ(dos::ChDir("C:\\TOOLS"), 0);
    Answer("*.*", GetParam().path);
    Run();
    EXPECT_EQ(support::ScreenText(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, QuietEndTest,
                         ::testing::Values(QuietCase{"missing", "C:\\NOWHERE"}, QuietCase{"one_character", "x"},
                                           QuietCase{"unmapped_drive", "Q:"}),
                         [](const auto& info) { return std::string(info.param.name); });

// In DOS a bare C: normally means the current directory of that drive. Starting in TOOLS makes the
// difference visible, since the root is expected here.
TEST_F(DirListingTest, ABareDriveListsItsRoot) {
    MakeDir("TOOLS");
    ASSERT_EQ(dos::ChDir("C:\\TOOLS"), 0);
    std::string where;
    Answer("*.*", "C:");
    Then([&] {
        where = BoxRow(3);
        keyboard::PushText(" ");
    });
    Run();
    EXPECT_EQ(where, " Directory of: C:\\*.*");
    EXPECT_EQ(dos::GetDir(), "C:\\");
}

// One digit gets a leading zero and four digits keep the last two. Drive letters count from A as 1
// in either case; h, a leading backslash and an empty path give -1.
TEST(DirListingHelpersTest, TwoDigitsAndDriveNumbers) {
    EXPECT_EQ(DirectoryListing::TwoDigits(0), "00");
    EXPECT_EQ(DirectoryListing::TwoDigits(7), "07");
    EXPECT_EQ(DirectoryListing::TwoDigits(59), "59");
    EXPECT_EQ(DirectoryListing::TwoDigits(1993), "93");
    EXPECT_EQ(DirectoryListing::TwoDigits(123), "123");  // other lengths stay
    EXPECT_EQ(DirectoryListing::DriveNumber("a:\\"), 1);
    EXPECT_EQ(DirectoryListing::DriveNumber("G:"), 7);
    EXPECT_EQ(DirectoryListing::DriveNumber("h:"), -1);
    EXPECT_EQ(DirectoryListing::DriveNumber("\\DOS"), -1);
    EXPECT_EQ(DirectoryListing::DriveNumber(""), -1);
}

}  // namespace
