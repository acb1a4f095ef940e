// Intel 8259A Programmable Interrupt Controller, as cascaded in the PC/AT.
#include "platform/devices/pic.h"

#include <bit>

#include "platform/machine/machine.h"

namespace pic {
namespace {

// As the BIOS leaves it: the timer, keyboard, cascade and floppy disk (IRQ 6) open.
constexpr uint8_t BiosMasterMask = 0xB8;
constexpr uint8_t BiosSlaveMask = 0xFF;
// An INTA with nothing to deliver gets the chip's lowest-priority vector and
// sets no in-service bit.
constexpr int SpuriousIrq = InputsPerChip - 1;

struct Chip {
    uint8_t imr = 0xFF;
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t lines = 0;  // current level of each input
    uint8_t vectorBase = 0;
    bool readIsr = false;
    int initStep = 0;   // 0: operating; 2..4: next ICW expected
    bool needIcw4 = false;
    bool single = false;
};

Chip chips_[2];

// The master input HasRequest last found pending (or none), until either chip
// changes: the acknowledge that follows it at once takes that input without
// working it out again.
constexpr int NotAnswered = -2;
int answer_ = NotAnswered;

// Every change of either chip may change whether a request is pending: the
// CPU, which remembers the answer, asks again only after one.
void Changed() {
    answer_ = NotAnswered;
    machine::InterruptRequestChanged();
}

// Highest-priority (lowest number) set bit, or -1.
int Highest(uint8_t bits) { return bits == 0 ? -1 : std::countr_zero(bits); }

// The input a chip would raise to the CPU, or -1: the highest unmasked request
// of higher priority than everything in service.
int Pending(const Chip& chip) {
    const int request = Highest(static_cast<uint8_t>(chip.irr & ~chip.imr));
    if (request < 0) return -1;
    const int inService = Highest(chip.isr);
    if (inService >= 0 && inService <= request) return -1;
    return request;
}

// The slave's output drives the master's cascade input.
void UpdateCascade() {
    const bool slaveRequests = Pending(chips_[1]) >= 0;
    constexpr uint8_t bit = 1u << CascadeIrq;
    if (slaveRequests) chips_[0].irr |= bit;
    else chips_[0].irr &= static_cast<uint8_t>(~bit);
}

struct Controller final : machine::InterruptController, machine::IoDevice {
    bool HasRequest() override {
        if (chips_[0].irr == 0 && chips_[1].irr == 0) {
            answer_ = -1;
            return false;
        }
        UpdateCascade();
        answer_ = Pending(chips_[0]);
        return answer_ >= 0;
    }

    // The level taken is in service and every other request was of lower
    // priority, or masked: nothing can be delivered until the next change, and
    // the CPU is told so rather than asking at the handler's first boundary.
    uint8_t Acknowledge() override {
        const uint8_t vector = Take();
        machine::NoInterruptRequest();
        return vector;
    }

    static uint8_t Take() {
        int irq = answer_;
        if (irq == NotAnswered) {
            UpdateCascade();
            irq = Pending(chips_[0]);
        }
        answer_ = NotAnswered;
        Chip& master = chips_[0];
        // The CPU acknowledges only after HasRequest, so these are guards
        // against shifting by -1, not paths the machine takes.
        if (irq < 0) return static_cast<uint8_t>(master.vectorBase + SpuriousIrq);
        master.isr |= static_cast<uint8_t>(1u << irq);
        master.irr &= static_cast<uint8_t>(~(1u << irq));
        if (irq == CascadeIrq) {
            Chip& slave = chips_[1];
            const int slaveIrq = Pending(slave);
            if (slaveIrq < 0) return static_cast<uint8_t>(slave.vectorBase + SpuriousIrq);
            slave.isr |= static_cast<uint8_t>(1u << slaveIrq);
            slave.irr &= static_cast<uint8_t>(~(1u << slaveIrq));
            UpdateCascade();
            return static_cast<uint8_t>(slave.vectorBase + slaveIrq);
        }
        return static_cast<uint8_t>(master.vectorBase + irq);
    }

    uint8_t Read(uint16_t port) override {
        Chip& chip = ChipOf(port);
        if (port == MasterData || port == SlaveData) return chip.imr;
        UpdateCascade();
        return chip.readIsr ? chip.isr : chip.irr;
    }

    // The CPU hears of the change last: a tail call, so the EOI at the end
    // of every interrupt takes no frame.
    void Write(uint16_t port, uint8_t value) override {
        // No write sets a request: while none waits, none can become
        // deliverable, and the CPU's answer stands (an EOI after every
        // interrupt finds it so).
        const bool requested = chips_[0].irr != 0 || chips_[1].irr != 0;
        Chip& chip = ChipOf(port);
        const bool data = port == MasterData || port == SlaveData;
        if (!data) {
            Command(chip, value);
        } else if (chip.initStep != 0) {
            InitWord(chip, value);
        } else {
            chip.imr = value;
        }
        if (requested) Changed();
        else answer_ = NotAnswered;
    }

    static Chip& ChipOf(uint16_t port) {
        return (port == SlaveCommand || port == SlaveData) ? chips_[1] : chips_[0];
    }

    static void Command(Chip& chip, uint8_t value) {
        if (value & Icw1Init) {
            chip.imr = 0;
            chip.isr = 0;
            chip.irr = 0;
            chip.readIsr = false;
            chip.needIcw4 = (value & Icw1NeedIcw4) != 0;
            chip.single = (value & Icw1Single) != 0;
            chip.initStep = 2;
            return;
        }
        if (value & Ocw3Select) {
            if (value & Ocw3ReadRegister) chip.readIsr = (value & Ocw3ReadIsr) != 0;
            return;
        }
        if (value & Ocw2Eoi) {
            const int level = (value & Ocw2Specific) ? (value & Ocw2LevelMask) : Highest(chip.isr);
            if (level >= 0) chip.isr &= static_cast<uint8_t>(~(1u << level));
        }
    }

    static void InitWord(Chip& chip, uint8_t value) {
        switch (chip.initStep) {
        case 2:
            chip.vectorBase = value & Icw2VectorMask;
            chip.initStep = chip.single ? (chip.needIcw4 ? 4 : 0) : 3;
            break;
        case 3:
            chip.initStep = chip.needIcw4 ? 4 : 0;
            break;
        default:
            chip.initStep = 0;
            break;
        }
    }
};

Controller controller_;

}  // namespace

void Reset() {
    Changed();
    chips_[0] = Chip{};
    chips_[1] = Chip{};
    chips_[0].vectorBase = MasterVectorBase;
    chips_[1].vectorBase = SlaveVectorBase;
    chips_[0].imr = BiosMasterMask;
    chips_[1].imr = BiosSlaveMask;
    machine::MapPorts(MasterCommand, 2, &controller_);
    machine::MapPorts(SlaveCommand, 2, &controller_);
    machine::SetInterruptController(&controller_);
}

void SetIrqLine(int irq, bool high) {
    // Unsigned: one compare for both ends, and the chip and bit without a sign fix-up.
    const auto input = static_cast<unsigned>(irq);
    if (input >= IrqCount) return;
    Chip& chip = chips_[input / InputsPerChip];
    const uint8_t bit = static_cast<uint8_t>(1u << (input % InputsPerChip));
    const bool wasHigh = (chip.lines & bit) != 0;
    const uint8_t irr = chip.irr;
    if (high) {
        chip.lines |= bit;
        if (!wasHigh) chip.irr |= bit;  // edge-triggered, as the AT wires it
    } else {
        chip.lines &= static_cast<uint8_t>(~bit);
        // A request withdrawn before it was acknowledged is forgotten rather
        // than turned into a spurious interrupt.
        chip.irr &= static_cast<uint8_t>(~bit);
    }
    if (chip.irr != irr) Changed();
}

void PulseIrq(int irq) {
    if (irq < 0 || irq >= IrqCount) return;
    Changed();
    chips_[irq / InputsPerChip].irr |= static_cast<uint8_t>(1u << (irq % InputsPerChip));
}

// Only the cascade input's bit is worked out from the slave; any other is
// read as it stands.
bool Requested(int irq) {
    const auto input = static_cast<unsigned>(irq);
    if (input >= IrqCount) return false;
    if (input == CascadeIrq) UpdateCascade();
    return ((chips_[input / InputsPerChip].irr >> (input % InputsPerChip)) & 1u) != 0;
}

uint8_t Imr(int chip) { return chips_[chip & 1].imr; }
uint8_t Irr(int chip) {
    UpdateCascade();
    return chips_[chip & 1].irr;
}
uint8_t Isr(int chip) { return chips_[chip & 1].isr; }

}  // namespace pic
