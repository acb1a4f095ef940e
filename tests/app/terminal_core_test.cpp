/*
 * Plays scripted sessions against the terminal and checks the screen cells, the capture buffer,
 * the bytes sent to the far end and the state of the port. A test sets up its record, queues
 * steps, and Run then opens the line and performs one step each time the program is idle, ending
 * with ALT X and Y. What must be seen midway is copied into locals by a step, because later steps
 * and the exit change the screen. The start-up and end-of-run tests queue steps the same way but
 * enter through StartUp or MainBlock. Emulation, charset and the open-port hook outlive a test, so
 * whoever sets them puts them back.
 */
#include "app/terminal_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "app/terminal_fixture.h"
#include "config/modem_setup.h"
#include "platform/devices/uart.h"
#include "platform/line/backends/line.h"
#include "screen/line_charset.h"
#include "screen/window_kit.h"
#include "utils/usage_monitor.h"

namespace {

using app_test::PushEsc;
using support::AttrAt;
using support::CharAt;
using support::RowText;
using support::RowTrimmed;

// A text attribute holds the background in its high four bits and the foreground in its low four,
// so 0x0F is bright white on black and 0x0E yellow on black.
constexpr uint8_t WhiteOnBlack = 0x0F;
constexpr uint8_t YellowOnBlack = 0x0E;

class TerminalLoopTest : public app_test::TerminalFixture {
protected:
    // Count is the one-based position of the next character: an empty buffer has Count 1 and "ab"
    // has Count 3, hence the minus one. Count must be at least 1, or the size would wrap to a huge
    // value.
    std::string Held() const {
        return std::string(capture.Text.data(), static_cast<size_t>(capture.Count - 1));
    }
};

// Opening leaves the cursor in row 2 and the loop starts one row further down, so the first
// received byte lands in row 3, the row that many tests below look at. CharAt and AttrAt take the
// column first, then the row.
TEST_F(TerminalLoopTest, StartsBelowTheReadyLineWithTheStatusLine) {
    Receive("x");
    Run();
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");
    EXPECT_EQ(CharAt(1, 3), 'x');
    EXPECT_EQ(AttrAt(1, 3), WhiteOnBlack);
    EXPECT_EQ(CharAt(1, 25), 0xB1);
}

struct ReceivedCase {
    const char* name;
    uint8_t mute;
    std::string bytes;
    std::string shown;  // row 3
    int bells;
    std::string captured;
};

class ReceivedControlTest : public TerminalLoopTest,
                            public ::testing::WithParamInterface<ReceivedCase> {};

TEST_P(ReceivedControlTest, ShownAndCaptured) {
    const ReceivedCase& c = GetParam();
    setup.Mute = c.mute;
    // Opening the line closes the capture and sets Count back to 1, so the state has to be set by
    // a step, after Run has opened the line.
    Then([this] { capture.State = Capture::Open; });
    Receive(c.bytes);
    Run();
    EXPECT_EQ(RowTrimmed(3), c.shown) << c.name;
    EXPECT_EQ(bells, c.bells) << c.name;
    EXPECT_EQ(Held(), c.captured) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedControlTest,
    ::testing::Values(
        ReceivedCase{"NUL", 0, std::string("a\0b", 3), "ab", 0, "ab"},
        ReceivedCase{"TAB", 0, "a\tb", "a     b", 0, "a\tb"},
        ReceivedCase{"BEL sounds", 0, "x\ay", "xy", 1, "xy"},
        ReceivedCase{"BEL muted", 1, "x\ay", "x<BEL>y", 0, "xy"},
        ReceivedCase{"ANSI captured as received", 0, "A\x1b[1mB\r\n", "AB", 0, "A\x1b[1mB\r\n"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(TerminalLoopTest, EchoStopsCaptureWhereItIs) {
    Then([this] { capture.State = Capture::Open; });
    Receive("ab");
    // Echo is switched on between the two bursts, so "cd" still reaches the screen but adds
    // nothing to the buffer: Count stays at 3, two characters plus one.
    Then([this] { setup.Echo = 1; });
    Receive("cd");
    Run();
    EXPECT_EQ(Held(), "ab");
    EXPECT_EQ(capture.Count, 3);
    EXPECT_EQ(RowTrimmed(3), "abcd");
}

// A flush that fails in the terminal closes the buffer, and the status line
// says so at once; what arrives next goes on where the text was.
TEST_F(TerminalLoopTest, AFailedCaptureFlushShowsTheBufferClosed) {
    std::string open, closed;
    // The drive is a fresh directory without NOSUCH, so the file cannot be created. The name is
    // set in a step because opening the line puts the default name back.
    Then([this] { capture.FileName = "NOSUCH\\X.BUF"; });
    Alt('U');
    Type("o");
    Then([] { app_test::PushEsc(); });
    Then([&] { open = RowTrimmed(25); });
    // At 80 columns this is 83 full rows and 16 characters more, far beyond the 24 rows of the
    // region. The screen therefore scrolls, and the CR LF leaves the cursor at the start of row
    // 24, where "after" is expected.
    Receive(std::string(6656, 'x') + "\r\n");
    Receive("after");
    Then([&] { closed = RowTrimmed(25); });
    Run();
    EXPECT_NE(open.find("Buffer: Open"), std::string::npos) << open;
    EXPECT_EQ(capture.State, Capture::Close);
    EXPECT_EQ(closed.find("Buffer"), std::string::npos) << closed;
    EXPECT_NE(closed.find("Tesmor v1.0"), std::string::npos) << closed;
    EXPECT_EQ(RowTrimmed(24), "after");  // below the text, above the status line
}

TEST_F(TerminalLoopTest, ChatModeShowsSequencesInYellowAndTypedKeysInWhite) {
    setup.Chat = 1;
    setup.Echo = 1;
    Receive("\x1b[2Jab");
    Type("T");
    Run();
    // In chat mode the clear-screen sequence is printed instead of obeyed: its four bytes and "ab"
    // fill columns 1 to 6, and the echoed key follows in column 7.
    EXPECT_EQ(RowText(3, 1, 7), "\x1b[2JabT");
    for (int x = 1; x <= 6; ++x) EXPECT_EQ(AttrAt(x, 3), YellowOnBlack) << "column " << x;
    EXPECT_EQ(AttrAt(7, 3), WhiteOnBlack);
    EXPECT_EQ(far->SentText(), "T");
}

TEST_F(TerminalLoopTest, AnsiSequencesAreCarriedOutOutsideChat) {
    Receive("ab\x1b[10;20Hc");
    Run();
    EXPECT_EQ(RowTrimmed(3), "ab");
    // The sequence names row 10 and then column 20, the reverse of CharAt's order.
    EXPECT_EQ(CharAt(20, 10), 'c');
}

// Bytes that show nothing (escape sequences) must not put the loop to sleep
// with more of the ring unread: here the far end has gone quiet, so nothing
// but a key would have woken it.
TEST_F(TerminalLoopTest, TextAfterALongRunOfSequencesShowsWithoutWaitingForAKey) {
    std::string sequences;
    // Twenty sequences of four bytes put 80 bytes that show nothing in front of the first visible
    // character.
    for (int i = 0; i < 20; ++i) sequences += "\x1b[0m";
    Then([this, sequences] {
        keyboard::PushAlt('Q');  // the help screen holds the loop while all of it arrives
        far->Queue(sequences + "shown");
    });
    Type("k");  // leaves the help screen once the far end is quiet
    std::string row;
    // The row is read before the exit step pushes ALT X. That key would wake the loop as well, so
    // a check made only after Run could not tell whether the text had been waiting for a key.
    Then([&] { row = RowTrimmed(3); });
    Run();
    EXPECT_EQ(row, "shown");
}

struct LineFeedCase {
    uint8_t lineFeed;
    int rowOfB;
};
class LineFeedTest : public TerminalLoopTest, public ::testing::WithParamInterface<LineFeedCase> {};

// With the option at 0 the CR returns to column 1 and the LF moves down once, to row 4. With it at
// 1 the CR brings a line feed of its own and the received LF adds another, so b lands in row 5 and
// row 4 stays blank.
TEST_P(LineFeedTest, CarriageReturnThenLineFeed) {
    setup.LineFeed = GetParam().lineFeed;
    Receive("a\r\nb");
    Run();
    EXPECT_EQ(CharAt(1, 3), 'a');
    EXPECT_EQ(CharAt(1, GetParam().rowOfB), 'b');
    EXPECT_EQ(RowTrimmed(4), GetParam().rowOfB == 4 ? "b" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, LineFeedTest,
                         ::testing::Values(LineFeedCase{0, 4}, LineFeedCase{1, 5}));

// The form feed must stop at row 24 even though the output region has grown to 25 rows, and it
// must send the cursor home, so that "xyz" starts in row 1. Row 25 is marked beforehand through a
// full-screen window and checked both before the exit window opens and after the run.
TEST_F(TerminalLoopTest, FormFeedWithTheStatusLineHiddenClearsRowsOneToTwentyFourOnly) {
    setup.HideStatusBar = 2;
    std::string row25;
    Then([] {
        console::Window(1, 1, 80, 25);
        console::GotoXY(1, 25);
        console::Write("ROW25");
    });
    Alt('W');  // a command key: the output region becomes rows 1 to 25
    Receive("line one\r\nline two\x0cxyz");
    Then([&] { row25 = RowTrimmed(25); });
    Run();
    EXPECT_EQ(row25, "ROW25");
    EXPECT_EQ(RowTrimmed(1), "xyz");
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(RowTrimmed(y), "") << "row " << y;
    EXPECT_EQ(RowTrimmed(25), "ROW25");
}

struct BackspaceCase {
    uint8_t delBackspace;
    const char* sent;
};
class BackspaceTest : public TerminalLoopTest,
                      public ::testing::WithParamInterface<BackspaceCase> {};

// Echo is on so that the typed keys appear on the screen. After "ab" the cursor is in column 3;
// the backspace takes it to column 2 and blanks the b. The setting changes only the byte sent,
// 0x08 or 0x7F, and not what the screen shows.
TEST_P(BackspaceTest, SentAsSetAndErasedOnTheScreen) {
    setup.DelBackspace = GetParam().delBackspace;
    setup.Echo = 1;
    int cursor = 0;
    Type("ab\b");
    Then([&] { cursor = console::WhereX(); });
    Run();
    EXPECT_EQ(far->SentText(), GetParam().sent);
    EXPECT_EQ(RowText(3, 1, 3), "a  ");
    EXPECT_EQ(cursor, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, BackspaceTest,
                         ::testing::Values(BackspaceCase{0, "ab\b"}, BackspaceCase{1, "ab\x7f"}));

// Nothing is echoed locally and the scripted far end returns nothing, so row 3 stays empty
// although all three bytes were sent.
TEST_F(TerminalLoopTest, TypedKeysGoOutWithoutEcho) {
    Type("AT\r");
    Run();
    EXPECT_EQ(far->SentText(), "AT\r");
    EXPECT_EQ(RowTrimmed(3), "");
}

TEST_F(TerminalLoopTest, MacroKeysAreNotCommands) {
    Then([] {
        keyboard::PushExtended(keyboard::scan::Home);
        keyboard::PushExtended(keyboard::scan::Del);
    });
    Run();
    EXPECT_EQ(RowTrimmed(10), "");  // no command window was left behind
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");
}

// ---- Opening the line --------------------------------------------------------------

TEST_F(TerminalLoopTest, OpeningCopiesTheFlowChoicesIntoTheDriver) {
    // The letters mix upper and lower case on purpose, since both must be understood as yes or no.
    // HardWired is the choice that makes the driver ignore the carrier signal.
    setup.CtsRts = 'y';
    setup.DsrDtr = 'N';
    setup.XonXoff = 'n';
    setup.HardWired = 'Y';
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    EXPECT_TRUE(AsyncPort::CtsRtsFlow);
    EXPECT_FALSE(AsyncPort::DsrDtrFlow);
    EXPECT_FALSE(AsyncPort::XonXoffFlow);
    EXPECT_TRUE(AsyncPort::IgnoreCarrier);
    EXPECT_EQ(AsyncPort::BreakLength, 500);
    EXPECT_TRUE(AsyncPort::PortOpen);
}

TEST_F(TerminalLoopTest, OpeningAgainStartsFromScratchWithoutLosingCapturedText) {
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    // Measured with one set of buffers already allocated. If the second opening did not free them
    // before allocating its own, the amount left would be smaller.
    const uint32_t freeAfterFirst = runtime::MemAvail();
    capture.State = Capture::Open;
    capture.FileName = "KEEP.LOG";
    // The text is only held in memory here; the second opening has to write it to KEEP.LOG before
    // it resets the name, the state and Count.
    for (char c : std::string("captured before")) Capture::CaptureChar(capture, c);

    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    EXPECT_EQ(runtime::MemAvail(), freeAfterFirst);  // the old rings were given back
    EXPECT_EQ(ReadHostFile("KEEP.LOG"), "captured before");
    EXPECT_EQ(capture.State, Capture::Close);
    EXPECT_EQ(capture.FileName, "Tesmor.Buf");
    EXPECT_EQ(capture.Count, 1);
    EXPECT_TRUE(far->dtr);
}

// Leaving the setup menu opens the same line again: what arrived while it was
// open is shown after it, none of it lost. Another speed may start empty.
TEST_F(TerminalLoopTest, WhatArrivesWhileTheSetupMenuIsOpenIsShownAfterIt) {
    const std::string counter = "n00001 n00002 n00003 n00004 n00005 n00006 n00007 n00008";
    ModemSetup::SetOpenPortHook(TerminalCore::OpenSerialPort);  // as the start-up wires it
    // The unchanged line has to go first, because a speed chosen in the menu stays in the setup
    // record for the following pass. The counter text is 55 characters long, so it fits in one row
    // and a lost piece would show.
    for (const bool changeSpeed : {false, true}) {
        SCOPED_TRACE(changeSpeed ? "another speed" : "the same line");
        AsyncPort::ShutdownPort();
        // The steps follow the program's waits: ALT O opens the menu, the bytes arrive while the
        // menu waits for a key, B changes the speed in the second pass, and ESC leaves the menu,
        // which opens the line through the hook.
        Alt('O');
        Receive(counter);
        if (changeSpeed) Type("B");
        Then(PushEsc);
        Run();
        EXPECT_EQ(RowTrimmed(3), changeSpeed ? "" : counter);
    }
    // The hook is global and would otherwise still be in place for the tests that run later.
    ModemSetup::SetOpenPortHook(nullptr);
}

TEST_F(TerminalLoopTest, OpeningClearsTheTerminalAreaAndSaysReady) {
    console::Window(1, 1, 80, 25);
    // One character short of the 2000 cells, because writing the last cell of the window would
    // scroll it. Row 25 is filled too, to show that opening clears the terminal area only.
    for (int i = 0; i < 80 * 25 - 1; ++i) console::Write('x');
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(RowTrimmed(y), "") << "row " << y;
    EXPECT_EQ(CharAt(1, 25), 'x');
    EXPECT_EQ(console::WhereY(), 2);
}

TEST_F(TerminalLoopTest, NoUartAtThePortIsReported) {
    com::DetachAll();
    console::Window(1, 1, 80, 25);
    // The message is expected where the cursor stands, so a failed opening must neither clear the
    // screen nor move to another row first.
    console::GotoXY(1, 7);
    EXPECT_FALSE(TerminalCore::OpenSerialPort(setup, capture));
    EXPECT_EQ(RowTrimmed(7), "Cannot open serial port.");
    EXPECT_FALSE(AsyncPort::PortOpen);
}

TEST_F(TerminalLoopTest, PortsAboveTwoTakeTheGivenAddressLineAndVector) {
    com::DetachAll();
    // The fixture's far end was just detached, so far has to point to the new one: Receive queues
    // its bytes through this pointer.
    far = support::AttachScripted(3, 0x2E8, 5);
    ASSERT_NE(far, nullptr);
    setup.ComPort = 3;
    setup.ComAddress = 0x2E8;
    setup.ComIrq = 5;
    setup.ComVector = 0x0D;
    Receive("via irq 5");
    Run();
    EXPECT_EQ(RowTrimmed(3), "via irq 5");
    // The BIOS keeps one 16-bit address for each port, COM1 at offset 0 and COM2 at 2, which puts
    // COM3 at offset 4.
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, machine::BdaComTable + 4), 0x2E8);
}

// A far end whose line is noisy the moment DTR comes up: the UART has line
// errors to report as soon as the port opens.
struct NoisyLine final : line::Backend {
    explicit NoisyLine(uint8_t lsrBits) : bits(lsrBits) {}
    bool HasInput() override { return false; }
    uint8_t TakeInput() override { return 0; }
    void Output(uint8_t) override {}
    // The errors are raised from inside the call that brings DTR up, so they are already pending
    // while the port is still being opened. With no bits set nothing is reported, which serves the
    // "no errors" case.
    void SetModemControl(bool dtr, bool) override {
        if (dtr && bits != 0) uart::ReportLineErrors(com, bits);
    }
    line::ModemStatus Status() override { return {true, true, true, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const line::LineSettings&) override {}
    line::LineKind Kind() const override { return line::LineKind::Exec; }
    std::string Describe() const override { return "noisy"; }
    uint8_t bits;
};

struct LineErrorCase {
    const char* name;
    uint8_t report;
    uint8_t lsrBits;
    const char* row3;
};
class LineErrorReportTest : public TerminalLoopTest,
                            public ::testing::WithParamInterface<LineErrorCase> {};

// Only the opening runs here, not the loop. A report skips row 2, is written in row 3 and leaves
// the cursor in row 4; without one the cursor stays in row 2, just below the ready line. The value
// always has two digits: overrun 02, parity 04, framing 08 and break 10 add up to 1E, and parity
// alone is 04.
TEST_P(LineErrorReportTest, ErrorsAtTheOpeningAreShownInHex) {
    const LineErrorCase& c = GetParam();
    com::DetachAll();
    ASSERT_TRUE(com::Attach(1, std::make_unique<NoisyLine>(c.lsrBits)));
    setup.LineErrorReport = c.report;
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.") << c.name;
    EXPECT_EQ(RowTrimmed(2), "") << c.name;
    EXPECT_EQ(RowTrimmed(3), c.row3) << c.name;
    EXPECT_EQ(console::WhereY(), c.row3[0] == '\0' ? 2 : 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineErrorReportTest,
    ::testing::Values(
        LineErrorCase{"all four", 1, uart::LsrErrorMask, "Line error = <1E>"},
        LineErrorCase{"one digit", 1, uart::LsrParityError, "Line error = <04>"},
        LineErrorCase{"report off", 0, uart::LsrErrorMask, ""},
        LineErrorCase{"no errors", 1, 0, ""}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(TerminalLoopTest, HiddenStatusLineLeavesTheRegionAtRow24UntilTheFirstCommandKey) {
    setup.HideStatusBar = 2;  // as the configuration file loads it
    console::Window(1, 1, 80, 25);
    console::GotoXY(1, 25);
    console::Write("ROW25");
    std::string rowBefore;
    std::string scrolled;
    // Text starts in row 3, so thirty lines scroll the region. The last CR LF leaves L30 in row 23
    // and the cursor at the start of row 24.
    for (int i = 1; i <= 30; ++i) scrolled += "L" + std::to_string(i) + "\r\n";
    Receive(scrolled);
    Then([&] {
        rowBefore = RowTrimmed(25);
        keyboard::PushAlt('E');
    });
    // M1 goes into row 24. The command key has extended the region by then, so the CR LF moves
    // down to row 25 without scrolling, and M2 replaces the first two letters of ROW25, giving
    // M2W25.
    Receive("M1\r\nM2");
    Run();
    EXPECT_EQ(rowBefore, "ROW25");  // scrolling stayed in rows 1 to 24
    EXPECT_EQ(setup.HideStatusBar, 2);
    EXPECT_EQ(RowTrimmed(23), "L30");
    EXPECT_EQ(RowTrimmed(24), "M1");
    // After the command key the region is rows 1 to 25; row 25 was never cleared.
    EXPECT_EQ(RowTrimmed(25), "M2W25");
}

// ---- ANSI-BBS and UTF-8 far ends -------------------------------------------------------

constexpr uint16_t HiddenCursorStart = 14;  // what WindowKit::CursorOff sets

// The BIOS keeps the cursor shape in one word, with the first scan line in the high byte and the
// last in the low byte, so the shift leaves the start line to compare.
bool CursorHidden() {
    return (machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType) >> 8) == HiddenCursorStart;
}

// The emulation and the charset are global and are not set by the fixture's SetUp. Without this
// reset a test's choice would carry over into whichever test runs next.
class FarEndTest : public TerminalLoopTest {
protected:
    void TearDown() override {
        AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Classic);
        LineCharset::SetCharset(LineCharset::Charset::Cp437);
        TerminalLoopTest::TearDown();
    }
};

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::string shown;  // row 3
};
class Utf8ReceivedTest : public FarEndTest,
                         public ::testing::WithParamInterface<std::tuple<Utf8Case, AnsiTerminal::Emulation>> {};

TEST_P(Utf8ReceivedTest, ShowsGlyphsAndNeverActsOnThem) {
    const auto& [c, emulation] = GetParam();
    AnsiTerminal::SetEmulation(emulation);
    LineCharset::SetCharset(LineCharset::Charset::Utf8);
    Receive(c.bytes);
    Run();
    EXPECT_EQ(RowTrimmed(3), c.shown);
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");  // nothing cleared or scrolled
    // This matters for the case with the byte FF: if the question mark shown in its place were
    // handed to the sequence parser, ESC [ ? 25 l would be complete and would hide the cursor.
    EXPECT_FALSE(CursorHidden());
}

// Each text runs under both emulations, eight tests in all. The euro sign has no CP437 glyph and
// becomes a question mark. So does the left arrow, whose glyph has code 1B: written as that code
// it would turn the following [2J into a clear-screen. A character cut short by ESC shows one
// question mark, and the sequence still moves the cursor five columns. The literal after FF is
// split because the digits 25 would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ReceivedTest,
    ::testing::Combine(
        ::testing::Values(
            Utf8Case{"Glyphs", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\xa9t\xc3\xa9 \xe2\x80\xa2 \xe2\x82\xac",
                     "\xC9\xCD\xBB \x82t\x82 \xF9 ?"},
            Utf8Case{"GlyphOfEscIsNoEscape", "a\xe2\x86\x90[2Jb", "a?[2Jb"},
            Utf8Case{"CutShortBeforeASequence", "x\xe2\x95\x1b[5Cy", "x?     y"},
            Utf8Case{"ReplacementNeverJoinsASequence", "\x1b[\xff" "25lz", "?25lz"}),
        ::testing::Values(AnsiTerminal::Emulation::Classic, AnsiTerminal::Emulation::Bbs)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == AnsiTerminal::Emulation::Bbs ? "Bbs" : "Classic");
    });

struct CharsetCase {
    LineCharset::Charset charset;
    std::string shown;
    std::string sent;
};
class CharsetTest : public FarEndTest, public ::testing::WithParamInterface<CharsetCase> {};

// The capture holds the bytes as they came in, whatever the charset. E2 94 80 is a horizontal
// line: three separate characters under CP437, the single glyph C4 under UTF-8. In the other
// direction the typed 82 is an e with an acute accent and goes out as C3 A9 under UTF-8, while A
// and ESC are the same in both.
TEST_P(CharsetTest, CaptureKeepsTheLineAndTypedKeysGoOutInTheCharset) {
    LineCharset::SetCharset(GetParam().charset);
    Then([this] { capture.State = Capture::Open; });
    Receive("\xe2\x94\x80ok\xff");
    Type("\x82" "A\x1b");
    Run();
    EXPECT_EQ(RowTrimmed(3), GetParam().shown);
    EXPECT_EQ(Held(), "\xe2\x94\x80ok\xff");
    EXPECT_EQ(far->SentText(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, CharsetTest,
                         ::testing::Values(CharsetCase{LineCharset::Charset::Cp437, "\xe2\x94\x80ok\xff", "\x82" "A\x1b"},
                                           CharsetCase{LineCharset::Charset::Utf8, "\xC4ok?", "\xc3\xa9" "A\x1b"}),
                         [](const auto& info) {
                             return std::string(info.param.charset == LineCharset::Charset::Utf8 ? "Utf8" : "Cp437");
                         });

// E2 95 90 would be one box-drawing character, but the command keys come between its second and
// third byte. The unfinished start shows as one question mark when it is cut off, and the stray 90
// as another, so the two halves never combine.
TEST_F(FarEndTest, ACommandCutsACharacterShortRatherThanJoinItToWhatFollows) {
    LineCharset::SetCharset(LineCharset::Charset::Utf8);
    Receive("a\xe2\x95");
    Alt('E');
    Alt('E');
    Receive("\x90z");
    Run();
    EXPECT_EQ(RowTrimmed(3), "a??z");
}

// Rows 3 to 5 form the scroll region, with "three" in row 3 and "five" in row 5. The CR with its
// added line feed at row 5 pushes "three" out, moves "five" up to row 4 and leaves row 5 free for
// X, while "keep" in row 6, outside the region, does not move.
TEST_F(FarEndTest, UnderBbsTheAddedLineFeedAndTheBackspaceKeepToTheScrollRegion) {
    AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Bbs);
    setup.LineFeed = 1;
    // The CR at the region's bottom scrolls the region only.
    Receive("\x1b[6;1Hkeep\x1b[3;1Hthree\x1b[3;5r\x1b[5;1Hfive\rX");
    // A backspace swallowed by a title leaves the cursor in the corner: its
    // blank must not scroll the whole area.
    Receive("\x1b[24;80H\x1b]0;t\b\x07");
    Run();
    // Had the blank in the corner scrolled the whole area, the ready line would be gone from row 1
    // and "keep" would stand one row higher.
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");
    EXPECT_EQ(RowTrimmed(3), "");
    EXPECT_EQ(RowTrimmed(4), "five");
    EXPECT_EQ(RowTrimmed(5), "X");
    EXPECT_EQ(RowTrimmed(6), "keep");
}

TEST_F(FarEndTest, UnderBbsAHiddenCursorStaysHiddenAfterCommandsAndWindows) {
    AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Bbs);
    // Each flag starts with the value that fails its check, so a step that never ran cannot pass
    // unnoticed.
    bool afterStatus = false, afterWindow = false, afterShow = true;
    Receive("\x1b[?25l");
    Alt('E');  // redraws the status line
    Then([&] {
        afterStatus = CursorHidden();
        keyboard::PushAlt('X');  // the exit window, answered no
        keyboard::PushText("n");
    });
    Then([&] { afterWindow = CursorHidden(); });
    Receive("\x1b[?25h");
    Alt('E');
    Then([&] { afterShow = CursorHidden(); });
    Run();
    EXPECT_TRUE(afterStatus);
    EXPECT_TRUE(afterWindow);
    EXPECT_FALSE(afterShow);
}

// ---- Start-up -----------------------------------------------------------------------

class StartUpTest : public app_test::TerminalFixture {};

// Letters other than Y and N, a digit, Enter and ALT N must all leave the prompt waiting; ALT N
// counts as an extended key, not as the letter. The rows are read just before the real answer,
// since the setup menu covers them afterwards. The title is indented by 20 blanks, so its first
// letter is in column 21.
TEST_F(StartUpTest, PromptWaitsForYesOrNo) {
    std::string rows[4];
    uint8_t attr = 0;
    Type("x1\r");
    Then([] { keyboard::PushExtended(keyboard::scan::Alt('N')); });
    Then([&] {
        for (int i = 0; i < 4; ++i) rows[i] = RowTrimmed(i + 1);
        attr = AttrAt(21, 2);
        keyboard::PushText("n");
    });
    Then(PushEsc);  // leaves the modem setup menu
    TerminalCore::StartUp(setup, capture);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "                    Tesmor  v1.0");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], "Load Config File (Y,N)");
    EXPECT_EQ(attr, WhiteOnBlack);
    EXPECT_TRUE(StepsDone());
    EXPECT_TRUE(AsyncPort::PortOpen);  // the menu opened the line when it was left
}

TEST_F(StartUpTest, MissingConfigFileIsReportedBeforeTheMenu) {
    std::string message;
    int bellsSeen = 0;
    machine::Nanos answered = 0, menuAt = 0;
    Then([&] {
        answered = machine::Now();
        keyboard::PushText("y");
    });
    Then([&] {
        menuAt = machine::Now();
        // The menu covers the message: look at the screen it saved.
        for (int x = 0; x < 22; ++x) message.push_back(static_cast<char>(WindowKit::SavedScreen[support::CellOffset(x + 1, 5)]));
        bellsSeen = bells;
        PushEsc();
    });
    TerminalCore::StartUp(setup, capture);
    EXPECT_EQ(message, "Config File NOT Found!");
    EXPECT_EQ(bellsSeen, 2);
    // The message has to stay readable for at least two seconds of machine time before the menu is
    // drawn over it.
    EXPECT_GE(menuAt - answered, 2000 * machine::Millisecond);
    EXPECT_TRUE(StepsDone());
}

TEST_F(StartUpTest, ConfigFileIsLoaded) {
    WriteHostFile("TESMOR.CFG",
                  "1\r\n2400\r\nE\r\n7\r\n2\r\n1\r\n0\r\n1\r\n0\r\n2048\r\n512\r\nN\r\nY\r\nN\r\n"
                  "N\r\n02e8\r\n-1\r\n4\r\n-1\r\n0\r\n0\r\n0\r\n");
    // This answer is the only step: with a file loaded, StartUp returns without showing the setup
    // menu, so no ESC is needed and the port is still closed.
    Type("Y");
    TerminalCore::StartUp(setup, capture);
    EXPECT_EQ(RowTrimmed(5), "Loading Load Setup");
    EXPECT_EQ(setup.BaudRate, 2400);
    EXPECT_EQ(setup.Parity, 'E');
    EXPECT_EQ(setup.DataBits, 7);
    EXPECT_EQ(setup.StopBits, 2);
    EXPECT_EQ(setup.Echo, 1);
    EXPECT_EQ(setup.Chat, 1);
    EXPECT_EQ(setup.RxBufferSize, 2048);
    EXPECT_EQ(setup.HardWired, 'Y');
    EXPECT_FALSE(console::DirectVideo());
    EXPECT_FALSE(AsyncPort::PortOpen);  // opening is the main procedure's next step
}

// The delay calibration and the start-up answer: the answer comes from the
// keyboard at a set time, whatever the program is doing then.
class StartUpCalibrationTest : public app_test::TerminalFixture {
protected:
    struct KeyAt final : machine::TimedDevice {
        machine::Nanos at = machine::Never;
        char key = 0;
        machine::Nanos NextEvent() override { return at; }
        void RunDue() override {
            // Called before its time, the device does nothing. Once the key has been pushed, the
            // time goes back to Never, so the key is pressed once only.
            if (machine::Now() < at) return;
            keyboard::PushText(std::string(1, key));
            at = machine::Never;
        }
    };

    // Just after a BIOS tick has begun: the next begins a tick from now.
    static machine::Nanos AtTickStart() {
        // The test may begin anywhere inside a tick, so this spins until the count changes; the
        // time returned is then close to the start of a tick.
        const uint32_t first = Ticks();
        while (Ticks() == first) machine::BusyLoop(1);
        return machine::Now();
    }
    static uint32_t Ticks() { return machine::PeekL(machine::BiosDataSegment, machine::BdaTickCount); }

    // Runs StartUp with 'n' pressed at `answerAt` (Never: once the program
    // waits for it); notes when the setup menu came and what was measured by then.
    void StartUpAnswered(machine::Nanos answerAt) {
        KeyAt answer;
        answer.at = answerAt;
        answer.key = 'n';
        if (answerAt != machine::Never) machine::AddTimedDevice(&answer);
        else Type("n");
        Then([this] {
            menuAt = machine::Now();
            // Noted at the menu, before ESC opens the line, so that a measurement made at the
            // prompt can be told apart from one made later.
            calibratedByMenu = AsyncPort::DelayCalibrated();
            PushEsc();
        });
        TerminalCore::StartUp(setup, capture);
        // The device is a local that the machine holds by address, so it has to be removed before
        // this function returns.
        machine::RemoveTimedDevice(&answer);
        EXPECT_TRUE(StepsDone());
        EXPECT_TRUE(AsyncPort::PortOpen);
    }

    // The BIOS timer divides 1193182 Hz by 65536, about 18.2 ticks a second or 54.925 ms each.
    static constexpr machine::Nanos Tick = 54925 * machine::Microsecond;
    machine::Nanos menuAt = 0;
    bool calibratedByMenu = false;
};

TEST_F(StartUpCalibrationTest, TheDelayIsMeasuredWhileThePromptWaits) {
    StartUpAnswered(machine::Never);
    EXPECT_TRUE(calibratedByMenu);
    EXPECT_EQ(AsyncPort::LoopsPerMs, 248);  // as an opening measures it
}

// Measuring can only start at a tick boundary, almost 54 ms after this answer. The prompt
// therefore gives up the calibration, the menu appears within 5 ms, and the first timed read makes
// up for it.
TEST_F(StartUpCalibrationTest, AnAnswerBeforeTheTickBeginsIsTakenAtOnceAndTheFirstWaitMeasures) {
    const machine::Nanos tickStart = AtTickStart();
    const machine::Nanos answered = tickStart + machine::Millisecond;
    StartUpAnswered(answered);
    EXPECT_FALSE(calibratedByMenu);
    EXPECT_LT(menuAt - answered, 5 * machine::Millisecond);  // the opening waited on no tick
    uint16_t w = 0;
    AsyncPort::ReadByteTimeout(1, w);
    EXPECT_EQ(AsyncPort::LoopsPerMs, 248);  // as the prompt would have measured it
}

TEST_F(StartUpCalibrationTest, AnAnswerDuringTheMeasuredTickWaitsForItsEnd) {
    const machine::Nanos tickStart = AtTickStart();
    // The calibration waits for the next tick, then measures the one after.
    StartUpAnswered(tickStart + Tick + 10 * machine::Millisecond);
    EXPECT_TRUE(calibratedByMenu);
    EXPECT_GE(menuAt, tickStart + 2 * Tick);
    EXPECT_EQ(AsyncPort::LoopsPerMs, 248);
}

TEST_F(StartUpCalibrationTest, UnderTheFastTimerThePromptMeasuresWhatAnOpeningWould) {
    // The usage monitor's timer passes every 56th of its ticks on: the BIOS
    // tick is a little shorter than the standard one, not enough to change
    // the count.
    UsageMonitor::InitUsageMonitor();
    StartUpAnswered(machine::Never);
    ASSERT_TRUE(calibratedByMenu);
    // Copied first, because CalibrateDelay overwrites the value it is to be compared with.
    const int16_t atPrompt = AsyncPort::LoopsPerMs;
    AsyncPort::CalibrateDelay();
    EXPECT_EQ(AsyncPort::LoopsPerMs, atPrompt);
    EXPECT_EQ(atPrompt, 248);
    UsageMonitor::UnhookTimer();
}

// ---- The main block and the end of the run ----------------------------------------

class EndOfRunTest : public app_test::TerminalFixture {
protected:
    // Start-up without a configuration file, straight out of the setup menu.
    void StartWithoutConfig() {
        Type("n");
        Then(PushEsc);
    }
    // Has to be queued after StartWithoutConfig, since the steps run in order and these keys are
    // meant for the terminal loop.
    void OpenCapture() {
        Alt('U');
        Type("o");
        Then(PushEsc);
    }
    // What the host does once the program has ended.
    runtime::Halted Finish() { return runtime::RunExitProcs(); }
};

TEST_F(EndOfRunTest, NormalEndWritesHeldTextKeepsDtrAndReportsOnce) {
    StartWithoutConfig();
    OpenCapture();
    bool printerOpen = false;
    // The printer channel is looked at while the loop is running, because it is closed again by
    // the end of the run.
    Then([&] {
        printerOpen = TerminalCore::PrinterChannel.core.device == dos::FileDevice::Printer &&
                      TerminalCore::PrinterChannel.core.state == dos::FileState::Output;
        far->Queue("captured at the end");
    });
    Exit();
    // MainBlock takes no arguments, so the fixture's own setup and capture play no part. The
    // results are read from the capture file, the port, the screen and the far end.
    TerminalCore::MainBlock();
    const runtime::Halted outcome = Finish();

    EXPECT_TRUE(printerOpen);
    EXPECT_EQ(TerminalCore::PrinterChannel.core.state, dos::FileState::Closed);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_FALSE(outcome.fatal);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "captured at the end");
    EXPECT_FALSE(AsyncPort::PortOpen);
    EXPECT_TRUE(far->dtr);
    EXPECT_EQ(RowText(1, 1, 13), "Stack usage: ");
    EXPECT_EQ(RowText(2, 1, 13), "Heap usage:  ");
    // Checked after the exit procedures have run: a second usage report would show up in these
    // rows.
    for (int y = 3; y <= 25; ++y) EXPECT_EQ(RowTrimmed(y), "") << "row " << y;
    EXPECT_EQ(machine::GetVector(UsageMonitor::TimerVector), UsageMonitor::SavedTimerVector);
}

TEST_F(EndOfRunTest, RunErrorStillWritesHeldTextAndClosesThePort) {
    StartWithoutConfig();
    OpenCapture();
    Then([this] { far->Queue("held when it failed"); });
    // The error is raised from the idle handler while the program waits, and leaves MainBlock as
    // an exception.
    Then([] { runtime::RunError(101); });
    try {
        TerminalCore::MainBlock();
        FAIL() << "the run should have ended with the error";
    } catch (const runtime::Halted& halted) {
        EXPECT_EQ(halted.code, 101);
    }
    // The main block did not get as far as closing the port, so writing the held text and closing
    // the port are left to the exit procedures that Finish runs.
    EXPECT_TRUE(AsyncPort::PortOpen);
    const runtime::Halted outcome = Finish();

    EXPECT_EQ(outcome.code, 101);
    EXPECT_TRUE(outcome.fatal);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "held when it failed");
    EXPECT_FALSE(AsyncPort::PortOpen);
    EXPECT_TRUE(far->dtr);
    // The usage monitor's exit procedure reports when the main block could not.
    bool reported = false;
    // The report follows whatever the failed session left on the screen, so its row is not fixed
    // and every row is searched.
    for (int y = 1; y <= 25; ++y) reported = reported || RowText(y).find("Stack usage: ") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(EndOfRunTest, PortThatCannotOpenEndsTheRunSayingWhyAndNotAsSuccess) {
    com::DetachAll();
    StartWithoutConfig();  // the menu says "ComPort NOT Opened!" and goes on
    uint16_t code = 0;
    try {
        TerminalCore::MainBlock();
        FAIL() << "the run should end with a failure code";
    } catch (const runtime::Halted& halted) {
        // Ending with code 1 is an orderly halt and not a run-time error, so fatal stays false
        // even though the code signals failure.
        code = halted.code;
        EXPECT_FALSE(halted.fatal);
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(RowTrimmed(1), "Cannot open serial port.");
    EXPECT_EQ(RowText(2, 1, 13), "Stack usage: ");
    EXPECT_EQ(RowText(3, 1, 13), "Heap usage:  ");
    for (int y = 4; y <= 25; ++y) EXPECT_EQ(RowTrimmed(y), "") << "row " << y;
    EXPECT_TRUE(StepsDone());
    const runtime::Halted outcome = Finish();
    EXPECT_EQ(outcome.code, 1);
    // Looked at again after the exit procedures, which must not repeat the usage report that the
    // main block has already written to rows 2 and 3.
    for (int y = 4; y <= 25; ++y) EXPECT_EQ(RowTrimmed(y), "") << "reported once; row " << y;
}

}  // namespace
