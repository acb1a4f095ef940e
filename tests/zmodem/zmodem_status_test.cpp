// The transfer window: its frame and labels, and the value rows written
// unpadded at inside column 18.
#include "zmodem/zmodem_status.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "screen/window_kit.h"
#include "support/vm.h"
#include "zmodem_fixture.h"

namespace zmodem_test {
namespace {

namespace zs = ZmodemStatus;
using support::AttrAt;
using support::CharAt;
using support::RowText;

// Text attribute as the screen stores it, foreground in the low four bits and background above: 15
// on 1 gives 0x1F.
constexpr uint8_t Attr(int fg, int bg) { return static_cast<uint8_t>(fg | (bg << 4)); }

// Apart from the size test, the tests use the window without opening it, so they rely on the
// fixture to have it on the screen.
class ZmodemStatusTest : public ZmodemFixture {};

TEST_F(ZmodemStatusTest, WindowHasItsFrameTitleLabelsAndHeading) {
    // Line-drawing corners, top left and bottom right. The frame takes columns 20 to 59 and rows 5
    // to 17, so inside column 1 is screen column 21, and inside row n is screen row 5 + n.
    EXPECT_EQ(CharAt(20, 5), 218);
    EXPECT_EQ(CharAt(59, 17), 217);
    EXPECT_EQ(AttrAt(20, 5), Attr(WindowKit::White, WindowKit::Blue));
    EXPECT_EQ(RowText(5, 32, 48), "QMX [Zmodem] 2.1\xE1");
    EXPECT_EQ(AttrAt(32, 5), Attr(WindowKit::Yellow, WindowKit::Blue));
    EXPECT_EQ(RowText(17, 33, 47), "ESCape to abort");
    EXPECT_EQ(AttrAt(33, 17), Attr(WindowKit::Yellow, WindowKit::Blue));
    const char* labels[] = {" File name.....:", " File size.....:", " File blocks...:",
                            " Block check...:", " Transfer time.:", " Current BYTE..:",
                            " Current BLOCK.:", " Error count...:", " Last frame....:"};
    for (int row = 1; row <= 9; ++row) {
        EXPECT_EQ(Row(row).substr(0, 16), labels[row - 1]) << row;
        // Column 22 is the first letter of the label, as each label starts with a blank in column
        // 21.
        EXPECT_EQ(AttrAt(22, 5 + row), Attr(WindowKit::Yellow, WindowKit::Blue)) << row;
    }
    EXPECT_EQ(Row(10), "             MESSAGES                 ");
    // The last inside column, a blank after the heading: the colour must run across the full 38
    // columns, not just under the word.
    EXPECT_EQ(AttrAt(58, 15), Attr(WindowKit::LightCyan, WindowKit::Blue));
    EXPECT_TRUE(console::DirectVideo());
}

TEST_F(ZmodemStatusTest, SizeRowsCountBlocksRoundedUp) {
    struct Case {
        int32_t size;
        const char* blocks;
        const char* time;
    };
    // Blocks are 128 bytes, so one byte more makes a second block. A size of 0 is written without
    // decimals, while 128 bytes at 57600 are too short to show and give 0.00.
    for (const Case& c : {Case{0, "0", "0min."}, Case{128, "1", "0.00min."},
                          Case{129, "2", "0.00min."}}) {
        // Opened afresh for each case, because a value does not erase what a longer one left in
        // its row.
        zs::OpenStatusWindow(zs::TransferTitle);
        zs::ShowFileSize(c.size);
        zs::ShowTransferTime(c.size, 57600);
        EXPECT_EQ(ValueText(2), std::to_string(c.size));
        EXPECT_EQ(ValueText(3), c.blocks);
        EXPECT_EQ(ValueText(5), c.time);
        // The values are white, and the cursor waits at the message row.
        EXPECT_EQ(AttrAt(38, 7), Attr(WindowKit::White, WindowKit::Blue));
        EXPECT_EQ(console::WhereX(), 1);
        EXPECT_EQ(console::WhereY(), zs::MessageRow);
    }
    zs::ShowTransferTime(1000, 2400);
    // The figures come out at ten bits a byte: 1000 x 10 / 2400 is about 4.17 seconds, or 0.07
    // minutes. Likewise 12345678 bytes at 300 take 411522.6 seconds, which is 6858.71 minutes.
    EXPECT_EQ(Value(5, 8), "0.07min.");
    zs::ShowTransferTime(12345678, 300);
    EXPECT_EQ(Value(5, 11), "6858.71min.");
}

TEST_F(ZmodemStatusTest, NamesAndMessagesAreCut) {
    zs::ShowFileName("ABCDEFGHIJKLMNOPQRST");
    // Fourteen characters are kept; the fifteenth column is read as well to show that nothing was
    // written there.
    EXPECT_EQ(Value(1, 15), "ABCDEFGHIJKLMN ");
    zs::ShowMessage("0123456789012345678901234567890123456789");
    EXPECT_EQ(Message(), "0123456789012345678901234567890");
    zs::ShowMessage("Receiving...");
    // The tail of the 31 characters before is gone: the message row is cleared on each call,
    // unlike the value rows.
    EXPECT_EQ(Message(), "Receiving...");
    EXPECT_EQ(console::WhereX(), 1);
}

TEST_F(ZmodemStatusTest, FrameNamesCoverTheResultsAndEndInUnknown) {
    struct Case {
        int16_t value;
        const char* name;
    };
    // Takes values from both sides of the known range, just outside it and far outside. The names
    // are filled up to ten characters, so a short one wipes out a longer one before it.
    for (const Case& c : {Case{-3, "ZNOCARRIER"}, Case{-2, "ZTIMEOUT  "}, Case{0, "ZRQINIT   "},
                          Case{14, "ZCHALLENGE"}, Case{19, "ZSTDERR   "}, Case{20, "ZUNKNOWN  "},
                          Case{21, "ZUNKNOWN  "}, Case{363, "ZUNKNOWN  "}, Case{-4, "ZUNKNOWN  "}}) {
        zs::ShowFrame(c.value);
        EXPECT_EQ(Value(9, 10), c.name) << c.value;
    }
}

TEST_F(ZmodemStatusTest, ShorterValuesLeaveOldDigitsStanding) {
    // On purpose: values are written unpadded, so a position that goes back
    // after ZRPOS leaves the tail of the earlier one.
    zs::ShowPosition(10240);
    EXPECT_EQ(Value(6, 6), "10240 ");
    EXPECT_EQ(Value(7, 3), "80 ");
    zs::ShowPosition(8192);
    // The four digits of 8192 cover the first four of 10240 and its last 0 stays. The block row
    // shows the position divided by 128, 80 and then 64, both of two digits.
    EXPECT_EQ(Value(6, 6), "81920 ");
    EXPECT_EQ(Value(7, 3), "64 ");
    zs::ShowErrorCount(65535);
    zs::ShowErrorCount(7);
    EXPECT_EQ(Value(8, 6), "75535 ");
    zs::ShowBlockCheck(true);
    EXPECT_EQ(Value(4, 5), "CRC32");
    zs::ShowBlockCheck(false);
    EXPECT_EQ(Value(4, 5), "CRC16");
}

TEST_F(ZmodemStatusTest, TextHelpersDropLeadingBlanks) {
    EXPECT_EQ(zs::LongToText(42, 14), "42");
    // The smallest 32-bit number is written as a subtraction because 2147483648 itself does not
    // fit an int.
    EXPECT_EQ(zs::LongToText(-2147483647 - 1, 14), "-2147483648");
    EXPECT_EQ(zs::RealToText(7.1149, 10, 2), "7.11");
    // Infinity gives an empty text. The speed of 0 below ends in the same way, with nothing in
    // front of the unit.
    EXPECT_EQ(zs::RealToText(1.0 / 0.0, 10, 2), "");
    // A speed of 0 gives no figure, only the unit.
    zs::ShowTransferTime(1000, 0);
    EXPECT_EQ(Value(5, 5), "min. ");
}

TEST_F(ZmodemStatusTest, ClosingClearsTheTerminalArea) {
    // Puts a text in row 25, outside the 24 rows that closing clears, to show that it survives.
    console::Window(1, 25, 80, 25);
    console::Write("status line");
    zs::CloseStatusWindow();
    for (int y = 1; y <= 24; ++y) EXPECT_EQ(support::RowTrimmed(y), "") << y;
    // This cell lay inside the blue window, so closing must reset the colours as well as the
    // characters.
    EXPECT_EQ(AttrAt(40, 10), Attr(WindowKit::White, WindowKit::Black));
    EXPECT_EQ(support::RowTrimmed(25), "status line");
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 1);
}

}  // namespace
}  // namespace zmodem_test
