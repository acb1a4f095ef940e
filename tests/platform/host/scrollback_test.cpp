/*
 * Checks the scrollback history, the view over it and the keys that drive that view, all through
 * the free functions of the scrollback namespace. Helpers build rows of cells, which go into
 * scrollback::Add and are compared, as text or byte for byte, with what LineBack or ViewPage gives
 * back. History, capacity and the open view are shared state that outlives a test, so the fixtures
 * set the line count anew in SetUp. The view tests add a live screen and send host keys through a
 * decoder, while the last group gets its lines from a terminal session through the console's
 * scroll-off hook.
 */
#include "platform/host/scrollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "app/terminal_fixture.h"
#include "platform/console/console.h"
#include "screen/ansi_terminal.h"
#include "support/vm.h"

namespace {

using host::HostKey;
using host::HostKeyKind;
using host::PcKey;
using host::PcKeys;

constexpr int Columns = 80;
// A cell is two bytes, the character and then its attribute, so cell x has its character at 2x and
// its attribute at 2x + 1, and a row takes 160 bytes.
constexpr int RowBytes = Columns * 2;
constexpr char32_t EscCode = 0x1B;
constexpr uint8_t Yellow = 0x0E;
constexpr uint8_t LightGrey = 0x07;

// Reads the characters and skips the attributes. Only blanks (0x20) are cut from the end, so
// leading blanks and NULs stay in the text, and a blank row gives an empty string.
std::string Trimmed(const uint8_t* cells) {
    std::string text;
    for (int x = 0; x < Columns; ++x) text.push_back(static_cast<char>(cells[x * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Two digits are a minimum: 8 becomes "08" while 300 stays "300". The buffer holds 15 characters,
// and snprintf cuts off what goes beyond that.
std::string Numbered(const char* word, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%s %02d", word, n);
    return text;
}

// A row of cells holding `text` in `attribute`.
std::vector<uint8_t> RowOf(const std::string& text, uint8_t attribute) {
    std::vector<uint8_t> row(RowBytes);
    // Text beyond 80 characters is cut, and shorter text is padded with blanks that carry the same
    // attribute.
    for (int x = 0; x < Columns; ++x) {
        row[static_cast<size_t>(x) * 2] = x < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(x)]) : ' ';
        row[static_cast<size_t>(x) * 2 + 1] = attribute;
    }
    return row;
}

// A row cell by cell: each cell's character and attribute from its column.
template <typename CellOf>
std::vector<uint8_t> RowFrom(CellOf cellOf) {
    std::vector<uint8_t> row(RowBytes);
    for (int x = 0; x < Columns; ++x) {
        const std::pair<uint8_t, uint8_t> cell = cellOf(x);
        row[static_cast<size_t>(x) * 2] = cell.first;
        row[static_cast<size_t>(x) * 2 + 1] = cell.second;
    }
    return row;
}

// A line as terminals mostly show them: 10 to 80 characters (45 on average),
// a coloured word and then plain text, and blanks after.
std::vector<uint8_t> TypicalLine(int n) {
    // n * 37 % 71 runs from 0 to 70, which gives the 10 to 80 characters. For n = 1 the line has
    // 10 + 37 = 47 characters, of which the first 4 are yellow.
    const int length = 10 + n * 37 % 71;
    // The word is 3 to 10 cells long, so it never reaches past the shortest line.
    const int word = 3 + n % 8;
    return RowFrom([&](int x) {
        // Starting the alphabet at n makes neighbouring lines differ in their text too, so a line
        // returned from the wrong place is noticed.
        const uint8_t character = x < length ? static_cast<uint8_t>('a' + (x + n) % 26) : ' ';
        return std::pair<uint8_t, uint8_t>{character, x < word ? Yellow : LightGrey};
    });
}

// A missing line becomes an empty vector, so comparing it with a real row fails the check instead
// of reading through a null pointer.
std::vector<uint8_t> Copied(const uint8_t* row) { return row == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(row, row + RowBytes); }

HostKey Key(HostKeyKind kind) { return HostKey{kind, 0, 0}; }
HostKey Character(char32_t c) { return HostKey{HostKeyKind::Character, c, 0}; }

// ---- The ring --------------------------------------------------------------------------

class ScrollbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        // Setting the line count empties the store even if the count is unchanged, so lines from
        // an earlier test can't be counted here.
        scrollback::SetLines(scrollback::DefaultLines);
    }
    // Gives back the default capacity after tests that shrink the ring or turn it off, and drops
    // their lines.
    void TearDown() override { scrollback::SetLines(scrollback::DefaultLines); }

    static void AddLines(const char* word, int first, int last) {
        for (int n = first; n <= last; ++n) scrollback::Add(RowOf(Numbered(word, n), static_cast<uint8_t>(n)).data());
    }
};

TEST_F(ScrollbackTest, TheRingKeepsTheNewestLines) {
    scrollback::SetLines(5);
    EXPECT_EQ(scrollback::BytesHeld(), 0U) << "nothing is taken before a line arrives";
    AddLines("line", 1, 12);
    EXPECT_EQ(scrollback::Held(), 5);
    EXPECT_EQ(Trimmed(scrollback::LineBack(1)), "line 12");
    EXPECT_EQ(Trimmed(scrollback::LineBack(5)), "line 08");
    EXPECT_EQ(scrollback::LineBack(5)[1], 8);
    EXPECT_EQ(scrollback::LineBack(6), nullptr);
    EXPECT_EQ(scrollback::LineBack(0), nullptr);
}

TEST_F(ScrollbackTest, TenThousandShortLinesTakeAFractionOfTheirCells) {
    AddLines("line", 1, 300);
    EXPECT_EQ(Trimmed(scrollback::LineBack(1)), "line 300") << "past the first block";
    EXPECT_EQ(Trimmed(scrollback::LineBack(300)), "line 01");
    AddLines("line", 301, scrollback::DefaultLines + 300);
    EXPECT_EQ(scrollback::Held(), scrollback::DefaultLines);
    // Kept as they were shown, they took 160 bytes each; short lines take a
    // small part of that.
    EXPECT_LT(scrollback::BytesHeld(), static_cast<size_t>(scrollback::DefaultLines) * RowBytes / 4);
    // Wrapped round a ring whose last block is short.
    EXPECT_EQ(Trimmed(scrollback::LineBack(1)), Numbered("line", scrollback::DefaultLines + 300));
    // With DefaultLines + 300 as the newest, going 301 back lands on DefaultLines + 300 - 301 + 1,
    // which is DefaultLines itself.
    EXPECT_EQ(Trimmed(scrollback::LineBack(301)), Numbered("line", scrollback::DefaultLines));
    EXPECT_EQ(Trimmed(scrollback::LineBack(scrollback::DefaultLines)), "line 301");
}

TEST_F(ScrollbackTest, TypicalLinesTakeUnderSeventyBytesEach) {
    constexpr int Lines = 2700;
    for (int n = 1; n <= Lines; ++n) scrollback::Add(TypicalLine(n).data());
    EXPECT_LT(scrollback::BytesHeld(), static_cast<size_t>(Lines) * 70) << "index and blocks included";
    for (int back = 1; back <= Lines; ++back) {
        ASSERT_EQ(Copied(scrollback::LineBack(back)), TypicalLine(Lines - back + 1)) << back;
    }
}

// The name appears in the failure message, since the bytes of a row alone don't tell which case
// broke.
struct RowCase {
    const char* name;
    std::vector<uint8_t> row;
};

using Cell = std::pair<uint8_t, uint8_t>;

// Rows whose encoding has an edge somewhere: each must come back exactly.
std::vector<RowCase> TrickyRows() {
    // The cases vary where the text ends, how often the attribute changes and which byte values
    // occur. 0x00 and 0xFF appear as both character and attribute, so an encoding can't reserve
    // either value without handling it as data as well.
    return {
        {"Blank", RowOf("", LightGrey)},
        {"AllOneCell", RowFrom([](int) { return Cell{'x', 0x1E}; })},
        {"AllNul", RowFrom([](int) { return Cell{0x00, 0x00}; })},
        {"AllFf", RowFrom([](int) { return Cell{0xFF, 0xFF}; })},
        {"NulAndFfText", RowFrom([](int x) {
             // Characters repeat as 00 FF FF, while the attribute is FF for cells 0 to 29 and 00
             // for cells 30 to 59. Both kinds of byte thus meet in differing combinations before
             // the plain tail.
             return x < 60 ? Cell{static_cast<uint8_t>(x % 3 == 0 ? 0x00 : 0xFF), static_cast<uint8_t>(x < 30 ? 0xFF : 0x00)}
                           : Cell{' ', LightGrey};
         })},
        {"AttributeAtEveryCell", RowFrom([](int x) { return Cell{static_cast<uint8_t>('a' + x % 26), static_cast<uint8_t>(x)}; })},
        {"AttributeEveryOtherCell", RowFrom([](int x) { return Cell{'#', static_cast<uint8_t>(x / 2)}; })},
        {"AttributeEveryThirdCell", RowFrom([](int x) { return Cell{'#', static_cast<uint8_t>(x / 3)}; })},
        {"TailInAnotherColour", RowFrom([](int x) { return x < 5 ? Cell{'h', LightGrey} : Cell{' ', 0x17}; })},
        {"TextBlanksBeforeAColouredTail",
         RowFrom([](int x) { return x < 5 ? Cell{'h', LightGrey} : x < 20 ? Cell{' ', LightGrey} : Cell{' ', 0x70}; })},
        {"NoTail", RowFrom([](int x) { return Cell{static_cast<uint8_t>(x == Columns - 1 ? '|' : '-'), LightGrey}; })},
        {"LastCellAloneInColour", RowFrom([](int x) { return Cell{'-', static_cast<uint8_t>(x == Columns - 1 ? Yellow : LightGrey)}; })},
        {"OneCellThenFill", RowFrom([](int x) { return Cell{static_cast<uint8_t>(x == 0 ? '>' : ' '), LightGrey}; })},
        {"FullWidthText", RowFrom([](int x) { return Cell{static_cast<uint8_t>('A' + x % 26), LightGrey}; })},
        {"TailOfNul", RowFrom([](int x) { return x < 10 ? Cell{'t', Yellow} : Cell{0x00, 0x00}; })},
        {"Typical", TypicalLine(7)},
    };
}

TEST_F(ScrollbackTest, TrickyRowsComeBackExactlyAndInTheView) {
    const std::vector<RowCase> rows = TrickyRows();
    // The view check below expects every row on one page, so a table longer than ViewRows has to
    // be split up or paged through.
    ASSERT_LE(rows.size(), static_cast<size_t>(scrollback::ViewRows));
    for (const RowCase& c : rows) scrollback::Add(c.row.data());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows were added in table order, so the first is the furthest back: with 16 rows, index 0
        // is 16 back and index 15 is 1 back.
        const int back = static_cast<int>(rows.size() - i);
        EXPECT_EQ(Copied(scrollback::LineBack(back)), rows[i].row) << rows[i].name;
    }
    // The oldest position puts the first added row at the top of the page, so page row i matches
    // table row i.
    scrollback::Move(scrollback::ViewMove::Oldest);
    ASSERT_TRUE(scrollback::ViewOpen());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Copied(scrollback::ViewPage() + i * RowBytes), rows[i].row) << rows[i].name << " in the view";
    }
}

TEST_F(ScrollbackTest, AFullSmallRingKeepsTheNewestInOrderAndItsStorageBounded) {
    constexpr int Capacity = 50;
    constexpr int Lines = 20000;
    const std::vector<RowCase> tricky = TrickyRows();
    // Short, long and worst-case rows in turn, each told apart by its number.
    auto lineOf = [&](int n) {
        // Even numbers give typical lines and odd ones a tricky row. As the index is n modulo the
        // table's size, the number of rows decides which of them take part: with 16, the odd
        // indices.
        std::vector<uint8_t> row = n % 2 == 0 ? TypicalLine(n) : tricky[static_cast<size_t>(n) % tricky.size()].row;
        row[0] = static_cast<uint8_t>(n);
        row[2] = static_cast<uint8_t>(n >> 8);
        return row;
    };
    scrollback::SetLines(Capacity);
    size_t most = 0;
    for (int n = 1; n <= Lines; ++n) {
        scrollback::Add(lineOf(n).data());
        // The peak is taken after every line, as a look at the end alone would miss storage that
        // grew and was released in between.
        most = std::max(most, scrollback::BytesHeld());
    }
    // A few blocks' worth; a store that kept what it dropped would take
    // over a megabyte by now.
    EXPECT_LE(most, 64U * 1024) << "what dropped lines took is reused or released";
    EXPECT_EQ(scrollback::Held(), Capacity);
    for (int back = 1; back <= Capacity; ++back) {
        ASSERT_EQ(Copied(scrollback::LineBack(back)), lineOf(Lines - back + 1)) << back;
    }
    EXPECT_EQ(scrollback::LineBack(Capacity + 1), nullptr);
}

TEST_F(ScrollbackTest, NewLinesForgetWhatWasHeld) {
    for (int n = 1; n <= 300; ++n) scrollback::Add(TypicalLine(n).data());
    scrollback::Move(scrollback::ViewMove::PageBack);
    ASSERT_TRUE(scrollback::ViewOpen());
    // The first round starts with an open view and 300 lines, the second with a full ring of 20.
    // The 30 lines added each time overfill the ring of 20 but not the one of 40.
    for (const int lines : {20, 40}) {
        scrollback::SetLines(lines);
        EXPECT_FALSE(scrollback::ViewOpen());
        EXPECT_EQ(scrollback::Held(), 0);
        EXPECT_EQ(scrollback::BytesHeld(), 0U) << lines;
        EXPECT_EQ(scrollback::LineBack(1), nullptr);
        for (int n = 1; n <= 30; ++n) scrollback::Add(TypicalLine(n * 3).data());
        EXPECT_EQ(scrollback::Held(), std::min(lines, 30));
        EXPECT_EQ(Copied(scrollback::LineBack(1)), TypicalLine(90));
        // The oldest line depends on the capacity: with 20 it is the 11th added, TypicalLine(33),
        // and with 40 it is the first, TypicalLine(3).
        EXPECT_EQ(Copied(scrollback::LineBack(std::min(lines, 30))), TypicalLine((30 - std::min(lines, 30) + 1) * 3));
    }
}

TEST_F(ScrollbackTest, OffKeepsNothingAndTakesNoKey) {
    scrollback::SetLines(0);
    AddLines("line", 1, 3);
    EXPECT_EQ(scrollback::Held(), 0);
    host::KeyDecoder decoder;
    // A count of 0 means nothing goes on to the PC: the view key is swallowed even though no view
    // can open, while the plain letter below passes through.
    EXPECT_EQ(scrollback::TakeKey(decoder, Key(HostKeyKind::ShiftPageUp)).count, 0U);
    EXPECT_FALSE(scrollback::ViewOpen());
    EXPECT_EQ(scrollback::TakeKey(decoder, Character(U'q')).count, 1U);
}

// ---- The view and its keys -------------------------------------------------------------

// 60 lines of history, and "live NN" on the PC's screen.
class ScrollbackViewTest : public ScrollbackTest {
protected:
    void SetUp() override {
        ScrollbackTest::SetUp();
        AddLines("hist", 1, 60);
        SetLive("live");
    }
    // Writes straight into video memory instead of printing, so the live screen changes without
    // anything scrolling into the history.
    static void SetLive(const char* word) {
        for (int y = 1; y <= 25; ++y) {
            const std::vector<uint8_t> row = RowOf(Numbered(word, y), LightGrey);
            std::copy(row.begin(), row.end(), support::VideoPage() + support::CellOffset(1, y));
        }
    }
    // Rows count from 1 as on the screen, while the page is a flat run of cells, so row 25 starts
    // at byte 24 * 160.
    static std::string ViewRow(int row) { return Trimmed(scrollback::ViewPage() + (row - 1) * RowBytes); }
    static uint8_t ViewAttr(int row) { return scrollback::ViewPage()[(row - 1) * RowBytes + 1]; }
    // Keys given to the view: what of them reaches the PC.
    std::vector<PcKey> Take(std::initializer_list<HostKey> keys, bool idle = false) {
        // Joins what all the keys deliver, in order. Only the first count entries of each result
        // are read. With idle set, the decoder is also told that no more input came, which settles
        // an Esc still waiting for a second key.
        std::vector<PcKey> out;
        auto add = [&out](const PcKeys& got) {
            for (size_t i = 0; i < got.count; ++i) out.push_back(got.keys[i]);
        };
        for (const HostKey& key : keys) add(scrollback::TakeKey(decoder_, key));
        if (idle) add(scrollback::TakeIdle(decoder_));
        return out;
    }

    // Kept between calls to Take, because an Esc may be held back in one call and completed by a
    // key in the next.
    host::KeyDecoder decoder_;
};

TEST_F(ScrollbackViewTest, PagesAndLinesMoveOverTheHistoryAndForwardToTheLiveScreen) {
    struct Step {
        HostKeyKind key;
        int back;         // 0: the view is closed
        std::string top;  // the view's first row
    };
    const Step steps[] = {
        {HostKeyKind::ShiftPageUp, 24, "hist 37"}, {HostKeyKind::ShiftUp, 25, "hist 36"},
        {HostKeyKind::ShiftDown, 24, "hist 37"},   {HostKeyKind::ShiftHome, 60, "hist 01"},
        {HostKeyKind::ShiftPageUp, 60, "hist 01"}, {HostKeyKind::ShiftUp, 60, "hist 01"},
        {HostKeyKind::ShiftPageDown, 36, "hist 25"}, {HostKeyKind::ShiftPageDown, 12, "hist 49"},
        {HostKeyKind::ShiftPageDown, 0, ""},
        {HostKeyKind::ShiftUp, 1, "hist 60"},      {HostKeyKind::ShiftDown, 0, ""},
        {HostKeyKind::ShiftPageUp, 24, "hist 37"}, {HostKeyKind::ShiftEnd, 0, ""},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(Take({Key(step.key)}).empty()) << "no view key reaches the PC";
        EXPECT_EQ(scrollback::ViewOpen(), step.back != 0) << step.top;
        EXPECT_EQ(scrollback::ViewLinesBack(), step.back) << step.top;
        if (step.back != 0) {
            EXPECT_EQ(ViewRow(1), step.top);
        }
    }
    // Twelve back: the history's last twelve lines, then the live screen's first.
    Take({Key(HostKeyKind::ShiftPageUp), Key(HostKeyKind::ShiftPageUp), Key(HostKeyKind::ShiftPageDown)});
    EXPECT_EQ(ViewRow(1), "hist 37");
    // Goes 60, 36 and then 12 back, so 12 history rows (49 to 60) leave 12 rows for the top of the
    // live screen.
    Take({Key(HostKeyKind::ShiftHome), Key(HostKeyKind::ShiftPageDown), Key(HostKeyKind::ShiftPageDown)});
    EXPECT_EQ(ViewRow(12), "hist 60");
    EXPECT_EQ(ViewRow(13), "live 01");
    EXPECT_EQ(ViewRow(24), "live 12");
    EXPECT_EQ(ViewAttr(12), 60) << "lines keep their attributes";
}

TEST_F(ScrollbackViewTest, TheViewsOwnRowSaysHowFarBackAndWhatReturns) {
    Take({Key(HostKeyKind::ShiftPageUp)});
    const std::string label = ViewRow(25);
    // rfind with position 0 matches only at the start of the text, so this demands a prefix,
    // including the leading blank that Trimmed keeps.
    EXPECT_EQ(label.rfind(" Scrollback: 24 of 60 lines back", 0), 0U) << label;
    EXPECT_NE(label.find("Shift+End or any other key returns"), std::string::npos) << label;
    // The label covers the full width, so nothing of the row beneath shows through at its end.
    EXPECT_EQ(scrollback::ViewLabel().size(), 80U);
    EXPECT_EQ(ViewAttr(25), 0x30) << "black on cyan, unlike the status line";
}

TEST_F(ScrollbackTest, OnAMonochromeAdapterTheViewsRowIsReverse) {
    // Boots again with the flag set, in place of the machine SetUp started, before the view is
    // opened and its label row gets its attribute.
    support::BootVirtualPc(true);
    AddLines("hist", 1, 30);
    scrollback::Move(scrollback::ViewMove::PageBack);
    EXPECT_EQ(scrollback::ViewPage()[24 * RowBytes + 1], 0x70);
}

TEST_F(ScrollbackViewTest, NothingToShowOpensNothing) {
    // Drops the 60 lines from SetUp but leaves the history switched on, so this is the empty store
    // and not the one turned off.
    scrollback::SetLines(100);
    for (HostKeyKind key : {HostKeyKind::ShiftPageUp, HostKeyKind::ShiftUp, HostKeyKind::ShiftHome,
                            HostKeyKind::ShiftPageDown, HostKeyKind::ShiftDown, HostKeyKind::ShiftEnd}) {
        EXPECT_TRUE(Take({Key(key)}).empty());
        EXPECT_FALSE(scrollback::ViewOpen());
    }
}

// One way to leave the view: the keys pressed, whether the input then falls idle, and what the PC
// should receive in the end.
struct LeaveCase {
    const char* name;
    std::vector<HostKey> keys;
    bool idle;
    std::vector<PcKey> delivered;
};

class ScrollbackLeaveTest : public ScrollbackViewTest, public ::testing::WithParamInterface<LeaveCase> {};

// The key that closes the view is used up by closing it, so an ordinary letter, Enter or function
// key delivers nothing. The Alt combinations close it and are delivered as well, so a command
// works at once from within the view.
TEST_P(ScrollbackLeaveTest, AnyOtherKeyLeavesAndOnlyCommandKeysGoOn) {
    const LeaveCase& c = GetParam();
    Take({Key(HostKeyKind::ShiftPageUp)});
    ASSERT_TRUE(scrollback::ViewOpen());
    std::vector<PcKey> got;
    for (const HostKey& key : c.keys) {
        const PcKeys out = scrollback::TakeKey(decoder_, key);
        for (size_t i = 0; i < out.count; ++i) got.push_back(out.keys[i]);
    }
    if (c.idle) {
        const PcKeys out = scrollback::TakeIdle(decoder_);
        for (size_t i = 0; i < out.count; ++i) got.push_back(out.keys[i]);
    }
    EXPECT_FALSE(scrollback::ViewOpen()) << c.name;
    EXPECT_EQ(got, c.delivered) << c.name;
    // Back on the live screen, keys reach the PC as always.
    EXPECT_EQ(Take({Character(U'q')}), (std::vector<PcKey>{PcKey{'q', keyboard::scan::AltLetter['Q' - 'A']}}));
}

// Alt combinations have character 0 and are told apart by the scan code alone.
const PcKey AltX{0, keyboard::scan::Alt('X')};

// An Esc followed by a letter is read as Alt with that letter, in either case, as AltX and AltU
// show. A lone Esc can't be told from the start of such a pair until the input falls idle, so
// EscAlone sets the idle flag. The names become part of the test names, so they must be unique and
// without blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollbackLeaveTest,
    ::testing::Values(LeaveCase{"Letter", {Character(U'q')}, false, {}},
                      LeaveCase{"Enter", {Character(U'\r')}, false, {}},
                      LeaveCase{"CursorUp", {Key(HostKeyKind::Up)}, false, {}},
                      LeaveCase{"FunctionKey", {HostKey{HostKeyKind::Function, 0, 1}}, false, {}},
                      LeaveCase{"EscAlone", {Character(EscCode)}, true, {}},
                      LeaveCase{"AltX", {Character(EscCode), Character(U'x')}, false, {AltX}},
                      LeaveCase{"AltU", {Character(EscCode), Character(U'U')}, false,
                                {PcKey{0, keyboard::scan::Alt('U')}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Esc was pressed while the view was closed, so it belongs to the PC and comes out before the
// view key acts. Left pending, it would combine with the next key typed in the view.
TEST_F(ScrollbackViewTest, AnEscHeldBackGoesBeforeTheViewOpens) {
    EXPECT_EQ(Take({Character(EscCode), Key(HostKeyKind::ShiftPageUp)}),
              (std::vector<PcKey>{PcKey{0x1B, keyboard::scan::Esc}}));
    EXPECT_TRUE(scrollback::ViewOpen());
    EXPECT_FALSE(decoder_.escapePending);
}

TEST_F(ScrollbackViewTest, TheViewStaysStillWhileLinesArrive) {
    Take({Key(HostKeyKind::ShiftPageUp), Key(HostKeyKind::ShiftUp)});
    // Takes a copy of the whole page, label row included, since the comparison needs the bytes as
    // they were before the new lines arrived.
    const std::vector<uint8_t> shown(scrollback::ViewPage(), scrollback::ViewPage() + machine::ScreenBytes);
    AddLines("late", 1, 30);
    SetLive("next");
    EXPECT_EQ(std::vector<uint8_t>(scrollback::ViewPage(), scrollback::ViewPage() + machine::ScreenBytes), shown);
    // A move goes on from where the view stood, over the screen as it was.
    Take({Key(HostKeyKind::ShiftDown)});
    EXPECT_EQ(ViewRow(1), "hist 37");
    // The distance counts from the screen as it was when the view opened: 24, although 30 newer
    // lines have arrived since.
    EXPECT_EQ(scrollback::ViewLinesBack(), 24);
    Take({Key(HostKeyKind::ShiftPageDown)});
    EXPECT_FALSE(scrollback::ViewOpen());
    // Opened again, it starts from the live screen as it is now.
    Take({Key(HostKeyKind::ShiftUp)});
    EXPECT_EQ(ViewRow(1), "late 30");
    EXPECT_EQ(ViewRow(2), "next 01");
}

TEST_F(ScrollbackViewTest, AViewWhoseLinesAreAllGoneStartsAgainFromTheLiveScreen) {
    scrollback::SetLines(30);
    AddLines("hist", 1, 30);
    Take({Key(HostKeyKind::ShiftHome)});
    // Forty new lines in a ring of 30 push out every line the view was showing, so the next move
    // has no old position to go on from. It opens one line back from the current screen instead.
    AddLines("late", 1, 40);
    SetLive("next");
    Take({Key(HostKeyKind::ShiftUp)});
    ASSERT_TRUE(scrollback::ViewOpen());
    EXPECT_EQ(scrollback::ViewLinesBack(), 1);
    EXPECT_EQ(ViewRow(1), "late 40");
    EXPECT_EQ(ViewRow(2), "next 01");
    // Lines dropped under the view: it moves to the oldest kept.
    Take({Key(HostKeyKind::ShiftHome)});
    EXPECT_EQ(ViewRow(1), "late 11");
    AddLines("more", 1, 5);
    // One line forward from late 11 would be late 12, but five more lines have pushed out late 11
    // to 15, so the view lands on late 16.
    Take({Key(HostKeyKind::ShiftDown)});
    EXPECT_EQ(ViewRow(1), "late 16");
}

// ---- What the terminal adds ------------------------------------------------------------

class ScrollbackCaptureTest : public app_test::TerminalFixture {
protected:
    void SetUp() override {
        TerminalFixture::SetUp();
        scrollback::SetLines(scrollback::DefaultLines);
        // From here on, rows that leave the screen reach the history through the console, and the
        // tests below never call Add.
        console::SetScrollOffHook(scrollback::Add);
    }
    void TearDown() override {
        // The hook and the emulation are global settings, so both are put back before the base
        // fixture takes down the rest.
        console::SetScrollOffHook(nullptr);
        AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Classic);
        TerminalFixture::TearDown();
    }
    // The number in "line NN" on a screen row.
    static int NumberOnRow(int y) { return std::atoi(support::RowText(y, 6, 7).c_str()); }
};

TEST_F(ScrollbackCaptureTest, WhatScrollsOffTheAreaIsKeptAsShownAndMenusAddNothing) {
    std::string lines;
    for (int n = 1; n <= 40; ++n) {
        // Every third line is bright yellow, so that colours can be checked along with the text.
        // The reset comes before the line break, so the next line starts in the normal colour.
        lines += n % 3 == 0 ? "\x1b[1;33m" + Numbered("line", n) + "\x1b[0m\r\n" : Numbered("line", n) + "\r\n";
    }
    // Filled in by the steps below once the lines are on the screen, and compared after Run, so
    // both have to outlive the lambdas that capture them.
    int held = 0, top = 0;
    Receive(lines);
    Then([&] {
        held = scrollback::Held();
        top = NumberOnRow(1);
        keyboard::PushAlt('Q');  // the help screen over the whole area
    });
    Then([] { keyboard::PushText("h"); });
    Alt('U');  // the capture menu
    Then([] { app_test::PushEsc(); });
    Alt('X');  // the exit question, answered no
    Type("n");
    Then([&] {
        EXPECT_EQ(scrollback::Held(), held) << "a closed menu is no history";
        // One more line break scrolls the area by one row, which shows whether the menus gave back
        // the true top row before it leaves.
        far->Queue("\r\n");
    });
    Run();
    ASSERT_GT(top, 1);
    // Rows 1 to top - 1 must have scrolled off for the loop below to find them. More may be held,
    // so this is a lower limit.
    ASSERT_GE(held, top - 1);
    // Line after line up to the one above the screen's first, with its colour.
    for (int n = 1; n < top; ++n) {
        const uint8_t* line = scrollback::LineBack(top - n + 1);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(Trimmed(line), Numbered("line", n));
        EXPECT_EQ(line[1] == Yellow, n % 3 == 0) << n;
    }
    // The line after the menus is the row the screen had on top before them.
    EXPECT_EQ(Trimmed(scrollback::LineBack(1)), Numbered("line", top));
}

TEST_F(ScrollbackCaptureTest, BbsScrollsFromTheAreasTopRowOnly) {
    AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Bbs);
    std::string rows = "\x1b[2J\x1b[H";
    for (int n = 1; n <= 24; ++n) rows += Numbered("line", n) + (n < 24 ? "\r\n" : "");
    int held = 0;
    Receive(rows);
    // Counted once the screen is filled, so anything the setup itself adds stays out of the
    // comparison.
    Then([&] { held = scrollback::Held(); });
    // A region from the top: rows leave into the history. From row 5: none do;
    // nor does a reverse index at the top, nor deleting lines below it.
    Receive("\x1b[1;20r\x1b[20;1H\n\n");
    // Three rows leave a region starting at row 5. Then the region is reset, a reverse index at
    // the top moves the rows down, and two lines are deleted from row 3. None of this may add to
    // the history.
    Receive("\x1b[5;24r\x1b[24;1H\n\n\n\x1b[r\x1b[H\x1bM\x1b[3;1H\x1b[2M");
    Run();
    EXPECT_EQ(scrollback::Held(), held + 2);
    EXPECT_EQ(Trimmed(scrollback::LineBack(2)), "line 01");
    EXPECT_EQ(Trimmed(scrollback::LineBack(1)), "line 02");
}

}  // namespace
