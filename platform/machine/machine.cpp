#include "platform/machine/machine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/line_watch.h"

namespace machine {

// Zero from the start, and only the pages a run writes ever become resident:
// a reset clears it again only once it has been in use.
uint8_t detail::memory_[MemorySize];
detail::Request detail::request_ = detail::Request::Stale;

using detail::memory_;
using detail::Request;
using detail::request_;

namespace {

// Registered code lives in the BIOS ROM segment, one paragraph per handler.
constexpr uint16_t CodeSegment = 0xF000;
constexpr uint16_t CodeBase = 0x8000;
constexpr uint16_t CodeStride = 0x10;
constexpr size_t MaxHandlers = (0x10000 - CodeBase) / CodeStride;

// A polling loop this many times idle in a row goes to sleep.
constexpr int IdlePollsBeforeSleep = 8;
// Virtual clock: how long a wait on a host descriptor may block for real.
constexpr int VirtualHostPollMs = 100;
// A virtual run's wall clock starts at noon on 1 January 2000 (local time).
constexpr Nanos VirtualClockStart = 946728000 * Second;

bool memory_used_ = false;
std::vector<Handler> handlers_;
bool interrupt_flag_ = true;
InterruptController* controller_ = nullptr;
Registers registers_;

// The device at each of the 64 Ki port addresses, found in one load at every
// access. Zero from the start, so only the pages holding mapped ports ever
// become resident (a PC's devices lie in the first two); a reset clears the
// span that was mapped, not the whole table.
constexpr uint32_t PortCount = 0x10000;
std::array<IoDevice*, PortCount> ports_{};
uint32_t mapped_from_ = PortCount;  // the span of ports ever mapped since reset
uint32_t mapped_to_ = 0;

Nanos time_ = 0;          // the machine's time, monotonic
bool in_events_ = false;  // running device events (nested boundaries only charge)
bool on_host_ = false;    // the host clock keeps the time
// How a boundary charges its access, worked out again whenever in_events_ or
// the clock changes: the hottest path of a run then looks at one byte.
enum class Charging : uint8_t { Host, HostNested, Virtual, VirtualNested };
Charging charging_ = Charging::Virtual;

void SetInEvents(bool in) {
    in_events_ = in;
    if (on_host_) charging_ = in ? Charging::HostNested : Charging::Host;
    else charging_ = in ? Charging::VirtualNested : Charging::Virtual;
}
int in_handlers_ = 0;     // interrupt handlers running, one inside the other

// A device's kind is asked when it is added, not at every event.
struct Timed {
    TimedDevice* device;
    bool clock_source;
};
std::vector<Timed> devices_;
bool unbatched_devices_ = false;  // a device that runs free of the clock (a free-paced UART)

std::vector<HostSource*> sources_;

int idle_polls_ = 0;
bool activity_ = false;
uint64_t inputs_taken_ = 0;
uint64_t program_waits_ = 0;
bool time_watched_ = false;  // the program looked at the clock since the last idle sleep
std::function<bool()> idle_handler_;
std::function<Nanos()> before_sleep_;

Nanos HostMonotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * Second + ts.tv_nsec;
}

// The vector table entry as the CPU reads it when it takes an interrupt.
FarPtr VectorAt(uint8_t number) {
    const uint32_t at = number * 4u;
    // Offset then segment, low bytes first: a far pointer as a little-endian
    // host holds it, read in one load at every interrupt.
    if constexpr (std::endian::native == std::endian::little) {
        FarPtr entry = 0;
        std::memcpy(&entry, memory_ + at, sizeof entry);
        return entry;
    }
    return MakeFar(static_cast<uint16_t>(memory_[at + 2] | (memory_[at + 3] << 8)),
                   static_cast<uint16_t>(memory_[at] | (memory_[at + 1] << 8)));
}

bool RequestPending() {
    if (request_ == Request::Stale) {
        request_ = controller_ != nullptr && controller_->HasRequest() ? Request::Pending : Request::None;
    }
    return request_ == Request::Pending;
}

// Only once a request is known to be pending.
[[gnu::noinline]] void RunHandlers() {
    do {
        const uint8_t vector = controller_->Acknowledge();
        // The CPU clears IF on entry; IRET brings back the flags it pushed (also
        // when a handler ends the program with a run-time error).
        interrupt_flag_ = false;
        ++in_handlers_;
        struct Iret {
            ~Iret() {
                --in_handlers_;
                interrupt_flag_ = true;
            }
        } iret;
        CallFar(VectorAt(vector));
    } while (interrupt_flag_ && RequestPending());
}

// Most changes of the controller (an EOI, an acknowledge) leave no request:
// that answer costs no frame for the handler calls.
[[gnu::noinline]] void DeliverPending() {
    if (RequestPending()) RunHandlers();
}

// Asked at every boundary, where the answer is nearly always no: the request
// is looked at first, as it is nearly always none, with interrupts on or off.
inline void DeliverInterrupts() {
    if (request_ != Request::None && interrupt_flag_) DeliverPending();
}

// Earliest event of any device; with `inputOnly`, clock sources are left out.
Nanos NextDeviceEvent(bool inputOnly) {
    Nanos next = Never;
    for (const Timed& timed : devices_) {
        if (inputOnly && timed.clock_source) continue;
        next = std::min(next, timed.device->NextEvent());
    }
    return next;
}

// Host clock: the earliest event of the devices whose events are batched
// (`batched`) or of those that never are.
Nanos NextInputEvent(bool batched) {
    Nanos next = Never;
    for (const Timed& timed : devices_) {
        if (timed.clock_source || timed.device->Unbatched() == batched) continue;
        next = std::min(next, timed.device->NextEvent());
    }
    return next;
}

// Host clock: the earliest event of a clock source that must not wait for the
// host to wake for something else (a backend polling its device's lines).
Nanos NextPoll() {
    Nanos next = Never;
    for (const Timed& timed : devices_) {
        if (timed.clock_source && !timed.device->RunsLate()) next = std::min(next, timed.device->NextEvent());
    }
    return next;
}

// Runs every device event due at or before `target`, in time order, each at its
// own time, delivering interrupts after each; then time stands at `target`.
// True when a device other than a clock source had something happen.
bool RunEventsUntil(Nanos target) {
    if (in_events_) return false;
    bool inputEvent = false;
    SetInEvents(true);
    struct Leave {
        ~Leave() { SetInEvents(false); }
    } leave;
    for (;;) {
        const Timed* due = nullptr;
        Nanos when = Never;
        for (const Timed& timed : devices_) {
            const Nanos t = timed.device->NextEvent();
            if (t < when) {
                when = t;
                due = &timed;
            }
        }
        if (due == nullptr || when > target) break;
        time_ = std::max(time_, when);
        if (!due->clock_source) {
            activity_ = true;
            inputEvent = true;
        }
        due->device->RunDue();
        DeliverInterrupts();
    }
    time_ = std::max(time_, target);
    return inputEvent;
}

// ---- The poll list: built in this one place ------------------------------------

std::vector<pollfd> poll_fds_;
std::vector<HostSource*> poll_owners_;

// The poll list: every descriptor a source wants watched now, but for line data
// when `holdLines`. Returns its size.
size_t ListWatched(bool holdLines = false) {
    poll_fds_.clear();
    poll_owners_.clear();
    for (HostSource* source : sources_) {
        if (holdLines && source->WaitsForFrame()) continue;
        const int fd = source->Fd();
        if (fd < 0) continue;
        poll_fds_.push_back(pollfd{fd, source->Events(), 0});
        poll_owners_.push_back(source);
    }
    return poll_fds_.size();
}

// One ppoll() on the list ListWatched made, for at most `timeout` (Never: no
// limit). -1 when the wait could never end (nothing watched, no limit); else the
// number of ready descriptors (0 on a time-out or EINTR). DispatchReady hands
// them their events.
int PollSources(Nanos timeout) {
    if (poll_fds_.empty() && timeout == Never) return -1;
    timespec limit{};
    timespec* limit_ptr = nullptr;
    if (timeout != Never) {
        const Nanos wait = std::max<Nanos>(0, timeout);
        limit.tv_sec = static_cast<time_t>(wait / Second);
        limit.tv_nsec = static_cast<long>(wait % Second);
        limit_ptr = &limit;
    }
    return std::max(ppoll(poll_fds_.data(), poll_fds_.size(), limit_ptr, nullptr), 0);
}

void DispatchReady() {
    // A source may unregister others from OnReady; re-check membership.
    for (size_t i = 0; i < poll_fds_.size(); ++i) {
        if (poll_fds_[i].revents == 0) continue;
        if (std::find(sources_.begin(), sources_.end(), poll_owners_[i]) == sources_.end()) continue;
        activity_ = true;
        poll_owners_[i]->OnReady(poll_fds_[i].revents);
    }
}

// A wait inside a device event or an interrupt handler could never end: time
// moves only at the outer level, and the handler holds that level up.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void ThrowNestedWait(const char* wait) {
    throw WaitInHandler(std::string("machine::") + wait + " called inside " +
                        (in_handlers_ > 0 ? "an interrupt handler" : "a device event") +
                        ": a wait there can never end");
}

// Asked at every poll of a loop: the refusal is out of line, so the answer
// needs no frame.
inline void RefuseNestedWait(const char* wait) {
    if (in_events_ || in_handlers_ != 0) ThrowNestedWait(wait);
}

// Virtual clock: nothing scheduled can end a wait for input. Ask the test.
void NothingCanHappen(const char* what) {
    if (idle_handler_ && idle_handler_()) return;
    throw Stuck{what};
}

// ---- The two clocks ------------------------------------------------------------

// How time passes, the one thing a real run and a test do differently. The
// event core above (device events in time order, interrupt delivery) is shared.
struct Clock {
    virtual ~Clock() = default;
    // One bus access at a boundary; due events and interrupts run.
    virtual void Charge() = 0;
    // One bus access inside a device event or its handler: counted only.
    virtual void ChargeNested() = 0;
    // Lets time pass up to `deadline`, running events and interrupts as they fall due.
    virtual void SleepUntil(Nanos deadline) = 0;
    // The same, ending as soon as `ready()` holds after events have run; true then.
    virtual bool SleepUntilReady(Nanos deadline, const std::function<bool()>& ready) = 0;
    // Nothing to do: wait for something that can change that (a key, a byte, a
    // device event). `what` names the wait if nothing ever can.
    virtual void IdleStep(const char* what) = 0;
    // Local wall-clock time as nanoseconds since 1970, as if the zone were UTC.
    virtual Nanos LocalTime() = 0;
    // Lets real time pass for a host process the machine looks at now and then.
    virtual void PauseForHost(int milliseconds) = 0;
    // The program did visible work (drew, took a key): it was not polling.
    virtual void Progress() {}
    // The earliest moment the line data last taken in may have reached the host.
    virtual Nanos LineDataSince() { return time_; }
    // Whether line data came as a burst of its own since `drawn` (line_watch).
    virtual bool LineBurstToDraw(Nanos /*drawn*/) { return false; }
};

// Tests: time moves only by accesses, waits and busy loops, and a wait jumps
// straight to the next due event. Host descriptors (a child, a socket) are still
// real, so an idle wait looks at them without letting virtual time run away.
struct VirtualClock final : Clock {
    Nanos wall_start = VirtualClockStart;

    void Charge() override { RunEventsUntil(time_ + AccessCost); }
    void ChargeNested() override { time_ += AccessCost; }

    void SleepUntil(Nanos deadline) override {
        while (time_ < deadline) {
            const Nanos next = std::min(deadline, NextDeviceEvent(false));
            RunEventsUntil(std::max(next, time_));
            DeliverInterrupts();
        }
    }

    bool SleepUntilReady(Nanos deadline, const std::function<bool()>& ready) override {
        while (!ready()) {
            if (time_ >= deadline) return false;
            const Nanos next = std::min(deadline, NextDeviceEvent(false));
            RunEventsUntil(std::max(next, time_));
            DeliverInterrupts();
        }
        return true;
    }

    void IdleStep(const char* what) override {
        const Nanos next = NextDeviceEvent(true);
        if (next != Never) {
            RunEventsUntil(std::max(next, time_));
            return;
        }
        // With nothing on the host to look at, a poll would only sleep.
        if (ListWatched() == 0) {
            NothingCanHappen(what);
            return;
        }
        if (PollSources(VirtualHostPollMs * Millisecond) > 0) DispatchReady();
    }

    Nanos LocalTime() override { return wall_start + time_; }

    void PauseForHost(int milliseconds) override {
        ::poll(nullptr, 0, milliseconds);
        Boundary();
    }
};

// A real run: the machine's time is the host's monotonic clock, and every wait
// sleeps in one ppoll() until the earliest thing that can happen.
struct HostClock final : Clock {
    // Accesses are charged as real time. The debt is slept off once it passes
    // this, so a loop polling a device rests instead of spinning.
    static constexpr Nanos DebtQuantum = Millisecond;
    // A program watching the clock while it polls sees it move at least this
    // often (about one BIOS tick).
    static constexpr Nanos WatchedSleepLimit = 55 * Millisecond;
    // A burst taken in at once is run by its events, not by the clock.
    static constexpr int AccessesPerClockRead = 128;
    // With a device that is never waited for (a free-paced UART) the program
    // may not sleep for as long as a flood lasts: the clock read is what brings
    // it the frame's drawing and the keys, so it comes more often (read every
    // 256 accesses, a flood ran at half the rate and Ctrl-C took a second).
    static constexpr int UnbatchedAccessesPerClockRead = 64;

    static constexpr int64_t QuantumAccesses = DebtQuantum / AccessCost;
    static_assert(DebtQuantum % AccessCost == 0, "the debt is slept off at a whole access");

    // The debt and the clock reading are kept as the access counts they were
    // last cleared at: the common charge is then one count and one compare
    // with the next access at which either limit may be reached.
    Nanos origin = 0;           // host monotonic time at reset
    int64_t accesses = 0;       // accesses charged since reset
    int64_t debt_from = 0;      // the access cost not yet slept off runs from here
    int64_t clock_from = 0;     // the host clock was last read here
    int64_t check_at = 0;       // no limit can be reached before this access
    Nanos last_event_wake = -Frame;  // a sleep last ended for a device event
    line_watch::State lines;         // when the line data was last watched
    Nanos line_data_since = 0;       // the earliest the line data last taken in arrived
    std::vector<HostSource*> readable;  // the look's line sources read without a poll

    Nanos HostNow() const { return HostMonotonic() - origin; }

    Nanos Debt() const { return (accesses - debt_from) * AccessCost; }
    void ClearDebt() { debt_from = accesses; }
    bool DebtDue() const { return accesses - debt_from >= QuantumAccesses; }
    static int ClockReadEvery() {
        return unbatched_devices_ ? UnbatchedAccessesPerClockRead : AccessesPerClockRead;
    }

    void Charge() override {
        if (Count()) CheckLimits();
    }
    // Counts an access: true when a limit may have been reached.
    bool Count() { return ++accesses >= check_at; }

    // Out of the way of the boundary's common path, which then needs no frame.
    [[gnu::noinline]] void CheckLimits() {
        // With interrupts off the debt waits: sleeping then would hold every
        // handler off, and a UART whose byte is not taken stops the line.
        if (DebtDue() && interrupt_flag_) SleepOffDebt();
        // Reading the host clock at every access would cost more than the
        // access; a due event is noticed a few microseconds late at most.
        if (accesses - clock_from >= ClockReadEvery()) ReadClock();
        // A debt waiting for interrupts to come on is looked at every access.
        check_at = DebtDue() ? accesses + 1 : std::min(debt_from + QuantumAccesses, clock_from + ClockReadEvery());
    }

    // The limits may be nearer now (the clock is read more often): looked at
    // again at the next access.
    void Replan() { check_at = 0; }

    [[gnu::cold]] [[gnu::noinline]] void ReadClock() {
        clock_from = accesses;
        RunEventsUntil(HostNow());
    }

    // An interrupt handler's accesses are work, not polling: a burst of line
    // data taken in at once must not end in a sleep (and a drawing) before the
    // program has read it from its ring.
    void ChargeNested() override {}

    // The debt ends early when a device changes something: the polling loop
    // that ran it up is most likely waiting for exactly that.
    [[gnu::cold]] [[gnu::noinline]] void SleepOffDebt() {
        const Nanos until = HostNow() + Debt();
        while (HostNow() < until) {
            Sleep(std::min(until, NextDeviceEvent(true)));
            if (RunEventsUntil(HostNow())) break;
        }
        ClearDebt();
    }

    void SleepUntil(Nanos deadline) override {
        for (;;) {
            RunEventsUntil(HostNow());
            DeliverInterrupts();
            if (HostNow() >= deadline) break;
            Sleep(BatchedWake(deadline));
        }
    }

    // Device events come in batches here too, so a wait for room in a ring the
    // line drains wakes once a frame while it streams, not at every character.
    bool SleepUntilReady(Nanos deadline, const std::function<bool()>& ready) override {
        for (;;) {
            RunEventsUntil(HostNow());
            DeliverInterrupts();
            if (ready()) return true;
            if (HostNow() >= deadline) return false;
            Sleep(BatchedWake(deadline));
        }
    }

    void IdleStep(const char*) override {
        // Timer ticks alone never wake the host: those that fell due meanwhile
        // run in order when it wakes. Only a program that watches the clock
        // needs to see it move while it waits.
        const Nanos limit = time_watched_ ? HostNow() + WatchedSleepLimit : Never;
        time_watched_ = false;
        Sleep(BatchedWake(limit));
        RunEventsUntil(HostNow());
    }

    // Device events are noticed in batches while they come thick and fast:
    // waking for every character at 57600 bit/s would cost more than the
    // program. Events still run in order, each at its own time, so the line
    // rate holds; a batch wakes the host once a frame, when it also draws.
    // So: the earliest of the deadline, the next poll and the next device
    // event, the latter put off to the next frame once a device event has woken
    // the host in this one. The first event after a quiet spell (a typed key's
    // character leaving the UART) wakes it on time.
    Nanos BatchedWake(Nanos deadline) const {
        Nanos device = NextInputEvent(true);
        const Nanos frame = FrameStart(HostNow());
        if (device != Never && last_event_wake >= frame) device = std::max(device, frame + Frame);
        return std::min({deadline, device, NextInputEvent(false), NextPoll()});
    }

    // Blocks until a watched descriptor is ready or `wake` passes.
    void Sleep(Nanos wake) {
        // While device events come in batches, line data is taken in once a
        // frame: each piece would only wake the host to join the UART's queue.
        // The UART makes up the time, so the line keeps its rate. The frame's
        // first look comes before its drawing, so what arrived is drawn in it.
        const Nanos frame = FrameStart(HostNow());
        const bool batching = last_event_wake >= frame;
        if (line_watch::LooksFirst(lines, HostNow(), batching)) {
            // What comes in now may have arrived any time since the last look.
            const Nanos looked = line_watch::HeldSince(lines, HostNow());
            line_watch::Watched(lines, HostNow());
            if (LookAtLines(looked)) return;
            if (batching) return;
        }
        Nanos due = wake;
        if (before_sleep_) due = std::min(due, before_sleep_());
        const bool holdLines = line_watch::Holds(lines, HostNow(), batching, due);
        if (holdLines) {
            line_watch::Held(lines);
            due = std::min(due, frame + Frame);
        } else {
            line_watch::Watched(lines, HostNow());
        }
        const Nanos timeout = due == Never ? Never : due - HostNow();
        ListWatched(holdLines);
        const int ready = PollSources(timeout);
        // A poll that watched the lines saw everything up to its end: the
        // frame's look need not read them again.
        if (!holdLines) line_watch::Watched(lines, HostNow());
        if (ready > 0) {
            TakeReady(HostNow(), true);
            return;
        }
        ClearDebt();
        // A sleep that ended for a device event (not a poll, not a deadline).
        if (NextInputEvent(true) <= HostNow()) last_event_wake = HostNow();
    }

    // The frame's look at the line data held since `looked`: read at once
    // where a source allows it, polled otherwise (everything else was watched
    // while the lines were held). True when anything came.
    bool LookAtLines(Nanos looked) {
        ListWatched();
        size_t kept = 0;
        readable.clear();
        for (size_t i = 0; i < poll_fds_.size(); ++i) {
            HostSource* source = poll_owners_[i];
            if (!source->WaitsForFrame()) continue;
            if (source->ReadsWithoutPoll()) {
                readable.push_back(source);
                continue;
            }
            poll_fds_[kept] = poll_fds_[i];
            poll_owners_[kept] = source;
            ++kept;
        }
        poll_fds_.resize(kept);
        poll_owners_.resize(kept);
        bool came = false;
        if (!readable.empty()) {
            // As TakeReady dates it: the moment of the look, before anything came.
            const Nanos arrival = std::min(HostNow(), NextDeviceEvent(true));
            for (HostSource* source : readable) {
                // One read may end or replace another source.
                if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) continue;
                came = source->ReadNow() || came;
            }
            if (came) {
                DateLineData(looked, arrival);
                activity_ = true;
                last_event_wake = HostNow();
                line_watch::Taken(lines, HostNow(), false);
            }
        }
        if (!poll_fds_.empty() && PollSources(0) > 0) {
            TakeReady(looked, false);
            came = true;
        }
        return came;
    }

    // Line data taken in reached the host no earlier than `since`, and
    // arrives at `arrival`, not when the machine last looked at the clock: a
    // device that learns of it must not date it back into the sleep. Events
    // that fell due meanwhile still run at their own times.
    void DateLineData(Nanos since, Nanos arrival) {
        ClearDebt();
        line_data_since = since;
        time_ = std::max(time_, arrival);
    }

    // Hands the ready descriptors their events; line data among them reached
    // the host no earlier than `since`, and woke it or was found by a look.
    void TakeReady(Nanos since, bool woke) {
        const Nanos now = HostNow();
        DateLineData(since, std::min(now, NextDeviceEvent(true)));
        // Line data is a device event too: what follows it in this frame waits.
        for (size_t i = 0; i < poll_fds_.size(); ++i) {
            if (poll_fds_[i].revents == 0 || !poll_owners_[i]->WaitsForFrame()) continue;
            last_event_wake = now;
            // Room to write is no data: a reply to what was just sent must not wait.
            if ((poll_fds_[i].revents & POLLIN) != 0) line_watch::Taken(lines, now, woke);
        }
        DispatchReady();
    }

    Nanos LocalTime() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        return (static_cast<Nanos>(ts.tv_sec) + local.tm_gmtoff) * Second + ts.tv_nsec;
    }

    void PauseForHost(int milliseconds) override { WaitUntil(time_ + milliseconds * Millisecond); }

    // Work the user sees took real time already; only polling owes a sleep.
    void Progress() override { ClearDebt(); }

    Nanos LineDataSince() override { return std::min(line_data_since, time_); }

    bool LineBurstToDraw(Nanos drawn) override { return line_watch::BurstToDraw(lines, drawn, HostNow()); }
};

VirtualClock virtual_clock_;
HostClock host_clock_;
Clock* clock_ = &virtual_clock_;

void NoteDevices() {
    unbatched_devices_ = std::any_of(devices_.begin(), devices_.end(),
                                     [](const Timed& timed) { return timed.device->Unbatched(); });
    host_clock_.Replan();
}

// The slower charges, each followed by the boundary's delivery: a boundary then
// only ever tail-calls and needs no frame. The virtual clock's are for tests.
[[gnu::noinline]] void ChargeVirtualAndDeliver() {
    if (charging_ == Charging::VirtualNested) virtual_clock_.ChargeNested();
    else virtual_clock_.Charge();
    DeliverInterrupts();
}

[[gnu::noinline]] void CheckLimitsAndDeliver() {
    host_clock_.CheckLimits();
    DeliverInterrupts();
}

// The charge is called directly rather than through clock_: this is the
// hottest path of a run. Inside a device event or its interrupt handler the
// access is only counted, and a higher-priority interrupt may come in; events
// run at the outer level. The host clock counts nothing there: an interrupt
// handler's accesses are work, not polling. In line in the port accesses and
// the interrupt flag's changes, the program's commonest calls.
inline void AccessBoundary() {
    if (charging_ == Charging::Host) {
        if (host_clock_.Count()) return CheckLimitsAndDeliver();
    } else if (charging_ != Charging::HostNested) {
        return ChargeVirtualAndDeliver();
    }
    DeliverInterrupts();
}

}  // namespace

// ---- Memory -----------------------------------------------------------------------

static inline uint32_t Addr(uint16_t segment, uint16_t offset) {
    return Linear(MakeFar(segment, offset));
}

// The program reading the BIOS tick count (not the BIOS's own tick handler).
static inline void NoteIfClockRead(uint32_t at) {
    constexpr uint32_t first = Linear(MakeFar(BiosDataSegment, BdaTickCount));
    constexpr uint32_t last = Linear(MakeFar(BiosDataSegment, BdaMidnight));
    if (at >= first && at <= last && !in_events_) time_watched_ = true;
}

uint8_t PeekB(uint16_t segment, uint16_t offset) {
    Boundary();
    NoteIfClockRead(Addr(segment, offset));
    return memory_[Addr(segment, offset)];
}
uint16_t PeekW(uint16_t segment, uint16_t offset) {
    Boundary();
    NoteIfClockRead(Addr(segment, offset));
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

// Looked up at every interrupt. An address in another segment or below the
// first handler is at least MaxHandlers strides from it (the difference wraps).
Handler HandlerAt(FarPtr address) {
    const uint32_t from = address - MakeFar(CodeSegment, CodeBase);
    if (from % CodeStride != 0) return nullptr;
    const size_t index = from / CodeStride;
    return index < handlers_.size() ? handlers_[index] : nullptr;
}

FarPtr GetVector(uint8_t number) {
    Boundary();
    return VectorAt(number);
}

void SetVector(uint8_t number, FarPtr address) {
    Boundary();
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
    CallFar(VectorAt(number));
    registers = registers_;
    registers_ = saved;
}

Registers& CurrentRegisters() { return registers_; }

bool InterruptsEnabled() { return interrupt_flag_; }

void DisableInterrupts() {
    AccessBoundary();
    interrupt_flag_ = false;
}

void EnableInterrupts() {
    interrupt_flag_ = true;
    AccessBoundary();
}

InterruptGuard::InterruptGuard() : was_enabled_(interrupt_flag_) { DisableInterrupts(); }
InterruptGuard::~InterruptGuard() {
    if (was_enabled_) EnableInterrupts();
}

void SetInterruptController(InterruptController* controller) {
    controller_ = controller;
    request_ = Request::Stale;
}

// ---- Ports ------------------------------------------------------------------------------

void MapPorts(uint16_t first, uint16_t count, IoDevice* device) {
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(first) + count, PortCount);
    if (first >= end) return;
    mapped_from_ = std::min<uint32_t>(mapped_from_, first);
    mapped_to_ = std::max(mapped_to_, end);
    std::fill(ports_.begin() + first, ports_.begin() + end, device);
}

void UnmapPorts(uint16_t first, uint16_t count) { MapPorts(first, count, nullptr); }

uint8_t InPort(uint16_t port) {
    AccessBoundary();
    IoDevice* device = ports_[port];
    return device != nullptr ? device->Read(port) : 0xFF;
}

void OutPort(uint16_t port, uint8_t value) {
    AccessBoundary();
    if (IoDevice* device = ports_[port]) device->Write(port, value);
    // The CPU looks for interrupts after every instruction, this one included:
    // an unmask, an EOI or an IER write takes effect at once.
    DeliverInterrupts();
}

// ---- Time ---------------------------------------------------------------------------------

void Reset(ClockKind clock) {
    if (memory_used_) std::memset(memory_, 0, sizeof memory_);
    memory_used_ = true;
    handlers_.clear();
    interrupt_flag_ = true;
    controller_ = nullptr;
    request_ = Request::Stale;
    registers_ = Registers{};
    if (mapped_from_ < mapped_to_) std::fill(ports_.begin() + mapped_from_, ports_.begin() + mapped_to_, nullptr);
    mapped_from_ = PortCount;
    mapped_to_ = 0;
    time_ = 0;
    in_handlers_ = 0;
    devices_.clear();
    unbatched_devices_ = false;
    sources_.clear();
    idle_polls_ = 0;
    activity_ = false;
    time_watched_ = false;
    idle_handler_ = nullptr;
    before_sleep_ = nullptr;
    if (clock == ClockKind::Host) {
        host_clock_ = HostClock{};
        host_clock_.origin = HostMonotonic();
        clock_ = &host_clock_;
        on_host_ = true;
        // Sub-millisecond sleeps (busy-wait periods, character times) should not
        // be stretched by the kernel's default 50 us slack.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    } else {
        virtual_clock_ = VirtualClock{};
        clock_ = &virtual_clock_;
        on_host_ = false;
    }
    SetInEvents(false);
}

Nanos Now() { return time_; }

void AddTimedDevice(TimedDevice* device) {
    const auto same = [device](const Timed& timed) { return timed.device == device; };
    const auto found = std::find_if(devices_.begin(), devices_.end(), same);
    if (found != devices_.end()) found->clock_source = device->IsClockSource();
    else devices_.push_back(Timed{device, device->IsClockSource()});
    NoteDevices();
}
void RemoveTimedDevice(TimedDevice* device) {
    std::erase_if(devices_, [device](const Timed& timed) { return timed.device == device; });
    NoteDevices();
}
void AddHostSource(HostSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}
void RemoveHostSource(HostSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Boundary() { AccessBoundary(); }

namespace {
void TimedWait(const char* wait, Nanos deadline) {
    RefuseNestedWait(wait);
    ++program_waits_;
    Boundary();
    clock_->SleepUntil(deadline);
}
}  // namespace

void WaitUntil(Nanos deadline) { TimedWait("WaitUntil", deadline); }

void Delay(uint16_t milliseconds) { TimedWait("Delay", Now() + milliseconds * Millisecond); }

void BusyLoop(uint32_t iterations) {
    TimedWait("BusyLoop", Now() + static_cast<Nanos>(iterations) * BusyIterationCost);
}

bool WaitFor(const std::function<bool()>& ready, Nanos deadline) {
    RefuseNestedWait("WaitFor");
    Boundary();
    return clock_->SleepUntilReady(deadline, ready);
}

void WaitFor(const std::function<bool()>& ready) {
    RefuseNestedWait("WaitFor");
    ++program_waits_;
    Boundary();
    while (!ready()) {
        ++program_waits_;
        clock_->IdleStep("a wait for input that nothing scheduled can end");
        DeliverInterrupts();
    }
}

bool IdlePoll() {
    RefuseNestedWait("IdlePoll");
    if (activity_) {
        activity_ = false;
        idle_polls_ = 0;
        return false;
    }
    // Found nothing since the last poll: the program is waiting.
    ++program_waits_;
    if (++idle_polls_ < IdlePollsBeforeSleep) return false;
    idle_polls_ = 0;
    clock_->IdleStep("a polling loop that nothing scheduled can wake");
    activity_ = false;
    DeliverInterrupts();
    return true;
}

void NoteActivity() {
    activity_ = true;
    // Once a character each way at free pace: called directly, like the charge.
    if (on_host_) host_clock_.Progress();
    else virtual_clock_.Progress();
}

void NoteInputTaken() { ++inputs_taken_; }
uint64_t InputTakenCount() { return inputs_taken_; }
uint64_t ProgramWaitCount() { return program_waits_; }

void NoteTimeWatched() { time_watched_ = true; }

Nanos LineDataSince() { return clock_->LineDataSince(); }
bool LineBurstToDraw(Nanos drawn) { return clock_->LineBurstToDraw(drawn); }

Nanos LocalTime() {
    NoteTimeWatched();
    return clock_->LocalTime();
}

void SetVirtualClockStart(Nanos sinceEpoch) { virtual_clock_.wall_start = sinceEpoch; }

void PauseForHost(int milliseconds) {
    RefuseNestedWait("PauseForHost");
    clock_->PauseForHost(milliseconds);
}

void SetIdleHandler(std::function<bool()> handler) { idle_handler_ = std::move(handler); }

void SetBeforeSleep(std::function<Nanos()> hook) { before_sleep_ = std::move(hook); }

}  // namespace machine
