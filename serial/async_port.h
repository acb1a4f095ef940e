// AsyncPort: the program's own interrupt-driven driver for one UART of the
// 8250/16450 family. While a port is open, PortInterrupt moves bytes between the
// UART and two rings on the heap; the program queues and takes bytes with the
// operations below and never touches the UART itself. Flow control (XON/XOFF,
// CTS/RTS, DSR/DTR), line errors, carrier detect and break live here too.
//
// Ring discipline: a ring of N bytes holds at most N - 1. Only the handler
// advances the receive head and the transmit tail; only the program the others.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/com_wiring.h"
#include "platform/devices/pic8259.h"
#include "platform/devices/uart8250.h"
#include "platform/ascii.h"

namespace AsyncPort {

constexpr int16_t PortCount = com::PortCount;

struct PortEntry {
    int16_t Base;
    int16_t Irq;
    int16_t Vector;
};
// COM1..COM4 as the PC wires them; their IRQs are on the master controller.
constexpr std::array<PortEntry, PortCount> DefaultPortTable = [] {
    std::array<PortEntry, PortCount> table{};
    for (int i = 0; i < PortCount; ++i) {
        const com::Wiring& wiring = com::StandardWiring[i];
        table[i] = PortEntry{static_cast<int16_t>(wiring.base), static_cast<int16_t>(wiring.irq),
                             static_cast<int16_t>(pic::MasterVectorBase + wiring.irq)};
    }
    return table;
}();

// Line speeds and the speed codes of the BIOS serial service (parameter byte
// bits 7-5); the BIOS knows nothing above 9600, the divisor is set afterwards.
struct SpeedEntry {
    uint16_t Speed;
    uint8_t Code;
};
constexpr int SpeedCount = 11;
constexpr SpeedEntry SpeedTable[SpeedCount] = {
    {110, 0x00},  {150, 0x20},  {300, 0x40},   {600, 0x60},   {1200, 0x80},  {2400, 0xA0},
    {4800, 0xC0}, {9600, 0xE0}, {19200, 0xE0}, {38400, 0xE0}, {57600, 0xE0},
};

constexpr uint8_t XON = ascii::Xon;
constexpr uint8_t XOFF = ascii::Xoff;

// Line-status error bits, as the UART reports them.
constexpr uint8_t LineOverrun = uart::LsrOverrun;  // in LineStatus also: receiver blocked
constexpr uint8_t LineParityError = uart::LsrParityError;
constexpr uint8_t LineFramingError = uart::LsrFramingError;
constexpr uint8_t LineBreak = uart::LsrBreak;

constexpr int16_t DefaultBreakLength = 500;  // 5 s, the BreakLength AsyncInit sets

// ---- Settings: the caller sets them before OpenPort (defaults by AsyncInit) ----

extern bool CtsRtsFlow;     // send only while CTS is on; drop RTS while the ring is too full
extern bool DsrDtrFlow;     // send only while DSR is on; drop DTR while the ring is too full
extern bool XonXoffFlow;    // obey XON/XOFF from the remote; both are removed from the data
extern bool AutoXoff;       // send XOFF when the ring fills, XON when it has drained
extern bool IgnoreCarrier;  // hard-wired line: CarrierDetect always true
extern int16_t BreakLength;  // in steps of 10 ms

// ---- Driver state, for reading only ----------------------------------------------

extern const bool& PortOpen;
extern const int16_t& LowWater;
extern const int16_t& HighWater;
extern const int16_t& XoffLevel;
extern const int16_t& LoopsPerMs;  // busy-loop iterations in about one millisecond
extern const int16_t& RxQueued;
extern const uint8_t& LineStatus;  // error bits of the latest line-status interrupt
extern const bool& FlowOpen;       // the remote may send
extern const bool& XoffPending;    // an XOFF waits to go out ahead of everything else
extern const bool& XoffSent;       // an XOFF went out and no XON since
extern const bool& XoffReceived;   // the remote sent XOFF: the transmitter is held

// The working port table entry for port 1..4 (a zero entry for any other).
PortEntry PortTable(int16_t port);
// Both rings are allocated (from InitBuffers to ShutdownPort).
bool RingsHeld();

// What the far end sent and the program had not read when the port was taken
// down, with the line it came in on.
struct UnreadBytes {
    int16_t Port = 0;
    int16_t Base = 0;
    uint16_t Baud = 0;
    bool XoffSent = false;  // the remote was stopped and waits for an XON
    std::string Bytes;
};

// ---- Operations ------------------------------------------------------------------

// Module start: settings to their defaults, no rings, no port, no calibration.
void AsyncInit();
// Allocates the rings (a size or threshold <= 0 takes the default), resets the
// driver to closed and empty and reloads the port table. Only while no rings
// are held. LoopsPerMs is measured before the first wait that counts periods
// (SendByte with a full ring, ReadByteTimeout) unless it already was since
// AsyncInit (the machine's speed never changes).
void InitBuffers(int16_t rxSize, int16_t txSize, int16_t highWater, int16_t xoffLevel,
                 int16_t lowWater);
// Measures LoopsPerMs against the BIOS timer tick (one to two ticks).
void CalibrateDelay();
// The same measurement, given up when `interrupted` answers true while it still
// waits for a tick to begin (then LoopsPerMs is left as it was). So a caller
// with idle time can measure in it without holding up what it waits for.
// True when LoopsPerMs was measured.
bool CalibrateDelayUnless(bool (*interrupted)());
// LoopsPerMs has been measured since AsyncInit.
bool DelayCalibrated();
// Port 1..4 (else no effect); -1 keeps that field's default. Also writes the base
// into the BIOS table at 0040:0000. Between InitBuffers and OpenPort.
void SetPortAddress(int16_t port, int16_t base, int16_t irq, int16_t vector);
// False when no UART answers at the port's base, when the port's IRQ is outside
// 0..15 or its vector outside 0..255, or when no rings are held: then nothing is
// installed. True when the port is open and running.
bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
// Puts back what OpenPort found; DTR ends off (dropDtr) or on. No effect when closed.
void ClosePort(bool dropDtr);
// ClosePort(false) when open, then releases the rings.
void ShutdownPort();
// Clears stale UART conditions, unmasks the IRQ, raises DTR, RTS and OUT2, enables
// all four UART interrupts and sends an end of interrupt. Only on an open port.
void EnablePortInterrupts();
// The interrupt handler, installed on the port's vector while it is open.
void PortInterrupt();

// Takes every byte still in the receive ring of the open port (empty when no
// port is open), for PutBackUnread after the port is opened again.
UnreadBytes TakeUnread();
// On an open port of the same number, base address and speed, puts the bytes
// back ahead of anything received since, as many as the ring has room for
// (the newest of them); a remote stopped by XOFF gets its XON once the ring
// has drained. Any other line starts without them.
void PutBackUnread(const UnreadBytes& unread);

void SendByte(uint8_t b);    // queued; dropped after 500 periods with the ring full
void SendDirect(uint8_t b);  // polled, bypassing the ring; dropped when the UART never takes it
bool ReadByte(uint8_t& b);   // false and b = 0 when nothing is queued
// Waits up to about `seconds` seconds (0: about 65 s); w = 256 when nothing came.
void ReadByteTimeout(int16_t seconds, uint16_t& w);
bool CharReady();
// The transmit ring: nothing queued; how many bytes SendByte takes without waiting.
bool TransmitEmpty();
int16_t TransmitRoom();
void PurgeTransmit();  // forgets what is queued, not what the UART already has

bool CarrierDetect();
// The line errors gathered since the last call, then cleared; true when any.
bool GetLineErrors(uint8_t& errors);
// Holds the line in break for BreakLength x 10 ms.
void SendBreak();

}  // namespace AsyncPort
