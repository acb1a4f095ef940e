/*
 * Captured characters collect in a 7168-byte buffer and are appended to a host file at a
 * threshold, on a flush, or when the menu closes the buffer. These tests follow those ways out,
 * failed writes included. State, FileName, Count and Text sit in the fixture's capture record,
 * which tests set and read directly. CaptureMenu returns after Esc, so menu tests queue their keys
 * and screen readings with Type and Then before calling it. What a step sees while the menu is up
 * is copied to locals and compared afterwards.
 */
#include "app/capture.h"

#include <gtest/gtest.h>

#include <string>

#include "app/terminal_fixture.h"
#include "support/screen_later.h"

namespace {

using app_test::PushEsc;
using support::AttrAt;
using support::RowText;

class CaptureTest : public app_test::TerminalFixture {
protected:
    // Characters 'a'..'z' over and over, so order and loss both show.
    static std::string Pattern(size_t n) {
        std::string text;
        // Losing a multiple of 26 characters would keep the letters in step, so for that case the
        // comparison rests on the length.
        for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
        return text;
    }
    void CaptureText(const std::string& text) {
        // Feeding single characters lets CaptureChar reach its threshold in the middle of a text,
        // without the test asking for a flush.
        for (char c : text) Capture::CaptureChar(capture, c);
    }
};

TEST_F(CaptureTest, ResetEmptiesAndClosesUnderTheDefaultName) {
    capture.State = Capture::Open;
    capture.FileName = "OTHER.TXT";
    CaptureText("xyz");
    Capture::ResetCapture(capture);
    EXPECT_EQ(capture.State, Capture::Close);
    EXPECT_EQ(capture.FileName, "Tesmor.Buf");
    // Count is one more than the number of characters held: 4 after "xyz", 1 when the buffer is
    // empty.
    EXPECT_EQ(capture.Count, 1);
    // The whole array must be blank, not just the three places that were used.
    EXPECT_EQ(std::string(capture.Text.data(), capture.Text.size()), std::string(7168, ' '));
}

TEST_F(CaptureTest, FirstThresholdWorthGoesOutTogetherAndTheNextLater) {
    const std::string text = Pattern(6657);
    CaptureText(text.substr(0, 6656));
    // 6656 characters fill the buffer up to the threshold (Count 6657), but the write waits for
    // the next character.
    EXPECT_FALSE(HostFileExists("Tesmor.Buf"));
    EXPECT_EQ(capture.Count, 6657);

    // The 6657th character first sends the held 6656 to the file and is then stored itself, so
    // Count ends at 2, not 1.
    Capture::CaptureChar(capture, text[6656]);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), text.substr(0, 6656));
    EXPECT_EQ(capture.Count, 2);

    // The single character left over is appended behind the first 6656, which makes the file equal
    // to the full pattern.
    Capture::FlushCapture(capture);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), text);
    EXPECT_EQ(capture.Count, 1);
}

TEST_F(CaptureTest, FlushAppendsBytesAsTheyCame) {
    WriteHostFile("Tesmor.Buf", "old\r\n");
    // Line ends, an escape sequence, 0x1A (the DOS end-of-text mark) and a NUL must pass
    // unchanged. The NUL is added separately, with explicit lengths, because a plain C string
    // would end there.
    const std::string bytes = std::string("line\r\n\x1b[2J\x1a\xff", 11) + std::string(1, '\0');
    CaptureText(bytes);
    Capture::FlushCapture(capture);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "old\r\n" + bytes);
}

TEST_F(CaptureTest, HeldTextIsSavedAndAnEmptyBufferTouchesNoFile) {
    // Saving an empty buffer creates no file, unlike closing an empty buffer from the menu, which
    // does.
    Capture::SaveHeldText(capture);
    EXPECT_FALSE(HostFileExists("Tesmor.Buf"));
    CaptureText("kept");
    EXPECT_TRUE(Capture::HoldsText(capture));
    Capture::SaveHeldText(capture);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "kept");
    EXPECT_FALSE(Capture::HoldsText(capture));
}

// A name that cannot be written is told on row 23 while the run goes on: the
// held text stays, the buffer closes, and another name saves all of it.
TEST_F(CaptureTest, AFileThatCannotBeWrittenIsToldAndNothingIsLost) {
    for (const char* name : {"NOSUCH\\X.BUF", "a*b?.txt", "Z:\\proc\\x"}) {
        SCOPED_TRACE(name);
        // Each pass needs an empty buffer, whatever name and state the pass before left behind.
        Capture::ResetCapture(capture);
        capture.State = Capture::Open;
        capture.FileName = name;
        CaptureText("kept text");
        const std::string before = support::RowText(23);
        bells = 0;
        // The message is gone again when FlushCapture returns, so the reading of row 23 has to be
        // set up before the call.
        support::RowLater shown(23, machine::Second);
        EXPECT_FALSE(Capture::FlushCapture(capture));
        EXPECT_NE(shown.Text().find(name), std::string::npos) << shown.Text();
        EXPECT_NE(shown.Text().find("(DOS error "), std::string::npos) << shown.Text();
        EXPECT_EQ(bells, 2);
        EXPECT_EQ(support::RowText(23), before);  // the row comes back
        EXPECT_EQ(capture.State, Capture::Close);
        EXPECT_EQ(capture.FileName, name);
        // Nine characters are still held, giving 10; a failed flush must not set Count back to 1.
        EXPECT_EQ(capture.Count, 10);

        // Only the name changes here. The buffer stays closed, which does not keep FlushCapture
        // from writing the held text.
        capture.FileName = "GOOD.BUF";
        EXPECT_TRUE(Capture::FlushCapture(capture));
        EXPECT_EQ(ReadHostFile("GOOD.BUF"), "kept text");
        // A flush appends, so without this removal the next name would find "kept text" twice in
        // the file.
        std::filesystem::remove(HostPath("GOOD.BUF"));
    }
}

// The flush at the threshold fails in the terminal: capturing stops there and
// the character that caused it is still kept.
TEST_F(CaptureTest, AFailedThresholdFlushKeepsEveryCharacter) {
    capture.State = Capture::Open;
    capture.FileName = "NOSUCH\\X.BUF";
    const std::string text = Pattern(6657);
    CaptureText(text);
    EXPECT_EQ(capture.State, Capture::Close);
    // The failed flush leaves 6656 characters in place and the 6657th is added behind them, in the
    // room the array has above the threshold.
    EXPECT_EQ(capture.Count, 6658);
    capture.FileName = "GOOD.BUF";
    EXPECT_TRUE(Capture::SaveHeldText(capture));
    EXPECT_EQ(ReadHostFile("GOOD.BUF"), text);
}

// ---- The menu --------------------------------------------------------------------

constexpr uint8_t WhiteOnBlue = 0x1F;
// In a text attribute the high four bits are the background and the low four the foreground: 0x1E
// is 1 (blue) behind 14 (yellow).
constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t GreyOnBlue = 0x17;

TEST_F(CaptureTest, MenuShowsStateAndName) {
    capture.State = Capture::Pause;
    capture.FileName = "LOG.TXT";
    std::string shown[10];
    uint16_t cursorInMenu = 0;
    Then([&] {
        // Both column limits are included, so 26 to 54 gives 29 characters, the width used in the
        // comparisons below.
        for (int i = 0; i < 10; ++i) shown[i] = RowText(10 + i, 26, 54);
        cursorInMenu = machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType);
        PushEsc();
    });
    Capture::CaptureMenu(capture);

    // Pads to 29 columns. A longer text would make the unsigned subtraction wrap around, so the
    // expected rows must stay within that width.
    const auto row = [](std::string text) { return text + std::string(29 - text.size(), ' '); };
    EXPECT_EQ(shown[0], row("     Capture Buffer Menu"));
    EXPECT_EQ(shown[1], std::string(29, '\xC4'));
    EXPECT_EQ(shown[2], row("      O - Open Buffer "));
    EXPECT_EQ(shown[3], row("      C - Close Buffer"));
    EXPECT_EQ(shown[4], row("      S - Set Filename"));
    EXPECT_EQ(shown[5], std::string(29, '\xC4'));
    EXPECT_EQ(shown[6], row(" Status  : Pause"));
    EXPECT_EQ(shown[7], row(" Filename: LOG.TXT"));
    EXPECT_EQ(shown[8], std::string(29, '\xC4'));
    EXPECT_EQ(shown[9], row("       ESC - To Exit"));
    // Leaving puts the screen back and shows the cursor the menu hid.
    EXPECT_EQ(RowText(10, 25, 55), std::string(31, ' '));
    // The high byte is the first scan line of the cursor and the low byte the last. 0x0E00 starts
    // at 14 and ends at 0, which draws nothing; 0x0607 is the usual underline.
    EXPECT_EQ(cursorInMenu, 0x0E00);
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType), 0x0607);
}

TEST_F(CaptureTest, MenuColoursAndFrame) {
    uint8_t title = 0, rule = 0, status = 0, value = 0, escLine = 0, corner = 0;
    Then([&] {
        // AttrAt and CharAt take the column first and then the row, while RowText takes the row
        // first.
        title = AttrAt(31, 10);
        rule = AttrAt(26, 11);
        status = AttrAt(27, 16);
        value = AttrAt(37, 16);
        escLine = AttrAt(33, 19);
        corner = support::CharAt(25, 9);
        PushEsc();
    });
    Capture::CaptureMenu(capture);
    EXPECT_EQ(title, YellowOnBlue);
    EXPECT_EQ(rule, WhiteOnBlue);
    EXPECT_EQ(status, YellowOnBlue);
    EXPECT_EQ(value, WhiteOnBlue);
    EXPECT_EQ(escLine, GreyOnBlue);
    // Character 218 is the top left corner of a single-line frame, one column left of the text and
    // one row above the title.
    EXPECT_EQ(corner, 218);
}

TEST_F(CaptureTest, OpenTouchesNoFile) {
    Type("o");
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    EXPECT_EQ(capture.State, Capture::Open);
    // Opening changes State alone; the file first appears when something is written.
    EXPECT_FALSE(HostFileExists("Tesmor.Buf"));
}

TEST_F(CaptureTest, CloseOnAnEmptyBufferCreatesAnEmptyFileAndResetsTheName) {
    capture.State = Capture::Open;
    capture.FileName = "EMPTY.LOG";
    Type("C");
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    EXPECT_TRUE(HostFileExists("EMPTY.LOG"));
    // The file is made even though there is nothing to put in it.
    EXPECT_EQ(ReadHostFile("EMPTY.LOG"), "");
    EXPECT_EQ(capture.FileName, "Tesmor.Buf");
    EXPECT_EQ(capture.State, Capture::Close);
}

TEST_F(CaptureTest, CloseOnAnEmptyBufferLeavesAnExistingFileAlone) {
    WriteHostFile("Tesmor.Buf", "before");
    Type("c");
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    // Closing opens the file for appending, so writing nothing must not cut it to zero length.
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "before");
}

TEST_F(CaptureTest, CloseWritesWhatIsHeld) {
    capture.State = Capture::Open;
    CaptureText("held text");
    Type("c");
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "held text");
    EXPECT_EQ(capture.Count, 1);
}

// Close with a name that cannot be written stays in the menu with the name
// and the text, so S and C again save it.
TEST_F(CaptureTest, CloseThatFailsKeepsNameAndTextForAnotherTry) {
    capture.State = Capture::Open;
    capture.FileName = "NOSUCH\\X.BUF";
    CaptureText("held text");
    Type("c");
    // The first close has failed by now and the menu is still up, so S can ask for another name.
    Then([] { keyboard::PushText("s"); });
    Type("GOOD.BUF\r");
    Type("c");
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    EXPECT_EQ(ReadHostFile("GOOD.BUF"), "held text");
    // A failed close keeps the typed name, so the default name here shows that the second close
    // went through.
    EXPECT_EQ(capture.FileName, "Tesmor.Buf");
}

struct NameCase {
    // Typed at the prompt, followed by a CR that the test adds.
    const char* typed;
    // The FileName expected once the prompt has closed.
    const char* kept;
};

class CaptureNameTest : public CaptureTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CaptureNameTest, FileNameRules) {
    capture.FileName = "OLD.BUF";
    std::string prompt, afterwards;
    // Starts at a value other than the expected 0x00, so the check cannot pass unless the step has
    // read the screen.
    uint8_t erasedAttr = 0xFF;
    Type("s");
    Then([&] {
        prompt = RowText(22, 5, 30);
        keyboard::PushText(std::string(GetParam().typed) + "\r");
    });
    Then([&] {
        // Back in the menu: the prompt row is already erased, black on black.
        afterwards = RowText(22, 5, 75);
        erasedAttr = AttrAt(5, 22);
        PushEsc();
    });
    Capture::CaptureMenu(capture);
    EXPECT_EQ(capture.FileName, GetParam().kept);
    EXPECT_EQ(prompt, " Buffer Filename: OLD.BUF ");
    EXPECT_EQ(afterwards, std::string(71, ' '));
    EXPECT_EQ(erasedAttr, 0x00);
}

// Fewer than two characters keep the old name, two are enough to replace it, and input stops at
// twelve: of the 15 typed characters "XYZ" is dropped, while the CR behind them still ends the
// prompt.
INSTANTIATE_TEST_SUITE_P(Table, CaptureNameTest,
                         ::testing::Values(NameCase{"", "OLD.BUF"},            //
                                           NameCase{"A", "OLD.BUF"},           //
                                           NameCase{"AB", "AB"},               //
                                           NameCase{"ABCDEFGH.TXTXYZ", "ABCDEFGH.TXT"}));

TEST_F(CaptureTest, PromptIsBlackOnGreyWithRedInput) {
    uint8_t label = 0, typed = 0;
    Type("s");
    // No CR yet, so the prompt is still on the screen when the next step reads its colours.
    Then([] { keyboard::PushText("NEW"); });
    Then([&] {
        label = AttrAt(6, 22);
        // The prompt starts at column 5 and its label takes 18 characters, which puts the first
        // typed letter at column 23.
        typed = AttrAt(23, 22);
        keyboard::PushText("\r");
    });
    Then(PushEsc);
    Capture::CaptureMenu(capture);
    EXPECT_EQ(label, 0x70);
    EXPECT_EQ(typed, 0x74);
    EXPECT_EQ(capture.FileName, "NEW");
}

}  // namespace
