// The advanced setup menu: ring sizes, flow control, line and display switches;
// one setting changed per visit. Also the number and key readers the setup
// screens share.
#pragma once

#include <cstdint>

#include "config/setup_record.h"

namespace AdvancedSetup {

// One visit: show the ten settings, edit the one picked, return. The menu
// window stays open; the caller closes it.
void AdvancedSetupMenu(Setup::SetupRecord& setup);

// Reads typed lines until one holds a whole number from -32767 to 32767
// (a text that is not a number counts as 0). Nothing is prompted again.
void ReadNumber(int16_t& number);

// One key without echo, in upper case; an extended key gives its first code, 0.
void ReadChar(char& ch);

}  // namespace AdvancedSetup
