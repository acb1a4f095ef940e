#include "platform/host/screen_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/ascii.h"
#include "platform/host/cell_words.h"

namespace host::screen_writer {
namespace {

using machine::ScreenColumns;
using machine::ScreenRows;

constexpr int CellBytes = 2;
constexpr size_t RowBytes = static_cast<size_t>(ScreenColumns) * CellBytes;
// Unchanged cells in the pen at hand cost a byte each to write again, less
// than a cursor movement over them.
constexpr int MostCellsRewritten = 3;
constexpr char Escape = static_cast<char>(ascii::Esc);
constexpr char Introducer = '[';
constexpr char SgrFinal = 'm';
constexpr char Separator = ';';
// Attribute changes in one sequence, well under what terminals take.
constexpr int MostSgrParameters = 16;
// Rows a scroll must save from drawing, for its own few bytes.
constexpr int MinimumScrollGain = 1;
// A row's erased background is not known.
constexpr int16_t NotErased = -2;

bool IsSgrParameters(std::string_view text) {
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != Separator) return false;
    }
    return true;
}

// Where a select-graphic-rendition sequence with plain parameters ends
// `text`: its parameters' start, or npos.
size_t TrailingSgrParameters(std::string_view text) {
    if (text.size() < 3 || text.back() != SgrFinal) return std::string::npos;
    size_t at = text.size() - 1;
    while (at > 0 && ((text[at - 1] >= '0' && text[at - 1] <= '9') || text[at - 1] == Separator)) --at;
    if (at < 2 || text[at - 1] != Introducer || text[at - 2] != Escape) return std::string::npos;
    return at;
}

// Adds an attribute change; two in a row become one sequence, as ECMA-48
// allows: ESC[1m ESC[33m is ESC[1;33m.
void AddSgr(Writer& w, std::string_view sequence) {
    const size_t own = TrailingSgrParameters(sequence);
    const size_t before = TrailingSgrParameters(w.out);
    if (own == 2 && before != std::string::npos && IsSgrParameters(sequence.substr(2, sequence.size() - 3))) {
        std::string_view previous(w.out);
        previous = previous.substr(before, previous.size() - 1 - before);
        std::string_view added = sequence.substr(2, sequence.size() - 3);
        const auto parameters = [](std::string_view p) { return 1 + static_cast<int>(std::count(p.begin(), p.end(), Separator)); };
        if (parameters(previous) + parameters(added) <= MostSgrParameters) {
            w.out.pop_back();
            w.out += previous.empty() ? "0;" : ";";
            w.out += added.empty() ? "0" : added;
            w.out += SgrFinal;
            return;
        }
    }
    w.out += sequence;
}

// Pens compared as one word: the writer compares the cell's pen with the
// terminal's for every cell it writes.
static_assert(sizeof(Pen) == sizeof(uint64_t) && std::has_unique_object_representations_v<Pen>);
bool SamePen(const Pen& a, const Pen& b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

void ChangePen(Writer& w, const Pen& pen) {
    const bool lost = !w.penKnown || (w.pen.bold && !pen.bold) || (w.pen.blink && !pen.blink) ||
                      (w.pen.reverse && !pen.reverse) || (w.pen.underline && !pen.underline) ||
                      (pen.foreground < 0 && w.pen.foreground >= 0) || (pen.background < 0 && w.pen.background >= 0);
    if (lost) {
        AddSgr(w, w.caps.resetAttributes);
        w.pen = Pen{};
        if (w.caps.resetLeavesAlternate) w.alternate = false;
    }
    if (pen.bold && !w.pen.bold) AddSgr(w, w.caps.bold);
    if (pen.blink && !w.pen.blink) AddSgr(w, w.caps.blink);
    if (pen.reverse && !w.pen.reverse) AddSgr(w, w.caps.reverse);
    if (pen.underline && !w.pen.underline) AddSgr(w, w.caps.underline);
    if (pen.foreground >= 0 && pen.foreground != w.pen.foreground) {
        AddSgr(w, w.caps.foreground[static_cast<size_t>(pen.foreground)]);
        w.colorsSet = true;
    }
    if (pen.background >= 0 && pen.background != w.pen.background) {
        AddSgr(w, w.caps.background[static_cast<size_t>(pen.background)]);
        w.colorsSet = true;
    }
    w.pen = pen;
    w.penKnown = true;
}

void SetPen(Writer& w, const Pen& pen) {
    if (!w.penKnown || !SamePen(w.pen, pen)) ChangePen(w, pen);
}

void SetAlternate(Writer& w, bool alternate) {
    if (w.alternateKnown && w.alternate == alternate) return;
    if (alternate && !w.alternateEnabled) {
        w.out += w.caps.enableAlternate;
        w.alternateEnabled = true;
    }
    w.out += alternate ? w.caps.enterAlternate : w.caps.exitAlternate;
    w.alternate = alternate;
    w.alternateKnown = true;
}

// A cell's slot: its character, moved by its attribute, so that the same
// letters in a few colours mostly keep a slot each.
constexpr uint32_t SlotSpread = 0x9D;
size_t SlotOf(uint8_t character, uint8_t attribute) {
    return (character + attribute * SlotSpread) % Characters;
}
uint32_t KeyOf(uint8_t character, uint8_t attribute) {
    constexpr unsigned AttributeShift = 8;
    return (static_cast<uint32_t>(attribute) << AttributeShift | character) + 1;
}

// Out of line: the kept cell is found for most of a drawing's cells.
[[gnu::noinline]] const Cell& Keep(Writer& w, uint8_t character, uint8_t attribute) {
    const size_t slot = SlotOf(character, attribute);
    w.kept.cells[slot] = w.cellOf(character, attribute);
    w.kept.keys[slot] = KeyOf(character, attribute);
    return w.kept.cells[slot];
}

// The look of a page cell; valid until the next one is looked up.
const Cell& CellAt(Writer& w, uint8_t character, uint8_t attribute) {
    const size_t slot = SlotOf(character, attribute);
    if (w.kept.keys[slot] != KeyOf(character, attribute)) return Keep(w, character, attribute);
    return w.kept.cells[slot];
}

bool CursorKnown(const Writer& w) { return w.row != Unknown && w.column != Unknown; }

// The next character written lands at (y, x). (A known place is never Unknown.)
bool CursorAt(const Writer& w, int y, int x) {
    return w.row == y && w.column == x && y != Unknown && x != Unknown && !w.pendingWrap;
}

// Control strings with parameters, each worked out once: the writer moves
// the cursor at every drawing.
template <typename Make>
[[gnu::noinline]] const std::string& WorkOut(Writer& w, Expansion kind, size_t index, Make make) {
    std::vector<std::unique_ptr<std::string>>& texts = w.expansions[static_cast<size_t>(kind)];
    if (index >= texts.size()) texts.resize(index + 1);
    std::unique_ptr<std::string>& text = texts[index];
    if (!text) text = std::make_unique<std::string>(make());
    return *text;
}

template <typename Make>
const std::string& Expand(Writer& w, Expansion kind, size_t index, Make make) {
    const std::vector<std::unique_ptr<std::string>>& texts = w.expansions[static_cast<size_t>(kind)];
    if (index < texts.size() && texts[index]) return *texts[index];
    return WorkOut(w, kind, index, make);
}

const std::string& Counted(Writer& w, Expansion kind, const std::function<std::string(int)>& make, int count) {
    return Expand(w, kind, static_cast<size_t>(count), [&] { return make(count); });
}

// A cursor movement: up to three control strings in a row; none at all when
// `possible` is false.
struct Move {
    std::array<const std::string*, 3> parts{};
    size_t size = 0;  // their bytes, counted once: moves are compared several times
    bool possible = false;
    void Offer(const Move& other) {
        if (other.possible && (!possible || other.size < size)) *this = other;
    }
    void AddTo(std::string& out) const {
        for (const std::string* part : parts) {
            if (part != nullptr) out += *part;
        }
    }
};

// No movement: the cursor is there.
constexpr Move Stay{{}, 0, true};

// A string the terminal lacks is empty: no movement it makes is possible.
Move Of(const std::string& text) { return {{&text, nullptr, nullptr}, text.size(), !text.empty()}; }

Move Of(const std::string& first, const std::string& second) {
    return {{&first, &second, nullptr}, first.size() + second.size(), !first.empty() && !second.empty()};
}

// Two possible movements, one after the other; the second is one string.
Move Then(const Move& first, const Move& second) {
    return {{first.parts[0], first.parts[1], second.parts[0]}, first.size + second.size, true};
}

// The shortest way from the cursor, where it is known, to column x on its row.
Move Across(Writer& w, int x) {
    Move best;
    if (x == w.column && !w.pendingWrap) return Stay;
    if (x == 0) return Of(w.caps.carriageReturn);
    if (!w.pendingWrap) {
        if (x > w.column && w.caps.right) best.Offer(Of(Counted(w, Expansion::Right, w.caps.right, x - w.column)));
        if (x < w.column && w.caps.left) best.Offer(Of(Counted(w, Expansion::Left, w.caps.left, w.column - x)));
    }
    if (w.caps.toColumn) best.Offer(Of(Counted(w, Expansion::Column, w.caps.toColumn, x)));
    if (w.caps.right) best.Offer(Of(w.caps.carriageReturn, Counted(w, Expansion::Right, w.caps.right, x)));
    return best;
}

// The shortest way to row y, keeping the column; none that could scroll.
// (Moving up stops at a region's top, which is always the first row here.)
Move Along(Writer& w, int y) {
    Move best;
    if (y < w.row && w.caps.up && w.regionTop == 0) best.Offer(Of(Counted(w, Expansion::Up, w.caps.up, w.row - y)));
    // Moving down stops at a region's bottom.
    const bool crossesBottom = w.regionBottom == Unknown || (w.row <= w.regionBottom && y > w.regionBottom);
    if (y > w.row && w.caps.downBy && !crossesBottom) {
        best.Offer(Of(Counted(w, Expansion::Down, w.caps.downBy, y - w.row)));
    }
    if (y == w.row + 1 && w.regionBottom != Unknown && w.row != w.regionBottom && w.row < w.caps.height - 1) {
        // Down from a row that is no region's bottom never scrolls.
        best.Offer(Of(w.caps.down));
    }
    return best;
}

void MoveTo(Writer& w, int y, int x) {
    if (CursorAt(w, y, x)) return;
    const bool known = CursorKnown(w);
    const size_t cell = static_cast<size_t>(y) * ScreenColumns + static_cast<size_t>(x);
    Move move = Of(Expand(w, Expansion::Jump, cell, [&] { return w.caps.moveTo(y, x); }));
    if (known) {
        const Move across = Across(w, x);
        if (w.row == y) {
            move.Offer(across);
        } else if (const Move along = Along(w, y); along.possible && across.possible) {
            // Across first: it ends a wrap that waits at the last column.
            move.Offer(Then(across, along));
        }
    }
    move.AddTo(w.out);
    w.row = y;
    w.column = x;
    w.pendingWrap = false;
}

// Most glyphs are one byte, which appends for less as a character.
void Append(std::string& out, std::string_view text) {
    if (text.size() == 1) out.push_back(text.front());
    else out += text;
}

// Writes the cell at (y, x), where the cursor is.
void Put(Writer& w, const Cell& cell, int y, int x) {
    SetPen(w, cell.pen);
    SetAlternate(w, cell.alternate);
    const bool lastColumn = x == w.caps.width - 1;
    if (lastColumn && w.caps.autoMargin && !w.caps.wrapGlitch) {
        // Here the terminal wraps at once, and scrolls at a region's bottom.
        if (!w.caps.marginsOff.empty() && !w.caps.marginsOn.empty()) {
            w.out += w.caps.marginsOff;
            w.out += cell.text;
            w.out += w.caps.marginsOn;
            w.column = x;
            return;
        }
        if (y == w.caps.height - 1 || w.regionBottom == Unknown || y == w.regionBottom) return;  // left undrawn
        w.out += cell.text;
        w.row = y + 1;
        w.column = 0;
        return;
    }
    Append(w.out, cell.text);
    if (!lastColumn) {
        w.column = x + 1;
    } else if (!w.caps.autoMargin) {
        w.column = x;
    } else {
        w.column = x;
        w.pendingWrap = true;
    }
}

// Rows are compared a word of cells at a time.
using cell_words::Word;
using cell_words::WordBytes;
using cell_words::WordAt;
using cell_words::FirstByte;
using cell_words::LastByte;
static_assert(RowBytes % WordBytes == 0 && WordBytes % CellBytes == 0);

// The first cell of the row that differs (ScreenColumns when none does).
int FirstDifference(const uint8_t* row, const uint8_t* shown) {
    for (size_t at = 0; at < RowBytes; at += WordBytes) {
        if (const Word difference = WordAt(row + at) ^ WordAt(shown + at); difference != 0) {
            return static_cast<int>((at + FirstByte(difference)) / CellBytes);
        }
    }
    return ScreenColumns;
}

// The last cell of the row that differs (-1 when none does).
int LastDifference(const uint8_t* row, const uint8_t* shown) {
    for (size_t at = RowBytes; at > 0;) {
        at -= WordBytes;
        if (const Word difference = WordAt(row + at) ^ WordAt(shown + at); difference != 0) {
            return static_cast<int>((at + LastByte(difference)) / CellBytes);
        }
    }
    return -1;
}

// Where the row's closing run of identical blank cells starts (ScreenColumns
// when it has none that erasing could draw), and that cell.
int ErasableTail(Writer& w, const uint8_t* row, Cell& tail) {
    constexpr size_t LastAt = static_cast<size_t>(ScreenColumns - 1) * CellBytes;
    tail = CellAt(w, row[LastAt], row[LastAt + 1]);
    if (!tail.blank || tail.alternate || tail.pen.reverse || tail.pen.underline) return ScreenColumns;
    // Without back colour erase, erased cells take the terminal's own colours.
    if (!w.caps.backColorErase && tail.pen.background >= 0) return ScreenColumns;
    std::array<uint8_t, WordBytes> cells{};
    for (size_t at = 0; at < WordBytes; at += CellBytes) std::memcpy(&cells[at], row + LastAt, CellBytes);
    const Word pattern = WordAt(cells.data());
    for (size_t at = RowBytes; at > 0;) {
        at -= WordBytes;
        if (const Word difference = WordAt(row + at) ^ pattern; difference != 0) {
            return static_cast<int>((at + LastByte(difference)) / CellBytes) + 1;
        }
    }
    return 0;
}

// What erases the cells x .. the end of the row, if it is shorter than writing them.
std::string EraseFrom(Writer& w, int x) {
    const int count = ScreenColumns - x;
    std::string erase;
    if (w.caps.eraseCharacters) erase = Counted(w, Expansion::Erase, w.caps.eraseCharacters, count);
    else if (w.caps.width == ScreenColumns) erase = w.caps.eraseToEnd;
    if (erase.size() >= static_cast<size_t>(count)) erase.clear();
    return erase;
}

// Writes the unchanged cells from the cursor up to x again if they are few
// and in the pen at hand.
bool RewriteUpTo(Writer& w, const uint8_t* row, int y, int x) {
    if (!CursorKnown(w) || w.pendingWrap || w.row != y || w.column >= x || x - w.column > MostCellsRewritten) return false;
    if (!w.penKnown || !w.alternateKnown) return false;
    std::array<std::string_view, MostCellsRewritten> texts;
    for (int i = w.column; i < x; ++i) {
        const size_t at = static_cast<size_t>(i) * CellBytes;
        const Cell& cell = CellAt(w, row[at], row[at + 1]);
        if (!SamePen(cell.pen, w.pen) || cell.alternate != w.alternate) return false;
        texts[static_cast<size_t>(i - w.column)] = cell.text;
    }
    for (int i = w.column; i < x; ++i) w.out += texts[static_cast<size_t>(i - w.column)];
    w.column = x;
    return true;
}

// Whether a blank cell already shows on a row erased in `background`.
bool ShowsAsErased(const Cell& cell, int16_t background) {
    return background != NotErased && cell.blank && !cell.pen.reverse && !cell.pen.underline &&
           cell.pen.background == background;
}

constexpr size_t StreamBytes = 256;

// Writes `glyph` at x, where the cursor is, in the pen and set at hand, and
// after it the changed cells up to `stop` in the same pen and set: text that
// streams in, which goes out as its bytes alone. Returns the first cell left.
int Stream(Writer& w, std::string_view glyph, const uint8_t* row, const uint8_t* shown, bool all, int16_t erased,
           int x, int stop) {
    // Copies: bytes stored through a char may alias the writer's own.
    const Pen pen = w.pen;
    const bool alternate = w.alternate;
    // The glyphs, added to `out` together: a byte at a time costs more than
    // the glyph.
    std::array<char, StreamBytes> bytes;
    size_t size = 0;
    for (std::string_view text = glyph;;) {
        if (text.size() > bytes.size() - size) {
            w.out.append(bytes.data(), size);
            size = 0;
        }
        if (text.size() > bytes.size()) w.out += text;
        else if (text.size() == 1) bytes[size++] = text.front();
        else {
            std::memcpy(&bytes[size], text.data(), text.size());
            size += text.size();
        }
        if (++x >= stop) break;
        const size_t at = static_cast<size_t>(x) * CellBytes;
        if (!all && std::memcmp(row + at, shown + at, CellBytes) == 0) break;
        const Cell& look = CellAt(w, row[at], row[at + 1]);
        if (ShowsAsErased(look, erased) || !SamePen(look.pen, pen) || look.alternate != alternate) break;
        text = look.text;
    }
    w.out.append(bytes.data(), size);
    w.column = x;
    return x;
}

// Draws the row's changed cells, or all of them; a row that scrolled in is
// blank in the background `erased` (NotErased when that is not known).
void DrawRow(Writer& w, int y, const uint8_t* row, const uint8_t* shown, bool all, int16_t erased) {
    Cell tail;
    const int tailStart = ErasableTail(w, row, tail);
    int end = tailStart < ScreenColumns && ShowsAsErased(tail, erased) ? tailStart : ScreenColumns;
    int x = 0;
    if (!all) {
        // The cells around the changed ones are skipped a word at a time.
        x = FirstDifference(row, shown);
        end = std::min(end, LastDifference(row, shown) + 1);
    }
    // Cells before this one go out as their bytes alone (text that streams
    // in): no erasing, no last column.
    const int plainEnd = std::min({end, tailStart, w.caps.width - 1});
    for (; x < end; ++x) {
        const size_t at = static_cast<size_t>(x) * CellBytes;
        if (!all && std::memcmp(row + at, shown + at, CellBytes) == 0) continue;
        const Cell& look = CellAt(w, row[at], row[at + 1]);
        if (ShowsAsErased(look, erased)) continue;
        const Cell cell = look;  // other cells are looked up before it is written
        if (x >= tailStart) {
            const std::string erase = EraseFrom(w, x);
            if (!erase.empty()) {
                MoveTo(w, y, x);
                SetPen(w, tail.pen);
                w.out += erase;
                return;
            }
        }
        // Most changed cells follow the one just written: the cursor is there.
        if (!CursorAt(w, y, x) && !RewriteUpTo(w, row, y, x)) MoveTo(w, y, x);
        if (x < plainEnd) {
            // This cell and the changed ones after it in its pen and set.
            SetPen(w, cell.pen);
            SetAlternate(w, cell.alternate);
            x = Stream(w, cell.text, row, shown, all, erased, x, plainEnd) - 1;
        } else {
            Put(w, cell, y, x);
        }
    }
}

// A hash of a row, so that rows are compared as numbers. Only whether to
// scroll rests on it: what is drawn after a scroll is still found cell by cell.
uint64_t HashRow(const uint8_t* row) {
    constexpr uint64_t Seed = 0x9E3779B97F4A7C15ULL;
    constexpr uint64_t Multiplier = 0xFF51AFD7ED558CCDULL;
    constexpr unsigned Shift = 29;
    uint64_t hash = Seed;
    for (size_t i = 0; i < RowBytes; i += WordBytes) {
        hash = (hash ^ WordAt(row + i)) * Multiplier;
        hash ^= hash >> Shift;
    }
    return hash;
}

// Which shown row each page row was found to be, NotFound where none was.
constexpr int8_t NotFound = -1;
using RowsFound = std::array<int8_t, ScreenRows>;

// Whether two rows hold the same cells. Rows of text mostly differ in their
// first cells already, which costs less to see than a call.
bool SameRow(const uint8_t* a, const uint8_t* b) {
    return WordAt(a) == WordAt(b) && std::memcmp(a, b, RowBytes) == 0;
}

// The hash of each of the page's rows. A row the terminal already shows, in
// place (always tried first) or moved up as text scrolls in, takes the shown
// row's hash: comparing the bytes costs less than hashing them.
RowHashes HashRows(const Writer& w, const uint8_t* page, RowsFound& found) {
    RowHashes hashes{};
    found.fill(NotFound);
    size_t shift = 1;  // how far the rows above were found moved up
    for (size_t y = 0; y < ScreenRows; ++y) {
        const uint8_t* row = page + y * RowBytes;
        if (w.shadowValid) {
            if (SameRow(row, w.shadow.data() + y * RowBytes)) {
                hashes[y] = w.shadowHashes[y];
                found[y] = static_cast<int8_t>(y);
                continue;
            }
            if (y + shift < ScreenRows && SameRow(row, w.shadow.data() + (y + shift) * RowBytes)) {
                hashes[y] = w.shadowHashes[y + shift];
                found[y] = static_cast<int8_t>(y + shift);
                continue;
            }
        }
        hashes[y] = HashRow(row);
        if (!w.shadowValid) continue;
        for (size_t moved = 1; y + moved < ScreenRows; ++moved) {
            if (w.shadowHashes[y + moved] == hashes[y]) {
                shift = moved;
                break;
            }
        }
    }
    return hashes;
}

// Scrolls the terminal's rows 0..bottom up by `rows`, if it can; `erased` is
// the background the rows that come in have.
// A terminal without regions scrolls the whole screen only.
bool CanScroll(const Writer& w, int bottom) {
    return !w.caps.scrollForward.empty() && (w.caps.region || bottom == w.caps.height - 1);
}

bool Scroll(Writer& w, int bottom, int rows, int16_t& erased) {
    if (!CanScroll(w, bottom)) return false;
    if (!w.caps.region) {
        w.regionTop = 0;
        w.regionBottom = bottom;
    } else if (w.regionTop != 0 || w.regionBottom != bottom) {
        w.out += w.caps.region(0, bottom);
        w.regionTop = 0;
        w.regionBottom = bottom;
        w.row = w.column = Unknown;  // setting a region may move the cursor
    }
    MoveTo(w, bottom, 0);
    std::string lines;
    for (int i = 0; i < rows; ++i) lines += w.caps.scrollForward;
    if (rows > 1 && w.caps.scrollRows) {
        const std::string& once = Counted(w, Expansion::ScrollRows, w.caps.scrollRows, rows);
        if (!once.empty() && once.size() < lines.size()) lines = once;
    }
    w.out += lines;
    if (!w.caps.backColorErase) erased = -1;
    else erased = w.penKnown ? w.pen.background : NotErased;
    return true;
}

// Received text scrolls the terminal area (the rows above the status line, or
// the whole page while it is hidden), and may change rows above as it goes.
// When more of the area's rows are found moved up than in place, the terminal
// scrolls the same way, and only what still differs is drawn.
struct Shift {
    int rows = 0;  // rows 0 .. bottom moved up by this many
    int bottom = -1;
    // Which of the rows shown before the shift is now shown as row y.
    int ShownBefore(int y) const { return y <= bottom - rows ? y + rows : y; }
};

Shift FollowScroll(Writer& w, const uint8_t* pageCells, const RowHashes& page, std::array<bool, ScreenRows>& redraw,
                  int16_t& erased) {
    const RowHashes& shown = w.shadowHashes;
    if (page[0] == shown[0]) return {};  // the top row did not move
    int bestGain = 0, bestBottom = 0, bestRows = 0;
    // The rows are counted for the whole page once; the area above the
    // status line counts the same less what its last row adds.
    constexpr size_t Last = ScreenRows - 1;
    constexpr int NotCounted = -1;
    std::array<int, ScreenRows> movedInPage{};  // by rows moved
    movedInPage.fill(NotCounted);
    int inPlaceInPage = 0;
    for (size_t y = 0; y <= Last; ++y) inPlaceInPage += page[y] == shown[y];
    for (const int bottom : {ScreenRows - 1, ScreenRows - 2}) {
        const bool whole = bottom == static_cast<int>(Last);
        const int inPlace = whole ? inPlaceInPage : inPlaceInPage - (page[Last] == shown[Last]);
        for (int rows = 1; rows <= bottom; ++rows) {
            // At most bottom + 1 - rows rows can have moved up by `rows`, fewer
            // for every further row: once that cannot beat the best, none can.
            if (bottom + 1 - rows - inPlace <= bestGain) break;
            const size_t by = static_cast<size_t>(rows);
            int& counted = movedInPage[by];
            if (counted == NotCounted) {
                counted = 0;
                for (size_t y = 0; y + by <= Last; ++y) counted += page[y] == shown[y + by];
            }
            const int moved = whole ? counted : counted - (page[Last - by] == shown[Last]);
            if (moved - inPlace > bestGain) {
                bestGain = moved - inPlace;
                bestBottom = bottom;
                bestRows = rows;
            }
        }
    }
    if (bestGain < MinimumScrollGain || !CanScroll(w, bestBottom)) return {};
    // The row the cursor is on moves up with the rest: what it gains is
    // written now, where the cursor is, rather than after the scroll with a
    // move back to it (text that streams in mostly goes on where it stopped).
    if (CursorKnown(w) && !w.pendingWrap && w.row >= bestRows && w.row <= bestBottom) {
        const int y = w.row;
        const uint8_t* becomes = pageCells + static_cast<size_t>(y - bestRows) * RowBytes;
        uint8_t* shownRow = w.shadow.data() + static_cast<size_t>(y) * RowBytes;
        DrawRow(w, y, becomes, shownRow, false, NotErased);
        std::memcpy(shownRow, becomes, RowBytes);
    }
    Scroll(w, bestBottom, bestRows, erased);
    std::memmove(w.shadow.data(), w.shadow.data() + bestRows * RowBytes, (bestBottom + 1 - bestRows) * RowBytes);
    std::copy(shown.begin() + bestRows, shown.begin() + bestBottom + 1, w.shadowHashes.begin());
    for (int y = bestBottom + 1 - bestRows; y <= bestBottom; ++y) redraw[static_cast<size_t>(y)] = true;
    return {bestRows, bestBottom};
}

void SetVisibility(Writer& w, int visibility) {
    if (w.visibility == visibility) return;
    if (visibility == 0) w.out += w.caps.hideCursor;
    else if (visibility > 1 && !w.caps.visibleCursor.empty()) w.out += w.caps.visibleCursor;
    else w.out += w.caps.normalCursor;
    w.visibility = visibility;
}

}  // namespace

void SetCapabilities(Writer& w, Capabilities caps) {
    w.caps = std::move(caps);
    for (std::vector<std::unique_ptr<std::string>>& texts : w.expansions) texts.clear();
}

void CellsChanged(Writer& w) { w.kept.keys.fill(0); }

void Forget(Writer& w) {
    w.shadowValid = false;
    w.row = w.column = Unknown;
    w.pendingWrap = false;
    w.penKnown = false;
    w.alternateKnown = false;
    w.alternateEnabled = false;
    w.regionTop = w.regionBottom = Unknown;
    w.visibility = Unknown;
}

void Cleared(Writer& w) {
    Forget(w);
    w.wrote = false;
    w.row = 0;
    w.column = 0;
    w.penKnown = true;
    w.pen = Pen{};
    w.colorsSet = false;
    w.alternateKnown = true;
    w.alternate = false;
}

bool Draw(Writer& w, const uint8_t* page, bool everything, const Cursor& cursor) {
    if (w.kept.from != w.cellOf) {
        CellsChanged(w);
        w.kept.from = w.cellOf;
    }
    const size_t before = w.out.size();
    everything = everything || !w.shadowValid;
    std::array<bool, ScreenRows> redraw{};
    int16_t erased = NotErased;
    RowsFound found{};
    const RowHashes hashes = HashRows(w, page, found);
    const Shift shift = everything ? Shift{} : FollowScroll(w, page, hashes, redraw, erased);
    for (int y = 0; y < ScreenRows; ++y) {
        const uint8_t* row = page + static_cast<size_t>(y) * RowBytes;
        uint8_t* shown = w.shadow.data() + static_cast<size_t>(y) * RowBytes;
        const bool all = everything || redraw[static_cast<size_t>(y)];
        if (!all) {
            // Without a scroll, a row not found in place differs.
            if (found[static_cast<size_t>(y)] == shift.ShownBefore(y)) continue;
            if (shift.rows != 0 && SameRow(row, shown)) continue;
        }
        DrawRow(w, y, row, shown, all, redraw[static_cast<size_t>(y)] ? erased : NotErased);
        std::memcpy(shown, row, RowBytes);  // the rows not drawn show the page already
    }
    w.shadowHashes = hashes;
    w.shadowValid = true;
    SetVisibility(w, cursor.visibility);
    if (cursor.visibility != 0 && !RewriteUpTo(w, page + static_cast<size_t>(cursor.y) * RowBytes, cursor.y, cursor.x)) {
        MoveTo(w, cursor.y, cursor.x);
    }
    const bool added = w.out.size() != before;
    w.wrote = w.wrote || added;
    return added;
}

void Park(Writer& w) {
    if (!w.wrote) {
        Forget(w);
        return;
    }
    if (!w.penKnown || !(w.pen == Pen{}) || w.colorsSet) {
        w.out += w.caps.resetAttributes;
        if (w.colorsSet || !w.penKnown) w.out += w.caps.originalColors;
        if (w.caps.resetLeavesAlternate) w.alternate = false;
    }
    if (!w.alternateKnown || w.alternate) w.out += w.caps.exitAlternate;
    const bool wholeScreen = w.regionTop == 0 && w.regionBottom == w.caps.height - 1;
    if (!wholeScreen && w.caps.region) w.out += w.caps.region(0, w.caps.height - 1);
    if (w.visibility != 1) w.out += w.caps.normalCursor;
    Forget(w);
    w.colorsSet = false;
    w.wrote = false;
}

}  // namespace host::screen_writer
