// The keyboard: the BIOS key buffer in the BIOS data area (16 words of
// character and scan code, one slot always free), fed from a host-side queue so
// that nothing typed or pasted is lost while the BIOS buffer is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace keyboard {

// PC scan codes the program and the key decoder share.
namespace scan {
constexpr uint8_t Esc = 1;
constexpr uint8_t Backspace = 14;
constexpr uint8_t Tab = 15;
constexpr uint8_t Enter = 28;
constexpr uint8_t F1 = 59;  // F1..F10 are 59..68
constexpr uint8_t F10 = 68;
constexpr uint8_t Home = 71;
constexpr uint8_t Up = 72;
constexpr uint8_t PgUp = 73;
constexpr uint8_t Left = 75;
constexpr uint8_t Right = 77;
constexpr uint8_t End = 79;
constexpr uint8_t Down = 80;
constexpr uint8_t PgDn = 81;
constexpr uint8_t Ins = 82;
constexpr uint8_t Del = 83;
// ALT+letter scan codes, indexed by letter - 'A'.
constexpr uint8_t AltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// The ALT scan code of a letter (either case), usable as a case label.
constexpr uint8_t Alt(char letter) { return AltLetter[(letter & 0x5F) - 'A']; }
}  // namespace scan

// Clears the BIOS buffer and the host queue (part of machine reset).
void Reset();

// A key arrives from the host: an ordinary key is (code, its scan code or 0),
// an extended key is (0, scan code).
void Push(uint8_t character, uint8_t scanCode);
void PushExtended(uint8_t scanCode);
inline void PushAlt(char letter) { PushExtended(scan::Alt(letter)); }
// Every byte of the text as an ordinary key.
void PushText(std::string_view text);

// BIOS keyboard service: is a key in the buffer; take it (character, scan code).
bool KeyAvailable();
uint16_t TakeKey();  // scan code in the high byte, character in the low byte

// Keys waiting on the host side, not yet in the BIOS buffer.
size_t HostQueued();

}  // namespace keyboard
