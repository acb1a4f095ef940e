#include "utils/usage_monitor.h"

#include <string>

#include "platform/console/console.h"

namespace UsageMonitor {

bool TimerHooked = false;
uint16_t TimerDivisor = 0;
uint16_t ChainPeriod = 1;
uint16_t TickCount = 0;
machine::FarPtr SavedTimerVector = 0;
uint16_t StackSegment = 0;
uint16_t StackStart = 0;
uint16_t StackLowest = 0;
machine::FarPtr HeapHighest = 0;
bool ReportAtExit = true;
runtime::ExitProcedure PreviousExitHandler = nullptr;

namespace {

// Channel 0, low byte then high byte, mode 3 (square wave), binary (no BCD bit).
constexpr uint8_t TimerCommand = pit::SelectChannel0 | pit::AccessLowHigh | pit::Mode3SquareWave;
constexpr uint16_t StandardDivisor = 0;  // 65536
constexpr uint16_t ByteMask = 0xFF;
constexpr int ByteBits = 8;
// The pause a PC needs between the two data writes to the timer.
constexpr uint32_t IoDelayIterations = 1;
constexpr uint32_t BytesPerParagraph = 16;

void SetTimerDivisor(uint16_t divisor) {
    machine::DisableInterrupts();
    machine::OutPort(pit::Command, TimerCommand);
    machine::OutPort(pit::Channel0Data, static_cast<uint8_t>(divisor & ByteMask));
    machine::BusyLoop(IoDelayIterations);
    machine::OutPort(pit::Channel0Data, static_cast<uint8_t>(divisor >> ByteBits));
    machine::EnableInterrupts();
}

machine::FarPtr TimerTickAddress() { return machine::RegisterHandler(TimerTick); }

// Far pointers compared as the Part's water mark wants them: segment first.
bool Above(machine::FarPtr a, machine::FarPtr b) {
    if (machine::SegmentOf(a) != machine::SegmentOf(b)) return machine::SegmentOf(a) > machine::SegmentOf(b);
    return machine::OffsetOf(a) > machine::OffsetOf(b);
}

}  // namespace

void SetTickRate(uint16_t rate) {
    if (rate < MinimumTickRate) return;
    // 18 a second would need a divisor above 65535: the timer cannot go that slow.
    const uint32_t divisor = TimerInput / rate;
    if (divisor >= pit::FullCount) return;
    const bool wasHooked = TimerHooked;
    if (wasHooked) UnhookTimer();
    TimerDivisor = static_cast<uint16_t>(divisor);
    ChainPeriod = static_cast<uint16_t>(pit::FullCount / TimerDivisor);
    if (wasHooked) HookTimer();
}

void HookTimer() {
    if (TimerHooked) return;
    const machine::FarPtr handler = TimerTickAddress();
    const machine::FarPtr current = machine::GetVector(TimerVector);
    // Never chain to ourselves: that would recurse on every chained tick.
    if (current != handler) SavedTimerVector = current;
    TickCount = 0;
    machine::DisableInterrupts();
    machine::SetVector(TimerVector, handler);
    SetTimerDivisor(TimerDivisor);
    machine::EnableInterrupts();
    TimerHooked = true;
}

void UnhookTimer() {
    if (!TimerHooked) return;
    machine::DisableInterrupts();
    machine::SetVector(TimerVector, SavedTimerVector);
    SetTimerDivisor(StandardDivisor);
    machine::EnableInterrupts();
    TimerHooked = false;
}

void TimerTick() {
    // Only the program's own stack counts: DOS and the BIOS run on theirs.
    if (runtime::CurrentStackSegment() == StackSegment) {
        const uint16_t sp = runtime::StackPointer();
        if (sp < StackLowest) StackLowest = sp;
    }
    const machine::FarPtr top = runtime::HeapPtr();
    if (Above(top, HeapHighest)) HeapHighest = top;

    ++TickCount;
    if (TickCount < ChainPeriod) {
        machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
        return;
    }
    TickCount = 0;
    // The previous handler acknowledges the interrupt and advances the clock.
    machine::CallFar(SavedTimerVector);
}

void InitUsageMonitor() {
    // Start from the unhooked state: a new machine has the BIOS handler in place.
    TimerHooked = false;
    ReportAtExit = true;
    SetTickRate(TickRate);
    StackSegment = runtime::CurrentStackSegment();
    StackStart = runtime::StackPointer();
    StackLowest = StackStart;
    HeapHighest = runtime::HeapPtr();
    HookTimer();
    if (runtime::ExitProc() != ExitHandler) {
        PreviousExitHandler = runtime::ExitProc();
        runtime::SetExitProc(ExitHandler);
    }
}

void ExitHandler() {
    runtime::SetExitProc(PreviousExitHandler);
    UnhookTimer();
    if (ReportAtExit) ReportUsage();
}

void GetUsage(uint16_t& stackBytes, uint32_t& heapBytes) {
    stackBytes = static_cast<uint16_t>(StackStart - StackLowest);
    const machine::FarPtr origin = runtime::HeapOrg();
    const auto segments = static_cast<uint16_t>(machine::SegmentOf(HeapHighest) - machine::SegmentOf(origin));
    const auto offsets = static_cast<uint16_t>(machine::OffsetOf(HeapHighest) - machine::OffsetOf(origin));
    heapBytes = BytesPerParagraph * segments + offsets;
}

void ReportUsage() {
    uint16_t stackBytes = 0;
    uint32_t heapBytes = 0;
    GetUsage(stackBytes, heapBytes);
    console::Write("Stack usage: ");
    console::Write(std::to_string(stackBytes));
    console::WriteLn(" bytes.");
    console::Write("Heap usage:  ");
    console::Write(std::to_string(heapBytes));
    console::WriteLn(" bytes.");
}

void ReportUsageAtEnd() {
    ReportUsage();
    ReportAtExit = false;
}

}  // namespace UsageMonitor
