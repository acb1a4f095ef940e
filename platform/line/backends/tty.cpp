// tty:PATH: a host serial device through termios, raw. The UART's line format
// becomes the device's, DTR and RTS drive the real lines, CTS, DSR, DCD and RI
// are read back. The device is locked against other users (flock, TIOCEXCL and
// a UUCP lock file); one that disappears drops carrier and is opened again,
// with the same settings, when it comes back. Line errors come from the
// host's marking in the data and its error counters, each on its byte.
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/devices/uart8250.h"
#include "platform/line/backends/backends.h"
#include "platform/line/codecs/error_marks.h"
#include "platform/line/services/line_state.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

constexpr machine::Nanos StatusInterval = 15 * machine::Millisecond;
constexpr machine::Nanos ReopenInterval = machine::Second;
constexpr const char* DefaultLockDirectory = "/var/lock";
constexpr const char* LockPrefix = "LCK..";
constexpr const char* DevicePrefix = "/dev/";
constexpr mode_t LockMode = 0644;
constexpr int LockPidWidth = 10;  // "%10d\n": the HDB UUCP format
constexpr size_t LockReadMax = 64;
constexpr uint8_t MarkEscape = 0xFF;
constexpr uint8_t MarkError = 0x00;

std::string lock_directory = DefaultLockDirectory;

// The lock files we created, where a signal handler may read them without
// allocating. A slot's path is complete before it is marked in use.
constexpr size_t MaxLocks = 8;  // one per COM port is the most in use
struct LockSlot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
LockSlot lock_slots_[MaxLocks] = {};

void NoteLock(const std::string& file) {
    if (file.size() >= PATH_MAX) return;
    for (LockSlot& slot : lock_slots_) {
        if (slot.used) continue;
        std::memcpy(slot.path, file.c_str(), file.size() + 1);
        std::atomic_signal_fence(std::memory_order_release);
        slot.used = 1;
        return;
    }
}

void ForgetLock(const std::string& file) {
    for (LockSlot& slot : lock_slots_) {
        if (slot.used && file == slot.path) slot.used = 0;
    }
}

struct Speed {
    uint32_t bitsPerSecond;
    speed_t code;
};
constexpr Speed Speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

const Speed& Nearest(uint32_t bitsPerSecond) {
    const Speed* best = &Speeds[0];
    double best_ratio = 0;
    for (const Speed& speed : Speeds) {
        const double a = speed.bitsPerSecond;
        const double b = bitsPerSecond == 0 ? 1 : bitsPerSecond;
        const double ratio = a > b ? a / b : b / a;
        if (best_ratio == 0 || ratio < best_ratio) {
            best = &speed;
            best_ratio = ratio;
        }
    }
    return *best;
}

}  // namespace

void ParseMarking(Marking& state, const uint8_t* data, size_t count, std::vector<MarkedByte>& out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        switch (state) {
        case Marking::Plain:
            if (byte == MarkEscape) state = Marking::Escape;
            else out.push_back({byte, Mark::None});
            break;
        case Marking::Escape:
            if (byte == MarkEscape) {
                out.push_back({MarkEscape, Mark::None});
                state = Marking::Plain;
            } else if (byte == MarkError) {
                state = Marking::Marked;
            } else {
                // Not marking at all (the mode was changed under us): keep both.
                out.push_back({MarkEscape, Mark::None});
                out.push_back({byte, Mark::None});
                state = Marking::Plain;
            }
            break;
        case Marking::Marked:
            out.push_back({byte, byte == 0 ? Mark::Break : Mark::Error});
            state = Marking::Plain;
            break;
        }
    }
}

// Never hangs up on close: leaving the program keeps DTR, and with it a modem's call.
// Received errors are marked in the data (PARMRK), breaks included, never
// taken as a signal or dropped.
void MakeRawMode(termios& mode, const LineSettings& settings) {
    ::cfmakeraw(&mode);
    mode.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP);
    mode.c_iflag |= INPCK | PARMRK;
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(HUPCL | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (settings.dataBits) {
        case 5: mode.c_cflag |= CS5; break;
        case 6: mode.c_cflag |= CS6; break;
        case 7: mode.c_cflag |= CS7; break;
        default: mode.c_cflag |= CS8; break;
    }
    switch (settings.parity) {
        case Parity::None: break;
        case Parity::Odd: mode.c_cflag |= PARENB | PARODD; break;
        case Parity::Even: mode.c_cflag |= PARENB; break;
        case Parity::Mark: mode.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case Parity::Space: mode.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stopBits >= 2) mode.c_cflag |= CSTOPB;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    const speed_t speed = Nearest(settings.bitsPerSecond).code;
    ::cfsetispeed(&mode, speed);
    ::cfsetospeed(&mode, speed);
}

namespace {

int Ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// "/dev/ttyUSB0" is LCK..ttyUSB0; "/dev/pts/3" is LCK..pts_3. The real path
// is used, so two names of one device share one lock.
std::string LockFileFor(const std::string& path) {
    char real[PATH_MAX];
    std::string name = ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
    if (name.rfind(DevicePrefix, 0) == 0) name = name.substr(std::strlen(DevicePrefix));
    else if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return lock_directory + "/" + LockPrefix + name;
}

// The pid in a lock file, or 0 when it holds none.
pid_t LockOwner(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[LockReadMax + 1] = {};
    ssize_t n;
    do {
        n = ::read(fd, text, LockReadMax);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Creates the UUCP lock file. Where the lock directory is not ours to write,
// flock and TIOCEXCL still keep others out. On success `created` tells whether
// a file was made (and must be removed at the end).
bool TakeUucpLock(const std::string& file, bool& created, std::string& error) {
    created = false;
    if (::access(lock_directory.c_str(), W_OK) != 0) return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, LockMode);
        if (fd >= 0) {
            char text[LockPidWidth + 2];
            const int length = std::snprintf(text, sizeof text, "%*d\n", LockPidWidth, static_cast<int>(::getpid()));
            const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
            ::close(fd);
            if (!written) {
                ::unlink(file.c_str());
                return true;
            }
            created = true;
            NoteLock(file);
            return true;
        }
        if (errno != EEXIST) return true;  // cannot lock here; the other locks still hold
        const pid_t owner = LockOwner(file);
        if (owner > 0 && Alive(owner)) {
            error = "in use by process " + std::to_string(owner) + " (lock file " + file + ")";
            return false;
        }
        ::unlink(file.c_str());  // stale: its owner is gone
    }
    return true;
}

class TtyBackend final : public Backend {
public:
    TtyBackend(std::string path, std::string lockFile, bool ownsLock)
        : path_(std::move(path)), lock_file_(std::move(lockFile)), owns_lock_(ownsLock),
          poll_([this] { present_ ? PollStatus() : Reopen(); }, true) {
        keepsInput = true;  // received bytes leave the queue only through TakeInput
        channel_.onRead = [this](const uint8_t* data, size_t count) { Received(data, count); };
        channel_.onEnd = [this](int) { Lost(); };
    }

    ~TtyBackend() override {
        channel_.Close();
        if (owns_lock_) {
            ForgetLock(lock_file_);
            ::unlink(lock_file_.c_str());
        }
    }

    // Opens and sets up the device. On failure the backend is as before.
    bool Open(std::string& error) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        termios mode{};
        if (::tcgetattr(fd, &mode) != 0) {
            error = "not a serial device";
            ::close(fd);
            return false;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            error = errno == EWOULDBLOCK ? "in use by another program" : std::string("cannot lock: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        Ioctl(fd, TIOCEXCL, nullptr);
        MakeRawMode(mode, settings_);
        if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
            error = std::string("cannot set the line mode: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        channel_.Attach(fd, false);
        marking_ = Marking::Plain;
        counters_ = ReadCounters(fd, seen_);
        present_ = true;
        modem_lines_ = true;
        WriteModemControl();
        if (break_) Ioctl(fd, TIOCSBRK, nullptr);
        PollStatus();
        return true;
    }

    bool HasInput() override { return !channel_.input.empty(); }
    size_t InputWaiting() override { return channel_.input.size(); }
    uint8_t TakeInput() override {
        if (channel_.input.empty()) return 0;
        last_errors_ = marks_.Take(taken_++);
        return channel_.input.Pop();
    }
    uint8_t TakeLineErrors() override {
        const uint8_t bits = last_errors_;
        last_errors_ = 0;
        return bits;
    }
    void Output(uint8_t byte) override { channel_.Write(byte); }

    void SetModemControl(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (present_) WriteModemControl();
    }

    ModemStatus Status() override { return status_; }

    void SetBreak(bool on) override {
        if (on == break_) return;
        break_ = on;
        if (present_) Ioctl(channel_.Descriptor(), on ? TIOCSBRK : TIOCCBRK, nullptr);
    }

    void ApplySettings(const LineSettings& settings) override {
        if (settings == settings_) return;
        settings_ = settings;
        if (!present_) return;
        termios mode{};
        if (::tcgetattr(channel_.Descriptor(), &mode) != 0) return;
        MakeRawMode(mode, settings_);
        ::tcsetattr(channel_.Descriptor(), TCSANOW, &mode);  // draining first would block the machine
    }

    LineKind Kind() const override { return LineKind::Tty; }
    std::string Describe() const override { return path_; }

private:
    // The kernel's error counts (TIOCGICOUNT); false where the device keeps none (a pty).
    struct Counters {
        uint32_t frame = 0;
        uint32_t parity = 0;
        uint32_t brk = 0;
        uint32_t overrun = 0;  // the UART's and the driver's buffer
    };
    static bool ReadCounters(int fd, Counters& counters) {
        serial_icounter_struct icount{};
        if (Ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
        counters.frame = static_cast<uint32_t>(icount.frame);
        counters.parity = static_cast<uint32_t>(icount.parity);
        counters.brk = static_cast<uint32_t>(icount.brk);
        counters.overrun = static_cast<uint32_t>(icount.overrun) + static_cast<uint32_t>(icount.buf_overrun);
        return true;
    }

    // Overruns are not marked in the data: the counter tells, and the error
    // goes with the next byte to come.
    void CheckOverrun() {
        Counters now;
        if (!counters_ || !ReadCounters(channel_.Descriptor(), now)) return;
        if (now.overrun != seen_.overrun) marks_.Mark(taken_ + channel_.input.size(), uart::LsrOverrun);
        seen_.overrun = now.overrun;
    }

    // Which error a marked byte had: the counters that moved since we last
    // looked, one count per marked byte; without counters a marked byte is a
    // parity error and FF 00 00 a break.
    uint8_t Classify(Mark mark, Counters& fresh, bool& looked) {
        if (counters_ && !looked) {
            looked = true;
            Counters now;
            if (ReadCounters(channel_.Descriptor(), now)) {
                fresh.frame = now.frame - seen_.frame;
                fresh.parity = now.parity - seen_.parity;
                fresh.brk = now.brk - seen_.brk;
                seen_.frame = now.frame;
                seen_.parity = now.parity;
                seen_.brk = now.brk;
            }
        }
        if (mark == Mark::Break && fresh.brk > 0) {
            --fresh.brk;
            return uart::LsrBreak;
        }
        if (fresh.frame > 0) {
            --fresh.frame;
            return uart::LsrFramingError;
        }
        if (fresh.parity > 0) {
            --fresh.parity;
            return uart::LsrParityError;
        }
        return mark == Mark::Break ? uart::LsrBreak : uart::LsrParityError;
    }

    void Received(const uint8_t* data, size_t count) {
        // Nearly all data carries no marking: the run before the first escape
        // goes to the queue in one piece.
        if (marking_ == Marking::Plain) {
            const auto* escape = static_cast<const uint8_t*>(std::memchr(data, MarkEscape, count));
            const size_t plain = escape != nullptr ? static_cast<size_t>(escape - data) : count;
            channel_.input.Push(data, plain);
            data += plain;
            count -= plain;
            if (count == 0) return;
        }
        parsed_.clear();
        ParseMarking(marking_, data, count, parsed_);
        Counters fresh;
        bool looked = false;
        for (const MarkedByte& received : parsed_) {
            if (received.mark != Mark::None) {
                marks_.Mark(taken_ + channel_.input.size(), Classify(received.mark, fresh, looked));
            }
            channel_.input.Push(received.byte);
        }
    }

    void WriteModemControl() {
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        const int fd = channel_.Descriptor();
        Ioctl(fd, dtr_ ? TIOCMBIS : TIOCMBIC, &dtr);
        Ioctl(fd, rts_ ? TIOCMBIS : TIOCMBIC, &rts);
    }

    void PollStatus() {
        ModemStatus now;
        if (present_) {
            int lines = 0;
            if (modem_lines_ && Ioctl(channel_.Descriptor(), TIOCMGET, &lines) != 0) modem_lines_ = false;
            if (modem_lines_) {
                now = ModemStatus{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_CAR) != 0,
                                  (lines & TIOCM_RNG) != 0};
            } else {
                now = ModemStatus{true, true, true, false};  // a pty or a bare port: lines always on
            }
        }
        // Carrier that comes and goes is the line's state; a port that never
        // had it (a hard-wired cable, a pty) reports nothing.
        if (present_ && modem_lines_ && status_known_ && now.dcd != status_.dcd) {
            if (now.dcd) state::Report(com, state::State::Connected);
            else if (dtr_) state::Report(com, state::State::CarrierLost, "DCD went off");
            else state::Report(com, state::State::None);  // our own hang-up
        }
        status_known_ = present_;
        status_ = now;
        if (present_) CheckOverrun();
        if (present_ && modem_lines_) {
            poll_.SetClockSource(true);
            poll_.After(StatusInterval);
        } else {
            poll_.Stop();
        }
    }

    void Lost() {
        present_ = false;
        trace::Note(com, path_ + " went away");
        state::Report(com, state::State::CarrierLost, path_ + " went away");
        PollStatus();
        // Trying the device again is not bookkeeping: coming back ends a wait.
        poll_.SetClockSource(false);
        poll_.After(ReopenInterval);
    }

    void Reopen() {
        std::string error;
        if (!Open(error)) {
            poll_.After(ReopenInterval);
            return;
        }
        trace::Note(com, path_ + " is back");
        state::Report(com, state::State::Connected);
    }

    std::string path_;
    std::string lock_file_;
    bool owns_lock_;
    Channel channel_;
    // Polls the lines while the device is there, tries to open it again while
    // it is gone (never both): one device on the machine's clock, not two.
    Timer poll_;
    LineSettings settings_;
    ModemStatus status_;
    bool status_known_ = false;  // status_ holds what the device said
    bool present_ = false;
    bool modem_lines_ = true;
    Marking marking_ = Marking::Plain;
    std::vector<MarkedByte> parsed_;
    ErrorMarks marks_;
    uint64_t taken_ = 0;
    uint8_t last_errors_ = 0;
    bool counters_ = false;  // the device keeps error counts
    Counters seen_;
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;
};

}  // namespace

uint32_t NearestStandardSpeed(uint32_t bitsPerSecond) { return Nearest(bitsPerSecond).bitsPerSecond; }

void SetLockDirectory(const std::string& directory) { lock_directory = directory; }

std::unique_ptr<Backend> CreateTty(const std::string& path, std::string& error) {
    const std::string lock_file = LockFileFor(path);
    bool owns_lock = false;
    if (!TakeUucpLock(lock_file, owns_lock, error)) return nullptr;
    auto backend = std::make_unique<TtyBackend>(path, lock_file, owns_lock);
    if (!backend->Open(error)) return nullptr;  // the destructor removes the lock file
    return backend;
}

}  // namespace line::detail

namespace line {

void RemoveLocksNow() {
    for (detail::LockSlot& slot : detail::lock_slots_) {
        if (!slot.used) continue;
        std::atomic_signal_fence(std::memory_order_acquire);
        ::unlink(slot.path);
        slot.used = 0;
    }
}

}  // namespace line
