#include "platform/bios/bios.h"

#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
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

// A program may run the timer faster and call on here every n-th tick; n is
// learnt from the ticks raised between two calls. Ticks the timer skipped after
// a long sleep count as the calls they would have made, so the clock keeps time.
struct TickCatchUp {
    uint64_t lastRaised = 0;
    uint64_t ticksPerCall = 1;
    uint64_t carried = 0;  // skipped ticks short of a whole call
};
TickCatchUp catchUp_;

uint32_t CaughtUpCalls() {
    const uint64_t raised = pit::TicksRaised();
    if (raised > catchUp_.lastRaised) catchUp_.ticksPerCall = raised - catchUp_.lastRaised;
    catchUp_.lastRaised = raised;
    catchUp_.carried += pit::TakeSkippedTicks();
    const uint64_t calls = catchUp_.carried / catchUp_.ticksPerCall;
    catchUp_.carried %= catchUp_.ticksPerCall;
    return static_cast<uint32_t>(calls % TicksPerDay);
}

void TimerInterrupt() {
    // Before any access: an access may let the timer raise its next tick.
    const uint32_t caughtUp = CaughtUpCalls();
    uint32_t ticks = machine::PeekL(BiosDataSegment, machine::BdaTickCount) + 1 + caughtUp;
    if (ticks >= TicksPerDay) {
        ticks %= TicksPerDay;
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
    catchUp_ = TickCatchUp{};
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
