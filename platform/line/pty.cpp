// pty: a pseudo-terminal pair in raw mode; the user's program opens the far
// end. Carrier while some process has the far end open: with no one there the
// master reports a hang-up, which is looked for again at a modest rate.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/backends.h"
#include "platform/line/trace.h"

namespace line::detail {
namespace {

constexpr machine::Nanos PeerCheckInterval = 100 * machine::Millisecond;
constexpr size_t PathCapacity = 128;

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
    PtyBackend(int master, std::string path) : path_(std::move(path)), check_([this] { Check(); }, true) {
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

    bool HasInput() override { return !channel_.input.empty(); }
    uint8_t TakeInput() override { return channel_.input.Pop(); }
    // With no one at the far end, bytes are dropped (Write drops while suspended).
    void Output(uint8_t byte) override { channel_.Write(byte); }
    void SetModemControl(bool, bool) override {}
    ModemStatus Status() override { return ModemStatus{true, true, peer_, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const LineSettings&) override {}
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
    Channel channel_;
    Timer check_;
    bool peer_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreatePty(std::string& error) {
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
    return std::make_unique<PtyBackend>(master, path);
}

}  // namespace line::detail
