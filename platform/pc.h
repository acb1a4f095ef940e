// Assembling the virtual PC: power-on of every device in order.
#pragma once

#include <string>

namespace pc {

struct Hardware {
    bool monochrome = false;
    unsigned ticksSinceMidnight = 0;
};

// Machine, interrupt controllers, timer, BIOS, keyboard and console on the
// virtual clock, with no COM ports: the base of every unit test.
void BootVirtual(const Hardware& hardware = {});

// The same devices on the host clock.
void BootHost(const Hardware& hardware);

}  // namespace pc
