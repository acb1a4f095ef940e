/*
 * Reads the emulated 80 by 25 text screen back cell by cell to check the status line on row 25 and
 * the text of the help screen. Each test starts on a freshly booted virtual machine with default
 * settings and a closed capture. The status line tests then change fields, fill the screen with
 * one letter and call ShowStatusLine, so that drawn cells stand out from untouched ones. That call
 * also sets the output window, the text colour and the cursor shape, which are shared state, so
 * these are checked too.
 */
#include "app/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "screen/window_kit.h"
#include "support/vm.h"

namespace {

using support::AttrAt;
using support::CharAt;
using support::RowText;

// The high hex digit is the background and the low one the foreground, as in PC text modes: 0x1E
// is colour 14 (yellow) on colour 1 (blue).
constexpr uint8_t BlackOnGrey = 0x70;
constexpr uint8_t WhiteOnBlack = 0x0F;
constexpr uint8_t WhiteOnBlue = 0x1F;
constexpr uint8_t YellowOnBlue = 0x1E;

// The status line as the screen shows it, with the two glyphs spelled out.
std::string Shown(int y) {
    std::string text;
    for (char c : RowText(y)) {
        // Each glyph is swapped for one plain character, so the columns still match the screen:
        // index 35 of the result is column 36.
        if (c == '\xB1') text += '|';
        else if (c == '\x0E') text += '#';
        else text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        Setup::SetDefaults(setup);
        // SetDefaults is handed only the setup, so the capture state, which picks the first field
        // of the row, has to be set here.
        capture.State = Capture::Close;
    }
    void FillScreen(char c) {
        console::Window(1, 1, 80, 25);
        console::SetTextAttr(0x07);
        // Stops one cell short, at 1999 of 2000: writing the last cell of the window would move
        // the cursor on and scroll everything up a row.
        for (int i = 0; i < 80 * 25 - 1; ++i) console::Write(static_cast<uint8_t>(c));
    }
    Setup::SetupRecord setup;
    Capture::CaptureBuffer capture;
};

struct StatusCase {
    uint16_t baud;
    uint8_t state;
    uint8_t echo, lineFeed, chat, del, mute;
    const char* shown;
};

class StatusLineTextTest : public StatusLineTest,
                           public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTextTest, RowTwentyFiveReadsAsSet) {
    const StatusCase& c = GetParam();
    setup.BaudRate = c.baud;
    setup.Echo = c.echo;
    setup.LineFeed = c.lineFeed;
    setup.Chat = c.chat;
    setup.DelBackspace = c.del;
    setup.Mute = c.mute;
    capture.State = c.state;
    FillScreen('x');
    WindowKit::CursorOff();  // as a menu leaves it

    StatusLine::ShowStatusLine(setup, capture);

    EXPECT_EQ(Shown(25), c.shown);
    // With a four-digit speed the text ends in column 78, so this also proves that the blank tail
    // was painted and does not keep the fill's 0x07.
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(AttrAt(x, 25), BlackOnGrey) << "column " << x;
    // Rows above are left alone and become the output region, white on black.
    EXPECT_EQ(CharAt(1, 24), 'x');
    const console::Rect w = console::CurrentWindow();
    EXPECT_EQ(w.y1, 1);
    EXPECT_EQ(w.y2, 24);
    EXPECT_EQ(w.x2, 80);
    EXPECT_EQ(console::TextAttr(), WhiteOnBlack);
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType), 0x0607)
        << "the cursor is shown again";
}

// Mute works the other way round from the other flags: the note is shown for 0 and blank for 1,
// and the last case shows that 2 blanks it as well.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLineTextTest,
    ::testing::Values(
        StatusCase{1200, Capture::Close, 0, 0, 0, 0, 0,
                   "| Tesmor v1.0   |  ALT Q = Help  | 1200,N,8,1 | OFF  | OFF | OFF  | BKSP | # |"},
        StatusCase{1200, Capture::Open, 1, 1, 1, 1, 1,
                   "| Buffer: Open  |  ALT Q = Help  | 1200,N,8,1 | ECHO | LF  | CHAT | DEL  |   |"},
        StatusCase{1200, Capture::Pause, 0, 1, 0, 1, 0,
                   "| Buffer: Pause |  ALT Q = Help  | 1200,N,8,1 | OFF  | LF  | OFF  | DEL  | # |"},
        StatusCase{57600, Capture::Close, 1, 0, 1, 0, 1,
                   "| Tesmor v1.0   |  ALT Q = Help  | 57600,N,8,1 | ECHO | OFF | CHAT | BKSP |   |"},
        StatusCase{57600, Capture::Open, 0, 0, 0, 0, 0,
                   "| Buffer: Open  |  ALT Q = Help  | 57600,N,8,1 | OFF  | OFF | OFF  | BKSP | # |"},
        StatusCase{57600, Capture::Pause, 1, 1, 1, 1, 1,
                   "| Buffer: Pause |  ALT Q = Help  | 57600,N,8,1 | ECHO | LF  | CHAT | DEL  |   |"},
        // A flag loaded as 2 is not "on".
        StatusCase{2400, Capture::Close, 2, 2, 2, 2, 2,
                   "| Tesmor v1.0   |  ALT Q = Help  | 2400,N,8,1 | OFF  | OFF | OFF  | BKSP |   |"}));

TEST_F(StatusLineTest, FiveDigitSpeedEndsInColumn79) {
    setup.BaudRate = 57600;
    FillScreen('x');
    StatusLine::ShowStatusLine(setup, capture);
    // The line parameters grow from 10 characters in 1200,N,8,1 to 11 in 57600,N,8,1, which moves
    // the closing bar from column 78 to 79.
    EXPECT_EQ(CharAt(79, 25), 0xB1);
    EXPECT_EQ(CharAt(80, 25), ' ');
    EXPECT_EQ(CharAt(36, 25), '5');  // line parameters start right after the 35-column block
}

// Uncut, the parameters would read 65535,N,-32768,-32768, which is 21 characters instead of 10,
// and the row would need 78 + 11 = 89 columns. Had it run over the edge and scrolled, the bar of
// column 1 would stand on row 24 in place of the x.
TEST_F(StatusLineTest, OutlandishValuesNeverScrollTheRowAway) {
    setup.BaudRate = 65535;
    setup.DataBits = -32768;
    setup.StopBits = -32768;
    FillScreen('x');
    StatusLine::ShowStatusLine(setup, capture);
    EXPECT_EQ(CharAt(1, 25), 0xB1);
    EXPECT_EQ(RowText(25, 36, 47), "65535,N,-327");
    EXPECT_EQ(CharAt(1, 24), 'x');
}

// HideStatusBar takes three values here: 0 shows the row, 1 asks for it to be hidden and 2 records
// that this was done. The call that finds 1 clears the screen, widens the window to row 25 and
// stores 2.
TEST_F(StatusLineTest, HiddenStatusLineIsAppliedOnce) {
    setup.HideStatusBar = 1;
    FillScreen('x');
    StatusLine::ShowStatusLine(setup, capture);
    EXPECT_EQ(setup.HideStatusBar, 2);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(support::RowTrimmed(y), "") << "row " << y;
    EXPECT_EQ(console::CurrentWindow().y2, 25);

    // Applied: later calls draw nothing and leave the output region alone.
    FillScreen('y');
    // Narrowed by hand so that a call which widened the window a second time would fail the last
    // check.
    console::Window(1, 1, 80, 24);
    StatusLine::ShowStatusLine(setup, capture);
    EXPECT_EQ(CharAt(40, 25), 'y');
    EXPECT_EQ(console::CurrentWindow().y2, 24);
}

TEST_F(StatusLineTest, TurnedBackOnDrawsOverRowTwentyFive) {
    setup.HideStatusBar = 2;
    FillScreen('y');
    setup.HideStatusBar = 0;
    StatusLine::ShowStatusLine(setup, capture);
    EXPECT_EQ(CharAt(1, 25), 0xB1);
    EXPECT_EQ(CharAt(80, 25), ' ');
}

// ShowHelp writes into a window that is already open. The frame takes columns 1 and 80 and rows 1
// and 23, so the text starts at column 2 of row 2, and the title, after 20 blanks, begins in
// column 22.
TEST_F(StatusLineTest, HelpScreenRows) {
    WindowKit::OpenWindow(15, 1, 4, 1, 1, 80, 23);
    StatusLine::ShowHelp();

    EXPECT_EQ(RowText(2, 2, 32), "                    Tesmor v1.0");
    EXPECT_EQ(AttrAt(22, 2), YellowOnBlue);
    for (int x = 2; x <= 79; ++x) EXPECT_EQ(CharAt(x, 3), 196) << "column " << x;
    EXPECT_EQ(RowText(4, 2, 79), std::string(78, ' '));
    EXPECT_EQ(RowText(5, 34, 42), "HELP MENU");
    EXPECT_EQ(AttrAt(34, 5), WhiteOnBlue);

    const char* leftKeys = "XOFVWESZU";
    const char* rightKeys = "LDHCMKRBP";
    const char* leftTexts[] = {"- Exit Tesmor", "- Configure",    "- Read a Text File",
                               "- Directory",   "- Clear Screen", "- Toggle Echo ON/OFF",
                               "- Upload / Send", "- Shell To Dos", "- Capture Buffer Menu"};
    const char* rightTexts[] = {"- Toggle Linefeeds ON/OFF",   "- Phone Book",
                                "- Hang Up",                   "- Toggle Chat Mode ON/OFF",
                                "- Toggle Mute Mode ON/OFF",   "- Define Macro Keys",
                                "- Download / Receive",        "- Toggle Backspace ^H/<DEL>",
                                "- Toggle Buffer Pause ON/OFF"};
    // Letters and texts are paired by index: i = 0 puts ALT X and ALT L on row 8, i = 8 puts ALT U
    // and ALT P on row 16. A new entry needs the same place in the letter string and the text
    // array.
    for (int i = 0; i < 9; ++i) {
        const int y = 8 + i;
        EXPECT_EQ(RowText(y, 8, 12), std::string("ALT ") + leftKeys[i]) << "row " << y;
        EXPECT_EQ(RowText(y, 42, 46), std::string("ALT ") + rightKeys[i]) << "row " << y;
        EXPECT_EQ(AttrAt(8, y), WhiteOnBlue);
        const std::string left = leftTexts[i];
        const std::string right = rightTexts[i];
        // The end column is inclusive: the 13 characters of the first text run from column 14 to
        // column 26.
        EXPECT_EQ(RowText(y, 14, 13 + static_cast<int>(left.size())), left);
        EXPECT_EQ(RowText(y, 49, 48 + static_cast<int>(right.size())), right);
        EXPECT_EQ(AttrAt(14, y), YellowOnBlue);
        EXPECT_EQ(AttrAt(49, y), YellowOnBlue);
    }
    EXPECT_EQ(RowText(19, 23, 55), "ALT Q - This Screen (HELP SCREEN)");
    EXPECT_EQ(AttrAt(23, 19), WhiteOnBlue);
    // The frame of the window stays: the help text never writes on it.
    EXPECT_EQ(CharAt(1, 1), 218);
    // In code page 437, 218 and 217 are the top left and bottom right corners of a single-line box
    // and 179 is its side.
    EXPECT_EQ(CharAt(80, 23), 217);
    EXPECT_EQ(CharAt(80, 12), 179);
}

}  // namespace
