// The UART's pace on the virtual clock: at line pace every character takes its
// time (the default), at free pace the receiver gives characters as fast as
// they are read and the transmitter hands them on as fast as the backend takes
// them, holding THR while it takes none.
#include <gtest/gtest.h>

#include "platform/devices/com.h"
#include "platform/devices/uart.h"
#include "platform/machine/machine.h"
#include "support/scripted_line.h"
#include "support/uart_registers.h"
#include "support/vm.h"

namespace {

using machine::Nanos;
using namespace uart;
using namespace support::uart_registers;

constexpr int Characters = 600;  // longer on the line than the lag the UART makes up

class UartPaceTest : public ::testing::TestWithParam<Pace> {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        com::DetachAll();
        SetPace(GetParam());
        line = support::AttachScripted(1);
        ASSERT_NE(line, nullptr);
        SetDivisor(1, 0x03);  // 115200 bit/s, 8N1: 86.8 us a character
        Out(RegMcr, McrDtr | McrRts);
    }
    void TearDown() override { com::DetachAll(); }

    bool Free() const { return GetParam() == Pace::Free; }

    support::ScriptedLine* line = nullptr;
};

TEST_P(UartPaceTest, ReceiverGivesCharactersAsTheyAreReadOrAtTheLineRate) {
    machine::Delay(100);  // a quiet line before the burst
    for (int i = 0; i < Characters; ++i) line->Queue(static_cast<uint8_t>(i));
    const Nanos start = machine::Now();
    for (int i = 0; i < Characters; ++i) {
        int reads = 0;
        while ((In(RegLsr) & LsrDataReady) == 0) ASSERT_LT(++reads, 100000) << i;
        ASSERT_EQ(In(RegRbr), static_cast<uint8_t>(i));
    }
    const Nanos took = machine::Now() - start;
    // At line pace the burst has crossed the wire up to the lag the UART makes
    // up; the rest comes at the line rate.
    const Nanos lineTime = static_cast<Nanos>(Characters - 1) * 86'805 - MaxReceiveLag;
    if (Free()) {
        EXPECT_EQ(CharacterNanos(1), 0);
        EXPECT_LT(took, Characters * 10 * machine::Microsecond) << "a few accesses a character";
    } else {
        EXPECT_GT(CharacterNanos(1), 0);
        EXPECT_GE(took, lineTime);
        EXPECT_LT(took, lineTime + machine::Millisecond);
    }
}

TEST_P(UartPaceTest, AFullBackendHoldsTheTransmitterOnlyAtFreePace) {
    line->canOutput = false;
    Out(RegThr, 'a');  // into the shift register at once
    EXPECT_NE(In(RegLsr) & LsrThrEmpty, 0);
    Out(RegThr, 'b');
    machine::Delay(100);
    const uint8_t lsr = In(RegLsr);
    if (Free()) {
        EXPECT_TRUE(line->sent.empty()) << "nothing may reach a backend that takes nothing";
        EXPECT_EQ(lsr & (LsrThrEmpty | LsrTxEmpty), 0) << "THR stays full while the backend is full";
        line->canOutput = true;
        machine::Delay(1);
    } else {
        EXPECT_NE(lsr & LsrTxEmpty, 0) << "at line pace the line rate alone counts";
    }
    EXPECT_EQ(line->SentText(), "ab");
    EXPECT_NE(In(RegLsr) & LsrTxEmpty, 0);
}

TEST_P(UartPaceTest, TransmitterSendsAsFastAsWrittenOrAtTheLineRate) {
    const Nanos start = machine::Now();
    for (int i = 0; i < Characters; ++i) {
        int reads = 0;
        while ((In(RegLsr) & LsrThrEmpty) == 0) ASSERT_LT(++reads, 100000) << i;
        Out(RegThr, static_cast<uint8_t>(i));
    }
    while ((In(RegLsr) & LsrTxEmpty) == 0) {
    }
    const Nanos took = machine::Now() - start;
    ASSERT_EQ(line->sent.size(), static_cast<size_t>(Characters));
    if (Free()) EXPECT_LT(took, Characters * 10 * machine::Microsecond);
    else EXPECT_GE(took, static_cast<Nanos>(Characters) * 86'805);
}

INSTANTIATE_TEST_SUITE_P(Paces, UartPaceTest, ::testing::Values(Pace::Line, Pace::Free),
                         [](const ::testing::TestParamInfo<Pace>& info) {
                             return info.param == Pace::Free ? std::string("Free") : std::string("Line");
                         });

}  // namespace
