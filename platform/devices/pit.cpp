// Intel 8253/8254 Programmable Interval Timer, channel 0 only.
#include "platform/devices/pit.h"

#include <algorithm>

#include "platform/devices/pic.h"
#include "platform/machine/machine.h"

namespace pit {
namespace {

// Late ticks are delivered, but no more than a second's worth: an idle machine
// that slept for an hour should not replay an hour of ticks. The rest are
// counted, and the BIOS clock catches up by them.
constexpr machine::Nanos BacklogLimit = machine::Second;

struct Timer final : machine::IoDevice, machine::TimedDevice {
    uint32_t divisor = FullCount;
    uint8_t access = AccessLowHigh;
    bool lowWritten = false;   // low/high sequencing
    uint8_t pendingLow = 0;
    bool readHigh = false;
    bool latched = false;
    uint16_t latch = 0;
    machine::Nanos period = 0;
    machine::Nanos nextTick = 0;
    machine::Nanos started = 0;
    uint32_t backlog = 0;       // ticks due but not yet raised
    uint64_t raised = 0;
    uint64_t skipped = 0;       // over the backlog limit, not yet handed out

    static machine::Nanos PeriodOf(uint32_t d) {
        return static_cast<machine::Nanos>(d) * machine::Second / InputHz;
    }

    void Program(uint32_t d) {
        divisor = d == 0 ? FullCount : d;
        period = PeriodOf(divisor);
        started = machine::Now();
        nextTick = started + period;
        backlog = 0;
    }

    uint16_t CurrentCount() const {
        const machine::Nanos into = (machine::Now() - started) % period;
        const uint64_t counted = static_cast<uint64_t>(into) * InputHz / machine::Second;
        // Mode 3 counts down by two twice per period; a single down-count is close enough.
        return static_cast<uint16_t>(divisor - std::min<uint64_t>(counted, divisor - 1));
    }

    uint8_t Read(uint16_t port) override {
        if (port != Channel0Data) return 0xFF;
        const uint16_t value = latched ? latch : CurrentCount();
        uint8_t result;
        if (access == AccessLow) result = static_cast<uint8_t>(value);
        else if (access == AccessHigh) result = static_cast<uint8_t>(value >> 8);
        else {
            result = readHigh ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
            if (readHigh) latched = false;
            readHigh = !readHigh;
            return result;
        }
        latched = false;
        return result;
    }

    void Write(uint16_t port, uint8_t value) override {
        if (port == Command) {
            if ((value & SelectMask) != SelectChannel0) return;
            if ((value & AccessMask) == AccessLatch) {
                latch = CurrentCount();
                latched = true;
                readHigh = false;
                return;
            }
            access = value & AccessMask;
            lowWritten = false;
            readHigh = false;
            return;
        }
        if (port != Channel0Data) return;
        if (access == AccessLow) Program(value);
        else if (access == AccessHigh) Program(static_cast<uint32_t>(value) << 8);
        else if (!lowWritten) {
            pendingLow = value;
            lowWritten = true;
        } else {
            lowWritten = false;
            Program(pendingLow | (static_cast<uint32_t>(value) << 8));
        }
    }

    // A tick waits in the backlog until IRQ 0 has been taken.
    bool CanRaise() const { return !pic::Requested(pic::TimerIrq); }

    machine::Nanos NextEvent() override {
        if (backlog > 0 && CanRaise()) return machine::Now();
        return nextTick;
    }

    void RunDue() override {
        const machine::Nanos now = machine::Now();
        uint64_t due = backlog;
        if (nextTick <= now) {
            const uint64_t late = static_cast<uint64_t>((now - nextTick) / period) + 1;
            due += late;
            nextTick += static_cast<machine::Nanos>(late) * period;
        }
        const uint64_t limit = static_cast<uint64_t>(std::max<machine::Nanos>(1, BacklogLimit / period));
        if (due > limit) {
            skipped += due - limit;
            due = limit;
        }
        backlog = static_cast<uint32_t>(due);
        if (backlog > 0 && CanRaise()) {
            --backlog;
            ++raised;
            pic::PulseIrq(pic::TimerIrq);
        }
    }

    bool IsClockSource() const override { return true; }
    bool RunsLate() const override { return true; }
};

Timer timer_;

}  // namespace

void Reset() {
    timer_ = Timer{};
    timer_.Program(0);
    machine::MapPorts(Channel0Data, PortCount, &timer_);
    machine::AddTimedDevice(&timer_);
}

uint32_t Divisor() { return timer_.divisor; }
int64_t PeriodNanos() { return timer_.period; }

uint64_t TicksRaised() { return timer_.raised; }

uint64_t TakeSkippedTicks() {
    const uint64_t skipped = timer_.skipped;
    timer_.skipped = 0;
    return skipped;
}

}  // namespace pit
