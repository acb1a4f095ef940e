// What the setup screens share: their colours, the rule under each title, and
// how a menu key is taken.
#pragma once

#include <cstdint>

namespace SetupScreen {

// PC text colours.
constexpr int Black = 0;
constexpr int Blue = 1;
constexpr int Red = 4;
constexpr int LightGrey = 7;
constexpr int LightCyan = 11;
constexpr int LightRed = 12;
constexpr int Yellow = 14;
constexpr int White = 15;
constexpr int Blink = 128;  // added to a foreground: that colour, blinking

constexpr char RuleChar = static_cast<char>(196);  // code page 437 horizontal line

// Only a to z change, as the keys are taken everywhere in the menus.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace SetupScreen
