// modem: a Hayes-compatible modem that "dials" TCP hosts. In command mode it
// echoes and answers AT commands; a call is a telnet connection by default
// (raw TCP with a "tcp:" dial string); on line, +++ with guard times returns to
// command mode. With listen=PORT it rings for callers on 127.0.0.1:PORT.
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/line/backends/backends.h"
#include "platform/line/codecs/hayes.h"
#include "platform/line/services/trace.h"

namespace line::detail {
namespace {

// S registers.
constexpr int NumRegisters = 38;
constexpr int RegAutoAnswer = 0;   // S0: rings before answering, 0 = never
constexpr int RegRingCount = 1;    // S1
constexpr int RegEscape = 2;       // S2: escape character, above 127 = none
constexpr int RegReturn = 3;       // S3: ends a command line
constexpr int RegLineFeed = 4;     // S4
constexpr int RegBackspace = 5;    // S5
constexpr int RegCarrierWait = 7;  // S7: seconds to wait for a connection
constexpr int RegGuardTime = 12;   // S12: escape guard time, fiftieths of a second
constexpr uint8_t MaxRegisterValue = 255;
constexpr uint8_t MaxEscapeCharacter = 127;

constexpr uint8_t DefaultRegisters[NumRegisters] = {
    0, 0, '+', '\r', '\n', '\b', 2, 50, 2, 6, 14, 95, 50,
};

constexpr machine::Nanos GuardUnit = 20 * machine::Millisecond;
constexpr int EscapeLength = 3;
// Incoming calls ring on this cadence, RI up for the first part of each cycle.
constexpr machine::Nanos RingCycle = 2 * machine::Second;
constexpr machine::Nanos RingPulse = machine::Second;

constexpr uint16_t DefaultTelnetPort = 23;
constexpr size_t MaxCommandLength = 128;
constexpr uint8_t SevenBits = 0x7F;
constexpr uint8_t FirstPrintable = 0x20;
// A DTE that types and never reads gets no more echo and answers past this;
// what a call delivered before it ended (at most the call's input limit) still
// has room ahead of its NO CARRIER.
constexpr size_t MaxAnswersQueued = 2 * InputHighWater;

constexpr const char* Identification = "Tesmor virtual modem";
// Dial-string prefixes choosing the protocol of a call.
constexpr std::string_view RawPrefix = "tcp:";
constexpr std::string_view TelnetPrefix = "telnet:";

enum class Result : uint8_t { Ok, Connect, Ring, NoCarrier, Error, Busy, NoAnswer };

struct ResultText {
    const char* verbose;
    int numeric;
};
// Numeric codes are the classic Hayes ones; CONNECT is 1 at every rate.
constexpr ResultText ResultTexts[] = {
    {"OK", 0}, {"CONNECT", 1}, {"RING", 2}, {"NO CARRIER", 3}, {"ERROR", 4}, {"BUSY", 7}, {"NO ANSWER", 8},
};

class Modem final : public Backend {
public:
    explicit Modem(const ModemOptions& options)
        : options_(options),
          call_(true),
          dial_timeout_([this] { Abandon(Result::NoAnswer, "no answer"); }),
          guard_([this] { EscapeGuardEnded(); }),
          ring_([this] { RingTick(); }) {
        Defaults();
        call_.onConnected = [this] { CallEstablished(); };
        call_.onFailed = [this](int error) {
            if (mode_ != Mode::Dialling) return;
            if (error == ECONNREFUSED) Abandon(Result::Busy, "busy (connection refused)");
            else if (error == ETIMEDOUT) Abandon(Result::NoAnswer, "no answer (timed out)");
            else Abandon(Result::NoCarrier, std::string("cannot connect: ") + std::strerror(error));
        };
        call_.onClosed = [this] { RemoteHungUp(); };
        ringing_.onEnd = [this](int) {
            trace::Note(com, "caller gave up");
            StopRinging();
        };
    }

    bool Listen(std::string& error) {
        const int fd = ListenLocal(options_.listenPort, error);
        if (fd < 0) return false;
        acceptor_.Attach(fd);
        acceptor_.onAccept = [this](int fd) { Incoming(fd); };
        return true;
    }

    // ---- Backend -------------------------------------------------------------------

    bool HasInput() override { return !to_dte_.empty() || (mode_ == Mode::Online && call_.HasInput()); }

    uint8_t TakeInput() override { return !to_dte_.empty() ? to_dte_.Pop() : call_.TakeInput(); }
    size_t InputWaiting() override {
        return to_dte_.size() + (mode_ == Mode::Online ? call_.InputWaiting() : 0);
    }

    void Output(uint8_t byte) override {
        switch (mode_) {
            case Mode::Dialling:
                // Any key abandons a call being placed, as on a real modem.
                Abandon(Result::NoCarrier, "dialling abandoned from the keyboard");
                break;
            case Mode::Online:
                call_.Output(byte);
                WatchEscape(byte);
                break;
            case Mode::Command: CommandCharacter(byte); break;
        }
    }

    bool CanOutput() override { return mode_ != Mode::Online || call_.CanOutput(); }

    void SetModemControl(bool dtr, bool rts) override {
        // RTS off holds the call's data back; the modem's own answers still come.
        call_.SetHeld(!rts);
        const bool dropped = dtr_ && !dtr;
        dtr_ = dtr;
        if (!dropped) return;
        if (mode_ == Mode::Dialling) {
            Abandon(Result::NoCarrier, "dialling abandoned (DTR off)");
        } else if (InCall(call_)) {
            HangUp("hang up (DTR off)");
            mode_ = Mode::Command;
            Report(Result::NoCarrier);
        }
    }

    ModemStatus Status() override { return ModemStatus{true, true, InCall(call_), ri_}; }
    void SetBreak(bool on) override {
        if (on && !break_ && mode_ == Mode::Online) call_.SendBreak();
        break_ = on;
    }
    void ApplySettings(const LineSettings& settings) override { settings_ = settings; }

    LineKind Kind() const override { return LineKind::Modem; }
    std::string Describe() const override {
        return options_.answer ? "modem:listen=" + std::to_string(options_.listenPort) : "modem";
    }

private:
    enum class Mode { Command, Dialling, Online };
    enum class Scan { Idle, GotA, Line };

    static bool InCall(const Link& link) { return link.state() == Link::State::Connected; }

    void Defaults() {
        std::copy(std::begin(DefaultRegisters), std::end(DefaultRegisters), registers_);
        std::fill(registers_ + std::size(DefaultRegisters), registers_ + NumRegisters, 0);
        echo_ = true;
        verbose_ = true;
        quiet_ = false;
    }

    machine::Nanos GuardTime() const { return registers_[RegGuardTime] * GuardUnit; }

    // ---- What the DTE is told ----------------------------------------------------------

    void Say(std::string_view text) {
        if (to_dte_.size() >= MaxAnswersQueued) return;
        for (const char c : text) to_dte_.Push(static_cast<uint8_t>(c));
    }

    void Report(Result result) {
        if (quiet_) return;
        const ResultText& text = ResultTexts[static_cast<int>(result)];
        const char cr = static_cast<char>(registers_[RegReturn]);
        const char lf = static_cast<char>(registers_[RegLineFeed]);
        std::string line;
        if (verbose_) {
            line = std::string{cr, lf} + text.verbose;
            if (result == Result::Connect) line += " " + std::to_string(settings_.bitsPerSecond);
            line += std::string{cr, lf};
        } else {
            line = std::to_string(text.numeric) + cr;
        }
        Say(line);
    }

    // An information line (ATI, ATSn?), before the final result.
    void Inform(const std::string& text) {
        const char cr = static_cast<char>(registers_[RegReturn]);
        const char lf = static_cast<char>(registers_[RegLineFeed]);
        Say(std::string{cr, lf} + text + std::string{cr, lf});
    }

    // ---- Command mode --------------------------------------------------------------------

    void CommandCharacter(uint8_t byte) {
        if (echo_ && to_dte_.size() < MaxAnswersQueued) to_dte_.Push(byte);
        const char c = static_cast<char>(byte & SevenBits);
        const char upper = ascii::Upper(c);
        switch (scan_) {
            case Scan::Idle:
                if (upper == 'A') scan_ = Scan::GotA;
                break;
            case Scan::GotA:
                if (upper == 'T') {
                    scan_ = Scan::Line;
                    line_.clear();
                    overflow_ = false;
                } else if (c == '/') {
                    scan_ = Scan::Idle;
                    Execute(last_);
                } else if (upper != 'A') {
                    scan_ = Scan::Idle;
                }
                break;
            case Scan::Line:
                if (static_cast<uint8_t>(c) == registers_[RegReturn]) {
                    scan_ = Scan::Idle;
                    if (overflow_) {
                        Report(Result::Error);
                        return;
                    }
                    last_ = line_;
                    Execute(line_);
                } else if (static_cast<uint8_t>(c) == registers_[RegBackspace]) {
                    if (!line_.empty()) line_.pop_back();
                } else if (static_cast<uint8_t>(c) >= FirstPrintable) {
                    if (line_.size() < MaxCommandLength) line_ += c;
                    else overflow_ = true;
                }
                break;
        }
    }

    void Execute(const std::string& line) {
        std::vector<hayes::Command> commands;
        const bool parsed = hayes::Parse(line, commands);
        for (const hayes::Command& command : commands) {
            switch (command.kind) {
                case hayes::Kind::Answer: Answer(); return;
                case hayes::Kind::Dial: Dial(command.dial); return;
                case hayes::Kind::Echo: echo_ = command.number == 1; break;
                case hayes::Kind::Quiet: quiet_ = command.number == 1; break;
                case hayes::Kind::Verbose: verbose_ = command.number == 1; break;
                case hayes::Kind::Hangup:
                    if (command.number == 0) HangUp("hang up (ATH)");
                    break;
                case hayes::Kind::Info: Inform(Identification); break;
                case hayes::Kind::Online:
                    if (!InCall(call_)) {
                        Report(Result::NoCarrier);
                        return;
                    }
                    GoOnline();
                    return;
                case hayes::Kind::Reset:
                    HangUp("hang up (ATZ)");
                    Defaults();
                    Report(Result::Ok);
                    return;
                case hayes::Kind::Factory: Defaults(); break;
                case hayes::Kind::SetRegister:
                    if (command.number >= NumRegisters || command.value > MaxRegisterValue) {
                        Report(Result::Error);
                        return;
                    }
                    registers_[command.number] = static_cast<uint8_t>(command.value);
                    break;
                case hayes::Kind::QueryRegister: {
                    if (command.number >= NumRegisters) {
                        Report(Result::Error);
                        return;
                    }
                    char text[4];
                    std::snprintf(text, sizeof text, "%03d", registers_[command.number]);
                    Inform(text);
                    break;
                }
                case hayes::Kind::Ignored: break;
            }
        }
        Report(parsed ? Result::Ok : Result::Error);
    }

    // ---- Placing a call ---------------------------------------------------------------------

    void Dial(std::string text) {
        std::erase(text, ' ');
        std::string_view rest = text;
        bool telnet = true;
        bool explicit_protocol = false;
        // "tcp:" and "telnet:" may come before or after a T or P modifier.
        for (int pass = 0; pass < 2 && !explicit_protocol; ++pass) {
            if (ascii::StartsWithNoCase(rest, RawPrefix)) {
                telnet = false;
                explicit_protocol = true;
                rest.remove_prefix(RawPrefix.size());
            } else if (ascii::StartsWithNoCase(rest, TelnetPrefix)) {
                explicit_protocol = true;
                rest.remove_prefix(TelnetPrefix.size());
            } else if (pass == 0 && !rest.empty()) {
                const char modifier = ascii::Upper(rest[0]);
                if (modifier == 'T' || modifier == 'P') rest.remove_prefix(1);  // tone or pulse: all one here
            }
        }
        if (InCall(call_)) {
            Report(Result::Error);  // a call is up already: ATH first
            return;
        }
        if (rest.empty()) {
            Report(Result::NoCarrier);  // nothing to call
            return;
        }
        Endpoint endpoint;
        std::string error;
        if (!ParseEndpoint(std::string(rest), DefaultTelnetPort, endpoint, error)) {
            trace::Note(com, "bad dial string: " + error);
            Report(Result::Error);
            return;
        }
        StopRinging();
        mode_ = Mode::Dialling;
        call_.SetTelnet(telnet);
        dialled_ = endpoint.Text();
        trace::Note(com, "dial " + dialled_ + (telnet ? " (telnet)" : " (tcp)"));
        dial_timeout_.After(registers_[RegCarrierWait] * machine::Second);
        resolver_.Start(endpoint, [this](const Addresses& addresses, const std::string& why) {
            if (mode_ != Mode::Dialling) return;
            if (addresses.empty()) {
                Abandon(Result::NoCarrier, "cannot resolve: " + why);
                return;
            }
            call_.Connect(addresses);
        });
    }

    void CallEstablished() {
        if (mode_ != Mode::Dialling) return;
        dial_timeout_.Stop();
        trace::Note(com, "connected to " + dialled_);
        GoOnline();
    }

    void GoOnline() {
        mode_ = Mode::Online;
        plus_count_ = 0;
        last_from_dte_ = machine::Now();
        guard_.Stop();
        Report(Result::Connect);
    }

    // Ends a call being placed with a result.
    void Abandon(Result result, const std::string& why) {
        if (mode_ != Mode::Dialling) return;
        resolver_.Cancel();
        dial_timeout_.Stop();
        call_.Hangup();
        mode_ = Mode::Command;
        trace::Note(com, why);
        Report(result);
    }

    void HangUp(const char* why) {
        StopRinging();
        if (!InCall(call_)) return;
        call_.Hangup();
        guard_.Stop();
        trace::Note(com, why);
    }

    void RemoteHungUp() {
        if (mode_ == Mode::Online) {
            // What the far end sent before it went still reaches the DTE first.
            ByteQueue& left = call_.Input();
            to_dte_.Push(left.Data(), left.size());
        }
        call_.Hangup();
        guard_.Stop();
        mode_ = Mode::Command;
        trace::Note(com, "far end hung up");
        Report(Result::NoCarrier);
    }

    // ---- Escape to command mode ---------------------------------------------------------------

    // +++ counts only after a guard time of silence, with each + within the
    // guard time of the one before; the guard time after it is timed by guard_.
    void WatchEscape(uint8_t byte) {
        const machine::Nanos now = machine::Now();
        const machine::Nanos guard = GuardTime();
        const uint8_t escape = registers_[RegEscape];
        const bool is_escape = escape <= MaxEscapeCharacter && byte == escape;
        // A + too late for the run before it had the guard time of silence
        // before it: it starts a run of its own.
        if (plus_count_ > 0 && plus_count_ < EscapeLength && now - last_plus_ > guard) plus_count_ = 0;
        const bool timely = guard == 0 || plus_count_ > 0 || now - last_from_dte_ >= guard;
        last_from_dte_ = now;
        if (!is_escape || !timely || plus_count_ == EscapeLength) {
            plus_count_ = 0;
            guard_.Stop();
            return;
        }
        last_plus_ = now;
        if (++plus_count_ == EscapeLength) guard_.At(now + guard);
    }

    void EscapeGuardEnded() {
        if (mode_ != Mode::Online || plus_count_ != EscapeLength) return;
        plus_count_ = 0;
        mode_ = Mode::Command;
        trace::Note(com, "escape to command mode");
        Report(Result::Ok);
    }

    // ---- Answering ---------------------------------------------------------------------------------

    void Incoming(int fd) {
        if (mode_ != Mode::Command || InCall(call_) || ringing_.IsOpen()) {
            ::close(fd);  // one call at a time: the caller finds us busy
            return;
        }
        ringing_.Attach(fd, true);
        trace::Note(com, "incoming call");
        registers_[RegRingCount] = 0;
        Ring();
    }

    void Ring() {
        ring_started_ = machine::Now();
        ri_ = true;
        if (registers_[RegRingCount] < MaxRegisterValue) ++registers_[RegRingCount];
        Report(Result::Ring);
        ring_.At(ring_started_ + RingPulse);
        const uint8_t rings = registers_[RegAutoAnswer];
        if (dtr_ && rings > 0 && registers_[RegRingCount] >= rings) Answer();
    }

    void RingTick() {
        if (!ringing_.IsOpen()) return;
        if (ri_) {
            ri_ = false;
            ring_.At(ring_started_ + RingCycle);
        } else {
            Ring();
        }
    }

    void StopRinging() {
        if (!ringing_.IsOpen() && !ri_) return;
        ringing_.Close();
        ringing_.input.Clear();
        ring_.Stop();
        ri_ = false;
        registers_[RegRingCount] = 0;
    }

    void Answer() {
        if (!ringing_.IsOpen()) {
            Report(Result::NoCarrier);  // nobody calling
            return;
        }
        const ByteQueue early = ringing_.input;  // a telnet client speaks first
        const int fd = ringing_.Release();
        StopRinging();
        mode_ = Mode::Dialling;
        dialled_ = "caller";
        call_.SetTelnet(true);
        call_.Adopt(fd, &early);  // reports CallEstablished() at once
    }

    ModemOptions options_;
    Link call_;
    Resolver resolver_;
    Timer dial_timeout_;
    Timer guard_;
    Timer ring_;
    Acceptor acceptor_;
    Channel ringing_;  // a caller not yet answered

    ByteQueue to_dte_;  // echo, results and what a call delivered before it ended
    Mode mode_ = Mode::Command;
    Scan scan_ = Scan::Idle;
    std::string line_;
    std::string last_;
    bool overflow_ = false;

    uint8_t registers_[NumRegisters] = {};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    bool dtr_ = false;
    bool break_ = false;
    bool ri_ = false;
    LineSettings settings_;
    std::string dialled_;

    int plus_count_ = 0;
    machine::Nanos last_plus_ = 0;
    machine::Nanos last_from_dte_ = 0;
    machine::Nanos ring_started_ = 0;
};

}  // namespace

std::unique_ptr<Backend> CreateModem(const ModemOptions& options, std::string& error) {
    auto modem = std::make_unique<Modem>(options);
    if (options.answer && !modem->Listen(error)) return nullptr;
    return modem;
}

}  // namespace line::detail
