#include "screen/ansi_terminal.h"

#include <array>

#include "platform/console/console.h"
#include "screen/ansi_bbs.h"

namespace AnsiTerminal {

uint8_t DefaultAttr = 0;

namespace {

// ESC and the character after it come before the parameter text. That second
// character is not examined: any character may stand where "[" usually does.
constexpr size_t IntroducerLength = 2;

// PC text colours.
constexpr uint8_t Black = 0;
constexpr uint8_t Blue = 1;
constexpr uint8_t Green = 2;
constexpr uint8_t Cyan = 3;
constexpr uint8_t Red = 4;
constexpr uint8_t Magenta = 5;
constexpr uint8_t Brown = 6;
constexpr uint8_t LightGrey = 7;
constexpr uint8_t Yellow = 14;
constexpr uint8_t White = 15;

// Colour codes of SGR.
constexpr uint8_t SgrReset = 0;
constexpr uint8_t SgrSlowBlink = 5;
constexpr uint8_t SgrRapidBlink = 6;
constexpr uint8_t SgrReverse = 7;
constexpr uint8_t SgrForegroundFirst = 30;
constexpr uint8_t SgrForegroundLast = 37;
constexpr uint8_t SgrBackgroundFirst = 40;
constexpr uint8_t SgrBackgroundLast = 47;
// Bold, faint, italic, conceal and the rest have no PC equivalent here.

// Indexed by code - 30 and code - 40: black, red, green, yellow, blue, magenta,
// cyan, white.
constexpr std::array<uint8_t, 8> ForegroundTable = {Black, Red, Green, Yellow, Blue, Magenta, Cyan, White};
constexpr std::array<uint8_t, 8> BackgroundTable = {Black, Red, Green, Brown, Blue, Magenta, Cyan, LightGrey};

// Reverse video flips both colours and keeps blink.
constexpr uint8_t ColourBits = console::ForegroundMask | console::BackgroundMask;

constexpr char ParamSeparator = ';';
constexpr char LeadingBlank = ' ';
constexpr int DecimalBase = 10;

constexpr Collected Swallowed{Verdict::Swallow, Kind{}, {}};

std::array<char, EscapeBufferSize> EscapeBuffer{};
uint8_t EscIndex = 0;
bool InEscape = false;
Emulation Chosen = Emulation::Classic;

// What the collector does with a character that may end a sequence. Every
// kind is listed, so one added without a decision here fails to compile.
enum class FinalUse { NotFinal, Execute, Ignore };

FinalUse UseOf(uint8_t ch) {
    switch (static_cast<Kind>(ch)) {
    case Kind::CUU:
    case Kind::CUD:
    case Kind::CUF:
    case Kind::CUB:
    case Kind::HVP:
    case Kind::CUP:
    case Kind::SM:
    case Kind::ED:
    case Kind::EL:
    case Kind::SGR:
        return FinalUse::Execute;
    // Consumed without effect: answering a status request would need the line.
    case Kind::RM:
    case Kind::DSR:
    case Kind::KeyReassign:
    case Kind::CPR:
    case Kind::SCOSC:
    case Kind::SCORC:
        return FinalUse::Ignore;
    }
    return FinalUse::NotFinal;
}

// The decimal number after any leading blanks, held in 8 bits; anything that
// is not a number counts as 0.
uint8_t ValueOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == LeadingBlank) ++i;
    uint8_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = static_cast<uint8_t>(value * DecimalBase + (text[i] - '0'));
    }
    return value;
}

// The count of a cursor movement: 1 when no parameter is given.
int CountOf(std::string_view p) { return p.empty() ? 1 : ValueOf(p); }

void MoveBy(int dx, int dy) {
    // The console ignores a target outside the window: the cursor stays.
    console::GotoXY(console::WhereX() + dx, console::WhereY() + dy);
}

// Row;column, the first number being the row. A missing or zero number is 1,
// so ESC[H homes and ESC[5H goes to the start of row 5.
void Position(std::string_view p) {
    const size_t separator = p.find(ParamSeparator);
    const uint8_t row = ValueOf(p.substr(0, separator));
    const uint8_t column = separator == std::string_view::npos ? 0 : ValueOf(p.substr(separator + 1));
    console::GotoXY(column == 0 ? 1 : column, row == 0 ? 1 : row);
}

void ColourCode(uint8_t code) {
    if (code == SgrReset) {
        console::SetTextAttr(DefaultAttr);
    } else if (code == SgrSlowBlink || code == SgrRapidBlink) {
        console::SetTextAttr(static_cast<uint8_t>(console::TextAttr() | console::BlinkBit));
    } else if (code == SgrReverse) {
        console::SetTextAttr(static_cast<uint8_t>(console::TextAttr() ^ ColourBits));
    } else if (code >= SgrForegroundFirst && code <= SgrForegroundLast) {
        console::TextColor(ForegroundTable[code - SgrForegroundFirst]);
    } else if (code >= SgrBackgroundFirst && code <= SgrBackgroundLast) {
        console::TextBackground(BackgroundTable[code - SgrBackgroundFirst]);
    }
}

// Codes left to right, each in effect before the next is read. An empty text
// is one code 0; a trailing separator adds none.
void SelectGraphicRendition(std::string_view p) {
    do {
        const size_t separator = p.find(ParamSeparator);
        if (separator == std::string_view::npos) {
            ColourCode(ValueOf(p));
            p = {};
        } else {
            ColourCode(ValueOf(p.substr(0, separator)));
            p.remove_prefix(separator + 1);
        }
    } while (!p.empty());
}

}  // namespace

void SetEmulation(Emulation emulation) { Chosen = emulation; }
Emulation CurrentEmulation() { return Chosen; }

void AnsiInit() {
    DefaultAttr = console::TextAttr();
    EscIndex = 0;
    InEscape = false;
    EscapeBuffer.fill(0);
    AnsiBbs::BbsInit(DefaultAttr);
}

Collected Collect(uint8_t ch) {
    // ESC starts a sequence from any state, dropping one being collected.
    if (ch == console::Esc) {
        EscIndex = 0;
        InEscape = true;
    }
    if (!InEscape) return {};

    EscapeBuffer[EscIndex] = static_cast<char>(ch);
    if (const FinalUse use = UseOf(ch); use != FinalUse::NotFinal) {
        // A final straight after ESC carries an empty parameter text.
        const size_t length = EscIndex < IntroducerLength ? 0 : EscIndex - IntroducerLength;
        EscIndex = 0;
        InEscape = false;
        // Parameters beyond their room make no sense cut short: drop it all.
        if (use == FinalUse::Ignore || length > ParamRoom) return Swallowed;
        return {Verdict::Execute, static_cast<Kind>(ch),
                std::string_view(EscapeBuffer.data() + IntroducerLength, length)};
    }
    if (EscIndex == EscapeBufferSize - 1) {
        // Open for a whole buffer without a final: not a sequence after all.
        // Give up on it quietly rather than let it swallow the text that follows.
        EscIndex = 0;
        InEscape = false;
        return Swallowed;
    }
    ++EscIndex;
    return Swallowed;
}

namespace {

// Everything but plain text: kept out of AnsiWrite, so the text that is nearly
// every character goes to the console with no frame of its own.
[[gnu::noinline]] void CollectAndAct(uint8_t ch) {
    const Collected collected = Collect(ch);
    switch (collected.verdict) {
    case Verdict::Show:
        console::Write(ch);
        break;
    case Verdict::Execute:
        AnsiExecute(collected.kind, collected.params);
        break;
    case Verdict::Swallow:
        break;
    }
}

}  // namespace

void AnsiWrite(uint8_t ch, bool fromLine) {
    if (Chosen == Emulation::Bbs) {
        AnsiBbs::BbsWrite(ch, fromLine);
        return;
    }
    // What Collect shows at once: a character outside a sequence, other than ESC.
    if (!InEscape && ch != console::Esc) {
        console::Write(ch);
        return;
    }
    CollectAndAct(ch);
}

void AnsiWriteText(uint8_t code) {
    if (Chosen == Emulation::Bbs) {
        AnsiBbs::BbsWriteText(code);
        return;
    }
    EscIndex = 0;
    InEscape = false;
    console::Write(code);
}

void AddedLineFeed() {
    if (Chosen == Emulation::Bbs) AnsiBbs::BbsNewLine();
    else console::WriteLn();
}

void BlankAtCursor() {
    if (Chosen == Emulation::Bbs) {
        AnsiBbs::BbsBlankAtCursor();
        return;
    }
    console::Write(console::Blank);
    console::Write(console::Bs);
}

void RestoreCursorShape() {
    if (Chosen == Emulation::Bbs) AnsiBbs::BbsRestoreCursorShape();
}

void AnsiExecute(Kind kind, std::string_view params) {
    const std::string_view p = params.substr(0, ParamsRead);
    switch (kind) {
    case Kind::CUU:
        MoveBy(0, -CountOf(p));
        break;
    case Kind::CUD:
        MoveBy(0, CountOf(p));
        break;
    case Kind::CUF:
        MoveBy(CountOf(p), 0);
        break;
    case Kind::CUB:
        MoveBy(-CountOf(p), 0);
        break;
    case Kind::HVP:
    case Kind::CUP:
        Position(p);
        break;
    case Kind::ED:
        console::ClrScr();
        break;
    case Kind::EL:
        console::ClrEol();
        break;
    case Kind::SGR:
        SelectGraphicRendition(p);
        break;
    default:
        // SM, and the kinds the collector consumes without effect.
        break;
    }
}

}  // namespace AnsiTerminal
