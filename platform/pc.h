// Assembling the virtual PC: power-on of every device in order.
#pragma once

#include <string>
#include <vector>

namespace host {
struct Options;
}

namespace pc {

struct Hardware {
    bool monochrome = false;
    unsigned ticksSinceMidnight = 0;
};

// Machine, interrupt controllers, timer, BIOS, run-time, DOS, keyboard and
// console on the virtual clock, with no COM ports: the base of every unit test.
// C: is the current host directory.
void BootVirtual(const Hardware& hardware = {});

// The same devices on the host clock, with no COM ports (tests of real backends).
void BootHost(const Hardware& hardware = {});

// A real run on the host clock, wired as the command line says: drives, the
// printer, the line trace and every COM port's backend. On failure returns false
// with a one-line error (nothing of the screen has started). `notices` gets the
// lines to show before the screen starts (a pty's far end).
bool Boot(const host::Options& options, std::string& error, std::vector<std::string>& notices);

// Closes what Boot opened (COM backends, the trace, the printer).
void Shutdown();

}  // namespace pc
