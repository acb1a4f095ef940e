/*
 * Feeds bytes to the terminal emulation and checks the screen, cursor and attribute that result.
 * Bytes go through a collector, which either shows a character, swallows it, or hands on a
 * finished sequence as a kind and its parameter text; an executor then acts on that. The golden
 * table tests the whole path through AnsiWrite, while other tests call Collect or AnsiExecute
 * alone. The collector keeps its state between bytes, so each test begins with AnsiInit. Tests on
 * the screen run in a window smaller than the display, over a filled backdrop, so a stray write
 * shows up.
 */
#include "screen/ansi_terminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "support/vm.h"

namespace {

using AnsiTerminal::Kind;
using support::AttrAt;
using support::CharAt;

constexpr char Esc = '\x1b';
// A string and not a char, so that E + "[A" joins text; adding the char Esc to a literal would
// move a pointer instead.
const std::string E(1, Esc);

// The window every golden case runs in: screen columns 11..50, rows 3..20, so
// relative positions differ from screen ones and writes outside it show.
constexpr console::Rect Window{11, 3, 50, 20};
// 50 - 11 + 1 gives 40 columns, and the next line gives 18 rows. The edge cases in the table rest
// on these: from column 5, 35 steps right reach the edge and 36 go past it.
constexpr int WindowWidth = Window.x2 - Window.x1 + 1;
constexpr int WindowHeight = Window.y2 - Window.y1 + 1;
constexpr int StartX = 5;
constexpr int StartY = 5;
constexpr uint8_t StartupAttr = 0x07;  // what the console starts with
constexpr uint8_t WorkingAttr = 0x4A;  // light green on red, set after start-up
constexpr uint8_t Backdrop = '.';
constexpr uint8_t BackdropAttr = 0x02;

// Writes character and attribute pairs straight into video memory, so the console's window, cursor
// and current attribute play no part.
void FillScreen() {
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            uint8_t* cell = support::VideoPage() + support::CellOffset(x, y);
            cell[0] = Backdrop;
            cell[1] = BackdropAttr;
        }
    }
}

// Sends one byte at a time, as a line would. A sequence may be split over several calls, because
// the collector remembers what it has so far.
void Feed(const std::string& bytes) {
    for (char c : bytes) AnsiTerminal::AnsiWrite(static_cast<uint8_t>(c));
}

class AnsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        AnsiTerminal::AnsiInit();
        FillScreen();
        console::Window(Window.x1, Window.y1, Window.x2, Window.y2);
        // Differs from the start-up attribute in both colours, so a reset to the default can be
        // told from no change at all.
        console::SetTextAttr(WorkingAttr);
        // Comes after Window because these coordinates count from the window's corner, not from
        // the screen's.
        console::GotoXY(StartX, StartY);
    }
};

// Text expected on screen: `text` from screen column x on each of `rows` rows
// starting at screen row y. Every cell not named keeps the backdrop.
struct Span {
    // Screen coordinates counting from 1, unlike the cursor in Golden, which is relative to the
    // window.
    int x, y;
    std::string text;
    int rows = 1;
};

struct Golden {
    const char* name;
    std::string input;
    int cursorX, cursorY;  // relative to the window, afterwards
    uint8_t attr;          // the console's attribute afterwards
    std::vector<Span> screen;
};

const std::string Blanks(WindowWidth, ' ');
// Screen position of the start cell.
constexpr int SX = Window.x1 + StartX - 1;
// The start cell is at screen column 11 + 5 - 1 = 15 and row 3 + 5 - 1 = 7.
constexpr int SY = Window.y1 + StartY - 1;

// Each case starts at window position 5,5 with attribute 0x4A. Numbers wrap at 256: 257 moves by
// 1, and 286 acts as 30, black text, giving 0x40. Code 5 sets the top bit, 0x4A to 0xCA, and 7
// flips the other seven, 0xCA to 0xB5; a second 7 flips them back. A foreground code also clears
// blink, a background code leaves it. In "0;1;33;44;5" the tenth character is the separator after
// 44, so the blink code is never read. Moves that would leave the window are dropped whole, not
// cut short at the edge.
std::vector<Golden> GoldenCases() {
    return {
        {"plain text", "ab", 7, 5, WorkingAttr, {{SX, SY, "ab"}}},
        {"text after a sequence shows again", E + "[Cx", 7, 5, WorkingAttr, {{SX + 1, SY, "x"}}},

        {"CUU one", E + "[A", 5, 4, WorkingAttr, {}},
        {"CUU zero does not move", E + "[0A", 5, 5, WorkingAttr, {}},
        {"CUU past the top does not move", E + "[1;5H" + E + "[3A", 5, 1, WorkingAttr, {}},
        {"CUU to the top row", E + "[4A", 5, 1, WorkingAttr, {}},
        {"CUU not a number moves 0", E + "[xA", 5, 5, WorkingAttr, {}},
        {"CUD two", E + "[2B", 5, 7, WorkingAttr, {}},
        {"CUD to the bottom row", E + "[13B", 5, WindowHeight, WorkingAttr, {}},
        {"CUD past the bottom does not move", E + "[14B", 5, 5, WorkingAttr, {}},
        {"CUF one", E + "[C", 6, 5, WorkingAttr, {}},
        {"CUF to the right edge", E + "[35C", WindowWidth, 5, WorkingAttr, {}},
        {"CUF past the right edge does not move", E + "[36C", 5, 5, WorkingAttr, {}},
        {"CUB to the left edge", E + "[4D", 1, 5, WorkingAttr, {}},
        {"CUB past the left edge does not move", E + "[5D", 5, 5, WorkingAttr, {}},
        {"count held in 8 bits", E + "[257C", 6, 5, WorkingAttr, {}},
        {"leading blanks before a number", E + "[  2C", 7, 5, WorkingAttr, {}},

        {"CUP row;column", E + "[10;20H", 20, 10, WorkingAttr, {}},
        {"HVP row;column", E + "[10;20f", 20, 10, WorkingAttr, {}},
        {"CUP without parameters homes", E + "[H", 1, 1, WorkingAttr, {}},
        {"CUP zeros are 1", E + "[0;0H", 1, 1, WorkingAttr, {}},
        {"CUP one number is the row", E + "[7H", 1, 7, WorkingAttr, {}},
        {"CUP missing row", E + "[;9H", 9, 1, WorkingAttr, {}},
        {"CUP missing column", E + "[6;H", 1, 6, WorkingAttr, {}},
        {"CUP blanks before numbers", E + "[ 3; 4H", 4, 3, WorkingAttr, {}},
        {"CUP outside the window does not move", E + "[19;1H", 5, 5, WorkingAttr, {}},
        {"CUP column outside does not move", E + "[1;41H", 5, 5, WorkingAttr, {}},
        {"CUP to the last cell", E + "[18;40H", WindowWidth, WindowHeight, WorkingAttr, {}},

        {"ED 2 clears the window", E + "[2J", 1, 1, WorkingAttr, {{Window.x1, Window.y1, Blanks, WindowHeight}}},
        {"ED without parameter clears the window", E + "[J", 1, 1, WorkingAttr,
         {{Window.x1, Window.y1, Blanks, WindowHeight}}},
        {"EL clears to the end of the line", E + "[K", 5, 5, WorkingAttr,
         {{SX, SY, std::string(WindowWidth - StartX + 1, ' ')}}},
        {"EL ignores its parameter", E + "[1K", 5, 5, WorkingAttr,
         {{SX, SY, std::string(WindowWidth - StartX + 1, ' ')}}},

        {"SGR 0;1;33;44 gives yellow on blue", E + "[0;1;33;44m", 5, 5, 0x1E, {}},
        {"SGR 37 gives bright white", E + "[37m", 5, 5, 0x4F, {}},
        {"SGR empty restores the start attribute", E + "[m", 5, 5, StartupAttr, {}},
        {"SGR 0 restores the start attribute", E + "[0m", 5, 5, StartupAttr, {}},
        {"SGR 5;7 blinks then inverts", E + "[5;7m", 5, 5, 0xB5, {}},
        {"SGR 6 blinks", E + "[6m", 5, 5, 0xCA, {}},
        {"SGR 7 twice is back", E + "[7;7m", 5, 5, WorkingAttr, {}},
        {"SGR foreground ends blink", E + "[5;31m", 5, 5, 0x44, {}},
        {"SGR background keeps blink", E + "[5;46m", 5, 5, 0xBA, {}},
        {"SGR background table", E + "[43m", 5, 5, 0x6A, {}},
        {"SGR unknown codes do nothing", E + "[1;2;3;8;48;49;38;90m", 5, 5, WorkingAttr, {}},
        {"SGR trailing separator adds no code", E + "[32;m", 5, 5, 0x42, {}},
        {"SGR empty code before a separator is 0", E + "[;33m", 5, 5, 0x0E, {}},
        {"SGR code held in 8 bits", E + "[286m", 5, 5, 0x40, {}},
        {"SGR reads the first ten parameter characters", E + "[0;1;33;44;5m", 5, 5, 0x1E, {}},
        {"colours apply to text", E + "[34;47mz", 6, 5, 0x71, {{SX, SY, "z"}}},

        {"h does nothing", E + "[?7h", 5, 5, WorkingAttr, {}},
        {"DSR is swallowed", E + "[6n", 5, 5, WorkingAttr, {}},
        {"save, restore, modes, keys, reports swallowed",
         E + "[s" + E + "[2C" + E + "[u" + E + "[?25l" + E + "[0;65;66p" + E + "[1;1R", 7, 5, WorkingAttr, {}},

        // On purpose: the character after ESC is not examined, so B is a final.
        {"ESC(B moves down", E + "(B", 5, 6, WorkingAttr, {}},
        // On purpose: T, e and s are a sequence ending in the ignored final s.
        {"ESC Test shows only t", E + "Test", 6, 5, WorkingAttr, {{SX, SY, "t"}}},
        {"a final right after ESC has empty parameters", E + "D", 4, 5, WorkingAttr, {}},
        {"unknown finals keep collecting", E + "[2L@PMab", 5, 5, WorkingAttr, {}},
        {"collecting ends at the next final", E + "[2LabA", 5, 5, WorkingAttr, {}},
        {"controls inside a sequence are not shown", E + "[\r\n\a\b2A", 5, 5, WorkingAttr, {}},
        {"ESC restarts a sequence", E + "[12" + E + "[2A", 5, 3, WorkingAttr, {}},
        {"ESC ESC", E + E + "[C", 6, 5, WorkingAttr, {}},

        {"13 parameter characters are carried out", E + "[0000000000000J", 1, 1, WorkingAttr,
         {{Window.x1, Window.y1, Blanks, WindowHeight}}},
        {"14 parameter characters drop the sequence", E + "[00000000000000Jq", 6, 5, WorkingAttr,
         {{SX, SY, "q"}}},
        {"an over-long colour sequence changes nothing", E + "[1;1;1;1;1;1;1;33m", 5, 5, WorkingAttr, {}},
        {"final in the last buffer position is dropped", E + std::string(254, 'x') + "Ar", 6, 5, WorkingAttr,
         {{SX, SY, "r"}}},
        {"a sequence without final is abandoned after 255", E + std::string(255, 'x') + "yz", 7, 5,
         WorkingAttr, {{SX, SY, "yz"}}},
        {"the 255th character is still swallowed", E + std::string(254, 'x') + "yz", 6, 5, WorkingAttr,
         {{SX, SY, "z"}}},
    };
}

// The test framework finds this overload by the argument's type and prints the case name on
// failure, in place of its raw bytes.
void PrintTo(const Golden& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's SetUp with the table's parameter, so each case gets a freshly booted screen.
class AnsiGoldenTest : public AnsiTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(AnsiGoldenTest, ScreenCursorAndAttribute) {
    const Golden& c = GetParam();
    Feed(c.input);
    EXPECT_EQ(console::WhereX(), c.cursorX);
    EXPECT_EQ(console::WhereY(), c.cursorY);
    EXPECT_EQ(console::TextAttr(), c.attr);

    // Builds the whole 25 by 80 screen as backdrop, then lays the spans over it, so a case has to
    // name each cell whose character it changes.
    std::vector<std::string> expected(25, std::string(80, static_cast<char>(Backdrop)));
    for (const Span& span : c.screen) {
        // Screen positions count from 1 and strings from 0: a span at 15,7 with "ab" replaces
        // characters 14 and 15 of expected[6]. Replacing as many characters as are put in keeps
        // the row 80 wide.
        for (int r = 0; r < span.rows; ++r) expected[span.y - 1 + r].replace(span.x - 1, span.text.size(), span.text);
    }
    // Full rows are compared, so writes to the left, right, above or below the window fail too.
    // Only characters are checked here; cell attributes have their own test below.
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(support::RowText(y), expected[y - 1]) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Table, AnsiGoldenTest, ::testing::ValuesIn(GoldenCases()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "CUU
                             // one" becomes CUU_one. Names must also be unique, so two cases may
                             // not differ in punctuation alone.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(AnsiTest, ClearedCellsTakeTheCurrentAttribute) {
    // Code 44 changes only the background, turning 0x4A into 0x1A, and the clear that follows
    // fills the window with it.
    Feed(E + "[44m" + E + "[2J");
    EXPECT_EQ(AttrAt(Window.x1, Window.y1), 0x1A);
    EXPECT_EQ(AttrAt(Window.x2, Window.y2), 0x1A);
    // One column left of the window, where the clear must not reach.
    EXPECT_EQ(AttrAt(Window.x1 - 1, Window.y1), BackdropAttr);
    // Green text makes the attribute 0x12. Erasing starts at the cursor, so column 3 takes it
    // while column 2 keeps 0x1A from the clear.
    Feed(E + "[3;3H" + E + "[32m" + E + "[K");
    EXPECT_EQ(AttrAt(Window.x1 + 2, Window.y1 + 2), 0x12);
    EXPECT_EQ(AttrAt(Window.x1 + 1, Window.y1 + 2), 0x1A);
}

TEST_F(AnsiTest, DefaultAttrIsFixedAtStart) {
    EXPECT_EQ(AnsiTerminal::DefaultAttr, StartupAttr);
    // Changes the console's attribute after start-up; the reset must go to the start-up value and
    // not to this one.
    console::SetTextAttr(0x1F);
    Feed(E + "[0m");
    EXPECT_EQ(console::TextAttr(), StartupAttr);
}

// Text written through the emulation uses the console's own handling of
// CR, LF and wrapping inside the window.
TEST_F(AnsiTest, OrdinaryControlsReachTheConsole) {
    // Column 39 takes a and column 40, the last, takes b, so c wraps to the second row. CR and LF
    // then lead to the start of the third row, where d leaves the cursor in column 2.
    Feed(E + "[1;39Habc\r\nd");
    EXPECT_EQ(CharAt(Window.x1 + 38, Window.y1), 'a');
    EXPECT_EQ(CharAt(Window.x2, Window.y1), 'b');
    EXPECT_EQ(CharAt(Window.x1, Window.y1 + 1), 'c');
    EXPECT_EQ(CharAt(Window.x1, Window.y1 + 2), 'd');
    EXPECT_EQ(console::WhereX(), 2);
    EXPECT_EQ(console::WhereY(), 3);
}

// The collector alone: which characters are shown and which sequences it hands
// on, with their kind and parameter text.
struct Token {
    Kind kind;
    std::string params;
    // Needed for comparing whole vectors of tokens with EXPECT_EQ.
    bool operator==(const Token&) const = default;
};

struct CollectCase {
    std::string input;
    std::string shown;
    std::vector<Token> executed;
};

// Writes ESC out as letters, since the raw byte could act on the terminal that shows the test
// output.
void PrintTo(const CollectCase& c, std::ostream* os) {
    for (char ch : c.input) *os << (ch == Esc ? std::string("ESC") : std::string(1, ch));
}

class AnsiCollectTest : public ::testing::TestWithParam<CollectCase> {};

TEST_P(AnsiCollectTest, Tokens) {
    const CollectCase& c = GetParam();
    support::BootVirtualPc();
    // The collector's state outlives a case, and some cases may end anywhere in a sequence, so it
    // has to be cleared first.
    AnsiTerminal::AnsiInit();
    std::string shown;
    std::vector<Token> executed;
    for (char ch : c.input) {
        const AnsiTerminal::Collected got = AnsiTerminal::Collect(static_cast<uint8_t>(ch));
        // A verdict that is neither Show nor Execute means the character was swallowed: part of a
        // sequence still open, or the end of one that is ignored or dropped.
        if (got.verdict == AnsiTerminal::Verdict::Show) shown += ch;
        // Makes a copy of the parameter text, so later calls to Collect cannot change a token
        // already recorded.
        if (got.verdict == AnsiTerminal::Verdict::Execute) executed.push_back({got.kind, std::string(got.params)});
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(executed, c.executed);
}

// The limits are tried on both sides. Thirteen parameter characters are handed on, while fourteen
// drop the sequence, though its final is still swallowed and only k shows. After ESC and 255
// characters without a final the sequence is given up, so the A that follows is plain text. The
// 300 letters show that this limit does not apply to ordinary text. An unknown letter such as x
// ends nothing and stays in the parameters, as does a carriage return.
INSTANTIATE_TEST_SUITE_P(
    Table, AnsiCollectTest,
    ::testing::Values(
        CollectCase{"plain", "plain", {}},
        CollectCase{"a" + E + "[12;3Hb", "ab", {{Kind::CUP, "12;3"}}},
        CollectCase{E + "[A" + E + "[B" + E + "[C" + E + "[D" + E + "[f" + E + "[H" + E + "[h" + E + "[J" + E +
                        "[K" + E + "[m",
                    "",
                    {{Kind::CUU, ""},
                     {Kind::CUD, ""},
                     {Kind::CUF, ""},
                     {Kind::CUB, ""},
                     {Kind::HVP, ""},
                     {Kind::CUP, ""},
                     {Kind::SM, ""},
                     {Kind::ED, ""},
                     {Kind::EL, ""},
                     {Kind::SGR, ""}}},
        CollectCase{E + "[l" + E + "[p" + E + "[6n" + E + "[R" + E + "[s" + E + "[u" + "x", "x", {}},
        CollectCase{E + "[0;1;33;44m", "", {{Kind::SGR, "0;1;33;44"}}},
        CollectCase{E + "D" + E + "(B", "", {{Kind::CUB, ""}, {Kind::CUD, ""}}},
        CollectCase{E + "[1" + E + "[2A", "", {{Kind::CUU, "2"}}},
        CollectCase{E + "[1;2x\ryA", "", {{Kind::CUU, "1;2x\ry"}}},
        CollectCase{E + "[" + std::string(13, '9') + "C", "", {{Kind::CUF, std::string(13, '9')}}},
        CollectCase{E + "[" + std::string(14, '9') + "Ck", "k", {}},
        CollectCase{E + std::string(255, 'x') + "A", "A", {}},
        CollectCase{std::string(300, 'a') + E + "[K", std::string(300, 'a'), {{Kind::EL, ""}}}));

TEST_F(AnsiTest, ExecuteReadsOnlyTenCharacters) {
    // "1;1;1;1;1;" is read, the 34 after it is not.
    AnsiTerminal::AnsiExecute(Kind::SGR, "1;1;1;1;1;34");
    // Code 1 has no effect, so the attribute stays as it was; had 34 been read, it would be 0x41.
    // This limit of ten belongs to the executor and is separate from the collector's limit of
    // thirteen.
    EXPECT_EQ(console::TextAttr(), WorkingAttr);
    AnsiTerminal::AnsiExecute(Kind::CUP, "2;0000000003");
    EXPECT_EQ(console::WhereX(), 1);  // the column is read as "00000000": 0, so 1
    EXPECT_EQ(console::WhereY(), 2);
}

TEST_F(AnsiTest, ExecuteOfKindsWithoutEffect) {
    // Kind{} and 'x' are no sequence's final.
    for (Kind kind : {Kind{}, Kind::SM, Kind::RM, Kind::DSR, Kind::KeyReassign, Kind::CPR, Kind::SCOSC,
                      Kind::SCORC, Kind{'x'}, Kind{'\xff'}}) {
        // The parameter 2 would show as a move of two cells if one of these kinds were taken for a
        // cursor movement.
        AnsiTerminal::AnsiExecute(kind, "2");
        // Goes through unsigned char so that a failure prints a number from 0 to 255, also for
        // 0xFF where char is signed.
        const int final = static_cast<unsigned char>(kind);
        EXPECT_EQ(console::WhereX(), StartX) << final;
        EXPECT_EQ(console::WhereY(), StartY) << final;
        EXPECT_EQ(console::TextAttr(), WorkingAttr) << final;
    }
    EXPECT_EQ(support::RowText(SY), std::string(80, static_cast<char>(Backdrop)));
}

TEST_F(AnsiTest, AnsiInitDropsAnOpenSequence) {
    // Left open on purpose: without the AnsiInit that follows, the A would finish it as "up 3" and
    // nothing would be shown. The A appearing in the start cell also shows that AnsiInit leaves
    // the cursor where it was.
    Feed(E + "[3");
    AnsiTerminal::AnsiInit();
    Feed("A");
    EXPECT_EQ(CharAt(SX, SY), 'A');
}

}  // namespace
