// The protocol installation screen and the files path screen.
#pragma once

#include "config/setup_record.h"

namespace ProtocolSetup {

// Shows the seven external protocols until ESC; a letter A to G edits that
// entry's name and command lines. An answer of at most one character keeps the
// old value.
void InstallProtocols(Setup::SetupRecord& setup);

// Reads FilesPath until the current drive and directory can be changed to it;
// it stays the current directory afterwards.
void SetFilesPath(Setup::SetupRecord& setup);

}  // namespace ProtocolSetup
