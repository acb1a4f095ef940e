#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/platform/line/line_fixture.h"

namespace {

using namespace linetest;

class ExecLineTest : public HostClockTest {};

// The pid the child shell wrote first: "exec:echo $$; ..." makes it visible.
pid_t ChildPid(line::Backend& backend, std::string& got) {
    if (!ReceiveUntil(backend, got, "\n")) return -1;
    return static_cast<pid_t>(std::stol(got.substr(0, got.find('\n'))));
}

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// No zombie: once reaped, the pid is gone (a zombie still answers kill 0).
bool GoneWithin(pid_t pid, Nanos timeout) {
    return RunUntil([&] { return !Exists(pid); }, timeout);
}

TEST_F(ExecLineTest, CatEchoesAllByteValues) {
    auto cat = MustCreate("exec:cat");
    ASSERT_NE(cat, nullptr);
    // Twice over, so that values follow each other in every order that matters
    // for a line discipline (CR LF, ^D, ^S ^Q), which must not be there.
    const std::string sent = AllValues() + AllValues();
    Send(*cat, sent);
    std::string got;
    ASSERT_TRUE(ReceiveCount(*cat, got, sent.size()));
    EXPECT_EQ(got, sent);
}

TEST_F(ExecLineTest, CarrierFollowsTheChildAndItsLastWordsArrive) {
    auto backend = MustCreate("exec:echo $$; read line; echo \"bye $line\"");
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->Status(), (line::ModemStatus{true, true, true, false}));
    std::string got;
    const pid_t pid = ChildPid(*backend, got);
    ASSERT_GT(pid, 0);
    Send(*backend, "now\n");
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dcd; }));
    got += Take(*backend);
    EXPECT_NE(got.find("bye now\n"), std::string::npos) << got;
    EXPECT_TRUE(backend->Status().cts && backend->Status().dsr);
    EXPECT_TRUE(GoneWithin(pid, Second)) << "the ended child was reaped";
}

TEST_F(ExecLineTest, ClosingEndsAndReapsTheChild) {
    // The shell ignores SIGHUP, so closing has to go on to SIGTERM.
    auto backend = MustCreate("exec:trap '' HUP; echo $$; while :; do sleep 1; done");
    ASSERT_NE(backend, nullptr);
    std::string got;
    const pid_t pid = ChildPid(*backend, got);
    ASSERT_GT(pid, 0);
    backend.reset();
    EXPECT_FALSE(Exists(pid));
}

TEST_F(ExecLineTest, DtrDropHangsUpAndDtrRaiseStartsAgain) {
    auto backend = MustCreate("exec:echo $$; cat");
    ASSERT_NE(backend, nullptr);
    backend->SetModemControl(true, true);
    std::string got;
    const pid_t first = ChildPid(*backend, got);
    ASSERT_GT(first, 0);
    backend->SetModemControl(false, true);
    EXPECT_FALSE(backend->Status().dcd);
    EXPECT_FALSE(Exists(first));
    backend->SetModemControl(true, true);
    EXPECT_TRUE(backend->Status().dcd);
    got.clear();
    const pid_t second = ChildPid(*backend, got);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
}

TEST_F(ExecLineTest, StandardErrorGoesToTheLog) {
    const std::string log = ExecLogPath();
    auto backend = MustCreate("exec:echo tesmor-exec-log-check >&2; echo out");
    ASSERT_NE(backend, nullptr);
    std::string got;
    ASSERT_TRUE(ReceiveUntil(*backend, got, "out\n"));
    EXPECT_EQ(got, "out\n") << "nothing of standard error on the line";
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dcd; }));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("tesmor-exec-log-check"), std::string::npos) << log;
    backend.reset();
    EXPECT_EQ(::access(log.c_str(), F_OK), 0) << "a log with something in it stays";
}

TEST_F(ExecLineTest, AnEmptyLogIsNotLeftBehind) {
    const std::string log = ExecLogPath();
    // A run killed before its clean-up may have left a log under this pid.
    ::unlink(log.c_str());
    auto backend = MustCreate("exec:echo out");
    ASSERT_NE(backend, nullptr);
    std::string got;
    ASSERT_TRUE(ReceiveUntil(*backend, got, "out\n"));
    EXPECT_EQ(::access(log.c_str(), F_OK), 0) << "made while the program may still write to it";
    backend.reset();
    EXPECT_NE(::access(log.c_str(), F_OK), 0) << log;
}

TEST_F(ExecLineTest, AForeignFileInPlaceOfTheLogIsNotUsed) {
    // Someone put a FIFO, with a reader, where the log goes: the child's errors
    // must not reach it (and without a reader, opening it must not hang).
    const std::string log = ExecLogPath();
    ::unlink(log.c_str());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto backend = MustCreate("exec:echo tesmor-exec-secret >&2; echo out");
    ASSERT_NE(backend, nullptr);
    std::string got;
    ASSERT_TRUE(ReceiveUntil(*backend, got, "out\n"));
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dcd; }));
    char buffer[64];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_LE(n, 0) << std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST_F(ExecLineTest, ABackloggedPeerHoldsInputBackWithoutLoss) {
    // 1 MiB arrives while nobody takes it; it must all come out, in order.
    auto backend = MustCreate("exec:head -c 1048576 /dev/urandom | od -An -v -tx1");
    ASSERT_NE(backend, nullptr);
    RunFor(300 * Millisecond);
    // od writes 16 bytes a line: " xx" * 16 + "\n".
    const size_t expected = 1048576u / 16 * (16 * 3 + 1);
    std::string got;
    ASSERT_TRUE(ReceiveCount(*backend, got, expected, 20 * Second)) << got.size();
    RunFor(100 * Millisecond);
    got += Take(*backend);
    EXPECT_EQ(got.size(), expected);
    EXPECT_EQ(got.find_first_not_of("0123456789abcdef \n"), std::string::npos);
}

}  // namespace

namespace {

using namespace linetest;

TEST_F(ExecLineTest, AKeyAfterTheProgramEndedLosesNoneOfItsOutput) {
    // The program is gone while much of what it wrote still waits in the host;
    // a byte sent now fails to go out, and must not throw the rest away.
    constexpr size_t Written = 150000;
    auto backend = MustCreate("exec:head -c " + std::to_string(Written) + " /dev/zero");
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !backend->Status().dcd; }));
    backend->Output('x');
    RunFor(100 * Millisecond);
    std::string got;
    EXPECT_TRUE(ReceiveCount(*backend, got, Written, Second));
    EXPECT_EQ(got.size(), Written);
}

}  // namespace
