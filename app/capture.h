// The capture buffer: received text collected in memory and appended to the
// capture file in blocks.
#pragma once

#include <array>
#include <cstdint>

#include "utils/text.h"

namespace Capture {

constexpr int CaptureSize = 7168;
constexpr int16_t FlushThreshold = 6656;
constexpr uint8_t Close = 0;
constexpr uint8_t Open = 1;
constexpr uint8_t Pause = 2;

struct CaptureBuffer {
    std::array<char, CaptureSize> Text{};  // positions 1..7168 are Text[0..7167]
    int16_t Count = 1;                     // next free position; 1 means empty
    text::Text<12> FileName;
    uint8_t State = Close;
};

void ResetCapture(CaptureBuffer& capture);
void CaptureChar(CaptureBuffer& capture, char character);
// False when the file could not be written: the error was shown, the text is
// still held and the buffer is closed, so the user can choose another name.
bool FlushCapture(CaptureBuffer& capture);
void CaptureMenu(CaptureBuffer& capture);

// Received text is waiting in the buffer, not yet in the file.
bool HoldsText(const CaptureBuffer& capture);
// Writes the held text to the capture file before the buffer is reset or the
// run ends, so nothing captured is lost; an empty buffer touches no file.
// False as FlushCapture's.
bool SaveHeldText(CaptureBuffer& capture);
// The same at the end of the run, when there is no one left to tell.
bool SaveHeldTextQuietly(CaptureBuffer& capture);

}  // namespace Capture
