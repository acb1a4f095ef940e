/*
 * Drives the pty line from both ends: the backend object on one side, and plain POSIX calls on the
 * path it reports on the other. State changes are awaited with RunUntil, not assumed to be
 * immediate, and each wait also keeps the backend running. The link tests add a fresh temporary
 * directory, so the path they ask for starts out empty. They look at the link with lstat and
 * readlink, because calls that follow it would report on its target instead.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;

class PtyLineTest : public HostClockTest {};

// Gathers at least `count` bytes without blocking: the poll has a zero timeout and runs inside
// RunUntil's condition. If the wait runs out, the part that came is returned, so a shortfall shows
// in the caller's comparison.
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
    // A cooked terminal would change CR and LF, act on 0x03 and 0x04, and echo. An echo would also
    // return to the backend and spoil the comparison of `got` below.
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

namespace {

// pty:PATH: the link stands for the far end while the line lives.
class PtyLinkTest : public PtyLineTest {
protected:
    void SetUp() override {
        PtyLineTest::SetUp();
        dir_ = ::testing::TempDir() + "tesmor-ptylink-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in `dir_` itself, so `link_` can be
        // built only afterwards.
        ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
        link_ = dir_ + "/com1";
    }
    void TearDown() override {
        ::unlink(link_.c_str());
        ::rmdir(dir_.c_str());
        PtyLineTest::TearDown();
    }
    // readlink adds no terminating zero, so the string is cut to the returned length. A missing
    // path or one that is no link gives an empty string.
    static std::string Target(const std::string& path) {
        char target[256];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    }
    std::string dir_;
    std::string link_;
};

TEST_F(PtyLinkTest, TheLinkReachesTheFarEndAndGoesWithTheLine) {
    auto pty = MustCreate("pty:" + link_);
    ASSERT_NE(pty, nullptr);
    EXPECT_EQ(Target(link_), pty->FarEnd());
    const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RunUntil([&] { return pty->Status().dcd; }));
    Send(*pty, "via link");
    EXPECT_EQ(ReadFd(fd, 8), "via link");
    ::close(fd);
    pty.reset();
    EXPECT_NE(::access(link_.c_str(), F_OK), 0);
    // access follows links and would also fail on a dangling one; only lstat proves that the link
    // went.
    struct stat status {};
    EXPECT_NE(::lstat(link_.c_str(), &status), 0) << "the link itself is gone";
}

TEST_F(PtyLinkTest, OnlyALinkToAPtyIsReplaced) {
    // Left behind by an earlier run: taken over.
    ASSERT_EQ(::symlink("/dev/pts/999", link_.c_str()), 0);
    auto pty = MustCreate("pty:" + link_);
    ASSERT_NE(pty, nullptr);
    EXPECT_EQ(Target(link_), pty->FarEnd());
    pty.reset();

    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Nothing is ever created under this name, so links to it dangle and must still be respected.
    const std::string kept = dir_ + "/kept";
    const Case cases[] = {
        {"a file", [&] { ::close(::open(link_.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"a directory", [&] { ::mkdir(link_.c_str(), 0700); }},
        {"a link elsewhere", [&] { ::symlink(kept.c_str(), link_.c_str()); }},
    };
    for (const Case& c : cases) {
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(link_.c_str(), &before), 0) << c.what;
        std::string error;
        EXPECT_EQ(line::Create("pty:" + link_, error), nullptr) << c.what;
        EXPECT_NE(error.find("exists and is not a pty link"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        struct stat after {};
        ASSERT_EQ(::lstat(link_.c_str(), &after), 0) << c.what << " is left alone";
        EXPECT_EQ(before.st_ino, after.st_ino) << c.what;
        if (S_ISDIR(after.st_mode)) ::rmdir(link_.c_str());
        else ::unlink(link_.c_str());
    }

    // A link someone else put in our place is not ours to remove.
    pty = MustCreate("pty:" + link_);
    ASSERT_NE(pty, nullptr);
    ::unlink(link_.c_str());
    ASSERT_EQ(::symlink(kept.c_str(), link_.c_str()), 0);
    // The path now holds a link whose target is not this line's far end, and closing the line has
    // to notice that.
    pty.reset();
    EXPECT_EQ(Target(link_), kept);
}

TEST_F(PtyLinkTest, TheEndingSignalsHandlerRemovesIt) {
    auto pty = MustCreate("pty:" + link_);
    ASSERT_NE(pty, nullptr);
    // Called while the line is still alive, so the later reset finds its link already gone.
    line::RemoveLinksNow();
    struct stat status {};
    EXPECT_NE(::lstat(link_.c_str(), &status), 0);
    pty.reset();  // and the backend does not mind
}

}  // namespace
