// Shared by the ZMODEM fuzz targets: a virtual PC whose COM1 far end
// sends the fuzz input, taken over as a transfer line, with the status window
// open and a short read time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/bios/serial.h"
#include "platform/devices/com.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "serial/async_port.h"
#include "support/scripted_line.h"
#include "zmodem/zmodem_engine.h"
#include "zmodem/zmodem_line.h"
#include "zmodem/zmodem_status.h"

namespace fuzz_zmodem {

constexpr int32_t LineBaud = 57600;
constexpr int16_t ReadTenths = 1;
constexpr uint16_t DrainMs = 10;  // what was on its way arrives

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_zmodem: %s\n", what);
    __builtin_trap();
}

// The machine is booted and the port opened once: the driver's calibration
// would cost far more than a run. Each run starts with an empty line.
inline void StartLine(const uint8_t* bytes, size_t count) {
    static support::ScriptedLine* far = nullptr;
    if (far == nullptr) {
        pc::BootVirtual(pc::Hardware{});
        runtime::Init();
        com::DetachAll();
        bios::InstallSerialService();
        far = support::AttachScripted(1);
        if (far == nullptr) Fail("no COM1");
        AsyncPort::AsyncInit();
        AsyncPort::InitBuffers(0, 0, 0, 0, 0);
        if (!AsyncPort::OpenPort(1, LineBaud, 'N', 8, 1)) Fail("COM1 did not open");
        if (!ZmodemLine::TransferOpenPort(1, LineBaud)) Fail("no transfer line");
    }
    far->farEnd.clear();
    far->sent.clear();
    far->taken.clear();
    machine::Delay(DrainMs);
    ZmodemLine::LinePurgeReceive();
    if (ZmodemLine::LineCharReady()) Fail("the line did not empty between runs");
    for (size_t i = 0; i < count; ++i) far->Queue(bytes[i]);
    ZmodemStatus::OpenStatusWindow(ZmodemStatus::TransferTitle);
    ZmodemEngine::RxTimeout = ReadTenths;
    ZmodemEngine::ErrCount = 0;
    ZmodemEngine::RxFrameInd = 0;
    ZmodemEngine::RxCount = 0;
    ZmodemEngine::UseCrc32 = false;
}

}  // namespace fuzz_zmodem
