// The ZMODEM receiver: a batch of files from a sender into one directory.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZmodemEngine {

// Takes the terminal's open port over, receives what the sender offers into
// `path` (the current directory when empty), resuming a file that an earlier
// attempt left short and skipping one that is already complete, and hands the
// port back. True when the batch ended normally.
bool ZmodemReceive(std::string_view path, int16_t port, int32_t baud);

}  // namespace ZmodemEngine
