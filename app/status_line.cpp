/*
 * Builds the one-row status line out of the setup record and the capture state, and writes the
 * help texts. ShowStatusLine asks HideStatusBar first, lets StatusText compose and clip the row,
 * then sets the output window back to the terminal rows; the cursor position is left for the
 * terminal loop and its key handling to set afterwards. ShowHelp writes into a window its caller
 * has opened and will close.
 */
#include "app/status_line.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "screen/window_kit.h"

namespace StatusLine {
namespace {

using WindowKit::Black;
using WindowKit::Blue;
using WindowKit::Yellow;
using WindowKit::White;
using WindowKit::Clear;
using WindowKit::Keep;
using WindowKit::NoFrame;

constexpr char Separator = static_cast<char>(177);  // medium shade
constexpr char MusicNote = static_cast<char>(14);
constexpr char HorizontalLine = static_cast<char>(196);

// With 0 the row is shown. ShowStatusLine turns 1 into 2 after clearing the screen once, so later
// calls leave the terminal text alone.
constexpr uint8_t StatusHidden = 1;   // hidden, not yet applied
constexpr uint8_t StatusApplied = 2;  // hidden and applied

using console::LastColumn;
using WindowKit::StatusRow;
using WindowKit::TerminalLastRow;
constexpr int ScreenLastRow = console::LastRow;
// A character in the last column would wrap and scroll the one-row window
// away; only values no menu offers get that far.
constexpr size_t StatusRoom = LastColumn - 1;

constexpr int HelpRuleLength = 78;

constexpr std::array<std::string_view, 3> StateNames = {"Close", "Open ", "Pause"};

// A row here belongs to the same row of both text tables, the left key to HelpLeftTexts and the
// right key to HelpRightTexts; a command moved in one has to move in the others.
constexpr std::array<std::string_view, 9> HelpKeyLines = {
    "      ALT X                             ALT L ",
    "      ALT O                             ALT D ",
    "      ALT F                             ALT H ",
    "      ALT V                             ALT C ",
    "      ALT W                             ALT M ",
    "      ALT E                             ALT K ",
    "      ALT S                             ALT R ",
    "      ALT Z                             ALT B ",
    "      ALT U                             ALT P ",
};
constexpr std::array<std::string_view, 9> HelpLeftTexts = {
    "- Exit Tesmor",       "- Configure",          "- Read a Text File",
    "- Directory",         "- Clear Screen",       "- Toggle Echo ON/OFF",
    "- Upload / Send",     "- Shell To Dos",       "- Capture Buffer Menu",
};
constexpr std::array<std::string_view, 9> HelpRightTexts = {
    "- Toggle Linefeeds ON/OFF", "- Phone Book",
    "- Hang Up",                 "- Toggle Chat Mode ON/OFF",
    "- Toggle Mute Mode ON/OFF", "- Define Macro Keys",
    "- Download / Receive",      "- Toggle Backspace ^H/<DEL>",
    "- Toggle Buffer Pause ON/OFF",
};

std::string_view StateName(uint8_t state) {
    return state < StateNames.size() ? StateNames[state] : StateNames[Capture::Close];
}

std::string StatusText(const Setup::SetupRecord& setup, const Capture::CaptureBuffer& capture) {
    std::string line;
    line += Separator;
    if (capture.State == Capture::Close) {
        // 15 characters, as many as the buffer text with its 9 + 5 + 1, so opening the buffer does
        // not shift the fields to the right.
        line += " Tesmor v1.0   ";
    } else {
        line += " Buffer: ";
        line += StateName(capture.State);
        line += ' ';
    }
    line += Separator;
    line += "  ALT Q = Help  ";
    line += Separator;
    line += ' ';

    line += std::to_string(setup.BaudRate);
    line += ',';
    line += setup.Parity;
    line += ',';
    line += std::to_string(setup.DataBits);
    line += ',';
    line += std::to_string(setup.StopBits);
    line += ' ';
    line += Separator;

    // Both texts of a switch have the same length, here six, so the separators hold their columns.
    line += setup.Echo == 1 ? " ECHO " : " OFF  ";
    line += Separator;
    line += setup.LineFeed == 1 ? " LF  " : " OFF ";
    line += Separator;
    line += setup.Chat == 1 ? " CHAT " : " OFF  ";
    line += Separator;
    line += setup.DelBackspace == 1 ? " DEL  " : " BKSP ";
    line += Separator;
    // The note shows while received bells are passed on to sound; with Mute set the terminal
    // writes them out as text.
    if (setup.Mute == 0) {
        line += ' ';
        line += MusicNote;
        line += ' ';
    } else {
        line += "   ";
    }
    line += Separator;
    // The fixed parts take 68 characters, which on an 80-column row leaves 11 for the line
    // settings, as in 19200,N,8,1. A longer row loses its end.
    if (line.size() > StatusRoom) line.resize(StatusRoom);
    return line;
}

void WriteLines(const std::array<std::string_view, 9>& lines) {
    for (std::string_view text : lines) console::WriteLn(text);
}

}  // namespace

void ShowStatusLine(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture) {
    if (setup.HideStatusBar == StatusHidden) {
        // The clearing includes the status row, which the terminal may use while the bar is
        // hidden.
        WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, ScreenLastRow);
        setup.HideStatusBar = StatusApplied;
        return;
    }
    if (setup.HideStatusBar == StatusApplied) return;

    WindowKit::SetWindow(Black, White, Clear, 1, StatusRow, LastColumn, StatusRow);
    console::Write(StatusText(setup, capture));
    WindowKit::CursorOn();
    // Keep leaves the terminal text in place, and the window ends above the status row so
    // scrolling text cannot reach it.
    WindowKit::SetWindow(White, Black, Keep, 1, 1, LastColumn, TerminalLastRow);
}

void ShowHelp() {
    console::TextColor(Yellow);
    console::WriteLn("                    Tesmor v1.0");
    WindowKit::WriteRepeated(HorizontalLine, HelpRuleLength, White);
    console::WriteLn();
    console::Write("                                HELP MENU");
    console::WriteLn();
    console::WriteLn();
    console::WriteLn();

    console::TextColor(White);
    WriteLines(HelpKeyLines);

    // A window of its own starts the texts at a fixed column beside the keys; Keep preserves what
    // is already written there.
    WindowKit::DrawWindow(Yellow, Blue, NoFrame, Keep, 13, 7, 79, 23);
    WriteLines(HelpLeftTexts);

    WindowKit::DrawWindow(Yellow, Blue, NoFrame, Keep, 48, 7, 79, 23);
    WriteLines(HelpRightTexts);
    console::WriteLn();

    WindowKit::DrawWindow(White, Blue, NoFrame, Keep, 22, 18, 79, 23);
    console::WriteLn("ALT Q - This Screen (HELP SCREEN)");
}

}  // namespace StatusLine
