#include "platform/line/services/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace line::detail {
namespace {

constexpr size_t ReadChunk = 16 * 1024;

bool free_pace_ = false;

}  // namespace

void SetFreePace(bool free) { free_pace_ = free; }
bool FreePace() { return free_pace_; }

void CloseDescriptor(int& fd) {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// ---- Channel ------------------------------------------------------------------

Channel::Channel() : free_(free_pace_) { machine::AddHostSource(this); }

Channel::~Channel() {
    machine::RemoveHostSource(this);
    CloseDescriptor(fd_);
}

void Channel::Attach(int fd, bool socket, bool connecting) {
    Close();
    fd_ = fd;
    socket_ = socket;
    connecting_ = connecting;
    suspended_ = false;
    hangup_seen_ = false;
    SetNonBlocking(fd_);
    SetCloseOnExec(fd_);
}

void Channel::Close() {
    CloseDescriptor(fd_);
    connecting_ = false;
    suspended_ = false;
    output.Clear();
}

int Channel::Release() {
    const int fd = fd_;
    fd_ = -1;
    Close();
    return fd;
}

void Channel::Resume() {
    suspended_ = false;
    hangup_seen_ = false;
}

void Channel::Write(uint8_t byte) {
    if (fd_ < 0 || suspended_ || output.size() >= OutputLimit) return;
    output.Push(byte);
}

void Channel::Write(const uint8_t* data, size_t count) {
    if (fd_ < 0 || suspended_) return;
    const size_t room = output.size() < OutputLimit ? OutputLimit - output.size() : 0;
    output.Push(data, count < room ? count : room);
}

void Channel::Drain() {
    if (fd_ < 0 || suspended_ || connecting_ || held_) return;
    ReadAvailable(false, true);
}

// Only reading is wanted: nothing to send, no connect under way, room to take.
bool Channel::ReadsWithoutPoll() { return Events() == POLLIN; }

bool Channel::ReadNow() {
    const uint64_t before = bytes_read_;
    return ReadAvailable(false) == ReadResult::Ended || bytes_read_ != before;
}

int Channel::Fd() {
    // Nothing wanted: do not watch at all, or a hang-up would wake poll() for ever.
    return Events() == 0 ? -1 : fd_;
}

short Channel::Events() {
    if (fd_ < 0 || suspended_) return 0;
    if (connecting_) return POLLOUT;
    const bool full = Full();
    // A hung-up peer's last bytes still wait in the host; read them once there
    // is room instead of letting the hang-up wake every poll meanwhile.
    if (full && hangup_seen_) return 0;
    short events = 0;
    if (!full) events |= POLLIN;
    if (!output.empty()) events |= POLLOUT;
    return events;
}

void Channel::OnReady(short revents) {
    if (fd_ < 0 || suspended_) return;
    if (connecting_) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        connecting_ = false;
        if (error != 0) Close();
        if (onConnected) onConnected(error);
        return;
    }
    const bool hangup = (revents & (POLLHUP | POLLERR)) != 0;
    if (hangup && Full()) {
        hangup_seen_ = true;
        return;
    }
    if ((revents & POLLIN) != 0 || hangup) {
        if (ReadAvailable(hangup) == ReadResult::Ended) return;
    }
    if ((revents & POLLOUT) != 0) Flush();
}

void Channel::Deliver(const uint8_t* data, size_t count) {
    if (onRead) onRead(data, count);
    else input.Push(data, count);
}

Channel::ReadResult Channel::ReadAvailable(bool hangup, bool toTheEnd) {
    uint8_t buffer[ReadChunk];
    bool got_any = false;
    while (!Full()) {
        // No more than there is room for: the rest stays with the host.
        const size_t room = std::min(sizeof buffer, input_limit_ - input.size());
        const ssize_t n = ::read(fd_, buffer, room);
        if (n > 0) {
            got_any = true;
            bytes_read_ += static_cast<uint64_t>(n);
            Deliver(buffer, static_cast<size_t>(n));
            if (fd_ < 0) return ReadResult::Ended;  // the filter's owner closed us
            // Less than there was room for: the host held no more just now, and
            // poll() tells of what comes next. A read to find that out again
            // would cost a system call for every one that brought data.
            if (static_cast<size_t>(n) < room && !hangup && !toTheEnd) return ReadResult::More;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A hang-up with nothing left to read is the end, or poll() would
            // report it again and again.
            if (hangup && !got_any) break;
            return ReadResult::More;
        }
        End(n == 0 ? 0 : errno);
        return ReadResult::Ended;
    }
    if (hangup && !got_any) {
        End(0);
        return ReadResult::Ended;
    }
    return ReadResult::More;
}

void Channel::Flush() {
    while (!output.empty()) {
        const ssize_t n = socket_ ? ::send(fd_, output.Data(), output.size(), MSG_NOSIGNAL)
                                  : ::write(fd_, output.Data(), output.size());
        if (n > 0) {
            output.Drop(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        const int error = n < 0 ? errno : 0;
        // The peer takes nothing more, but what it sent before it went may
        // still wait in the host (a program that wrote and ended): keep it.
        if (ReadRest() == ReadResult::More) End(error);
        return;
    }
}

Channel::ReadResult Channel::ReadRest() {
    uint8_t buffer[ReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the high-water mark: the peer is gone, so this is bounded by
        // what the host still holds for us.
        Deliver(buffer, static_cast<size_t>(n));
        if (fd_ < 0) return ReadResult::Ended;
    }
    return fd_ < 0 ? ReadResult::Ended : ReadResult::More;
}

void Channel::End(int error) {
    output.Clear();
    if (close_on_end_) {
        CloseDescriptor(fd_);
        connecting_ = false;
    } else {
        suspended_ = true;
    }
    if (onEnd) onEnd(error);
}

// ---- Timer ----------------------------------------------------------------------

Timer::Timer(std::function<void()> fire, bool clockSource)
    : fire_(std::move(fire)), clock_source_(clockSource) {
    machine::AddTimedDevice(this);
}

Timer::~Timer() { machine::RemoveTimedDevice(this); }

void Timer::RunDue() {
    if (due_ > machine::Now()) return;
    due_ = machine::Never;
    fire_();
}

}  // namespace line::detail
