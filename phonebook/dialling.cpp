#include "phonebook/dialling.h"

#include <string>

#include "platform/ascii.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "screen/window_kit.h"
#include "serial/async_port.h"

namespace Dialling {
namespace {

using WindowKit::Black;
using WindowKit::White;
using WindowKit::Clear;

constexpr std::string_view ToneOrPulse = " (T)one or (P)ulse: ";
constexpr std::string_view ToneDial = "ATDT ";
constexpr std::string_view PulseDial = "ATDP ";
constexpr char ToneKey = 'T';
constexpr uint8_t ExtendedKey = 0;
constexpr int LastColumn = 80;
constexpr int TerminalLastRow = 24;
constexpr int16_t TerminalColumn = 1;
constexpr int16_t TerminalRow = 3;  // below the announcement and a blank line
constexpr uint16_t DialSettleMs = 1000;

// Only T, in either case, is tone; every other key is pulse.
bool IsTone(uint8_t key) { return ascii::Upper(static_cast<char>(key)) == ToneKey; }

}  // namespace

void DialNumber(std::string_view number, std::string_view name, int16_t& cursorX,
                int16_t& cursorY) {
    console::Write(ToneOrPulse);
    const uint8_t key = console::ReadKey();
    // An extended key is taken whole: its scan code must not reach the line
    // as a typed character once the terminal takes over.
    if (key == ExtendedKey) console::ReadKey();
    const std::string_view prefix = IsTone(key) ? ToneDial : PulseDial;

    WindowKit::CursorOn();
    WindowKit::CloseWindow();
    WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, TerminalLastRow);
    std::string announcement = "Dialing ";
    announcement += name;
    announcement += " AT ";
    announcement += number;
    announcement += "    Hit 'RETURN' to Cancel.";
    console::Write(announcement);
    console::WriteLn();
    console::WriteLn();
    cursorX = TerminalColumn;
    cursorY = TerminalRow;

    for (char c : prefix) AsyncPort::SendDirect(static_cast<uint8_t>(c));
    for (char c : number) AsyncPort::SendDirect(static_cast<uint8_t>(c));
    AsyncPort::SendDirect(console::Cr);
    machine::Delay(DialSettleMs);
}

}  // namespace Dialling
