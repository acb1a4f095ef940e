// Any byte stream on the line through the ZMODEM subpacket readers: no crash,
// nothing written past the room the caller gave, every call returns, and
// RxCount always within that room.
//
// The first byte picks the form of the header the subpackets follow (bits 0-1:
// ZBIN, ZHEX, ZBIN32) and, with the second, the room (1 to 1024 bytes); the
// rest is what the far end sends.
// Smoke run: fuzz_zmodem_data -runs=20000
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "fuzz_zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace ze = ZmodemEngine;

namespace {
constexpr size_t HeaderBytes = 2;
constexpr uint8_t Forms[] = {ze::ZBIN, ze::ZHEX, ze::ZBIN32, ze::ZBIN};
constexpr uint8_t FormMask = 0x03;
constexpr int RoomShift = 2;
constexpr size_t GuardBytes = 64;
constexpr uint8_t Guard = 0xA5;
constexpr int MaxCalls = 10000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HeaderBytes) return 0;
    fuzz_zmodem::StartLine(data + HeaderBytes, size - HeaderBytes);
    const uint8_t form = Forms[data[0] & FormMask];
    const int16_t room = static_cast<int16_t>(1 + ((data[0] >> RoomShift) << 8 | data[1]) % ze::BufferBytes);

    static std::array<uint8_t, ze::BufferBytes + GuardBytes> buffer;
    buffer.fill(Guard);
    try {
        for (int call = 0; call < MaxCalls; ++call) {
            ze::RxFrameInd = form;
            const int16_t c = ze::RecvData(buffer.data(), room);
            if (ze::RxCount < 0 || ze::RxCount > room) fuzz_zmodem::Fail("RxCount outside the room");
            if (std::any_of(buffer.begin() + room, buffer.end(), [](uint8_t b) { return b != Guard; })) {
                fuzz_zmodem::Fail("written past the room");
            }
            if (c == ze::ZTIMEOUT || c == ze::ZNOCARRIER) break;
        }
    } catch (const machine::Stuck& stuck) {
        std::fprintf(stderr, "fuzz_zmodem_data: %s\n", stuck.what);
        fuzz_zmodem::Fail("a wait nothing could end");
    }
    return 0;
}
