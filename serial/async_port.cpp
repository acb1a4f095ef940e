#include "serial/async_port.h"

#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace AsyncPort {
namespace {

// ---- The hardware, as this driver programs it ------------------------------------

constexpr uint8_t McrRunning = uart::McrDtr | uart::McrRts | uart::McrOut2;
constexpr uint8_t LcrMarkParity = uart::LcrParityEnable | uart::LcrStickParity;  // odd, stuck: always 1
constexpr uint8_t LcrSpaceParity = LcrMarkParity | uart::LcrEvenParity;         // even, stuck: always 0

constexpr uint16_t MinSpeed = 110;
constexpr uint16_t MaxSpeed = 57600;
constexpr uint16_t DivisorSpeed = 19200;  // from here on the BIOS cannot set the divisor
constexpr int BiosSpeeds = 10;            // entries the exact-match search looks at

// BIOS serial service. Below the speed code its parameter byte is the LCR's
// parity, stop-bit and word-length bits, as the ROM writes them.
constexpr uint8_t BiosEvenParity = uart::LcrParityEnable | uart::LcrEvenParity;
constexpr uint8_t BiosOddParity = uart::LcrParityEnable;
constexpr uint8_t BiosTwoStopBits = uart::LcrTwoStopBits;
constexpr int16_t BiosEightDataBits = uart::LcrWordLengthMask;
constexpr uint8_t BiosSerialVector = 0x14;
constexpr uint8_t BiosInitialise = 0x00;

constexpr int16_t MaxIrq = pic::IrqCount - 1;
constexpr int16_t SlaveFirstIrq = pic::InputsPerChip;
constexpr int16_t MaxVector = 255;

// ---- Driver constants ---------------------------------------------------------------

constexpr int16_t DefaultRxLast = 4095;
constexpr int16_t DefaultTxLast = 1131;
constexpr int16_t SendWaitPeriods = 500;
constexpr uint16_t PollLimit = 65535;  // SendDirect's reads of a status register
constexpr uint32_t PeriodsPerSecond = 1024;
constexpr uint32_t LongestWait = 65536;  // periods, when the product wraps to 0
constexpr uint16_t WaitWithoutByte = 256;

// Calibration: 110 loop turns per count, two counts per millisecond of a tick.
constexpr uint32_t CalibrationTurns = 110;
constexpr int16_t CountsToLoops = 2;
// Bounds, so a stopped timer cannot hang the start-up and the result stays positive.
constexpr int16_t MaxCalibrationCount = INT16_MAX / CountsToLoops;
constexpr uint32_t TickWaitReads = 65535;
constexpr uint16_t BreakStepMs = 10;

// ---- Module state ---------------------------------------------------------------------

PortEntry portTable_[PortCount];

bool portOpen_ = false;
int16_t currentPort_ = 0;
int16_t portBase_ = 0;
int16_t portIrq_ = 0;
int16_t portVector_ = 0;
uint16_t portBaud_ = 0;
uint16_t picMaskPort_ = pic::MasterData;
uint8_t picMaskBit_ = 0;
uint16_t dataPort_ = 0, ierPort_ = 0, iirPort_ = 0, lcrPort_ = 0, mcrPort_ = 0, lsrPort_ = 0,
         msrPort_ = 0;

bool ringsHeld_ = false;
machine::FarPtr rxBuffer_ = 0;
int16_t rxLast_ = 0;
int16_t rxHead_ = 0;
int16_t rxTail_ = 0;
int16_t rxQueued_ = 0;
machine::FarPtr txBuffer_ = 0;
int16_t txLast_ = 0;
int16_t txHead_ = 0;
int16_t txTail_ = 0;

int16_t lowWater_ = 0;
int16_t highWater_ = 0;
int16_t xoffLevel_ = 0;
uint8_t lineStatus_ = 0;
uint8_t lineErrors_ = 0;
// The receiver is blocked by an overrun from the line, which costs the byte it
// came with and no more; a full ring blocks it until the program reads.
bool blockedForOneByte_ = false;

machine::FarPtr savedVector_ = 0;
uint8_t savedLcr_ = 0, savedMcr_ = 0, savedIer_ = 0, savedDll_ = 0, savedDlm_ = 0,
        savedPicMask_ = 0;
int16_t sendWaitCount_ = SendWaitPeriods;
int16_t loopsPerMs_ = 0;

bool flowOpen_ = false;
bool xoffPending_ = false;
bool xoffSent_ = false;
bool xoffReceived_ = false;

// ---- Small helpers ---------------------------------------------------------------------

int16_t Advance(int16_t index, int16_t last) { return static_cast<int16_t>(index >= last ? 0 : index + 1); }

// A ring's slot, through the segment-and-offset accessors: a far pointer
// built only to be taken apart again costs the handler and the reader a
// few instructions at every byte.
uint8_t PeekSlot(machine::FarPtr ring, int16_t index) {
    return machine::PeekB(machine::SegmentOf(ring), static_cast<uint16_t>(machine::OffsetOf(ring) + index));
}
void PokeSlot(machine::FarPtr ring, int16_t index, uint8_t value) {
    machine::PokeB(machine::SegmentOf(ring), static_cast<uint16_t>(machine::OffsetOf(ring) + index), value);
}

uint8_t In(uint16_t port) { return machine::InPort(port); }
void Out(uint16_t port, uint8_t value) { machine::OutPort(port, value); }

void CalibrateDelayOnce() {
    if (!DelayCalibrated()) CalibrateDelay();
}

void Period() { machine::BusyLoop(static_cast<uint32_t>(std::max<int16_t>(loopsPerMs_, 0))); }

void ComputeRegisters() {
    const uint16_t base = static_cast<uint16_t>(portBase_);
    dataPort_ = static_cast<uint16_t>(base + uart::RegRbr);
    ierPort_ = static_cast<uint16_t>(base + uart::RegIer);
    iirPort_ = static_cast<uint16_t>(base + uart::RegIir);
    lcrPort_ = static_cast<uint16_t>(base + uart::RegLcr);
    mcrPort_ = static_cast<uint16_t>(base + uart::RegMcr);
    lsrPort_ = static_cast<uint16_t>(base + uart::RegLsr);
    msrPort_ = static_cast<uint16_t>(base + uart::RegMsr);
}

void SendEndOfInterrupt() {
    if (portIrq_ >= SlaveFirstIrq) Out(pic::SlaveCommand, pic::NonSpecificEoi);
    Out(pic::MasterCommand, pic::NonSpecificEoi);
}

// Restarts a stopped transmitter: on this UART, enabling the THR-empty interrupt
// while THR is empty raises it at once.
inline void KickTransmit() {
    machine::InterruptGuard guard;
    const uint8_t ier = In(ierPort_);
    if (!(ier & uart::IerThrEmpty)) Out(ierPort_, ier | uart::IerThrEmpty);
}

void StopTransmitInterrupt() { Out(ierPort_, In(ierPort_) & static_cast<uint8_t>(~uart::IerThrEmpty)); }

void ClearReceiverBlocked() {
    machine::InterruptGuard guard;
    lineStatus_ &= static_cast<uint8_t>(~LineOverrun);
    blockedForOneByte_ = false;
}

void ReleaseRings() {
    if (!ringsHeld_) return;
    runtime::FreeMem(rxBuffer_, static_cast<uint16_t>(rxLast_ + 1));
    runtime::FreeMem(txBuffer_, static_cast<uint16_t>(txLast_ + 1));
    rxBuffer_ = 0;
    txBuffer_ = 0;
    ringsHeld_ = false;
}

uint32_t ReadTickCount() {
    machine::InterruptGuard guard;
    return machine::PeekL(machine::BiosDataSegment, machine::BdaTickCount);
}

// ---- Flow hooks ---------------------------------------------------------------------------

// The handshake lines forbid sending (each test reads the modem status afresh).
bool HandshakeHolds() {
    if (DsrDtrFlow && !(In(msrPort_) & uart::MsrDsr)) return true;
    if (CtsRtsFlow && !(In(msrPort_) & uart::MsrCts)) return true;
    return false;
}

// R1: XON and XOFF from the remote steer the transmitter. True when consumed.
bool FlowReceived(uint8_t b) {
    if (!XonXoffFlow) return false;
    if (b == XON) {
        xoffReceived_ = false;
        KickTransmit();
        return true;
    }
    if (b == XOFF) {
        xoffReceived_ = true;
        return true;
    }
    return false;
}

// R2: stop the remote once the ring reaches HighWater; one more XOFF at XoffLevel.
void FlowStored() {
    if (rxQueued_ < highWater_) return;
    const bool wasOpen = flowOpen_;
    if (AutoXoff && (!xoffSent_ || rxQueued_ == xoffLevel_)) {
        xoffPending_ = true;
        KickTransmit();
        flowOpen_ = false;
    }
    if (wasOpen) {
        const uint8_t lines = static_cast<uint8_t>((CtsRtsFlow ? uart::McrRts : 0) | (DsrDtrFlow ? uart::McrDtr : 0));
        if (lines != 0) {
            Out(mcrPort_, In(mcrPort_) & static_cast<uint8_t>(~lines));
            flowOpen_ = false;
        }
    }
}

// T1: a pending XOFF goes out before anything else, even while XOFF holds us.
// True when it acted.
bool FlowTransmitFirst() {
    if (!xoffPending_) return false;
    if (HandshakeHolds()) {
        StopTransmitInterrupt();
        return true;
    }
    Out(dataPort_, XOFF);
    xoffPending_ = false;
    xoffSent_ = true;
    return true;
}

// T2: the transmitter is held; the byte stays queued. True when held.
bool FlowTransmitHeld() {
    if (xoffReceived_) {
        StopTransmitInterrupt();
        return true;
    }
    const uint8_t msr = In(msrPort_);
    if ((DsrDtrFlow && !(msr & uart::MsrDsr)) || (CtsRtsFlow && !(msr & uart::MsrCts))) {
        StopTransmitInterrupt();
        return true;
    }
    return false;
}

// P1: resume the remote once the program has read the ring down to LowWater.
void FlowTaken() {
    if (!portOpen_ || flowOpen_ || rxQueued_ > lowWater_) return;
    {
        // An XOFF that never went out stopped nobody: it is cancelled, so it
        // cannot reach the remote after the resume with no XON to follow.
        machine::InterruptGuard guard;
        xoffPending_ = false;
    }
    if (xoffSent_) {
        SendByte(XON);
        machine::InterruptGuard guard;
        xoffSent_ = false;
    }
    if (CtsRtsFlow) {
        machine::InterruptGuard guard;
        Out(mcrPort_, In(mcrPort_) | uart::McrRts);
    }
    if (DsrDtrFlow) {
        machine::InterruptGuard guard;
        Out(mcrPort_, In(mcrPort_) | uart::McrDtr);
    }
    machine::InterruptGuard guard;
    flowOpen_ = true;
}

// ---- Interrupt cases ------------------------------------------------------------------------

void ServeReceivedData() {
    KickTransmit();
    const uint8_t b = In(dataPort_);
    if (FlowReceived(b)) return;
    if (lineStatus_ & LineOverrun) {
        // Blocked: the byte is lost. After an overrun the next one is received
        // again; after a full ring only once the program reads.
        if (blockedForOneByte_) {
            blockedForOneByte_ = false;
            lineStatus_ &= static_cast<uint8_t>(~LineOverrun);
        }
        return;
    }
    const int16_t next = Advance(rxHead_, rxLast_);
    if (next == rxTail_) {
        lineStatus_ |= LineOverrun;
        blockedForOneByte_ = false;
        return;
    }
    PokeSlot(rxBuffer_, rxHead_, b);
    rxHead_ = next;
    ++rxQueued_;
    FlowStored();
}

void ServeTransmitEmpty() {
    if (FlowTransmitFirst()) return;
    if (txTail_ == txHead_) {
        StopTransmitInterrupt();
        return;
    }
    if (FlowTransmitHeld()) return;
    Out(dataPort_, PeekSlot(txBuffer_, txTail_));
    txTail_ = Advance(txTail_, txLast_);
}

// A status without the overrun bit also ends a blocked receiver.
void ServeLineStatus() {
    const uint8_t status = In(lsrPort_) & uart::LsrErrorMask;
    lineStatus_ = status;
    lineErrors_ |= status;
    blockedForOneByte_ = (status & LineOverrun) != 0;
}

void ServeModemStatus() {
    In(msrPort_);
    KickTransmit();  // a changed handshake line may allow sending again
}

// ---- Opening ------------------------------------------------------------------------------------

void EnableOnPort() {
    machine::InterruptGuard guard;
    Out(lcrPort_, In(lcrPort_) & static_cast<uint8_t>(~uart::LcrDlab));
    // Enables left on by whoever had the UART before go first: the THR-empty
    // interrupt must be switched on afresh below, or KickTransmit would find it
    // on, never raise it, and the transmitter would never start.
    Out(ierPort_, 0);
    // Stale conditions from before the opening: none may survive as an interrupt.
    // A byte waiting in the receive buffer is the far end's and is kept: it
    // raises its interrupt once the enables are on.
    In(lsrPort_);
    In(iirPort_);
    In(msrPort_);
    Out(picMaskPort_, In(picMaskPort_) & static_cast<uint8_t>(~picMaskBit_));
    Out(mcrPort_, In(mcrPort_) | McrRunning);
    Out(ierPort_, uart::IerMask);
    SendEndOfInterrupt();
}

void ProgramLine(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits) {
    baud = std::clamp(baud, MinSpeed, MaxSpeed);
    uint8_t code = SpeedTable[SpeedCount - 1].Code;
    for (int i = 0; i < BiosSpeeds; ++i) {
        if (SpeedTable[i].Speed == baud) {
            code = SpeedTable[i].Code;
            break;
        }
    }
    const char p = (parity >= 'a' && parity <= 'z') ? static_cast<char>(parity - 'a' + 'A') : parity;
    if (p == 'E') code = static_cast<uint8_t>(code + BiosEvenParity);
    if (p == 'O') code = static_cast<uint8_t>(code + BiosOddParity);
    int16_t d = static_cast<int16_t>(dataBits - uart::LcrWordLengthBase);
    if (d < 0 || d > BiosEightDataBits) d = BiosEightDataBits;
    code |= static_cast<uint8_t>(d);
    // Anything but 2 is one stop bit, for the BIOS code and for mark/space alike.
    const bool twoStop = stopBits == 2;
    if (twoStop) code |= BiosTwoStopBits;

    machine::Registers regs;
    regs.set_ah(BiosInitialise);
    regs.set_al(code);
    regs.dx = static_cast<uint16_t>(port - 1);
    machine::Intr(BiosSerialVector, regs);

    if (baud >= DivisorSpeed) {
        Out(lcrPort_, In(lcrPort_) | uart::LcrDlab);
        Out(dataPort_, static_cast<uint8_t>(uart::BaudBase / baud));
        Out(ierPort_, 0);
        Out(lcrPort_, In(lcrPort_) & static_cast<uint8_t>(~uart::LcrDlab));
    }
    if (p == 'M' || p == 'S') {
        const uint8_t stop = twoStop ? uart::LcrTwoStopBits : 0;
        Out(lcrPort_, static_cast<uint8_t>(stop | d | (p == 'M' ? LcrMarkParity : LcrSpaceParity)));
    }
    flowOpen_ = true;
    EnableOnPort();
}

}  // namespace

// ---- Settings and read-only state -------------------------------------------------------------

bool CtsRtsFlow = false;
bool DsrDtrFlow = false;
bool XonXoffFlow = true;
bool AutoXoff = true;
bool IgnoreCarrier = false;
int16_t BreakLength = DefaultBreakLength;

const bool& PortOpen = portOpen_;
const int16_t& LowWater = lowWater_;
const int16_t& HighWater = highWater_;
const int16_t& XoffLevel = xoffLevel_;
const int16_t& LoopsPerMs = loopsPerMs_;
const int16_t& RxQueued = rxQueued_;
const uint8_t& LineStatus = lineStatus_;
const bool& FlowOpen = flowOpen_;
const bool& XoffPending = xoffPending_;
const bool& XoffSent = xoffSent_;
const bool& XoffReceived = xoffReceived_;

PortEntry PortTable(int16_t port) {
    if (port < 1 || port > PortCount) return PortEntry{0, 0, 0};
    return portTable_[port - 1];
}

bool RingsHeld() { return ringsHeld_; }

// ---- Operations ---------------------------------------------------------------------------------

void AsyncInit() {
    CtsRtsFlow = false;
    DsrDtrFlow = false;
    XonXoffFlow = true;
    AutoXoff = true;
    IgnoreCarrier = false;
    BreakLength = DefaultBreakLength;
    // Module start: whatever a previous run of the machine left is forgotten.
    portOpen_ = false;
    ringsHeld_ = false;
    rxBuffer_ = 0;
    txBuffer_ = 0;
    rxHead_ = rxTail_ = rxQueued_ = txHead_ = txTail_ = 0;
    lineStatus_ = lineErrors_ = 0;
    blockedForOneByte_ = false;
    flowOpen_ = xoffPending_ = xoffSent_ = xoffReceived_ = false;
    loopsPerMs_ = 0;
    std::copy(std::begin(DefaultPortTable), std::end(DefaultPortTable), portTable_);
}

void InitBuffers(int16_t rxSize, int16_t txSize, int16_t highWater, int16_t xoffLevel,
                 int16_t lowWater) {
    ReleaseRings();  // never leak rings held by a caller that skipped ShutdownPort
    portOpen_ = false;
    flowOpen_ = xoffPending_ = xoffSent_ = xoffReceived_ = false;
    rxQueued_ = rxHead_ = rxTail_ = txHead_ = txTail_ = 0;
    lineStatus_ = 0;
    lineErrors_ = 0;
    blockedForOneByte_ = false;
    sendWaitCount_ = SendWaitPeriods;

    rxLast_ = rxSize > 0 ? static_cast<int16_t>(rxSize - 1) : DefaultRxLast;
    txLast_ = txSize > 0 ? static_cast<int16_t>(txSize - 1) : DefaultTxLast;

    const int16_t quarter = static_cast<int16_t>(rxLast_ / 4);
    lowWater_ = lowWater > 0 ? lowWater : quarter;
    highWater_ = highWater > 0 ? highWater : static_cast<int16_t>(quarter * 3);
    xoffLevel_ = xoffLevel > 0 ? xoffLevel : static_cast<int16_t>((rxLast_ / 10) * 9);

    rxBuffer_ = runtime::GetMem(static_cast<uint16_t>(rxLast_ + 1));
    txBuffer_ = runtime::GetMem(static_cast<uint16_t>(txLast_ + 1));
    ringsHeld_ = true;

    std::copy(std::begin(DefaultPortTable), std::end(DefaultPortTable), portTable_);
    // The delay loop is measured (one to two timer ticks) before its first
    // use, not here: an opening never waits on the tick, and the machine's
    // speed, which a run never changes, is measured at most once.
}

void CalibrateDelay() { CalibrateDelayUnless(nullptr); }

bool CalibrateDelayUnless(bool (*interrupted)()) {
    uint32_t mark = ReadTickCount();
    for (uint32_t reads = 0; reads < TickWaitReads; ++reads) {
        // Until a tick begins nothing has been measured: giving up loses nothing.
        if (interrupted != nullptr && interrupted()) return false;
        const uint32_t now = ReadTickCount();
        if (now != mark) {
            mark = now;
            break;
        }
    }
    int16_t count = 0;
    do {
        machine::BusyLoop(CalibrationTurns);
        ++count;
    } while (ReadTickCount() == mark && count < MaxCalibrationCount);
    loopsPerMs_ = static_cast<int16_t>(count * CountsToLoops);
    return true;
}

bool DelayCalibrated() { return loopsPerMs_ > 0; }

void SetPortAddress(int16_t port, int16_t base, int16_t irq, int16_t vector) {
    if (port < 1 || port > PortCount) return;
    const PortEntry& defaults = DefaultPortTable[port - 1];
    PortEntry& entry = portTable_[port - 1];
    entry.Base = base == -1 ? defaults.Base : base;
    entry.Irq = irq == -1 ? defaults.Irq : irq;
    entry.Vector = vector == -1 ? defaults.Vector : vector;
    machine::PokeW(machine::BiosDataSegment, static_cast<uint16_t>(machine::BdaComTable + 2 * (port - 1)),
                   static_cast<uint16_t>(entry.Base));
}

bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits) {
    port = std::clamp<int16_t>(port, 1, PortCount);
    const PortEntry entry = portTable_[port - 1];
    // No mask bit exists for such an IRQ and no vector slot for such a vector;
    // without rings the handler would have nowhere to put a byte. Refused before
    // anything changes, an open port included.
    const bool usable = entry.Irq >= 0 && entry.Irq <= MaxIrq && entry.Vector >= 0 &&
                        entry.Vector <= MaxVector && ringsHeld_;
    if (!usable && portOpen_) return false;
    if (portOpen_) ClosePort(false);
    currentPort_ = port;
    portBase_ = entry.Base;
    portIrq_ = entry.Irq;
    portVector_ = entry.Vector;
    ComputeRegisters();
    // Refused like a port where nothing answers: polled sends and the carrier
    // test now look at the port asked for, never at the one closed before.
    if (!usable) return false;

    if (In(iirPort_) & uart::IirUnused) return false;

    {
        machine::InterruptGuard guard;
        if (portIrq_ < SlaveFirstIrq) {
            picMaskPort_ = pic::MasterData;
            picMaskBit_ = static_cast<uint8_t>(1u << portIrq_);
        } else {
            picMaskPort_ = pic::SlaveData;
            picMaskBit_ = static_cast<uint8_t>(1u << (portIrq_ - SlaveFirstIrq));
        }
        savedPicMask_ = In(picMaskPort_);
        Out(picMaskPort_, savedPicMask_ | picMaskBit_);

        savedLcr_ = In(lcrPort_);
        savedMcr_ = In(mcrPort_);
        savedIer_ = In(ierPort_);
        Out(lcrPort_, uart::LcrDlab);
        savedDll_ = In(dataPort_);
        savedDlm_ = In(ierPort_);

        const uint8_t vector = static_cast<uint8_t>(portVector_);
        savedVector_ = machine::GetVector(vector);
        machine::SetVector(vector, machine::RegisterHandler(PortInterrupt));
    }

    ProgramLine(port, baud, parity, dataBits, stopBits);
    portBaud_ = baud;
    portOpen_ = true;
    return true;
}

void ClosePort(bool dropDtr) {
    if (!portOpen_) return;
    {
        machine::InterruptGuard guard;
        Out(picMaskPort_, savedPicMask_);
        Out(lcrPort_, uart::LcrDlab);
        Out(dataPort_, savedDll_);
        Out(ierPort_, savedDlm_);
        Out(lcrPort_, savedLcr_ & static_cast<uint8_t>(~uart::LcrDlab));
        Out(ierPort_, savedIer_);
        Out(lcrPort_, savedLcr_);
        Out(mcrPort_, dropDtr ? (savedMcr_ & static_cast<uint8_t>(~uart::McrDtr)) : (savedMcr_ | uart::McrDtr));
        machine::SetVector(static_cast<uint8_t>(portVector_), savedVector_);
    }
    portOpen_ = false;
    xoffSent_ = false;
    flowOpen_ = false;
}

void ShutdownPort() {
    if (portOpen_) ClosePort(false);
    ReleaseRings();
}

void EnablePortInterrupts() {
    if (portOpen_) EnableOnPort();
}

void PortInterrupt() {
    // Other interrupts (the timer's above all) are served meanwhile; ours cannot
    // come back before the end of interrupt below.
    machine::EnableInterrupts();
    for (;;) {
        const uint8_t iir = In(iirPort_);
        if (iir & uart::IirNoInterrupt) break;
        switch (iir & uart::IirIdMask) {
        case uart::IirReceivedData: ServeReceivedData(); break;
        case uart::IirThrEmpty: ServeTransmitEmpty(); break;
        case uart::IirLineStatus: ServeLineStatus(); break;
        case uart::IirModemStatus: ServeModemStatus(); break;
        }
    }
    SendEndOfInterrupt();
}

UnreadBytes TakeUnread() {
    UnreadBytes unread;
    if (!portOpen_) return unread;
    machine::InterruptGuard guard;
    unread.Port = currentPort_;
    unread.Base = portBase_;
    unread.Baud = portBaud_;
    unread.XoffSent = xoffSent_;
    for (int16_t i = rxTail_; i != rxHead_; i = Advance(i, rxLast_)) {
        unread.Bytes.push_back(static_cast<char>(PeekSlot(rxBuffer_, i)));
    }
    rxTail_ = rxHead_;
    rxQueued_ = 0;
    return unread;
}

void PutBackUnread(const UnreadBytes& unread) {
    if (!portOpen_ || unread.Bytes.empty() || unread.Port != currentPort_ ||
        unread.Base != portBase_ || unread.Baud != portBaud_) {
        return;
    }
    // The free slots lie behind the tail: the old bytes go there, oldest
    // first, so what arrived since the opening still follows them.
    machine::InterruptGuard guard;
    const size_t room = static_cast<size_t>(rxLast_ - rxQueued_);
    const size_t count = std::min(room, unread.Bytes.size());
    const size_t first = unread.Bytes.size() - count;
    for (size_t i = unread.Bytes.size(); i > first; --i) {
        rxTail_ = rxTail_ == 0 ? rxLast_ : static_cast<int16_t>(rxTail_ - 1);
        PokeSlot(rxBuffer_, rxTail_, static_cast<uint8_t>(unread.Bytes[i - 1]));
        ++rxQueued_;
    }
    if (unread.XoffSent) {
        // The reopening forgot the XOFF; the remote still waits for its XON.
        xoffSent_ = true;
        flowOpen_ = false;
    }
}

void SendByte(uint8_t b) {
    if (!ringsHeld_) return;
    const int16_t next = Advance(txHead_, txLast_);
    if (next == txTail_) {
        // The handler makes room as the line takes bytes: the wait ends then,
        // or after as many delay periods as the loop would have turned.
        CalibrateDelayOnce();
        const machine::Nanos periods = static_cast<machine::Nanos>(std::max<int16_t>(sendWaitCount_, 0)) *
                                       std::max<int16_t>(loopsPerMs_, 0) * machine::BusyIterationCost;
        machine::WaitFor([next] { return txTail_ != next; }, machine::Now() + periods);
        if (txTail_ == next) {
            if (portOpen_) KickTransmit();
            return;
        }
    }
    PokeSlot(txBuffer_, txHead_, b);
    txHead_ = next;  // the byte is in place before the handler can see it
    if (portOpen_) KickTransmit();  // a closed port is no longer ours to program
}

void SendDirect(uint8_t b) {
    {
        machine::InterruptGuard guard;
        Out(mcrPort_, In(mcrPort_) | McrRunning);
    }
    auto waitFor = [](uint16_t port, uint8_t bit) {
        for (uint16_t reads = 0; reads < PollLimit; ++reads) {
            if (In(port) & bit) return true;
        }
        return false;
    };
    if (DsrDtrFlow && !waitFor(msrPort_, uart::MsrDsr)) return;
    if (CtsRtsFlow && !waitFor(msrPort_, uart::MsrCts)) return;
    if (!waitFor(lsrPort_, uart::LsrThrEmpty)) return;
    Out(dataPort_, b);
}

bool ReadByte(uint8_t& b) {
    if (rxTail_ == rxHead_) {
        b = 0;
        ClearReceiverBlocked();
        return false;
    }
    b = PeekSlot(rxBuffer_, rxTail_);
    rxTail_ = Advance(rxTail_, rxLast_);
    {
        machine::InterruptGuard guard;
        --rxQueued_;
    }
    ClearReceiverBlocked();
    FlowTaken();
    // A byte taken is work, even one that shows nothing (part of an escape
    // sequence): a loop that polls the keyboard between bytes must not go to
    // sleep with the ring still full while the far end waits for our XON.
    machine::NoteActivity();
    // Room in the ring again: a line with no speed of its own may fill it.
    machine::NoteInputTaken();
    return true;
}

void ReadByteTimeout(int16_t seconds, uint16_t& w) {
    if (rxTail_ == rxHead_) {
        uint32_t periods = static_cast<uint16_t>(seconds * PeriodsPerSecond);
        if (periods == 0) periods = LongestWait;
        CalibrateDelayOnce();
        bool arrived = false;
        for (uint32_t waited = 0; waited < periods && !arrived; ++waited) {
            Period();
            arrived = rxTail_ != rxHead_;
        }
        if (!arrived) {
            w = WaitWithoutByte;
            ClearReceiverBlocked();
            return;
        }
    }
    uint8_t b = 0;
    ReadByte(b);
    w = b;
}

bool CharReady() { return rxHead_ != rxTail_; }

bool TransmitEmpty() { return txHead_ == txTail_; }

int16_t TransmitRoom() {
    if (!ringsHeld_) return 0;
    const int queued = txHead_ >= txTail_ ? txHead_ - txTail_ : txHead_ + txLast_ + 1 - txTail_;
    return static_cast<int16_t>(txLast_ - queued);
}

void PurgeTransmit() {
    machine::InterruptGuard guard;
    txHead_ = txTail_;
}

bool CarrierDetect() {
    if (In(msrPort_) & uart::MsrDcd) return true;
    return IgnoreCarrier;
}

bool GetLineErrors(uint8_t& errors) {
    {
        machine::InterruptGuard guard;
        errors = lineErrors_;
        lineErrors_ = 0;
    }
    return errors != 0;
}

void SendBreak() {
    const uint8_t lcr = In(lcrPort_);
    Out(lcrPort_, static_cast<uint8_t>((lcr & static_cast<uint8_t>(~uart::LcrDlab)) | uart::LcrBreak));
    machine::Delay(static_cast<uint16_t>(BreakLength * BreakStepMs));
    Out(lcrPort_, lcr);
}

}  // namespace AsyncPort
