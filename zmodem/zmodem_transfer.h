// What the receiver and the sender share beyond the framing: the error count,
// the characters-per-second figure and the state every transfer starts from.
#pragma once

#include <cstdint>

namespace ZmodemEngine {

// One more error of the transfer, shown at once.
void CountError();
// Bytes per second since `startSecs` (seconds of the day). With no whole
// second elapsed one second is counted; a file that ran past midnight gets
// the day added back. Kept to 16 bits.
uint16_t CharactersPerSecond(int32_t size, int32_t startSecs);
// "nnnn cps" on the message row.
void ShowCps(uint16_t cps);
// The framing state a transfer starts from (LastSent lasts the whole run).
void ResetFraming();

}  // namespace ZmodemEngine
