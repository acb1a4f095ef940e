// The line seen through the UART, driven by its interrupt as the program's
// driver does it.
#include <gtest/gtest.h>

#include "platform/devices/com.h"
#include "platform/devices/pic.h"
#include "platform/devices/uart.h"
#include "platform/pc.h"
#include "support/uart_registers.h"
#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;
using namespace uart;
using namespace support::uart_registers;

constexpr int Irq4 = 4;
constexpr uint8_t Com1Vector = pic::MasterVectorBase + Irq4;
constexpr uint16_t Divisor57600 = 2;
constexpr uint8_t Lcr8N1 = 0x03;
constexpr int BitsPer8N1 = 10;

// What the interrupt handler sends and what it received, with times.
struct Transfer {
    std::string sent;
    size_t next = 0;
    Nanos last_sent_at = 0;  // the THR-empty interrupt after the last byte
    std::string got;
    Nanos first_at = 0;
    Nanos last_at = 0;
};
Transfer transfer_;

void PortInterrupt() {
    for (;;) {
        const uint8_t iir = In(RegIir) & (IirIdMask | IirNoInterrupt);
        if (iir & IirNoInterrupt) break;
        if (iir == IirReceivedData) {
            transfer_.got.push_back(static_cast<char>(In(RegRbr)));
            transfer_.last_at = machine::Now();
            if (transfer_.got.size() == 1) transfer_.first_at = transfer_.last_at;
        } else if (iir == IirThrEmpty) {
            if (transfer_.next < transfer_.sent.size()) {
                Out(RegThr, static_cast<uint8_t>(transfer_.sent[transfer_.next++]));
            } else if (transfer_.last_sent_at == 0) {
                transfer_.last_sent_at = machine::Now();
            }
        } else {
            In(RegLsr);
            In(RegMsr);
        }
    }
    machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
}

class UartLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::BootHost({});
        com::DetachAll();
        transfer_ = Transfer{};
    }
    void TearDown() override {
        com::DetachAll();
        ::unlink(ExecLogPath().c_str());
    }
};

// Both phases are timed by the UART's own schedule (interrupts run at the time
// their event fell due), so a busy host does not change the figures.
TEST_F(UartLineTest, AllValuesRoundTripThroughCatAtTheLineRate) {
    // All 256 values four times over: long enough to compare with the rate.
    for (int round = 0; round < 4; ++round) transfer_.sent += AllValues();
    ASSERT_TRUE(com::Attach(1, MustCreate("exec:cat")));
    machine::SetVector(Com1Vector, machine::RegisterHandler(PortInterrupt));
    SetDivisor(Divisor57600, Lcr8N1);
    Out(RegMcr, McrDtr | McrRts | McrOut2);
    EXPECT_NE(In(RegMsr) & MsrDcd, 0) << "carrier while cat runs";
    machine::OutPort(pic::MasterData, machine::InPort(pic::MasterData) & ~(1u << Irq4));

    // Out at the line rate, with nobody reading: the echo waits in the backend.
    const Nanos start = machine::Now();
    Out(RegIer, IerThrEmpty);  // THR is empty: the first byte goes at once
    ASSERT_TRUE(RunUntil([] { return transfer_.last_sent_at != 0; }));
    RunFor(200 * Millisecond);
    EXPECT_EQ(In(RegLsr) & LsrOverrun, 0) << "held back, not overrun";

    // Back at the line rate, every byte, in order.
    Out(RegIer, IerReceivedData);
    ASSERT_TRUE(RunUntil([] { return transfer_.got.size() >= transfer_.sent.size(); }));
    EXPECT_EQ(transfer_.got, transfer_.sent);

    const double character = static_cast<double>(Second) * BitsPer8N1 / 57600;
    const double count = static_cast<double>(transfer_.sent.size());
    EXPECT_NEAR(static_cast<double>(transfer_.last_sent_at - start) / (count * character), 1.0, 0.10);
    // The reader was late: what waited longest comes at once, up to the lag the
    // UART makes up, and the rest follows one character apart.
    EXPECT_NEAR(static_cast<double>(transfer_.last_at - transfer_.first_at),
                (count - 1) * character - static_cast<double>(uart::MaxReceiveLag), 2 * character);
}

}  // namespace
