#include "platform/pc.h"

#include "platform/bios/bios.h"
#include "platform/console/console.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/machine/machine.h"

namespace pc {
namespace {

void PowerOn(machine::ClockKind clock, const Hardware& hardware) {
    machine::Reset(clock);
    pic::Reset();
    pit::Reset();
    bios::Install(hardware.monochrome, hardware.ticksSinceMidnight);
    keyboard::Reset();
    console::Init();
}

}  // namespace

void BootVirtual(const Hardware& hardware) { PowerOn(machine::ClockKind::Virtual, hardware); }

void BootHost(const Hardware& hardware) { PowerOn(machine::ClockKind::Host, hardware); }

}  // namespace pc
