#include "platform/line/services/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"

namespace {

using line::detail::Channel;

std::string Taken(Channel& channel) {
    std::string text(reinterpret_cast<const char*>(channel.input.Data()), channel.input.size());
    channel.input.Clear();
    return text;
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        channel.Attach(ends[0], true);
        channel.onEnd = [this](int error) {
            ended = true;
            endError = error;
        };
    }
    void TearDown() override {
        if (ends[1] >= 0) ::close(ends[1]);
    }
    void FarWrites(const std::string& text) {
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    int ends[2] = {-1, -1};
    Channel channel;
    bool ended = false;
    int endError = -1;
};

// The frame's look reads a line without polling it first: what there is, all
// of it, nothing when there is nothing, and the end when the peer has gone.
TEST_F(ChannelTest, ReadNowTakesWhatThereIsAndTellsTheEnd) {
    EXPECT_TRUE(channel.ReadsWithoutPoll());
    EXPECT_FALSE(channel.ReadNow());
    EXPECT_TRUE(channel.input.empty());

    FarWrites("abc");
    EXPECT_TRUE(channel.ReadNow());
    EXPECT_EQ(Taken(channel), "abc");
    EXPECT_FALSE(channel.ReadNow());

    // More than one read's worth: a full read is followed by another.
    const std::string large(40000, 'x');
    FarWrites(large);
    EXPECT_TRUE(channel.ReadNow());
    EXPECT_EQ(Taken(channel), large);

    FarWrites("last");
    ::close(ends[1]);
    ends[1] = -1;
    EXPECT_TRUE(channel.ReadNow());
    EXPECT_EQ(Taken(channel), "last");
    EXPECT_TRUE(channel.ReadNow());
    EXPECT_TRUE(ended);
    EXPECT_EQ(endError, 0);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(channel.ReadsWithoutPoll());
}

// Something to send, or no room to take more: then the channel is polled.
TEST_F(ChannelTest, OnlyAChannelThatWantsNothingButToReadIsReadWithoutAPoll) {
    channel.Write(static_cast<uint8_t>('k'));
    EXPECT_FALSE(channel.ReadsWithoutPoll());
    channel.OnReady(POLLOUT);
    EXPECT_TRUE(channel.output.empty());
    EXPECT_TRUE(channel.ReadsWithoutPoll());

    channel.SetHeld(true);
    EXPECT_FALSE(channel.ReadsWithoutPoll());
    channel.SetHeld(false);
    channel.SetInputLimit(2);
    FarWrites("abc");
    EXPECT_TRUE(channel.ReadNow());
    EXPECT_EQ(channel.input.size(), 2U) << "no more than there is room for";
    EXPECT_FALSE(channel.ReadsWithoutPoll());
}

// A timer that stops being a clock source ends a wait for input from then on.
TEST(TimerTest, AKindChangedAtRunTimeReachesTheMachine) {
    machine::Reset(machine::ClockKind::Virtual);
    bool fired = false;
    const auto firedYet = [&] { return fired; };
    line::detail::Timer timer([&] { fired = true; }, true);
    timer.After(machine::Millisecond);
    EXPECT_THROW(machine::WaitFor(firedYet), machine::Stuck);
    timer.SetClockSource(false);
    fired = false;
    timer.After(machine::Millisecond);
    EXPECT_NO_THROW(machine::WaitFor(firedYet));
    EXPECT_TRUE(fired);
}

}  // namespace
