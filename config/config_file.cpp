#include "config/config_file.h"

#include <cstdint>
#include <string>

#include "config/file_save.h"
#include "config/setup_screen.h"
#include "platform/console/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "screen/window_kit.h"
#include "utils/text.h"

namespace ConfigFile {
namespace {

using namespace SetupScreen;

constexpr int MessageLeft = 10, MessageRight = 70, MessageRow = 21;
constexpr int MenuLeft = 3, MenuTop = 3, MenuRight = 77, MenuBottom = 21;
constexpr std::string_view SavingText = "                Saving Config File...";
constexpr uint16_t MessagePauseMs = 3000;

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char CtrlZ = 26;  // the end of a DOS text file

bool EndsALine(char c) { return c == Cr || c == Lf || c == CtrlZ; }

// The one place that says which field is on which line: saving and loading
// both walk the record through it, so the two cannot disagree.
template <typename Io>
void EachField(Setup::SetupRecord& s, Io& io) {
    io.Number(s.ComPort);
    io.Number(s.BaudRate);
    io.Character(s.Parity);
    io.Number(s.DataBits);
    io.Number(s.StopBits);
    io.Number(s.Echo);
    io.Number(s.LineFeed);
    io.Number(s.Chat);
    io.Number(s.Mute);
    io.Number(s.RxBufferSize);
    io.Number(s.TxBufferSize);
    io.Character(s.XonXoff);
    io.Character(s.HardWired);
    io.Character(s.CtsRts);
    io.Character(s.DsrDtr);
    io.Text(s.ComAddressText);
    io.Number(s.ComAddress);
    io.Number(s.ComIrq);
    io.Number(s.ComVector);
    io.Number(s.DirectWrite);
    io.Number(s.LineErrorReport);
    io.Number(s.HideStatusBar);
    for (Setup::ProtocolEntry& protocol : s.Protocols) {
        io.Text(protocol.Name);
        io.Text(protocol.UpPath);
        io.Text(protocol.DownPath);
        io.Number(protocol.Installed);
    }
    io.Text(s.FilesPath);
    for (Setup::PhoneEntry& entry : s.PhoneBook) {
        io.Text(entry.Name);
        io.Text(entry.Number);
    }
}

// Writes every line with CR LF; a failure stays pending (the first one is kept).
struct LineWriter {
    dos::TextFile& file;

    template <typename T>
    void Number(T value) {
        dos::WriteInt(file, static_cast<int32_t>(value));  // an unsigned word stays 0..65535
        dos::WriteLn(file);
    }
    // A byte that ends or cuts a text line (Enter at a Y/N item stores CR)
    // would shift every later line or hide them from the reader: it is
    // written as an empty line, which loads as CR, a no as it was.
    void Character(char c) {
        if (!EndsALine(c)) dos::WriteChar(file, c);
        dos::WriteLn(file);
    }
    template <size_t N>
    void Text(const text::Text<N>& value) {
        dos::WriteLn(file, value.view());
    }
};

// Reads a value, then skips the rest of its line. Any I/O error (106 for text
// where a number belongs) ends the program, whatever the caller's I/O checking.
struct LineReader {
    dos::TextFile& file;

    void Check() {
        const uint16_t error = runtime::IoResult();
        if (error != dos::ErrorNone) runtime::RunError(error);
    }
    template <typename T>
    void Number(T& value) {
        const int32_t read = dos::ReadInt(file);
        Check();
        value = static_cast<T>(read);  // keeps the low 16 (a flag: 8) bits
        Skip();
    }
    void Character(char& c) {
        c = dos::ReadChar(file);
        Check();
        Skip();
    }
    template <size_t N>
    void Text(text::Text<N>& value) {
        std::string read;
        dos::ReadLine(file, read, N);
        Check();
        value = read;
    }
    void Skip() {
        dos::ReadLn(file);
        Check();
    }
};

// Makes FilesPath the current drive and directory; an empty one changes nothing.
void EnterFilesPath(const Setup::SetupRecord& setup) {
    const uint16_t error = FileSave::EnterDirectory(setup.FilesPath);
    if (error != dos::ErrorNone) runtime::RunError(error);
}

void WriteConfigFile(Setup::SetupRecord& setup) {
    const uint16_t error =
        FileSave::WriteReplacing(ConfigFileName, NewConfigFileName, [&](dos::TextFile& file) {
            LineWriter writer{file};
            EachField(setup, writer);
        });
    if (error != dos::ErrorNone) runtime::RunError(error);
}

}  // namespace

void SaveConfig(Setup::SetupRecord& setup) {
    WindowKit::SetWindow(LightCyan + Blink, Blue, WindowKit::Clear, MessageLeft, MessageRow,
                         MessageRight, MessageRow);
    console::Write(SavingText);
    EnterFilesPath(setup);
    WriteConfigFile(setup);
    machine::Delay(MessagePauseMs);
    console::WriteLn();
    console::Window(MenuLeft, MenuTop, MenuRight, MenuBottom);
}

void LoadConfig(Setup::SetupRecord& setup) {
    runtime::IoCheckOff checkOff;
    runtime::IoResult();
    dos::TextFile file;
    dos::Assign(file, ConfigFileName);
    dos::Reset(file);
    if (runtime::IoResult() != dos::ErrorNone) return;
    LineReader reader{file};
    EachField(setup, reader);
    dos::Close(file);
    runtime::IoResult();
    console::SetDirectVideo(setup.DirectWrite == 1);
}

}  // namespace ConfigFile
