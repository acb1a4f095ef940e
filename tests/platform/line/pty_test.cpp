#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;

class PtyLineTest : public HostClockTest {};

std::string ReadFd(int fd, size_t count) {
    std::string got;
    RunUntil([&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
        }
        return got.size() >= count;
    });
    return got;
}

TEST_F(PtyLineTest, FarEndIsRawAndCarrierFollowsWhoHasItOpen) {
    auto pty = MustCreate("pty");
    ASSERT_NE(pty, nullptr);
    const std::string far = pty->FarEnd();
    ASSERT_EQ(far.rfind("/dev/pts/", 0), 0u) << far;
    EXPECT_EQ(pty->Describe(), "pty:" + far);
    RunFor(150 * Millisecond);
    EXPECT_FALSE(pty->Status().dcd) << "nobody has the far end open yet";

    const int fd = ::open(far.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RunUntil([&] { return pty->Status().dcd; }));
    EXPECT_TRUE(pty->Status().cts && pty->Status().dsr);

    const std::string all = AllValues();
    Send(*pty, all);
    EXPECT_EQ(ReadFd(fd, all.size()), all) << "raw: no translation, no echo";
    ASSERT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string got;
    ASSERT_TRUE(ReceiveCount(*pty, got, all.size()));
    EXPECT_EQ(got, all);

    ::close(fd);
    ASSERT_TRUE(RunUntil([&] { return !pty->Status().dcd; }));

    // The next program to open it is heard again.
    const int again = ::open(far.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(RunUntil([&] { return pty->Status().dcd; }));
    ASSERT_EQ(::write(again, "hi", 2), 2);
    got.clear();
    EXPECT_TRUE(ReceiveUntil(*pty, got, "hi"));
    ::close(again);
}

}  // namespace
