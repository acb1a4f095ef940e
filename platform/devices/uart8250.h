// Register map of the 8250 family UART, after the National Semiconductor
// INS8250A / NS16450 datasheet (no FIFO). Shared by the UART model, the BIOS
// serial service and the program's driver; constants only.
#pragma once

#include <cstdint>

namespace uart {

// ---- Registers: offset from the base address, and their bits --------------------------

constexpr uint16_t RegRbr = 0;  // R   receiver buffer            (DLAB = 0)
constexpr uint16_t RegThr = 0;  // W   transmitter holding        (DLAB = 0)
constexpr uint16_t RegDll = 0;  // R/W divisor latch, low byte    (DLAB = 1)

constexpr uint16_t RegIer = 1;  // R/W interrupt enable           (DLAB = 0)
constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IerThrEmpty = 0x02;
constexpr uint8_t IerLineStatus = 0x04;
constexpr uint8_t IerModemStatus = 0x08;
constexpr uint8_t IerMask = 0x0F;  // all four; bits 7-4 read 0

constexpr uint16_t RegDlm = 1;  // R/W divisor latch, high byte   (DLAB = 1)

constexpr uint16_t RegIir = 2;  // R   interrupt identification
constexpr uint8_t IirNoInterrupt = 0x01;  // bit 0 clear: an interrupt is pending
constexpr uint8_t IirIdMask = 0x06;       // bits 2-1: which, by priority
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirThrEmpty = 0x02;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirLineStatus = 0x06;
constexpr uint8_t IirUnused = 0xF8;       // bits 7-3: always 0 on this part

constexpr uint16_t RegLcr = 3;  // R/W line control
constexpr uint8_t LcrWordLengthMask = 0x03;  // bits 1-0: data bits counted from five
constexpr int LcrWordLengthBase = 5;         // the data bits of word length 0
constexpr uint8_t LcrTwoStopBits = 0x04;     // 1.5 with five data bits
constexpr uint8_t LcrParityEnable = 0x08;
constexpr uint8_t LcrEvenParity = 0x10;
constexpr uint8_t LcrStickParity = 0x20;     // with parity: odd sends 1 (mark), even 0 (space)
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t LcrFormatMask = 0x3F;      // everything that shapes a character

constexpr uint16_t RegMcr = 4;  // R/W modem control
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;  // on the PC: gates the interrupt onto the bus
constexpr uint8_t McrLoop = 0x10;
constexpr uint8_t McrMask = 0x1F;

constexpr uint16_t RegLsr = 5;  // R   line status
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParityError = 0x04;
constexpr uint8_t LsrFramingError = 0x08;
constexpr uint8_t LsrBreak = 0x10;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t LsrTxEmpty = 0x40;  // THR and shift register both empty
constexpr uint8_t LsrErrorMask = 0x1E;

constexpr uint16_t RegMsr = 6;  // R   modem status: deltas in the low nibble, lines in the high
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

constexpr uint16_t RegScr = 7;  // R/W scratch

constexpr uint16_t RegisterCount = 8;

// The divisor latch divides this rate (the PC's 1.8432 MHz crystal / 16).
constexpr uint32_t BaudBase = 115200;

}  // namespace uart
