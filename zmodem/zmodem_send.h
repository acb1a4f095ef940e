// The ZMODEM sender: one file to a receiver.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZmodemEngine {

// Takes the terminal's open port over, wakes the receiver, offers the file and
// sends it from the position the receiver asks for; with `endBatch` the batch
// is closed afterwards. False for the failures before the file is offered, true
// once the file phase has run, whether the file got through or not.
bool ZmodemSend(std::string_view fileName, bool endBatch, int16_t port, int32_t baud);

}  // namespace ZmodemEngine
