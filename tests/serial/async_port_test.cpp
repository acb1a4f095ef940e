#include "serial/async_port.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/serial.h"
#include "platform/devices/com.h"
#include "platform/devices/pic.h"
#include "platform/devices/uart.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "support/scripted_line.h"
#include "support/uart_registers.h"
#include "support/vm.h"

namespace {

using machine::Millisecond;
using machine::Nanos;
using machine::Second;
using support::ScriptedLine;
using namespace support::uart_registers;
namespace ap = AsyncPort;

// Hardware interrupts 0 to 7 arrive at vectors 8 to 15, so IRQ 4 is 8 + 4 = 0x0C.
constexpr uint8_t Com1Vector = 0x0C;
constexpr int Com1Irq = 4;
constexpr Nanos CharAt57600 = 173611;

class AsyncPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        com::DetachAll();
        runtime::Init();
        bios::InstallSerialService();
        line = support::AttachScripted(1);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use line
        // without checking it.
        ASSERT_NE(line, nullptr);
        // Puts the flow-control flags back to their defaults. Open leaves them alone, so a test
        // that changes one before opening relies on this call to undo it for the next test.
        ap::AsyncInit();
    }
    void TearDown() override {
        // Comes before the detach so that the driver shuts down while its UART is still there.
        // Some tests have already shut the port down themselves, so a repeated call has to be
        // harmless.
        ap::ShutdownPort();
        com::DetachAll();
    }

    // The driver as the terminal sets it up, with the given ring sizes and the
    // delay measured (as the start-up prompt does), so waits count periods only.
    void Open(int16_t rxSize = 1024, int16_t txSize = 1024, uint16_t baud = 57600) {
        ap::InitBuffers(rxSize, txSize, 0, 0, 0);
        if (!ap::DelayCalibrated()) ap::CalibrateDelay();
        ASSERT_TRUE(ap::OpenPort(1, baud, 'N', 8, 1));
    }

    // Gives the far address to compare with an interrupt vector. The comparisons need repeated
    // registration of the same handler to give the same address.
    static machine::FarPtr HandlerAddress() { return machine::RegisterHandler(ap::PortInterrupt); }

    static std::string ReadAll() {
        std::string text;
        // Reading has side effects: it unblocks a receiver stopped by an overrun, and once the
        // fill falls to the low-water mark it can send XON or raise RTS and DTR.
        uint8_t b = 0;
        while (ap::ReadByte(b)) text.push_back(static_cast<char>(b));
        return text;
    }
    // Lets every byte the far end has queued arrive (and whatever follows settle).
    void Drain() {
        // An empty queue means the last byte has left the far end, not that the handler has stored
        // it. The extra 2 ms covers that, since a character lasts 0.17 ms at 57600 baud, and also
        // lets a reply such as XOFF go out.
        machine::WaitFor([&] { return line->farEnd.empty(); });
        machine::Delay(2);
    }

    ScriptedLine* line = nullptr;
};

// ---- Set-up ----------------------------------------------------------------------------

TEST_F(AsyncPortTest, ThresholdsFollowTheRingSize) {
    struct Case {
        int16_t rx, high, xoff, low;
        int16_t wantLow, wantHigh, wantXoff;
    };
    // The wanted values fit whole-number arithmetic on the size. For 1024: 1023 / 4 = 255 for low,
    // 3 * 255 = 765 for high, and 9 * (1024 / 10) = 918 for the XOFF level. Zero or a negative
    // size selects the default ring, and levels that are given are used as they stand.
    const Case cases[] = {
        {1024, 0, 0, 0, 255, 765, 918},
        {0, 0, 0, 0, 1023, 3069, 3681},  // the default ring of 4096
        {-5, 0, 0, 0, 1023, 3069, 3681},
        {2048, 0, 0, 0, 511, 1533, 1836},
        {1024, 600, 700, 100, 100, 600, 700},
    };
    for (const Case& c : cases) {
        ap::InitBuffers(c.rx, 0, c.high, c.xoff, c.low);
        EXPECT_EQ(ap::LowWater, c.wantLow) << c.rx;
        EXPECT_EQ(ap::HighWater, c.wantHigh) << c.rx;
        EXPECT_EQ(ap::XoffLevel, c.wantXoff) << c.rx;
        ap::ShutdownPort();
    }
}

TEST_F(AsyncPortTest, RingsComeFromTheHeapAndGoBack) {
    const uint32_t free = runtime::MemAvail();
    // Repeats the cycle so that memory kept back by one round would show as a shortfall in the
    // next.
    for (int i = 0; i < 3; ++i) {
        ap::InitBuffers(0, 0, 0, 0, 0);
        EXPECT_TRUE(ap::RingsHeld());
        EXPECT_EQ(free - runtime::MemAvail(), 4096u + 1136u);  // 1132 rounded to the heap's granule
        ap::ShutdownPort();
        EXPECT_FALSE(ap::RingsHeld());
        EXPECT_EQ(runtime::MemAvail(), free);
    }
}

TEST_F(AsyncPortTest, CalibratedPeriodIsAboutOneMillisecond) {
    EXPECT_FALSE(ap::DelayCalibrated());
    // An opening does not wait on the tick; the first wait counting periods measures.
    const Nanos opened = machine::Now();
    ap::InitBuffers(0, 0, 0, 0, 0);
    EXPECT_LT(machine::Now() - opened, Millisecond);
    EXPECT_FALSE(ap::DelayCalibrated());
    uint16_t w = 0;
    ap::ReadByteTimeout(1, w);
    EXPECT_EQ(w, 256);
    ASSERT_TRUE(ap::DelayCalibrated());
    // 110 turns of 4 us and a tick read (about 0.44 ms) fit 124 times into one
    // BIOS tick of 54.9 ms: wherever the measurement is made, this is its figure.
    EXPECT_EQ(ap::LoopsPerMs, 248);
    const Nanos start = machine::Now();
    machine::BusyLoop(static_cast<uint32_t>(ap::LoopsPerMs));
    const Nanos period = machine::Now() - start;
    EXPECT_GE(period, Millisecond / 2);
    EXPECT_LE(period, 2 * Millisecond);

    // Measured once: a later opening does not wait on the tick again.
    ap::ShutdownPort();
    const Nanos reopened = machine::Now();
    ap::InitBuffers(0, 0, 0, 0, 0);
    EXPECT_LT(machine::Now() - reopened, Millisecond);
    EXPECT_EQ(ap::LoopsPerMs, 248);
}

TEST_F(AsyncPortTest, CalibrationGivenUpOnlyBeforeItsTickBegins) {
    // Stopped before the tick it waits for: nothing measured, no tick waited for.
    const Nanos start = machine::Now();
    EXPECT_FALSE(ap::CalibrateDelayUnless([] { return true; }));
    EXPECT_FALSE(ap::DelayCalibrated());
    EXPECT_LT(machine::Now() - start, Millisecond);

    // Asked at every look at the tick, it comes out as an uninterrupted one.
    static int asked = 0;
    asked = 0;
    EXPECT_TRUE(ap::CalibrateDelayUnless([] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(ap::LoopsPerMs, 248);
    EXPECT_GT(asked, 0);
}

TEST_F(AsyncPortTest, SetPortAddressMovesAPortToAnotherIrqAndVector) {
    com::Detach(1);
    ScriptedLine* third = support::AttachScripted(3, 0x2E8, 5);
    ASSERT_NE(third, nullptr);
    ap::InitBuffers(1024, 1024, 0, 0, 0);
    // Has to follow InitBuffers, which fills in a fresh port table and would wipe the change.
    ap::SetPortAddress(3, 0x2E8, 5, 0x0D);
    // The BIOS data area starts with one word per COM port, so port n sits at offset 2 * (n - 1):
    // 4 for port 3, 6 for port 4.
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, 4), 0x2E8);
    EXPECT_EQ(ap::PortTable(3).Irq, 5);

    const machine::FarPtr before = machine::GetVector(0x0D);
    // A set bit in the mask register blocks that IRQ. The line must start out blocked, or the
    // check after opening would prove nothing.
    ASSERT_NE(pic::Imr(0) & (1u << 5), 0u);
    ASSERT_TRUE(ap::OpenPort(3, 9600, 'N', 8, 1));
    EXPECT_EQ(pic::Imr(0) & (1u << 5), 0u);
    EXPECT_EQ(machine::GetVector(0x0D), HandlerAddress());
    EXPECT_NE(machine::GetVector(Com1Vector), HandlerAddress());

    third->Queue("irq5");
    machine::Delay(10);
    EXPECT_EQ(ReadAll(), "irq5");

    ap::ClosePort(false);
    EXPECT_NE(pic::Imr(0) & (1u << 5), 0u);
    EXPECT_EQ(machine::GetVector(0x0D), before);
}

TEST_F(AsyncPortTest, SetPortAddressDefaultsAndRange) {
    ap::InitBuffers(0, 0, 0, 0, 0);
    // A -1 selects the port's standard value: IRQ 3 and vector 0x0B for port 4.
    ap::SetPortAddress(4, 0x2A0, -1, -1);
    EXPECT_EQ(ap::PortTable(4).Base, 0x2A0);
    EXPECT_EQ(ap::PortTable(4).Irq, 3);
    EXPECT_EQ(ap::PortTable(4).Vector, 0x0B);
    // Here -1 brings back the standard base 0x2E8 rather than keeping the 0x2A0 set above.
    ap::SetPortAddress(4, -1, 7, 0x0F);
    EXPECT_EQ(ap::PortTable(4).Base, 0x2E8);
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, 6), 0x2E8);
    ap::SetPortAddress(5, 0x100, 2, 2);
    ap::SetPortAddress(0, 0x100, 2, 2);
    // Offset 8 is where a fifth port's word would fall, so a value there would mean that the range
    // check let port 5 through.
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, 8), 0);  // the table ends at four
    ap::InitBuffers(0, 0, 0, 0, 0);  // a fresh table (after ShutdownPort in the program)
    EXPECT_EQ(ap::PortTable(4).Irq, 3);
}

// ---- Opening and closing -----------------------------------------------------------------

TEST_F(AsyncPortTest, OpenFailsWhereNoUsableUartAnswers) {
    struct FifoUart final : machine::IoDevice {
        // In the interrupt identification register the two top bits report enabled FIFOs and a set
        // bit 0 means nothing is pending: 0xC1 = 0xC0 + 0x01. The other registers read 0.
        uint8_t Read(uint16_t port) override { return port == 0x2F8 + uart::RegIir ? 0xC1 : 0; }
        void Write(uint16_t, uint8_t) override {}
    } fifo;
    ap::InitBuffers(0, 0, 0, 0, 0);
    const uint8_t imr = pic::Imr(0);
    const machine::FarPtr vector = machine::GetVector(0x0B);

    EXPECT_FALSE(ap::OpenPort(2, 9600, 'N', 8, 1));  // nothing at 2F8h
    machine::MapPorts(0x2F8, 8, &fifo);
    EXPECT_FALSE(ap::OpenPort(2, 9600, 'N', 8, 1));  // FIFOs left on by another program
    machine::UnmapPorts(0x2F8, 8);

    EXPECT_FALSE(ap::PortOpen);
    // Both failed attempts must leave the interrupt mask and the vector as they were before.
    EXPECT_EQ(pic::Imr(0), imr);
    EXPECT_EQ(machine::GetVector(0x0B), vector);
}

TEST_F(AsyncPortTest, OpenRefusesAnIrqOrVectorOutOfRange) {
    struct Case {
        int16_t irq, vector;
    };
    const uint8_t lcr = In(uart::RegLcr);
    const uint8_t mcr = In(uart::RegMcr);
    const machine::FarPtr vector = machine::GetVector(Com1Vector);
    // IRQs run from 0 to 15 and vectors from 0 to 255. Of the negative numbers -1 alone means the
    // default, so -2 and -7 are refused as well.
    for (const Case c : {Case{16, -1}, Case{-2, -1}, Case{-1, 256}, Case{-1, -7}}) {
        ap::InitBuffers(0, 0, 0, 0, 0);
        ap::SetPortAddress(1, -1, c.irq, c.vector);
        EXPECT_FALSE(ap::OpenPort(1, 9600, 'N', 8, 1)) << c.irq << " " << c.vector;
        EXPECT_FALSE(ap::PortOpen);
        EXPECT_EQ(In(uart::RegLcr), lcr);
        EXPECT_EQ(In(uart::RegMcr), mcr);
        EXPECT_EQ(machine::GetVector(Com1Vector), vector);
        // 0xB8 is 10111000 in binary: bit 4 is set, so IRQ 4 is still masked.
        EXPECT_EQ(pic::Imr(0), 0xB8);
        ap::ShutdownPort();
    }
    // Refused before anything changes: an open port stays open.
    Open();
    ap::SetPortAddress(2, -1, 16, -1);
    // A valid second opening closes the current port first; this one is turned down before that
    // step, so COM1 keeps its handler.
    EXPECT_FALSE(ap::OpenPort(2, 9600, 'N', 8, 1));
    EXPECT_TRUE(ap::PortOpen);
    EXPECT_EQ(machine::GetVector(Com1Vector), HandlerAddress());
}

// Leaving COM1 for a port the driver refuses: what the user types then must not
// go out on COM1, nor raise its lines again.
TEST_F(AsyncPortTest, ARefusedPortLeavesThePortClosedBeforeAlone) {
    ScriptedLine* second = support::AttachScripted(2);
    ASSERT_NE(second, nullptr);
    Open();
    ap::ClosePort(true);
    ap::ShutdownPort();
    ap::InitBuffers(0, 0, 0, 0, 0);
    ap::SetPortAddress(2, -1, 16, -1);
    ASSERT_FALSE(ap::OpenPort(2, 9600, 'N', 8, 1));
    // Taken after the refusal, so the comparison below isolates what SendDirect does to COM1.
    const uint8_t mcr = In(uart::RegMcr);

    ap::SendDirect('k');
    machine::Delay(5);
    EXPECT_TRUE(line->sent.empty());
    EXPECT_EQ(In(uart::RegMcr), mcr);
    EXPECT_FALSE(line->dtr);
    EXPECT_EQ(second->SentText(), "k");  // polled, as where a probe finds nothing usable
    // The two lines get opposite carrier states, so the answer shows which port is asked: false
    // can come only from COM2.
    line->status.dcd = true;
    second->status.dcd = false;
    EXPECT_FALSE(ap::CarrierDetect());
}

TEST_F(AsyncPortTest, OpenWithoutRingsIsRefused) {
    // The fixture does not call InitBuffers, so there is no ring for the handler to fill and its
    // vector must not be installed.
    EXPECT_FALSE(ap::OpenPort(1, 9600, 'N', 8, 1));
    EXPECT_NE(machine::GetVector(Com1Vector), HandlerAddress());
}

TEST_F(AsyncPortTest, SpeedsMapToDivisors) {
    struct Case {
        uint16_t baud, divisor;
    };
    // The divisor is 115200 / baud, so 9600 gives 12 and 110 gives 1047. Other speeds land on a
    // supported one: 0 and 100 on 110, 65535 on 57600, and 14400 shares the divisor of 9600.
    const Case cases[] = {
        {100, 1047},  {110, 1047}, {150, 768},  {300, 384},  {1200, 96},   {2400, 48},
        {14400, 12},  {9600, 12},  {19200, 6},  {38400, 3},  {57600, 2},   {65535, 2},
        {28800, 4},   {0, 1047},
    };
    ap::InitBuffers(0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        ASSERT_TRUE(ap::OpenPort(1, c.baud, 'N', 8, 1));
        EXPECT_EQ(Divisor(), c.divisor) << c.baud;
        // 0x03 is 8 data bits, no parity, one stop bit. Bit 7 is clear, so the data and interrupt
        // registers are reachable again after the divisor was written.
        EXPECT_EQ(In(uart::RegLcr), 0x03) << c.baud;
    }
}

TEST_F(AsyncPortTest, LineFormatsProgramTheLineControlRegister) {
    struct Case {
        char parity;
        int16_t data, stop;
        uint8_t lcr;
    };
    // Bits 0 and 1 hold the data bits minus 5, bit 2 a second stop bit, bit 3 parity on, bit 4
    // even, bit 5 a fixed parity bit. E, 6, 2 gives 0x01 + 0x04 + 0x08 + 0x10 = 0x1D. Data bits
    // outside 5 to 8 fall back to 8, an unknown parity letter to none, and letter case does not
    // matter.
    const Case cases[] = {
        {'N', 8, 1, 0x03}, {'N', 4, 1, 0x03}, {'N', 9, 1, 0x03}, {'N', 5, 1, 0x00},
        {'e', 7, 1, 0x1A}, {'O', 8, 2, 0x0F}, {'E', 6, 2, 0x1D}, {'x', 7, 1, 0x02},
        {'M', 8, 1, 0x2B}, {'s', 7, 2, 0x3E}, {'M', 7, 2, 0x2E},
        // Stop bits other than 1 or 2 give one stop bit, mark and space alike.
        {'M', 8, 3, 0x2B}, {'S', 8, 0, 0x3B}, {'N', 8, 0, 0x03},
    };
    ap::InitBuffers(0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        // Two speeds, to show that the line format does not depend on the divisor.
        for (uint16_t baud : {uint16_t{2400}, uint16_t{38400}}) {
            ASSERT_TRUE(ap::OpenPort(1, baud, c.parity, c.data, c.stop));
            EXPECT_EQ(In(uart::RegLcr), c.lcr) << c.parity << c.data << c.stop << " " << baud;
        }
    }
}

TEST_F(AsyncPortTest, OpenRaisesTheLinesAndEnablesInterrupts) {
    Open();
    EXPECT_TRUE(ap::PortOpen);
    EXPECT_TRUE(ap::FlowOpen);
    // On a PC, OUT2 gates the UART's interrupt line; without it the handler would not be called.
    EXPECT_EQ(In(uart::RegMcr), uart::McrDtr | uart::McrRts | uart::McrOut2);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    // THR empty is switched off again by the handler once it finds nothing to send.
    EXPECT_EQ(In(uart::RegIer), uart::IerReceivedData | uart::IerLineStatus | uart::IerModemStatus);
    EXPECT_EQ(pic::Imr(0) & (1u << Com1Irq), 0u);
    EXPECT_EQ(machine::GetVector(Com1Vector), HandlerAddress());
    EXPECT_EQ(pic::Isr(0), 0);  // every interrupt was ended
}

// A modem control value found before opening, the argument to ClosePort, and the value expected
// afterwards. Bit 0 is DTR and follows dropDtr; the other bits come back as found, so 0x0B with
// DTR dropped becomes 0x0A.
struct CloseCase {
    uint8_t mcrFound;
    bool dropDtr;
    uint8_t mcrAfter;
};

class AsyncPortCloseTest : public AsyncPortTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AsyncPortCloseTest, CloseRestoresWhatOpenFound) {
    const CloseCase& c = GetParam();
    // Divisor 48 and format 0x1A (7 data bits, even parity) differ from the 2 and 0x03 that Open
    // programs, so a value left unrestored would show.
    SetDivisor(0x0030, 0x1A);
    Out(uart::RegIer, uart::IerModemStatus);
    Out(uart::RegMcr, c.mcrFound);
    const uint8_t imr = pic::Imr(0);
    const machine::FarPtr vector = machine::GetVector(Com1Vector);

    Open();
    // Sends one byte so that the handler has really run before the old state is put back.
    ap::SendByte('x');
    machine::Delay(5);
    ap::ClosePort(c.dropDtr);

    EXPECT_FALSE(ap::PortOpen);
    EXPECT_FALSE(ap::FlowOpen);
    EXPECT_EQ(Divisor(), 0x0030);
    EXPECT_EQ(In(uart::RegLcr), 0x1A);
    EXPECT_EQ(In(uart::RegIer), uart::IerModemStatus);
    EXPECT_EQ(In(uart::RegMcr), c.mcrAfter);
    EXPECT_EQ(pic::Imr(0), imr);
    EXPECT_EQ(machine::GetVector(Com1Vector), vector);
    EXPECT_EQ(line->dtr, (c.mcrAfter & uart::McrDtr) != 0);

    // A second close changes nothing.
    Out(uart::RegLcr, 0x03);
    // Passes the opposite DTR choice, so a close that still acted on a closed port would change
    // the modem control register.
    ap::ClosePort(!c.dropDtr);
    EXPECT_EQ(In(uart::RegLcr), 0x03);
    EXPECT_EQ(In(uart::RegMcr), c.mcrAfter);
    EXPECT_TRUE(ap::RingsHeld());  // the rings stay until ShutdownPort
}

INSTANTIATE_TEST_SUITE_P(DtrCases, AsyncPortCloseTest,
                         ::testing::Values(CloseCase{0x00, false, 0x01},  // DTR on, even if it was off
                                           CloseCase{0x00, true, 0x00},
                                           CloseCase{0x05, true, 0x04},  // OUT1 kept as found
                                           CloseCase{0x05, false, 0x05},
                                           CloseCase{0x0B, true, 0x0A}));

TEST_F(AsyncPortTest, OpeningAgainClosesFirstWithDtrOn) {
    const machine::FarPtr vector = machine::GetVector(Com1Vector);
    Open();
    // No ClosePort beforehand: OpenPort closes the open port itself.
    ASSERT_TRUE(ap::OpenPort(1, 2400, 'E', 7, 1));
    EXPECT_EQ(Divisor(), 48);
    // The modem never saw DTR drop: only the first opening's rise.
    ASSERT_EQ(line->dtrChanges.size(), 1u);
    EXPECT_TRUE(line->dtrChanges[0].on);
    ap::ClosePort(true);
    // What the first opening found is what comes back: not our own handler.
    EXPECT_EQ(machine::GetVector(Com1Vector), vector);
    EXPECT_EQ(Divisor(), 12);  // the UART's power-up divisor
}

// What the far end sent before the port was opened (a greeting) is all kept,
// the byte already waiting in the UART included.
TEST_F(AsyncPortTest, OpeningKeepsWhatArrivedBefore) {
    line->Queue("greeting");
    machine::Delay(5);
    line->status.cts = false;  // a stale modem-status change as well
    Open();
    Drain();
    EXPECT_EQ(ReadAll(), "greeting");
}

// Bytes unread when the port is taken down come back ahead of what arrived
// since, on the same line; the ring's room bounds them (the newest stay), and
// another speed or port starts empty.
TEST_F(AsyncPortTest, UnreadBytesSurviveAReopeningOfTheSameLine) {
    struct Case {
        const char* what;
        int16_t port;
        uint16_t baud;
        int16_t rxSize;
        std::string kept;
    };
    // A ring of 8 holds 7 bytes. With the newly arrived "2" taking one place, 6 of the 11 carried
    // bytes fit, the newest ones: " part|".
    const Case cases[] = {
        {"the same line", 1, 57600, 1024, "first part|"},
        {"a small ring keeps the newest", 1, 57600, 8, " part|"},
        {"another speed", 1, 9600, 1024, ""},
        {"another port", 2, 57600, 1024, ""},
    };
    support::ScriptedLine* com2 = support::AttachScripted(2);
    ASSERT_NE(com2, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        line->Queue("first part|");
        Drain();
        // Taking the unread bytes also empties the ring. It must come before ShutdownPort, which
        // gives the ring's memory back.
        const ap::UnreadBytes unread = ap::TakeUnread();
        EXPECT_EQ(unread.Bytes, "first part|");
        EXPECT_FALSE(ap::CharReady());
        ap::ShutdownPort();
        ap::InitBuffers(c.rxSize, 1024, 0, 0, 0);
        ASSERT_TRUE(ap::OpenPort(c.port, c.baud, 'N', 8, 1));
        (c.port == 1 ? line : com2)->Queue("2");
        machine::Delay(5);
        // Called after the "2" has arrived, yet the carried bytes must be read first. The record
        // also has to identify the old line, since another port or speed discards it.
        ap::PutBackUnread(unread);
        EXPECT_EQ(ReadAll(), c.kept + "2");
        ap::ShutdownPort();
    }
}

// The remote was stopped by XOFF before the reopening: it gets its XON once
// the carried bytes are read.
TEST_F(AsyncPortTest, ARemoteStoppedBeforeAReopeningIsResumed) {
    Open(1024, 1024);
    ap::XonXoffFlow = false;
    // 800 bytes is past the high-water mark of 765, so an XOFF goes out, and below the 918 that
    // would bring a second one.
    line->Queue(std::string(800, 'A'));
    Drain();
    ASSERT_TRUE(ap::XoffSent);
    const ap::UnreadBytes unread = ap::TakeUnread();
    ap::ShutdownPort();
    Open(1024, 1024);
    ap::PutBackUnread(unread);
    // The new ring starts above the low-water mark of 255, so the XON waits until ReadAll has
    // passed that point.
    EXPECT_EQ(ap::RxQueued, 800);
    EXPECT_EQ(ReadAll(), std::string(800, 'A'));
    machine::Delay(1);
    EXPECT_EQ(line->CountSent(ap::XON), 1u);
    EXPECT_TRUE(ap::FlowOpen);
}

// Another program left every UART interrupt enabled: the THR-empty interrupt
// must still be raised afresh, or queued bytes would never go out.
TEST_F(AsyncPortTest, InterruptsLeftEnabledBeforeOpeningDoNotStallTheTransmitter) {
    Out(uart::RegIer, uart::IerMask);
    Open();
    ap::SendByte('a');
    machine::Delay(5);
    EXPECT_EQ(line->SentText(), "a");
    ap::ClosePort(false);
    EXPECT_EQ(In(uart::RegIer), uart::IerMask);  // put back as found
}

// ---- Receiving --------------------------------------------------------------------------

TEST_F(AsyncPortTest, ReceivedBytesArriveInOrder) {
    Open();
    EXPECT_FALSE(ap::CharReady());
    line->Queue("Hello, world");
    Drain();
    EXPECT_TRUE(ap::CharReady());
    EXPECT_EQ(ap::RxQueued, 12);
    EXPECT_EQ(ReadAll(), "Hello, world");
    EXPECT_EQ(ap::RxQueued, 0);
    EXPECT_FALSE(ap::CharReady());
}

// A loop that polls for keys and takes one byte a pass (the terminal) and
// swallows a long escape sequence must not sleep with bytes still waiting: if
// the far end has gone quiet, nothing would wake it to show them.
TEST_F(AsyncPortTest, TakingBytesIsNotIdlePolling) {
    Open();
    line->Queue("\x1b[0;1;33;44;5;7mHello, world");
    Drain();
    const Nanos before = machine::Now();
    uint8_t b = 0;
    int taken = 0;
    for (;;) {
        machine::IdlePoll();
        if (!ap::ReadByte(b)) break;
        ++taken;
    }
    EXPECT_EQ(taken, 28);
    EXPECT_LT(machine::Now() - before, Millisecond) << "slept while bytes were waiting";
}

TEST_F(AsyncPortTest, ARingOfNHoldsNMinusOneAndBlocksUntilRead) {
    ap::AutoXoff = false;
    Open(16, 16);
    // A ring keeps one slot free to tell full from empty, so 15 of the 20 bytes are stored and the
    // last five are lost.
    line->Queue("abcdefghijklmnopqrst");  // 20 bytes
    Drain();
    EXPECT_EQ(ap::RxQueued, 15);
    EXPECT_NE(ap::LineStatus & ap::LineOverrun, 0);

    uint8_t b = 0;
    ASSERT_TRUE(ap::ReadByte(b));
    EXPECT_EQ(b, 'a');
    // Reading one byte clears the overrun state, which is what lets the receiver store again.
    EXPECT_EQ(ap::LineStatus & ap::LineOverrun, 0);
    line->Queue("XY");  // room for one, the other is lost and blocks again
    Drain();
    EXPECT_EQ(ReadAll(), "bcdefghijklmnoX");
    uint8_t errors = 0;
    EXPECT_FALSE(ap::GetLineErrors(errors));  // a full ring is no line error
}

// An overrun from the line costs the byte it came with and no more, even
// while the program does not read; parity and framing errors keep their byte.
TEST_F(AsyncPortTest, AnOverrunCostsTheByteItCameWithOnly) {
    Open();
    uart::ReportLineErrors(1, uart::LsrOverrun | uart::LsrParityError);
    machine::Delay(1);
    EXPECT_EQ(ap::LineStatus, ap::LineOverrun | ap::LineParityError);
    line->Queue("lost");
    Drain();
    EXPECT_EQ(ReadAll(), "ost");

    // Twenty lines arriving in one go, each after a byte marked with an
    // overrun: each loses that byte alone.
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        line->QueueWithErrors('#', uart::LsrOverrun);
        const std::string text = "line " + std::to_string(i) + "\r\n";
        line->Queue(text);
        expected += text;
    }
    line->QueueWithErrors('p', uart::LsrParityError);
    line->QueueWithErrors('f', uart::LsrFramingError);
    Drain();
    EXPECT_EQ(ReadAll(), expected + "pf");

    uint8_t errors = 0;
    EXPECT_TRUE(ap::GetLineErrors(errors));
    EXPECT_EQ(errors, ap::LineOverrun | ap::LineParityError | ap::LineFramingError);
    EXPECT_FALSE(ap::GetLineErrors(errors));
    EXPECT_EQ(errors, 0);
}

TEST_F(AsyncPortTest, ReadByteTimeoutWaitsItsPeriods) {
    struct Case {
        int16_t seconds;
        double expectSeconds;
    };
    Open();
    // The period count wraps at 65536: 0 waits longest, 65 about a second.
    for (const Case c : {Case{1, 1.0}, Case{3, 3.0}, Case{0, 65.536}, Case{65, 1.0}}) {
        uint16_t w = 0;
        const Nanos start = machine::Now();
        ap::ReadByteTimeout(c.seconds, w);
        const double waited = static_cast<double>(machine::Now() - start) / Second;
        // 256 lies outside the range of a byte, so a timeout cannot be mistaken for received data
        // such as the 0xFF below.
        EXPECT_EQ(w, 256) << c.seconds;
        EXPECT_NEAR(waited, c.expectSeconds, c.expectSeconds * 0.1) << c.seconds;
    }
    line->Queue("\xFF");
    uint16_t w = 0;
    ap::ReadByteTimeout(1, w);
    EXPECT_EQ(w, 0xFF);
    line->Queue("q");
    Drain();
    const Nanos start = machine::Now();
    ap::ReadByteTimeout(1, w);
    EXPECT_EQ(w, 'q');
    EXPECT_LT(machine::Now() - start, Millisecond);  // a queued byte is taken at once
}

// ---- Sending --------------------------------------------------------------------------------

TEST_F(AsyncPortTest, QueuedBytesGoOutAtTheLineRate) {
    Open();
    for (char c : std::string("queued")) ap::SendByte(static_cast<uint8_t>(c));
    machine::Delay(5);
    ASSERT_EQ(line->SentText(), "queued");
    for (size_t i = 1; i < line->sent.size(); ++i) {
        // Gaps of exactly one character time show that the handler refills the transmitter before
        // the line falls idle.
        EXPECT_EQ(line->sent[i].at - line->sent[i - 1].at, CharAt57600);
    }
    ap::SendDirect('!');
    machine::Delay(1);
    EXPECT_EQ(line->SentText(), "queued!");
}

TEST_F(AsyncPortTest, PurgeKeepsWhatTheUartAlreadyHas) {
    // At 1200 baud a character takes 8.3 ms, so the purge comes while the first byte is still
    // being shifted out.
    Open(1024, 1024, 1200);
    for (char c : std::string("abcdefgh")) ap::SendByte(static_cast<uint8_t>(c));
    ap::PurgeTransmit();
    // Eight characters would need about 67 ms, so within 100 ms any byte the purge had missed
    // would have appeared.
    machine::Delay(100);
    EXPECT_EQ(line->SentText(), "ab");  // one in the shift register, one in THR
    ap::SendByte('i');
    machine::Delay(20);
    EXPECT_EQ(line->SentText(), "abi");
}

TEST_F(AsyncPortTest, CtsHoldsTheTransmitterAndAFullRingDropsAfter500Periods) {
    ap::CtsRtsFlow = true;
    line->status.cts = false;
    Open(1024, 8);
    // A ring of 8 holds 7 bytes, so these fill it completely while CTS is off.
    for (char c : std::string("1234567")) ap::SendByte(static_cast<uint8_t>(c));
    machine::Delay(50);
    EXPECT_TRUE(line->sent.empty());

    const Nanos start = machine::Now();
    ap::SendByte('8');  // no room: waits 500 periods, then drops it
    const Nanos waited = machine::Now() - start;
    EXPECT_GE(waited, 450 * Millisecond);
    EXPECT_LE(waited, 550 * Millisecond);

    line->status.cts = true;  // a modem-status interrupt restarts the transmitter
    machine::Delay(5);
    EXPECT_EQ(line->SentText(), "1234567");
    line->status.cts = false;
    machine::Delay(1);
    ap::SendByte('9');
    machine::Delay(5);
    EXPECT_EQ(line->SentText(), "1234567");
    line->status.cts = true;
    machine::Delay(5);
    // The "8" is missing for good, since it was dropped after its wait; the "9" was merely held
    // until CTS came back.
    EXPECT_EQ(line->SentText(), "12345679");
}

TEST_F(AsyncPortTest, DsrHoldsTheTransmitterUnderDsrDtrFlow) {
    ap::DsrDtrFlow = true;
    line->status.dsr = false;
    Open();
    ap::SendByte('d');
    machine::Delay(5);
    EXPECT_TRUE(line->sent.empty());
    line->status.dsr = true;
    machine::Delay(5);
    EXPECT_EQ(line->SentText(), "d");
}

TEST_F(AsyncPortTest, SendDirectWaitsForTheHandshakeAndGivesUp) {
    ap::DsrDtrFlow = true;
    line->status.dsr = false;
    Open();
    const Nanos start = machine::Now();
    ap::SendDirect('n');
    EXPECT_GE(machine::Now() - start, 65 * Millisecond);  // 65535 reads of MSR
    machine::Delay(5);
    EXPECT_TRUE(line->sent.empty());
    line->status.dsr = true;
    ap::SendDirect('y');
    machine::Delay(1);
    // The "n" was given up, not queued, so it does not follow once DSR returns.
    EXPECT_EQ(line->SentText(), "y");
}

// ---- Flow control -------------------------------------------------------------------------

// Index of the far-end byte whose arrival was followed by the event at `at`.
size_t BytesTakenBy(const ScriptedLine& l, Nanos at) {
    // Needs the taken bytes in order of arrival. The comparison includes equality, so a byte taken
    // at the very moment of the event counts, and the result is the number of bytes up to then:
    // 765 means the 765th set it off.
    size_t n = 0;
    while (n < l.taken.size() && l.taken[n].at <= at) ++n;
    return n;
}

TEST_F(AsyncPortTest, AutoXoffAtHighWaterAgainAtXoffLevelAndXonAtLowWater) {
    Open(1024, 1024);
    ap::XonXoffFlow = false;  // the flow test looks at what we send, not at what we obey
    // 1023 bytes is all a ring of 1024 can hold, so both thresholds are crossed and nothing is
    // lost.
    line->Queue(std::string(1023, 'A'));  // a far end that ignores XOFF
    Drain();
    ASSERT_EQ(ap::RxQueued, 1023);
    // Each XOFF goes into THR right after the byte that crossed the threshold
    // and reaches the line one character later.
    std::vector<Nanos> xoffs;
    for (const auto& b : line->sent) {
        // Subtracts one character time to get from the moment the XOFF reached the line back to
        // the moment it was handed to the UART.
        if (b.byte == ap::XOFF) xoffs.push_back(b.at - CharAt57600);
    }
    ASSERT_EQ(xoffs.size(), 2u);
    EXPECT_EQ(BytesTakenBy(*line, xoffs[0]), 765u);
    EXPECT_EQ(BytesTakenBy(*line, xoffs[1]), 918u);
    EXPECT_EQ(line->CountSent(ap::XON), 0u);
    EXPECT_TRUE(ap::XoffSent);
    EXPECT_FALSE(ap::FlowOpen);

    uint8_t b = 0;
    while (ap::RxQueued > 256) ASSERT_TRUE(ap::ReadByte(b));
    machine::Delay(1);
    // 256 is still one above the low-water mark; the next read brings the fill to 255 and releases
    // the XON.
    EXPECT_EQ(line->CountSent(ap::XON), 0u);
    ASSERT_TRUE(ap::ReadByte(b));
    EXPECT_EQ(ap::RxQueued, 255);
    machine::Delay(1);
    EXPECT_EQ(line->CountSent(ap::XON), 1u);
    EXPECT_FALSE(ap::XoffSent);
    EXPECT_TRUE(ap::FlowOpen);
    ReadAll();
    machine::Delay(1);
    // Emptying the rest of the ring must not send a second XON.
    EXPECT_EQ(line->CountSent(ap::XON), 1u);
}

struct HandshakeCase {
    const char* name;
    bool ctsRts;
    bool dsrDtr;
};

class AsyncPortHandshakeTest : public AsyncPortTest,
                               public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(AsyncPortHandshakeTest, LinesDropAtHighWaterAndRiseAtLowWater) {
    const HandshakeCase& c = GetParam();
    ap::CtsRtsFlow = c.ctsRts;
    ap::DsrDtrFlow = c.dsrDtr;
    ap::AutoXoff = false;
    Open(1024, 1024);
    line->Queue(std::string(800, 'B'));
    Drain();
    EXPECT_FALSE(ap::FlowOpen);
    // A line drops only if its own kind of handshake is on; the other one stays up.
    EXPECT_EQ(line->rts, !c.ctsRts);
    EXPECT_EQ(line->dtr, !c.dsrDtr);
    // With both kinds on, RTS stands in for the pair. The last recorded change is the drop,
    // because opening the port had raised the line earlier.
    const auto& changes = c.ctsRts ? line->rtsChanges : line->dtrChanges;
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(BytesTakenBy(*line, changes.back().at), 765u);
    EXPECT_EQ(line->CountSent(ap::XOFF), 0u);

    uint8_t b = 0;
    while (ap::RxQueued > 256) ASSERT_TRUE(ap::ReadByte(b));
    // At 256 bytes the lines in use must still be down; the next read reaches 255 and raises them.
    EXPECT_FALSE(c.ctsRts && line->rts);
    EXPECT_FALSE(c.dsrDtr && line->dtr);
    ASSERT_TRUE(ap::ReadByte(b));
    EXPECT_TRUE(line->rts);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(ap::FlowOpen);
}

INSTANTIATE_TEST_SUITE_P(Lines, AsyncPortHandshakeTest,
                         ::testing::Values(HandshakeCase{"CtsRts", true, false},
                                           HandshakeCase{"DsrDtr", false, true},
                                           HandshakeCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AsyncPortTest, XonXoffAreObeyedAndRemovedOnlyWithXonXoffFlow) {
    for (bool flow : {true, false}) {
        ap::XonXoffFlow = flow;
        Open();
        // Clears the record of the previous round, so the text compared below belongs to this one.
        line->sent.clear();
        // The literal is split because "b" is a hex digit and would otherwise be read as part of
        // the \x13 escape; the same goes for "c" after \x11.
        line->Queue("a\x13" "b");
        Drain();
        EXPECT_EQ(ap::XoffReceived, flow);
        ap::SendByte('z');
        machine::Delay(20);
        // With the flow on, the XOFF holds the "z" back until the XON arrives; with it off, 0x13
        // is plain data and the byte goes out at once.
        EXPECT_EQ(line->SentText(), flow ? "" : "z");
        line->Queue("\x11" "c");
        Drain();
        EXPECT_EQ(line->SentText(), "z");
        EXPECT_EQ(ReadAll(), flow ? "abc" : "a\x13" "b\x11" "c");
        ap::ShutdownPort();
    }
}

TEST_F(AsyncPortTest, AnXoffHeldBackByCtsIsCancelledAtResume) {
    ap::CtsRtsFlow = true;
    Open(1024, 1024);
    ap::XonXoffFlow = false;
    line->status.cts = false;
    // Exactly the high-water mark, so the last of these bytes triggers the XOFF.
    line->Queue(std::string(765, 'C'));
    Drain();
    EXPECT_TRUE(ap::XoffPending);  // CTS keeps it from going out
    EXPECT_FALSE(ap::XoffSent);
    ReadAll();
    EXPECT_FALSE(ap::XoffPending);
    EXPECT_TRUE(ap::FlowOpen);
    line->status.cts = true;
    machine::Delay(5);
    EXPECT_EQ(line->CountSent(ap::XOFF), 0u);
    // The remote was never told to stop, so the resume drops the pending XOFF and sends no XON
    // either.
    EXPECT_EQ(line->CountSent(ap::XON), 0u);
}

// ---- Line status, carrier, break ----------------------------------------------------------------

TEST_F(AsyncPortTest, CarrierDetectFollowsDcdUnlessHardWired) {
    Open();
    EXPECT_TRUE(ap::CarrierDetect());
    line->status.dcd = false;
    EXPECT_FALSE(ap::CarrierDetect());
    ap::IgnoreCarrier = true;
    EXPECT_TRUE(ap::CarrierDetect());
}

TEST_F(AsyncPortTest, SendBreakHoldsTheLineForBreakLengthSteps) {
    struct Case {
        int16_t length;
        Nanos expected;
    };
    Open();
    // One step of BreakLength is 10 ms: 500 steps hold the line for 5 s and 10 steps for 100 ms.
    // The tolerance below is 10 microseconds.
    for (const Case c : {Case{500, 5 * Second}, Case{10, 100 * Millisecond}}) {
        ap::BreakLength = c.length;
        line->breakChanges.clear();
        ap::SendBreak();
        ASSERT_EQ(line->breakChanges.size(), 2u);
        EXPECT_TRUE(line->breakChanges[0].on);
        EXPECT_FALSE(line->breakChanges[1].on);
        const Nanos held = line->breakChanges[1].at - line->breakChanges[0].at;
        EXPECT_NEAR(static_cast<double>(held), static_cast<double>(c.expected), 10e3) << c.length;
        // The break is bit 6 of the line control register; reading 0x03 shows it cleared with the
        // line format intact.
        EXPECT_EQ(In(uart::RegLcr), 0x03);
    }
}

TEST_F(AsyncPortTest, AsyncInitSetsTheDefaults) {
    // Every setting is first moved away from its default, so an AsyncInit that skipped one would
    // be noticed.
    ap::CtsRtsFlow = ap::DsrDtrFlow = ap::IgnoreCarrier = true;
    ap::XonXoffFlow = ap::AutoXoff = false;
    ap::BreakLength = 7;
    ap::AsyncInit();
    EXPECT_FALSE(ap::CtsRtsFlow);
    EXPECT_FALSE(ap::DsrDtrFlow);
    EXPECT_FALSE(ap::IgnoreCarrier);
    EXPECT_TRUE(ap::XonXoffFlow);
    EXPECT_TRUE(ap::AutoXoff);
    EXPECT_EQ(ap::BreakLength, 500);
    EXPECT_FALSE(ap::RingsHeld());
}

}  // namespace

namespace {

// At free pace the far end's bytes come as fast as the program takes them from
// the ring: a reader slower than the interrupt handler, with a small ring and
// no flow control, still gets every byte, in order, with no overrun.
TEST_F(AsyncPortTest, AtFreePaceASlowReaderLosesNothing) {
    com::DetachAll();
    uart::SetPace(uart::Pace::Free);
    line = support::AttachScripted(1);
    ASSERT_NE(line, nullptr);
    ap::XonXoffFlow = false;  // every byte value is data
    Open(256, 256);
    constexpr int Bytes = 20000;
    for (int i = 0; i < Bytes; ++i) line->Queue(static_cast<uint8_t>(i * 7));
    const Nanos start = machine::Now();
    std::string got;
    while (got.size() < static_cast<size_t>(Bytes)) {
        uint8_t b = 0;
        if (!ap::ReadByte(b)) {
            machine::IdlePoll();
            continue;
        }
        got.push_back(static_cast<char>(b));
        for (int work = 0; work < 20; ++work) machine::PeekB(0, 0);  // the program's own work per byte
    }
    for (int i = 0; i < Bytes; ++i) ASSERT_EQ(static_cast<uint8_t>(got[static_cast<size_t>(i)]), static_cast<uint8_t>(i * 7)) << i;
    uint8_t errors = 0;
    EXPECT_FALSE(ap::GetLineErrors(errors)) << int(errors);
    // The reader's own accesses set the pace: well under the time at 57600.
    EXPECT_LT(machine::Now() - start, Bytes * CharAt57600 / 4);
}

}  // namespace
