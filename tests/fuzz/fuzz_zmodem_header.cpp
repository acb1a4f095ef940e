// Any byte stream on the line through the ZMODEM header search: no crash, no
// access outside the buffers, every call returns, and the state each header
// read leaves is consistent.
//
// The first byte picks the speed the garbage allowance comes from (0 to 1275
// baud, so that the stray-byte limit is reached too); the rest is what the far
// end sends.
// Smoke run: fuzz_zmodem_header -runs=20000
#include <cstdint>
#include <cstdio>

#include "fuzz_zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace ze = ZmodemEngine;

namespace {
constexpr size_t HeaderBytes = 1;
constexpr int32_t BaudStep = 5;
constexpr int MaxCalls = 10000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HeaderBytes) return 0;
    fuzz_zmodem::StartLine(data + HeaderBytes, size - HeaderBytes);
    ze::Baud = data[0] * BaudStep;
    try {
        for (int call = 0; call < MaxCalls; ++call) {
            const uint16_t errorsBefore = ze::ErrCount;
            const int16_t c = ze::GetHeader(ze::RxHdr);
            if (ze::ErrCount - errorsBefore > 1) fuzz_zmodem::Fail("error counted twice for one header");
            if (ze::RxFrameInd != 0 && ze::RxFrameInd != ze::ZBIN && ze::RxFrameInd != ze::ZHEX &&
                ze::RxFrameInd != ze::ZBIN32) {
                fuzz_zmodem::Fail("header form out of range");
            }
            if (ze::RxFrameInd != 0 && ze::RxPos != ze::HeaderValue(ze::RxHdr)) {
                fuzz_zmodem::Fail("RxPos is not the header's value");
            }
            if (c == ze::ZTIMEOUT || c == ze::ZNOCARRIER) break;
        }
    } catch (const machine::Stuck& stuck) {
        std::fprintf(stderr, "fuzz_zmodem_header: %s\n", stuck.what);
        fuzz_zmodem::Fail("a wait nothing could end");
    }
    return 0;
}
