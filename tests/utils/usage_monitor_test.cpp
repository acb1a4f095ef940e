/*
 * Checks, on a virtual PC booted for each test, a monitor that speeds up the timer, passes one
 * tick in several on to the BIOS handler and notes at its ticks how far stack and heap have been
 * used. Tests start the monitor, let machine time pass so that ticks occur, and then look at the
 * marks, the BIOS tick count, the timer vector or the printed report. The vector and the monitor's
 * fields outlive a single test, so setup records the BIOS vector before any hook and teardown
 * unhooks.
 */
#include "utils/usage_monitor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/bios.h"
#include "platform/console/console.h"
#include "platform/devices/pit.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "support/vm.h"

namespace {

using machine::BiosDataSegment;
using machine::BdaTickCount;

uint32_t BiosTicks() { return machine::PeekL(BiosDataSegment, BdaTickCount); }

void WaitSeconds(int seconds) { machine::WaitUntil(machine::Now() + seconds * machine::Second); }

// Waits for a while with `depth` more bytes of stack in use than the caller.
__attribute__((noinline)) void WaitDeep(int depth) {
    // Volatile, so the array is kept and each level costs at least 1 KB. A depth of 8192 gives
    // eight levels, and the last, with depth 1024, does the waiting.
    volatile char frame[1024];
    frame[0] = 1;
    if (depth > static_cast<int>(sizeof frame)) {
        WaitDeep(depth - static_cast<int>(sizeof frame));
    } else {
        machine::Delay(50);
    }
    // Touching the frame after the call keeps it alive through the recursion and rules out a tail
    // call.
    frame[sizeof frame - 1] = frame[0];
}

__attribute__((noinline)) void WaitDeepOnSystemStack(int depth) {
    // Lives until the function returns, so the whole of WaitDeep runs with it in force.
    runtime::SystemStack service;
    WaitDeep(depth);
}

class UsageMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        runtime::MarkStackBase();
        // Read after the boot and before a test starts the monitor, so later checks compare
        // against the BIOS's own handler.
        biosTimer_ = machine::GetVector(bios::TimerVector);
    }
    void TearDown() override {
        // Leave no handler of ours behind for the next test's machine.
        UsageMonitor::UnhookTimer();
    }
    machine::FarPtr biosTimer_ = 0;
};

TEST_F(UsageMonitorTest, StartsAt1024HzChainingEvery56thTick) {
    UsageMonitor::InitUsageMonitor();
    EXPECT_EQ(UsageMonitor::TimerDivisor, 1165);
    // A standard BIOS tick takes 65536 timer counts, and 65536 / 1165 = 56.25, so 56 short ticks
    // come close to one.
    EXPECT_EQ(UsageMonitor::ChainPeriod, 56);
    EXPECT_EQ(pit::Divisor(), 1165u);
    EXPECT_TRUE(UsageMonitor::TimerHooked);
    EXPECT_EQ(machine::GetVector(bios::TimerVector), machine::RegisterHandler(UsageMonitor::TimerTick));
    EXPECT_EQ(UsageMonitor::SavedTimerVector, biosTimer_);
    EXPECT_TRUE(machine::InterruptsEnabled());
}

TEST_F(UsageMonitorTest, BiosClockAdvancesAbout18Point3TimesASecond) {
    // 100 s: 1193182 / 1165 / 56 = 18.29 a second hooked, 18.21 at the standard rate.
    const uint32_t before = BiosTicks();
    WaitSeconds(100);
    const uint32_t standard = BiosTicks() - before;
    EXPECT_NEAR(standard, 1821, 1);

    UsageMonitor::InitUsageMonitor();
    const uint32_t start = BiosTicks();
    WaitSeconds(100);
    const uint32_t hooked = BiosTicks() - start;
    EXPECT_NEAR(hooked, 1829, 1);
    // The two rates differ by about 8 ticks in 100 s, more than both tolerances together, so the
    // hook was really setting the pace.
    EXPECT_GT(hooked, standard + 5);
}

TEST_F(UsageMonitorTest, ExitProcedureRestoresTimerAndRunsThePreviousOne) {
    // Static because the exit procedure is a lambda without captures; that is also why both are
    // reset by hand below.
    static int previousRuns;
    static bool timerBackFirst;
    previousRuns = 0;
    timerBackFirst = false;
    // Installed before the monitor, which has to remember it and call it after its own clean-up.
    runtime::SetExitProc([] {
        ++previousRuns;
        timerBackFirst = !UsageMonitor::TimerHooked && pit::Divisor() == pit::FullCount;
    });
    UsageMonitor::InitUsageMonitor();
    EXPECT_EQ(runtime::ExitProc(), &UsageMonitor::ExitHandler);
    WaitSeconds(1);

    runtime::RunExitProcs();
    EXPECT_FALSE(UsageMonitor::TimerHooked);
    EXPECT_EQ(pit::Divisor(), pit::FullCount);
    EXPECT_EQ(machine::GetVector(bios::TimerVector), biosTimer_);
    EXPECT_EQ(previousRuns, 1);
    EXPECT_TRUE(timerBackFirst);

    // The BIOS clock runs at the standard rate again.
    const uint32_t start = BiosTicks();
    WaitSeconds(100);
    EXPECT_NEAR(BiosTicks() - start, 1821, 1);
}

TEST_F(UsageMonitorTest, SetTickRate) {
    UsageMonitor::InitUsageMonitor();
    // A divisor has to fit in 16 bits, which rates of 17 and 18 exceed; 19 is accepted further
    // down.
    UsageMonitor::SetTickRate(17);  // refused
    EXPECT_EQ(UsageMonitor::TimerDivisor, 1165);
    UsageMonitor::SetTickRate(18);  // would need a divisor of 66275: refused
    EXPECT_EQ(UsageMonitor::TimerDivisor, 1165);
    EXPECT_EQ(pit::Divisor(), 1165u);

    // Changing the rate while hooked re-installs: the saved vector stays the BIOS's.
    UsageMonitor::SetTickRate(100);
    EXPECT_EQ(UsageMonitor::TimerDivisor, 11929);
    // 11929 counts fit five whole times into 65536, and 62787 below just once.
    EXPECT_EQ(UsageMonitor::ChainPeriod, 5);
    EXPECT_EQ(pit::Divisor(), 11929u);
    EXPECT_EQ(UsageMonitor::SavedTimerVector, biosTimer_);
    EXPECT_EQ(machine::GetVector(bios::TimerVector), machine::RegisterHandler(UsageMonitor::TimerTick));

    UsageMonitor::UnhookTimer();
    UsageMonitor::SetTickRate(19);  // not hooked: only the values change
    EXPECT_EQ(UsageMonitor::TimerDivisor, 62787);
    EXPECT_EQ(UsageMonitor::ChainPeriod, 1);
    EXPECT_EQ(pit::Divisor(), pit::FullCount);
    EXPECT_EQ(machine::GetVector(bios::TimerVector), biosTimer_);
}

TEST_F(UsageMonitorTest, HookAndUnhookAreIdempotent) {
    UsageMonitor::InitUsageMonitor();
    // A second hook must not save the monitor's own handler as the old one, or the chain would
    // lead back to itself.
    UsageMonitor::HookTimer();
    EXPECT_EQ(UsageMonitor::SavedTimerVector, biosTimer_);
    UsageMonitor::UnhookTimer();
    UsageMonitor::UnhookTimer();
    EXPECT_EQ(machine::GetVector(bios::TimerVector), biosTimer_);
    EXPECT_EQ(pit::Divisor(), pit::FullCount);

    // A second start-up keeps one handler in the chain and one exit procedure.
    UsageMonitor::InitUsageMonitor();
    UsageMonitor::InitUsageMonitor();
    EXPECT_EQ(UsageMonitor::SavedTimerVector, biosTimer_);
    // Had the second start saved ExitHandler as its own predecessor, the exit chain would never
    // end.
    EXPECT_EQ(UsageMonitor::PreviousExitHandler, nullptr);
    const uint32_t start = BiosTicks();
    WaitSeconds(10);
    EXPECT_NEAR(BiosTicks() - start, 183, 1);
}

TEST_F(UsageMonitorTest, StackWaterMarkOnlyFalls) {
    UsageMonitor::InitUsageMonitor();
    machine::Delay(50);
    uint16_t shallow = 0;
    uint32_t heap = 0;
    UsageMonitor::GetUsage(shallow, heap);

    WaitDeep(8 * 1024);
    uint16_t deep = 0;
    UsageMonitor::GetUsage(deep, heap);
    // The upper bound leaves room for the frames' own overhead on top of the 8 KB.
    EXPECT_GE(deep, shallow + 8 * 1024);
    EXPECT_LT(deep, shallow + 16 * 1024);

    // These ticks find the stack shallow again and must not lower the figure.
    machine::Delay(50);
    uint16_t after = 0;
    UsageMonitor::GetUsage(after, heap);
    EXPECT_EQ(after, deep);
    EXPECT_EQ(UsageMonitor::StackStart - UsageMonitor::StackLowest, deep);
}

TEST_F(UsageMonitorTest, TimeOnTheSystemStackIsNotSampled) {
    UsageMonitor::InitUsageMonitor();
    machine::Delay(50);
    uint16_t shallow = 0;
    uint32_t heap = 0;
    UsageMonitor::GetUsage(shallow, heap);

    // The same depth as in the test before, yet the mark may move by less than 1 KB.
    WaitDeepOnSystemStack(8 * 1024);
    uint16_t after = 0;
    UsageMonitor::GetUsage(after, heap);
    EXPECT_LT(after, shallow + 1024);
}

TEST_F(UsageMonitorTest, HeapWaterMark) {
    UsageMonitor::InitUsageMonitor();
    machine::Delay(10);
    uint16_t stack = 0;
    uint32_t heap = 1;
    UsageMonitor::GetUsage(stack, heap);
    EXPECT_EQ(heap, 0u);  // nothing allocated

    const machine::FarPtr block = runtime::GetMem(1000);
    // Usage is noted at timer ticks, so a change needs a wait before it is read.
    machine::Delay(10);
    UsageMonitor::GetUsage(stack, heap);
    EXPECT_EQ(heap, 1000u);

    runtime::FreeMem(block, 1000);
    machine::Delay(10);
    UsageMonitor::GetUsage(stack, heap);
    EXPECT_EQ(heap, 1000u);  // the high mark stays
}

TEST_F(UsageMonitorTest, HeapInUseAtStartCounts) {
    runtime::GetMem(200);
    runtime::GetMem(36);  // rounded up to 40
    UsageMonitor::InitUsageMonitor();
    machine::Delay(10);
    uint16_t stack = 0;
    uint32_t heap = 0;
    UsageMonitor::GetUsage(stack, heap);
    EXPECT_EQ(heap, 240u);
}

// The figures: 16 bytes a paragraph of segment difference plus the offsets'.
TEST_F(UsageMonitorTest, GetUsageArithmetic) {
    UsageMonitor::InitUsageMonitor();
    UsageMonitor::UnhookTimer();  // the marks stand still from here
    // Stack: 39000 - 38123 = 877. Heap: 0x100 paragraphs of 16 bytes are 0x1000, plus the offset
    // 0x25.
    UsageMonitor::SetWaterMarksForTest(39000, 38123, machine::MakeFar(runtime::HeapSegment + 0x100, 0x0025));
    uint16_t stack = 0;
    uint32_t heap = 0;
    UsageMonitor::GetUsage(stack, heap);
    EXPECT_EQ(stack, 877);
    EXPECT_EQ(heap, 0x1000u + 0x25u);
}

TEST_F(UsageMonitorTest, ReportText) {
    UsageMonitor::InitUsageMonitor();
    UsageMonitor::UnhookTimer();
    UsageMonitor::SetWaterMarksForTest(40000, 37766, machine::MakeFar(runtime::HeapSegment, 18432));
    // 52 columns wide: the stack line takes 24 and leaves 28 blanks, the heap line takes 25 and
    // leaves 27. The cursor is counted within the window, so its row 3 is screen row 23.
    console::Window(28, 21, 79, 24);
    UsageMonitor::ReportUsage();
    EXPECT_EQ(support::RowText(21, 28, 79), "Stack usage: 2234 bytes." + std::string(28, ' '));
    EXPECT_EQ(support::RowText(22, 28, 79), "Heap usage:  18432 bytes." + std::string(27, ' '));
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 3);
}

// One report on the screen: the stack figure varies with the host, the heap
// figure is the allocation made.
void ExpectOneReport(const char* heapLine) {
    const std::string stack = support::RowTrimmed(1);
    const std::string prefix = "Stack usage: ";
    const std::string suffix = " bytes.";
    // Keeps the length arithmetic below from wrapping on a short row. On failure it leaves this
    // helper, not the calling test.
    ASSERT_GT(stack.size(), prefix.size() + suffix.size()) << stack;
    EXPECT_EQ(stack.substr(0, prefix.size()), prefix);
    EXPECT_EQ(stack.substr(stack.size() - suffix.size()), suffix);
    const std::string number = stack.substr(prefix.size(), stack.size() - prefix.size() - suffix.size());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(support::RowTrimmed(2), heapLine);
    // An empty third row rules out a second report right below the first.
    EXPECT_EQ(support::RowTrimmed(3), "");
}

TEST_F(UsageMonitorTest, RunEndedByRunTimeErrorReportsFromTheExitProcedure) {
    UsageMonitor::InitUsageMonitor();
    runtime::GetMem(64);
    machine::Delay(10);
    try {
        runtime::RunError(runtime::ErrorHeapOverflow);
    } catch (const runtime::Halted&) {
    }
    // RunError left by an exception that was caught above, so the exit procedures are run by hand.
    runtime::RunExitProcs();
    ExpectOneReport("Heap usage:  64 bytes.");
    EXPECT_EQ(machine::GetVector(bios::TimerVector), biosTimer_);
}

TEST_F(UsageMonitorTest, NormalEndReportsOnce) {
    UsageMonitor::InitUsageMonitor();
    machine::Delay(10);
    // Reporting clears ReportAtExit, so the exit procedures run next restore the timer without
    // printing a second time.
    UsageMonitor::ReportUsageAtEnd();
    EXPECT_FALSE(UsageMonitor::ReportAtExit);
    runtime::RunExitProcs();
    ExpectOneReport("Heap usage:  0 bytes.");
    EXPECT_EQ(machine::GetVector(bios::TimerVector), biosTimer_);
}

}  // namespace
