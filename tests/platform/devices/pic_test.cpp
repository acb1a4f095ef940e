// The interrupt controllers' initialisation: ICW1..ICW4 and the masks, written
// to the ports as a PC/AT BIOS writes them.
#include "platform/devices/pic.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/machine.h"
#include "support/vm.h"

namespace {

std::vector<int> served_;

// Records its vector and ends the interrupt on the chips that raised it.
template <uint8_t Vector, bool Slave>
void Serve() {
    served_.push_back(Vector);
    if (Slave) machine::OutPort(pic::SlaveCommand, pic::NonSpecificEoi);
    machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
}

// Records its vector and leaves the interrupt in service.
template <uint8_t Vector>
void Record() {
    served_.push_back(Vector);
}

// Records its vector, leaves it in service and lets other interrupts in: one
// that may be delivered now nests inside.
template <uint8_t Vector>
void RecordOpen() {
    served_.push_back(Vector);
    machine::EnableInterrupts();
    machine::Boundary();
}

struct Programming {
    uint8_t masterBase, slaveBase;
    uint8_t masterMask, slaveMask;
};

// As a PC/AT BIOS programs the pair: edge-triggered and cascaded, the slave on
// the master's input 2, 8086 mode, then the masks.
void Initialise(const Programming& p) {
    constexpr uint8_t Icw1 = pic::Icw1Init | pic::Icw1NeedIcw4;
    machine::OutPort(pic::MasterCommand, Icw1);
    machine::OutPort(pic::MasterData, p.masterBase);
    machine::OutPort(pic::MasterData, 1u << pic::CascadeIrq);
    machine::OutPort(pic::MasterData, pic::Icw4Mode8086);
    machine::OutPort(pic::SlaveCommand, Icw1);
    machine::OutPort(pic::SlaveData, p.slaveBase);
    machine::OutPort(pic::SlaveData, pic::CascadeIrq);
    machine::OutPort(pic::SlaveData, pic::Icw4Mode8086);
    machine::OutPort(pic::MasterData, p.masterMask);
    machine::OutPort(pic::SlaveData, p.slaveMask);
}

constexpr uint8_t Irq3Bit = 1u << 3;
constexpr uint8_t Irq4Bit = 1u << 4;
constexpr uint8_t Irq10Bit = 1u << (10 - pic::InputsPerChip);
constexpr uint8_t CascadeBit = 1u << pic::CascadeIrq;

class PicInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        served_.clear();
        machine::DisableInterrupts();
        bootMasterMask = pic::Imr(0);
        bootSlaveMask = pic::Imr(1);
    }

    // Raises IRQ 3 and IRQ 10 with only those open; the vectors they were served at.
    static std::vector<int> ServeIrq3And10(uint8_t masterMask, uint8_t slaveMask) {
        machine::OutPort(pic::MasterData, static_cast<uint8_t>(masterMask & ~(Irq3Bit | CascadeBit)));
        machine::OutPort(pic::SlaveData, static_cast<uint8_t>(slaveMask & ~Irq10Bit));
        served_.clear();
        pic::PulseIrq(3);
        pic::PulseIrq(10);
        machine::EnableInterrupts();
        machine::Boundary();
        machine::DisableInterrupts();
        return served_;
    }

    uint8_t bootMasterMask = 0;
    uint8_t bootSlaveMask = 0;
};

TEST_F(PicInitTest, TheSequenceSetsVectorBasesAndMasks) {
    machine::SetVector(0x53, machine::RegisterHandler(Serve<0x53, false>));
    machine::SetVector(0x5A, machine::RegisterHandler(Serve<0x5A, true>));
    machine::SetVector(0x0B, machine::RegisterHandler(Serve<0x0B, false>));
    machine::SetVector(0x72, machine::RegisterHandler(Serve<0x72, true>));

    // Elsewhere first, as a DOS extender might put them, so the BIOS's own
    // sequence afterwards is seen to move them back.
    Initialise({0x50, 0x58, 0x00, 0x00});
    EXPECT_EQ(pic::Imr(0), 0x00);
    EXPECT_EQ(pic::Imr(1), 0x00);
    EXPECT_EQ(ServeIrq3And10(0x00, 0x00), std::vector<int>({0x5A, 0x53})) << "the cascade outranks IRQ 3";

    // The BIOS's values: vectors 08h and 70h, the master open for the timer,
    // keyboard, cascade and floppy disk, the slave closed. The machine powers up
    // in just this state.
    Initialise({pic::MasterVectorBase, pic::SlaveVectorBase, 0xB8, 0xFF});
    EXPECT_EQ(pic::Imr(0), 0xB8);
    EXPECT_EQ(pic::Imr(1), 0xFF);
    EXPECT_EQ(pic::Imr(0), bootMasterMask);
    EXPECT_EQ(pic::Imr(1), bootSlaveMask);
    EXPECT_EQ(ServeIrq3And10(0xB8, 0xFF), std::vector<int>({pic::SlaveVectorBase + 2, pic::MasterVectorBase + 3}));
}

TEST_F(PicInitTest, InitialisationForgetsRequestsAndWhatIsInService) {
    // IRQ 3 served without an end of interrupt stays in service.
    machine::SetVector(pic::MasterVectorBase + 3, machine::RegisterHandler(Record<pic::MasterVectorBase + 3>));
    machine::OutPort(pic::MasterData, static_cast<uint8_t>(~Irq3Bit));
    pic::PulseIrq(3);
    machine::EnableInterrupts();
    machine::Boundary();
    machine::DisableInterrupts();
    // IRQ 4 and IRQ 10 stay requested behind the masks.
    machine::OutPort(pic::MasterData, 0xFF);
    pic::PulseIrq(4);
    pic::PulseIrq(10);
    ASSERT_EQ(served_, std::vector<int>({pic::MasterVectorBase + 3}));
    ASSERT_EQ(pic::Isr(0), Irq3Bit);
    ASSERT_NE(pic::Irr(0) & Irq4Bit, 0);
    ASSERT_EQ(pic::Irr(1), Irq10Bit);

    Initialise({pic::MasterVectorBase, pic::SlaveVectorBase, 0xB8, 0xFF});
    EXPECT_EQ(pic::Isr(0), 0);
    EXPECT_EQ(pic::Irr(0), 0);
    EXPECT_EQ(pic::Irr(1), 0);
}

// A chip on its own that wants no ICW4 takes ICW2 and then, at once, its mask.
TEST_F(PicInitTest, SingleChipWithoutIcw4TakesTheMaskAfterIcw2) {
    machine::SetVector(0x43, machine::RegisterHandler(Serve<0x43, false>));
    machine::OutPort(pic::MasterCommand, pic::Icw1Init | pic::Icw1Single);
    machine::OutPort(pic::MasterData, 0x40);
    machine::OutPort(pic::MasterData, static_cast<uint8_t>(~Irq3Bit));
    EXPECT_EQ(pic::Imr(0), static_cast<uint8_t>(~Irq3Bit));
    pic::PulseIrq(3);
    machine::EnableInterrupts();
    machine::Boundary();
    EXPECT_EQ(served_, std::vector<int>({0x43}));
}

}  // namespace

// What holds a request back (the mask, a higher level in service, the slave's
// mask behind the cascade) is asked about at every boundary while it holds;
// the request goes in at the first boundary after it lets go, whichever it was.
TEST_F(PicInitTest, AHeldRequestGoesInAtTheBoundaryAfterItsHoldEnds) {
    struct Case {
        const char* hold;
        int irq;
        uint8_t masterMask, slaveMask;  // while held
        uint16_t releasePort;
        uint8_t releaseValue;
        bool irq3InService;
    };
    constexpr uint8_t Open = 0x00;
    const Case cases[] = {
        {"master mask", 4, Irq4Bit, Open, pic::MasterData, Open, false},
        {"slave mask", 10, Open, Irq10Bit, pic::SlaveData, Open, false},
        {"IRQ 3 in service", 4, Open, Open, pic::MasterCommand, pic::NonSpecificEoi, true},
    };
    machine::SetVector(pic::MasterVectorBase + 3, machine::RegisterHandler(Record<pic::MasterVectorBase + 3>));
    machine::SetVector(pic::MasterVectorBase + 4, machine::RegisterHandler(Record<pic::MasterVectorBase + 4>));
    machine::SetVector(pic::SlaveVectorBase + 2, machine::RegisterHandler(Record<pic::SlaveVectorBase + 2>));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        Initialise({pic::MasterVectorBase, pic::SlaveVectorBase, c.masterMask, c.slaveMask});
        if (c.irq3InService) {
            pic::PulseIrq(3);
            machine::EnableInterrupts();
            machine::Boundary();
            machine::DisableInterrupts();
        }
        served_.clear();
        pic::PulseIrq(c.irq);
        machine::EnableInterrupts();
        for (int i = 0; i < 3; ++i) machine::Boundary();
        EXPECT_TRUE(served_.empty()) << "held";
        machine::OutPort(c.releasePort, c.releaseValue);
        const int vector = c.irq >= pic::InputsPerChip ? pic::SlaveVectorBase + c.irq - pic::InputsPerChip
                                                       : pic::MasterVectorBase + c.irq;
        EXPECT_EQ(served_, std::vector<int>({vector}));
        machine::DisableInterrupts();
    }
}

// Taken together, requests are served one at a time: the CPU is told after an
// acknowledge that nothing more can be delivered, and until an end of
// interrupt nothing is, however the handler opens interrupts.
TEST_F(PicInitTest, AfterAnAcknowledgeNothingIsDeliveredUntilTheEndOfInterrupt) {
    struct Case {
        const char* requests;
        std::vector<int> irqs;
        std::vector<int> order;  // vectors, as the ends of interrupt let them in
    };
    constexpr int M = pic::MasterVectorBase;
    constexpr int S = pic::SlaveVectorBase;
    const Case cases[] = {
        {"IRQ 3 and 4", {4, 3}, {M + 3, M + 4}},
        {"IRQ 10 and 3", {3, 10}, {S + 2, M + 3}},
        {"IRQ 10 and 11", {11, 10}, {S + 2, S + 3}},
    };
    machine::SetVector(M + 3, machine::RegisterHandler(RecordOpen<M + 3>));
    machine::SetVector(M + 4, machine::RegisterHandler(RecordOpen<M + 4>));
    machine::SetVector(S + 2, machine::RegisterHandler(RecordOpen<S + 2>));
    machine::SetVector(S + 3, machine::RegisterHandler(RecordOpen<S + 3>));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requests);
        Initialise({M, S, 0x00, 0x00});
        served_.clear();
        for (int irq : c.irqs) pic::PulseIrq(irq);
        machine::EnableInterrupts();
        for (size_t i = 0; i < c.order.size(); ++i) {
            for (int b = 0; b < 3; ++b) machine::Boundary();
            EXPECT_EQ(served_, std::vector<int>(c.order.begin(), c.order.begin() + static_cast<long>(i) + 1));
            // Both chips end the interrupt the slave's level needs.
            if (served_.back() >= S) machine::OutPort(pic::SlaveCommand, pic::NonSpecificEoi);
            machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
        }
        machine::DisableInterrupts();
    }
}
