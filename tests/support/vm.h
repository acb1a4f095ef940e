// Test support: a freshly booted virtual PC on the virtual clock, and readers
// for what the program left on the screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace support {

inline void BootVirtualPc(bool monochrome = false) {
    pc::Hardware hardware;
    hardware.monochrome = monochrome;
    pc::BootVirtual(hardware);
}

// A cell of a text page is its character, then its attribute.
constexpr int CellBytes = 2;
// Where a screen position's cell (1-based) starts in a text page.
constexpr int CellOffset(int x, int y) { return ((y - 1) * machine::ScreenColumns + (x - 1)) * CellBytes; }

// The text page in use (colour or monochrome).
inline uint8_t* VideoPage() { return machine::Memory() + machine::Linear(machine::MakeFar(machine::VideoSegment(), 0)); }
inline uint8_t VideoByte(int offset) { return VideoPage()[offset]; }

// Character and attribute at a screen position (1-based).
inline uint8_t CharAt(int x, int y) { return VideoPage()[CellOffset(x, y)]; }
inline uint8_t AttrAt(int x, int y) { return VideoPage()[CellOffset(x, y) + 1]; }
// Text of a screen row from column x1 to x2.
inline std::string RowText(int y, int x1 = 1, int x2 = machine::ScreenColumns) {
    std::string text;
    for (int x = x1; x <= x2; ++x) text.push_back(static_cast<char>(CharAt(x, y)));
    return text;
}
// The whole screen, row after row (to show a command left it as it was).
inline std::string ScreenText() {
    std::string all;
    for (int y = 1; y <= machine::ScreenRows; ++y) all += RowText(y);
    return all;
}
// The row with trailing blanks removed.
inline std::string RowTrimmed(int y) {
    std::string text = RowText(y);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace support
