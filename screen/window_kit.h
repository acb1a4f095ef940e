// Framed windows over the one shared screen save: a box of line-drawing
// characters whose inside becomes the console's output window, removed again
// by putting the saved screen back.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console/console.h"

namespace WindowKit {

// The program's screen: the terminal window above the status line, which
// takes the last row.
constexpr int StatusRow = console::LastRow;
constexpr int TerminalLastRow = StatusRow - 1;

constexpr int ScreenSaveBytes = machine::ScreenBytes;
using ScreenSave = std::array<uint8_t, ScreenSaveBytes>;

// The one shared save of the whole program, and the cursor saved with it.
extern ScreenSave SavedScreen;
extern int16_t SavedCursorX;
extern int16_t SavedCursorY;

// The PC text colours the program's screens use.
constexpr int Black = 0;
constexpr int Blue = 1;
constexpr int Red = 4;
constexpr int LightGrey = 7;
constexpr int LightCyan = 11;
constexpr int LightRed = 12;
constexpr int Yellow = 14;
constexpr int White = 15;

constexpr int NoFrame = 0;
constexpr int SingleFrame = 4;
constexpr int Clear = 0;    // NoClear argument: clear the window
constexpr int Keep = 1;     // NoClear argument: leave its contents

// BIOS video service 01h.
void SetCursorShape(uint8_t startLine, uint8_t endLine);
void CursorOn();
void CursorOff();

void FrameChars(int style, char& topLeft, char& topRight, char& bottomLeft, char& bottomRight,
                char& horizontal, char& vertical);
void DrawFrame(int x1, int y1, int x2, int y2, int style);

void OpenWindow(int fg, int bg, int style, int x1, int y1, int x2, int y2, int16_t& cursorX,
                int16_t& cursorY, ScreenSave& saved);
void CloseWindow(int16_t cursorX, int16_t cursorY, const ScreenSave& saved);
void DrawWindow(int fg, int bg, int style, int noClear, int x1, int y1, int x2, int y2);
void SetWindow(int fg, int bg, int noClear, int x1, int y1, int x2, int y2);
void WriteRepeated(char ch, int count, uint8_t color);

// Shorthands for the pattern every menu uses with the shared save.
inline void OpenWindow(int fg, int bg, int style, int x1, int y1, int x2, int y2) {
    OpenWindow(fg, bg, style, x1, y1, x2, y2, SavedCursorX, SavedCursorY, SavedScreen);
}
inline void CloseWindow() { CloseWindow(SavedCursorX, SavedCursorY, SavedScreen); }

}  // namespace WindowKit
