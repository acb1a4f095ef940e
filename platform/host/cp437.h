// Code page 437, the PC's character set, and Unicode: the glyph each of the
// 256 codes shows on the text screen, and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The glyph a code shows: control codes 1-31 and 127 show their PC pictures
// (smiley, note, arrows, house), code 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The code of a typed character: printable ASCII as itself, other characters
// through the table's upper half. Control pictures are not mapped back, so
// a typed glyph never turns into a control code.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

// Appends a character as UTF-8.
void AppendUtf8(std::string& out, char32_t character);

}  // namespace host
