#include "platform/line/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace line::telnet;
using line::detail::ByteQueue;

std::string Text(ByteQueue& queue) {
    std::string text(reinterpret_cast<const char*>(queue.Data()), queue.size());
    queue.Clear();
    return text;
}

std::string Cmd(uint8_t verb, uint8_t option) { return {char(IAC), char(verb), char(option)}; }

struct Codec {
    Session session;
    ByteQueue user;
    ByteQueue network;
    Codec() {
        Start(session, network);
        network.Clear();
    }
    // Feeds bytes from the network; returns what we answered.
    std::string Feed(const std::string& bytes) {
        Receive(session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), user, network);
        return Text(network);
    }
    std::string Encode(const std::string& bytes) {
        for (const char c : bytes) Send(session, static_cast<uint8_t>(c), network);
        return Text(network);
    }
    void AgreeBinary() {
        Feed(Cmd(DO, OptionBinary) + Cmd(WILL, OptionBinary));
        ASSERT_TRUE(BinaryToNetwork(session));
        ASSERT_TRUE(BinaryFromNetwork(session));
    }
};

constexpr uint8_t OptionEcho = 1;
constexpr uint8_t OptionTerminalType = 24;

TEST(LineTelnetCodec, StartOffersBinaryAndSuppressGoAheadBothWays) {
    Session session;
    ByteQueue network;
    Start(session, network);
    EXPECT_EQ(Text(network), Cmd(WILL, OptionBinary) + Cmd(DO, OptionBinary) + Cmd(WILL, OptionSuppressGoAhead) +
                                 Cmd(DO, OptionSuppressGoAhead));
}

// What we answer to each request, after our own offers are out.
TEST(LineTelnetCodec, AnswersRequestsOnceAndRefusesOtherOptions) {
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"acceptance of our offer needs no answer", Cmd(DO, OptionBinary), ""},
        {"his offer answers our request", Cmd(WILL, OptionSuppressGoAhead), ""},
        {"echo refused", Cmd(WILL, OptionEcho), Cmd(DONT, OptionEcho)},
        {"terminal type refused", Cmd(DO, OptionTerminalType), Cmd(WONT, OptionTerminalType)},
        {"refusal of our offer needs no answer", Cmd(DONT, OptionBinary), ""},
        {"disabling an option never on needs no answer", Cmd(WONT, OptionEcho), ""},
    };
    for (const Case& c : cases) {
        Codec codec;
        EXPECT_EQ(codec.Feed(c.request), c.answer) << c.name;
        EXPECT_TRUE(codec.user.empty()) << c.name;
    }
}

TEST(LineTelnetCodec, NoNegotiationLoops) {
    Codec codec;
    codec.AgreeBinary();
    // Repeated requests for what is already on get no answer at all.
    EXPECT_EQ(codec.Feed(Cmd(DO, OptionBinary) + Cmd(WILL, OptionBinary)), "");
    // Switching off an option that is on is answered once, and then it is off.
    EXPECT_EQ(codec.Feed(Cmd(DONT, OptionBinary)), Cmd(WONT, OptionBinary));
    EXPECT_EQ(codec.Feed(Cmd(DONT, OptionBinary)), "");
    EXPECT_FALSE(BinaryToNetwork(codec.session));
    // A refused option asked for again is refused again, never accepted.
    EXPECT_EQ(codec.Feed(Cmd(WILL, OptionEcho)), Cmd(DONT, OptionEcho));
    EXPECT_EQ(codec.Feed(Cmd(WILL, OptionEcho)), Cmd(DONT, OptionEcho));
}

TEST(LineTelnetCodec, BinaryIsEightBitCleanWithIacDoubled) {
    Codec codec;
    codec.AgreeBinary();
    std::string all;
    std::string wire;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
        wire.push_back(static_cast<char>(i));
        if (i == IAC) wire.push_back(static_cast<char>(IAC));
    }
    EXPECT_EQ(codec.Encode(all), wire);
    EXPECT_EQ(codec.Feed(wire), "");
    EXPECT_EQ(Text(codec.user), all);
    // CR NUL is data in binary mode.
    codec.Feed(std::string("\r\0x", 3));
    EXPECT_EQ(Text(codec.user), std::string("\r\0x", 3));
}

TEST(LineTelnetCodec, OutsideBinaryCarriageReturnTravelsAsCrNul) {
    Codec codec;  // nothing agreed yet: NVT rules
    EXPECT_EQ(codec.Encode("a\rb\r\n"), std::string("a\r\0b\r\0\n", 7));
    codec.Feed(std::string("a\r\0b\r\nc\0d", 9));
    // Only a NUL after CR is padding; other NULs are data.
    EXPECT_EQ(Text(codec.user), std::string("a\rb\r\nc\0d", 8));
}

TEST(LineTelnetCodec, CommandsAndSubnegotiationAreNotData) {
    Codec codec;
    const std::string sb = std::string{char(IAC), char(SB), char(OptionTerminalType), 1, char(IAC), char(IAC),
                                       'x', char(IAC), char(SE)};
    const std::string commands = {char(IAC), char(NOP), char(IAC), char(GA), char(IAC), char(AYT)};
    // A command split across two reads is still recognised.
    EXPECT_EQ(codec.Feed("ab" + sb + commands + std::string{char(IAC)}), "");
    EXPECT_EQ(codec.Feed(std::string{char(WILL), char(OptionEcho), 'c'}), Cmd(DONT, OptionEcho));
    EXPECT_EQ(Text(codec.user), "abc");
}

}  // namespace
