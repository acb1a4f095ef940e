// BIOS serial service, INT 14h: what the program needs of it.
//   AH = 0  initialise port DX (0..3): AL bits 7-5 speed code (110 .. 9600 bit/s),
//           bits 4-3 parity (x0 none, 01 odd, 11 even), bit 2 two stop bits,
//           bits 1-0 word length (2 = 7 bits, 3 = 8 bits). Returns the status.
//   AH = 3  status: AH = line status register, AL = modem status register.
// The port's address comes from the BIOS data area table at 0040:0000; a port
// whose entry is 0 (or DX above 3) answers AH = 80h (time-out), AL = 0.
// The UART is programmed through port I/O, as the ROM does.
#pragma once

#include <cstdint>

namespace bios {

constexpr uint8_t SerialInitialise = 0x00;
constexpr uint8_t SerialStatus = 0x03;

constexpr uint8_t SerialSpeedMask = 0xE0;
constexpr int SerialSpeedShift = 5;
constexpr uint8_t SerialFormatMask = 0x1F;  // parity, stop bits, word length: the LCR's low bits
constexpr uint8_t SerialTimeout = 0x80;     // AH for a port that is not there

// Installs the INT 14h handler. Call after bios::Install, which fills the vectors.
void InstallSerialService();

}  // namespace bios
