// The phone book: pages of 15 of the 150 entries, editing an entry's name and
// number, and dialling an entry or a number typed by hand.
#pragma once

#include <cstdint>

#include "config/setup_record.h"

namespace PhoneBook {

constexpr int PageLength = 15;

// Runs the screen until X or ESC (the cursor variables stay as they are) or a
// call (DialNumber closes the window and sets them). Only the record in memory
// changes; the entries reach the disk with the next configuration save.
void ShowPhoneBook(int16_t& cursorX, int16_t& cursorY, Setup::SetupRecord& setup);

}  // namespace PhoneBook
