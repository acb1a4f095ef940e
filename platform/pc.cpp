#include "platform/pc.h"

#include <unistd.h>

#include <ctime>
#include <memory>

#include "platform/bios/bios.h"
#include "platform/bios/serial.h"
#include "platform/console/console.h"
#include "platform/devices/com.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/dos/dos.h"
#include "platform/host/options.h"
#include "platform/line/line.h"
#include "platform/line/trace.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace pc {
namespace {

constexpr unsigned SecondsPerDay = 24 * 60 * 60;

std::string CurrentDirectory() {
    std::string path(4096, '\0');
    if (getcwd(path.data(), path.size()) == nullptr) return "/";
    path.resize(path.find('\0'));
    return path;
}

// The BIOS tick count that matches the host's local time of day.
unsigned TicksNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const unsigned seconds = static_cast<unsigned>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return static_cast<unsigned>(static_cast<uint64_t>(seconds) * bios::TicksPerDay / SecondsPerDay);
}

void PowerOn(machine::ClockKind clock, const Hardware& hardware) {
    machine::Reset(clock);
    pic::Reset();
    pit::Reset();
    bios::Install(hardware.monochrome, hardware.ticksSinceMidnight);
    bios::InstallSerialService();
    runtime::Init();
    dos::Init(CurrentDirectory());
    keyboard::Reset();
    console::Init();
}

}  // namespace

void BootVirtual(const Hardware& hardware) {
    com::DetachAll();
    PowerOn(machine::ClockKind::Virtual, hardware);
}

void BootHost(const Hardware& hardware) {
    com::DetachAll();
    PowerOn(machine::ClockKind::Host, hardware);
}

bool Boot(const host::Options& options, std::string& error, std::vector<std::string>& notices) {
    com::DetachAll();
    Hardware hardware;
    hardware.monochrome = options.monochrome;
    hardware.ticksSinceMidnight = TicksNow();
    PowerOn(machine::ClockKind::Host, hardware);

    for (const host::DriveMapping& drive : options.drives) {
        if (!dos::MapDrive(drive.letter, drive.directory, error)) return false;
    }
    if (!options.printer.empty() && !dos::ConfigurePrinter(options.printer, error)) return false;
    if (!options.trace.empty() && !line::trace::Open(options.trace, error)) return false;

    for (int port = 1; port <= com::PortCount; ++port) {
        std::string lineError;
        std::unique_ptr<line::Backend> backend = line::Create(options.com[port - 1], lineError);
        if (!backend) {
            error = "COM" + std::to_string(port) + ": " + lineError;
            Shutdown();
            return false;
        }
        const std::string farEnd = backend->FarEnd();
        if (!farEnd.empty()) notices.push_back("COM" + std::to_string(port) + ": far end is " + farEnd);
        com::Attach(port, std::move(backend));
    }
    return true;
}

void Shutdown() {
    com::DetachAll();
    line::trace::Close();
    dos::ClosePrinter();
}

}  // namespace pc
