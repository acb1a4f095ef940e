/*
 * Runs the text file viewer end to end, with a scripted user at the prompts and a host file, a
 * shell command, the screen or a serial line receiving the text. Choose queues the file name, the
 * device and the keys for the ready prompt; further steps sample the screen at later waits; Run
 * then starts the command. Keys queued behind the ENTER of the ready prompt sit in the keyboard
 * buffer as output starts, which is how the pause and abandon tests interrupt it.
 */
#include "utils/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/terminal_core.h"
#include "app/terminal_fixture.h"
#include "platform/dos/printer.h"

namespace {

using app_test::Esc;
using app_test::PushEsc;
using support::AttrAt;
using support::RowText;
using support::RowTrimmed;

constexpr uint8_t RedOnLightGrey = 0x74;
// In an attribute byte the top bit blinks, the next three bits are the background and the low four
// the foreground: 0x8C is light red (12) on black (0), 0xCF white (15) on red (4).
constexpr uint8_t BlinkingLightRedOnBlack = 0x8C;
constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t BlinkingWhiteOnRed = 0xCF;
const std::string Margin = "\r\n\r\n\r\n";
const std::string CompletionLine = "                   Printing Completed. Press Any Key.";


std::string Lines(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + "\r\n";
    return text;
}

class TextReaderTest : public app_test::TerminalFixture {
protected:
    void SetUp() override {
        // The base comes first because HostPath is used below; the printer then writes into the
        // host file that Printed reads back.
        TerminalFixture::SetUp();
        std::string error;
        ASSERT_TRUE(dos::ConfigurePrinter(HostPath("printer.out").string(), error)) << error;
    }
    void TearDown() override {
        std::string error;
        dos::ConfigurePrinter("", error);
        TerminalFixture::TearDown();
    }

    // The file name, the device key, then the keys for "Press ENTER when Ready"
    // (ENTER, and whatever must wait in the buffer as output starts).
    void Choose(const std::string& name, uint8_t device, const std::string& ready = "\r") {
        Type(name + "\r");
        // Esc is pushed with its scan code, the other device keys with 0.
        Then([device] { keyboard::Push(device, device == Esc ? keyboard::scan::Esc : 0); });
        Then([ready] {
            for (char c : ready) app_test::PushKey(static_cast<uint8_t>(c));
        });
    }
    // At "Printing Completed": note the line and its colours, then a key.
    void Completion() {
        Then([this] {
            // Cut to the length of the expected text, so the rest of the row is not compared.
            // Column 30 lies inside the words, not in the blanks before them.
            completion = RowText(1).substr(0, CompletionLine.size());
            completionAttr = AttrAt(30, 1);
            keyboard::PushText(" ");
        });
    }
    void Run() {
        before = support::ScreenText();
        // Stuck and Halted become ordinary failures, so the check for leftover steps still runs.
        try {
            TextReader::ShowTextFile();
        } catch (const machine::Stuck& stuck) {
            ADD_FAILURE() << stuck.what;
        } catch (const runtime::Halted& halted) {
            ADD_FAILURE() << "halted with " << halted.code;
        }
        EXPECT_TRUE(StepsDone());
    }
    std::string Printed() const { return ReadHostFile("printer.out"); }

    std::string before;
    std::string completion;
    uint8_t completionAttr = 0;
};

// 120 lines make pages of 55, 55 and 10; the margin opens each page and a form feed closes it, the
// short last one too. The name is typed in lower case though the file was written in upper case.
TEST_F(TextReaderTest, PrinterPagesOf55LinesAfterATopMarginOfThree) {
    std::string file;
    for (int n = 1; n <= 120; ++n) file += "line " + std::to_string(n) + "\r\n";
    WriteHostFile("LONG.TXT", file);
    ::chmod(HostPath("LONG.TXT").c_str(), 0444);  // read-only files print as well
    Choose("long.txt", 'p');
    Completion();
    Run();
    EXPECT_EQ(Printed(), Margin + Lines(1, 55) + "\f" + Margin + Lines(56, 110) + "\f" + Margin + Lines(111, 120) + "\f");
    EXPECT_EQ(completion, CompletionLine);
    EXPECT_EQ(completionAttr, RedOnLightGrey);
    EXPECT_EQ(support::ScreenText(), before);
}

struct PageCase {
    const char* name;
    std::string file;
    std::string printed;
};

class PrinterLineTest : public TextReaderTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PrinterLineTest, WideLinesCountTwiceAndLongOnesAreCut) {
    WriteHostFile("F.TXT", GetParam().file);
    Choose("F.TXT", 'P');
    Completion();
    Run();
    EXPECT_EQ(Printed(), GetParam().printed);
}

std::string Short(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) text += "s\r\n";
    return text;
}
// One character more than an 80-column row holds, so it is charged as two lines of the page.
const std::string Wide(81, 'w');
// 200 characters that change letter exactly at the cut: a single b in the output would show that
// it came too late.
const std::string Long = std::string(126, 'a') + std::string(74, 'b');

// A last line without CR LF, such as "next", gets one on paper, and an empty file still yields a
// margin and a form feed.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterLineTest,
    ::testing::Values(
        // 53 + 2 = 55 still fits the page; 54 + 2 does not.
        PageCase{"wide_fits", Short(53) + Wide + "\r\n", Margin + Short(53) + Wide + "\r\n\f"},
        PageCase{"wide_breaks", Short(54) + Wide + "\r\n", Margin + Short(54) + "\f" + Margin + Wide + "\r\n\f"},
        PageCase{"cut_at_126", Long + "\r\nnext", Margin + std::string(126, 'a') + "\r\nnext\r\n\f"},
        PageCase{"empty_file", "", Margin + "\f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextReaderTest, EscAbandonsAPrintWithoutAFormFeed) {
    WriteHostFile("LONG.TXT", Lines(1, 120));
    Choose("LONG.TXT", 'p', "\r\x1b");
    Completion();
    Run();
    EXPECT_EQ(Printed(), Margin + Lines(1, 1));
    EXPECT_EQ(completion, CompletionLine);
}

struct PrinterFailure {
    const char* name;
    std::string target;  // relative to the test's directory unless a command
    const char* message;
};

class PrinterFailureTest : public TextReaderTest, public ::testing::WithParamInterface<PrinterFailure> {};

// The user sees what went wrong, the key is taken, and the terminal comes back.
TEST_P(PrinterFailureTest, ShowsTheFaultAndGivesTheTerminalBack) {
    std::string error;
    // A leading | marks a shell command, which must be passed on untouched; anything else is
    // placed in the test's directory.
    const std::string target = GetParam().target[0] == '|' ? GetParam().target : HostPath(GetParam().target).string();
    ASSERT_TRUE(dos::ConfigurePrinter(target, error));
    WriteHostFile("F.TXT", Lines(1, 3));
    std::string box;
    uint8_t boxAttr = 0;
    Choose("F.TXT", 'p');
    Then([&] {
        for (int y = 11; y <= 13; ++y) box += RowTrimmed(y) + "\n";
        boxAttr = AttrAt(40, 12);
        keyboard::PushText("x");
    });
    Run();
    EXPECT_NE(box.find(GetParam().message), std::string::npos) << box;
    EXPECT_EQ(boxAttr, BlinkingWhiteOnRed);
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(support::ScreenText(), before);
    // The error box took the x. When the file is missing, the key is left in the buffer instead.
    EXPECT_FALSE(console::KeyPressed());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrinterFailureTest,
    ::testing::Values(PrinterFailure{"command_fails", "|exit 3", " Printer Error: device write fault"},
                      PrinterFailure{"no_directory", "no/such/dir/out.prn", " Printer Error: path not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// A printer command that failed does not stay broken: the next print is a new job.
TEST_F(TextReaderTest, EachPrintIsAJobOfItsOwn) {
    std::string error;
    const std::string out = HostPath("jobs.out").string();
    // The command appends what it reads and writes "end" once its input closes, so an "end" after
    // each copy shows that the printer was closed and started anew between the two prints.
    ASSERT_TRUE(dos::ConfigurePrinter("|cat >> '" + out + "'; echo end >> '" + out + "'", error));
    WriteHostFile("F.TXT", "one");
    Choose("F.TXT", 'p');
    Completion();
    Choose("F.TXT", 'p');
    Completion();
    before = support::ScreenText();
    TextReader::ShowTextFile();
    TextReader::ShowTextFile();
    EXPECT_TRUE(StepsDone());
    const std::string job = Margin + "one\r\n\fend\n";
    EXPECT_EQ(ReadHostFile("jobs.out"), job + job);
}

TEST_F(TextReaderTest, ScreenOutputGoesThroughTheAnsiEmulation) {
    // The first sequence sets bold, 33 and 44: 33 is colour 6 and bold adds 8, which makes yellow
    // (14), on background 1, hence 0x1E. Text after the reset is expected in the emulator's
    // default attribute.
    WriteHostFile("ANSI.TXT", "plain \x1b[1;33;44mYEL\x1b[0m back\r\nrow two");
    ::chmod(HostPath("ANSI.TXT").c_str(), 0444);  // read-only files are shown as well
    std::string header, row2, row3;
    uint8_t plainAttr = 0, yellowAttr = 0, backAttr = 0;
    Type("ansi.txt\r");
    // Choose is not used because the header has to be read before ENTER is pressed.
    Type("s");
    Then([&] {
        header = RowTrimmed(1);
        keyboard::PushText("\r");
    });
    Then([&] {
        row2 = RowTrimmed(2);
        row3 = RowTrimmed(3);
        plainAttr = AttrAt(1, 2);
        yellowAttr = AttrAt(7, 2);
        backAttr = AttrAt(11, 2);
        keyboard::PushText(" ");
    });
    Run();
    EXPECT_EQ(header, "Printing File: ansi.txt     Mode: Screen");
    EXPECT_EQ(row2, "plain YEL back");
    EXPECT_EQ(row3, "row two");
    EXPECT_EQ(plainAttr, 0x0F);  // the output window's white on black
    EXPECT_EQ(yellowAttr, YellowOnBlue);
    EXPECT_EQ(backAttr, AnsiTerminal::DefaultAttr);
    EXPECT_EQ(support::ScreenText(), before);
}

TEST_F(TextReaderTest, ModemOutputIsShownAndSentAtMost100BytesASecond) {
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    const std::string text = "to the line\r\nand on";
    WriteHostFile("M.TXT", text);
    std::string row2;
    Choose("M.TXT", 'm');
    Then([&] {
        row2 = RowTrimmed(2);
        keyboard::PushText(" ");
    });
    Run();
    machine::Delay(100);
    EXPECT_EQ(far->SentText(), text);
    EXPECT_EQ(row2, "to the line");
    // At most 100 bytes a second means at least 10 ms between neighbouring bytes.
    for (size_t i = 1; i < far->sent.size(); ++i) {
        EXPECT_GE(far->sent[i].at - far->sent[i - 1].at, 10 * machine::Millisecond) << "byte " << i;
    }
}

struct DeviceCase {
    const char* name;
    uint8_t key;
    const char* mode;
};

class DeviceMenuTest : public TextReaderTest, public ::testing::WithParamInterface<DeviceCase> {};

// x.txt is not created: the header and the ready prompt come before the file is needed, so Esc
// there ends the command and the old screen returns.
TEST_P(DeviceMenuTest, OnlyMAndPAreNotTheScreen) {
    std::string menu, header;
    Type("x.txt\r");
    Then([&] {
        for (int y = 11; y <= 15; ++y) menu += RowText(y, 26, 54) + "\n";
        keyboard::Push(GetParam().key, GetParam().key == Esc ? keyboard::scan::Esc : 0);
    });
    Then([&] {
        header = RowTrimmed(1);
        PushEsc();  // leave at "Press ENTER when Ready"
    });
    Run();
    auto pad = [](std::string text) { return text + std::string(29 - text.size(), ' ') + "\n"; };
    EXPECT_EQ(menu, pad("    Select Display Device") + std::string(29, '\xC4') + "\n" + pad("         S - Screen") +
                        pad("         P - Printer") + pad("         M - Modem"));
    EXPECT_EQ(header, std::string("Printing File: x.txt     Mode: ") + GetParam().mode);
    EXPECT_EQ(support::ScreenText(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceMenuTest,
                         ::testing::Values(DeviceCase{"m", 'm', "Modem"}, DeviceCase{"P", 'P', "Printer"},
                                           DeviceCase{"s", 's', "Screen"}, DeviceCase{"x", 'x', "Screen"},
                                           DeviceCase{"esc", Esc, "Screen"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextReaderTest, AMissingFileShowsFileNotFoundAndLeavesTheKey) {
    std::string box;
    uint8_t frameAttr = 0;
    Choose("nosuch.txt", 's');
    Then([&] {
        box = RowText(12, 32, 48);
        // One row above and one column left of the text, which is the corner of the frame.
        frameAttr = AttrAt(31, 11);
        keyboard::PushText("k");
    });
    Run();
    EXPECT_EQ(box, " File Not Found! ");
    EXPECT_EQ(frameAttr, 0x4E);  // yellow on red
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(support::ScreenText(), before);
    ASSERT_TRUE(console::KeyPressed());  // the key is the terminal's
    EXPECT_EQ(console::ReadKey(), 'k');
}

TEST_F(TextReaderTest, AnEmptyNameEndsTheCommand) {
    Type("\r");
    Run();
    EXPECT_EQ(support::ScreenText(), before);
}

// ENTER only flashes the label; afterwards the output region is 79 columns
// wide (on purpose: the pause puts it back so).
TEST_F(TextReaderTest, EnterFlashesThePauseAndOutputGoesOn) {
    // Of the 82 characters, 79 fill row 2 (ab and 77 c), column 80 stays blank and the remaining 3
    // go to row 3. The second ENTER is already waiting when output starts.
    WriteHostFile("W.TXT", "ab" + std::string(80, 'c'));
    std::string row2, row3;
    Choose("W.TXT", 's', "\r\r");
    Then([&] {
        row2 = RowText(2);
        row3 = RowTrimmed(3);
        keyboard::PushText(" ");
    });
    Run();
    EXPECT_EQ(row2, "ab" + std::string(77, 'c') + " ");
    EXPECT_EQ(row3, "ccc");
}

// The x stops output after the first character, so row 2 holds "h" alone at both samples, before
// and after the y. The ENTER of the second step lets output run on to the completion line.
TEST_F(TextReaderTest, ALetterHoldsTheOutputUntilEnter) {
    WriteHostFile("H.TXT", "held text");
    std::string whileHeld, label, after;
    uint8_t labelAttr = 0;
    Choose("H.TXT", 's', "\rx");
    Then([&] {
        whileHeld = RowTrimmed(2);
        label = RowText(1, 65, 76);
        labelAttr = AttrAt(65, 1);
        keyboard::PushText("y");  // not ENTER: still held
    });
    Then([&] {
        after = RowTrimmed(2);
        keyboard::PushText("\r");
    });
    Completion();
    Run();
    EXPECT_EQ(whileHeld, "h");
    EXPECT_EQ(label, "FILE PAUSED.");
    EXPECT_EQ(labelAttr, BlinkingLightRedOnBlack);
    EXPECT_EQ(after, "h");
    EXPECT_EQ(completion, CompletionLine);
}

struct AbandonCase {
    const char* name;
    std::string ready;  // the keys at "Press ENTER when Ready"
};

class AbandonTest : public TextReaderTest, public ::testing::WithParamInterface<AbandonCase> {};

// Esc is tried at the ready prompt, during output and while the x holds it. No completion step is
// queued, so the command may not stop for another key.
TEST_P(AbandonTest, EscReturnsToTheTerminalAtOnce) {
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    WriteHostFile("E.TXT", "abandoned");
    Choose("E.TXT", 'm', GetParam().ready);
    Run();
    machine::Delay(100);
    EXPECT_EQ(support::ScreenText(), before);
    // The first byte may have gone out before the key was looked at, but not a second.
    EXPECT_LE(far->SentText().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, AbandonTest,
                         ::testing::Values(AbandonCase{"first_key", "\x1b"}, AbandonCase{"during_output", "\r\x1b"},
                                           AbandonCase{"during_a_pause", "\rx\x1b"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that opens but cannot be read: the host's view of our own memory
// fails at address 0.
TEST_F(TextReaderTest, AFileThatCannotBeReadIsShownAsSuch) {
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc on this host";
    std::string box;
    // Printing is chosen because the printer file tells how far the command got: the margin goes
    // out before the read fails.
    Choose("Z:\\proc\\self\\mem", 'p');
    Then([&] {
        for (int y = 11; y <= 13; ++y) box += RowTrimmed(y) + "\n";
        keyboard::PushText("x");
    });
    Run();
    EXPECT_NE(box.find(" Read Error: "), std::string::npos) << box;
    EXPECT_EQ(Printed(), Margin);  // what went out stays; no page is ejected
    EXPECT_EQ(support::ScreenText(), before);
}

}  // namespace
