/*
 * Collects characters in a fixed memory buffer and moves them to a text file in blocks. Count ties
 * it together: it is the one-based next free position, so Count - 1 characters are held.
 * FlushCapture and SaveHeldTextQuietly both write through WriteHeld and set Count back to 1 when
 * that succeeds, so a failed write keeps the text. State is not looked at when a character is
 * stored; the caller decides whether to capture.
 */
#include "app/capture.h"

#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/files.h"
#include "screen/io_error.h"
#include "screen/window_kit.h"

namespace Capture {
namespace {

using WindowKit::Black;
using WindowKit::Blue;
using WindowKit::Red;
using WindowKit::LightGrey;
using WindowKit::Yellow;
using WindowKit::White;
using WindowKit::Clear;

constexpr std::string_view DefaultFileName = "Tesmor.Buf";
constexpr char Blank = ' ';
constexpr char HorizontalLine = static_cast<char>(196);
using console::Esc;

// The inner width of the menu window: columns 26 to 54 are 29 positions.
constexpr int MenuRuleLength = 29;
constexpr size_t ShortestFileName = 2;

constexpr std::string_view StateNames[] = {"Close", "Open ", "Pause"};

std::string_view StateName(uint8_t state) {
    // A value above Pause shows as Close, so it cannot index past the three names.
    return state <= Pause ? StateNames[state] : StateNames[Close];
}

void DrawMenu(const CaptureBuffer& capture) {
    WindowKit::SetWindow(White, Blue, Clear, 26, 10, 54, 19);
    WindowKit::CursorOff();
    console::TextColor(Yellow);
    console::WriteLn("     Capture Buffer Menu");
    WindowKit::WriteRepeated(HorizontalLine, MenuRuleLength, White);
    console::TextColor(Yellow);
    console::WriteLn("      O - Open Buffer ");
    console::WriteLn("      C - Close Buffer");
    console::WriteLn("      S - Set Filename");
    WindowKit::WriteRepeated(HorizontalLine, MenuRuleLength, White);
    console::TextColor(Yellow);
    console::Write(" Status  : ");
    console::TextColor(White);
    console::WriteLn(StateName(capture.State));
    console::TextColor(Yellow);
    console::Write(" Filename: ");
    console::TextColor(White);
    console::WriteLn(capture.FileName.view());
    WindowKit::WriteRepeated(HorizontalLine, MenuRuleLength, White);
    console::TextColor(LightGrey);
    console::Write("       ESC - To Exit");
}

void AskFileName(CaptureBuffer& capture) {
    const text::Text<12> remembered = capture.FileName;
    WindowKit::SetWindow(Black, White, Clear, 5, 22, 75, 22);
    console::Write(" Buffer Filename: ");
    console::Write(remembered.view());
    // The prompt takes 18 characters from column 5, so the input window starts at column 23, over
    // the remembered name.
    console::Window(23, 22, 75, 22);
    console::TextColor(Red);
    capture.FileName = console::ReadLine();
    // An entry of no or one character brings the old name back, so plain Enter keeps it.
    if (capture.FileName.size() < ShortestFileName) capture.FileName = remembered;
    WindowKit::SetWindow(Black, Black, Clear, 5, 22, 75, 22);
}

}  // namespace

void ResetCapture(CaptureBuffer& capture) {
    capture.State = Close;
    capture.FileName = DefaultFileName;
    capture.Count = 1;
    capture.Text.fill(Blank);
}

void CaptureChar(CaptureBuffer& capture, char character) {
    // Count 6657 means 6656 characters are held; they are written first, and the new one then goes
    // to Text[0].
    if (capture.Count > FlushThreshold) FlushCapture(capture);
    // A flush that failed closed the buffer and kept its text; the spare
    // positions above the threshold still take this character.
    if (capture.Count > CaptureSize) return;
    capture.Text[static_cast<size_t>(capture.Count - 1)] = character;
    ++capture.Count;
}

namespace {

uint16_t WriteHeld(const CaptureBuffer& capture) {
    return IoError::Checked([&] {
        dos::TextFile file;
        const bool exists = dos::FileExists(capture.FileName.view());
        dos::Assign(file, capture.FileName.view());
        // Append keeps the blocks written earlier; Rewrite would empty an existing file, so it
        // serves just to create one.
        if (exists) dos::Append(file);
        else dos::Rewrite(file);
        dos::WriteText(file, std::string_view(capture.Text.data(),
                                              static_cast<size_t>(capture.Count - 1)));
        dos::Close(file);
    });
}

}  // namespace

bool FlushCapture(CaptureBuffer& capture) {
    const uint16_t error = WriteHeld(capture);
    if (error != 0) {
        // The user chooses another name: the text stays and capturing stops.
        capture.State = Close;
        IoError::ShowIoError(capture.FileName.view(), error);
        return false;
    }
    // Text is not cleared: WriteHeld takes Count - 1 characters, so the old ones beyond that are
    // out of reach.
    capture.Count = 1;
    return true;
}

bool HoldsText(const CaptureBuffer& capture) { return capture.Count > 1; }

bool SaveHeldText(CaptureBuffer& capture) { return !HoldsText(capture) || FlushCapture(capture); }

bool SaveHeldTextQuietly(CaptureBuffer& capture) {
    if (!HoldsText(capture)) return true;
    // Unlike in FlushCapture, a failure here shows nothing and leaves State as it was.
    if (WriteHeld(capture) != 0) return false;
    capture.Count = 1;
    return true;
}

void CaptureMenu(CaptureBuffer& capture) {
    WindowKit::OpenWindow(White, Blue, WindowKit::SingleFrame, 25, 9, 55, 20);
    for (;;) {
        DrawMenu(capture);
        // Each code of an extended key counts as a key of its own, as in the
        // other menus.
        const uint8_t key = console::ReadKey();
        WindowKit::CursorOn();
        if (key == Esc) break;
        switch (key) {
        case 'O':
        case 'o':
            capture.State = Open;
            break;
        case 'C':
        case 'c':
            capture.State = Close;
            // The write runs even with nothing held, which still opens or creates the file. After
            // success the reset also brings back the default name; after a failure text and name
            // stay.
            if (FlushCapture(capture)) ResetCapture(capture);
            break;
        case 'S':
        case 's':
            AskFileName(capture);
            break;
        default:
            break;
        }
    }
    WindowKit::CloseWindow();
}

}  // namespace Capture
