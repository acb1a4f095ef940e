// How a file operation the user asked for tells that it failed: the DOS
// error's text on one screen row, a pause, and the row as it was. Nothing
// ends the program and nothing held is given up; the caller goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"

namespace IoError {

// A one-row strip of the screen, in screen positions.
struct Strip {
    int left;
    int row;
    int right;
};
// Below every menu and inside the terminal area.
constexpr Strip DefaultStrip = {5, 23, 75};

constexpr uint16_t ErrorPauseMs = 3000;

// Runs file operations with I/O checking off and gives the first DOS error
// they met (0 when none), so a failure comes back here and not as the end of
// the program.
template <typename Operation>
uint16_t Checked(Operation&& operation) {
    runtime::IoCheckOff unchecked;
    runtime::IoResult();
    operation();
    return runtime::IoResult();
}

// Shows "<BEL>NAME: text of the error (DOS error N)<BEL>" on `strip`, waits
// ErrorPauseMs, then puts the strip's cells, the output window, the colours
// and the cursor back as they were. Safe inside a menu: the shared screen save
// is not used.
void ShowIoError(std::string_view fileName, uint16_t code, Strip strip = DefaultStrip);

// The text ShowIoError shows, without the bells.
std::string IoErrorText(std::string_view fileName, uint16_t code);

}  // namespace IoError
