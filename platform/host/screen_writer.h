// Brings the user's terminal up to date with the PC's text page, writing only
// what differs from what the terminal already shows: the terminal's cursor,
// attributes, colours, scroll region and character set are kept across
// drawings, so a stream costs about its own characters. Pure: it builds the
// bytes from the terminal's control strings and never writes them itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace host::screen_writer {

// Colours (curses numbers; -1 names none, the terminal's own) and attributes.
struct Pen {
    int16_t foreground = -1;
    int16_t background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const Pen&) const = default;
};

// A page cell as the terminal draws it.
struct Cell {
    std::string_view text;   // the bytes of its one-column glyph
    bool alternate = false;  // in the terminal's line-drawing set
    bool blank = false;      // shows no glyph: may be erased instead of written
    Pen pen;
};

// The terminal's control strings, from its description. Empty strings and
// missing functions are what it lacks.
struct Capabilities {
    int width = machine::ScreenColumns;  // the terminal's size
    int height = machine::ScreenRows;
    bool autoMargin = true;        // writing the last column wraps
    bool wrapGlitch = true;        // ... but only at the next character
    bool backColorErase = false;   // erased cells take the current background
    std::string resetAttributes;   // also back to the terminal's own colours
    bool resetLeavesAlternate = false;
    std::string bold, blink, reverse, underline;
    std::array<std::string, 16> foreground, background;
    std::string originalColors;
    std::string carriageReturn, down, scrollForward;
    std::string eraseToEnd;
    std::function<std::string(int count)> eraseCharacters;
    std::string enableAlternate;  // makes the line-drawing set the one enterAlternate selects
    std::string enterAlternate, exitAlternate;
    std::string hideCursor, normalCursor, visibleCursor;
    std::string marginsOff, marginsOn;
    std::function<std::string(int row, int column)> moveTo;  // required
    std::function<std::string(int count)> right, left, up, downBy;
    std::function<std::string(int column)> toColumn;
    std::function<std::string(int count)> scrollRows;
    std::function<std::string(int top, int bottom)> region;
};

struct Cursor {
    int x = 0;
    int y = 0;
    int visibility = 1;  // 0 hidden, 1 normal, 2 very visible
};

constexpr int Unknown = -1;

using RowHashes = std::array<uint64_t, machine::ScreenRows>;

// The control strings with parameters the writer keeps, worked out.
enum class Expansion : uint8_t { Jump, Right, Left, Up, Down, Column, Erase, ScrollRows, Count };

using CellOf = Cell (*)(uint8_t character, uint8_t attribute);

// The cells cellOf gave, kept: a page is mostly a few characters in a few
// attributes, and a drawing looks up every cell it writes.
constexpr size_t Characters = 256;  // slots, as many as a code page has characters
struct KeptCells {
    std::array<Cell, Characters> cells;
    std::array<uint32_t, Characters> keys{};  // attribute and character of each, plus one; 0 for none
    CellOf from = nullptr;
};

struct Writer {
    Capabilities caps;
    // The look of a page cell. Its answers are kept: when they change for
    // the same arguments, call CellsChanged.
    CellOf cellOf = nullptr;
    KeptCells kept;

    // What the terminal shows, as far as it is known.
    std::array<uint8_t, machine::ScreenBytes> shadow{};
    RowHashes shadowHashes{};
    bool shadowValid = false;
    int row = Unknown;
    int column = Unknown;
    bool pendingWrap = false;  // the last column was written; the cursor waits there
    bool penKnown = false;
    Pen pen;
    bool alternateKnown = false;
    bool alternate = false;
    bool alternateEnabled = false;
    int regionTop = Unknown;
    int regionBottom = Unknown;
    int visibility = Unknown;
    bool colorsSet = false;  // colours other than the terminal's own were named
    bool wrote = false;      // since the terminal was last left plain or cleared

    std::string out;  // what to write; the caller empties it

    // Each string owned apart: growing the table leaves the strings already
    // handed out where they are. None where it was not worked out yet.
    std::array<std::vector<std::unique_ptr<std::string>>, static_cast<size_t>(Expansion::Count)> expansions;
};

// A terminal's strings (again after a resize); what was worked out from the
// last ones is forgotten.
void SetCapabilities(Writer& writer, Capabilities caps);

// cellOf now answers otherwise: what it answered before is forgotten.
void CellsChanged(Writer& writer);

// The terminal was cleared by someone else: blank in its own colours, the
// cursor at the top left, the scroll region not known.
void Cleared(Writer& writer);

// Nothing about the terminal is known any more.
void Forget(Writer& writer);

// What brings the terminal to `page` (the PC's cells, character and
// attribute) with its cursor as given. `everything` draws every cell.
// Returns whether anything was added to `out`.
bool Draw(Writer& writer, const uint8_t* page, bool everything, const Cursor& cursor);

// What leaves the terminal plain for others: attributes and colours reset, the
// whole screen as scroll region, the normal character set and cursor. Then
// nothing is known.
void Park(Writer& writer);

}  // namespace host::screen_writer
