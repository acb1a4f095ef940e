// The two block checks of a ZMODEM transfer, one byte per call. The caller
// keeps the register and decides how it starts, ends and is tested:
//   CRC-16: start at 0; sending, feed two zero bytes more and send the register
//           high byte first; receiving, feed the two check bytes as well and
//           the register must come out 0.
//   CRC-32: start at Crc32Start; sending, send the complement least
//           significant byte first; receiving, feed the four check bytes as
//           well and the register must come out Crc32Residue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ZmodemCrc {

constexpr uint16_t Crc16Poly = 0x1021;       // CRC-16/XMODEM, most significant bit first
constexpr uint32_t Crc32Poly = 0xEDB88320;   // CRC-32 (IEEE 802.3), reflected
constexpr uint32_t Crc32Start = 0xFFFFFFFF;
constexpr uint32_t Crc32Residue = 0xDEBB20E3;

namespace detail {
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ Crc16Poly : crc << 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ Crc32Poly : crc >> 1;
        table[i] = crc;
    }
    return table;
}
}  // namespace detail

inline constexpr std::array<uint16_t, 256> Crc16Table = detail::MakeCrc16Table();
inline constexpr std::array<uint32_t, 256> Crc32Table = detail::MakeCrc32Table();

// Non-augmented: the byte enters the low end, the table is indexed by the byte
// leaving the high end.
uint16_t Crc16Update(uint8_t b, uint16_t crc);
uint32_t Crc32Update(uint8_t b, uint32_t crc);

// Crc32Update over a block, for the whole-file CRC: start at Crc32Start, feed
// the file block by block and report the register as it stands (no complement).
uint32_t Crc32Block(const uint8_t* data, size_t count, uint32_t crc);

}  // namespace ZmodemCrc
