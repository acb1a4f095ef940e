// The command keys: every ALT-letter key pressed in the terminal, the exit and
// hang-up confirmations, the hang-up sequence, the DOS shell and the toggles.
#pragma once

#include <cstdint>

#include "app/capture.h"
#include "config/setup_record.h"

namespace CommandKeys {

// PC scan codes of ALT plus a letter.
constexpr uint8_t AltQ = 16;
constexpr uint8_t AltW = 17;
constexpr uint8_t AltE = 18;
constexpr uint8_t AltR = 19;
constexpr uint8_t AltU = 22;
constexpr uint8_t AltO = 24;
constexpr uint8_t AltP = 25;
constexpr uint8_t AltS = 31;
constexpr uint8_t AltD = 32;
constexpr uint8_t AltF = 33;
constexpr uint8_t AltH = 35;
constexpr uint8_t AltK = 37;
constexpr uint8_t AltL = 38;
constexpr uint8_t AltZ = 44;
constexpr uint8_t AltX = 45;
constexpr uint8_t AltC = 46;
constexpr uint8_t AltV = 47;
constexpr uint8_t AltB = 48;
constexpr uint8_t AltM = 50;

// Carries out the command of one extended key; any other scan code does
// nothing. `savedX`, `savedY` are where the terminal puts its cursor back
// afterwards; `quit` becomes 1 when the exit is confirmed.
void DoCommand(uint8_t scan, int16_t& savedX, int16_t& savedY, Setup::SetupRecord& setup,
               Capture::CaptureBuffer& capture, uint8_t& quit);

// The DOS shell: the command interpreter runs with the user's terminal until
// EXIT; the terminal screen comes back as it was.
void DosShell();

}  // namespace CommandKeys
