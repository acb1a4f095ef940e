#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/uart8250.h"
#include "platform/line/rfc2217.h"
#include "platform/line/telnet.h"
#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;
namespace r = line::rfc2217;
using line::detail::ByteQueue;
using line::telnet::IAC;

std::string Text(const ByteQueue& queue) { return std::string(reinterpret_cast<const char*>(queue.Data()), queue.size()); }
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}
// IAC SB COM-PORT-OPTION payload IAC SE, as it goes on the wire (IAC doubled).
std::string Sub(const std::string& payload) {
    std::string s = Bytes({IAC, line::telnet::SB, r::Option});
    for (const char c : payload) {
        s.push_back(c);
        if (static_cast<uint8_t>(c) == IAC) s.push_back(c);
    }
    return s + Bytes({IAC, line::telnet::SE});
}

TEST(Rfc2217Codec, ParsesTheServersRecordsAndRefusesTheRest) {
    struct Case {
        std::string payload;
        bool ok;
        uint8_t command;
        uint32_t value;
        std::string text;
    };
    const Case cases[] = {
        {Bytes({101, 0, 0, 0x96, 0}), true, r::SetBaudRate, 38400, ""},
        {Bytes({101, 0xFF, 0xFF, 0xFF, 0xFF}), true, r::SetBaudRate, 0xFFFFFFFFu, ""},
        {Bytes({102, 7}), true, r::SetDataSize, 7, ""},
        {Bytes({106, 0x1E}), true, r::NotifyLineState, 0x1E, ""},
        {Bytes({107, 0xB0}), true, r::NotifyModemState, 0xB0, ""},
        {Bytes({108}), true, r::FlowControlSuspend, 0, ""},
        {Bytes({100}), true, r::Signature, 0, ""},
        {std::string("\x64ser2net\x01", 9), true, r::Signature, 0, "ser2net?"},
        {"", false, 0, 0, ""},
        {Bytes({1, 0, 0, 0x25, 0x80}), false, 0, 0, ""},   // a client command
        {Bytes({113, 1}), false, 0, 0, ""},                // past the last command
        {Bytes({101, 0, 0x25, 0x80}), false, 0, 0, ""},    // a speed of three bytes
        {Bytes({106}), false, 0, 0, ""},                   // no value
        {Bytes({107, 1, 2}), false, 0, 0, ""},             // two values
        {Bytes({109, 0}), false, 0, 0, ""},                // resume takes none
    };
    for (const Case& c : cases) {
        r::Record record;
        record.command = 99;
        const bool ok = r::Parse(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size(), record);
        ASSERT_EQ(ok, c.ok) << testing::PrintToString(c.payload);
        if (!ok) {
            EXPECT_EQ(record.command, 99) << "a refused record leaves the old one";
            continue;
        }
        EXPECT_EQ(record.command, c.command);
        EXPECT_EQ(record.value, c.value);
        EXPECT_EQ(record.text, c.text);
    }
    const std::string longName(200, 'x');
    const std::string payload = "\x64" + longName;
    r::Record record;
    ASSERT_TRUE(r::Parse(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), record));
    EXPECT_EQ(record.text.size(), r::MaxSignature);
}

TEST(Rfc2217Codec, EncodesWithIacDoubled) {
    ByteQueue out;
    r::EncodeBaudRate(57600, out);
    EXPECT_EQ(Text(out), Sub(Bytes({r::SetBaudRate, 0, 0, 0xE1, 0})));
    out.Clear();
    r::EncodeBaudRate(0xFF00FF, out);  // IAC inside the value
    EXPECT_EQ(Text(out), Sub(Bytes({r::SetBaudRate, 0, 0xFF, 0, 0xFF})));
    EXPECT_EQ(Text(out).size(), 3u + 5u + 2u + 2u);
    out.Clear();
    r::EncodeByte(r::SetControl, r::ControlDtrOn, out);
    EXPECT_EQ(Text(out), Bytes({IAC, line::telnet::SB, 44, 5, 8, IAC, line::telnet::SE}));
}

// A layer that records what telnet hands it.
struct RecordingLayer final : line::telnet::Layer {
    uint8_t Option() const override { return r::Option; }
    void Agreed(ByteQueue& toNetwork) override {
        ++agreed;
        toNetwork.Push(0x01);  // stands for the settings it would send
    }
    void Subnegotiation(const uint8_t* data, size_t count, ByteQueue& toUser, ByteQueue&) override {
        heard.emplace_back(reinterpret_cast<const char*>(data), count);
        at.push_back(toUser.size());
    }
    int agreed = 0;
    std::vector<std::string> heard;
    std::vector<size_t> at;
};

TEST(Rfc2217Telnet, TheLayerIsAgreedOnceAndHearsItsSubnegotiationsInPlace) {
    line::telnet::Session session;
    ByteQueue toUser, toNetwork;
    RecordingLayer layer;
    line::telnet::Start(session, toNetwork);
    toNetwork.Clear();
    line::telnet::Offer(session, r::Option, toNetwork);
    EXPECT_EQ(Text(toNetwork), Bytes({IAC, line::telnet::WILL, r::Option}));
    toNetwork.Clear();

    auto receive = [&](const std::string& bytes) {
        line::telnet::Receive(session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), toUser,
                              toNetwork, &layer);
    };
    // Before DO, a subnegotiation of the option is not ours to hear.
    receive(Sub(Bytes({107, 0x30})));
    EXPECT_TRUE(layer.heard.empty());
    receive(Bytes({IAC, line::telnet::DO, r::Option}));
    EXPECT_EQ(layer.agreed, 1);
    EXPECT_EQ(Text(toNetwork), Bytes({0x01})) << "the answer to our own offer is not answered again";
    receive(Bytes({IAC, line::telnet::DO, r::Option}));
    EXPECT_EQ(layer.agreed, 1);

    receive("ab" + Sub(Bytes({106, 0xFF, 0x10})) + "c" + Sub(Bytes({107})) +
            Bytes({IAC, line::telnet::SB, 24, 1, IAC, line::telnet::SE}));  // another option's
    ASSERT_EQ(layer.heard.size(), 2u);
    EXPECT_EQ(layer.heard[0], Bytes({106, 0xFF, 0x10})) << "IAC doubling undone";
    EXPECT_EQ(layer.at[0], 2u);
    EXPECT_EQ(layer.heard[1], Bytes({107}));
    EXPECT_EQ(layer.at[1], 3u);
    EXPECT_EQ(Text(toUser), "abc");

    // Without a layer the option is refused, as any other.
    line::telnet::Session plain;
    ByteQueue out;
    const std::string doIt = Bytes({IAC, line::telnet::DO, r::Option});
    line::telnet::Receive(plain, reinterpret_cast<const uint8_t*>(doIt.data()), doIt.size(), toUser, out);
    EXPECT_EQ(Text(out), Bytes({IAC, line::telnet::WONT, r::Option}));
}

// ---- The backend against a scripted server --------------------------------------------

// The com port subnegotiations in what the client sent, IAC doubling undone.
std::vector<std::string> ComPortCommands(const std::string& wire) {
    std::vector<std::string> found;
    for (size_t i = 0; i + 2 < wire.size(); ++i) {
        if (static_cast<uint8_t>(wire[i]) != IAC) continue;
        const auto verb = static_cast<uint8_t>(wire[i + 1]);
        if (verb == IAC) {
            ++i;
            continue;
        }
        if (verb != line::telnet::SB || static_cast<uint8_t>(wire[i + 2]) != r::Option) continue;
        std::string payload;
        size_t j = i + 3;
        for (; j + 1 < wire.size(); ++j) {
            const auto c = static_cast<uint8_t>(wire[j]);
            if (c == IAC && static_cast<uint8_t>(wire[j + 1]) == line::telnet::SE) break;
            if (c == IAC) ++j;
            payload.push_back(wire[j]);
        }
        found.push_back(payload);
        i = j;
    }
    return found;
}

bool Has(const std::vector<std::string>& commands, const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

class Rfc2217LineTest : public HostClockTest {
protected:
    // Connects and agrees; `sent` is what the client said after agreeing.
    void Connect() {
        backend = MustCreate("rfc2217:127.0.0.1:" + std::to_string(server.port));
        ASSERT_NE(backend, nullptr);
        backend->ApplySettings({19200, 7, line::Parity::Even, 2});
        backend->SetModemControl(true, false);
        ASSERT_TRUE(server.Accept());
        const std::string offer = server.Read(1);
        wire = offer + server.ReadFor(50 * Millisecond);
        ASSERT_NE(wire.find(Bytes({IAC, line::telnet::WILL, r::Option})), std::string::npos);
        EXPECT_TRUE(ComPortCommands(wire).empty()) << "nothing of the option before the server agrees";
        server.Write(Bytes({IAC, line::telnet::DO, r::Option, IAC, line::telnet::WILL, 0, IAC, line::telnet::DO, 0}));
        wire = server.ReadFor(100 * Millisecond);
    }
    Peer server;
    std::unique_ptr<line::Backend> backend;
    std::string wire;
};

TEST_F(Rfc2217LineTest, TheRemotePortTakesTheUartsStateAndItsChanges) {
    Connect();
    const auto agreed = ComPortCommands(wire);
    for (const std::string& want : {Bytes({r::SetBaudRate, 0, 0, 0x4B, 0}), Bytes({r::SetDataSize, 7}),
                                    Bytes({r::SetParity, r::ParityEven}), Bytes({r::SetStopSize, r::StopTwo}),
                                    Bytes({r::SetControl, r::ControlNoFlow}), Bytes({r::SetControl, r::ControlDtrOn}),
                                    Bytes({r::SetControl, r::ControlRtsOff}), Bytes({r::SetControl, r::ControlBreakOff}),
                                    Bytes({r::SetLineStateMask, r::LineErrors}),
                                    Bytes({r::SetModemStateMask, r::ModemAll})}) {
        EXPECT_TRUE(Has(agreed, want)) << testing::PrintToString(want);
    }

    // Changes go as they happen, and only what changed.
    backend->ApplySettings({57600, 7, line::Parity::Even, 2});
    backend->SetModemControl(false, true);
    backend->SetBreak(true);
    backend->SetBreak(true);
    const auto later = ComPortCommands(server.ReadFor(100 * Millisecond));
    EXPECT_EQ(later, (std::vector<std::string>{Bytes({r::SetBaudRate, 0, 0, 0xE1, 0}),
                                               Bytes({r::SetControl, r::ControlDtrOff}),
                                               Bytes({r::SetControl, r::ControlRtsOn}),
                                               Bytes({r::SetControl, r::ControlBreakOn})}));
    EXPECT_TRUE(backend->Status().dcd) << "dropping DTR does not close the connection";

    // Five data bits with two stop bits are one and a half.
    backend->ApplySettings({57600, 5, line::Parity::Even, 2});
    EXPECT_EQ(ComPortCommands(server.ReadFor(50 * Millisecond)),
              (std::vector<std::string>{Bytes({r::SetDataSize, 5}), Bytes({r::SetStopSize, r::StopOneAndHalf})}));
}

TEST_F(Rfc2217LineTest, ModemAndLineStateComeBack) {
    Connect();
    EXPECT_EQ(backend->Status(), (line::ModemStatus{true, true, true, false})) << "until the server tells";
    server.Write(Sub(Bytes({107, r::ModemCts | r::ModemRi | r::ModemDeltaCts})));
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dsr; }));
    EXPECT_EQ(backend->Status(), (line::ModemStatus{true, false, false, true}));

    // A notice goes with the byte after it; bytes around it have none.
    server.Write("a" + Sub(Bytes({106, r::LineFramingError | 0x60})) + "b" +
                 Sub(Bytes({106, r::LineOverrun})) + Sub(Bytes({106, r::LineParityError})) + "cd");
    std::string got;
    std::vector<uint8_t> errors;
    ASSERT_TRUE(RunUntil([&] {
        while (backend->HasInput()) {
            got.push_back(static_cast<char>(backend->TakeInput()));
            errors.push_back(backend->TakeLineErrors());
        }
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, "abcd");
    EXPECT_EQ(errors, (std::vector<uint8_t>{0, uart::LsrFramingError, uart::LsrOverrun | uart::LsrParityError, 0}));
}

TEST_F(Rfc2217LineTest, DataPassesEightBitCleanAndTheSignatureIsGiven) {
    Connect();
    const std::string all = AllValues();
    Send(*backend, all);
    std::string doubled;
    for (const char c : all) {
        doubled.push_back(c);
        if (static_cast<uint8_t>(c) == IAC) doubled.push_back(c);
    }
    EXPECT_EQ(server.Read(doubled.size()), doubled);
    server.Write(doubled + Sub(Bytes({100})));
    std::string got;
    ASSERT_TRUE(ReceiveCount(*backend, got, all.size()));
    EXPECT_EQ(got, all);
    const auto answer = ComPortCommands(server.ReadFor(50 * Millisecond));
    EXPECT_EQ(answer, (std::vector<std::string>{std::string(1, static_cast<char>(r::Signature)) + r::ClientSignature}));

    // Held while the server asks; sent in order once it lets go.
    server.Write(Sub(Bytes({108})));
    RunFor(30 * Millisecond);
    Send(*backend, "held");
    EXPECT_EQ(server.ReadFor(50 * Millisecond), "");
    server.Write(Sub(Bytes({109})));
    EXPECT_EQ(server.Read(4), "held");
}

TEST_F(Rfc2217LineTest, ALostConnectionDropsEveryLineAndDtrCallsAgain) {
    Connect();
    server.Write(Sub(Bytes({107, r::ModemDcd | r::ModemCts | r::ModemDsr})));
    ASSERT_TRUE(RunUntil([&] { return backend->Status().dcd; }));
    server.CloseConnection();
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dcd; }));
    EXPECT_EQ(backend->Status(), line::ModemStatus{});
    backend->SetModemControl(false, false);
    backend->SetModemControl(true, false);
    ASSERT_TRUE(server.Accept());
    server.Write(Bytes({IAC, line::telnet::DO, r::Option}));
    EXPECT_TRUE(Has(ComPortCommands(server.ReadFor(100 * Millisecond)), Bytes({r::SetBaudRate, 0, 0, 0x4B, 0})))
        << "a new connection is told the settings anew";
}

}  // namespace
