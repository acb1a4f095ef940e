// tcp:HOST:PORT and telnet:HOST:PORT (a client) and listen:PORT (one caller at
// a time on 127.0.0.1). DTR dropped hangs up; DTR raised again calls again.
#include <unistd.h>

#include <cstring>

#include "platform/line/backends/backends.h"
#include "platform/line/services/line_state.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

// The link's callbacks capture `this`, so the object must stay at one address for life; CreateTcp
// builds it on the heap and hands out only the pointer.
class NetworkClient final : public Backend {
public:
    NetworkClient(const Endpoint& endpoint, const Addresses& addresses, bool telnet)
        : endpoint_(endpoint), addresses_(addresses), telnet_(telnet), link_(telnet) {
        link_.onConnected = [this] {
            trace::Note(com, "connected to " + endpoint_.Text());
            state::Report(com, state::State::Connected);
        };
        link_.onFailed = [this](int error) {
            trace::Note(com, "cannot connect to " + endpoint_.Text() + ": " + std::strerror(error));
            state::ReportConnectFailure(com, error);
        };
        link_.onClosed = [this] {
            trace::Note(com, "connection closed by " + endpoint_.Text());
            state::Report(com, state::State::Closed);
        };
        // Comes last, once all three callbacks are in place, so no outcome can arrive before there
        // is something to report it.
        link_.Connect(addresses_);
    }

    bool HasInput() override { return link_.HasInput(); }
    size_t InputWaiting() override { return link_.InputWaiting(); }
    uint8_t TakeInput() override { return link_.TakeInput(); }
    void Output(uint8_t byte) override { link_.Output(byte); }
    bool CanOutput() override { return link_.CanOutput(); }

    void SetModemControl(bool dtr, bool rts) override {
        link_.SetHeld(!rts);  // RTS off: TCP holds the peer back
        // Only changes of DTR act, judged against the level kept from the previous call. Any state
        // but Idle is hung up, so a call not yet Connected is dropped too. dtr_ starts false
        // although the constructor has already called, so the first rise dials only if the link is
        // Idle.
        if (dtr_ && !dtr && link_.state() != Link::State::Idle) {
            link_.Hangup();
            trace::Note(com, "hang up (DTR off)");
            state::Report(com, state::State::None);
        } else if (!dtr_ && dtr && link_.state() == Link::State::Idle) {
            trace::Note(com, "call " + endpoint_.Text() + " (DTR on)");
            state::Report(com, state::State::Connecting);
            // Uses the addresses CreateTcp resolved; calling again does no new name lookup here.
            link_.Connect(addresses_);
        }
        dtr_ = dtr;
    }

    // In the order CTS, DSR, DCD, RI: only carrier follows the link, while CTS and DSR stay on
    // even with no call.
    ModemStatus Status() override { return ModemStatus{true, true, link_.state() == Link::State::Connected, false}; }

    void SetBreak(bool on) override {
        // One break for each change from off to on: on, on, off, on sends two.
        if (on && !break_) link_.SendBreak();
        break_ = on;
    }
    void ApplySettings(const LineSettings&) override {}
    LineKind Kind() const override { return telnet_ ? LineKind::Telnet : LineKind::Tcp; }
    std::string Describe() const override { return (telnet_ ? "telnet:" : "tcp:") + endpoint_.Text(); }

private:
    Endpoint endpoint_;
    Addresses addresses_;
    bool telnet_;
    // Declared after endpoint_, so it is destroyed first, while the endpoint its callbacks read
    // still exists.
    Link link_;
    bool dtr_ = false;
    bool break_ = false;
};

// One acceptor serves the object's whole life, and one link carries the callers in turn; the
// link's state alone decides whether the line is busy.
class Listener final : public Backend {
public:
    Listener(int fd, uint16_t port) : port_(port), link_(false) {
        acceptor_.Attach(fd);
        acceptor_.onAccept = [this](int caller) {
            // DTR is not consulted: a caller is taken whenever the link is Idle, even with DTR
            // off.
            if (link_.state() != Link::State::Idle) {
                ::close(caller);  // one caller at a time: the next one finds the line busy
                return;
            }
            link_.Adopt(caller);
            trace::Note(com, "caller connected on port " + std::to_string(port_));
            state::Report(com, state::State::Connected);
        };
        link_.onClosed = [this] {
            trace::Note(com, "caller hung up");
            state::Report(com, state::State::Closed);
        };
    }

    bool HasInput() override { return link_.HasInput(); }
    size_t InputWaiting() override { return link_.InputWaiting(); }
    uint8_t TakeInput() override { return link_.TakeInput(); }
    void Output(uint8_t byte) override { link_.Output(byte); }
    bool CanOutput() override { return link_.CanOutput(); }
    void SetModemControl(bool dtr, bool rts) override {
        link_.SetHeld(!rts);
        // Unlike the client, a rise of DTR does nothing here, as this side waits to be called.
        if (dtr_ && !dtr && link_.state() == Link::State::Connected) {
            link_.Hangup();
            trace::Note(com, "hang up (DTR off)");
            state::Report(com, state::State::None);
        }
        dtr_ = dtr;
    }
    ModemStatus Status() override { return ModemStatus{true, true, link_.state() == Link::State::Connected, false}; }
    void SetBreak(bool) override {}
    void ApplySettings(const LineSettings&) override {}
    LineKind Kind() const override { return LineKind::Listen; }
    std::string Describe() const override { return "listen:" + std::to_string(port_); }

private:
    uint16_t port_;
    Acceptor acceptor_;
    Link link_;
    bool dtr_ = false;
};

}  // namespace

// A backend returned means only that the name resolved. Whether the call succeeds is told later,
// through onConnected or onFailed; null covers a failed lookup.
std::unique_ptr<Backend> CreateTcp(const Endpoint& endpoint, bool telnet, std::string& error) {
    Addresses addresses;
    if (!ResolveNow(endpoint, addresses, error)) return nullptr;
    return std::make_unique<NetworkClient>(endpoint, addresses, telnet);
}

std::unique_ptr<Backend> CreateListen(uint16_t port, std::string& error) {
    const int fd = ListenLocal(port, error);
    // Descriptor 0 is valid, so only a negative value counts as failure.
    if (fd < 0) return nullptr;
    return std::make_unique<Listener>(fd, port);
}

}  // namespace line::detail
