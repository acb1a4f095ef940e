// exec:COMMAND: a program as the far end. It runs through /bin/sh -c with its
// standard input and output on a socket pair (no terminal, so nothing is echoed
// or held back by a line discipline) and its standard error in a log file.
// Carrier while it runs; DTR dropped ends it, DTR raised again starts it anew.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line/backends/backends.h"
#include "platform/line/services/line_state.h"
#include "platform/line/services/trace.h"
#include "platform/machine/spawn.h"

extern char** environ;

namespace line::detail {
namespace {

constexpr const char* Shell = "/bin/sh";
constexpr const char* DefaultTempDir = "/tmp";
constexpr mode_t LogMode = 0600;
// Each signal gets this long to end the program before the next, harder one.
constexpr int SignalGraceMs = 500;
constexpr int ReapPollMs = 10;
// Without pidfd, the end of the child is looked for this often.
constexpr machine::Nanos ReapInterval = 50 * machine::Millisecond;

std::string LogPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string base = (dir != nullptr && dir[0] == '/') ? dir : DefaultTempDir;
    return base + "/tesmor-exec-" + std::to_string(::getpid()) + ".log";
}

// The log's name in the shared temporary directory can be guessed, so only a
// regular file of our own is used: a FIFO put there would block the open (or
// read the child's errors), someone else's file would receive them.
int OpenLog() {
    const int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          LogMode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Lines of this process still running programs: they share the one log.
int live_backends = 0;

// A log nothing was written to is not left behind in the temporary directory.
// Only async-signal-safe calls: a signal handler uses it too.
void RemoveLogIfEmpty(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == 0) {
        ::unlink(path);
    }
}

// What a signal handler needs to end the programs: their pids and the log's
// path, kept where it may read them without allocating.
constexpr size_t MaxPrograms = 8;  // one per COM port is the most in use
constexpr size_t MaxLogPath = 4096;
volatile sig_atomic_t running_[MaxPrograms] = {};
char log_path_[MaxLogPath] = {};
volatile sig_atomic_t have_log_path_ = 0;

void NoteRunning(pid_t pid) {
    if (!have_log_path_) {
        const std::string path = LogPath();
        if (path.size() < MaxLogPath) {
            std::memcpy(log_path_, path.c_str(), path.size() + 1);
            have_log_path_ = 1;
        }
    }
    for (volatile sig_atomic_t& slot : running_) {
        if (slot == 0) {
            slot = pid;
            return;
        }
    }
}

void NoteEnded(pid_t pid) {
    for (volatile sig_atomic_t& slot : running_) {
        if (slot == pid) slot = 0;
    }
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

class ExecBackend;

// Wakes the machine when the child ends (a pidfd becomes readable).
struct ExitWatch final : machine::HostSource {
    explicit ExitWatch(ExecBackend& owner) : owner(owner) { machine::AddHostSource(this); }
    ~ExitWatch() override { machine::RemoveHostSource(this); }
    int Fd() override { return fd; }
    short Events() override { return POLLIN; }
    void OnReady(short revents) override;
    ExecBackend& owner;
    int fd = -1;
};

class ExecBackend final : public Backend {
public:
    explicit ExecBackend(std::string command) : command_(std::move(command)), watch_(*this), poll_([this] {
        Reap();
        if (pid_ > 0) poll_.After(ReapInterval);
    }) {
        ++live_backends;
    }

    ~ExecBackend() override {
        Stop();
        if (--live_backends == 0) RemoveLogIfEmpty(LogPath().c_str());
    }

    bool Start(std::string& error) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("cannot create a socket pair: ") + std::strerror(errno);
            return false;
        }
        int log = OpenLog();
        if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

        // Its own session, so ending it reaches the whole pipeline; default
        // signal handling whatever the host set up for itself.
        machine::SpawnSetup setup;
        setup.input = pair[1];
        setup.output = pair[1];
        setup.error = log;
        setup.newSession = true;
        sigset_t all;
        sigfillset(&all);
        setup.defaults = &all;
        char dashC[] = "-c";
        std::string command = command_;
        std::string shell = Shell;
        char* const argv[] = {shell.data(), dashC, command.data(), nullptr};
        pid_t pid = -1;
        const int status = machine::Spawn(Shell, argv, setup, pid);
        ::close(pair[1]);
        if (log >= 0) ::close(log);
        if (status != 0) {
            ::close(pair[0]);
            error = std::string("cannot start ") + Shell + ": " + std::strerror(status);
            return false;
        }
        pid_ = pid;
        NoteRunning(pid_);
        channel_.input.Clear();
        channel_.Attach(pair[0], true);
        watch_.fd = OpenPidfd(pid_);
        if (watch_.fd < 0) poll_.After(ReapInterval);
        // The first start comes before the line is wired to a port, which
        // then notes the line itself.
        if (com != 0) trace::Note(com, "started " + command_);
        state::Report(com, state::State::Connected);
        return true;
    }

    // Collects the child's exit status if it has ended.
    void Reap() {
        if (pid_ <= 0) return;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == 0) return;
        // Already collected elsewhere (SIGCHLD ignored): ended, status unknown.
        Ended(result == pid_ ? &status : nullptr);
    }

    // RTS off holds the program back: its output waits in the socket pair.
    bool HasInput() override { return !channel_.IsHeld() && !channel_.input.empty(); }
    uint8_t TakeInput() override { return channel_.input.Pop(); }
    size_t InputWaiting() override { return HasInput() ? channel_.input.size() : 0; }
    void Output(uint8_t byte) override { channel_.Write(byte); }
    bool CanOutput() override { return channel_.CanWrite(); }

    void SetModemControl(bool dtr, bool rts) override {
        channel_.SetHeld(!rts);
        if (dtr_ && !dtr && pid_ > 0) {
            trace::Note(com, "hang up (DTR off)");
            Stop();
        } else if (!dtr_ && dtr && pid_ <= 0) {
            std::string error;
            if (!Start(error)) trace::Note(com, error);
        }
        dtr_ = dtr;
    }

    ModemStatus Status() override { return ModemStatus{true, true, pid_ > 0, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const LineSettings&) override {}
    LineKind Kind() const override { return LineKind::Exec; }
    std::string Describe() const override { return "exec:" + command_; }

    // Ends the child: SIGHUP, then SIGTERM, each with a short grace, then SIGKILL.
    void Stop() {
        stopping_ = true;
        if (pid_ > 0) {
            for (const int signal : {SIGHUP, SIGTERM}) {
                Signal(signal);
                if (WaitForExit(SignalGraceMs)) break;
            }
            if (pid_ > 0) {
                Signal(SIGKILL);
                int status = 0;
                pid_t result;
                do {
                    result = ::waitpid(pid_, &status, 0);
                } while (result < 0 && errno == EINTR);
                Ended(result == pid_ ? &status : nullptr);
            }
        }
        channel_.Close();
        channel_.input.Clear();
        stopping_ = false;
    }

private:
    void Signal(int signal) {
        ::kill(-pid_, signal);  // the session the child leads
        ::kill(pid_, signal);
    }

    // A bounded wait for the child to end, sleeping in poll().
    bool WaitForExit(int timeoutMs) {
        for (int waited = 0; pid_ > 0; waited += ReapPollMs) {
            Reap();
            if (pid_ <= 0 || waited >= timeoutMs) break;
            if (watch_.fd >= 0) {
                pollfd p{watch_.fd, POLLIN, 0};
                ::poll(&p, 1, ReapPollMs);
            } else {
                ::poll(nullptr, 0, ReapPollMs);
            }
        }
        return pid_ <= 0;
    }

    void Ended(const int* status) {
        NoteEnded(pid_);
        pid_ = -1;
        CloseDescriptor(watch_.fd);
        poll_.Stop();
        // What it wrote last is still in the socket; keep it.
        channel_.Drain();
        std::string how = status == nullptr       ? "status unknown"
                          : WIFEXITED(*status)   ? "exit status " + std::to_string(WEXITSTATUS(*status))
                          : WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status))
                                                 : "status " + std::to_string(*status);
        trace::Note(com, "program ended, " + how);
        // Ended by itself, not hung up on.
        if (stopping_) state::Report(com, state::State::None);
        else state::Report(com, state::State::Closed, "program ended, " + how);
    }

    std::string command_;
    Channel channel_;
    ExitWatch watch_;
    Timer poll_;
    pid_t pid_ = -1;
    bool dtr_ = false;
    bool stopping_ = false;  // we are ending the program (DTR off, the end of the run)
};

void ExitWatch::OnReady(short) { owner.Reap(); }

}  // namespace

std::unique_ptr<Backend> CreateExec(const std::string& command, std::string& error) {
    auto backend = std::make_unique<ExecBackend>(command);
    if (!backend->Start(error)) return nullptr;
    return backend;
}

}  // namespace line::detail

namespace line {

void EndProgramsNow() {
    for (const volatile sig_atomic_t& slot : detail::running_) {
        const pid_t pid = slot;
        if (pid <= 0) continue;
        for (const int signal : {SIGHUP, SIGTERM}) {
            ::kill(-pid, signal);  // the session it leads
            ::kill(pid, signal);
        }
    }
    if (detail::have_log_path_) detail::RemoveLogIfEmpty(detail::log_path_);
}

}  // namespace line
