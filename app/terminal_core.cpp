#include "app/terminal_core.h"

#include <algorithm>
#include <string_view>

#include "app/bbs_replies.h"
#include "app/command_keys.h"
#include "app/macros.h"
#include "app/status_line.h"
#include "config/config_file.h"
#include "config/modem_setup.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "screen/ansi_bbs.h"
#include "screen/ansi_terminal.h"
#include "screen/line_charset.h"
#include "screen/window_kit.h"
#include "serial/async_port.h"
#include "utils/usage_monitor.h"
#include "platform/ascii.h"

namespace TerminalCore {

dos::TextFile PrinterChannel;

namespace {

using WindowKit::Black;
using WindowKit::Yellow;
using WindowKit::White;
using WindowKit::Clear;
using WindowKit::Keep;

using ascii::Nul;
using console::Bel;
using console::Bs;
constexpr uint8_t Tab = ascii::Ht;
constexpr uint8_t FormFeed = ascii::Ff;
using console::Cr;
// DisplayChar hands anything above CR straight to the emulation.
static_assert(Tab < Cr && FormFeed < Cr && Bs < Cr);
using ascii::Del;
constexpr char ExtendedKey = 0;

using console::LastColumn;
using WindowKit::TerminalLastRow;
constexpr int ScreenLastRow = console::LastRow;
constexpr int StartColumn = 1;
constexpr int StartRow = 3;

ReadyHook readyHook_ = nullptr;

// Tells whoever listens (the ZMODEM auto-start) whether the terminal loop waits
// for work, so a far end's transfer start is typed for the user only then.
void SetReady(bool ready) {
    if (readyHook_ != nullptr) readyHook_(ready);
}

constexpr uint16_t ConfigMissingPauseMs = 2000;
constexpr int16_t FirstAddressedPort = 3;  // COM3 and COM4 may sit elsewhere

constexpr std::string_view ConfigFileName = "Tesmor.CFG";
constexpr std::string_view PrinterName = "LPT1";
constexpr std::string_view CannotOpenText = "Cannot open serial port.";
constexpr uint16_t ExitNoLine = 1;  // the run ended because the line never opened
constexpr std::string_view TabBlanks = "     ";
constexpr std::string_view HexDigits = "0123456789ABCDEF";
constexpr int NibbleBits = 4;
constexpr uint8_t NibbleMask = 0x0F;

// The exit path's view of the run: the capture buffer of the main procedure,
// and the exit procedure that was in force before ours.
Capture::CaptureBuffer* RunCapture = nullptr;
runtime::ExitProcedure PreviousExitProc = nullptr;

// A UTF-8 character under way from the line.
LineCharset::Decoder LineDecoder;

bool DecodingUtf8() { return LineCharset::CurrentCharset() == LineCharset::Charset::Utf8; }

// Runs at every end of the run, also after a run-time error: the port is closed
// with DTR kept, text still held in the capture buffer reaches its file and
// the printer channel gives up what it holds.
void EndOfRun() {
    runtime::SetExitProc(PreviousExitProc);
    AsyncPort::ClosePort(false);
    // The run is ending already: a file that cannot be written changes
    // nothing more.
    runtime::IoCheckOff unchecked;
    if (RunCapture != nullptr) Capture::SaveHeldTextQuietly(*RunCapture);
    if (PrinterChannel.core.state != dos::FileState::Unassigned &&
        PrinterChannel.core.state != dos::FileState::Closed) {
        dos::Close(PrinterChannel);
    }
    runtime::IoResult();
}

void InstallEndOfRun(Capture::CaptureBuffer& capture) {
    RunCapture = &capture;
    if (runtime::ExitProc() == EndOfRun) return;
    PreviousExitProc = runtime::ExitProc();
    runtime::SetExitProc(EndOfRun);
}

// A key in the BIOS keyboard buffer. Unlike console::KeyPressed this is no idle
// poll, so a loop watching the timer tick is never put to sleep past it.
bool KeyWaiting() {
    return machine::PeekW(machine::BiosDataSegment, machine::BdaKeyHead) !=
           machine::PeekW(machine::BiosDataSegment, machine::BdaKeyTail);
}

bool IsYesNo(uint8_t key) { return key == 'Y' || key == 'y' || key == 'N' || key == 'n'; }

// The start-up answer; extended keys are ignored whole.
uint8_t ReadYesNo() {
    for (;;) {
        const uint8_t key = console::ReadKey();
        if (key == ExtendedKey) {
            console::ReadKey();
            continue;
        }
        if (IsYesNo(key)) return key;
    }
}

std::string_view HexByte(uint8_t value, char (&digits)[2]) {
    digits[0] = HexDigits[value >> NibbleBits];
    digits[1] = HexDigits[value & NibbleMask];
    return std::string_view(digits, 2);
}

void RestoreOutputRegion(const Setup::SetupRecord& setup) {
    const int lastRow = setup.HideStatusBar == 0 ? TerminalLastRow : ScreenLastRow;
    WindowKit::SetWindow(White, Black, Keep, 1, 1, LastColumn, lastRow);
}

void SendTyped(uint8_t key) {
    if (!DecodingUtf8()) {
        AsyncPort::SendDirect(key);
        return;
    }
    const LineCharset::Encoded encoded = LineCharset::Encode(key);
    for (uint8_t i = 0; i < encoded.count; ++i) AsyncPort::SendDirect(encoded.bytes[i]);
}

// A character decoded from the line: text, whatever its code.
void DisplayText(uint8_t code, const Setup::SetupRecord& setup) {
    if (setup.Chat == 0) {
        AnsiTerminal::AnsiWriteText(code);
    } else {
        console::TextColor(Yellow);
        console::Write(code);
    }
}

// A code from the line as it stands: a control or a character of the code page.
inline void ShowCode(uint8_t code, Setup::SetupRecord& setup) {
    if (code == Bel) {
        if (setup.Mute != 0) console::Write("<BEL>");
        else DisplayChar(Bel, setup, false);
    } else if (code != Nul) {
        DisplayChar(code, setup, false);
    }
}

void ShowReceived(LineCharset::Unit unit, Setup::SetupRecord& setup) {
    if (unit.text) DisplayText(unit.code, setup);
    else ShowCode(unit.code, setup);
}

void Show(const LineCharset::Decoded& decoded, Setup::SetupRecord& setup) {
    for (uint8_t i = 0; i < decoded.count; ++i) ShowReceived(decoded.units[i], setup);
}

void HandleKey(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture, uint8_t& quit) {
    const uint8_t key = console::ReadKey();
    if (key != ExtendedKey) {
        SendTyped(setup.DelBackspace == 1 && key == Bs ? Del : key);
        if (setup.Echo == 1) DisplayChar(key, setup, true);
        return;
    }
    const uint8_t scan = console::ReadKey();
    const bool macro = IsMacroKey(scan);
    // A command may give the line to a transfer or open it anew: a character
    // under way is cut short there, not joined to what comes after.
    if (!macro) Show(LineCharset::Flush(LineDecoder), setup);
    int16_t savedX = static_cast<int16_t>(console::WhereX());
    int16_t savedY = static_cast<int16_t>(console::WhereY());
    SetReady(false);
    BbsReplies::Forget();  // the command may take the line over
    if (macro) Macros::PlayMacro(setup, scan);
    else CommandKeys::DoCommand(scan, savedX, savedY, setup, capture, quit);
    SetReady(quit != 1);
    RestoreOutputRegion(setup);
    console::GotoXY(savedX, savedY);
    AnsiTerminal::RestoreCursorShape();
}

void HandleReceived(uint8_t b, Setup::SetupRecord& setup, Capture::CaptureBuffer& capture) {
    // Capture keeps the line's own bytes, whatever the screen makes of them.
    if (b != Nul && b != Bel && capture.State == Capture::Open && setup.Echo == 0) {
        Capture::CaptureChar(capture, static_cast<char>(b));
        // A flush that failed closed the buffer: the status line says so.
        if (capture.State != Capture::Open) {
            const int x = console::WhereX();
            const int y = console::WhereY();
            const uint8_t attribute = console::TextAttr();
            StatusLine::ShowStatusLine(setup, capture);
            RestoreOutputRegion(setup);
            console::SetTextAttr(attribute);
            console::GotoXY(x, y);
        }
    }
    if (DecodingUtf8()) Show(LineCharset::Decode(LineDecoder, b), setup);
    else ShowCode(b, setup);
}

}  // namespace

void SetReadyHook(ReadyHook hook) { readyHook_ = hook; }

bool IsMacroKey(uint8_t scan) {
    return std::find(std::begin(MacroKeys), std::end(MacroKeys), scan) != std::end(MacroKeys);
}

void StartUp(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture) {
    // The setup menu opens the port and draws the status line through the
    // terminal, which it may not call, and its X opens the macro definitions
    // the same way.
    ModemSetup::SetOpenPortHook(OpenSerialPort);
    ModemSetup::SetStatusLineHook(StatusLine::ShowStatusLine);
    // The ANSI-BBS emulation answers status requests down the line, never
    // more than the line can carry.
    AnsiBbs::SetReplySink(BbsReplies::Offer);
    ModemSetup::SetDefineMacrosHook(Macros::DefineMacros);
    console::SetDirectVideo(false);
    Setup::SetDefaults(setup);
    WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, ScreenLastRow);
    console::WriteLn();
    console::Write("                    Tesmor  v1.0");
    console::WriteLn();
    console::WriteLn();
    console::Write("Load Config File (Y,N) ");
    // The driver's delay calibration takes one to two timer ticks: measured
    // while the prompt waits, the first wait that counts periods finds it done.
    // An answer before the tick it waits for begins stops it: that first wait
    // measures then.
    if (!KeyWaiting() && !AsyncPort::DelayCalibrated()) AsyncPort::CalibrateDelayUnless(KeyWaiting);
    const uint8_t answer = ReadYesNo();
    console::WriteLn();

    if (answer == 'Y' || answer == 'y') {
        if (!dos::FileExists(ConfigFileName)) {
            console::Write(Bel);
            console::Write("Config File NOT Found!");
            console::Write(Bel);
            console::WriteLn();
            machine::Delay(ConfigMissingPauseMs);
            ModemSetup::ModemSetupMenu(setup, capture);
            return;
        }
        console::Write("Loading Load Setup");
        ConfigFile::LoadConfig(setup);
        console::SetDirectVideo(setup.DirectWrite == 1);
        return;
    }
    ModemSetup::ModemSetupMenu(setup, capture);
}

bool OpenSerialPort(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture) {
    // What the far end sent and the terminal has not shown yet survives the
    // reopening when the line stays the same (leaving the setup menu, the
    // start-up's second opening); another port or speed starts empty.
    const AsyncPort::UnreadBytes unread = AsyncPort::TakeUnread();
    if (AsyncPort::PortOpen || AsyncPort::RingsHeld()) AsyncPort::ShutdownPort();
    BbsReplies::Forget();

    AsyncPort::CtsRtsFlow = Setup::IsYes(setup.CtsRts);
    AsyncPort::DsrDtrFlow = Setup::IsYes(setup.DsrDtr);
    AsyncPort::XonXoffFlow = Setup::IsYes(setup.XonXoff);
    AsyncPort::IgnoreCarrier = Setup::IsYes(setup.HardWired);
    AsyncPort::BreakLength = AsyncPort::DefaultBreakLength;

    AsyncPort::InitBuffers(setup.RxBufferSize, setup.TxBufferSize, 0, 0, 0);
    if (setup.ComPort >= FirstAddressedPort) {
        AsyncPort::SetPortAddress(setup.ComPort, setup.ComAddress, setup.ComIrq, setup.ComVector);
    }
    const bool opened = AsyncPort::OpenPort(setup.ComPort, setup.BaudRate, setup.Parity,
                                            setup.DataBits, setup.StopBits);
    if (opened) AsyncPort::PutBackUnread(unread);
    if (opened) {
        WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, TerminalLastRow);
        console::WriteLn("Tesmor Terminal ready.");
    } else {
        console::WriteLn(CannotOpenText);
    }

    uint8_t errors = 0;
    if (setup.LineErrorReport == 1 && AsyncPort::GetLineErrors(errors)) {
        char digits[2];
        console::WriteLn();
        console::Write("Line error = <");
        console::Write(HexByte(errors, digits));
        console::WriteLn(">");
    }

    // Text captured before this opening goes to its file first; the reset
    // would otherwise throw it away. When it cannot be written it stays held
    // in the closed buffer, under its name, for the user to save elsewhere.
    if (Capture::SaveHeldText(capture)) Capture::ResetCapture(capture);
    return opened;
}

void TerminalLoop(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture) {
    StatusLine::ShowStatusLine(setup, capture);
    console::GotoXY(StartColumn, StartRow);
    uint8_t quit = 0;
    LineDecoder = LineCharset::Decoder{};
    SetReady(true);
    do {
        if (console::KeyPressed()) HandleKey(setup, capture, quit);
        uint8_t b = 0;
        if (AsyncPort::ReadByte(b)) HandleReceived(b, setup, capture);
        BbsReplies::Pump();
    } while (quit != 1);
    SetReady(false);
}

namespace {

// DisplayChar for everything but text to the emulation, out of line so that
// text, nearly every character, goes on with no frame of its own here.
[[gnu::noinline]] void DisplayWithRules(uint8_t character, Setup::SetupRecord& setup, bool typed) {
    // ANSI-BBS keeps tab stops of its own.
    const bool tabStops = AnsiTerminal::CurrentEmulation() == AnsiTerminal::Emulation::Bbs && setup.Chat == 0;
    if (character == Tab && !tabStops) {
        console::Write(TabBlanks);
        return;
    }
    if (setup.Chat == 0) {
        AnsiTerminal::AnsiWrite(character, !typed);
    } else {
        console::TextColor(typed ? White : Yellow);
        console::Write(character);
    }
    // Outside chat both follow the emulation, as its own line feeds do.
    if (character == Cr && setup.LineFeed == 1) {
        if (setup.Chat == 0) AnsiTerminal::AddedLineFeed();
        else console::WriteLn();
    }
    if (character == FormFeed) {
        WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, TerminalLastRow);
    }
    if (character == Bs) {
        if (setup.Chat == 0) {
            AnsiTerminal::BlankAtCursor();
        } else {
            console::Write(' ');
            console::Write(Bs);
        }
    }
}

}  // namespace

void DisplayChar(uint8_t character, Setup::SetupRecord& setup, bool typed) {
    // Above CR no character has a rule of its own here: the emulation takes it.
    if (character > Cr && setup.Chat == 0) {
        AnsiTerminal::AnsiWrite(character, !typed);
        return;
    }
    DisplayWithRules(character, setup, typed);
}

void CloseSerialPort() {
    AsyncPort::ClosePort(false);
    AsyncPort::ShutdownPort();
}

bool MainProcedure() {
    // Static storage: after a run-time error has unwound the stack, the exit
    // path still finds the capture text that was held.
    static Setup::SetupRecord setup;
    static Capture::CaptureBuffer capture;
    Capture::ResetCapture(capture);
    InstallEndOfRun(capture);

    StartUp(setup, capture);
    const bool opened = OpenSerialPort(setup, capture);
    if (opened) {
        TerminalLoop(setup, capture);
        CloseSerialPort();
    }
    Capture::SaveHeldText(capture);
    WindowKit::SetWindow(White, Black, Clear, 1, 1, LastColumn, ScreenLastRow);
    // The clear would wipe the reason the run ends at once: it stays on the
    // screen left behind, above the usage report.
    if (!opened) console::WriteLn(CannotOpenText);
    return opened;
}

void MainBlock() {
    runtime::MarkStackBase();
    console::Init();
    AsyncPort::AsyncInit();
    AnsiTerminal::AnsiInit();
    UsageMonitor::InitUsageMonitor();
    dos::Assign(PrinterChannel, PrinterName);
    dos::Rewrite(PrinterChannel);
    dos::SetRawMode(PrinterChannel);
    const bool opened = MainProcedure();
    UsageMonitor::ReportUsageAtEnd();
    if (!opened) runtime::Halt(ExitNoLine);  // a run that never had a line is no success
}

}  // namespace TerminalCore
