#include "platform/machine/machine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace machine {
namespace {

// Registered code lives in the BIOS ROM segment, one paragraph per handler.
constexpr uint16_t CodeSegment = 0xF000;
constexpr uint16_t CodeBase = 0x8000;
constexpr uint16_t CodeStride = 0x10;
constexpr size_t MaxHandlers = (0x10000 - CodeBase) / CodeStride;

// Host clock: port and memory accesses are charged as real time. The debt is
// slept off once it passes this, so polling loops rest instead of spinning.
constexpr Nanos DebtQuantum = Millisecond;
// A polling loop this many times idle in a row goes to sleep, for at most
// about one BIOS tick, so that clock-watching loops still see time move.
constexpr int IdlePollsBeforeSleep = 8;
constexpr Nanos IdleSleepLimit = 55 * Millisecond;
constexpr Nanos EventBatch = 2 * Millisecond;
// Virtual clock: how long a wait on a host descriptor may block for real.
constexpr int VirtualHostPollMs = 100;

uint8_t memory_[MemorySize];
std::vector<Handler> handlers_;
bool interrupt_flag_ = true;
InterruptController* controller_ = nullptr;
Registers registers_;

std::vector<IoDevice*> ports_(0x10000, nullptr);

ClockKind clock_ = ClockKind::Virtual;
Nanos time_ = 0;          // the machine's time, monotonic
Nanos host_origin_ = 0;   // host monotonic time at reset
Nanos debt_ = 0;          // host clock: access cost not yet slept off
bool in_events_ = false;  // running device events (nested boundaries only charge)

std::vector<TimedDevice*> devices_;
std::vector<HostSource*> sources_;

int idle_polls_ = 0;
bool activity_ = false;
std::function<bool()> idle_handler_;
std::function<void()> before_sleep_;

Nanos HostMonotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * Second + ts.tv_nsec;
}

Nanos HostNow() { return HostMonotonic() - host_origin_; }

void DeliverInterrupts() {
    while (interrupt_flag_ && controller_ != nullptr && controller_->HasRequest()) {
        const uint8_t vector = controller_->Acknowledge();
        // The CPU clears IF on entry; IRET brings back the flags it pushed (also
        // when a handler ends the program with a run-time error).
        interrupt_flag_ = false;
        struct Iret {
            ~Iret() { interrupt_flag_ = true; }
        } iret;
        CallFar(GetVector(vector));
    }
}

// Earliest event of any device; with `inputOnly`, clock sources are left out.
Nanos NextDeviceEvent(bool inputOnly) {
    Nanos next = Never;
    for (TimedDevice* device : devices_) {
        if (inputOnly && device->IsClockSource()) continue;
        next = std::min(next, device->NextEvent());
    }
    return next;
}

// Runs every device event due at or before `target`, in time order, each at its
// own time, delivering interrupts after each; then time stands at `target`.
// True when a device other than a clock source had something happen.
bool RunEventsUntil(Nanos target) {
    if (in_events_) return false;
    bool inputEvent = false;
    in_events_ = true;
    struct Leave {
        ~Leave() { in_events_ = false; }
    } leave;
    for (;;) {
        TimedDevice* due = nullptr;
        Nanos when = Never;
        for (TimedDevice* device : devices_) {
            const Nanos t = device->NextEvent();
            if (t < when) {
                when = t;
                due = device;
            }
        }
        if (due == nullptr || when > target) break;
        time_ = std::max(time_, when);
        if (!due->IsClockSource()) {
            activity_ = true;
            inputEvent = true;
        }
        due->RunDue();
        DeliverInterrupts();
    }
    time_ = std::max(time_, target);
    return inputEvent;
}

// Host clock: block in one poll() on every watched descriptor until one is ready
// or the deadline passes.
void SleepHost(Nanos deadline) {
    if (before_sleep_) before_sleep_();
    std::vector<pollfd> fds;
    std::vector<HostSource*> owners;
    for (HostSource* source : sources_) {
        const int fd = source->Fd();
        if (fd < 0) continue;
        fds.push_back(pollfd{fd, source->Events(), 0});
        owners.push_back(source);
    }
    const Nanos now = HostNow();
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (deadline != Never) {
        const Nanos wait = std::max<Nanos>(0, deadline - now);
        timeout.tv_sec = static_cast<time_t>(wait / Second);
        timeout.tv_nsec = static_cast<long>(wait % Second);
        timeout_ptr = &timeout;
    }
    const int ready = ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
    debt_ = 0;
    if (ready <= 0) return;  // time-out, or EINTR: the caller loops
    // Host data arrives now, not when the machine last looked at the clock: a
    // device that learns of it must not date it back into the sleep. Events that
    // fell due meanwhile (the renderer may have drawn for a while) still run at
    // their own times.
    time_ = std::max(time_, std::min(HostNow(), NextDeviceEvent(true)));
    // A source may unregister others from OnReady; re-check membership.
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (std::find(sources_.begin(), sources_.end(), owners[i]) == sources_.end()) continue;
        activity_ = true;
        owners[i]->OnReady(fds[i].revents);
    }
}

// Virtual clock: host descriptors (a child process, a socket in a test) are still
// real; look at them without letting virtual time run away.
bool PollHostSourcesOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<HostSource*> owners;
    for (HostSource* source : sources_) {
        const int fd = source->Fd();
        if (fd < 0) continue;
        fds.push_back(pollfd{fd, source->Events(), 0});
        owners.push_back(source);
    }
    if (fds.empty()) return false;
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return true;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (std::find(sources_.begin(), sources_.end(), owners[i]) == sources_.end()) continue;
        activity_ = true;
        owners[i]->OnReady(fds[i].revents);
    }
    return true;
}

// Host clock: how long a wait may sleep. Clock sources (the timer) do not wake the
// host on their own: their ticks are run in order when it wakes, which it does at
// least once a BIOS tick so the backlog stays small.
// Device events are batched too: waking for every character at 57600 bit/s
// would cost more CPU than the program itself. Events still run in order, each
// at its own time, so the line rate holds; they are only noticed up to
// EventBatch late. A polling loop paying its access debt wakes exactly.
Nanos HostWake(Nanos deadline, bool batch = true) {
    const Nanos now = HostNow();
    Nanos device = NextDeviceEvent(true);
    if (batch && device != Never) device = std::max(device, now + EventBatch);
    return std::min({deadline, device, now + IdleSleepLimit});
}

// Virtual clock: nothing scheduled can end a wait for input. Ask the test.
void NothingCanHappen(const char* what) {
    if (idle_handler_ && idle_handler_()) return;
    throw Stuck{what};
}

}  // namespace

// ---- Memory -----------------------------------------------------------------------

static inline uint32_t Addr(uint16_t segment, uint16_t offset) {
    return Linear(MakeFar(segment, offset));
}

uint8_t PeekB(uint16_t segment, uint16_t offset) {
    Boundary();
    return memory_[Addr(segment, offset)];
}
uint16_t PeekW(uint16_t segment, uint16_t offset) {
    Boundary();
    return static_cast<uint16_t>(memory_[Addr(segment, offset)] |
                                 (memory_[Addr(segment, static_cast<uint16_t>(offset + 1))] << 8));
}
uint32_t PeekL(uint16_t segment, uint16_t offset) {
    const uint32_t low = PeekW(segment, offset);
    const uint32_t high = PeekW(segment, static_cast<uint16_t>(offset + 2));
    return low | (high << 16);
}
void PokeB(uint16_t segment, uint16_t offset, uint8_t value) {
    Boundary();
    memory_[Addr(segment, offset)] = value;
}
void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
    Boundary();
    memory_[Addr(segment, offset)] = static_cast<uint8_t>(value);
    memory_[Addr(segment, static_cast<uint16_t>(offset + 1))] = static_cast<uint8_t>(value >> 8);
}
void PokeL(uint16_t segment, uint16_t offset, uint32_t value) {
    PokeW(segment, offset, static_cast<uint16_t>(value));
    PokeW(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

void ReadBlock(FarPtr source, void* destination, size_t count) {
    Boundary();
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) out[i] = memory_[(Linear(source) + i) & 0xFFFFF];
}
void WriteBlock(FarPtr destination, const void* source, size_t count) {
    Boundary();
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) memory_[(Linear(destination) + i) & 0xFFFFF] = in[i];
}

uint16_t VideoSegment() {
    const uint16_t equipment = static_cast<uint16_t>(memory_[Addr(BiosDataSegment, BdaEquipment)] |
                                                     (memory_[Addr(BiosDataSegment, BdaEquipment + 1)] << 8));
    return (equipment & EquipmentVideoMask) == EquipmentVideoMono ? MonoVideoSegment : ColorVideoSegment;
}

uint8_t* Memory() { return memory_; }

// ---- Interrupts ---------------------------------------------------------------------

FarPtr RegisterHandler(Handler handler) {
    for (size_t i = 0; i < handlers_.size(); ++i) {
        if (handlers_[i] == handler) {
            return MakeFar(CodeSegment, static_cast<uint16_t>(CodeBase + i * CodeStride));
        }
    }
    if (handlers_.size() >= MaxHandlers) return 0;
    handlers_.push_back(handler);
    return MakeFar(CodeSegment, static_cast<uint16_t>(CodeBase + (handlers_.size() - 1) * CodeStride));
}

Handler HandlerAt(FarPtr address) {
    if (SegmentOf(address) != CodeSegment || OffsetOf(address) < CodeBase) return nullptr;
    const uint16_t offset = static_cast<uint16_t>(OffsetOf(address) - CodeBase);
    if (offset % CodeStride != 0) return nullptr;
    const size_t index = offset / CodeStride;
    return index < handlers_.size() ? handlers_[index] : nullptr;
}

FarPtr GetVector(uint8_t number) {
    const uint32_t at = number * 4u;
    return MakeFar(static_cast<uint16_t>(memory_[at + 2] | (memory_[at + 3] << 8)),
                   static_cast<uint16_t>(memory_[at] | (memory_[at + 1] << 8)));
}

void SetVector(uint8_t number, FarPtr address) {
    const uint32_t at = number * 4u;
    memory_[at] = static_cast<uint8_t>(OffsetOf(address));
    memory_[at + 1] = static_cast<uint8_t>(OffsetOf(address) >> 8);
    memory_[at + 2] = static_cast<uint8_t>(SegmentOf(address));
    memory_[at + 3] = static_cast<uint8_t>(SegmentOf(address) >> 8);
}

void CallFar(FarPtr address) {
    if (Handler handler = HandlerAt(address)) handler();
}

void Intr(uint8_t number, Registers& registers) {
    Boundary();
    const Registers saved = registers_;
    registers_ = registers;
    CallFar(GetVector(number));
    registers = registers_;
    registers_ = saved;
}

Registers& CurrentRegisters() { return registers_; }

bool InterruptsEnabled() { return interrupt_flag_; }

void DisableInterrupts() {
    Boundary();
    interrupt_flag_ = false;
}

void EnableInterrupts() {
    interrupt_flag_ = true;
    Boundary();
}

InterruptGuard::InterruptGuard() : was_enabled_(interrupt_flag_) { DisableInterrupts(); }
InterruptGuard::~InterruptGuard() {
    if (was_enabled_) EnableInterrupts();
}

void SetInterruptController(InterruptController* controller) { controller_ = controller; }

// ---- Ports ------------------------------------------------------------------------------

void MapPorts(uint16_t first, uint16_t count, IoDevice* device) {
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < ports_.size(); ++p) {
        ports_[p] = device;
    }
}

void UnmapPorts(uint16_t first, uint16_t count) { MapPorts(first, count, nullptr); }

uint8_t InPort(uint16_t port) {
    Boundary();
    IoDevice* device = ports_[port];
    return device != nullptr ? device->Read(port) : 0xFF;
}

void OutPort(uint16_t port, uint8_t value) {
    Boundary();
    if (IoDevice* device = ports_[port]) device->Write(port, value);
    // The CPU looks for interrupts after every instruction, this one included:
    // an unmask, an EOI or an IER write takes effect at once.
    DeliverInterrupts();
}

// ---- Time ---------------------------------------------------------------------------------

void Reset(ClockKind clock) {
    std::memset(memory_, 0, sizeof memory_);
    handlers_.clear();
    interrupt_flag_ = true;
    controller_ = nullptr;
    registers_ = Registers{};
    std::fill(ports_.begin(), ports_.end(), nullptr);
    clock_ = clock;
    time_ = 0;
    debt_ = 0;
    in_events_ = false;
    host_origin_ = HostMonotonic();
    devices_.clear();
    sources_.clear();
    idle_polls_ = 0;
    activity_ = false;
    idle_handler_ = nullptr;
    before_sleep_ = nullptr;
    if (clock == ClockKind::Host) {
        // Sub-millisecond sleeps (busy-wait periods, character times) should not
        // be stretched by the kernel's default 50 us slack.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
}

ClockKind Clock() { return clock_; }

Nanos Now() { return time_; }

void AddTimedDevice(TimedDevice* device) {
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) devices_.push_back(device);
}
void RemoveTimedDevice(TimedDevice* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}
void AddHostSource(HostSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}
void RemoveHostSource(HostSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Boundary() {
    if (in_events_) {
        // Inside a device event or its interrupt handler: charge the access and
        // let a higher-priority interrupt in; events run at the outer level.
        if (clock_ == ClockKind::Virtual) time_ += AccessCost;
        else debt_ += AccessCost;
        DeliverInterrupts();
        return;
    }
    if (clock_ == ClockKind::Virtual) {
        RunEventsUntil(time_ + AccessCost);
    } else {
        debt_ += AccessCost;
        // With interrupts off the debt waits: sleeping then would hold every
        // handler off, and a UART whose byte is not taken stops the line.
        if (debt_ >= DebtQuantum && interrupt_flag_) {
            const Nanos until = HostNow() + debt_;
            // The debt ends early when a device changes something: the polling
            // loop that ran it up is most likely waiting for exactly that.
            while (HostNow() < until) {
                SleepHost(HostWake(until, /*batch=*/false));
                if (RunEventsUntil(HostNow())) break;
            }
            debt_ = 0;
        }
        RunEventsUntil(HostNow());
    }
    DeliverInterrupts();
}

void WaitUntil(Nanos deadline) {
    Boundary();
    if (clock_ == ClockKind::Virtual) {
        while (time_ < deadline) {
            const Nanos next = std::min(deadline, NextDeviceEvent(false));
            RunEventsUntil(std::max(next, time_));
            DeliverInterrupts();
        }
        return;
    }
    for (;;) {
        RunEventsUntil(HostNow());
        DeliverInterrupts();
        if (HostNow() >= deadline) break;
        SleepHost(HostWake(deadline));
    }
}

void Delay(uint16_t milliseconds) { WaitUntil(Now() + milliseconds * Millisecond); }

void BusyLoop(uint32_t iterations) {
    WaitUntil(Now() + static_cast<Nanos>(iterations) * BusyIterationCost);
}

void WaitFor(const std::function<bool()>& ready) {
    Boundary();
    while (!ready()) {
        if (clock_ == ClockKind::Virtual) {
            const Nanos next = NextDeviceEvent(true);
            if (next != Never) {
                RunEventsUntil(std::max(next, time_));
            } else if (!PollHostSourcesOnce(VirtualHostPollMs)) {
                NothingCanHappen("a wait for input that nothing scheduled can end");
            }
        } else {
            SleepHost(HostWake(Never));
            RunEventsUntil(HostNow());
        }
        DeliverInterrupts();
    }
}

void IdlePoll() {
    if (activity_) {
        activity_ = false;
        idle_polls_ = 0;
        return;
    }
    if (++idle_polls_ < IdlePollsBeforeSleep) return;
    idle_polls_ = 0;
    if (clock_ == ClockKind::Virtual) {
        const Nanos next = NextDeviceEvent(true);
        if (next != Never) {
            RunEventsUntil(std::max(next, time_));
        } else if (!PollHostSourcesOnce(VirtualHostPollMs)) {
            NothingCanHappen("a polling loop that nothing scheduled can wake");
        }
    } else {
        SleepHost(HostWake(Never));
        RunEventsUntil(HostNow());
    }
    activity_ = false;
    DeliverInterrupts();
}

void NoteActivity() { activity_ = true; }

void SetIdleHandler(std::function<bool()> handler) { idle_handler_ = std::move(handler); }

void SetBeforeSleep(std::function<void()> hook) { before_sleep_ = std::move(hook); }

}  // namespace machine
