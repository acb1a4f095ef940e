// Tesmor.CFG: the setup record kept between runs, one value a line.
#pragma once

#include <string_view>

#include "config/setup_record.h"

namespace ConfigFile {

constexpr std::string_view ConfigFileName = "Tesmor.CFG";
// A save is written here first and takes the old file's place only once it is
// complete, so a failed save leaves the previous file whole.
constexpr std::string_view NewConfigFileName = "Tesmor.NEW";

// Writes the file into FilesPath, which becomes and stays the current drive and
// directory. A path that cannot be entered or a file that cannot be written
// ends the program with the I/O error's number (runtime::RunError).
void SaveConfig(Setup::SetupRecord& setup);

// Reads the file from the current directory; when it cannot be opened the
// record stays as it was. Text where a number belongs ends the program with
// I/O error 106. The console's direct-write switch follows DirectWrite.
void LoadConfig(Setup::SetupRecord& setup);

}  // namespace ConfigFile
