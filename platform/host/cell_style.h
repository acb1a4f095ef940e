// How a cell of the PC's text page looks in the host terminal: its glyph,
// colour pair and attributes, worked out without any terminal so it can be
// tested; and the other pure pieces of showing the page (cursor, last screen).
#pragma once

#include <cstdint>
#include <string>

namespace host::cell_style {

// What the host terminal can show.
enum class ColorDepth : uint8_t {
    None,     // no colours: bright is bold, a coloured background is reverse video
    Eight,    // 8 colours: bright foregrounds are bold
    Sixteen,  // 16 colours: bright foregrounds are the bright colours
};

// Curses colour numbers (the ANSI order, not the PC's).
namespace curses_color {
constexpr int16_t Black = 0;
constexpr int16_t Red = 1;
constexpr int16_t Green = 2;
constexpr int16_t Yellow = 3;
constexpr int16_t Blue = 4;
constexpr int16_t Magenta = 5;
constexpr int16_t Cyan = 6;
constexpr int16_t White = 7;
constexpr int16_t Bright = 8;  // added for the bright half on 16-colour terminals
}  // namespace curses_color

// Text attribute bits.
constexpr uint8_t AttrForeground = 0x0F;
constexpr uint8_t AttrForegroundBase = 0x07;
constexpr uint8_t AttrBright = 0x08;
constexpr uint8_t AttrBackground = 0x70;
constexpr uint8_t AttrBackgroundShift = 4;
constexpr uint8_t AttrBlink = 0x80;
constexpr int PcColors = 16;
constexpr int PcBackgrounds = 8;

struct CellLook {
    char32_t glyph = U' ';
    int16_t pair = 0;  // colour pair; 0 is black on black
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const CellLook&) const = default;
};

// Colour pairs the depth uses (numbered 0 .. PairCount - 1) and their colours.
int PairCount(ColorDepth depth);
struct PairColors {
    int16_t foreground;
    int16_t background;
};
PairColors ColorsOfPair(int16_t pair, ColorDepth depth);

// A cell of a colour adapter, or of a monochrome one (whose attributes mean
// normal, bright, underline, reverse or invisible rather than colours).
CellLook LookOf(uint8_t character, uint8_t attribute, ColorDepth depth, bool monochromeAdapter);

// Curses cursor visibility (0 hidden, 1 normal, 2 very visible) for the BIOS
// cursor type word (start line in the high byte, end line in the low byte).
int CursorVisibility(uint16_t cursorType);

// What stays on the user's terminal after the run: the rows of the text page
// from the first to the last that is not blank, trailing blanks trimmed, as
// UTF-8 lines.
std::string LastScreenText(const uint8_t* page);

}  // namespace host::cell_style
