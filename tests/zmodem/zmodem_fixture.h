// Test support for the ZMODEM engine: a virtual PC with a scripted far end on
// COM1, taken over by the transfer at 57600 baud, the status window open and
// the engine's state as an entry operation leaves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/serial.h"
#include "platform/devices/com.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "serial/async_port.h"
#include "support/scripted_line.h"
#include "support/vm.h"
#include "zmodem/zmodem_engine.h"
#include "zmodem/zmodem_line.h"
#include "zmodem/zmodem_status.h"

namespace zmodem_test {

namespace ze = ZmodemEngine;

constexpr int32_t TestBaud = 57600;

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ZmodemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        com::DetachAll();
        runtime::Init();
        bios::InstallSerialService();
        far = support::AttachScripted(1);
        ASSERT_NE(far, nullptr);
        AsyncPort::AsyncInit();
        AsyncPort::InitBuffers(0, 0, 0, 0, 0);
        ASSERT_TRUE(AsyncPort::OpenPort(1, TestBaud, 'N', 8, 1));
        ASSERT_TRUE(ZmodemLine::TransferOpenPort(1, TestBaud));
        ZmodemStatus::OpenStatusWindow(ZmodemStatus::TransferTitle);
        ze::Baud = TestBaud;
        ze::RxTimeout = ze::ReceiveRxTimeout;
        ze::ErrCount = 0;
        ze::UseCrc32 = false;
        ze::RxFrameInd = 0;
        ze::RxCount = 0;
        ze::LastSent = 0;
    }
    void TearDown() override {
        AsyncPort::ShutdownPort();
        com::DetachAll();
    }

    void Feed(const Bytes& bytes) {
        for (uint8_t b : bytes) far->Queue(b);
    }
    // What goes on the wire from now on (whatever was queued before goes out
    // first), once the transmit ring has drained.
    void StartWire() {
        machine::Delay(WireDrainMs);
        far->sent.clear();
    }
    Bytes Wire() {
        machine::Delay(WireDrainMs);
        Bytes bytes;
        for (const support::TimedByte& b : far->sent) bytes.push_back(b.byte);
        return bytes;
    }
    static std::string Row(int insideRow) {
        return support::RowText(ZmodemStatus::InsideY1 + insideRow - 1, ZmodemStatus::InsideX1,
                                ZmodemStatus::InsideX2);
    }
    static std::string Value(int insideRow, size_t width) {
        return Row(insideRow).substr(ZmodemStatus::ValueColumn - 1, width);
    }
    // The value of a row, trailing blanks removed.
    static std::string ValueText(int insideRow) {
        std::string value = Row(insideRow).substr(ZmodemStatus::ValueColumn - 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        return value;
    }
    static std::string Message() {
        std::string row = Row(ZmodemStatus::MessageRow);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row;
    }

    static constexpr uint16_t WireDrainMs = 1000;  // over 5000 characters at 57600
    support::ScriptedLine* far = nullptr;
};

}  // namespace zmodem_test
