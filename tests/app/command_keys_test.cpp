/*
 * The terminal loop is driven by its Alt keys, with the fixture's far end of the line standing in
 * for the modem. Received text, key presses and checks are queued as steps in the order they must
 * happen, and Run then plays them. States that a later step would overwrite are copied inside a
 * Then step, while comparisons after Run see the final screen, settings, files and sent bytes.
 * Tests that leave through the exit question open the port and call TerminalLoop themselves, and
 * use StepsDone to see that the queue was used up.
 */
#include "app/command_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/terminal_core.h"
#include "app/terminal_fixture.h"
#include "platform/dos/exec.h"
#include "platform/runtime/runtime.h"

namespace {

using app_test::PushEsc;
using support::AttrAt;
using support::CharAt;
using support::RowText;
using support::RowTrimmed;

constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t LightCyanOnBlue = 0x1B;


class CommandKeysTest : public app_test::TerminalFixture {
protected:
    void Extended(uint8_t scan) {
        Then([scan] { keyboard::PushExtended(scan); });
    }
};

// ---- Exit --------------------------------------------------------------------------

struct CancelCase {
    // Names the test instance and marks the failure messages.
    const char* name;
    uint8_t character;  // 0: an extended key (Up)
};
class ExitCancelTest : public CommandKeysTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ExitCancelTest, OnlyYesEndsTheTerminal) {
    std::string before, question, after;
    uint8_t questionAttr = 0;
    Receive("some text");
    // The received text is on the screen by now, so the comparison also covers the area that the
    // question box hides.
    Then([&] {
        before = support::ScreenText();
        keyboard::PushAlt('X');
    });
    Then([&] {
        question = RowText(11, 26, 53);
        questionAttr = AttrAt(27, 11);
        // A zero character stands for an extended key, which has a scan code and no character.
        if (GetParam().character == 0) keyboard::PushExtended(keyboard::scan::Up);
        else keyboard::Push(GetParam().character, 0);
    });
    // The loop is still running after the answer. The box must be gone and the text under it back.
    Then([&] { after = support::ScreenText(); });
    Run();
    EXPECT_EQ(question, " Exit - Are you sure (Y,N)? ");
    EXPECT_EQ(questionAttr, YellowOnBlue);
    EXPECT_EQ(after, before) << GetParam().name;
    EXPECT_EQ(far->SentText(), "") << GetParam().name;  // nothing of the answer reaches the line
}

// Both cases of N, Esc, an unrelated letter and an arrow key all count as No.
INSTANTIATE_TEST_SUITE_P(Table, ExitCancelTest,
                         ::testing::Values(CancelCase{"n", 'n'}, CancelCase{"N", 'N'},
                                           CancelCase{"Esc", app_test::Esc},
                                           CancelCase{"Other", 'x'}, CancelCase{"Up", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandKeysTest, CapitalYAlsoEnds) {
    // The loop works on an open port, so it must be opened before TerminalLoop is entered
    // directly.
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    Then([] {
        // Both keys go in together; the Y waits in the keyboard buffer until the question reads
        // it.
        keyboard::PushAlt('X');
        keyboard::PushText("Y");
    });
    TerminalCore::TerminalLoop(setup, capture);
    // TerminalLoop has returned by itself, and no queued step may be left over.
    EXPECT_TRUE(StepsDone());
}

// ---- Hang-up -----------------------------------------------------------------------

struct HangUpCase {
    const char* name;
    // Copied to setup.HardWired as 'Y' or 'N'.
    char hardWired;
    // The carrier signal (DCD) that the far end shows from the moment Alt-H is pressed.
    bool carrier;
    // True in just one combination: no carrier and not hard-wired.
    bool sendsAth;
};
class HangUpTest : public CommandKeysTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, DropsDtrAndSendsAthOnlyWhenTheCarrierHasGone) {
    const HangUpCase& c = GetParam();
    setup.HardWired = c.hardWired;
    std::string question, hanging;
    Receive("connected");
    Then([&] {
        // Set at the key press, so "connected" arrives with the line as the fixture set it up.
        far->status.dcd = c.carrier;
        keyboard::PushAlt('H');
    });
    Then([&] {
        question = RowText(11, 24, 54);
        keyboard::PushText("y");
    });
    // This text arrives after the reopening, and the place where it lands shows where the cursor
    // was left.
    Receive("OK");
    Run();

    EXPECT_EQ(question, " HANG UP - Are you sure (Y,N)? ");
    ASSERT_GE(far->dtrChanges.size(), 2u);
    // The last two DTR changes are the drop and the raising at the reopening; earlier entries
    // belong to the first opening.
    const support::TimedState drop = far->dtrChanges[far->dtrChanges.size() - 2];
    EXPECT_FALSE(drop.on);
    EXPECT_TRUE(far->dtrChanges.back().on);  // opened again
    // The line must stay dropped for at least two seconds, measured on the simulated clock.
    EXPECT_GE(far->dtrChanges.back().at - drop.at, 2000 * machine::Millisecond);
    EXPECT_EQ(RowTrimmed(1), "Tesmor Terminal ready.");
    EXPECT_EQ(bells, 1);  // the one after "Hanging Up"
    if (c.sendsAth) {
        EXPECT_EQ(far->SentText(), "ATH\r") << c.name;
        // The first byte of ATH follows at least a second after DTR is back.
        EXPECT_GE(far->sent.front().at - far->dtrChanges.back().at, 1000 * machine::Millisecond);
        EXPECT_EQ(RowText(6, 1, 2), "OK") << c.name;  // the cursor went to column 1, row 6
    } else {
        // "connected" took columns 1 to 9 of row 3. With that text cleared and the cursor still at
        // column 10, "OK" appears behind nine blanks.
        EXPECT_EQ(far->SentText(), "") << c.name;
        // The reopening cleared the terminal area; the cursor stayed where it was.
        EXPECT_EQ(RowText(3, 1, 11), "         OK") << c.name;
    }
}

// The instances are named by index because the case names contain blanks and hyphens, which a
// gtest name may not hold.
INSTANTIATE_TEST_SUITE_P(Table, HangUpTest,
                         ::testing::Values(HangUpCase{"carrier gone", 'N', false, true},
                                           HangUpCase{"carrier present", 'N', true, false},
                                           HangUpCase{"hard-wired", 'Y', false, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(CommandKeysTest, HangUpAnsweredNoDoesNothing) {
    std::string before;
    Then([&] {
        // Without a carrier a Yes would send ATH, so an empty SentText shows that No stopped the
        // hang-up before that point.
        far->status.dcd = false;
        before = support::ScreenText();
        keyboard::PushAlt('H');
    });
    Type("n");
    Run();
    EXPECT_EQ(support::ScreenText(), before);
    EXPECT_EQ(far->SentText(), "");
    EXPECT_TRUE(far->dtrChanges.back().on);
    // The one change is DTR going up when the port was opened.
    EXPECT_EQ(far->dtrChanges.size(), 1u);
}

TEST_F(CommandKeysTest, HangUpKeepsWhatTheCaptureHeldAndShowsItClosed) {
    Alt('P');  // opens the buffer; the status line says so
    Receive("before the hang-up");
    std::string statusBefore;
    Then([&] {
        // Taken before Alt-H, since the hang-up closes the buffer and the status line changes with
        // it.
        statusBefore = RowText(25, 2, 16);
        keyboard::PushAlt('H');
    });
    Type("y");
    Run();
    EXPECT_EQ(statusBefore, " Buffer: Open  ");
    // These 18 characters are far below the flush threshold, so it is the hang-up that wrote them.
    EXPECT_EQ(ReadHostFile("Tesmor.Buf"), "before the hang-up");
    EXPECT_EQ(capture.State, Capture::Close);
    // A closed buffer has no label of its own; the program name stands in its place.
    EXPECT_EQ(RowText(25, 2, 16), " Tesmor v1.0   ");
}

TEST_F(CommandKeysTest, HangUpWhoseReopeningFailsSaysSoInTheTerminalArea) {
    std::string row1;
    Then([this] {
        // Changed while the first port is in use, so the failure comes at the reopening and not at
        // the start.
        setup.ComPort = 2;  // nothing answers there
        keyboard::PushAlt('H');
    });
    Type("y");
    Then([&] {
        row1 = RowTrimmed(1);
        // Typing with no open port must neither stop the loop nor reach the old line.
        keyboard::PushText("typed");
    });
    Run();
    EXPECT_EQ(row1, "Cannot open serial port.");
    EXPECT_FALSE(AsyncPort::PortOpen);
    EXPECT_EQ(far->SentText(), "");  // the terminal goes on without a line
}

// ---- Capture keys ------------------------------------------------------------------

TEST_F(CommandKeysTest, PauseThreeTimesWritesTwiceIntoTheSameFile) {
    std::string afterFirst, statusFirst, statusSecond, statusThird;
    Then([this] {
        // The buffer is open from here, so the first Alt-P pauses it; on a closed buffer the same
        // key would open it.
        capture.State = Capture::Open;
        capture.FileName = "PAUSE.LOG";
    });
    Receive("one ");
    Alt('P');
    Then([&] {
        // Pausing writes what is held at once, so "one " is in the file while the terminal goes
        // on.
        afterFirst = ReadHostFile("PAUSE.LOG");
        statusFirst = RowText(25, 2, 15);
        // Arrives during the pause and must be missing from the file at the end.
        far->Queue("lost ");
    });
    // Resuming writes nothing; it only lets the text that follows be captured again.
    Alt('P');
    Then([&] {
        statusSecond = RowText(25, 2, 15);
        far->Queue("two");
    });
    Alt('P');
    Then([&] { statusThird = RowText(25, 2, 15); });
    Run();
    EXPECT_EQ(afterFirst, "one ");
    EXPECT_EQ(statusFirst, " Buffer: Pause");
    EXPECT_EQ(statusSecond, " Buffer: Open ");
    EXPECT_EQ(statusThird, " Buffer: Pause");
    // The second pause appends "two" to the same file. The result lacks "lost " and still has "one
    // ".
    EXPECT_EQ(ReadHostFile("PAUSE.LOG"), "one two");
}

TEST_F(CommandKeysTest, PauseOnAClosedBufferOpensIt) {
    Alt('P');
    Receive("abc");
    Run();
    EXPECT_EQ(capture.State, Capture::Open);
    // Three characters are held, and Count is one more than that.
    EXPECT_EQ(capture.Count, 4);
    EXPECT_FALSE(HostFileExists("Tesmor.Buf"));
}

TEST_F(CommandKeysTest, CaptureMenuThenStatusLine) {
    Alt('U');
    Type("o");
    Then(PushEsc);
    Run();
    EXPECT_EQ(capture.State, Capture::Open);
    // The menu changed the state, and the status line must follow when the menu is left.
    EXPECT_EQ(RowText(25, 2, 15), " Buffer: Open ");
}

// ---- Toggles and clear screen --------------------------------------------------------

struct ToggleCase {
    char letter;
    // A pointer to member lets one test body work on five different settings.
    uint8_t Setup::SetupRecord::*field;
    int column;  // where the switch shows on the status line at 1200 bit/s
    // Must be as wide as the text for off, because the test reads both with the width of this one.
    const char* on;
    const char* off;
};
class ToggleTest : public CommandKeysTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTest, TogglesAndRedrawsTheStatusLine) {
    const ToggleCase& c = GetParam();
    const size_t width = std::string(c.on).size();
    std::string shownOn;
    uint8_t valueOn = 0;
    setup.*c.field = 2;  // a value loaded as 2 toggles to 1
    Alt(c.letter);
    Then([&] {
        valueOn = setup.*c.field;
        // The last column is included, hence the minus one: " ECHO " at column 48 is read from 48
        // to 53.
        shownOn = RowText(25, c.column, c.column + static_cast<int>(width) - 1);
        // The second press must turn the 1 into 0.
        keyboard::PushAlt(c.letter);
    });
    Run();
    EXPECT_EQ(valueOn, 1);
    EXPECT_EQ(shownOn, c.on);
    EXPECT_EQ(setup.*c.field, 0);
    EXPECT_EQ(RowText(25, c.column, c.column + static_cast<int>(width) - 1), c.off);
}

// Mute is shown the other way round: blanks when it is on, the note character 0x0E when sound is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, ToggleTest,
    ::testing::Values(ToggleCase{'E', &Setup::SetupRecord::Echo, 48, " ECHO ", " OFF  "},
                      ToggleCase{'L', &Setup::SetupRecord::LineFeed, 55, " LF  ", " OFF "},
                      ToggleCase{'C', &Setup::SetupRecord::Chat, 61, " CHAT ", " OFF  "},
                      ToggleCase{'B', &Setup::SetupRecord::DelBackspace, 68, " DEL  ", " BKSP "},
                      ToggleCase{'M', &Setup::SetupRecord::Mute, 75, "   ", " \x0E "}),
    [](const auto& info) { return std::string(1, info.param.letter); });

TEST_F(CommandKeysTest, ClearScreenPutsTheCursorHome) {
    Receive("old text\r\nmore");
    Alt('W');
    // Landing at the start of row 1 shows that the cursor went home as well as the text being
    // erased.
    Receive("new");
    Run();
    EXPECT_EQ(RowTrimmed(1), "new");
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(RowTrimmed(y), "") << "row " << y;
    // Row 25 is the status line; its first character shows that clearing stopped at row 24.
    EXPECT_EQ(CharAt(1, 25), 0xB1);
}

TEST_F(CommandKeysTest, KeysWithoutACommandDoNothing) {
    std::string before;
    Receive("text");
    Then([&] {
        before = support::ScreenText();
        for (char letter : std::string("AGIJNTY")) keyboard::PushAlt(letter);
        keyboard::PushExtended(keyboard::scan::F1);
        keyboard::PushExtended(keyboard::scan::F10);
    });
    // The comparison is a step of its own, so the loop can take the keys before the screen is
    // read.
    Then([&] { EXPECT_EQ(support::ScreenText(), before); });
    Run();
    EXPECT_EQ(far->SentText(), "");
    EXPECT_EQ(setup.Echo, 0);
}

// ---- Help ---------------------------------------------------------------------------

TEST_F(CommandKeysTest, HelpScreenShowsTheUsageAndLeavesTheKeyToTheTerminal) {
    std::string menu, again, usage;
    uint8_t usageAttr = 0;
    std::string before;
    Receive("terminal text");
    Then([&] {
        before = support::ScreenText();
        keyboard::PushAlt('Q');
    });
    Then([&] {
        menu = RowText(5, 34, 42);
        again = RowText(19, 23, 55);
        // The label alone is compared; the amount behind it depends on the run.
        usage = RowText(21, 28, 40);
        usageAttr = AttrAt(28, 21);
        // One key does both jobs: it closes the help screen and is then handled as if typed in the
        // terminal.
        keyboard::PushText("z");  // leaves the help screen and goes to the line
    });
    Then([&] { EXPECT_EQ(support::ScreenText(), before); });
    Run();
    EXPECT_EQ(menu, "HELP MENU");
    EXPECT_EQ(again, "ALT Q - This Screen (HELP SCREEN)");
    EXPECT_EQ(usage, "Stack usage: ");
    EXPECT_EQ(RowText(22, 28, 40), std::string(13, ' ')) << "the window is restored afterwards";
    EXPECT_EQ(usageAttr, LightCyanOnBlue);
    EXPECT_EQ(far->SentText(), "z");
}

TEST_F(CommandKeysTest, AltXOnTheHelpScreenAsksTheExitQuestion) {
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    std::string question;
    Alt('Q');
    // Like the z in the test above, the key that leaves the help screen is still carried out, here
    // as a command.
    Then([] { keyboard::PushAlt('X'); });
    Then([&] {
        question = RowText(11, 26, 53);
        keyboard::PushText("y");
    });
    TerminalCore::TerminalLoop(setup, capture);
    EXPECT_TRUE(StepsDone());
    EXPECT_EQ(question, " Exit - Are you sure (Y,N)? ");
}

// ---- DOS shell ----------------------------------------------------------------------

class DosShellTest : public CommandKeysTest {
protected:
    void SetUp() override {
        CommandKeysTest::SetUp();
        const char* old = std::getenv("COMSPEC");
        // Copied at once, because a later setenv may make the pointer from getenv invalid.
        if (old != nullptr) oldComSpec_ = old;
    }
    void TearDown() override {
        // The hooks refer to locals of the test that has just ended, so they must be gone before
        // anything else starts a program.
        dos::SetExecHooks(nullptr, nullptr);
        // COMSPEC belongs to the whole process; without this the following tests would inherit the
        // script.
        if (oldComSpec_) setenv("COMSPEC", oldComSpec_->c_str(), 1);
        else unsetenv("COMSPEC");
        CommandKeysTest::TearDown();
    }
    // An interpreter that leaves a mark and ends at once.
    void UseInterpreter() {
        const std::filesystem::path script = HostPath("shell.sh");
        // The mark has a relative name, so finding it among the host files also shows in which
        // directory the interpreter was started.
        WriteHostFile("shell.sh", "#!/bin/sh\necho ran > shell-ran\n");
        // A newly written file has no execute permission, and the script could not be started
        // without it.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("COMSPEC", script.c_str(), 1);
    }

private:
    // Empty when COMSPEC was not set, which differs from being set to an empty text.
    std::optional<std::string> oldComSpec_;
};

TEST_F(DosShellTest, RunsTheInterpreterAndComesBackToTheSameScreen) {
    UseInterpreter();
    std::string shownWhileRunning, before;
    machine::FarPtr vectorWhileRunning = 0;
    // The critical-error vector: the run-time's own handler there differs from the system's.
    constexpr uint8_t CriticalErrorVector = 0x24;
    // Read before the shell starts, to compare with the vector during the run and after it.
    const machine::FarPtr ownVector = machine::GetVector(CriticalErrorVector);
    dos::SetExecHooks(
        [&] {
            // Inside the hook the terminal screen has given way to the shell's message.
            shownWhileRunning = RowTrimmed(1);
            vectorWhileRunning = machine::GetVector(CriticalErrorVector);
        },
        nullptr);
    Receive("terminal text");
    Then([&] {
        before = support::ScreenText();
        keyboard::PushAlt('Z');
    });
    Receive("after");
    Run();
    EXPECT_EQ(shownWhileRunning, "Type EXIT to return to Tesmor.");
    EXPECT_NE(vectorWhileRunning, ownVector);  // the system's vectors while it runs
    EXPECT_EQ(machine::GetVector(CriticalErrorVector), ownVector);
    EXPECT_EQ(ReadHostFile("shell-ran"), "ran\n");
    // The new text continues directly behind the old, 13 and 5 characters in columns 1 to 18, so
    // the cursor position was restored too.
    EXPECT_EQ(RowText(3, 1, 18), "terminal textafter");
    EXPECT_EQ(RowText(1, 1, 22), "Tesmor Terminal ready.");
}

TEST_F(DosShellTest, AnInterpreterThatCannotStartChangesNothing) {
    // No file of this name is created, so the start fails.
    setenv("COMSPEC", HostPath("missing-shell").c_str(), 1);
    std::string before;
    Then([&] {
        before = support::ScreenText();
        keyboard::PushAlt('Z');
    });
    // A failed start must also take away whatever was drawn for the shell.
    Then([&] { EXPECT_EQ(support::ScreenText(), before); });
    Run();
}

}  // namespace
