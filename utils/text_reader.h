// The text-file reader: a file to the screen (through the ANSI emulation), to
// the modem (shown and sent at a paced rate) or to the printer (paginated).
// Any key pauses the output, ESC abandons it; the terminal screen comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace TextReader {

constexpr size_t FileNameCapacity = 255;
constexpr size_t PrintLineCapacity = 126;  // the rest of a longer line is skipped
constexpr int PageLines = 55;              // counted lines of text on a page
constexpr int TopMarginLines = 3;
constexpr size_t WideLine = 80;            // a longer line counts twice on the page
constexpr uint16_t ModemByteMs = 10;       // pacing of the modem output

// The whole command: prompt, device menu, output, completion line.
void ShowTextFile();

// Prints one file on LPT1 as pages: 3 empty lines, then text worth 55 counted
// lines, a form feed between pages and at the end (none after ESC). The print
// is one job of the printer. False when the file could not be read or the
// printer failed: that has been shown to the user, who has pressed a key.
bool PrintTextFile(std::string_view fileName);

// Called after every byte shown and every line printed: while keys wait, shows
// "FILE PAUSED." and holds until ENTER (goes on) or ESC (true: abandon).
bool CheckPause();

}  // namespace TextReader
