// INS8250A / NS16450 UART model (the register map is in uart8250.h).
#include "platform/devices/uart.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "platform/devices/pic.h"
#include "platform/machine/machine.h"

namespace uart {
namespace {

using machine::Nanos;

constexpr uint16_t PowerOnDivisor = 12;  // 9600 bit/s
constexpr uint8_t PowerOnLcr = 0x03;     // 8 data bits, no parity, 1 stop bit
constexpr uint32_t ZeroDivisor = 65536;  // a latch of 0 divides by 65536
constexpr int StartBits = 1;
constexpr int HalvesPerBit = 2;
// At free pace the receiver runs at most this many characters ahead of the
// program taking them from its ring (every ring the driver makes is larger),
// and is let go again whenever the program waits: the ring never overruns
// because the line is fast.
constexpr int FreeReceiveAhead = 32;

Pace pace_ = Pace::Line;

constexpr int DataBits(uint8_t lcr) { return LcrWordLengthBase + (lcr & LcrWordLengthMask); }
constexpr uint32_t Divisor(uint16_t latch) { return latch == 0 ? ZeroDivisor : latch; }

// Counted in half bits so that 1.5 stop bits come out exact.
constexpr Nanos CharacterTimeOf(uint8_t lcr, uint16_t latch) {
    const int data = DataBits(lcr);
    const int parity = (lcr & LcrParityEnable) ? 1 : 0;
    int stopHalves = HalvesPerBit;
    if (lcr & LcrTwoStopBits) stopHalves = data == LcrWordLengthBase ? 3 : 2 * HalvesPerBit;
    const int halves = HalvesPerBit * (StartBits + data + parity) + stopHalves;
    return static_cast<Nanos>(halves) * Divisor(latch) * machine::Second / (HalvesPerBit * BaudBase);
}

struct Unit final : machine::IoDevice, machine::TimedDevice {
    bool installed = false;
    int com = 0;
    uint16_t base = 0;
    int irq = -1;
    std::unique_ptr<line::Backend> backend;

    uint8_t rbr = 0;
    uint8_t thr = 0;
    uint8_t tsr = 0;        // transmitter shift register
    uint8_t ier = 0;
    uint8_t lcr = PowerOnLcr;
    uint8_t mcr = 0;
    uint8_t lsrErrors = 0;  // OE, PE, FE, BI until LSR is read
    uint8_t msr = 0;
    uint8_t scr = 0;
    uint16_t divisor = PowerOnDivisor;
    // Timed once a character: worked out again only when LCR, the divisor or the pace changes.
    Nanos characterTime = CharacterTimeOf(PowerOnLcr, PowerOnDivisor);

    // The interrupt conditions that hold, each in the IER bit that enables it
    // (RBR full, THR empty, LSR errors, MSR deltas): the line follows from one AND.
    uint8_t conditions = 0;
    bool thrFull = false;
    bool shifting = false;
    bool spoiled = false;      // the character shifting met a break: it never reaches the line
    bool driving = false;  // what this unit last put on its IRQ line (counted in drivers_)
    bool held = false;  // the receiver leaves the line to someone else
    bool free = false;  // free pace: no character time, both ways

    // Free pace: characters the receiver may still take before the program
    // takes some from its ring or waits, and the counts it last saw of both.
    int receiveCredit = FreeReceiveAhead;
    uint64_t takenSeen = 0;
    uint64_t waitsSeen = 0;

    Nanos txDoneAt = 0;  // the character in the shift register is on the line
    Nanos rxFreeAt = 0;  // the next character may arrive
    bool rxBacklog = false;  // a character was already waiting when RBR was read
    bool hasReceived = false;  // rxFreeAt follows a character, not the power-up
    // Bytes a backend that keepsInput is known to hold (the relay may take
    // some while the receiver is held, so holding forgets them).
    size_t inputKnown = 0;
    std::deque<uint8_t> looped;  // sent in loopback mode, not yet received

    // What the backend was last told, and the status it last showed.
    bool drivenDtr = false;
    bool drivenRts = false;
    bool drivenBreak = false;
    bool settingsKnown = false;
    line::LineSettings applied;
    line::ModemStatus seen;

    uint8_t Read(uint16_t port) override;
    void Write(uint16_t port, uint8_t value) override;
    Nanos NextEvent() override;
    void RunDue() override;
    bool Unbatched() const override { return free; }
};

// Never destroyed: a backend releases host resources through the machine, whose
// own state may already be gone when static objects are torn down.
std::array<Unit, MaxUnits>& units_ = *new std::array<Unit, MaxUnits>;

Unit* UnitOf(int com) {
    if (com < 1 || com > MaxUnits) return nullptr;
    Unit& unit = units_[com - 1];
    return unit.installed ? &unit : nullptr;
}

bool Loopback(const Unit& u) { return (u.mcr & McrLoop) != 0; }
bool DataReady(const Unit& u) { return (u.conditions & IerReceivedData) != 0; }
void SetCondition(Unit& u, uint8_t condition, bool holds) {
    if (holds) u.conditions |= condition;
    else u.conditions &= static_cast<uint8_t>(~condition);
}
bool Dlab(const Unit& u) { return (u.lcr & LcrDlab) != 0; }
// OUT2 drives the PC's interrupt gate; in loopback the output pins go inactive.
bool Gated(const Unit& u) { return (u.mcr & (McrOut2 | McrLoop)) == McrOut2; }

// None at free pace.
void RetimeCharacter(Unit& u) { u.characterTime = u.free ? 0 : CharacterTimeOf(u.lcr, u.divisor); }
Nanos CharacterTime(const Unit& u) { return u.characterTime; }

line::LineSettings SettingsOf(const Unit& u) {
    line::LineSettings s;
    s.bitsPerSecond = BaudBase / Divisor(u.divisor);
    s.dataBits = DataBits(u.lcr);
    const bool even = (u.lcr & LcrEvenParity) != 0;
    if (!(u.lcr & LcrParityEnable)) s.parity = line::Parity::None;
    else if (u.lcr & LcrStickParity) s.parity = even ? line::Parity::Space : line::Parity::Mark;
    else s.parity = even ? line::Parity::Even : line::Parity::Odd;
    s.stopBits = (u.lcr & LcrTwoStopBits) ? 2 : 1;
    return s;
}

// ---- The interrupt logic: the one place that derives IIR and drives the line ----

// How many installed units drive each IRQ line: the line is high while any does.
std::array<uint8_t, pic::IrqCount> drivers_{};

bool OnALine(int irq) { return irq >= 0 && irq < pic::IrqCount; }

void DriveIrqLine(int irq) {
    if (OnALine(irq)) pic::SetIrqLine(irq, drivers_[irq] > 0);
}

// What IIR shows for a set of enabled conditions: the one of highest priority.
constexpr uint8_t IdentificationOf(uint8_t enabled) {
    if (enabled & IerLineStatus) return IirLineStatus;
    if (enabled & IerReceivedData) return IirReceivedData;
    if (enabled & IerThrEmpty) return IirThrEmpty;
    if (enabled & IerModemStatus) return IirModemStatus;
    return IirNoInterrupt;
}
// Looked up in one load at every IIR read (three a character at full flow).
constexpr std::array<uint8_t, IerMask + 1> Identifications = [] {
    std::array<uint8_t, IerMask + 1> table{};
    for (size_t enabled = 0; enabled < table.size(); ++enabled) {
        table[enabled] = IdentificationOf(static_cast<uint8_t>(enabled));
    }
    return table;
}();

uint8_t Identification(const Unit& u) { return Identifications[u.conditions & u.ier]; }

// Called after every change of a condition, IER or MCR; IIR is worked out
// only when it is read.
void UpdateInterrupt(Unit& u) {
    // The line is the OR of the units on it: unchanged while this one's share is.
    const bool driving = (u.conditions & u.ier) != 0 && Gated(u);
    if (driving == u.driving) return;
    u.driving = driving;
    if (!OnALine(u.irq)) return;
    if (driving) {
        ++drivers_[u.irq];
        // Raised by one unit, the line is high whatever the others drive.
        pic::SetIrqLine(u.irq, true);
    } else {
        --drivers_[u.irq];
        DriveIrqLine(u.irq);
    }
}

// ---- Lines to and from the backend ---------------------------------------------------

std::vector<Observer> observers_;
// The observers' byte functions alone, none null: every byte on every line calls them.
std::vector<void (*)(int, Direction, uint8_t)> byteObservers_;

void NotifyByte(int com, Direction direction, uint8_t byte) {
    for (auto* const heard : byteObservers_) heard(com, direction, byte);
}

void TraceLine(const Unit& u, const char* on, const char* off, bool state) {
    for (const Observer& o : observers_) {
        if (o.modemLines != nullptr) o.modemLines(u.com, state ? on : off);
    }
}

void DriveOutputs(Unit& u) {
    const bool loop = Loopback(u);
    const bool dtr = !loop && (u.mcr & McrDtr) != 0;
    // While the relay reads the line for an external program, that program is
    // the receiver: the far end hears RTS up, whatever the driver left it at.
    const bool rts = !loop && ((u.mcr & McrRts) != 0 || u.held);
    if (dtr != u.drivenDtr || rts != u.drivenRts) {
        if (dtr != u.drivenDtr) TraceLine(u, "DTR on", "DTR off", dtr);
        if (rts != u.drivenRts) TraceLine(u, "RTS on", "RTS off", rts);
        u.drivenDtr = dtr;
        u.drivenRts = rts;
        u.backend->SetModemControl(dtr, rts);
    }
    const bool brk = !loop && (u.lcr & LcrBreak) != 0;
    if (brk != u.drivenBreak) {
        TraceLine(u, "BREAK on", "BREAK off", brk);
        u.drivenBreak = brk;
        if (brk && u.shifting) u.spoiled = true;
        u.backend->SetBreak(brk);
    }
}

void ApplySettings(Unit& u) {
    const line::LineSettings settings = SettingsOf(u);
    if (u.settingsKnown && settings == u.applied) return;
    u.settingsKnown = true;
    u.applied = settings;
    u.backend->ApplySettings(settings);
}

uint8_t LinesOf(const line::ModemStatus& s) {
    return static_cast<uint8_t>((s.cts ? MsrCts : 0) | (s.dsr ? MsrDsr : 0) | (s.ri ? MsrRi : 0) |
                                (s.dcd ? MsrDcd : 0));
}

// In loopback the modem-control outputs feed the status inputs.
uint8_t LoopedLines(const Unit& u) {
    return static_cast<uint8_t>(((u.mcr & McrRts) ? MsrCts : 0) | ((u.mcr & McrDtr) ? MsrDsr : 0) |
                                ((u.mcr & McrOut1) ? MsrRi : 0) | ((u.mcr & McrOut2) ? MsrDcd : 0));
}

void RefreshModemStatus(Unit& u) {
    uint8_t lines;
    if (Loopback(u)) {
        lines = LoopedLines(u);
    } else {
        u.seen = u.backend->Status();
        lines = LinesOf(u.seen);
    }
    const uint8_t old = u.msr & MsrLineMask;
    const uint8_t changed = old ^ lines;
    if (changed == 0) return;
    uint8_t deltas = 0;
    if (changed & MsrCts) deltas |= MsrDeltaCts;
    if (changed & MsrDsr) deltas |= MsrDeltaDsr;
    if (changed & MsrDcd) deltas |= MsrDeltaDcd;
    if ((old & MsrRi) && !(lines & MsrRi)) deltas |= MsrTrailingRi;
    u.msr = static_cast<uint8_t>((u.msr & MsrDeltaMask) | deltas | lines);
    SetCondition(u, IerModemStatus, (u.msr & MsrDeltaMask) != 0);
    if (changed & MsrCts) TraceLine(u, "CTS on", "CTS off", lines & MsrCts);
    if (changed & MsrDsr) TraceLine(u, "DSR on", "DSR off", lines & MsrDsr);
    if (changed & MsrRi) TraceLine(u, "RI on", "RI off", lines & MsrRi);
    if (changed & MsrDcd) TraceLine(u, "DCD on", "DCD off", lines & MsrDcd);
}

bool StatusChanged(Unit& u) { return !Loopback(u) && u.backend->Status() != u.seen; }

[[gnu::noinline]] bool AskForInput(Unit& u) {
    if (Loopback(u)) return !u.looped.empty();
    if (u.held) return false;
    if (!u.backend->keepsInput) return u.backend->HasInput();
    u.inputKnown = u.backend->InputWaiting();
    return u.inputKnown > 0;
}

// Asked at every boundary: bytes already counted answer without a call.
bool HasInput(Unit& u) { return (u.inputKnown > 0 && !u.held && !Loopback(u)) || AskForInput(u); }

size_t Waiting(Unit& u) { return Loopback(u) ? u.looped.size() : u.backend->InputWaiting(); }

// ---- Free pace -------------------------------------------------------------------------

// The character in the shift register may leave: at line pace when its time
// is up; at free pace as soon as the backend can take it, so a full socket or
// pipe holds the transmitter (THR stays full) and nothing is dropped.
bool ShiftDone(Unit& u, Nanos now) {
    if (u.txDoneAt > now) return false;
    return !u.free || Loopback(u) || u.backend->CanOutput();
}

// At free pace the receiver follows the program: one more character for each
// it took from its ring, and a full allowance again whenever it waits.
bool MayReceive(Unit& u) {
    const uint64_t taken = machine::InputTakenCount();
    const uint64_t waits = machine::ProgramWaitCount();
    if (waits != u.waitsSeen) {
        u.receiveCredit = FreeReceiveAhead;
    } else if (taken != u.takenSeen) {
        u.receiveCredit = static_cast<int>(
            std::min<uint64_t>(FreeReceiveAhead, static_cast<uint64_t>(u.receiveCredit) + (taken - u.takenSeen)));
    }
    u.takenSeen = taken;
    u.waitsSeen = waits;
    return u.receiveCredit > 0;
}

bool ReceiveDue(Unit& u, Nanos now) {
    if (DataReady(u) || !HasInput(u)) return false;
    return u.free ? MayReceive(u) : u.rxFreeAt <= now;
}

// ---- Character clock -----------------------------------------------------------------

void StartShift(Unit& u, Nanos at) {
    u.tsr = u.thr;
    u.thrFull = false;
    u.shifting = true;
    u.spoiled = u.drivenBreak;
    u.txDoneAt = at + CharacterTime(u);
    u.conditions |= IerThrEmpty;
}

// Chained from the due time, not from now, so late batches keep the line rate.
// Break holds SOUT spacing but leaves the transmitter running: a character
// shifted while it was on is gone, as on the real part.
void CompleteShift(Unit& u) {
    const uint8_t byte = u.tsr;
    const Nanos at = u.txDoneAt;
    u.shifting = false;
    if (Loopback(u)) {
        u.looped.push_back(byte);
    } else if (!u.spoiled) {
        NotifyByte(u.com, Direction::Sent, byte);
        u.backend->Output(byte);
    }
    if (u.thrFull) StartShift(u, at);
}

// Runs at the due time `now` (machine::Now() while events are processed);
// after an idle line that is the moment the byte is first seen.
void ReceiveNext(Unit& u, Nanos now) {
    // Timed at line pace only; counted before the byte is taken.
    const bool running = u.rxBacklog || (u.hasReceived && now - u.rxFreeAt <= MaxReceiveLag);
    const size_t burst = u.free || running ? 0 : Waiting(u);
    uint8_t byte;
    if (Loopback(u)) {
        byte = u.looped.front();
        u.looped.pop_front();
    } else {
        byte = u.backend->TakeInput();
        if (u.inputKnown > 0) --u.inputKnown;
        u.lsrErrors |= u.backend->TakeLineErrors() & LsrErrorMask;
        if (u.lsrErrors != 0) u.conditions |= IerLineStatus;
        NotifyByte(u.com, Direction::Received, byte);
    }
    u.rbr = byte;
    u.conditions |= IerReceivedData;
    if (u.free) {
        --u.receiveCredit;
        return;
    }
    // A character that waited because RBR was read late keeps its place on the
    // line, so the program catching up does not slow the line down. So does one
    // that reached the host a little after the line fell quiet: the far end's
    // bytes come in bursts (a pty writer, a USB adapter, TCP), and such a gap is
    // their jitter, not a pause of the line; restarting the clock at each one
    // would let the screen fall further behind the far end with every burst.
    // The lag so made up is bounded, as a FIFO's would be. After a longer quiet
    // spell the clock starts again from now.
    u.hasReceived = true;
    Nanos start;
    if (running) {
        start = std::max(u.rxFreeAt, now - MaxReceiveLag);
    } else {
        // What the host hands over has crossed the far end's wire already: a
        // burst is dated back by its own time on the line, so its last byte is
        // due when it came, not a burst's wire time later (which a stream at
        // the full line rate would never make up). Data the host held back while
        // it was busy starts from when it may have come, so a stream is not
        // kept a frame behind by the holding.
        const Nanos crossed = now - static_cast<Nanos>(std::max<size_t>(burst, 1) - 1) * CharacterTime(u);
        const Nanos arrived = std::max(std::min(machine::LineDataSince(), crossed), now - MaxReceiveLag);
        start = std::max(u.rxFreeAt, arrived);
    }
    u.rxBacklog = false;
    u.rxFreeAt = start + CharacterTime(u);
}

// ---- Register handlers -----------------------------------------------------------------

// The register reads that do more than return a value are called, not put in
// line, so that Unit::Read needs no frame for the ones that only return one.
[[gnu::noinline]] uint8_t ReadRbr(Unit& u) {
    // The backlog times the next character at line pace only.
    if (DataReady(u) && !u.free) u.rxBacklog = u.rxFreeAt <= machine::Now() && HasInput(u);
    SetCondition(u, IerReceivedData, false);
    UpdateInterrupt(u);
    return u.rbr;
}

[[gnu::noinline]] uint8_t AcknowledgeThrEmpty(Unit& u) {
    SetCondition(u, IerThrEmpty, false);
    UpdateInterrupt(u);
    return IirThrEmpty;
}

// Reading IIR acknowledges a THR-empty condition only when that is what it shows.
uint8_t ReadIir(Unit& u) {
    const uint8_t id = Identification(u);
    return id == IirThrEmpty ? AcknowledgeThrEmpty(u) : id;
}

[[gnu::noinline]] uint8_t ReadLsr(Unit& u) {
    // A program polling for a character it has not got asks for one.
    if (u.free && !DataReady(u)) u.receiveCredit = FreeReceiveAhead;
    uint8_t value = u.lsrErrors;
    if (DataReady(u)) value |= LsrDataReady;
    if (!u.thrFull) value |= LsrThrEmpty;
    if (!u.thrFull && !u.shifting) value |= LsrTxEmpty;
    u.lsrErrors = 0;
    SetCondition(u, IerLineStatus, false);
    UpdateInterrupt(u);
    return value;
}

[[gnu::noinline]] uint8_t ReadMsr(Unit& u) {
    RefreshModemStatus(u);
    const uint8_t value = u.msr;
    u.msr &= MsrLineMask;
    SetCondition(u, IerModemStatus, false);
    UpdateInterrupt(u);
    return value;
}

// As with the reads: all but the IER write are called, so that Unit::Write
// hands that one on without a frame of its own.
[[gnu::noinline]] void WriteThr(Unit& u, uint8_t value) {
    u.thr = value;
    u.thrFull = true;
    SetCondition(u, IerThrEmpty, false);
    if (!u.shifting) StartShift(u, machine::Now());
    UpdateInterrupt(u);
    // A character the line takes at once is work done, not a polling loop's
    // access: the program must not sleep off its accesses between them.
    if (u.free) machine::NoteActivity();
}

// Enabling the THR-empty interrupt while THR is empty raises it at once.
void WriteIer(Unit& u, uint8_t value) {
    const uint8_t old = u.ier;
    u.ier = value & IerMask;
    if (!(old & IerThrEmpty) && (u.ier & IerThrEmpty) && !u.thrFull) u.conditions |= IerThrEmpty;
    UpdateInterrupt(u);
}

[[gnu::noinline]] void WriteLcr(Unit& u, uint8_t value) {
    u.lcr = value;
    RetimeCharacter(u);
    DriveOutputs(u);
    // The divisor is written with DLAB set; the backend hears of it once DLAB is off.
    if (!Dlab(u)) ApplySettings(u);
}

[[gnu::noinline]] void WriteMcr(Unit& u, uint8_t value) {
    const bool wasLoop = Loopback(u);
    u.mcr = value & McrMask;
    if (wasLoop && !Loopback(u)) u.looped.clear();  // those never reached a line
    DriveOutputs(u);
    RefreshModemStatus(u);
    UpdateInterrupt(u);
}

void SetDivisorLow(Unit& u, uint8_t value) {
    u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
    RetimeCharacter(u);
}
void SetDivisorHigh(Unit& u, uint8_t value) {
    u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
    RetimeCharacter(u);
}

uint8_t Unit::Read(uint16_t port) {
    switch (static_cast<uint16_t>(port - base)) {
    case RegRbr: return Dlab(*this) ? static_cast<uint8_t>(divisor) : ReadRbr(*this);
    case RegIer: return Dlab(*this) ? static_cast<uint8_t>(divisor >> 8) : ier;
    case RegIir: return ReadIir(*this);
    case RegLcr: return lcr;
    case RegMcr: return mcr;
    case RegLsr: return ReadLsr(*this);
    case RegMsr: return ReadMsr(*this);
    case RegScr: return scr;
    default: return 0xFF;
    }
}

void Unit::Write(uint16_t port, uint8_t value) {
    switch (static_cast<uint16_t>(port - base)) {
    case RegThr:
        if (Dlab(*this)) SetDivisorLow(*this, value);
        else WriteThr(*this, value);
        break;
    case RegIer:
        if (Dlab(*this)) SetDivisorHigh(*this, value);
        else WriteIer(*this, value);
        break;
    case RegLcr: WriteLcr(*this, value); break;
    case RegMcr: WriteMcr(*this, value); break;
    case RegScr: scr = value; break;
    default: break;  // IIR, LSR and MSR are read-only on this part
    }
}

Nanos Unit::NextEvent() {
    Nanos next = machine::Never;
    if (free) {
        // Nothing waits for a time: what is due is due now, or when the
        // backend or the program lets it go (each is asked again at every
        // boundary, and a backend's descriptor becoming writable wakes us).
        const Nanos now = machine::Now();
        if ((shifting && ShiftDone(*this, now)) || ReceiveDue(*this, now) || StatusChanged(*this)) next = now;
        return next;
    }
    if (shifting) next = txDoneAt;
    if (!DataReady(*this) && HasInput(*this)) next = std::min(next, rxFreeAt);
    // A status change is due now: with something due already it moves
    // nothing, and RunDue looks at the status anyway (in a burst, every time).
    const Nanos now = machine::Now();
    if (next > now && StatusChanged(*this)) next = now;
    return next;
}

void Unit::RunDue() {
    const Nanos now = machine::Now();
    if (StatusChanged(*this)) RefreshModemStatus(*this);
    if (shifting && ShiftDone(*this, now)) CompleteShift(*this);
    if (ReceiveDue(*this, now)) ReceiveNext(*this, now);
    UpdateInterrupt(*this);
}

// Another unit decoding any of these ports is replaced, as plugging a card at a
// taken address would be.
bool Overlaps(const Unit& u, uint16_t base) {
    return u.installed && base < u.base + RegisterCount && u.base < base + RegisterCount;
}

}  // namespace

bool Install(int com, uint16_t base, int irq, std::unique_ptr<line::Backend> backend) {
    if (com < 1 || com > MaxUnits || backend == nullptr) return false;
    Remove(com);
    for (int other = 1; other <= MaxUnits; ++other) {
        if (Overlaps(units_[other - 1], base)) Remove(other);
    }
    Unit& u = units_[com - 1];
    u.installed = true;
    u.com = com;
    u.base = base;
    u.irq = irq;
    u.backend = std::move(backend);
    u.backend->com = com;
    // A tty has a speed of its own, which the kernel keeps: it stays at line pace.
    u.free = pace_ == Pace::Free && u.backend->Kind() != line::LineKind::Tty;
    RetimeCharacter(u);
    u.takenSeen = machine::InputTakenCount();
    u.waitsSeen = machine::ProgramWaitCount();
    for (const Observer& o : observers_) {
        if (o.wired != nullptr) o.wired(com, u.backend->Describe());
    }
    u.rxFreeAt = machine::Now();
    u.backend->SetModemControl(false, false);
    u.backend->SetBreak(false);
    ApplySettings(u);
    // Power-up: the status lines as they are, with no deltas.
    u.seen = u.backend->Status();
    u.msr = LinesOf(u.seen);
    machine::MapPorts(base, RegisterCount, &u);
    machine::AddTimedDevice(&u);
    UpdateInterrupt(u);
    return true;
}

void Remove(int com) {
    Unit* u = UnitOf(com);
    if (u == nullptr) return;
    machine::UnmapPorts(u->base, RegisterCount);
    machine::RemoveTimedDevice(u);
    const int irq = u->irq;
    if (u->driving && OnALine(irq)) --drivers_[irq];
    *u = Unit{};
    DriveIrqLine(irq);
}

void RemoveAll() {
    for (int com = 1; com <= MaxUnits; ++com) Remove(com);
}

bool Installed(int com) { return UnitOf(com) != nullptr; }

line::Backend* BackendOf(int com) {
    Unit* u = UnitOf(com);
    return u != nullptr ? u->backend.get() : nullptr;
}

void ReportLineErrors(int com, uint8_t lsrBits) {
    Unit* u = UnitOf(com);
    if (u == nullptr) return;
    u->lsrErrors |= lsrBits & LsrErrorMask;
    if (u->lsrErrors != 0) u->conditions |= IerLineStatus;
    UpdateInterrupt(*u);
}

int64_t CharacterNanos(int com) {
    Unit* u = UnitOf(com);
    return u != nullptr ? CharacterTime(*u) : 0;
}

void HoldReceiver(int com, bool hold) {
    Unit* u = UnitOf(com);
    if (u == nullptr) return;
    u->held = hold;
    u->inputKnown = 0;
    DriveOutputs(*u);
    // After an idle line the next character is timed from now.
    if (!hold) u->rxFreeAt = std::max(u->rxFreeAt, machine::Now());
}

void SetPace(Pace pace) { pace_ = pace; }

bool FreePaced(int com) {
    Unit* u = UnitOf(com);
    return u != nullptr && u->free;
}

void AddObserver(const Observer& observer) {
    observers_.push_back(observer);
    if (observer.byte != nullptr) byteObservers_.push_back(observer.byte);
}

void ClearObservers() {
    observers_.clear();
    byteObservers_.clear();
}

}  // namespace uart
