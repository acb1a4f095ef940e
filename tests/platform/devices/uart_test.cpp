#include "platform/devices/uart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "platform/devices/com.h"
#include "platform/devices/pic.h"
#include "platform/line/services/trace.h"
#include "platform/machine/machine.h"
#include "support/scripted_line.h"
#include "support/uart_registers.h"
#include "support/vm.h"

namespace {

using machine::Nanos;
using support::ScriptedLine;
using namespace uart;
using namespace support::uart_registers;

constexpr uint16_t Com3 = com::StandardWiring[2].base;
constexpr int Irq4 = 4;
constexpr uint8_t Irq4Bit = 1u << Irq4;

class UartTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        com::DetachAll();
        line = support::AttachScripted(1);
        ASSERT_NE(line, nullptr);
    }
    void TearDown() override { com::DetachAll(); }

    // Polls LSR (1 us a read) until `bit` shows; fails after a virtual second.
    static uint8_t WaitLsr(uint8_t bit, uint16_t base = Com1) {
        for (int reads = 0; reads < 1000000; ++reads) {
            const uint8_t lsr = In(RegLsr, base);
            if (lsr & bit) return lsr;
        }
        ADD_FAILURE() << "LSR bit " << int(bit) << " never came";
        return 0;
    }
    static bool IrqRequested() { return (pic::Irr(0) & Irq4Bit) != 0; }

    ScriptedLine* line = nullptr;
};

TEST_F(UartTest, DivisorLatchAliasesDataAndInterruptEnable) {
    Out(RegIer, IerReceivedData | IerModemStatus);
    Out(RegScr, 0x5A);
    Out(RegLcr, LcrDlab | 0x03);
    Out(RegDll, 0x34);
    Out(RegDlm, 0x12);
    EXPECT_EQ(In(RegDll), 0x34);
    EXPECT_EQ(In(RegDlm), 0x12);
    EXPECT_EQ(In(RegLcr), LcrDlab | 0x03);
    Out(RegLcr, 0x03);
    EXPECT_EQ(In(RegIer), IerReceivedData | IerModemStatus);  // the latch did not touch IER
    EXPECT_EQ(In(RegScr), 0x5A);
    EXPECT_EQ(line->settings.bitsPerSecond, BaudBase / 0x1234);
    // A byte written with DLAB off is data, not divisor.
    Out(RegThr, 'A');
    Out(RegLcr, LcrDlab | 0x03);
    EXPECT_EQ(In(RegDll), 0x34);
    Out(RegLcr, 0x03);
}

// The trace and the auto-start hear the line through observers: each hears
// every byte both ways in line order, the modem lines and the wiring, and a
// byte the UART loops back inside itself never reaches them (its status
// lines do: the far end is cut off).
struct Heard {
    static std::string text;
    static void Byte(int com, Direction direction, uint8_t byte) {
        text += std::to_string(com) + (direction == Direction::Received ? "<" : ">") + static_cast<char>(byte) + " ";
    }
    static void Lines(int com, const char* change) { text += std::to_string(com) + " " + change + " "; }
    static void Wired(int com, const std::string& description) { text += std::to_string(com) + "=" + description + " "; }
};
std::string Heard::text;

TEST_F(UartTest, ObserversHearEveryByteTheModemLinesAndTheWiring) {
    ClearObservers();
    Heard::text.clear();
    Observer all;
    all.byte = Heard::Byte;
    all.modemLines = Heard::Lines;
    all.wired = Heard::Wired;
    AddObserver(all);
    Observer bytesOnly;
    bytesOnly.byte = Heard::Byte;
    AddObserver(bytesOnly);

    line = support::AttachScripted(1);
    ASSERT_NE(line, nullptr);
    Out(RegMcr, McrDtr);
    line->Queue("a");
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'a');
    Out(RegThr, 'b');
    WaitLsr(LsrTxEmpty);
    Out(RegMcr, McrLoop);
    Out(RegThr, 'c');  // looped back inside the UART: not on the line
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'c');
    ClearObservers();
    Out(RegMcr, 0);
    Out(RegThr, 'd');  // nobody listens any more
    WaitLsr(LsrTxEmpty);

    EXPECT_EQ(Heard::text, "1=scripted 1 DTR on 1<a 1<a 1>b 1>b 1 DTR off 1 CTS off 1 DSR off 1 DCD off ");
}

TEST_F(UartTest, IdentificationFollowsPriorities) {
    line->Queue("x");
    WaitLsr(LsrDataReady);
    ReportLineErrors(1, LsrParityError);
    line->status.cts = false;  // a modem-status delta
    Out(RegIer, IerMask);      // THR is empty: THR-empty pending too

    EXPECT_EQ(In(RegIir), IirLineStatus);
    EXPECT_EQ(In(RegLsr) & LsrErrorMask, LsrParityError);
    EXPECT_EQ(In(RegIir), IirReceivedData);
    EXPECT_EQ(In(RegRbr), 'x');
    EXPECT_EQ(In(RegIir), IirThrEmpty);  // this read acknowledges it
    EXPECT_EQ(In(RegIir), IirModemStatus);
    EXPECT_EQ(In(RegMsr) & MsrDeltaMask, MsrDeltaCts);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
}

TEST_F(UartTest, IdentificationReadClearsThrEmptyOnlyWhenShown) {
    Out(RegIer, IerThrEmpty | IerReceivedData);
    line->Queue("y");
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegIir), IirReceivedData);  // THR empty is hidden behind received data
    In(RegRbr);
    EXPECT_EQ(In(RegIir), IirThrEmpty);  // ... and still pending
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
}

TEST_F(UartTest, EnablingThrEmptyWhileEmptyRaisesItAtOnce) {
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
    Out(RegMcr, McrOut2);
    Out(RegIer, IerThrEmpty);
    EXPECT_EQ(In(RegIir), IirThrEmpty);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
    // Writing the bit again while it is set raises nothing new.
    Out(RegIer, IerThrEmpty);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
    // Off and on again: raised again.
    Out(RegIer, 0);
    Out(RegIer, IerThrEmpty);
    EXPECT_EQ(In(RegIir), IirThrEmpty);
    // With THR full, enabling raises nothing until it empties.
    SetDivisor(96, 0x03);
    Out(RegIer, 0);
    Out(RegThr, '1');  // straight into the shift register
    Out(RegThr, '2');  // waits in THR
    Out(RegIer, IerThrEmpty);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
    WaitLsr(LsrThrEmpty);
    EXPECT_EQ(In(RegIir), IirThrEmpty);
}

TEST_F(UartTest, LineStatusErrorsClearOnRead) {
    Out(RegIer, IerLineStatus);
    ReportLineErrors(1, LsrOverrun | LsrFramingError | LsrBreak | 0x01);  // DR is not an error bit
    const uint8_t first = In(RegLsr);
    EXPECT_EQ(first, LsrOverrun | LsrFramingError | LsrBreak | LsrThrEmpty | LsrTxEmpty);
    EXPECT_EQ(In(RegLsr), LsrThrEmpty | LsrTxEmpty);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);
}

// Errors a backend ties to a byte show in LSR with that byte, not before.
TEST_F(UartTest, ErrorsComeWithTheirByte) {
    line->Queue('a');
    line->QueueWithErrors('b', LsrFramingError | LsrBreak | LsrDataReady);
    line->Queue('c');
    EXPECT_EQ(WaitLsr(LsrDataReady) & LsrErrorMask, 0);
    EXPECT_EQ(In(RegRbr), 'a');
    EXPECT_EQ(WaitLsr(LsrDataReady) & LsrErrorMask, LsrFramingError | LsrBreak);
    EXPECT_EQ(In(RegRbr), 'b');
    EXPECT_EQ(WaitLsr(LsrDataReady) & LsrErrorMask, 0);
    EXPECT_EQ(In(RegRbr), 'c');
}

TEST_F(UartTest, ModemStatusDeltasAndTheirInterrupt) {
    EXPECT_EQ(In(RegMsr), MsrCts | MsrDsr | MsrDcd);  // power-up: lines, no deltas
    Out(RegIer, IerModemStatus);

    line->status.dcd = false;
    line->status.ri = true;
    In(RegScr);  // any bus cycle lets the UART see the lines
    EXPECT_EQ(In(RegIir), IirModemStatus);
    EXPECT_EQ(In(RegMsr), MsrCts | MsrDsr | MsrRi | MsrDeltaDcd);  // RI rising is no delta
    EXPECT_EQ(In(RegMsr), MsrCts | MsrDsr | MsrRi);
    EXPECT_EQ(In(RegIir), IirNoInterrupt);

    line->status.ri = false;  // trailing edge of RI
    line->status.dsr = false;
    EXPECT_EQ(In(RegMsr), MsrCts | MsrTrailingRi | MsrDeltaDsr);
    EXPECT_EQ(In(RegMsr), MsrCts);
}

TEST_F(UartTest, LoopbackWiresOutputsToInputsAndNotToTheLine) {
    SetDivisor(12, 0x03);
    Out(RegMcr, McrDtr | McrRts);
    ASSERT_TRUE(line->dtr);
    ASSERT_TRUE(line->rts);
    In(RegMsr);

    Out(RegMcr, McrLoop | McrDtr | McrOut1);
    EXPECT_FALSE(line->dtr);  // outputs go inactive towards the line
    EXPECT_FALSE(line->rts);
    EXPECT_EQ(In(RegMsr) & MsrLineMask, MsrDsr | MsrRi);
    Out(RegMcr, McrLoop | McrRts | McrOut2);
    EXPECT_EQ(In(RegMsr) & MsrLineMask, MsrCts | MsrDcd);

    line->Queue("far");  // waits: the receiver listens to the transmitter now
    Out(RegThr, 'L');
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'L');
    EXPECT_TRUE(line->sent.empty());
    EXPECT_EQ(line->farEnd.size(), 3u);

    Out(RegMcr, McrDtr);
    EXPECT_TRUE(line->dtr);
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'f');
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
    Out(RegIer, IerThrEmpty);  // pending at once
    EXPECT_FALSE(IrqRequested());
    Out(RegMcr, McrOut2);
    EXPECT_TRUE(IrqRequested());
    Out(RegMcr, 0);
    EXPECT_FALSE(IrqRequested());
    Out(RegMcr, McrOut2 | McrLoop);  // in loopback the OUT2 pin is inactive
    EXPECT_FALSE(IrqRequested());
    Out(RegMcr, McrOut2);
    EXPECT_TRUE(IrqRequested());
    In(RegIir);  // acknowledged: nothing left to request
    EXPECT_FALSE(IrqRequested());
}

TEST_F(UartTest, SharedInterruptLineIsHighWhileAnyUartRequests) {
    ScriptedLine* third = support::AttachScripted(3);
    ASSERT_NE(third, nullptr);
    Out(RegMcr, McrOut2);
    Out(RegMcr, McrOut2, Com3);
    Out(RegIer, IerThrEmpty);
    Out(RegIer, IerThrEmpty, Com3);
    EXPECT_TRUE(IrqRequested());
    In(RegIir);  // COM1 is done, COM3 still asks
    EXPECT_TRUE(IrqRequested());
    In(RegIir, Com3);
    EXPECT_FALSE(IrqRequested());
}

// The line is driven by a count of the units asking: one taken away while it
// asks must leave the line to the others, not hold it up for good.
TEST_F(UartTest, AUnitRemovedWhileRequestingLeavesTheSharedLineToTheOthers) {
    ASSERT_NE(support::AttachScripted(3), nullptr);
    Out(RegMcr, McrOut2, Com3);
    Out(RegIer, IerThrEmpty, Com3);
    ASSERT_TRUE(IrqRequested());
    uart::Remove(3);
    EXPECT_FALSE(IrqRequested());
    // COM1 alone drives it now: up while it asks, down once it is done.
    Out(RegMcr, McrOut2);
    Out(RegIer, IerThrEmpty);
    EXPECT_TRUE(IrqRequested());
    In(RegIir);
    EXPECT_FALSE(IrqRequested());
}

struct TimingCase {
    const char* name;
    uint16_t divisor;
    uint8_t lcr;
    Nanos expected;
};

class UartTimingTest : public UartTest, public ::testing::WithParamInterface<TimingCase> {};

// One character is start + data + parity + stop bits at 115200 / divisor bit/s.
TEST_P(UartTimingTest, CharactersTakeTheirTimeBothWays) {
    const TimingCase& c = GetParam();
    SetDivisor(c.divisor, c.lcr);
    EXPECT_NEAR(static_cast<double>(CharacterNanos(1)), static_cast<double>(c.expected), 1.0);

    const Nanos start = machine::Now();
    for (uint8_t b : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{'c'}}) {
        WaitLsr(LsrThrEmpty);
        Out(RegThr, b);
    }
    WaitLsr(LsrTxEmpty);
    ASSERT_EQ(line->SentText(), "abc");
    const Nanos slack = 3 * machine::AccessCost;
    EXPECT_NEAR(static_cast<double>(line->sent[0].at - start), static_cast<double>(c.expected),
                static_cast<double>(slack));
    // Back to back: exactly one character apart.
    EXPECT_EQ(line->sent[1].at - line->sent[0].at, c.expected);
    EXPECT_EQ(line->sent[2].at - line->sent[1].at, c.expected);

    // What follows a character just taken waits its time on the line (a burst
    // after a quiet line has crossed it already: see below).
    std::string received;
    for (const char* burst : {"x", "yz"}) {
        line->Queue(burst);
        for (size_t i = 0; i < std::string(burst).size(); ++i) {
            WaitLsr(LsrDataReady);
            received.push_back(static_cast<char>(In(RegRbr)));
        }
    }
    EXPECT_EQ(received, "xyz");
    ASSERT_EQ(line->taken.size(), 3u);
    EXPECT_EQ(line->taken[1].at - line->taken[0].at, c.expected);
    EXPECT_EQ(line->taken[2].at - line->taken[1].at, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, UartTimingTest,
    ::testing::Values(TimingCase{"b1200_8N1", 96, 0x03, 8333333},
                      TimingCase{"b57600_8N1", 2, 0x03, 173611},
                      TimingCase{"b1200_7E1", 96, 0x1A, 8333333},
                      TimingCase{"b1200_8N2", 96, 0x07, 9166666},
                      TimingCase{"b1200_5N15", 96, 0x04, 6250000}),  // 1.5 stop bits
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// The character time is kept, not worked out per character: each write of the
// divisor or of LCR alone must still reach it.
TEST_F(UartTest, CharacterTimeFollowsEachChangeOfDivisorAndFormat) {
    EXPECT_EQ(CharacterNanos(1), 1041666);  // power-on: 9600 bit/s, 8N1
    SetDivisor(2, 0x03);
    EXPECT_EQ(CharacterNanos(1), 173611);
    Out(RegLcr, 0x07);  // two stop bits, the divisor as it was
    EXPECT_EQ(CharacterNanos(1), 190972);
    Out(RegLcr, LcrDlab | 0x07);
    Out(RegDlm, 1);  // the high byte alone: 258
    EXPECT_EQ(CharacterNanos(1), 24635416);
    Out(RegDll, 0);
    Out(RegDlm, 0);  // a latch of 0 divides by 65536
    EXPECT_EQ(CharacterNanos(1), 6257777777);
}

TEST_F(UartTest, ReceiverWaitsInsteadOfOverrunning) {
    SetDivisor(2, 0x03);
    line->Queue("12345");
    machine::Delay(100);  // nobody reads for a long while
    EXPECT_EQ(line->farEnd.size(), 4u);  // one in RBR, the rest wait at the far end
    std::string received;
    for (int i = 0; i < 5; ++i) {
        const uint8_t lsr = WaitLsr(LsrDataReady);
        EXPECT_EQ(lsr & LsrOverrun, 0);
        received.push_back(static_cast<char>(In(RegRbr)));
    }
    EXPECT_EQ(received, "12345");
    // After a pause the next byte is one character after the read that freed RBR.
    EXPECT_GE(line->taken[1].at - line->taken[0].at, 100 * machine::Millisecond);
}

// A far end that promises its bytes stay until the UART takes them: the UART
// counts them down rather than asking, and must forget the count when the
// relay reads the line in its place.
struct KeptLine final : line::Backend {
    std::deque<uint8_t> bytes;
    int emptyTakes = 0;  // taken with nothing there: the UART's count was stale
    KeptLine() { keepsInput = true; }
    bool HasInput() override { return !bytes.empty(); }
    size_t InputWaiting() override { return bytes.size(); }
    uint8_t TakeInput() override {
        if (bytes.empty()) {
            ++emptyTakes;
            return 0;
        }
        const uint8_t byte = bytes.front();
        bytes.pop_front();
        return byte;
    }
    void Output(uint8_t) override {}
    void SetModemControl(bool, bool) override {}
    line::ModemStatus Status() override { return {true, true, true, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const line::LineSettings&) override {}
    std::string Describe() const override { return "kept"; }
    line::LineKind Kind() const override { return line::LineKind::Exec; }
};

TEST_F(UartTest, HoldingTheReceiverForgetsTheBytesItCounted) {
    auto owned = std::make_unique<KeptLine>();
    KeptLine* kept = owned.get();
    ASSERT_TRUE(com::Attach(1, std::move(owned)));
    kept->bytes = {'a', 'b', 'c'};
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'a');
    HoldReceiver(1, true);
    kept->bytes.clear();  // the relay took them for its program
    HoldReceiver(1, false);
    kept->bytes.push_back('d');
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'd');
    machine::Delay(10);  // ten character times at 9600 bit/s
    EXPECT_EQ(In(RegLsr) & LsrDataReady, 0);
    EXPECT_EQ(kept->emptyTakes, 0);
}

TEST_F(UartTest, ReaderABitLateDoesNotSlowTheLine) {
    SetDivisor(2, 0x03);  // 57600 bit/s, 8N1
    const std::string data(40, 'x');
    line->Queue(data);
    for (size_t i = 0; i < data.size(); ++i) {
        WaitLsr(LsrDataReady);
        In(RegRbr);
        if (i == 10) machine::Delay(1);  // about six characters late
    }
    // The characters missed came at once after the late read: 39 character
    // times from the first to the last, as if nobody had been late.
    const Nanos span = line->taken.back().at - line->taken.front().at;
    EXPECT_NEAR(static_cast<double>(span), 39 * 173611.0, 173611.0);
}

// The far end's bytes reach the host in bursts. A burst that comes a little after
// the line fell quiet is the same stream, and takes up the time the gap cost, so
// the screen does not fall behind.
TEST_F(UartTest, ShortGapBetweenBurstsCostsTheLineNoTime) {
    constexpr Nanos character = 173611;
    SetDivisor(2, 0x03);  // 57600 bit/s, 8N1
    line->Queue("ab");
    for (int i = 0; i < 2; ++i) {
        WaitLsr(LsrDataReady);
        In(RegRbr);
    }
    machine::WaitUntil(line->taken.back().at + character + 2 * machine::Millisecond);
    line->Queue("cd");
    for (int i = 0; i < 2; ++i) {
        WaitLsr(LsrDataReady);
        In(RegRbr);
    }
    ASSERT_EQ(line->taken.size(), 4u);
    EXPECT_NEAR(static_cast<double>(line->taken[3].at - line->taken[2].at), 0.0, 10.0 * machine::AccessCost);
}

// What the host hands over has crossed the far end's wire already: a burst
// after a quiet line comes at once, its last byte as it reached the host, and
// not a burst's wire time later (which a stream at the full line rate would
// never make up). The lag so made up is bounded: what is more follows one
// character apart.
TEST_F(UartTest, ABurstAfterAQuietLineHasCrossedTheWireAlready) {
    constexpr Nanos character = 173611;
    // Within the lag the UART makes up, then beyond it.
    for (const size_t length : {size_t{20}, size_t{300}}) {
        SetUp();
        SetDivisor(2, 0x03);  // 57600 bit/s, 8N1
        machine::WaitUntil(machine::Now() + 100 * machine::Millisecond);
        line->Queue(std::string(length, 'q'));
        for (size_t i = 0; i < length; ++i) {
            WaitLsr(LsrDataReady);
            In(RegRbr);
        }
        ASSERT_EQ(line->taken.size(), length);
        const size_t atOnce = std::min(length, static_cast<size_t>(MaxReceiveLag / character) + 1);
        const Nanos perRead = 10 * machine::AccessCost;
        EXPECT_LE(line->taken[atOnce - 1].at - line->taken[0].at, static_cast<Nanos>(atOnce) * perRead)
            << length << " characters";
        if (atOnce < length) {
            EXPECT_NEAR(static_cast<double>(line->taken.back().at - line->taken[0].at),
                        static_cast<double>(static_cast<Nanos>(length - 1) * character - MaxReceiveLag),
                        static_cast<double>(character));
            EXPECT_EQ(line->taken[length - 1].at - line->taken[length - 2].at, character);
        }
    }
}

struct FormatCase {
    uint8_t lcr;
    int dataBits;
    line::Parity parity;
    int stopBits;
};

TEST_F(UartTest, LineFormatBreakAndModemControlReachTheBackend) {
    const FormatCase cases[] = {
        {0x03, 8, line::Parity::None, 1}, {0x1A, 7, line::Parity::Even, 1},
        {0x0A, 7, line::Parity::Odd, 1},  {0x2B, 8, line::Parity::Mark, 1},
        {0x3B, 8, line::Parity::Space, 1}, {0x07, 8, line::Parity::None, 2},
        {0x00, 5, line::Parity::None, 1},
    };
    for (const FormatCase& c : cases) {
        SetDivisor(3, c.lcr);
        EXPECT_EQ(line->settings.bitsPerSecond, 38400u) << int(c.lcr);
        EXPECT_EQ(line->settings.dataBits, c.dataBits) << int(c.lcr);
        EXPECT_EQ(line->settings.parity, c.parity) << int(c.lcr);
        EXPECT_EQ(line->settings.stopBits, c.stopBits) << int(c.lcr);
    }
    // Only real changes are passed on.
    const int applied = line->settingsApplied;
    Out(RegLcr, 0x00);
    EXPECT_EQ(line->settingsApplied, applied);

    Out(RegMcr, McrRts);
    EXPECT_FALSE(line->dtr);
    EXPECT_TRUE(line->rts);
    Out(RegLcr, LcrBreak);
    Out(RegLcr, 0x00);
    ASSERT_EQ(line->breakChanges.size(), 3u);  // off at power-up, on, off
    EXPECT_TRUE(line->breakChanges[1].on);
    EXPECT_FALSE(line->breakChanges[2].on);
}

// Break forces SOUT spacing and leaves the transmitter running: what is shifted
// meanwhile never reaches the far end, while THR keeps emptying at the line rate.
TEST_F(UartTest, CharactersShiftedDuringABreakAreLost) {
    SetDivisor(1, 0x03);
    Out(RegThr, 'a');                  // shifting when the break begins
    Out(RegLcr, 0x03 | LcrBreak);
    WaitLsr(LsrTxEmpty);
    Out(RegThr, 'b');                  // shifted entirely inside the break
    WaitLsr(LsrTxEmpty);
    Out(RegThr, 'c');                  // still shifting when the break ends
    Out(RegLcr, 0x03);
    WaitLsr(LsrTxEmpty);
    Out(RegThr, 'd');
    WaitLsr(LsrTxEmpty);
    EXPECT_EQ(line->SentText(), "d");

    // Loopback keeps SOUT marking: a break there spoils nothing that loops back.
    Out(RegMcr, McrLoop);
    Out(RegLcr, 0x03 | LcrBreak);
    Out(RegThr, 'e');
    WaitLsr(LsrDataReady);
    EXPECT_EQ(In(RegRbr), 'e');
}

TEST_F(UartTest, TraceShowsBytesBothWaysAndLineChanges) {
    const std::string path = ::testing::TempDir() + "uart_trace.txt";
    std::string error;
    ASSERT_TRUE(line::trace::Open(path, error)) << error;
    Out(RegThr, 'A');
    line->Queue("B");
    WaitLsr(LsrTxEmpty);
    WaitLsr(LsrDataReady);
    Out(RegMcr, McrDtr);
    line->status.dcd = false;
    In(RegMsr);
    line::trace::Close();

    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string trace = text.str();
    EXPECT_NE(trace.find("COM1 > 41 A"), std::string::npos) << trace;
    EXPECT_NE(trace.find("COM1 < 42 B"), std::string::npos) << trace;
    EXPECT_NE(trace.find("COM1 DTR on"), std::string::npos) << trace;
    EXPECT_NE(trace.find("COM1 DCD off"), std::string::npos) << trace;
    std::remove(path.c_str());
}

TEST_F(UartTest, NothingAnswersWhereNoUartIs) {
    EXPECT_EQ(In(RegIir, Com3), 0xFF);
    EXPECT_EQ(In(RegLsr, 0x2F8), 0xFF);
    com::Detach(1);
    EXPECT_EQ(In(RegIir), 0xFF);
    EXPECT_FALSE(Installed(1));
}

}  // namespace
