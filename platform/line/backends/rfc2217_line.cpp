// rfc2217:HOST:PORT: a remote serial port behind a telnet server that speaks
// the com port control option (ser2net, terminal servers). The UART's line
// format, DTR, RTS and break go to the remote port; its modem lines come back
// as CTS, DSR, DCD and RI, and its line errors as LSR bits on the byte they
// came before. DTR is the remote port's line here, so the connection stays up
// when it drops; a lost connection is called again when DTR rises.
#include <cstring>

#include "platform/line/backends/backends.h"
#include "platform/line/codecs/error_marks.h"
#include "platform/line/codecs/rfc2217.h"
#include "platform/line/services/line_state.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

// What the server is told to report.
constexpr uint8_t LineStateMask = rfc2217::LineErrors;
constexpr uint8_t ModemStateMask = rfc2217::ModemAll;

uint8_t ParityCode(Parity parity) {
    switch (parity) {
    case Parity::None: return rfc2217::ParityNone;
    case Parity::Odd: return rfc2217::ParityOdd;
    case Parity::Even: return rfc2217::ParityEven;
    case Parity::Mark: return rfc2217::ParityMark;
    case Parity::Space: return rfc2217::ParitySpace;
    }
    return rfc2217::ParityNone;
}

// Five data bits with "two" stop bits are one and a half on the 8250.
uint8_t StopCode(const LineSettings& settings) {
    if (settings.stopBits < 2) return rfc2217::StopOne;
    return settings.dataBits == 5 ? rfc2217::StopOneAndHalf : rfc2217::StopTwo;
}

class RemotePort final : public Backend, private telnet::Layer {
public:
    RemotePort(const Endpoint& endpoint, const Addresses& addresses)
        : endpoint_(endpoint), addresses_(addresses), link_(true) {
        link_.SetLayer(this);
        link_.onConnected = [this] {
            trace::Note(com, "connected to " + endpoint_.Text());
            state::Report(com, state::State::Connected);
            Reset();
            link_.Offer(rfc2217::Option);
        };
        link_.onFailed = [this](int error) {
            trace::Note(com, "cannot connect to " + endpoint_.Text() + ": " + std::strerror(error));
            state::ReportConnectFailure(com, error);
        };
        link_.onClosed = [this] {
            trace::Note(com, "connection closed by " + endpoint_.Text());
            state::Report(com, state::State::Closed);
            Reset();
        };
        link_.Connect(addresses_);
    }

    bool HasInput() override { return link_.HasInput(); }
    size_t InputWaiting() override { return link_.InputWaiting(); }
    uint8_t TakeInput() override {
        if (!link_.HasInput()) return 0;
        last_errors_ = marks_.Take(taken_++);
        return link_.TakeInput();
    }
    uint8_t TakeLineErrors() override {
        const uint8_t bits = last_errors_;
        last_errors_ = 0;
        return bits;
    }

    void Output(uint8_t byte) override {
        if (suspended_) {
            if (waiting_.size() < OutputLimit) waiting_.Push(byte);
            return;
        }
        link_.Output(byte);
    }
    bool CanOutput() override { return suspended_ ? waiting_.size() < FreeOutputBound : link_.CanOutput(); }

    void SetModemControl(bool dtr, bool rts) override {
        if (!dtr_ && dtr && link_.state() == Link::State::Idle) {
            trace::Note(com, "call " + endpoint_.Text() + " (DTR on)");
            state::Report(com, state::State::Connecting);
            link_.Connect(addresses_);
        }
        if (agreed_ && dtr != dtr_) Send(rfc2217::SetControl, dtr ? rfc2217::ControlDtrOn : rfc2217::ControlDtrOff);
        if (agreed_ && rts != rts_) Send(rfc2217::SetControl, rts ? rfc2217::ControlRtsOn : rfc2217::ControlRtsOff);
        dtr_ = dtr;
        rts_ = rts;
    }

    ModemStatus Status() override {
        if (link_.state() != Link::State::Connected) return {};
        if (!modem_known_) return ModemStatus{true, true, true, false};
        return ModemStatus{(modem_ & rfc2217::ModemCts) != 0, (modem_ & rfc2217::ModemDsr) != 0,
                           (modem_ & rfc2217::ModemDcd) != 0, (modem_ & rfc2217::ModemRi) != 0};
    }

    void SetBreak(bool on) override {
        if (agreed_ && on != break_) Send(rfc2217::SetControl, on ? rfc2217::ControlBreakOn : rfc2217::ControlBreakOff);
        break_ = on;
    }

    void ApplySettings(const LineSettings& settings) override {
        if (agreed_) SendSettings(settings, false);
        settings_ = settings;
    }

    LineKind Kind() const override { return LineKind::Rfc2217; }
    std::string Describe() const override { return "rfc2217:" + endpoint_.Text(); }

private:
    // ---- telnet::Layer ----
    uint8_t Option() const override { return rfc2217::Option; }

    // The remote port takes the UART's state as it is now.
    void Agreed(ByteQueue& toNetwork) override {
        agreed_ = true;
        ByteQueue out;
        SendSettings(settings_, true, &out);
        rfc2217::EncodeByte(rfc2217::SetControl, rfc2217::ControlNoFlow, out);
        rfc2217::EncodeByte(rfc2217::SetControl, dtr_ ? rfc2217::ControlDtrOn : rfc2217::ControlDtrOff, out);
        rfc2217::EncodeByte(rfc2217::SetControl, rts_ ? rfc2217::ControlRtsOn : rfc2217::ControlRtsOff, out);
        rfc2217::EncodeByte(rfc2217::SetControl, break_ ? rfc2217::ControlBreakOn : rfc2217::ControlBreakOff, out);
        rfc2217::EncodeByte(rfc2217::SetLineStateMask, LineStateMask, out);
        rfc2217::EncodeByte(rfc2217::SetModemStateMask, ModemStateMask, out);
        toNetwork.Push(out.Data(), out.size());
        trace::Note(com, endpoint_.Text() + " agreed to com port control");
    }

    void Subnegotiation(const uint8_t* data, size_t count, ByteQueue& toUser, ByteQueue& toNetwork) override {
        rfc2217::Record record;
        if (!rfc2217::Parse(data, count, record)) return;
        // A server that asks and never reads does not make us grow.
        if (toNetwork.size() < OutputLimit) rfc2217::Answer(record, toNetwork);
        switch (record.command) {
        case rfc2217::Signature:
            if (!record.text.empty() && record.text != signature_) {
                signature_ = record.text;
                trace::Note(com, "remote port: " + signature_);
            }
            break;
        case rfc2217::NotifyLineState:
            // Before the byte that follows it in the stream.
            marks_.Mark(taken_ + toUser.size(), static_cast<uint8_t>(record.value) & rfc2217::LineErrors);
            break;
        case rfc2217::NotifyModemState: {
            const bool hadCarrier = modem_known_ && (modem_ & rfc2217::ModemDcd) != 0;
            modem_known_ = true;
            modem_ = static_cast<uint8_t>(record.value);
            if (hadCarrier && (modem_ & rfc2217::ModemDcd) == 0) {
                state::Report(com, state::State::CarrierLost, "the remote port's DCD went off");
            } else if (!hadCarrier && (modem_ & rfc2217::ModemDcd) != 0) {
                state::Report(com, state::State::Connected);
            }
            break;
        }
        case rfc2217::FlowControlSuspend: suspended_ = true; break;
        case rfc2217::FlowControlResume:
            suspended_ = false;
            while (!waiting_.empty()) link_.Output(waiting_.Pop());
            break;
        default: break;  // answers to our settings: the server's word on what it did
        }
    }

    // Sends what changed since `settings_` (everything with `all`).
    void SendSettings(const LineSettings& settings, bool all, ByteQueue* into = nullptr) {
        ByteQueue out;
        if (all || settings.bitsPerSecond != settings_.bitsPerSecond) {
            rfc2217::EncodeBaudRate(settings.bitsPerSecond, out);
        }
        if (all || settings.dataBits != settings_.dataBits) {
            rfc2217::EncodeByte(rfc2217::SetDataSize, static_cast<uint8_t>(settings.dataBits), out);
        }
        if (all || settings.parity != settings_.parity) {
            rfc2217::EncodeByte(rfc2217::SetParity, ParityCode(settings.parity), out);
        }
        if (all || StopCode(settings) != StopCode(settings_)) {
            rfc2217::EncodeByte(rfc2217::SetStopSize, StopCode(settings), out);
        }
        if (into != nullptr) into->Push(out.Data(), out.size());
        else link_.SendCommand(out);
    }

    void Send(uint8_t command, uint8_t value) {
        ByteQueue out;
        rfc2217::EncodeByte(command, value, out);
        link_.SendCommand(out);
    }

    // A new connection agrees anew and hears the remote state anew.
    void Reset() {
        agreed_ = false;
        modem_known_ = false;
        modem_ = 0;
        suspended_ = false;
        waiting_.Clear();
        marks_.Clear();
    }

    Endpoint endpoint_;
    Addresses addresses_;
    Link link_;
    LineSettings settings_;
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;
    bool agreed_ = false;
    bool modem_known_ = false;
    uint8_t modem_ = 0;
    bool suspended_ = false;  // the server asked us to hold what we send
    ByteQueue waiting_;
    ErrorMarks marks_;
    std::string signature_;  // the server's, as last noted in the trace
    uint64_t taken_ = 0;
    uint8_t last_errors_ = 0;
};

}  // namespace

std::unique_ptr<Backend> CreateRfc2217(const Endpoint& endpoint, std::string& error) {
    Addresses addresses;
    if (!ResolveNow(endpoint, addresses, error)) return nullptr;
    return std::make_unique<RemotePort>(endpoint, addresses);
}

}  // namespace line::detail
