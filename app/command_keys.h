// The command keys: every ALT-letter key pressed in the terminal, the exit and
// hang-up confirmations, the hang-up sequence, the DOS shell and the toggles.
#pragma once

#include <cstdint>

#include "app/capture.h"
#include "config/setup_record.h"

namespace CommandKeys {

// Carries out the command of one extended key; any other scan code does
// nothing. `savedX`, `savedY` are where the terminal puts its cursor back
// afterwards; `quit` becomes 1 when the exit is confirmed.
void DoCommand(uint8_t scan, int16_t& savedX, int16_t& savedY, Setup::SetupRecord& setup,
               Capture::CaptureBuffer& capture, uint8_t& quit);

// The DOS shell: the command interpreter runs with the user's terminal until
// EXIT; the terminal screen comes back as it was.
void DosShell();

}  // namespace CommandKeys
