#include "platform/bios/serial.h"

#include "platform/bios/bios.h"
#include "platform/machine/machine.h"

namespace bios {
namespace {

constexpr int SerialPorts = 4;

// 8250 registers, as the ROM addresses them.
constexpr uint16_t RegDivisorLow = 0;
constexpr uint16_t RegDivisorHigh = 1;
constexpr uint16_t RegLineControl = 3;
constexpr uint16_t RegLineStatus = 5;
constexpr uint16_t RegModemStatus = 6;
constexpr uint8_t LineControlDlab = 0x80;

// Divisors of 115200 for speed codes 0..7: 110, 150, 300, 600, 1200, 2400, 4800, 9600.
constexpr uint16_t SpeedDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

uint16_t PortBase(uint16_t index) {
    if (index >= SerialPorts) return 0;
    return machine::PeekW(machine::BiosDataSegment,
                          static_cast<uint16_t>(machine::BdaComTable + 2 * index));
}

void ReportStatus(machine::Registers& r, uint16_t base) {
    r.set_ah(machine::InPort(static_cast<uint16_t>(base + RegLineStatus)));
    r.set_al(machine::InPort(static_cast<uint16_t>(base + RegModemStatus)));
}

void Initialise(machine::Registers& r, uint16_t base) {
    const uint8_t code = r.al();
    const uint16_t divisor = SpeedDivisors[(code & SerialSpeedMask) >> SerialSpeedShift];
    machine::OutPort(static_cast<uint16_t>(base + RegLineControl), LineControlDlab);
    machine::OutPort(static_cast<uint16_t>(base + RegDivisorLow), static_cast<uint8_t>(divisor));
    machine::OutPort(static_cast<uint16_t>(base + RegDivisorHigh), static_cast<uint8_t>(divisor >> 8));
    machine::OutPort(static_cast<uint16_t>(base + RegLineControl), code & SerialFormatMask);
    ReportStatus(r, base);
}

void SerialService() {
    machine::Registers& r = machine::CurrentRegisters();
    const uint16_t base = PortBase(r.dx);
    if (base == 0) {
        if (r.ah() == SerialInitialise || r.ah() == SerialStatus) {
            r.set_ah(SerialTimeout);
            r.set_al(0);
        }
        return;
    }
    switch (r.ah()) {
    case SerialInitialise: Initialise(r, base); break;
    case SerialStatus: ReportStatus(r, base); break;
    default: break;
    }
}

}  // namespace

void InstallSerialService() { machine::SetVector(SerialVector, machine::RegisterHandler(SerialService)); }

}  // namespace bios
