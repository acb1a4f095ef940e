// Test support: a scripted far end for a COM port. The test queues the bytes the
// far end sends and sets its modem-status lines; everything the UART does to the
// line (bytes sent, DTR/RTS, break, line settings) is recorded with its time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/com.h"
#include "platform/line/backends/line.h"
#include "platform/machine/machine.h"

namespace support {

struct TimedByte {
    uint8_t byte;
    machine::Nanos at;
};

struct TimedState {
    bool on;
    machine::Nanos at;
};

struct ScriptedLine final : line::Backend {
    // The far end: bytes waiting for the UART to take them.
    std::deque<uint8_t> farEnd;
    // Receiver errors by the index of the far-end byte they go with.
    std::vector<std::pair<size_t, uint8_t>> errorsAt;
    uint8_t lastErrors = 0;
    // Far-end lines; a connected modem by default.
    line::ModemStatus status{true, true, true, false};
    // Called for every byte the UART puts on the line (a far end that answers).
    std::function<void(ScriptedLine&, uint8_t)> onOutput;
    // False: the far end takes no more for now (a full socket).
    bool canOutput = true;

    // What the UART did.
    std::vector<TimedByte> sent;
    std::vector<TimedByte> taken;  // far-end bytes as the UART took them
    bool dtr = false;
    bool rts = false;
    std::vector<TimedState> dtrChanges;
    std::vector<TimedState> rtsChanges;
    std::vector<TimedState> breakChanges;
    line::LineSettings settings;
    int settingsApplied = 0;

    void Queue(const std::string& bytes) {
        for (char c : bytes) farEnd.push_back(static_cast<uint8_t>(c));
    }
    void Queue(uint8_t byte) { farEnd.push_back(byte); }
    // A byte that arrives with receiver errors (LSR bits).
    void QueueWithErrors(uint8_t byte, uint8_t lsrBits) {
        errorsAt.push_back({taken.size() + farEnd.size(), lsrBits});
        farEnd.push_back(byte);
    }

    std::string SentText() const {
        std::string text;
        for (const TimedByte& b : sent) text.push_back(static_cast<char>(b.byte));
        return text;
    }
    size_t CountSent(uint8_t byte) const {
        size_t n = 0;
        for (const TimedByte& b : sent) n += b.byte == byte ? 1 : 0;
        return n;
    }

    bool HasInput() override { return !farEnd.empty(); }
    size_t InputWaiting() override { return farEnd.size(); }
    uint8_t TakeInput() override {
        const uint8_t byte = farEnd.front();
        farEnd.pop_front();
        lastErrors = 0;
        for (const auto& [index, bits] : errorsAt) {
            if (index == taken.size()) lastErrors |= bits;
        }
        taken.push_back({byte, machine::Now()});
        return byte;
    }
    uint8_t TakeLineErrors() override {
        const uint8_t bits = lastErrors;
        lastErrors = 0;
        return bits;
    }
    bool CanOutput() override { return canOutput; }
    void Output(uint8_t byte) override {
        sent.push_back({byte, machine::Now()});
        if (onOutput) onOutput(*this, byte);
    }
    void SetModemControl(bool newDtr, bool newRts) override {
        if (newDtr != dtr) dtrChanges.push_back({newDtr, machine::Now()});
        if (newRts != rts) rtsChanges.push_back({newRts, machine::Now()});
        dtr = newDtr;
        rts = newRts;
    }
    line::ModemStatus Status() override { return status; }
    void SetBreak(bool on) override { breakChanges.push_back({on, machine::Now()}); }
    void ApplySettings(const line::LineSettings& s) override {
        settings = s;
        ++settingsApplied;
    }
    line::LineKind Kind() const override { return line::LineKind::Exec; }
    std::string Describe() const override { return "scripted"; }
};

// Wires a scripted far end to COM `port` at its standard address, or at an
// explicit one. The UART owns it; the pointer stays valid until the port is
// detached or rewired.
inline ScriptedLine* AttachScripted(int port) {
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine* raw = line.get();
    return com::Attach(port, std::move(line)) ? raw : nullptr;
}
inline ScriptedLine* AttachScripted(int port, uint16_t base, int irq) {
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine* raw = line.get();
    return com::AttachAt(port, base, irq, std::move(line)) ? raw : nullptr;
}

}  // namespace support
