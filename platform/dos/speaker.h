// The PC speaker. A tone rings the host terminal's bell, at most once every
// 250 ms of machine time however many tones follow, so an alarm of short tones
// is a few bells rather than a flood.
#pragma once

#include <cstdint>
#include <functional>

namespace dos {

void Sound(uint16_t hertz);  // 0 is NoSound
void NoSound();
// The tone sounding now, 0 when silent.
uint16_t SoundFrequency();

// Installed by the host terminal: rings its bell.
void SetBellHook(std::function<void()> ring);

}  // namespace dos
