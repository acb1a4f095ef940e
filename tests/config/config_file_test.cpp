/*
 * Checks how the setup record is saved to and loaded from Tesmor.CFG, a text file with one value
 * per line. The expected text is built by Lines and Join from a record, apart from the code under
 * test, and files are written and read on the host side of a temporary drive C:. A save makes
 * FilesPath the current directory and a load reads from the current directory, so a load after a
 * save finds the file without being given a path. Damaged files either load with defaults put in
 * and messages on the screen, or end the run with an exception that the fixture catches.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/drives.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "screen/window_kit.h"
#include "support/screen_later.h"
#include "support/vm.h"
#include "temp_drive.h"

namespace {

namespace fs = std::filesystem;
using setup_test::ReadHostFile;
using setup_test::TempDrive;
using setup_test::WriteHostFile;

// Found from this source's own path, so the fixtures must still be there when the test runs.
const fs::path Fixtures = fs::path(__FILE__).parent_path() / "fixtures";

// The file's lines for a record, written out from the layout table on its own.
std::vector<std::string> Lines(const Setup::SetupRecord& s) {
    // to_string promotes a small integer to int, so a flag byte of 1 gives "1". Letters such as
    // Parity are put in with string(1, c) instead, as n would write their character code.
    auto n = [](auto v) { return std::to_string(v); };
    std::vector<std::string> l = {n(s.ComPort),      n(s.BaudRate),     std::string(1, s.Parity),
                                  n(s.DataBits),     n(s.StopBits),     n(s.Echo),
                                  n(s.LineFeed),     n(s.Chat),         n(s.Mute),
                                  n(s.RxBufferSize), n(s.TxBufferSize), std::string(1, s.XonXoff),
                                  std::string(1, s.HardWired),          std::string(1, s.CtsRts),
                                  std::string(1, s.DsrDtr),             s.ComAddressText.str(),
                                  n(s.ComAddress),   n(s.ComIrq),       n(s.ComVector),
                                  n(s.DirectWrite),  n(s.LineErrorReport), n(s.HideStatusBar)};
    for (const auto& p : s.Protocols) {
        l.insert(l.end(), {p.Name.str(), p.UpPath.str(), p.DownPath.str(), n(p.Installed)});
    }
    l.push_back(s.FilesPath.str());
    for (const auto& e : s.PhoneBook) l.insert(l.end(), {e.Name.str(), e.Number.str()});
    return l;
}

// The last line gets its end too, so the bytes can be compared with a saved file as they are.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

// Every field the file keeps.
void ExpectSameSaved(const Setup::SetupRecord& a, const Setup::SetupRecord& b) {
    EXPECT_EQ(Lines(a), Lines(b));
}

// Gives each test a freshly booted PC, an empty drive C: on a host directory and a record of
// defaults.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        // Held by pointer so that the drive is made after the boot; a plain member would be built
        // with the fixture, before SetUp runs.
        drive = std::make_unique<TempDrive>();
        Setup::SetDefaults(setup);
    }
    fs::path Root() const { return drive->Root(); }
    // Writes to the root of C:, where a load looks as long as no save or ChDir has changed the
    // current directory.
    void WriteConfig(const std::string& bytes, const char* name = "Tesmor.CFG") {
        WriteHostFile(Root() / name, bytes);
    }
    // Loading a file that is expected to end the run: the error's number.
    uint16_t LoadExpectingHalt() {
        // The fatal end of a run arrives as a thrown Halted, so the test can catch it and go on to
        // look at the screen.
        try {
            ConfigFile::LoadConfig(setup);
        } catch (const runtime::Halted& halted) {
            EXPECT_TRUE(halted.fatal);
            return halted.code;
        }
        // Does not stop the test; the 0 returned then fails the caller's comparison with 106 as
        // well.
        ADD_FAILURE() << "the load did not end the run";
        return 0;
    }

    std::unique_ptr<TempDrive> drive;
    Setup::SetupRecord setup;
};

// A record with every saved field away from its default.
Setup::SetupRecord Changed() {
    Setup::SetupRecord s;
    Setup::SetDefaults(s);
    s.BaudRate = 57600;  // above 32767: written unsigned
    s.ComPort = 4;
    s.Parity = 'E';
    s.DataBits = 7;
    s.StopBits = 2;
    s.Echo = 1;
    s.LineFeed = 1;
    s.Chat = 1;
    s.Mute = 1;
    s.RxBufferSize = -3;
    s.TxBufferSize = 2048;
    s.XonXoff = 'Y';
    // Neither Y nor N: the letter has to come back as stored.
    s.HardWired = 'x';
    s.CtsRts = 'Y';
    s.DsrDtr = 'Y';
    // The comma and blanks show that a text line is read whole and not split.
    s.ComAddressText = "3E8 , Z";
    s.ComAddress = 1000;
    s.ComIrq = 11;
    s.ComVector = 0x73;
    s.DirectWrite = 0;
    s.LineErrorReport = 1;
    s.HideStatusBar = 2;
    // The names fill the 30 characters a protocol name can hold, and the up paths are long, 6 +
    // 240 = 246 characters. Installed runs from -3 to 3, so negative numbers are written and read
    // as well.
    for (int i = 0; i < Setup::ProtocolCount; ++i) {
        auto& p = s.Protocols[static_cast<size_t>(i)];
        p.Name = std::string(30, static_cast<char>('a' + i));
        p.UpPath = "sz -b " + std::string(240, static_cast<char>('A' + i));
        p.DownPath = "rz -b " + std::to_string(i);
        p.Installed = static_cast<int16_t>(i - 3);
    }
    s.FilesPath = "C:\\PROGRAMS";
    for (int i = 0; i < Setup::PhoneEntryCount; ++i) {
        auto& e = s.PhoneBook[static_cast<size_t>(i)];
        e.Name = "Board " + std::to_string(i + 1) + std::string(20, '.');
        e.Number = "555-" + std::to_string(1000 + i);
    }
    return s;
}

TEST_F(ConfigFileTest, SavesTheDefaultsByteForByteIntoFilesPath) {
    // The directory has to exist first: a save does not create it but reports that the path was
    // not found.
    drive->MakeDir("programs");
    const machine::Nanos before = machine::Now();
    ConfigFile::SaveConfig(setup);

    // Compared with a stored file and not with Lines, so a mistake made in both Lines and the save
    // would still show.
    EXPECT_EQ(ReadHostFile(Root() / "programs" / "Tesmor.CFG"), ReadHostFile(Fixtures / "defaults.cfg"));
    // 22 single values, 7 protocols of 4 lines, FilesPath and 150 phone entries of 2 lines: 22 +
    // 28 + 1 + 300 = 351.
    EXPECT_EQ(Lines(setup).size(), 351u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root() / "programs")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Tesmor.CFG"}) << "nothing but the file is left";
    EXPECT_FALSE(fs::exists(Root() / "Tesmor.CFG"));
    // FilesPath stays the current directory.
    EXPECT_EQ(dos::CurrentDrive(), 'C');
    EXPECT_EQ(dos::GetDir(), "C:\\programs");
    // The message stays 3 s, then the menu's inside is the output window again.
    EXPECT_GE(machine::Now() - before, 3000 * machine::Millisecond);
    // Columns 3 to 77 and rows 3 to 21 are the inside of the frame drawn from 2,2 to 78,22.
    const console::Rect window = console::CurrentWindow();
    EXPECT_EQ(window.x1, 3);
    EXPECT_EQ(window.y1, 3);
    EXPECT_EQ(window.x2, 77);
    EXPECT_EQ(window.y2, 21);
}

TEST_F(ConfigFileTest, SaveThenLoadGivesTheSameRecord) {
    drive->MakeDir("programs");
    const Setup::SetupRecord changed = Changed();
    setup = changed;
    ConfigFile::SaveConfig(setup);
    EXPECT_EQ(ReadHostFile(Root() / "programs" / "Tesmor.CFG"), Join(Lines(changed)));

    Setup::SetupRecord loaded;
    Setup::SetDefaults(loaded);
    // Must be on before the load, or the check after it could not tell that the loaded 0 switched
    // it off.
    ASSERT_TRUE(console::DirectVideo());
    ConfigFile::LoadConfig(loaded);  // from the current directory, C:\programs
    ExpectSameSaved(loaded, changed);
    EXPECT_FALSE(console::DirectVideo()) << "direct writing follows the loaded DirectWrite 0";
    // Not in the file: the defaults stay.
    EXPECT_EQ(loaded.DelBackspace, 0);
    EXPECT_EQ(loaded.PhoneBook[0].Baud, 1200);
    EXPECT_EQ(loaded.Macros[9], std::string_view("\x7F", 1));
}

TEST_F(ConfigFileTest, SaveEntersADriveAndDirectoryFromFilesPath) {
    // MakeDir returns the path of data; its parent becomes the root of D:, so D:\DATA is the
    // directory just made, matched without regard to case. GetDir then gives the name as it is on
    // the host.
    const fs::path d = drive->MakeDir("other/data").parent_path();
    std::string error;
    ASSERT_TRUE(dos::MapDrive('D', d.string(), error)) << error;
    setup.FilesPath = "D:\\DATA";
    ConfigFile::SaveConfig(setup);
    EXPECT_TRUE(fs::exists(d / "data" / "Tesmor.CFG"));
    EXPECT_EQ(dos::CurrentDrive(), 'D');
    EXPECT_EQ(dos::GetDir(), "D:\\data");
}

TEST_F(ConfigFileTest, EmptyFilesPathSavesInTheCurrentDirectory) {
    setup.FilesPath = "";
    ConfigFile::SaveConfig(setup);
    EXPECT_TRUE(fs::exists(Root() / "Tesmor.CFG"));
    EXPECT_EQ(dos::GetDir(), "C:\\");
}

// On a host that tells case apart, tesmor.cfg and Tesmor.CFG could stand side by side and a later
// load might find the old one. Counting the names in lower case catches that, and a count of 0
// would mean the file was lost.
TEST_F(ConfigFileTest, SaveReplacesAFileWhateverTheCaseOfItsName) {
    drive->MakeDir("programs");
    WriteHostFile(Root() / "programs" / "tesmor.cfg", "old\r\n");
    setup.BaudRate = 9600;
    ConfigFile::SaveConfig(setup);
    int configs = 0;
    for (const auto& entry : fs::directory_iterator(Root() / "programs")) {
        std::string name = entry.path().filename().string();
        // tolower is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char first.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "tesmor.cfg") {
            ++configs;
            EXPECT_EQ(ReadHostFile(entry.path()), Join(Lines(setup)));
        }
    }
    EXPECT_EQ(configs, 1);
}

// A save that fails is told on the menu's message row and the run goes on,
// with checking on or off; the old file stays whole and nothing is left.
struct FailedSave {
    const char* what;
    const char* filesPath;
    const char* shown;  // part of the message
};

TEST_F(ConfigFileTest, FailedSaveIsToldAndLeavesThePreviousFileWhole) {
    const FailedSave cases[] = {
        {"a missing directory", "C:\\programs", "C:\\programs: path not found (DOS error 3)"},
        {"a drive not mapped", "Q:\\", "Q:\\: invalid drive number (DOS error 15)"},
        {"a file that cannot be made", "C:\\old", "Tesmor.CFG: file access denied (DOS error 5)"},
    };
    drive->MakeDir("old");
    const std::string previous = ReadHostFile(Fixtures / "defaults.cfg");
    WriteHostFile(Root() / "old" / "Tesmor.CFG", previous);
    // A directory takes the name that the save gives its new file, so creating it fails with error
    // 5 while the old Tesmor.CFG is still untouched.
    drive->MakeDir("old/Tesmor.NEW");  // the new file cannot be created
    for (const FailedSave& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool checking : {true, false}) {
            // An earlier round may have left another directory current, as the third case enters
            // C:\old, so each round starts from the root.
            dos::ChDir("C:\\");
            setup.FilesPath = c.filesPath;
            // Has to exist before the save starts, as it is asked afterwards for what row 21, the
            // last one inside the menu frame, showed meanwhile.
            support::RowLater shown(21, machine::Second);
            if (checking) {
                ConfigFile::SaveConfig(setup);
            } else {
                // Checking is off just until the end of this block, so it is back on when the
                // result is looked at.
                runtime::IoCheckOff checkOff;
                ConfigFile::SaveConfig(setup);
            }
            EXPECT_NE(shown.Text().find(c.shown), std::string::npos) << shown.Text();
            // The save has to use up the error it reported; one left pending would be blamed on
            // the program's next file operation.
            EXPECT_EQ(runtime::IoResult(), 0);
        }
    }
    EXPECT_EQ(ReadHostFile(Root() / "old" / "Tesmor.CFG"), previous);
    EXPECT_TRUE(fs::is_empty(Root() / "old" / "Tesmor.NEW"));
    // The one entry is the directory old, so no failed round left a file in the root.
    EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 1);
}

// A missing file is no error: nothing is stored in the record and no I/O result is left pending.
TEST_F(ConfigFileTest, MissingFileLeavesTheRecordAsItWas) {
    setup.BaudRate = 9600;
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(setup.BaudRate, 9600);
    EXPECT_EQ(runtime::IoResult(), 0);
}

TEST_F(ConfigFileTest, LoadsTheDefaultsFixture) {
    WriteConfig(ReadHostFile(Fixtures / "defaults.cfg"), "TESMOR.cfg");  // any case
    // Starts away from the defaults, so a field that the load passed over would keep its changed
    // value and fail the comparison.
    setup = Changed();
    ConfigFile::LoadConfig(setup);
    Setup::SetupRecord defaults;
    Setup::SetDefaults(defaults);
    ExpectSameSaved(setup, defaults);
    EXPECT_TRUE(console::DirectVideo());
}

TEST_F(ConfigFileTest, LineEndsOfLfAloneLoadToo) {
    WriteConfig(Join(Lines(Changed()), "\n"));
    ConfigFile::LoadConfig(setup);
    ExpectSameSaved(setup, Changed());
}

TEST_F(ConfigFileTest, EmptyLine6ShiftsEveryLaterValue) {
    Setup::SetupRecord source;
    Setup::SetDefaults(source);
    source.Echo = 0;
    source.LineFeed = 1;
    source.Chat = 0;
    source.Mute = 1;
    // 258 = 256 + 2, so it shows as 2 when it lands in Mute, which keeps 8 bits, and the
    // neighbours' 0 and 1 cannot be mistaken for it.
    source.RxBufferSize = 258;
    source.TxBufferSize = 300;
    source.XonXoff = '7';  // read as the output ring size
    source.HardWired = 'H';
    source.CtsRts = 'C';
    source.DsrDtr = 'D';
    source.ComAddressText = "3E8";
    source.ComAddress = 1000;
    source.ComIrq = 5;
    std::vector<std::string> lines = Lines(source);
    lines[5] = "";
    WriteConfig(Join(lines));
    ConfigFile::LoadConfig(setup);

    EXPECT_EQ(setup.Echo, 1);                // line 7
    EXPECT_EQ(setup.LineFeed, 0);            // line 8
    EXPECT_EQ(setup.Chat, 1);                // line 9
    EXPECT_EQ(setup.Mute, 2);                // line 10, 258 kept to 8 bits
    EXPECT_EQ(setup.RxBufferSize, 300);      // line 11
    EXPECT_EQ(setup.TxBufferSize, 7);        // line 12
    EXPECT_EQ(setup.XonXoff, 'H');
    EXPECT_EQ(setup.HardWired, 'C');
    EXPECT_EQ(setup.CtsRts, 'D');
    EXPECT_EQ(setup.DsrDtr, '3');            // first character of the address text
    EXPECT_EQ(setup.ComAddressText, "1000");  // the address number's line
    EXPECT_EQ(setup.ComAddress, 5);
    // HideStatusBar passes over the blank protocol lines to A's Installed, and
    // so on: G's name comes from FilesPath's line and the path from nowhere.
    EXPECT_EQ(setup.Protocols[6].Name, "C:\\programs");
    EXPECT_TRUE(setup.FilesPath.empty());
}

// The first 30 of the 40 characters end at the letter T. The remaining ten must be passed over
// with their line, or they would become the up path and move the later values.
TEST_F(ConfigFileTest, LongProtocolNameKeepsItsFirst30Characters) {
    std::vector<std::string> lines = Lines(setup);
    const std::string name40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    lines[22] = name40;       // protocol A's name
    lines[23] = "dsz port 1"; // its up path: the rest of the name line is not taken for it
    WriteConfig(Join(lines));
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(setup.Protocols[0].Name, name40.substr(0, 30));
    EXPECT_EQ(setup.Protocols[0].UpPath, "dsz port 1");
}

TEST_F(ConfigFileTest, FileOfTheFirst22LinesLeavesTheRestEmpty) {
    std::vector<std::string> lines = Lines(Changed());
    // Cuts the file right after HideStatusBar. The load does not stop there: it goes on storing,
    // so the later texts become empty and the numbers 0, and even the FilesPath default is lost.
    lines.resize(22);
    WriteConfig(Join(lines));
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(setup.BaudRate, 57600);
    EXPECT_EQ(setup.HideStatusBar, 2);
    for (const auto& p : setup.Protocols) {
        EXPECT_TRUE(p.Name.empty());
        EXPECT_TRUE(p.UpPath.empty());
        EXPECT_TRUE(p.DownPath.empty());
        EXPECT_EQ(p.Installed, 0);
    }
    EXPECT_TRUE(setup.FilesPath.empty());
    for (const auto& e : setup.PhoneBook) {
        EXPECT_TRUE(e.Name.empty());
        EXPECT_TRUE(e.Number.empty());
    }
}

TEST_F(ConfigFileTest, EarlyEndGivesZeroAndEndOfFileCharacters) {
    WriteConfig("2\r\n2400\r\n8\r\n");
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(setup.ComPort, 2);
    EXPECT_EQ(setup.BaudRate, 2400);
    EXPECT_EQ(setup.Parity, 'N') << "8 is no parity: the default";
    EXPECT_EQ(setup.DataBits, 8) << "missing: the default";
    // Beyond the stop bits, values missing from the file are not put back to defaults: a number
    // becomes 0, a character becomes 26 (^Z, the end-of-file character) and a text becomes empty.
    // DirectWrite is therefore 0 too, and direct video goes off.
    EXPECT_EQ(setup.Echo, 0);
    EXPECT_EQ(setup.XonXoff, 26);
    EXPECT_TRUE(setup.ComAddressText.empty());
    EXPECT_EQ(setup.DirectWrite, 0);
    EXPECT_FALSE(console::DirectVideo());
}

// Unlike a number, a character field does not look past an empty line. It takes the line end as
// its value, which is refused as a parity, and the lines after it keep their places.
TEST_F(ConfigFileTest, EmptyCharacterLineIsAnImpossibleParity) {
    std::vector<std::string> lines = Lines(setup);
    lines[2] = "";  // Parity
    lines[3] = "7";
    WriteConfig(Join(lines));
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(setup.Parity, 'N');
    EXPECT_EQ(setup.DataBits, 7) << "the next value comes from the next line";
}

// Line values no menu could store go back to their defaults, and the user is
// told which line held what; values the menus give, in either case for the
// parity letter, load as they are. An empty file is the worst of them.
struct DamagedCase {
    const char* what;
    std::vector<std::pair<size_t, std::string>> lines;  // 1-based line, its text
    const char* whole = nullptr;                        // the whole file instead
    std::vector<std::string> told;
};

TEST_F(ConfigFileTest, ImpossibleLineValuesAreToldAndReplaced) {
    const DamagedCase cases[] = {
        {"an empty file", {}, "",
         {"Tesmor.CFG line 2: speed 0 is not allowed, 1200 used",
          "Tesmor.CFG line 3: parity ^Z is not allowed, N used",
          "Tesmor.CFG line 4: data bits 0 is not allowed, 8 used",
          "Tesmor.CFG line 5: stop bits 0 is not allowed, 1 used"}},
        {"speeds the driver knows but the menu does not", {{2, "110"}}, nullptr,
         {"Tesmor.CFG line 2: speed 110 is not allowed, 1200 used"}},
        {"a speed that wraps", {{2, "65536"}}, nullptr,
         {"Tesmor.CFG line 2: speed 0 is not allowed, 1200 used"}},
        {"parity and bits", {{3, "X"}, {4, "9"}, {5, "3"}}, nullptr,
         {"Tesmor.CFG line 3: parity X is not allowed, N used",
          "Tesmor.CFG line 4: data bits 9 is not allowed, 8 used",
          "Tesmor.CFG line 5: stop bits 3 is not allowed, 1 used"}},
        {"an empty parity line", {}, "1\r\n2400\r\n\r\n9\r\n2\r\n",
         {"Tesmor.CFG line 3: parity ^M is not allowed, N used",
          "Tesmor.CFG line 4: data bits 9 is not allowed, 8 used"}},
        {"a short file with an empty line", {}, "1\r\n2400\r\nE\r\n\r\n5\r\n",
         {"Tesmor.CFG line 5: data bits 5 is not allowed, 8 used",
          "Tesmor.CFG line 6: stop bits 0 is not allowed, 1 used"}},
        {"menu values", {{2, "57600"}, {3, "o"}, {4, "7"}, {5, "2"}}, nullptr, {}},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = Lines(setup);
        for (const auto& [line, text] : c.lines) lines[line - 1] = text;
        // Tested against nullptr and not for emptiness, because the empty file is a case of its
        // own.
        WriteConfig(c.whole != nullptr ? std::string(c.whole) : Join(lines));
        // Wipes what the previous case wrote and opens the window to the full screen, so the rows
        // collected below hold this load's messages alone.
        WindowKit::SetWindow(15, 0, WindowKit::Clear, 1, 1, 80, 25);
        Setup::SetupRecord loaded;
        Setup::SetDefaults(loaded);
        ConfigFile::LoadConfig(loaded);
        std::vector<std::string> shown;
        for (int row = 1; row <= 25; ++row) {
            if (!support::RowTrimmed(row).empty()) shown.push_back(support::RowTrimmed(row));
        }
        EXPECT_EQ(shown, c.told);
        // Both cases of the letter pass: a lower-case o from the file is kept and not turned into
        // O.
        EXPECT_TRUE(std::string("ESMNOesmno").find(loaded.Parity) != std::string::npos) << loaded.Parity;
        EXPECT_TRUE(loaded.DataBits == 7 || loaded.DataBits == 8);
        EXPECT_TRUE(loaded.StopBits == 1 || loaded.StopBits == 2);
    }
}

// Enter at a Y/N item of the advanced menu stores CR; a loaded empty line
// gives CR too. A byte that ends or cuts a text line cannot be kept on one, so
// it is saved as an empty line, which loads as CR: a no, as it was.
TEST_F(ConfigFileTest, LineEndCharactersSaveAsAnEmptyLine) {
    drive->MakeDir("programs");
    setup.XonXoff = '\r';
    setup.HardWired = '\n';
    setup.DsrDtr = 26;  // ^Z would end the file for the reader
    setup.ComIrq = 11;
    setup.FilesPath = "C:\\programs";
    ConfigFile::SaveConfig(setup);
    // Lines would write the three characters themselves, so their lines, 12, 13 and 15, are
    // emptied by hand.
    std::vector<std::string> expected = Lines(setup);
    for (size_t line : {12u, 13u, 15u}) expected[line - 1] = "";
    EXPECT_EQ(ReadHostFile(Root() / "programs" / "Tesmor.CFG"), Join(expected));

    Setup::SetupRecord loaded;
    Setup::SetDefaults(loaded);
    ConfigFile::LoadConfig(loaded);
    EXPECT_EQ(loaded.XonXoff, '\r');
    EXPECT_EQ(loaded.HardWired, '\r');
    EXPECT_EQ(loaded.CtsRts, 'N');
    EXPECT_EQ(loaded.DsrDtr, '\r');
    EXPECT_EQ(loaded.ComIrq, 11);
    EXPECT_EQ(loaded.FilesPath, "C:\\programs");
    EXPECT_EQ(loaded.PhoneBook[149].Number, " ");
}

// field returns int so that one comparison serves signed, unsigned and 8-bit fields; int{...}
// would not compile for a field whose values might not fit.
struct NumberLineCase {
    const char* name;
    size_t line;  // 1-based
    std::string text;
    int expected;
    int (*field)(const Setup::SetupRecord&);
};

class ConfigNumberTest : public ConfigFileTest, public ::testing::WithParamInterface<NumberLineCase> {};

TEST_P(ConfigNumberTest, KeepsTheLowBitsOfTheNumber) {
    const NumberLineCase& c = GetParam();
    std::vector<std::string> lines = Lines(setup);
    lines[c.line - 1] = c.text;
    WriteConfig(Join(lines));
    ConfigFile::LoadConfig(setup);
    EXPECT_EQ(c.field(setup), c.expected);
}

// 16-bit fields keep the number modulo 65536: 67936 - 65536 = 2400, -65535 + 65536 = 1 and, for
// the signed buffer size, 40000 - 65536 = -25536. A flag keeps it modulo 256, so 258 gives 2. Text
// after a blank is ignored, unlike text joined to the digits, which ends the run in the test
// below.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigNumberTest,
    ::testing::Values(
        NumberLineCase{"speed past 16 bits", 2, "67936", 2400, [](const auto& s) { return int{s.BaudRate}; }},
        NumberLineCase{"negative wraps", 1, "-65535", 1, [](const auto& s) { return int{s.ComPort}; }},
        NumberLineCase{"signed word wraps", 10, "40000", -25536, [](const auto& s) { return int{s.RxBufferSize}; }},
        NumberLineCase{"flag keeps 8 bits", 6, "258", 2, [](const auto& s) { return int{s.Echo}; }},
        NumberLineCase{"flag 2 stays 2", 21, "2", 2, [](const auto& s) { return int{s.LineErrorReport}; }},
        NumberLineCase{"blanks before the number", 18, "   12  trailing", 12, [](const auto& s) { return int{s.ComIrq}; }},
        NumberLineCase{"address read as stored", 17, "1016", 1016, [](const auto& s) { return int{s.ComAddress}; }}),
    [](const auto& info) { return std::to_string(info.index); });

// The run ends with 106 after a line of its own that names the file and the
// line the text was on.
TEST_F(ConfigFileTest, TextWhereANumberBelongsEndsWith106) {
    for (const char* bad : {"12a4", "1,200", "N"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> lines = Lines(setup);
        lines[1] = bad;  // BaudRate
        WriteConfig(Join(lines));
        WindowKit::SetWindow(15, 0, WindowKit::Clear, 1, 1, 80, 25);
        // Leaves the cursor in the middle of row 1, so the error has to begin a new line to be
        // readable on row 2.
        console::Write("Loading Load Setup");
        EXPECT_EQ(LoadExpectingHalt(), 106);
        EXPECT_EQ(support::RowTrimmed(1), "Loading Load Setup");
        EXPECT_EQ(support::RowTrimmed(2), "Tesmor.CFG line 2: text where a number belongs");
    }
    std::vector<std::string> lines = Lines(setup);
    lines[4] = "";  // StopBits: its number is looked for on the next line
    lines[5] = "x";
    WriteConfig(Join(lines));
    runtime::IoCheckOff checkOff;  // fatal whatever the caller's I/O checking
    WindowKit::SetWindow(15, 0, WindowKit::Clear, 1, 1, 80, 25);
    EXPECT_EQ(LoadExpectingHalt(), 106);
    // Row 2 again, though nothing was written on row 1 this time: the message begins with a new
    // line in either case.
    EXPECT_EQ(support::RowTrimmed(2), "Tesmor.CFG line 6: text where a number belongs");
}

}  // namespace
