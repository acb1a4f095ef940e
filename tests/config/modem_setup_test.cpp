/*
 * Drives the modem setup menu with keystrokes and checks the text and colours in video memory, the
 * fields of the setup record and the state of the serial port once Esc has left the menu. The
 * fixture boots the machine, attaches a scripted line to port 1, fills the terminal screen and
 * takes a snapshot that later screen checks compare against. Keys are either queued beforehand or
 * come from a KeyScript, whose steps can look at the screen while the menu is still running. The
 * parameterized suites send tables of keys, extended codes and hardware answers through the same
 * fixture.
 */
#include "config/modem_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/terminal_core.h"
#include "platform/console/console.h"
#include "platform/dos/drives.h"
#include "platform/machine/machine.h"
#include "serial/async_port.h"
#include "setup_screens.h"
#include "support/scripted_line.h"
#include "temp_drive.h"

namespace {

namespace fs = std::filesystem;
using setup_test::Attr;
using setup_test::Cells;
using setup_test::KeyScript;
using support::AttrAt;
using support::CharAt;
using support::VideoByte;

constexpr int Blue = 1, Yellow = 14, White = 15;

// The menu's inner window, rows 3 to 19, for the defaults.
const std::vector<std::string> DefaultMenu = {
    "                            Tesmor Modem Setup",
    std::string(75, '\xC4'),
    "   BAUD RATE      PARITY       DATA BITS              OTHER         ",
    "",
    "   A -  1200     K - Even    R - 7 bits       T - Install Protocols ",
    "   B -  2400     L - Space   S - 8 bits       U - Save Configuration",
    "   C -  9600     M - Mark                     V - Advanced Setup    ",
    "   D - 19200     N - None                     W - Set Files Path    ",
    "   E - 38400     O - Odd                      X - Define Macros     ",
    "   F - 57600                                  Y -                   ",
    "                                              Z -                   ",
    "   COM PORT      STOP BITS                                          ",
    "",
    "   G - Com 1     P - 1 bits     ESC - To Exit                       ",
    "   H - Com 2     Q - 2 bits                                         ",
    "   I - Com 3                    Current Config: Com1,1200,N,8,1",
    "   J - Com 4",
};

// Only blanks at the end go; leading ones stay, so the column where a text starts is still
// checked. A row of nothing but blanks becomes the empty string, which is how the blank rows stand
// in DefaultMenu.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The menu's rows 3..19 inside the frame, trailing blanks dropped.
std::vector<std::string> MenuRows() {
    std::vector<std::string> rows;
    for (int y = 3; y <= 19; ++y) rows.push_back(Trimmed(Cells(y, 3, 77)));
    return rows;
}

// Some rows of DefaultMenu are padded with blanks and others are not, so the table gets the same
// trimming as the rows read from the screen before the two are compared.
std::vector<std::string> Expected(std::vector<std::string> rows) {
    for (auto& row : rows) row = Trimmed(row);
    return rows;
}

class ModemSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        drive = std::make_unique<setup_test::TempDrive>();
        AsyncPort::AsyncInit();
        // The menu reaches the port through this hook when it closes. Without it the tests that
        // expect PortOpen after Esc would have nothing that opens the port.
        ModemSetup::SetOpenPortHook(TerminalCore::OpenSerialPort);
        com1 = support::AttachScripted(1);
        Setup::SetDefaults(setup);
        Capture::ResetCapture(capture);
        // A terminal screen the menu must give back.
        console::Window(1, 1, 80, 25);
        // Each row is written with its own letter, 'a' to 'y', so a row given back in the wrong
        // place shows as a difference. The snapshot reads what video memory really holds, so it
        // makes no difference whether the last character scrolls the window.
        for (int row = 0; row < 25; ++row) console::Write(std::string(80, static_cast<char>('a' + row)));
        console::GotoXY(5, 6);
        Snapshot();
    }
    // Takes every byte of the screen and the cursor as the state to be given back. A test that
    // changes the screen before it starts the menu has to call this again, or it would compare
    // with the screen from SetUp.
    void Snapshot() {
        for (int i = 0; i < machine::ScreenBytes; ++i) before[i] = VideoByte(i);
        beforeX = console::WhereX();
        beforeY = console::WhereY();
    }
    // The hooks outlive the fixture, and a macros hook may refer to a test's local variables, so
    // both are cleared before the next test runs.
    void TearDown() override {
        AsyncPort::ShutdownPort();
        ModemSetup::SetDefineMacrosHook(nullptr);
        ModemSetup::SetOpenPortHook(nullptr);
    }
    void ExpectScreenRestored() { ExpectScreenRestored(beforeX, beforeY); }
    void ExpectScreenRestored(int cursorX, int cursorY) {
        // The assertion stops at the first differing byte instead of reporting thousands. It
        // leaves only this helper: the cursor checks are skipped, but the calling test goes on.
        for (int i = 0; i < machine::ScreenBytes; ++i) ASSERT_EQ(VideoByte(i), before[i]) << "video byte " << i;
        EXPECT_EQ(console::WhereX(), cursorX);
        EXPECT_EQ(console::WhereY(), cursorY);
    }

    std::unique_ptr<setup_test::TempDrive> drive;
    support::ScriptedLine* com1 = nullptr;
    Setup::SetupRecord setup;
    Capture::CaptureBuffer capture;
    uint8_t before[machine::ScreenBytes];
    int beforeX = 1, beforeY = 1;
};

TEST_F(ModemSetupTest, ShowsTheSeventeenLinesForTheDefaults) {
    KeyScript script;
    script.Then([] {
        EXPECT_EQ(MenuRows(), Expected(DefaultMenu));
        // Cells takes the row first and then the first and last column, both included, so 3 to 77
        // is 75 characters. CharAt and AttrAt take the column first and then the row.
        EXPECT_EQ(Cells(15, 3, 77), std::string(75, ' '));
        EXPECT_EQ(CharAt(2, 2), 218);
        EXPECT_EQ(CharAt(78, 22), 217);
        EXPECT_EQ(AttrAt(31, 3), Attr(White, Blue));
        EXPECT_EQ(AttrAt(3, 4), Attr(White, Blue));
        EXPECT_EQ(AttrAt(6, 5), Attr(Yellow, Blue));
        EXPECT_EQ(AttrAt(10, 19), Attr(Yellow, Blue));
        setup_test::PushEsc();
    });
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(AsyncPort::PortOpen);
    ExpectScreenRestored();
}

TEST_F(ModemSetupTest, Com2ShowsTheStoredAddressAndIrq) {
    support::AttachScripted(2);
    KeyScript script;
    script.Then([] {
        std::vector<std::string> expected = DefaultMenu;
        // The rows start at screen row 3, so index 15 is row 18 and index 16 is row 19.
        expected[15] = "   I - Com 3                    Current Config: Com2,57600,O,7,2";
        expected[16] = "   J - Com 4                    Com Addr: 02e8  IRQ #: 4";
        EXPECT_EQ(MenuRows(), Expected(expected));
        setup_test::PushEsc();
    });
    // The letters act in turn: h picks COM2, f 57600, o odd parity, r 7 data bits and q 2 stop
    // bits. The script's step sees the result of all of them, because it runs once these queued
    // keys are used up.
    keyboard::PushText("hforyq");  // y only redraws
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(setup.ComPort, 2);
    EXPECT_EQ(setup.BaudRate, 57600);
    EXPECT_EQ(setup.Parity, 'O');
    EXPECT_EQ(setup.DataBits, 7);
    EXPECT_EQ(setup.StopBits, 2);
}

struct KeyCase {
    const char* name;
    std::string keys;
    // An accessor is used instead of a pointer to member so that one table can cover fields of
    // different types; parity is compared as the character's code.
    int (*field)(const Setup::SetupRecord&);
    int expected;
};

class ModemKeyTest : public ModemSetupTest, public ::testing::WithParamInterface<KeyCase> {};

// Esc is queued behind the keys so that the menu ends by itself. In the row "FA", F sets 57600 and
// A then sets 1200, and the field is read only after the menu has returned.
TEST_P(ModemKeyTest, EachKeyActsAtOnce) {
    const KeyCase& c = GetParam();
    keyboard::PushText(c.keys);
    setup_test::PushEsc();
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_EQ(c.field(setup), c.expected);
}

int Baud(const Setup::SetupRecord& s) { return s.BaudRate; }
int Port(const Setup::SetupRecord& s) { return s.ComPort; }
int Parity(const Setup::SetupRecord& s) { return s.Parity; }

// The tests are named by index because the descriptions contain blanks, which GoogleTest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Table, ModemKeyTest,
    ::testing::Values(KeyCase{"2400", "b", Baud, 2400}, KeyCase{"9600", "C", Baud, 9600},
                      KeyCase{"19200", "d", Baud, 19200}, KeyCase{"38400", "e", Baud, 38400},
                      KeyCase{"last speed wins", "FA", Baud, 1200},
                      KeyCase{"even", "k", Parity, 'E'}, KeyCase{"space", "L", Parity, 'S'},
                      KeyCase{"mark", "m", Parity, 'M'}, KeyCase{"none", "kn", Parity, 'N'},
                      KeyCase{"back to COM1", "hg", Port, 1},
                      KeyCase{"Y Z and digits only redraw", "YZ19\r", Baud, 1200}),
    [](const auto& info) { return std::to_string(info.index); });

struct ExtendedCase {
    const char* name;
    uint8_t scan;
    int (*field)(const Setup::SetupRecord&);
    int expected;
};

class ModemExtendedKeyTest : public ModemSetupTest, public ::testing::WithParamInterface<ExtendedCase> {};

// Each code of an extended key is a key of its own: 0 only redraws, the scan
// code then acts as the letter with that code.
TEST_P(ModemExtendedKeyTest, SecondCodeActsAsLetter) {
    const ExtendedCase& c = GetParam();
    support::AttachScripted(2);
    // Speed and port start away from the defaults, so F7 has to bring 9600 back to 1200 and Home
    // has to bring port 2 back to 1. COM2 is wired because some rows leave it selected when Esc
    // opens the port.
    setup.BaudRate = 9600;
    setup.ComPort = 2;
    keyboard::PushExtended(c.scan);
    setup_test::PushEsc();
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_EQ(c.field(setup), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ModemExtendedKeyTest,
                         ::testing::Values(ExtendedCase{"F7 is A", 65, Baud, 1200},
                                           ExtendedCase{"F10 is D", 68, Baud, 19200},
                                           ExtendedCase{"Home is G", 71, Port, 1},
                                           ExtendedCase{"Up is H", 72, Port, 2}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(ModemSetupTest, ComThreeAsksForAddressIrqAndVector) {
    // The line sits at the same address and IRQ as the answers typed below, so the port can open
    // when the menu is left.
    support::AttachScripted(3, 0x3E8, 5);
    KeyScript script;
    script.Then([] {
              EXPECT_EQ(Cells(21, 10, 45), "Enter com port base address (hex):  ");
              EXPECT_EQ(AttrAt(10, 21), Attr(Yellow, Blue));
              keyboard::PushText("3E8");
          })
        .Then([] {
            EXPECT_EQ(Cells(21, 46, 48), "3E8");
            EXPECT_EQ(AttrAt(46, 21), Attr(White, Blue));
            keyboard::PushText("\r");
        })
        .Then([] {
            // Enter scrolled the strip: the next prompt replaces the first.
            EXPECT_EQ(Trimmed(Cells(21, 10, 70)), "Enter com port IRQ level (1 to 15):");
            // 99999 does not fit in 16 bits, so the prompt goes on to the next line and takes 5.
            // Fitting in 16 bits is all that is asked: ModemHardwareTest shows that 16 and -2 are
            // stored.
            keyboard::PushText("99999\r5\r");  // out of range: the next line is taken
        })
        .Then([] {
            EXPECT_EQ(Trimmed(Cells(21, 10, 70)), "Enter com port interrupt vector number (hex):");
            keyboard::PushText("0C\r");
        })
        .Then([] {
            EXPECT_EQ(Trimmed(Cells(19, 3, 77)), "   J - Com 4                    Com Addr: 3E8  IRQ #: 5");
            EXPECT_EQ(Trimmed(Cells(18, 3, 77)),
                      "   I - Com 3                    Current Config: Com3,1200,N,8,1");
            EXPECT_EQ(Cells(21, 10, 70), std::string(61, ' '));
            setup_test::PushEsc();
        });
    keyboard::PushText("i");
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(setup.ComPort, 3);
    EXPECT_EQ(setup.ComAddressText, "3E8");
    EXPECT_EQ(setup.ComAddress, 0x3E8);
    EXPECT_EQ(setup.ComIrq, 5);
    EXPECT_EQ(setup.ComVector, 0x0C);
    EXPECT_TRUE(AsyncPort::PortOpen);
    // The driver's own table is read to show that the typed values went past the setup record and
    // were used for the open.
    const AsyncPort::PortEntry entry = AsyncPort::PortTable(3);
    EXPECT_EQ(entry.Base, 0x3E8);
    EXPECT_EQ(entry.Irq, 5);
    EXPECT_EQ(entry.Vector, 0x0C);
}

TEST_F(ModemSetupTest, PgUpAsksLikeIAndNonHexGivesStandardValues) {
    keyboard::PushExtended(73);  // PgUp: 73 is I
    keyboard::PushText("3e8\r4\rxyz\r");
    setup_test::PushEsc();
    support::AttachScripted(3);
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_EQ(setup.ComPort, 3);
    EXPECT_EQ(setup.ComAddressText, "3e8");
    // The lower-case e is enough to make the address non-hex: "3e8" gives -1 here, while "3E8" in
    // the test above gives 0x3E8. The text itself is kept as typed in both cases.
    EXPECT_EQ(setup.ComAddress, -1);
    EXPECT_EQ(setup.ComVector, -1);
    EXPECT_TRUE(AsyncPort::PortOpen) << "-1 keeps the standard address and vector";
}

struct HardwareCase {
    const char* name;
    // Each answer ends with its own \r, so "\r3\r\r" is an empty address, IRQ 3 and an empty
    // vector.
    std::string answers;  // address, IRQ and vector lines for COM4
    int16_t address, irq;
};

class ModemHardwareTest : public ModemSetupTest, public ::testing::WithParamInterface<HardwareCase> {};

// The menu stores what is typed; the driver refuses a port it cannot drive.
TEST_P(ModemHardwareTest, UnusableAnswersAreStoredAndThePortIsNotOpened) {
    const HardwareCase& c = GetParam();
    support::AttachScripted(4);
    int bells = 0;
    std::string message;
    console::SetBellHook([&] {
        // The message has to be read while it is on the screen, and at the second bell it is;
        // after the menu has returned it would be gone.
        if (++bells == 2) message = Trimmed(Cells(21, 3, 77));
    });
    keyboard::PushText("J" + c.answers);
    setup_test::PushEsc();
    ModemSetup::ModemSetupMenu(setup, capture);
    console::SetBellHook(nullptr);
    EXPECT_EQ(setup.ComAddress, c.address);
    EXPECT_EQ(setup.ComIrq, c.irq);
    EXPECT_FALSE(AsyncPort::PortOpen);
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(message, "ComPort NOT Opened!");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModemHardwareTest,
    ::testing::Values(HardwareCase{"empty address is 0: no UART there", "\r3\r\r", 0, 3},
                      HardwareCase{"IRQ above 15", "2E8\r16\r0B\r", 0x2E8, 16},
                      HardwareCase{"negative IRQ", "2E8\r-2\r0B\r", 0x2E8, -2}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ModemSetupTest, FailedOpenShowsTheMessageBetweenBellsAndWaits) {
    int bells = 0;
    std::string failure, message;
    console::SetBellHook([&] {
        if (++bells == 2) {
            failure = Trimmed(Cells(20, 3, 77));
            message = Trimmed(Cells(21, 3, 77));
        }
    });
    keyboard::PushText("H");  // nothing is wired to COM2
    setup_test::PushEsc();
    const machine::Nanos start = machine::Now();
    ModemSetup::ModemSetupMenu(setup, capture);
    console::SetBellHook(nullptr);
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(failure, "Cannot open serial port.");
    EXPECT_EQ(message, "ComPort NOT Opened!");
    // This is only a lower bound, because the time covers the whole run of the menu and not just
    // the wait after the message.
    EXPECT_GE(machine::Now() - start, 3000 * machine::Millisecond);
    EXPECT_FALSE(AsyncPort::PortOpen);
    ExpectScreenRestored();
}

// The ring's unread bytes survive the reopening of the same line.
TEST_F(ModemSetupTest, EscReopensThePortKeepingTheRingAndEmptyingCapture) {
    ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
    // The port is opened before the menu here, so the snapshot is taken again to include whatever
    // the open left on the screen.
    Snapshot();
    com1->Queue("held bytes");
    // Ten characters of ten bits each, counting start and stop bit, take about 83 ms at 1200 baud,
    // so 200 ms is enough for all of them.
    machine::Delay(200);  // they arrive in the ring
    ASSERT_TRUE(AsyncPort::CharReady());
    Capture::CaptureChar(capture, 'x');
    // Set to something other than the expected Close, so the check at the end shows that reopening
    // changed the state.
    capture.State = Capture::Pause;
    const int appliedBefore = com1->settingsApplied;

    setup_test::PushEsc();
    ModemSetup::ModemSetupMenu(setup, capture);

    EXPECT_TRUE(AsyncPort::PortOpen);
    EXPECT_GT(com1->settingsApplied, appliedBefore) << "the port was programmed again";
    std::string unread;
    // ReadByte ends the loop by returning false when nothing is left, so the string holds exactly
    // what was still unread, in order.
    for (uint8_t b = 0; AsyncPort::ReadByte(b);) unread.push_back(static_cast<char>(b));
    EXPECT_EQ(unread, "held bytes");
    EXPECT_EQ(capture.Count, 1);
    EXPECT_EQ(capture.State, Capture::Close);
    ExpectScreenRestored();
}

TEST_F(ModemSetupTest, USavesWhileTheMenuStays) {
    // The default files path is C:\programs, so the directory has to exist before U can save
    // there.
    drive->MakeDir("programs");
    KeyScript script;
    script.Then([] {
        EXPECT_EQ(MenuRows()[0], Trimmed(DefaultMenu[0]));
        EXPECT_EQ(Cells(21, 10, 70), std::string(61, ' ')) << "the message scrolled away";
        setup_test::PushEsc();
    });
    keyboard::PushText("Eu");
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_TRUE(script.Done());
    const std::string saved = setup_test::ReadHostFile(drive->Root() / "programs" / "Tesmor.CFG");
    // Port, speed and parity stand on lines of their own: "1" and its line end take 3 characters,
    // "38400" and its line end 7, and the N makes 11.
    EXPECT_EQ(saved.substr(0, 11), "1\r\n38400\r\nN");
    EXPECT_EQ(dos::GetDir(), "C:\\programs");
}

TEST_F(ModemSetupTest, SubScreensGiveTheScreenBack) {
    // The files path screen asks again until it gets a directory that exists, so C:\data has to be
    // there before the script types it.
    drive->MakeDir("data");
    int macroCalls = 0;
    ModemSetup::SetDefineMacrosHook([&](Setup::SetupRecord& s) {
        ++macroCalls;
        // Comparing addresses shows that the hook works on the caller's record, so what it changes
        // there is not lost in a copy.
        EXPECT_EQ(&s, &setup);
        // The menu's window is closed: the terminal screen shows.
        EXPECT_EQ(CharAt(40, 12), before[support::CellOffset(40, 12)]);
    });
    KeyScript script;
    script.Type("t").Esc()                    // protocols: leave at once
        .Type("v").Type("A").Type("512\r")    // advanced: one edit
        .Type("w").Type("C:\\data\r")         // files path
        .Type("x")                            // macros
        .Then([] {
            EXPECT_EQ(MenuRows(), Expected(DefaultMenu));
            setup_test::PushEsc();
        });
    ModemSetup::ModemSetupMenu(setup, capture);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(macroCalls, 1);
    EXPECT_EQ(setup.RxBufferSize, 512);
    EXPECT_EQ(setup.FilesPath, "C:\\data");
    // One level of save: the protocol screen homes the cursor before it saves,
    // and that is the cursor every later close gives back.
    ExpectScreenRestored(1, 1);
}

}  // namespace
