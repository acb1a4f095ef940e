// The directory listing: asks for a pattern and a directory, makes that
// directory current (it stays so), and lists its plain files and directories
// page by page under a header with the volume label, the path and the free
// space. The module keeps its own screen save, apart from the shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DirectoryListing {

constexpr size_t PatternCapacity = 255;
constexpr size_t PathCapacity = 255;
constexpr int16_t PageEntries = 14;  // entries between two waits for a key

// The whole command, with the prompt window's colours and frame style.
void ListDirectory(uint8_t labelColor, uint8_t inputColor, uint8_t backColor, uint8_t frameStyle);

// The current drive's volume label without its dots, or "No Label".
std::string VolumeLabel();
// The decimal text of n: one digit gets a leading "0", four lose the first two.
std::string TwoDigits(uint16_t n);
// 1 to 7 for a text beginning with A to G (either case), else -1.
int16_t DriveNumber(std::string_view text);

}  // namespace DirectoryListing
