// What the setup screens share: their colours, the rule under each title, and
// how a menu key is taken.
#pragma once

#include <cstdint>

#include "screen/window_kit.h"

namespace SetupScreen {

using WindowKit::Black;
using WindowKit::Blue;
using WindowKit::LightCyan;
using WindowKit::LightGrey;
using WindowKit::LightRed;
using WindowKit::Red;
using WindowKit::White;
using WindowKit::Yellow;
constexpr int Blink = 128;  // added to a foreground: that colour, blinking

constexpr char RuleChar = static_cast<char>(196);  // code page 437 horizontal line

// Only a to z change, as the keys are taken everywhere in the menus.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace SetupScreen
