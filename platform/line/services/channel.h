// Host plumbing shared by the backends: a descriptor read into a receive queue
// and written from a send queue without ever blocking, and a one-shot timer on
// the machine's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/line/codecs/byte_queue.h"
#include "platform/machine/machine.h"

namespace line::detail {

// Reading stops while this much waits unread, so the peer is held back by the
// host (socket buffers, pty, child's pipe) and nothing is lost.
constexpr size_t InputHighWater = 64 * 1024;
// The UART sends at its own pace whatever the peer does; a peer that stops
// reading for good cannot make us grow without bound, so beyond this backlog
// sent bytes are dropped.
constexpr size_t OutputLimit = 1024 * 1024;
// At free pace the UART holds its transmitter while this much waits to be
// written, so the queue stays short (a cancel is not stuck behind it) and the
// peer's own pace sets ours.
constexpr size_t FreeOutputBound = 64 * 1024;

// The pace the lines run at (uart::Pace), told before the backends are made:
// at free pace their descriptors are not held back to once a frame, and
// network links read further ahead.
void SetFreePace(bool free);
bool FreePace();

// One host descriptor watched by the machine's poll loop. The channel owns the
// descriptor. Callbacks run from the machine's event loop; a callback may close
// or re-attach the channel.
class Channel final : public machine::HostSource {
public:
    Channel();
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Takes over `fd` and makes it non-blocking. A socket is written with
    // MSG_NOSIGNAL; `connecting` means a non-blocking connect() is under way and
    // onConnected reports how it ended.
    void Attach(int fd, bool socket, bool connecting = false);
    // Closes the descriptor and drops unsent bytes; received bytes stay queued.
    void Close();
    // Gives the descriptor up to the caller without closing it (-1 when none).
    int Release();
    bool IsOpen() const { return fd_ >= 0; }
    bool IsConnecting() const { return connecting_; }
    int Descriptor() const { return fd_; }

    // At the end of the stream the descriptor is closed unless this is false
    // (a pty master stays open across peers): then the channel only stops
    // watching it until Resume().
    void SetCloseOnEnd(bool close) { close_on_end_ = close; }
    void Suspend() { suspended_ = true; }
    void Resume();
    bool IsSuspended() const { return suspended_; }
    // While held (the UART's RTS is off) nothing more is read: the peer's data
    // waits in the host, whose buffers hold the peer back, and what is queued
    // already stays queued. Sending goes on.
    void SetHeld(bool held) { held_ = held; }
    bool IsHeld() const { return held_; }

    // Reading stops while this much waits unread (InputHighWater unless set):
    // a small limit leaves the rest to the host, whose buffers hold the peer
    // back, so a flood stops soon after the user stops it.
    void SetInputLimit(size_t limit) { input_limit_ = limit; }

    // Queues bytes to send; dropped when the channel is closed, suspended or
    // over OutputLimit.
    void Write(uint8_t byte);
    void Write(const uint8_t* data, size_t count);
    // More can be queued without going past FreeOutputBound; always true
    // while closed or suspended, where writes are dropped anyway.
    bool CanWrite() const { return fd_ < 0 || suspended_ || output.size() < FreeOutputBound; }

    // Reads what the descriptor holds now, without waiting (a child ended, and
    // what it wrote last must not be lost).
    void Drain();

    ByteQueue input;   // received, after onRead's filtering
    ByteQueue output;  // waiting to be written

    // Raw bytes read; when unset they go to `input` as they are.
    std::function<void(const uint8_t* data, size_t count)> onRead;
    // The stream ended: 0 for end of file or hang-up, else the errno.
    std::function<void(int error)> onEnd;
    // A connect() finished: 0 on success, else the errno (the channel is closed).
    std::function<void(int error)> onConnected;

    int Fd() override;
    short Events() override;
    void OnReady(short revents) override;
    bool WaitsForFrame() const override { return !free_; }
    bool ReadsWithoutPoll() override;
    bool ReadNow() override;

private:
    enum class ReadResult { More, Ended };
    // Reads until the host holds no more (a short read says so, but for a
    // hang-up or `toTheEnd`, which read until the descriptor says it is empty).
    ReadResult ReadAvailable(bool hangup, bool toTheEnd = false);
    ReadResult ReadRest();
    void Flush();
    void End(int error);
    void Deliver(const uint8_t* data, size_t count);
    bool Full() const { return held_ || input.size() >= input_limit_; }

    int fd_ = -1;
    bool socket_ = false;
    bool connecting_ = false;
    bool close_on_end_ = true;
    bool suspended_ = false;
    bool held_ = false;
    bool hangup_seen_ = false;  // while the receive queue was full or held
    uint64_t bytes_read_ = 0;   // from the descriptor, for ReadNow
    size_t input_limit_ = InputHighWater;
    bool free_;  // made at free pace
};

// A single deadline on the machine's clock. Arming it again moves the deadline.
class Timer final : public machine::TimedDevice {
public:
    // A clock source only keeps the backend's bookkeeping going and never
    // counts as activity that ends a wait (status polling, for example).
    explicit Timer(std::function<void()> fire, bool clockSource = false);
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void At(machine::Nanos when) { due_ = when; }
    void After(machine::Nanos delay) { due_ = machine::Now() + delay; }
    void Stop() { due_ = machine::Never; }
    bool Armed() const { return due_ != machine::Never; }
    // For a timer that serves a clock source's bookkeeping at some times and
    // real events at others. The machine asks a device's kind when it is
    // added: added again, it hears of the change.
    void SetClockSource(bool clockSource) {
        if (clock_source_ == clockSource) return;
        clock_source_ = clockSource;
        machine::AddTimedDevice(this);
    }

    machine::Nanos NextEvent() override { return due_; }
    void RunDue() override;
    bool IsClockSource() const override { return clock_source_; }

private:
    std::function<void()> fire_;
    machine::Nanos due_ = machine::Never;
    bool clock_source_;
};

// Closes `fd` and sets it to -1. Called once even on EINTR: Linux has already
// released the descriptor then.
void CloseDescriptor(int& fd);
void SetNonBlocking(int fd);
void SetCloseOnExec(int fd);

}  // namespace line::detail
