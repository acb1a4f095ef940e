// The line seen through the UART, driven by its interrupt as the program's
// driver does it.
#include <gtest/gtest.h>

#include "platform/devices/com.h"
#include "platform/devices/pic.h"
#include "platform/devices/uart.h"
#include "platform/pc.h"
#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;
using namespace uart;

constexpr uint16_t Com1 = 0x3F8;
constexpr int Irq4 = 4;
constexpr uint8_t Com1Vector = pic::MasterVectorBase + Irq4;
constexpr uint16_t Divisor57600 = 2;
constexpr uint8_t Lcr8N1 = 0x03;
constexpr int BitsPer8N1 = 10;
constexpr uint8_t IirIdMask = 0x07;

uint8_t In(uint16_t reg) { return machine::InPort(static_cast<uint16_t>(Com1 + reg)); }
void Out(uint16_t reg, uint8_t value) { machine::OutPort(static_cast<uint16_t>(Com1 + reg), value); }

// What the interrupt handler sends and what it received, with times.
struct Transfer {
    std::string sent;
    size_t next = 0;
    std::string got;
    Nanos first_at = 0;
    Nanos last_at = 0;
};
Transfer transfer_;

void SendNext() {
    if (transfer_.next < transfer_.sent.size()) Out(RegThr, static_cast<uint8_t>(transfer_.sent[transfer_.next++]));
}

void PortInterrupt() {
    for (;;) {
        const uint8_t iir = In(RegIir) & IirIdMask;
        if (iir & IirNoInterrupt) break;
        if (iir == IirReceivedData) {
            transfer_.got.push_back(static_cast<char>(In(RegRbr)));
            transfer_.last_at = machine::Now();
            if (transfer_.got.size() == 1) transfer_.first_at = transfer_.last_at;
        } else if (iir == IirThrEmpty) {
            SendNext();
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
    void TearDown() override { com::DetachAll(); }
};

struct Timing {
    double receiving = 0;  // first to last byte back, in character times
    double total = 0;      // first byte out to last byte back, in character times
};

// One round trip of all 256 values, four times over (long enough to compare
// with the rate), through exec:cat on COM1 at 57600 8N1.
Timing RoundTrip() {
    com::DetachAll();
    transfer_ = Transfer{};
    for (int round = 0; round < 4; ++round) transfer_.sent += AllValues();
    EXPECT_TRUE(com::Attach(1, MustCreate("exec:cat")));

    machine::SetVector(Com1Vector, machine::RegisterHandler(PortInterrupt));
    Out(RegLcr, LcrDlab);
    Out(RegDll, Divisor57600);
    Out(RegDlm, 0);
    Out(RegLcr, Lcr8N1);
    Out(RegMcr, McrDtr | McrRts | McrOut2);
    EXPECT_NE(In(RegMsr) & MsrDcd, 0) << "carrier while cat runs";
    machine::OutPort(pic::MasterData, machine::InPort(pic::MasterData) & ~(1u << Irq4));

    const Nanos start = machine::Now();
    Out(RegIer, IerReceivedData | IerThrEmpty);  // THR is empty: the first byte goes at once
    EXPECT_TRUE(RunUntil([] { return transfer_.got.size() >= transfer_.sent.size(); }));
    Out(RegIer, 0);
    EXPECT_EQ(transfer_.got, transfer_.sent);

    const double character = static_cast<double>(Second) * BitsPer8N1 / 57600;
    const double count = static_cast<double>(transfer_.sent.size());
    return Timing{static_cast<double>(transfer_.last_at - transfer_.first_at) / ((count - 1) * character),
                  static_cast<double>(transfer_.last_at - start) / ((count + 1) * character)};
}

TEST_F(UartLineTest, AllValuesRoundTripThroughCatAtTheLineRate) {
    // The host schedules cat; a badly overloaded host can stall it for a
    // moment, so a slow run gets two more chances before it counts.
    constexpr int Attempts = 3;
    Timing timing;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        timing = RoundTrip();
        if (::testing::Test::HasFailure()) return;
        if (timing.receiving <= 1.10 && timing.total <= 1.10) break;
    }
    // Once the echo flows, bytes arrive one character time apart...
    EXPECT_NEAR(timing.receiving, 1.0, 0.10);
    // ...and the whole round trip takes the line's time, never less.
    EXPECT_GE(timing.total, 0.99);
    EXPECT_LE(timing.total, 1.10);
}

}  // namespace
