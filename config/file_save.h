// Saving a text file so that a failure never leaves it half written, and
// entering the directory the program keeps its own files in.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/dos/files.h"

namespace FileSave {

// Makes `path` the current drive and directory; an empty path changes nothing.
// Returns 0 or the DOS error (3 path not found, 15 invalid drive); I/O checking
// is off meanwhile, so the caller decides what a failure means.
uint16_t EnterDirectory(std::string_view path);

// Writes the file `name` of the current directory through a new file
// `newName` beside it, which takes the old file's place in one step once it is
// complete. After a failure the partial file is removed and the old one is left
// whole. Returns 0 or the DOS error of the first failure.
uint16_t WriteReplacing(std::string_view name, std::string_view newName,
                        const std::function<void(dos::TextFile&)>& writeLines);

}  // namespace FileSave
