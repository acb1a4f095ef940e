// RTS as the far ends hear it: under CTS/RTS flow control a program that stops
// reading (a menu left open) holds back a program, a TCP peer, a pty writer or
// a modem call, and nothing is lost; without flow control RTS stays up.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/bios/serial.h"
#include "platform/devices/com.h"
#include "platform/devices/uart.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "serial/async_port.h"
#include "support/uart_registers.h"
#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;
using namespace support::uart_registers;
namespace ap = AsyncPort;

constexpr int16_t RingSize = 1024;  // the program's default
constexpr uint16_t Speed = 57600;
constexpr int Lines = 1024;  // 8 KiB of numbered lines, eight times the ring
// Longer than the ring takes to fill at 57600 bit/s (about 180 ms).
constexpr Nanos MenuTime = 400 * Millisecond;
constexpr Nanos FlowTimeout = 10 * Second;

// "0000001\n" .. what `seq -f %07g 1 Lines` prints.
std::string Numbered() {
    std::string text;
    char line[16];
    for (int i = 1; i <= Lines; ++i) {
        std::snprintf(line, sizeof line, "%07d\n", i);
        text += line;
    }
    return text;
}

bool RtsUp() { return (In(uart::RegMcr) & uart::McrRts) != 0; }

class RtsHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::BootHost({});
        com::DetachAll();
        runtime::Init();
        bios::InstallSerialService();
        ap::AsyncInit();
    }
    void TearDown() override {
        ap::ShutdownPort();
        com::DetachAll();
        ::unlink(ExecLogPath().c_str());
    }

    static void Open(bool ctsRts) {
        ap::CtsRtsFlow = ctsRts;
        ap::InitBuffers(RingSize, RingSize, 0, 0, 0);
        ASSERT_TRUE(ap::OpenPort(1, Speed, 'N', 8, 1));
    }

    // The program does not read for the menu's time, then reads until the
    // last line is in (or the time runs out). RTS is sampled meanwhile. With
    // `reopen` the menu ends as the setup menu does: the port opens again and
    // what nobody read yet is put back.
    std::string MenuThenRead(bool reopen = false) {
        bool rtsDropped = false;
        RunUntil([&] {
            rtsDropped = rtsDropped || !RtsUp();
            return false;
        }, MenuTime);
        rtsSeenOff = rtsDropped;
        if (reopen) {
            const ap::UnreadBytes unread = ap::TakeUnread();
            ap::ShutdownPort();
            RunFor(MenuTime);  // the far end keeps sending while the port is shut
            Open(ap::CtsRtsFlow);
            ap::PutBackUnread(unread);
        }
        std::string got;
        const std::string last = Numbered().substr(Numbered().size() - 8);
        RunUntil([&] {
            uint8_t b = 0;
            while (ap::ReadByte(b)) got.push_back(static_cast<char>(b));
            rtsSeenOff = rtsSeenOff || !RtsUp();
            return got.ends_with(last);
        }, FlowTimeout);
        return got;
    }

    bool rtsSeenOff = false;
};

TEST_F(RtsHoldTest, HardwareFlowHoldsAProgramAndATcpPeerWithNothingLostAcrossAReopening) {
    const std::string sent = Numbered();
    struct Case {
        bool tcp;
        bool reopen;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        const bool tcp = c.tcp;
        SCOPED_TRACE(std::string(tcp ? "tcp" : "exec") + (c.reopen ? ", reopened" : ""));
        Peer peer;
        std::thread writer;
        if (tcp) {
            ASSERT_TRUE(com::Attach(1, MustCreate("tcp:127.0.0.1:" + std::to_string(peer.port))));
            ASSERT_TRUE(peer.Accept());
        } else {
            ASSERT_TRUE(com::Attach(1, MustCreate("exec:seq -f %07g 1 " + std::to_string(Lines))));
        }
        Open(true);
        // The peer writes all at once; TCP holds it back while RTS is off.
        if (tcp) writer = std::thread([&] { peer.Write(sent); });
        const std::string got = MenuThenRead(c.reopen);
        if (writer.joinable()) writer.join();
        EXPECT_TRUE(rtsSeenOff) << "the ring reached its high-water mark";
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the received lines differ from what was sent";
        ap::ShutdownPort();
        com::DetachAll();
    }
}

TEST_F(RtsHoldTest, WithoutFlowControlRtsStaysUpAndTheFarEndIsNotHeld) {
    ASSERT_TRUE(com::Attach(1, MustCreate("exec:seq -f %07g 1 " + std::to_string(Lines))));
    Open(false);
    const std::string got = MenuThenRead();
    EXPECT_FALSE(rtsSeenOff);
    EXPECT_TRUE(RtsUp());
    // Only XOFF (which this far end ignores) tried to stop it: the ring overflowed.
    EXPECT_LT(got.size(), Numbered().size());
}

// The backends on their own: RTS off hands nothing on and reads nothing more;
// RTS on again brings every byte.
TEST(RtsHoldBackend, APtyWriterWaitsWhileRtsIsOff) {
    machine::Reset(machine::ClockKind::Host);
    auto pty = MustCreate("pty");
    ASSERT_NE(pty, nullptr);
    const int fd = ::open(pty->FarEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RunUntil([&] { return pty->Status().dcd; }));
    pty->SetModemControl(true, false);
    // More than the pty holds: the writer is stopped by the host, not us.
    const std::string sent = Numbered() + Numbered();
    size_t written = 0;
    RunUntil([&] {
        const ssize_t n = ::write(fd, sent.data() + written, sent.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        return false;
    }, 200 * Millisecond);
    EXPECT_FALSE(pty->HasInput());
    EXPECT_LT(written, sent.size()) << "the pty filled up and held the writer";

    pty->SetModemControl(true, true);
    std::string got;
    RunUntil([&] {
        const ssize_t n = ::write(fd, sent.data() + written, sent.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        got += Take(*pty);
        return got.size() >= sent.size();
    });
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
    ::close(fd);
}

TEST(RtsHoldBackend, AModemHoldsItsCallButStillAnswersCommands) {
    machine::Reset(machine::ClockKind::Host);
    auto modem = MustCreate("modem");
    ASSERT_NE(modem, nullptr);
    modem->ApplySettings({Speed, 8, line::Parity::None, 1});
    modem->SetModemControl(true, false);
    Send(*modem, "AT\r");
    std::string got;
    EXPECT_TRUE(ReceiveUntil(*modem, got, "OK\r\n")) << "command answers are not held: " << got;

    Peer peer;
    const std::string dial = "ATDT tcp:127.0.0.1:" + std::to_string(peer.port) + "\r";
    Send(*modem, dial);
    ASSERT_TRUE(peer.Accept());
    got.clear();
    ASSERT_TRUE(ReceiveUntil(*modem, got, "CONNECT 57600\r\n"));

    peer.Write("held call data");
    RunFor(100 * Millisecond);
    EXPECT_FALSE(modem->HasInput()) << "the call's data waits while RTS is off";
    modem->SetModemControl(true, true);
    got.clear();
    EXPECT_TRUE(ReceiveUntil(*modem, got, "held call data"));
    EXPECT_EQ(got, "held call data");
}

}  // namespace
