// National Semiconductor INS8250A / NS16450 asynchronous communications element
// (no FIFO), as fitted to the PC's serial ports. Eight registers at a base address;
// the far side of the line is a line::Backend.
//
// The model keeps the real line rate: one character is 1 start bit, the data bits,
// the parity bit and the stop bits at 115200 / divisor bits per second, both ways.
// It takes a received byte from the backend only when its receiver is free and a
// character time has passed since the previous one, so it never loses a byte the
// far end sent and never overruns by itself.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/line/line.h"

namespace uart {

// ---- Register map: offset from the base address --------------------------------

constexpr uint16_t RegRbr = 0;  // R   receiver buffer            (DLAB = 0)
constexpr uint16_t RegThr = 0;  // W   transmitter holding        (DLAB = 0)
constexpr uint16_t RegDll = 0;  // R/W divisor latch, low byte    (DLAB = 1)
constexpr uint16_t RegIer = 1;  // R/W interrupt enable           (DLAB = 0)
constexpr uint16_t RegDlm = 1;  // R/W divisor latch, high byte   (DLAB = 1)
constexpr uint16_t RegIir = 2;  // R   interrupt identification
constexpr uint16_t RegLcr = 3;  // R/W line control
constexpr uint16_t RegMcr = 4;  // R/W modem control
constexpr uint16_t RegLsr = 5;  // R   line status
constexpr uint16_t RegMsr = 6;  // R   modem status
constexpr uint16_t RegScr = 7;  // R/W scratch
constexpr uint16_t RegisterCount = 8;

// IER
constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IerThrEmpty = 0x02;
constexpr uint8_t IerLineStatus = 0x04;
constexpr uint8_t IerModemStatus = 0x08;
constexpr uint8_t IerMask = 0x0F;

// IIR: bit 0 clear means an interrupt is pending, bits 2-1 say which.
constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirThrEmpty = 0x02;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirLineStatus = 0x06;

// LCR
constexpr uint8_t LcrWordLengthMask = 0x03;  // 0..3: 5..8 data bits
constexpr uint8_t LcrTwoStopBits = 0x04;     // 1.5 with five data bits
constexpr uint8_t LcrParityEnable = 0x08;
constexpr uint8_t LcrEvenParity = 0x10;
constexpr uint8_t LcrStickParity = 0x20;
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t LcrFormatMask = 0x3F;      // everything that shapes a character

// MCR
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;  // on the PC: gates the interrupt onto the bus
constexpr uint8_t McrLoop = 0x10;
constexpr uint8_t McrMask = 0x1F;

// LSR
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParityError = 0x04;
constexpr uint8_t LsrFramingError = 0x08;
constexpr uint8_t LsrBreak = 0x10;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t LsrTxEmpty = 0x40;  // THR and shift register both empty
constexpr uint8_t LsrErrorMask = 0x1E;

// MSR: deltas in the low nibble, line states in the high nibble.
constexpr uint8_t MsrDeltaCts = 0x01;
constexpr uint8_t MsrDeltaDsr = 0x02;
constexpr uint8_t MsrTrailingRi = 0x04;  // RI went from on to off
constexpr uint8_t MsrDeltaDcd = 0x08;
constexpr uint8_t MsrDeltaMask = 0x0F;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDsr = 0x20;
constexpr uint8_t MsrRi = 0x40;
constexpr uint8_t MsrDcd = 0x80;
constexpr uint8_t MsrLineMask = 0xF0;

// The divisor latch divides this rate (1.8432 MHz / 16).
constexpr uint32_t BaudBase = 115200;

// ---- Units -------------------------------------------------------------------------

// Up to four UARTs, one per COM number (which also names them in the line trace).
constexpr int MaxUnits = 4;

// Puts a UART for COM `com` (1..MaxUnits) at `base` (eight ports) on interrupt
// line `irq`, wired to `backend`, replacing whatever that COM had. The UART
// powers up with divisor 12 (9600 bit/s), 8 data bits, no parity, 1 stop bit, all
// interrupts and modem-control outputs off. False for a COM number out of range
// or a null backend; nothing changes then.
bool Install(int com, uint16_t base, int irq, std::unique_ptr<line::Backend> backend);
// Unmaps the UART of that COM and releases its backend. Harmless when none.
void Remove(int com);
void RemoveAll();

bool Installed(int com);
// The backend behind a COM's UART, or nullptr.
line::Backend* BackendOf(int com);

// Receiver errors the backend cannot express as bytes (parity, framing, break,
// overrun; LSR bits 1-4): they show in LSR and raise the line-status interrupt
// as the real part does. For backends that learn of line errors, and tests.
void ReportLineErrors(int com, uint8_t lsrBits);

// One character time at the UART's current divisor and format.
int64_t CharacterNanos(int com);

// While held, the UART takes nothing from its backend: someone else (the relay
// of an external program) reads the line. Bytes wait in the backend meanwhile.
void HoldReceiver(int com, bool hold);
// OUT2 is raised: a driver has the port open with its interrupt on the bus.
bool InterruptGated(int com);

}  // namespace uart
