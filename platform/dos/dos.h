// DOS services of the virtual PC over the host: drives and directories, files,
// find first/next, date and time, the environment and Exec, the printer and the
// speaker. This header brings them all in and holds what they share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/datetime.h"
#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/exec.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/printer.h"
#include "platform/dos/speaker.h"
#include "platform/machine/machine.h"

namespace dos {

// Machine start (after machine::Reset and runtime::Init): resets everything,
// the drive map to ResetDrives(startDir), DosError, FileMode 2, the printer to
// its default (closing one still open), the speaker, the virtual clock's start,
// and removes the exec and bell hooks. Command-line settings (MapDrive,
// ConfigurePrinter) and the host's hooks are applied after it.
void Init(const std::string& startDir);

// Interrupt vector services (INT 21h functions 35h and 25h).
machine::FarPtr GetIntVec(uint8_t number);
void SetIntVec(uint8_t number, machine::FarPtr address);

}  // namespace dos
