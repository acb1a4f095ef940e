// The virtual PC's core: 1 MiB of memory, the interrupt vector table, the CPU
// interrupt flag, the I/O port bus and the event loop that drives time.
//
// Instruction boundaries: the calls the program makes of the machine (memory
// peeks and pokes, block moves, GetVector, SetVector, Intr, InPort, OutPort,
// DisableInterrupts, EnableInterrupts, the waits, BusyLoop) and every service of
// the other platform modules begin with Boundary(): due device events run, and
// pending interrupts are delivered when the interrupt flag is set. OutPort and
// EnableInterrupts also deliver after they act. Program code between two such
// calls is atomic.
//
// Not boundaries: the wiring calls made by the platform itself (Reset,
// RegisterHandler, HandlerAt, Memory, VideoSegment, Now, adding devices and
// sources, the hooks) and CallFar, which is a plain far call into the handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace machine {

// ---- Addresses ---------------------------------------------------------------

using FarPtr = uint32_t;  // segment in the high word, offset in the low word

constexpr FarPtr MakeFar(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}
constexpr uint16_t SegmentOf(FarPtr p) { return static_cast<uint16_t>(p >> 16); }
constexpr uint16_t OffsetOf(FarPtr p) { return static_cast<uint16_t>(p & 0xFFFF); }
// Real-mode linear address, wrapped to 20 bits like an 8086.
constexpr uint32_t Linear(FarPtr p) {
    return ((static_cast<uint32_t>(SegmentOf(p)) << 4) + OffsetOf(p)) & 0xFFFFF;
}
// Far pointer arithmetic on the offset only, as real-mode code does.
constexpr FarPtr AddOffset(FarPtr p, uint16_t delta) {
    return MakeFar(SegmentOf(p), static_cast<uint16_t>(OffsetOf(p) + delta));
}

constexpr uint32_t MemorySize = 0x100000;

// State the devices and the console look at for every character: read and set
// in line rather than through a call. Only the machine and the interrupt
// controller's hooks below touch it. (Not the time: the SSH module is given
// Now() and no more of the machine's state.)
namespace detail {
extern uint8_t memory_[MemorySize];
// The controller's last answer to HasRequest, until it says that may have
// changed (stale). Either of those has a boundary look further: one test.
enum class Request : uint8_t { None, Pending, Stale };
extern Request request_;
}  // namespace detail

// BIOS data area and video memory.
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BdaComTable = 0x0000;      // four words: COM1..COM4 base addresses
constexpr uint16_t BdaLptTable = 0x0008;      // three words: LPT1..LPT3
constexpr uint16_t BdaEquipment = 0x0010;     // equipment word
constexpr uint16_t BdaKeyHead = 0x001A;       // keyboard buffer head offset
constexpr uint16_t BdaKeyTail = 0x001C;       // keyboard buffer tail offset
constexpr uint16_t BdaKeyBuffer = 0x001E;     // 16 words of (character, scan code)
constexpr uint16_t BdaKeyBufferEnd = 0x003E;
constexpr uint16_t BdaVideoMode = 0x0049;
constexpr uint16_t BdaColumns = 0x004A;
constexpr uint16_t BdaCursorPos = 0x0050;     // page 0: column (low), row (high), 0-based
constexpr uint16_t BdaCursorType = 0x0060;    // end line (low), start line (high)
constexpr uint16_t BdaTickCount = 0x006C;     // 32-bit tick count since midnight
constexpr uint16_t BdaMidnight = 0x0070;      // set when the tick count rolls over

constexpr uint16_t EquipmentVideoMask = 0x0030;  // bits 4-5: initial video mode
constexpr uint16_t EquipmentVideoMono = 0x0030;  // both set: monochrome adapter
constexpr uint16_t EquipmentVideoColor80 = 0x0020;

constexpr uint16_t ColorVideoSegment = 0xB800;
constexpr uint16_t MonoVideoSegment = 0xB000;
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;  // 4000

uint8_t PeekB(uint16_t segment, uint16_t offset);
uint16_t PeekW(uint16_t segment, uint16_t offset);
uint32_t PeekL(uint16_t segment, uint16_t offset);
void PokeB(uint16_t segment, uint16_t offset, uint8_t value);
void PokeW(uint16_t segment, uint16_t offset, uint16_t value);
void PokeL(uint16_t segment, uint16_t offset, uint32_t value);
inline uint8_t PeekB(FarPtr p) { return PeekB(SegmentOf(p), OffsetOf(p)); }
inline void PokeB(FarPtr p, uint8_t v) { PokeB(SegmentOf(p), OffsetOf(p), v); }
// Block moves between memory and the host (one boundary for the whole block).
void ReadBlock(FarPtr source, void* destination, size_t count);
void WriteBlock(FarPtr destination, const void* source, size_t count);

// For platform code only (renderer, console, tests): direct access without a
// boundary. Program code uses the accessors above.
inline uint8_t* Memory() { return detail::memory_; }

// The segment of the text page the adapter in the equipment word uses (read
// directly: the renderer calls it while the machine sleeps).
inline uint16_t VideoSegment() {
    const uint8_t* equipment = detail::memory_ + (BiosDataSegment << 4) + BdaEquipment;
    const uint16_t word = static_cast<uint16_t>(equipment[0] | (equipment[1] << 8));
    return (word & EquipmentVideoMask) == EquipmentVideoMono ? MonoVideoSegment : ColorVideoSegment;
}

// ---- Interrupts ----------------------------------------------------------------

// An interrupt handler or other far code: a plain function. Registering it gives
// it a fixed far address, so vectors hold exact, comparable values.
using Handler = void (*)();
FarPtr RegisterHandler(Handler handler);
// The handler behind a far address; nullptr for an address no code lives at.
Handler HandlerAt(FarPtr address);

FarPtr GetVector(uint8_t number);
void SetVector(uint8_t number, FarPtr address);

// Far call through an address (chaining to a saved vector). An address with no
// code behind it behaves like an IRET.
void CallFar(FarPtr address);

// Registers for software interrupts (BIOS and DOS services called with INT).
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};
constexpr uint16_t FlagCarry = 0x0001;
// INT n: runs the handler in the vector table with these registers.
void Intr(uint8_t number, Registers& registers);
// The register file a software-interrupt handler reads and answers in.
Registers& CurrentRegisters();

// CPU interrupt flag (CLI/STI).
bool InterruptsEnabled();
void DisableInterrupts();
void EnableInterrupts();

class InterruptGuard {  // CLI now, previous flag back at scope end
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
private:
    bool was_enabled_;
};

// Hardware interrupt lines reach the CPU through the interrupt controller.
// It answers whether a request is deliverable and acknowledges it (INTA),
// giving the vector number.
// The CPU asks HasRequest again only after the controller says its answer may
// have changed (InterruptRequestChanged): a line, a mask, an acknowledge or an
// end of interrupt. Asking at every boundary would cost more than the access.
struct InterruptController {
    virtual ~InterruptController() = default;
    virtual bool HasRequest() = 0;
    virtual uint8_t Acknowledge() = 0;
};
void SetInterruptController(InterruptController* controller);
inline void InterruptRequestChanged() { detail::request_ = detail::Request::Stale; }
// The controller has just acknowledged and knows it has nothing more to
// deliver (the level taken blocks everything below it): the CPU need not ask.
inline void NoInterruptRequest() { detail::request_ = detail::Request::None; }

// ---- Port bus --------------------------------------------------------------------

struct IoDevice {
    virtual ~IoDevice() = default;
    virtual uint8_t Read(uint16_t port) = 0;
    virtual void Write(uint16_t port, uint8_t value) = 0;
};
void MapPorts(uint16_t first, uint16_t count, IoDevice* device);
void UnmapPorts(uint16_t first, uint16_t count);
// An unmapped port reads 0xFF (floating bus) and ignores writes.
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

// ---- Time ---------------------------------------------------------------------------

using Nanos = int64_t;
constexpr Nanos Never = INT64_MAX;
constexpr Nanos Microsecond = 1000;
constexpr Nanos Millisecond = 1000 * Microsecond;
constexpr Nanos Second = 1000 * Millisecond;

// Emulated cost of one platform call (an ISA bus cycle) and of one iteration of
// the busy-wait primitive.
constexpr Nanos AccessCost = Microsecond;

// The host clock notices device events in batches of at most one a frame, while
// they keep coming; frames are counted from reset. The renderer draws at most
// once a frame, so a batch and its drawing fall on one wake.
constexpr Nanos Frame = 16 * Millisecond;
constexpr Nanos FrameStart(Nanos t) { return t - t % Frame; }
constexpr Nanos BusyIterationCost = 4 * Microsecond;

// The clock behind the machine's time: the host's monotonic clock for a real run,
// or a virtual clock that moves only by accesses, waits and busy loops (tests).
enum class ClockKind { Host, Virtual };
// Resets the whole machine (memory, vectors, devices, time) onto a clock.
// Called once at start and by every test.
void Reset(ClockKind clock);

// The machine's time: host monotonic time, or the virtual clock; while due
// device events are being processed it is the time of the event at hand.
Nanos Now();

// A device with events due at given times (a timer, a UART's character clock).
struct TimedDevice {
    virtual ~TimedDevice() = default;
    // Earliest time something happens, or Never.
    virtual Nanos NextEvent() = 0;
    // Carry out everything due at or before Now().
    virtual void RunDue() = 0;
    // A clock source (the PIT, a backend's poll of a host state) keeps time and
    // bookkeeping going but never ends a wait for input.
    // Asked when the device is added.
    virtual bool IsClockSource() const { return false; }
    // Its events need not wake an idle host: those that fell due run when it
    // wakes (the PIT's ticks). Other clock sources wake it at their time.
    virtual bool RunsLate() const { return false; }
    // Its events are never put off to the next frame while the host batches
    // device events (a UART at free pace: its events come when the program
    // asks, and it is never ahead of the program).
    virtual bool Unbatched() const { return false; }
};
void AddTimedDevice(TimedDevice* device);
void RemoveTimedDevice(TimedDevice* device);

// A host descriptor the machine watches while it sleeps.
struct HostSource {
    virtual ~HostSource() = default;
    virtual int Fd() = 0;          // -1: nothing to watch now
    virtual short Events() = 0;    // poll() events wanted
    virtual void OnReady(short revents) = 0;
    // Line data: while the host batches device events it is looked at once a
    // frame, not as each piece arrives (keys, signals and children never wait).
    virtual bool WaitsForFrame() const { return false; }
    // Such a source that now wants nothing but to read may be read at the
    // frame's look without a poll first: a read that finds nothing costs no
    // more than a poll that finds nothing, and one that finds data saves the
    // poll. ReadNow takes what there is: true when anything came (or ended).
    virtual bool ReadsWithoutPoll() { return false; }
    virtual bool ReadNow() { return false; }
};
void AddHostSource(HostSource* source);
// The earliest moment the line data last handed to a source may have reached
// the host: when it was read at once, the moment of reading; when the host took
// line data in once a frame, the moment it last looked. A device paces what it
// took from there, not from the later moment of reading.
Nanos LineDataSince();
// Whether line data that came after the drawing at `drawn` was a burst after a
// quiet line, which may be drawn now rather than at the next frame.
bool LineBurstToDraw(Nanos drawn);
void RemoveHostSource(HostSource* source);

// The instruction boundary: charges one access, runs due events and delivers
// interrupts. Every platform service calls it first.
void Boundary();

// Sleep until the deadline, running events and interrupts as they fall due.
void WaitUntil(Nanos deadline);
void Delay(uint16_t milliseconds);
// The busy-wait primitive: `iterations` turns of a decrement-and-branch loop.
void BusyLoop(uint32_t iterations);

// Sleep until `ready()` is true. Used by waits for input (a key, the interpreter's
// end). On the virtual clock, a wait that nothing scheduled can end calls the idle
// handler and, if that adds nothing, throws Stuck.
void WaitFor(const std::function<bool()>& ready);
// Sleep until `ready()` is true or the deadline passes, running events and
// interrupts meanwhile: a wait on something an interrupt handler changes (room
// in a ring, a byte in it). True when ready.
bool WaitFor(const std::function<bool()>& ready, Nanos deadline);

// A polling loop that found nothing to do: after a few such calls in a row
// with nothing else happening, sleep until something can happen. False when
// it returned at once: nothing ran, and what the loop polls is as it was.
bool IdlePoll();
// Something happened that a polling loop must see (a key, a console write ...).
// Such work is not polling, so it owes no sleep for its accesses.
void NoteActivity();
// The program took a received byte from its own buffer, or waited (a wait, a
// delay, an idle poll): a free-paced line may hand it more. Counted, so a
// device compares the counts with those it saw last.
void NoteInputTaken();
uint64_t InputTakenCount();
uint64_t ProgramWaitCount();
// The program read the time (the BIOS tick count, the time of day): an idle
// poll then sleeps no longer than about one BIOS tick, so the loop sees time
// move. Otherwise an idle machine sleeps until a key, a byte or a deadline.
void NoteTimeWatched();

// Local wall-clock time, nanoseconds since 1970 as if the zone were UTC (the
// host's real time, or the virtual clock's start plus its time). Watches time.
Nanos LocalTime();
// Virtual clock: the local wall-clock time at virtual time 0.
void SetVirtualClockStart(Nanos sinceEpoch);
// Lets real time pass for a host process the machine looks at now and then
// (a child without a pidfd); on the virtual clock its time stands still.
void PauseForHost(int milliseconds);

struct Stuck {
    const char* what;
};
// A wait (WaitUntil, Delay, BusyLoop, WaitFor, IdlePoll, PauseForHost) called
// from a device event or an interrupt handler: time cannot pass there, so it
// fails at once, naming the wait, instead of spinning forever.
struct WaitInHandler : std::logic_error {
    using std::logic_error::logic_error;
};
// Virtual clock: called when the program waits for input nothing can deliver.
// Return true when it scheduled something (keys, bytes); false lets Stuck fly.
void SetIdleHandler(std::function<bool()> handler);

// Hook run before the machine sleeps on the host (the renderer draws here). It
// returns when it wants to run again at the latest (Never: only at the next sleep).
void SetBeforeSleep(std::function<Nanos()> hook);

}  // namespace machine
