// What a COM port is wired to, as the UART sees it. A backend is the far side of
// one UART: it hands the UART received bytes one at a time, takes the bytes the
// UART has finished sending, and carries the modem-control and modem-status
// lines. The backends themselves live in platform/line/.
//
// Error contract: no call here throws or exits. Host failures (a closed socket,
// an unplugged device) show as carrier loss and are retried where that makes
// sense; bytes written while the far end is gone are dropped there.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace line {

// The kinds of line a user can wire to a port (the LINE syntax of each is in
// platform/line/codecs/line_syntax.h).
enum class LineKind { None, Modem, Loopback, Pty, Tty, Tcp, Telnet, Rfc2217, Ssh, Listen, Exec };

enum class Parity { None, Odd, Even, Mark, Space };

// The line format the UART is programmed with (from its divisor and LCR).
struct LineSettings {
    uint32_t bitsPerSecond = 1200;  // 115200 / divisor
    int dataBits = 8;               // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;               // 1 or 2 (1.5 for five data bits counts as 2)
    bool operator==(const LineSettings&) const = default;
};

struct ModemStatus {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    // The UART compares the status at every instruction boundary: the four
    // lines at once, as one word.
    bool operator==(const ModemStatus& other) const {
        return std::bit_cast<uint32_t>(*this) == std::bit_cast<uint32_t>(other);
    }
};
static_assert(sizeof(ModemStatus) == sizeof(uint32_t), "ModemStatus compares as one word");

struct Backend {
    virtual ~Backend() = default;

    // Received data: the UART looks at the next byte and takes it only when its
    // receiver is free, so bytes wait here, never in the UART. The UART asks
    // HasInput and Status whenever the machine works out its next event (at
    // every instruction boundary), so both answer from what the backend already
    // holds and never make a system call; nothing need tell the UART of a change.
    virtual bool HasInput() = 0;
    virtual uint8_t TakeInput() = 0;  // only when HasInput(); 0 otherwise
    // How many received bytes wait here. What the host reads has crossed the
    // far end's wire already, and the UART dates a burst back by its time on
    // it. A backend that cannot tell says 1 while any wait: nothing dated back.
    virtual size_t InputWaiting() { return HasInput() ? 1 : 0; }
    // Set by a backend whose bytes InputWaiting counts stay until TakeInput
    // takes them: nothing else drops them or hides them from HasInput. The
    // UART then counts down what it was told rather than asking again at
    // every boundary, and asks only once they are gone.
    bool keepsInput = false;
    // The receiver errors (LSR bits 1-4: overrun, parity, framing, break) that
    // came with the byte TakeInput just gave, for backends that learn of them.
    virtual uint8_t TakeLineErrors() { return 0; }

    // A byte the UART has finished sending.
    virtual void Output(uint8_t byte) = 0;
    // Whether Output would be taken now rather than held or dropped: false
    // while the backend's send queue is full (the far end takes no more). A
    // free-paced UART holds its transmitter meanwhile. Asked at every
    // boundary, so answered from what the backend holds, without a system call.
    virtual bool CanOutput() { return true; }

    // Modem control from the UART's MCR (after the loopback switch).
    virtual void SetModemControl(bool dtr, bool rts) = 0;
    // Modem status lines, as last learnt (a device's are polled on a timer).
    virtual ModemStatus Status() = 0;
    virtual void SetBreak(bool on) = 0;
    virtual void ApplySettings(const LineSettings& settings) = 0;

    // A one-line description for messages and the trace ("exec:cat", "/dev/ttyUSB0").
    // A pty describes its far end ("pty:/dev/pts/3"), a listener its real port.
    virtual std::string Describe() const = 0;
    // The host path a user opens to reach this line (a pty's far end), else empty.
    // The host prints it before the screen starts: "COM1: far end is /dev/pts/3".
    virtual std::string FarEnd() const { return {}; }
    // Why the line last failed to connect or lost its connection, in the
    // words of whatever refused it ("ssh: bob@host: Access denied"); empty
    // while nothing has failed. A new connection clears it.
    virtual std::string Failure() const { return {}; }

    // What the user wired to the port (LineKind::None: no UART there at all).
    virtual LineKind Kind() const = 0;

    // Set by whoever wires the backend to a port: the COM number (1..4) that
    // names it in the line trace.
    int com = 0;
};

inline bool IsNone(const Backend& backend) { return backend.Kind() == LineKind::None; }

}  // namespace line
