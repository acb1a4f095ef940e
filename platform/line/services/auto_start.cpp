#include "platform/line/services/auto_start.h"

#include <array>
#include <string>

#include "platform/devices/keyboard.h"
#include "platform/line/services/trace.h"
#include "platform/machine/machine.h"

namespace autostart {
namespace {

// A ZMODEM hex header: "**", ZDLE, 'B', then type, four header bytes and a
// CRC-16 as fourteen lowercase hex digits.
constexpr uint8_t Pad = '*';
constexpr uint8_t Zdle = 0x18;
constexpr uint8_t HexForm = 'B';
constexpr size_t HexDigits = 14;
constexpr uint8_t TypeRequestInit = 0;   // ZRQINIT: the far end sends
constexpr uint8_t TypeReceiverInit = 1;  // ZRINIT: the far end receives
constexpr uint16_t CrcPolynomial = 0x1021;  // CRC-16/XMODEM, most significant bit first
constexpr uint16_t CrcTopBit = 0x8000;
constexpr int BitsPerByte = 8;
constexpr int HexBase = 16;
constexpr int HexLetterBase = 10;
constexpr uint8_t SevenBits = 0x7F;
constexpr char ReceiveCommand = 'R';
constexpr char SendCommand = 'S';

enum class State { Idle, Pad, Pads, Zdle, Digits };

// A header that came while the program was still starting (the far end's
// program starts when the port opens, just before the terminal loop) counts
// when the terminal becomes ready soon after; one that came while a command
// ran never does.
constexpr machine::Nanos StartGrace = 3 * machine::Second;

bool enabled_ = false;
bool ready_ = false;
bool commandRan_ = false;
int pendingType_ = -1;
int pendingCom_ = 0;
machine::Nanos pendingAt_ = 0;
State state_ = State::Idle;
std::array<uint8_t, HexDigits> digits_{};
size_t count_ = 0;

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + HexLetterBase;
    return -1;
}

uint16_t Crc16(uint16_t crc, uint8_t byte) {
    crc ^= static_cast<uint16_t>(byte << BitsPerByte);
    for (int bit = 0; bit < BitsPerByte; ++bit) {
        crc = (crc & CrcTopBit) ? static_cast<uint16_t>((crc << 1) ^ CrcPolynomial) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// The header's type when its digits and check are sound, else -1.
int HeaderType() {
    uint16_t crc = 0;
    int type = -1;
    for (size_t i = 0; i < HexDigits; i += 2) {
        const int high = HexValue(digits_[i]);
        const int low = HexValue(digits_[i + 1]);
        if (high < 0 || low < 0) return -1;
        const uint8_t byte = static_cast<uint8_t>(high * HexBase + low);
        if (i == 0) type = byte;
        crc = Crc16(crc, byte);
    }
    return crc == 0 ? type : -1;
}

void Type(int com, int type) {
    const char command = type == TypeRequestInit ? ReceiveCommand : SendCommand;
    std::string note = "zmodem-auto: ALT ";
    note += command;  // appended, not added: GCC 12 sees a false overflow in the sum once inlined at link time
    line::trace::Note(com, note);
    keyboard::PushAlt(command);
    ready_ = false;  // once, until the terminal is back
}

}  // namespace

void Enable(bool on) {
    enabled_ = on;
    ready_ = false;
    commandRan_ = false;
    pendingType_ = -1;
    state_ = State::Idle;
}

bool Enabled() { return enabled_; }

void SetTerminalReady(bool ready) {
    ready_ = ready;
    state_ = State::Idle;
    if (!ready) commandRan_ = true;
    const bool startHeard = pendingType_ >= 0 && machine::Now() - pendingAt_ <= StartGrace;
    if (ready && enabled_ && startHeard) Type(pendingCom_, pendingType_);
    pendingType_ = -1;
}

void Received(int com, uint8_t byte) {
    if (!enabled_ || (!ready_ && commandRan_)) return;
    const uint8_t c = byte & SevenBits;
    switch (state_) {
    case State::Idle: state_ = c == Pad ? State::Pad : State::Idle; break;
    case State::Pad: state_ = c == Pad ? State::Pads : State::Idle; break;
    case State::Pads:
        state_ = c == Zdle ? State::Zdle : c == Pad ? State::Pads : State::Idle;
        break;
    case State::Zdle:
        state_ = c == HexForm ? State::Digits : State::Idle;
        count_ = 0;
        break;
    case State::Digits:
        digits_[count_++] = c;
        if (count_ < HexDigits) break;
        state_ = State::Idle;
        if (const int type = HeaderType(); type == TypeRequestInit || type == TypeReceiverInit) {
            if (ready_) {
                Type(com, type);
            } else {
                pendingType_ = type;
                pendingCom_ = com;
                pendingAt_ = machine::Now();
            }
        }
        break;
    }
}

uart::Observer UartObserver() {
    uart::Observer observer;
    observer.byte = [](int com, uart::Direction direction, uint8_t byte) {
        if (direction == uart::Direction::Received) Received(com, byte);
    };
    return observer;
}

}  // namespace autostart
