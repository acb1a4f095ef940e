// The tick timer and the memory-usage report. The system timer is sped up to
// 1024 interrupts a second; the handler samples the stack pointer and the heap
// top at every tick and keeps their water marks, passing every ChainPeriod-th
// tick on to the previous handler so the BIOS time of day keeps going.
#pragma once

#include <cstdint>

#include "platform/devices/pic8259.h"
#include "platform/devices/pit8253.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace UsageMonitor {

constexpr uint16_t TickRate = 1024;        // what the program asks for
constexpr uint16_t MinimumTickRate = 18;   // slower is refused
// The timer's input clock as the divisor formula takes it (123400h).
constexpr uint32_t TimerInput = 0x123400;
constexpr uint8_t TimerVector = pic::MasterVectorBase + pic::TimerIrq;

// Module state, read-only here: only this module's operations change it.
extern const bool& TimerHooked;
extern const uint16_t& TimerDivisor;
extern const uint16_t& ChainPeriod;
extern const uint16_t& TickCount;
extern const machine::FarPtr& SavedTimerVector;
extern const uint16_t& StackSegment;
extern const uint16_t& StackStart;
extern const uint16_t& StackLowest;
extern const machine::FarPtr& HeapHighest;
// The exit procedure prints the report while this is set. ReportUsageAtEnd
// clears it once the main block has printed the report at a normal end, so a
// normal end shows the report once and a run ended by a run-time error still
// shows it.
extern const bool& ReportAtExit;
extern const runtime::ExitProcedure& PreviousExitHandler;

// Module start-up, once, from the main block after the serial driver and the
// ANSI emulation: 1024 Hz, water marks from here, handler and exit procedure in.
void InitUsageMonitor();
// Divisor and chain period for `rate` ticks a second; re-installs the handler
// when it is installed. Rates the timer cannot reach are refused.
void SetTickRate(uint16_t rate);
void HookTimer();    // nothing if already installed
void UnhookTimer();  // nothing if not installed
void GetUsage(uint16_t& stackBytes, uint32_t& heapBytes);
// "Stack usage: " and "Heap usage:  " lines at the cursor, in the output window.
void ReportUsage();
// The main block's report at a normal end: ReportUsage, then ReportAtExit off
// so the exit procedure does not print it a second time.
void ReportUsageAtEnd();

// For tests of the figures: water marks that no host stack could be made to
// give. Unhook the timer first, or the next tick moves them again.
void SetWaterMarksForTest(uint16_t stackStart, uint16_t stackLowest, machine::FarPtr heapHighest);

// The interrupt 08h handler.
void TimerTick();
// The exit procedure: reinstates the previous one, unhooks, reports.
void ExitHandler();

}  // namespace UsageMonitor
