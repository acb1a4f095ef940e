/*
 * Turns the scan code of an extended key into a command. DoCommand picks the case: toggles write
 * straight into the setup record, larger commands go to other modules or to the helpers here, and
 * quit and the cursor position travel back through references for the terminal loop to act on. A
 * flag set by the cases decides whether the status line is redrawn at the end. Confirmations share
 * ReadAnswer and IsYes, where anything but Y or y counts as no.
 */
#include "app/command_keys.h"

#include <string>

#include "app/macros.h"
#include "app/status_line.h"
#include "app/terminal_core.h"
#include "config/modem_setup.h"
#include "phonebook/phone_book.h"
#include "platform/console/console.h"
#include "platform/devices/keyboard.h"
#include "platform/dos/exec.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "screen/window_kit.h"
#include "serial/async_port.h"
#include "transfer/transfer_commands.h"
#include "utils/dir_listing.h"
#include "utils/text_reader.h"
#include "utils/usage_monitor.h"

namespace CommandKeys {
namespace {

using WindowKit::Black;
using WindowKit::Blue;
using WindowKit::LightCyan;
using WindowKit::Yellow;
using WindowKit::White;
using WindowKit::Clear;
using WindowKit::Keep;
using WindowKit::NoFrame;
using WindowKit::SingleFrame;

using console::Bel;
using console::Cr;
constexpr char ExtendedKey = 0;

using console::LastColumn;
using WindowKit::TerminalLastRow;
constexpr int ScreenLastRow = console::LastRow;

// Milliseconds: the port stays shut for two seconds, then one second passes after the reopening
// and one more after the hang-up command.
constexpr uint16_t HangUpDropMs = 2000;
constexpr uint16_t HangUpSettleMs = 1000;
constexpr uint16_t HangUpCommandMs = 1000;
constexpr int16_t AfterHangUpX = 1;
constexpr int16_t AfterHangUpY = 6;
// ATH with a carriage return is the Hayes command to hang up.
constexpr uint8_t HangUpCommand[] = {'A', 'T', 'H', Cr};

constexpr const char* CommandInterpreterVariable = "COMSPEC";

bool IsYes(uint8_t key) { return key == 'Y' || key == 'y'; }

// One key of a confirmation. An extended key is taken whole, so its second
// code cannot reach the terminal as a typed character.
uint8_t ReadAnswer() {
    const uint8_t key = console::ReadKey();
    if (key == ExtendedKey) console::ReadKey();
    return key;
}

void ConfirmExit(uint8_t& quit) {
    WindowKit::OpenWindow(White, Blue, SingleFrame, 25, 10, 55, 12);
    console::TextColor(Yellow);
    console::Write(" Exit - Are you sure (Y,N)? ");
    const uint8_t key = ReadAnswer();
    WindowKit::CloseWindow();
    // Any other answer leaves quit untouched; the terminal loop ends once it is 1.
    if (IsYes(key)) quit = 1;
}

// True when the line was hung up (and opened again).
bool HangUp(int16_t& savedX, int16_t& savedY, Setup::SetupRecord& setup,
            Capture::CaptureBuffer& capture) {
    WindowKit::OpenWindow(White, Blue, SingleFrame, 23, 10, 57, 12);
    console::TextColor(Yellow);
    console::Write(" HANG UP - Are you sure (Y,N)? ");
    const uint8_t key = ReadAnswer();
    WindowKit::CloseWindow();
    // Nothing has been done to the line yet, and false spares the status line a redraw.
    if (!IsYes(key)) {
        WindowKit::CursorOn();
        return false;
    }

    WindowKit::CursorOff();
    // Drawn, not opened, so no CloseWindow is owed; a successful reopening clears the terminal
    // area and the box with it.
    WindowKit::DrawWindow(White, Blue, SingleFrame, Clear, 23, 10, 57, 12);
    console::TextColor(Yellow);
    console::Write("   ******* Hanging Up *******");
    console::Write(Bel);

    // The end of the run passes false here to keep DTR; true lets it drop, which asks the modem to
    // hang up.
    AsyncPort::ClosePort(true);
    AsyncPort::ShutdownPort();
    machine::Delay(HangUpDropMs);
    // The opening writes its answer at the cursor: in the one-row box a
    // "Cannot open serial port." would scroll out of sight at once.
    WindowKit::SetWindow(White, Black, Keep, 1, 1, LastColumn, TerminalLastRow);
    TerminalCore::OpenSerialPort(setup, capture);
    machine::Delay(HangUpSettleMs);

    if (!AsyncPort::CarrierDetect()) {
        for (uint8_t b : HangUpCommand) AsyncPort::SendDirect(b);
        machine::Delay(HangUpCommandMs);
        // The terminal moves its cursor to this position after the command, in place of the one
        // saved when the key arrived.
        savedX = AfterHangUpX;
        savedY = AfterHangUpY;
    }
    WindowKit::CursorOn();
    return true;
}

void Help() {
    WindowKit::CursorOff();
    WindowKit::OpenWindow(White, Blue, SingleFrame, 1, 1, 80, 23);
    StatusLine::ShowHelp();
    WindowKit::DrawWindow(White, Blue, NoFrame, Keep, 22, 18, 79, 24);
    console::WriteLn("ALT Q - This Screen (HELP SCREEN)");
    WindowKit::SetWindow(LightCyan, Blue, Keep, 28, 21, 79, 24);
    UsageMonitor::ReportUsage();
    // The key that leaves is left waiting: the terminal handles it next.
    while (!console::KeyPressed()) {
    }
    WindowKit::CloseWindow();
    WindowKit::CursorOn();
}

void TogglePause(Capture::CaptureBuffer& capture) {
    if (capture.State == Capture::Open) {
        // State changes before the flush because a failed flush sets it to Close; set afterwards,
        // Pause would hide that capturing stopped.
        capture.State = Capture::Pause;
        Capture::FlushCapture(capture);
    } else {
        // A closed buffer takes this path too, so the key opens it as well as resuming a paused
        // one.
        capture.State = Capture::Open;
    }
}

}  // namespace

void DoCommand(uint8_t scan, int16_t& savedX, int16_t& savedY, Setup::SetupRecord& setup,
               Capture::CaptureBuffer& capture, uint8_t& quit) {
    // A case that leaves this true gets the status line redrawn, as the toggles need for their new
    // value to show.
    bool showStatus = true;
    switch (scan) {
    case keyboard::scan::Alt('X'):
        ConfirmExit(quit);
        showStatus = false;
        break;
    case keyboard::scan::Alt('O'):
        ModemSetup::ModemSetupMenu(setup, capture);
        break;
    case keyboard::scan::Alt('F'):
        TextReader::ShowTextFile();
        break;
    case keyboard::scan::Alt('V'):
        DirectoryListing::ListDirectory(White, Yellow, Blue, SingleFrame);
        showStatus = false;
        break;
    case keyboard::scan::Alt('W'):
        WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, TerminalLastRow);
        // Without this the cursor would return to its old place on the cleared screen.
        savedX = 1;
        savedY = 1;
        showStatus = false;
        break;
    case keyboard::scan::Alt('E'):
        setup.Echo = flag::Toggle(setup.Echo);
        break;
    case keyboard::scan::Alt('Z'):
        DosShell();
        showStatus = false;
        break;
    case keyboard::scan::Alt('U'):
        Capture::CaptureMenu(capture);
        break;
    case keyboard::scan::Alt('L'):
        setup.LineFeed = flag::Toggle(setup.LineFeed);
        break;
    case keyboard::scan::Alt('H'):
        // The opening again closed the capture buffer; the status line must
        // not go on showing it open.
        showStatus = HangUp(savedX, savedY, setup, capture);
        break;
    case keyboard::scan::Alt('C'):
        setup.Chat = flag::Toggle(setup.Chat);
        break;
    case keyboard::scan::Alt('M'):
        setup.Mute = flag::Toggle(setup.Mute);
        break;
    case keyboard::scan::Alt('B'):
        setup.DelBackspace = flag::Toggle(setup.DelBackspace);
        break;
    case keyboard::scan::Alt('P'):
        TogglePause(capture);
        break;
    case keyboard::scan::Alt('Q'):
        Help();
        showStatus = false;
        break;
    case keyboard::scan::Alt('D'):
        PhoneBook::ShowPhoneBook(savedX, savedY, setup);
        showStatus = false;
        break;
    case keyboard::scan::Alt('K'):
        Macros::DefineMacros(setup);
        showStatus = false;
        break;
    case keyboard::scan::Alt('S'):
        Transfer::UploadFile(setup);
        break;
    case keyboard::scan::Alt('R'):
        Transfer::DownloadFiles(setup);
        break;
    default:
        showStatus = false;
        break;
    }
    if (showStatus) StatusLine::ShowStatusLine(setup, capture);
}

void DosShell() {
    // The full-screen window is opened so that CloseWindow can bring the terminal screen back
    // after the shell has written over it.
    WindowKit::OpenWindow(White, Blue, NoFrame, 1, 1, LastColumn, ScreenLastRow);
    WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, ScreenLastRow);
    console::WriteLn("Type EXIT to return to Tesmor.");
    // Called in a pair around Exec: the first call gives the child program the interrupt vectors
    // the runtime had replaced, the second takes them back.
    runtime::SwapVectors();
    const std::string interpreter = dos::GetEnv(CommandInterpreterVariable);
    // With COMSPEC unset or empty nothing runs and the terminal returns at once.
    if (!interpreter.empty()) dos::Exec(interpreter, "");
    runtime::SwapVectors();
    WindowKit::CloseWindow();
}

}  // namespace CommandKeys
