// pty: a pseudo-terminal pair in raw mode; the user's program opens the far
// end. Carrier while some process has the far end open: with no one there the
// master reports a hang-up, which is looked for again at a modest rate.
// pty:PATH also makes PATH a symbolic link to the far end, so a program can be
// started on a fixed name; the link goes when the line does (or the program
// ends on a signal).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/line/backends/backends.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

constexpr machine::Nanos PeerCheckInterval = 100 * machine::Millisecond;
constexpr size_t PathCapacity = 128;
// Where pty far ends live: a link pointing there is one a pty line made, left
// behind by a run that was killed, and may be replaced.
constexpr const char* FarEndDirectory = "/dev/pts/";

// The links we made, where a signal handler can remove them without
// allocating. A slot's path is complete before it is marked in use.
constexpr size_t MaxLinks = 8;
struct LinkSlot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
LinkSlot link_slots_[MaxLinks] = {};

void NoteLink(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (LinkSlot& slot : link_slots_) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_release);
        slot.used = 1;
        return;
    }
}

void ForgetLink(const std::string& path) {
    for (LinkSlot& slot : link_slots_) {
        if (slot.used && path == slot.path) slot.used = 0;
    }
}

// Where the symbolic link at `path` points, or empty when it is none.
std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    return std::string(target, static_cast<size_t>(length));
}

// Makes `link` point at `farEnd`. An existing file is replaced only when it is
// a link to a pty far end; anything else is the user's and stays.
bool MakeLink(const std::string& link, const std::string& farEnd, std::string& error) {
    struct stat status {};
    if (::lstat(link.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode) || !LinkTarget(link).starts_with(FarEndDirectory)) {
            error = "cannot link " + link + " to the far end: it exists and is not a pty link";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(farEnd.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link + " to the far end: " + std::strerror(errno);
        return false;
    }
    NoteLink(link);
    return true;
}

// Removes the link if it still points at our far end (someone may have
// replaced it meanwhile).
void RemoveLink(const std::string& link, const std::string& farEnd) {
    ForgetLink(link);
    if (LinkTarget(link) == farEnd) ::unlink(link.c_str());
}

bool PeerPresent(int master) {
    pollfd p{master, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready >= 0 && (p.revents & POLLHUP) == 0;
}

class PtyBackend final : public Backend {
public:
    PtyBackend(int master, std::string path, std::string link)
        : path_(std::move(path)), link_(std::move(link)), check_([this] { Check(); }, true) {
        channel_.SetCloseOnEnd(false);
        channel_.Attach(master, false);
        channel_.onEnd = [this](int) {
            peer_ = false;
            trace::Note(com, "far end closed");
            check_.After(PeerCheckInterval);
        };
        peer_ = PeerPresent(master);
        if (!peer_) {
            channel_.Suspend();
            check_.After(PeerCheckInterval);
        }
    }

    ~PtyBackend() override {
        if (!link_.empty()) RemoveLink(link_, path_);
    }

    // RTS off holds the far end back: what it writes waits in the pty.
    bool HasInput() override { return !channel_.IsHeld() && !channel_.input.empty(); }
    uint8_t TakeInput() override { return channel_.input.Pop(); }
    size_t InputWaiting() override { return HasInput() ? channel_.input.size() : 0; }
    // With no one at the far end, bytes are dropped (Write drops while suspended).
    void Output(uint8_t byte) override { channel_.Write(byte); }
    bool CanOutput() override { return channel_.CanWrite(); }
    void SetModemControl(bool, bool rts) override { channel_.SetHeld(!rts); }
    ModemStatus Status() override { return ModemStatus{true, true, peer_, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const LineSettings&) override {}
    LineKind Kind() const override { return LineKind::Pty; }
    std::string Describe() const override { return "pty:" + path_; }
    std::string FarEnd() const override { return path_; }

private:
    void Check() {
        if (peer_) return;
        if (!PeerPresent(channel_.Descriptor())) {
            check_.After(PeerCheckInterval);
            return;
        }
        peer_ = true;
        channel_.Resume();
        trace::Note(com, "far end opened");
    }

    std::string path_;
    std::string link_;  // our symbolic link to path_, or empty
    Channel channel_;
    Timer check_;
    bool peer_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreatePty(const std::string& link, std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    char path[PathCapacity];
    termios mode{};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, path, sizeof path) != 0 ||
        ::tcgetattr(master, &mode) != 0) {
        error = std::string("cannot set up a pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(master, TCSANOW, &mode);
    // Until the far end has been opened and closed once, the master shows no
    // hang-up; opening it here once makes "nobody there" visible from the start.
    const int far_end = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (far_end >= 0) ::close(far_end);
    if (!link.empty() && !MakeLink(link, path, error)) {
        ::close(master);
        return nullptr;
    }
    return std::make_unique<PtyBackend>(master, path, link);
}

}  // namespace line::detail

namespace line {

void RemoveLinksNow() {
    for (detail::LinkSlot& slot : detail::link_slots_) {
        if (!slot.used) continue;
        std::atomic_signal_fence(std::memory_order_acquire);
        ::unlink(slot.path);
        slot.used = 0;
    }
}

}  // namespace line
