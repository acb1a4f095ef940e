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
// directory. A path that cannot be entered or a file that cannot be written is
// shown on the menu's message row with the DOS error's text; the previous file
// stays whole and the caller goes on.
void SaveConfig(Setup::SetupRecord& setup);

// Reads the file from the current directory; when it cannot be opened the
// record stays as it was. A speed, parity, data-bit or stop-bit value that the
// setup menu cannot give is replaced by its default, and each is told at the
// cursor, with its line, before a pause. Text where a number belongs ends the
// program with I/O error 106 after a line that names the file and the line.
// The console's direct-write switch follows DirectWrite.
void LoadConfig(Setup::SetupRecord& setup);

}  // namespace ConfigFile
