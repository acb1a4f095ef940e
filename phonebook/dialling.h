// Dialling: a Hayes dial command, tone or pulse, sent to the modem on the
// open line; the terminal then shows whatever the modem answers.
#pragma once

#include <cstdint>
#include <string_view>

namespace Dialling {

// Asks " (T)one or (P)ulse: " at the cursor (the phone book's prompt line),
// closes the phone book's window, announces the call on the cleared terminal
// area and sends "ATDT " or "ATDP ", the number and CR with SendDirect. The
// terminal goes on at column 1, row 3 (`cursorX`, `cursorY`) after 1 s.
void DialNumber(std::string_view number, std::string_view name, int16_t& cursorX,
                int16_t& cursorY);

}  // namespace Dialling
