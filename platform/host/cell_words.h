#pragma once

// Rows of cells looked at a word at a time (the screen writer's diff, the
// scrollback's blank tail): where two words first and last differ, as a byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host::cell_words {

using Word = uint64_t;
constexpr size_t WordBytes = sizeof(Word);
constexpr unsigned ByteBits = 8;

inline Word WordAt(const uint8_t* bytes) {
    Word word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// In memory order, whatever the host's byte order.
inline size_t FirstByte(Word difference) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<size_t>(std::countr_zero(difference)) / ByteBits;
    }
    return static_cast<size_t>(std::countl_zero(difference)) / ByteBits;
}

inline size_t LastByte(Word difference) {
    if constexpr (std::endian::native == std::endian::little) {
        return WordBytes - 1 - static_cast<size_t>(std::countl_zero(difference)) / ByteBits;
    }
    return WordBytes - 1 - static_cast<size_t>(std::countr_zero(difference)) / ByteBits;
}

}  // namespace host::cell_words
