#include "platform/bios/bios.h"

#include "platform/devices/pic.h"
#include "platform/machine/machine.h"

namespace bios {
namespace {

using machine::BiosDataSegment;

constexpr uint8_t ColorTextMode = 0x03;
constexpr uint8_t MonoTextMode = 0x07;
constexpr uint8_t BlankAttribute = 0x07;

uint8_t* Bda() { return machine::Memory() + (BiosDataSegment << 4); }

void StoreWord(uint16_t offset, uint16_t value) {
    Bda()[offset] = static_cast<uint8_t>(value);
    Bda()[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void TimerInterrupt() {
    uint32_t ticks = machine::PeekL(BiosDataSegment, machine::BdaTickCount) + 1;
    if (ticks >= TicksPerDay) {
        ticks = 0;
        machine::PokeB(BiosDataSegment, machine::BdaMidnight, 1);
    }
    machine::PokeL(BiosDataSegment, machine::BdaTickCount, ticks);
    machine::Registers none;
    machine::Intr(UserTickVector, none);
    machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
}

// What the BIOS points unused hardware interrupts at: acknowledge and return.
void MasterIrqDefault() { machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi); }
void SlaveIrqDefault() {
    machine::OutPort(pic::SlaveCommand, pic::NonSpecificEoi);
    machine::OutPort(pic::MasterCommand, pic::NonSpecificEoi);
}

void VideoService() {
    machine::Registers& r = machine::CurrentRegisters();
    switch (r.ah()) {
    case VideoSetCursorType:
        machine::PokeW(BiosDataSegment, machine::BdaCursorType, r.cx);
        break;
    case VideoSetCursorPosition:
        machine::PokeW(BiosDataSegment, machine::BdaCursorPos, r.dx);
        break;
    case VideoGetCursorPosition:
        r.dx = machine::PeekW(BiosDataSegment, machine::BdaCursorPos);
        r.cx = machine::PeekW(BiosDataSegment, machine::BdaCursorType);
        break;
    default:
        break;
    }
}

void Iret() {}

}  // namespace

void Install(bool monochrome, uint32_t ticksSinceMidnight) {
    StoreWord(machine::BdaEquipment,
              monochrome ? machine::EquipmentVideoMono : machine::EquipmentVideoColor80);
    Bda()[machine::BdaVideoMode] = monochrome ? MonoTextMode : ColorTextMode;
    StoreWord(machine::BdaColumns, machine::ScreenColumns);
    StoreWord(machine::BdaCursorType, (DefaultCursorStart << 8) | DefaultCursorEnd);
    StoreWord(machine::BdaCursorPos, 0);
    const uint32_t ticks = ticksSinceMidnight % TicksPerDay;
    StoreWord(machine::BdaTickCount, static_cast<uint16_t>(ticks));
    StoreWord(machine::BdaTickCount + 2, static_cast<uint16_t>(ticks >> 16));

    // Both text pages start blank, light grey on black, as after a DOS boot.
    for (uint16_t segment : {machine::ColorVideoSegment, machine::MonoVideoSegment}) {
        uint8_t* page = machine::Memory() + (segment << 4);
        for (int i = 0; i < machine::ScreenBytes; i += 2) {
            page[i] = ' ';
            page[i + 1] = BlankAttribute;
        }
    }

    const machine::FarPtr iret = machine::RegisterHandler(Iret);
    for (int v = 0; v < 256; ++v) machine::SetVector(static_cast<uint8_t>(v), iret);
    const machine::FarPtr master = machine::RegisterHandler(MasterIrqDefault);
    const machine::FarPtr slave = machine::RegisterHandler(SlaveIrqDefault);
    for (int irq = 0; irq < pic::InputsPerChip; ++irq) {
        machine::SetVector(static_cast<uint8_t>(pic::MasterVectorBase + irq), master);
        machine::SetVector(static_cast<uint8_t>(pic::SlaveVectorBase + irq), slave);
    }
    machine::SetVector(TimerVector, machine::RegisterHandler(TimerInterrupt));
    machine::SetVector(VideoVector, machine::RegisterHandler(VideoService));
}

}  // namespace bios
