/*
 * Drives the advanced setup menu through the virtual PC's keyboard and checks the result in screen
 * cells, in the setup record and in the console's direct video switch. The menu call blocks until
 * an edit is finished or ESC leaves it, so a test queues its keys first and looks at the screen
 * after the call returns. What shows just while an edit is open is checked from a scripted step
 * instead. Two tables run the single edits and the number reader on the same fixture.
 */
#include "config/advanced_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "setup_screens.h"

namespace {

using setup_test::Attr;
using setup_test::Cells;
using setup_test::KeyScript;
using support::AttrAt;
using support::CharAt;

// Attr takes the foreground first: Attr(Yellow, Blue) is the menu's item text, Attr(Black, White)
// the strip an open edit is typed on.
constexpr int Blue = 1, LightGrey = 7, Yellow = 14, White = 15, Black = 0;

// Boots the PC and resets the record before each test, so a changed flag or a key left over does
// not reach the next one. The two table suites derive from it for the same start.
class AdvancedSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        Setup::SetDefaults(setup);
    }
    Setup::SetupRecord setup;
};

TEST_F(AdvancedSetupTest, ShowsTitleItemsAndValues) {
    setup.RxBufferSize = -5;
    setup.CtsRts = 'x';  // shown as stored
    setup.HideStatusBar = 2;
    setup.DelBackspace = 1;
    setup_test::PushEsc();
    AdvancedSetup::AdvancedSetupMenu(setup);

    // Two opposite corners of the frame: its inside is columns 3 to 77 and rows 3 to 21.
    EXPECT_EQ(CharAt(2, 2), 218);
    EXPECT_EQ(CharAt(78, 22), 217);
    // Cells takes the row and then the first and last column, while CharAt and AttrAt take the
    // column first. The title has 24 blanks before it, so its first letter is at column 3 + 24 =
    // 27, where the next line checks the colour.
    EXPECT_EQ(Cells(3, 3, 47), "                        Tesmor Advanced Setup");
    EXPECT_EQ(AttrAt(27, 3), Attr(White, Blue));
    EXPECT_EQ(Cells(4, 3, 77), std::string(75, '\xC4'));
    EXPECT_EQ(Cells(5, 3, 77), std::string(75, ' '));
    EXPECT_EQ(Cells(6, 3, 50), "     A - Size in bytes of async receive buffer: ");
    EXPECT_EQ(Cells(13, 3, 39), "     H - Direct Screen Write (Y/N)?  ");
    EXPECT_EQ(Cells(15, 3, 56), "     J - Use <DEL> instead of ^H for Backspace (Y,N)? ");
    EXPECT_EQ(AttrAt(8, 6), Attr(Yellow, Blue));
    EXPECT_EQ(Cells(19, 32, 44), "ESC - To Exit");
    EXPECT_EQ(AttrAt(32, 19), Attr(LightGrey, Blue));

    // In item order, A on row 6 to J on row 15.
    const char* values[] = {"-5", "1024", "N", "x", "N", "N", "N", "Y", "Y", "Y"};
    for (int i = 0; i < 10; ++i) {
        const std::string value = values[i];
        EXPECT_EQ(Cells(6 + i, 60, 59 + static_cast<int>(value.size())), value) << "row " << 6 + i;
        // The cell after the value must be blank, or a longer text would pass: 1024 fills columns
        // 60 to 63, so column 64 is checked.
        EXPECT_EQ(CharAt(60 + static_cast<int>(value.size()), 6 + i), ' ') << "row " << 6 + i;
        EXPECT_EQ(AttrAt(60, 6 + i), Attr(White, Blue));
    }
}

// Being nonzero is not enough for Y: a stored 2 shows Y in the test above, but 7 shows N. Row 12
// is item G, six below A.
TEST_F(AdvancedSetupTest, FlagBeyondTheYesNoTableShownAsNo) {
    setup.LineErrorReport = 7;  // a byte loaded from a hand-edited file
    setup_test::PushEsc();
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_EQ(CharAt(60, 12), 'N');
}

struct EditCase {
    const char* name;
    std::string keys;  // the item letter, then the answer
    void (*expect)(const Setup::SetupRecord&);
};

class AdvancedEditTest : public AdvancedSetupTest, public ::testing::WithParamInterface<EditCase> {};

// The empty queues show that the whole text was taken; a visit that returned too soon would leave
// keys behind.
TEST_P(AdvancedEditTest, OneEditPerVisit) {
    const EditCase& c = GetParam();
    keyboard::PushText(c.keys);
    AdvancedSetup::AdvancedSetupMenu(setup);  // returns after the one edit
    c.expect(setup);
    EXPECT_EQ(keyboard::HostQueued(), 0u);
    EXPECT_FALSE(keyboard::KeyAvailable()) << "the visit read more than one edit";
}

// In the last case K, 9, CR and Z pick no item and the menu goes on waiting, until A opens the
// edit that takes 12. Tests are named by index because the case names hold blanks and slashes,
// which GoogleTest does not accept.
INSTANTIATE_TEST_SUITE_P(
    Table, AdvancedEditTest,
    ::testing::Values(
        EditCase{"receive ring", "A2048\r", [](const auto& s) { EXPECT_EQ(s.RxBufferSize, 2048); }},
        EditCase{"lower-case letter picks too", "b-7\r",
                 [](const auto& s) { EXPECT_EQ(s.TxBufferSize, -7); }},
        EditCase{"XON/XOFF n", "Cn", [](const auto& s) { EXPECT_EQ(s.XonXoff, 'N'); }},
        EditCase{"XON/XOFF any key stored upper-cased", "Cx",
                 [](const auto& s) { EXPECT_EQ(s.XonXoff, 'X'); }},
        EditCase{"CTS/RTS", "Dy", [](const auto& s) { EXPECT_EQ(s.CtsRts, 'Y'); }},
        EditCase{"DSR/DTR", "Ey", [](const auto& s) { EXPECT_EQ(s.DsrDtr, 'Y'); }},
        EditCase{"hard-wired", "Fy", [](const auto& s) { EXPECT_EQ(s.HardWired, 'Y'); }},
        EditCase{"line errors y", "Gy", [](const auto& s) { EXPECT_EQ(s.LineErrorReport, 1); }},
        EditCase{"line errors other key", "Gq",
                 [](const auto& s) { EXPECT_EQ(s.LineErrorReport, 0); }},
        EditCase{"hide status bar", "Iy", [](const auto& s) { EXPECT_EQ(s.HideStatusBar, 1); }},
        EditCase{"DEL for backspace", "JY", [](const auto& s) { EXPECT_EQ(s.DelBackspace, 1); }},
        EditCase{"other keys only redraw", "K9\rZA12\r",
                 [](const auto& s) { EXPECT_EQ(s.RxBufferSize, 12); }}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AdvancedSetupTest, EscLeavesEverythingAsItWas) {
    setup_test::PushEsc();
    AdvancedSetup::AdvancedSetupMenu(setup);
    Setup::SetupRecord defaults;
    Setup::SetDefaults(defaults);
    EXPECT_EQ(setup.RxBufferSize, defaults.RxBufferSize);
    EXPECT_EQ(setup.XonXoff, defaults.XonXoff);
    EXPECT_EQ(setup.DirectWrite, defaults.DirectWrite);
}

TEST_F(AdvancedSetupTest, StoredChoiceIsShownOnTheNextVisit) {
    keyboard::PushText("Cx");
    AdvancedSetup::AdvancedSetupMenu(setup);
    setup_test::PushEsc();
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_EQ(CharAt(60, 8), 'X');
}

TEST_F(AdvancedSetupTest, DirectWriteSwitchTakesEffectAtOnce) {
    // Direct video has to be on at the start, or finding it off after the edit would prove
    // nothing.
    ASSERT_TRUE(console::DirectVideo());
    keyboard::PushText("Hn");
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_EQ(setup.DirectWrite, 0);
    EXPECT_FALSE(console::DirectVideo());
    keyboard::PushText("hY");
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_EQ(setup.DirectWrite, 1);
    EXPECT_TRUE(console::DirectVideo());
}

// The strip is there just between J and its answer, so the step checks it and then types the n
// that lets the menu return. Done makes sure the step ran at all.
TEST_F(AdvancedSetupTest, EditStripOnTheItemsRow) {
    KeyScript script;
    script.Then([] {
              // J is on row 15: black on white from column 60 to 70, cleared.
              EXPECT_EQ(AttrAt(60, 15), Attr(Black, White));
              EXPECT_EQ(AttrAt(70, 15), Attr(Black, White));
              EXPECT_EQ(AttrAt(71, 15), Attr(Yellow, Blue));
              EXPECT_EQ(CharAt(60, 15), ' ');
              keyboard::PushText("n");
          });
    keyboard::PushText("J");
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_TRUE(script.Done());
}

TEST_F(AdvancedSetupTest, ExtendedKeySecondCodeActsAsLetter) {
    keyboard::PushExtended(66);  // F8: 0 redraws, then 66 'B' edits the output ring
    keyboard::PushText("512\r");
    AdvancedSetup::AdvancedSetupMenu(setup);
    EXPECT_EQ(setup.TxBufferSize, 512);
}

struct NumberCase {
    const char* name;
    std::string typed;
    int16_t expected;
};

class ReadNumberTest : public AdvancedSetupTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTest, TakesTheFirstLineThatFits) {
    const NumberCase& c = GetParam();
    keyboard::PushText(c.typed);
    // 99 is no case's expected result, so a reader that stored nothing would fail.
    int16_t n = 99;
    AdvancedSetup::ReadNumber(n);
    EXPECT_EQ(n, c.expected);
    EXPECT_FALSE(keyboard::KeyAvailable());
}

// The range is -32767 to 32767, so -32768 is refused although an int16_t could hold it. The cut to
// six characters comes before the range check: 1234567 becomes 123456, too large, and 12 is taken
// from the next line; 0000123 becomes 000012, which is 12. Text that is no number gives 0 without
// asking again.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadNumberTest,
    ::testing::Values(NumberCase{"plain", "2048\r", 2048},
                      NumberCase{"leading blanks skipped", "   42\r", 42},
                      NumberCase{"negative edge", "-32767\r", -32767},
                      NumberCase{"positive edge", "32767\r", 32767},
                      NumberCase{"below range asked again", "-32768\r7\r", 7},
                      NumberCase{"above range asked again", "40000\r8\r", 8},
                      NumberCase{"only six characters count", "1234567\r12\r", 12},
                      NumberCase{"first six make a number", "0000123\r", 12},
                      NumberCase{"not a number is 0", "12ab\r", 0},
                      NumberCase{"empty is 0", "\r", 0}),
    [](const auto& info) { return std::to_string(info.index); });

// An extended key takes two reads, 0 and then its code, and the second looks like a typed letter
// to the caller.
TEST_F(AdvancedSetupTest, ReadCharTakesExtendedKeysFirstCode) {
    keyboard::PushExtended(72);
    char ch = 'q';
    AdvancedSetup::ReadChar(ch);
    EXPECT_EQ(ch, 0);
    AdvancedSetup::ReadChar(ch);
    EXPECT_EQ(ch, 'H');  // 72, the second code
}

}  // namespace
