// TCP for the network backends and the modem: host:port parsing, name
// resolution (blocking at start-up, asynchronous while the program runs), one
// connection optionally speaking telnet, and a listening socket on 127.0.0.1.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/services/channel.h"
#include "platform/line/codecs/line_syntax.h"
#include "platform/line/codecs/telnet.h"

namespace line::detail {

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};
using Addresses = std::vector<Address>;

// Blocking lookup, for start-up only (before the screen starts).
bool ResolveNow(const Endpoint& endpoint, Addresses& addresses, std::string& error);

// Lookup in the background (getaddrinfo_a), watched by a timer: the event loop
// never waits for a name server.
class Resolver {
public:
    Resolver();
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // Calls `done` from the event loop with the addresses (empty on failure,
    // with a reason). A numeric address answers at once.
    void Start(const Endpoint& endpoint,
               std::function<void(const Addresses& addresses, const std::string& error)> done);
    void Cancel();
    bool Busy() const;

    struct Pending;  // one look-up and its answer

private:
    void Check();
    std::unique_ptr<Pending> pending_;
    Timer poll_;
    std::function<void(const Addresses&, const std::string&)> done_;
};

// One TCP connection, made by connecting or taken from accept().
class Link {
public:
    enum class State { Idle, Connecting, Connected };

    explicit Link(bool telnet);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Tries the addresses in turn without blocking; onConnected or onFailed
    // tells how it ended.
    void Connect(const Addresses& addresses);
    // An accepted connection; connected at once. `early` holds what the peer
    // sent before it was taken on (read while it rang); it is heard first.
    void Adopt(int fd, const ByteQueue* early = nullptr);
    // Closes the connection. Received bytes not yet taken are dropped.
    void Hangup();

    State state() const { return state_; }
    bool telnet() const { return telnet_; }
    // Whether the next call speaks telnet; only while idle.
    void SetTelnet(bool telnet) {
        if (state_ == State::Idle) telnet_ = telnet;
    }

    // While held (RTS off) nothing more is read and what waits is not handed on.
    void SetHeld(bool held) { channel_.SetHeld(held); }
    bool HasInput() const { return !channel_.IsHeld() && !channel_.input.empty(); }
    uint8_t TakeInput() { return channel_.input.Pop(); }
    size_t InputWaiting() const { return HasInput() ? channel_.input.size() : 0; }
    ByteQueue& Input() { return channel_.input; }
    void Output(uint8_t byte);
    bool CanOutput() const { return channel_.CanWrite(); }
    void SendBreak();
    // A layer above telnet (RFC 2217) that hears of its option; set while idle.
    void SetLayer(telnet::Layer* layer) { layer_ = layer; }
    // Offers the layer's option; only while connected.
    void Offer(uint8_t option);
    // Telnet commands built by a layer, sent as they are; only while connected.
    void SendCommand(const ByteQueue& command);
    // Bytes waiting for the peer to read them (answers included).
    size_t Unsent() const { return channel_.output.size(); }

    std::function<void()> onConnected;
    // Every address failed; the errno of the last attempt (ECONNREFUSED: busy).
    std::function<void(int error)> onFailed;
    // An established connection ended (the peer closed or an error).
    std::function<void()> onClosed;

private:
    void TryNext(int lastError);
    void FailNow();
    void Established(const ByteQueue* early = nullptr);

    Channel channel_;
    telnet::Session session_;
    telnet::Layer* layer_ = nullptr;
    bool telnet_;
    State state_ = State::Idle;
    Addresses addresses_;
    size_t next_ = 0;
    int last_error_ = 0;
    Timer fail_later_;  // reports a failure from the event loop, not from Connect()
    Timer resize_later_;  // tells a new terminal area once it has settled

    friend void TerminalAreaChanged();
};

// A command's windows change the area and put it back at once: only a size
// that holds this long is told.
constexpr machine::Nanos AreaSettleTime = 200 * machine::Millisecond;

// Every telnet link is told the new size of the terminal area.
void TerminalAreaChanged();
// The same for every SSH line (ssh.cpp).
void SshAreaChanged();
// The terminal area as last told (line::SetTerminalArea), 80x25 until then.
void TerminalArea(uint16_t& columns, uint16_t& rows);

// A socket listening on 127.0.0.1. Returns the descriptor, or -1 with `error`;
// `port` becomes the port actually bound (for port 0).
int ListenLocal(uint16_t& port, std::string& error);

// Watches a listening socket and hands over each accepted connection.
class Acceptor final : public machine::HostSource {
public:
    Acceptor();
    ~Acceptor() override;
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Takes over a listening descriptor (from ListenLocal).
    void Attach(int fd) { fd_ = fd; }
    // The new connection's descriptor, owned by the callee from then on.
    std::function<void(int fd)> onAccept;

    int Fd() override;
    short Events() override;
    void OnReady(short revents) override;

private:
    int fd_ = -1;
    bool paused_ = false;
    Timer resume_;
};

}  // namespace line::detail
