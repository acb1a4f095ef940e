#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <memory>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/devices/keyboard.h"
#include "platform/host/cell_style.h"
#include "platform/host/keys.h"
#include "platform/host/line_title.h"
#include "platform/host/restore.h"
#include "platform/host/scrollback.h"
#include "platform/host/screen_writer.h"
#include "platform/machine/machine.h"

// curses last: its macros (erase, clear, timeout ...) would rewrite names in other headers.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace host {
namespace {

using cell_style::CellLook;
using cell_style::ColorDepth;
using cell_style::ColorsOfPair;
using cell_style::CursorVisibility;
using cell_style::LookOf;
using cell_style::PairColors;
using cell_style::PairCount;
using cell_style::PcColors;
using machine::Nanos;
using machine::ScreenColumns;
using machine::ScreenRows;

// The screen is drawn at most once a machine frame: the host clock's batches of
// device events fall on the same wakes, so what arrived is drawn within a frame.
Nanos NextFrameAfter(Nanos drawn) { return machine::FrameStart(drawn) + machine::Frame; }
// A program that does not sleep is drawn this far into a frame; one that sleeps
// is drawn at its first sleep, after the frame's line data has come in.
constexpr Nanos BusyDrawDelay = machine::Frame / 4;
// A drawing time in the frame before the current one: the next drawing is not
// held. (Now() - Frame would fall in frame 0 during the first frame.)
Nanos DrawnInTheLastFrame() { return machine::FrameStart(machine::Now()) - machine::Frame; }
// How long curses waits after ESC for the rest of a key's sequence.
constexpr int EscDelayMs = 25;
// Keys taken per wake-up, so a huge paste does not hold the machine up.
constexpr int MaxKeysPerRead = 4096;
constexpr int CursesFunctionKeys = 63;  // KEY_F(1) .. KEY_F(63)
constexpr char32_t Space = U' ';
constexpr char32_t AsciiEnd = 0x80;
constexpr wchar_t Unshowable = L'?';
constexpr uint8_t Blank = ' ';
constexpr uint8_t MessageAttribute = 0x07;  // light grey on black

// The shapes of the code page's shades, box and block characters, for a
// terminal whose locale cannot show them: curses then draws them with the
// terminal's own line-drawing set.
enum class Shape : uint8_t {
    Shade, Vertical, Horizontal, UpperLeft, UpperRight, LowerLeft, LowerRight,
    LeftTee, RightTee, TopTee, BottomTee, Cross, Block,
};
constexpr unsigned ShapesFirst = 0xB0;
constexpr Shape Shapes[] = {
    // B0 - BF: shades, then boxes opening to the left
    Shape::Shade, Shape::Shade, Shape::Shade, Shape::Vertical, Shape::RightTee, Shape::RightTee,
    Shape::RightTee, Shape::UpperRight, Shape::UpperRight, Shape::RightTee, Shape::Vertical,
    Shape::UpperRight, Shape::LowerRight, Shape::LowerRight, Shape::LowerRight, Shape::UpperRight,
    // C0 - CF
    Shape::LowerLeft, Shape::BottomTee, Shape::TopTee, Shape::LeftTee, Shape::Horizontal, Shape::Cross,
    Shape::LeftTee, Shape::LeftTee, Shape::LowerLeft, Shape::UpperLeft, Shape::BottomTee, Shape::TopTee,
    Shape::LeftTee, Shape::Horizontal, Shape::Cross, Shape::BottomTee,
    // D0 - DF: the last boxes, then the blocks
    Shape::BottomTee, Shape::TopTee, Shape::TopTee, Shape::LowerLeft, Shape::LowerLeft, Shape::UpperLeft,
    Shape::UpperLeft, Shape::Cross, Shape::Cross, Shape::LowerRight, Shape::UpperLeft, Shape::Block,
    Shape::Block, Shape::Block, Shape::Block, Shape::Block,
};
constexpr unsigned ShapesEnd = ShapesFirst + std::size(Shapes);
static_assert(ShapesEnd == 0xE0, "one shape for each code from B0 to DF");

// ---- State ---------------------------------------------------------------------

SCREEN* screen_ = nullptr;
bool active_ = false;
bool suspended_ = false;
bool tooSmall_ = false;
bool inputGone_ = false;
// Readiness without a key in a row: the input is at its end.
int emptyReads_ = 0;
constexpr int EmptyReadsAtEnd = 3;
ColorDepth depth_ = ColorDepth::None;
KeyDecoder decoder_;
struct Glyph {
    wchar_t wide;
    chtype lineDrawing;  // instead of `wide` when not 0
    std::string text;    // what is written for it
    bool alternate = false;
    bool blank = false;  // `text` is a space
};
std::array<Glyph, 256> glyphs_{};  // what each code is drawn as on this terminal

screen_writer::Writer writer_;
uint16_t shadowSegment_ = 0;
bool monochrome_ = false;
int shownCursorX_ = -1;
int shownCursorY_ = -1;
int shownVisibility_ = -1;

Nanos lastDraw_ = 0;
bool deferred_ = false;  // changes wait for the next refresh slot

int resizePipe_[2] = {-1, -1};
struct sigaction previousWinch_ {};
bool atExitRegistered_ = false;

// ---- Glyphs ------------------------------------------------------------------------

chtype LineDrawing(Shape shape) {
    switch (shape) {
    case Shape::Shade: return ACS_CKBOARD;
    case Shape::Vertical: return ACS_VLINE;
    case Shape::Horizontal: return ACS_HLINE;
    case Shape::UpperLeft: return ACS_ULCORNER;
    case Shape::UpperRight: return ACS_URCORNER;
    case Shape::LowerLeft: return ACS_LLCORNER;
    case Shape::LowerRight: return ACS_LRCORNER;
    case Shape::LeftTee: return ACS_LTEE;
    case Shape::RightTee: return ACS_RTEE;
    case Shape::TopTee: return ACS_TTEE;
    case Shape::BottomTee: return ACS_BTEE;
    case Shape::Cross: return ACS_PLUS;
    case Shape::Block: return ACS_BLOCK;
    }
    return ACS_CKBOARD;
}

// How each code is drawn here: its glyph when the locale shows it in one
// column, else the terminal's line drawing, else a question mark.
void BuildGlyphs() {
    for (unsigned code = 0; code < glyphs_.size(); ++code) {
        const char32_t glyph = cp437::ToUnicode(static_cast<uint8_t>(code));
        Glyph& shown = glyphs_[code];
        shown = Glyph{static_cast<wchar_t>(glyph), 0, {}, false};
        if (glyph < AsciiEnd || wcwidth(shown.wide) == 1) continue;
        if (code >= ShapesFirst && code < ShapesEnd) shown.lineDrawing = LineDrawing(Shapes[code - ShapesFirst]);
        else shown.wide = Unshowable;
    }
    for (Glyph& shown : glyphs_) {
        shown.text.clear();
        shown.alternate = false;
        if (shown.lineDrawing != 0) {
            shown.text.assign(1, static_cast<char>(shown.lineDrawing & A_CHARTEXT));
            shown.alternate = (shown.lineDrawing & A_ALTCHARSET) != 0;
            continue;
        }
        std::array<char, MB_LEN_MAX> bytes{};
        std::mbstate_t state{};
        const size_t length = std::wcrtomb(bytes.data(), shown.wide, &state);
        if (length == static_cast<size_t>(-1) || length == 0) shown.text.assign(1, static_cast<char>(Unshowable));
        else shown.text.assign(bytes.data(), length);
    }
    for (Glyph& shown : glyphs_) shown.blank = shown.text == " ";
}

// ---- Restoring ---------------------------------------------------------------------

// The terminal's string capability `name`; nullptr when it has none (absent
// or cancelled in its description).
char* StringCapability(const char* name) {
    char* text = tigetstr(const_cast<char*>(name));
    return text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

std::string leaveBuffer_;
int AppendLeave(int c) {
    leaveBuffer_.push_back(static_cast<char>(c));
    return c;
}

void AddCapability(const char* name) {
    if (char* text = StringCapability(name); text != nullptr) tputs(text, 1, AppendLeave);
}

// What a signal handler writes: bottom line, plain attributes, cursor shown,
// keypad back to normal, main screen back. Depends on the size, so it is
// rebuilt after a resize.
void BuildLeaveSequence() {
    leaveBuffer_.clear();
    if (char* csr = StringCapability("csr"); csr != nullptr) tputs(tiparm(csr, 0, LINES - 1), 1, AppendLeave);
    if (char* cup = StringCapability("cup"); cup != nullptr) tputs(tiparm(cup, LINES - 1, 0), 1, AppendLeave);
    for (const char* name : {"sgr0", "rmacs", "cnorm", "rmkx", "rmcup"}) AddCapability(name);
    leaveBuffer_ += title::Leave();
    SetLeaveSequence(leaveBuffer_);
}

// ---- Colours -----------------------------------------------------------------------

void StartColors() {
    depth_ = ColorDepth::None;
    if (!has_colors() || start_color() == ERR) return;
    depth_ = COLORS >= PcColors ? ColorDepth::Sixteen : ColorDepth::Eight;
    if (depth_ == ColorDepth::Sixteen && COLOR_PAIRS < PairCount(ColorDepth::Sixteen)) depth_ = ColorDepth::Eight;
    if (COLOR_PAIRS < PairCount(ColorDepth::Eight)) {
        depth_ = ColorDepth::None;
        return;
    }
    // The page is written in colours of its own (screen_writer); curses clears
    // with pair 0, the terminal's own colours where it has pairs to spare, else
    // the PC's black, and draws the too-small message with the pairs below.
    if (COLOR_PAIRS <= PairCount(depth_) || use_default_colors() != OK) {
        const PairColors zero = ColorsOfPair(0, depth_);
        assume_default_colors(zero.foreground, zero.background);
    }
    for (int pair = 1; pair < PairCount(depth_); ++pair) {
        const PairColors colors = ColorsOfPair(static_cast<int16_t>(pair), depth_);
        init_pair(static_cast<short>(pair), colors.foreground, colors.background);
    }
}

// ---- Drawing -----------------------------------------------------------------------

uint8_t* Bda() { return machine::Memory() + (machine::BiosDataSegment << 4); }

const uint8_t* Page(uint16_t segment) { return machine::Memory() + (static_cast<uint32_t>(segment) << 4); }

// What the user sees: the PC's text page, or the scrollback's view over it.
const uint8_t* ShownPage(uint16_t segment) {
    return scrollback::ViewOpen() ? scrollback::ViewPage() : Page(segment);
}

screen_writer::Cursor CurrentCursor() {
    const uint8_t* bda = Bda();
    screen_writer::Cursor cursor{bda[machine::BdaCursorPos], bda[machine::BdaCursorPos + 1], 0};
    const uint16_t type = static_cast<uint16_t>(bda[machine::BdaCursorType] | (bda[machine::BdaCursorType + 1] << 8));
    cursor.visibility = CursorVisibility(type);
    if (cursor.x >= ScreenColumns || cursor.y >= ScreenRows || scrollback::ViewOpen()) cursor.visibility = 0;
    return cursor;
}

bool PendingChanges() {
    if (tooSmall_) return false;  // the message stays until a resize
    const uint16_t segment = machine::VideoSegment();
    if (!writer_.shadowValid || segment != shadowSegment_) return true;
    if (std::memcmp(writer_.shadow.data(), ShownPage(segment), writer_.shadow.size()) != 0) return true;
    const screen_writer::Cursor cursor = CurrentCursor();
    return cursor.visibility != shownVisibility_ ||
           (cursor.visibility != 0 && (cursor.x != shownCursorX_ || cursor.y != shownCursorY_));
}

// ---- Writing -----------------------------------------------------------------------

// Everything reaches the terminal, however slowly it reads.
void WriteOut(std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, -1);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the terminal is gone; its hang-up ends the run
        }
    }
    text.clear();
}

// Leaves the terminal plain before curses or a child writes to it.
void ParkWriter() {
    screen_writer::Park(writer_);
    WriteOut(writer_.out);
    shownVisibility_ = -1;
}

std::string Capability(const char* name) {
    const char* text = StringCapability(name);
    return text != nullptr ? std::string(text) : std::string();
}

// A capability with parameters, as a function of them; none where it is missing.
std::string Expanded(const char* done) { return done != nullptr ? std::string(done) : std::string(); }

std::function<std::string(int)> WithOne(const char* name) {
    const char* text = StringCapability(name);
    if (text == nullptr) return nullptr;
    return [text](int a) { return Expanded(tiparm(text, a)); };
}

std::function<std::string(int, int)> WithTwo(const char* name) {
    const char* text = StringCapability(name);
    if (text == nullptr) return nullptr;
    return [text](int a, int b) { return Expanded(tiparm(text, a, b)); };
}

// Curses colour numbers to the older colour capabilities' (blue and red swapped).
int16_t OldColorNumber(int16_t color) {
    constexpr int16_t Swapped[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return static_cast<int16_t>(Swapped[color % 8] + (color & cell_style::curses_color::Bright));
}

void LoadCapabilities() {
    screen_writer::Capabilities caps;
    caps.width = COLS;
    caps.height = LINES;
    caps.autoMargin = tigetflag(const_cast<char*>("am")) > 0;
    caps.wrapGlitch = tigetflag(const_cast<char*>("xenl")) > 0;
    caps.backColorErase = tigetflag(const_cast<char*>("bce")) > 0;
    caps.resetAttributes = Capability("sgr0");
    caps.bold = Capability("bold");
    caps.blink = Capability("blink");
    caps.reverse = Capability("rev");
    caps.underline = Capability("smul");
    caps.originalColors = Capability("op");
    caps.carriageReturn = Capability("cr");
    caps.down = Capability("cud1");
    caps.scrollForward = Capability("ind");
    caps.eraseToEnd = Capability("el");
    caps.eraseCharacters = WithOne("ech");
    caps.enableAlternate = Capability("enacs");
    caps.enterAlternate = Capability("smacs");
    caps.exitAlternate = Capability("rmacs");
    caps.resetLeavesAlternate =
        !caps.exitAlternate.empty() && caps.resetAttributes.find(caps.exitAlternate) != std::string::npos;
    caps.hideCursor = Capability("civis");
    caps.normalCursor = Capability("cnorm");
    caps.visibleCursor = Capability("cvvis");
    caps.marginsOff = Capability("rmam");
    caps.marginsOn = Capability("smam");
    caps.moveTo = WithTwo("cup");
    caps.right = WithOne("cuf");
    caps.left = WithOne("cub");
    caps.up = WithOne("cuu");
    caps.downBy = WithOne("cud");
    caps.toColumn = WithOne("hpa");
    caps.scrollRows = WithOne("indn");
    caps.region = WithTwo("csr");
    if (depth_ != ColorDepth::None) {
        const std::function<std::string(int)> newForeground = WithOne("setaf");
        const std::function<std::string(int)> newBackground = WithOne("setab");
        const std::function<std::string(int)> oldForeground = WithOne("setf");
        const std::function<std::string(int)> oldBackground = WithOne("setb");
        const int colors = depth_ == ColorDepth::Sixteen ? PcColors : PcColors / 2;
        for (int16_t color = 0; color < colors; ++color) {
            const size_t at = static_cast<size_t>(color);
            if (newForeground) caps.foreground[at] = newForeground(color);
            else if (oldForeground) caps.foreground[at] = oldForeground(OldColorNumber(color));
            if (newBackground) caps.background[at] = newBackground(color);
            else if (oldBackground) caps.background[at] = oldBackground(OldColorNumber(color));
        }
    }
    screen_writer::SetCapabilities(writer_, std::move(caps));
}

// How each attribute draws, worked out once: [monochrome][attribute].
struct AttributeLook {
    screen_writer::Pen pen;
    bool invisible = false;
    bool built = false;
};
std::array<AttributeLook, 2 * 256> attributeLooks_{};

AttributeLook& LookOfAttribute(uint8_t attribute) { return attributeLooks_[(monochrome_ ? 256U : 0U) + attribute]; }

void BuildLook(uint8_t attribute) {
    AttributeLook& look = LookOfAttribute(attribute);
    constexpr uint8_t Visible = 'A';
    const CellLook cell = LookOf(Visible, attribute, depth_, monochrome_);
    look.invisible = cell.glyph == Space;
    look.pen.bold = cell.bold;
    look.pen.blink = cell.blink;
    look.pen.reverse = cell.reverse;
    look.pen.underline = cell.underline;
    if (depth_ != ColorDepth::None) {
        const PairColors colors = ColorsOfPair(cell.pair, depth_);
        look.pen.foreground = colors.foreground;
        look.pen.background = colors.background;
    }
    look.built = true;
}

screen_writer::Cell CellOf(uint8_t character, uint8_t attribute);

// The first cell drawn in an attribute since the looks were last forgotten.
// Out of line, and left by a tail call, so that CellOf, for every other
// cell, is a few loads and stores.
[[gnu::noinline]] screen_writer::Cell CellOfNewLook(uint8_t character, uint8_t attribute) {
    BuildLook(attribute);
    return CellOf(character, attribute);
}

screen_writer::Cell CellOf(uint8_t character, uint8_t attribute) {
    const AttributeLook& look = LookOfAttribute(attribute);
    if (!look.built) return CellOfNewLook(character, attribute);
    const uint8_t shown = look.invisible ? static_cast<uint8_t>(Blank) : character;
    const Glyph& glyph = glyphs_[shown];
    screen_writer::Cell cell;
    cell.text = glyph.text;
    cell.alternate = glyph.alternate;
    cell.blank = glyph.blank;
    cell.pen = look.pen;
    return cell;
}

// ---- Drawing the page ----------------------------------------------------------------

void ShowTooSmall() {
    werase(stdscr);
    const std::string message = "Tesmor needs an " + std::to_string(ScreenColumns) + "x" +
                                std::to_string(ScreenRows) + " terminal; this one is " +
                                std::to_string(COLS) + "x" + std::to_string(LINES) + ".";
    // Pair 0 may be black on black: the message takes the PC's light grey instead.
    const CellLook look = LookOf(Blank, MessageAttribute, depth_, false);
    wattr_set(stdscr, look.bold ? WA_BOLD : WA_NORMAL, look.pair, nullptr);
    mvwaddnstr(stdscr, 0, 0, message.c_str(), static_cast<int>(message.size()));
    wattr_set(stdscr, WA_NORMAL, 0, nullptr);
    curs_set(0);
    shownVisibility_ = -1;
    wnoutrefresh(stdscr);
    doupdate();
}

// Brings the terminal up to date with the page and the cursor. Curses keeps
// the terminal's modes, keys and clearing; the page is written here, keeping
// the terminal's cursor, colours and scroll region from one drawing to the
// next, which curses puts back after every update.
void Flush(bool everything) {
    if (!active_ || suspended_) return;
    deferred_ = false;
    lastDraw_ = machine::Now();
    if (tooSmall_) return;
    const uint16_t segment = machine::VideoSegment();
    const bool monochrome = segment == machine::MonoVideoSegment;
    everything = everything || segment != shadowSegment_ || monochrome != monochrome_;
    if (monochrome != monochrome_) screen_writer::CellsChanged(writer_);  // CellOf's looks follow the adapter
    monochrome_ = monochrome;
    shadowSegment_ = segment;
    const screen_writer::Cursor cursor = CurrentCursor();
    screen_writer::Draw(writer_, ShownPage(segment), everything, cursor);
    WriteOut(writer_.out);
    shownVisibility_ = cursor.visibility;
    shownCursorX_ = cursor.x;
    shownCursorY_ = cursor.y;
}

// Before the machine sleeps: draw now, or in the next frame if this one has been
// drawn (unless what came is a burst after a quiet line, drawn as it comes),
// which is then the latest the sleep may last. A wait may be long, so the
// changes must not wait for more activity.
Nanos BeforeSleep() {
    if (!active_ || suspended_) return machine::Never;
    if (!deferred_ && !PendingChanges()) return machine::Never;
    const Nanos due = NextFrameAfter(lastDraw_);
    if (machine::Now() >= due || machine::LineBurstToDraw(lastDraw_)) {
        Flush(false);
        return machine::Never;
    }
    deferred_ = true;
    return due;
}

// A resize: curses learns the size and clears the terminal, and everything
// is drawn afresh.
void Resized() {
    ParkWriter();
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
        resize_term(size.ws_row, size.ws_col);
    }
    tooSmall_ = COLS < ScreenColumns || LINES < ScreenRows;
    BuildLeaveSequence();
    LoadCapabilities();
    werase(stdscr);
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    screen_writer::Cleared(writer_);
    if (tooSmall_) {
        ShowTooSmall();
        screen_writer::Forget(writer_);
        return;
    }
    Flush(true);
}

// ---- Keys ----------------------------------------------------------------------------

// Shift+Up and Shift+Down by the extended names some terminal descriptions
// give them only; curses assigns their codes when it reads the description.
struct ExtendedKey {
    const char* name;
    HostKeyKind kind;
};
constexpr ExtendedKey ExtendedKeys[] = {{"kUP", HostKeyKind::ShiftUp}, {"kDN", HostKeyKind::ShiftDown}};
std::array<int, std::size(ExtendedKeys)> extendedCodes_{};

void FindExtendedKeys() {
    for (size_t i = 0; i < std::size(ExtendedKeys); ++i) {
        const char* text = StringCapability(ExtendedKeys[i].name);
        const int code = text != nullptr ? key_defined(text) : 0;
        extendedCodes_[i] = code > 0 ? code : 0;
    }
}

HostKey FromCurses(wint_t code) {
    HostKey key;
    if (code > KEY_F0 && code <= KEY_F(CursesFunctionKeys)) {
        key.kind = HostKeyKind::Function;
        key.function = static_cast<int>(code - KEY_F0);
        return key;
    }
    for (size_t i = 0; i < std::size(ExtendedKeys); ++i) {
        if (extendedCodes_[i] != 0 && code == static_cast<wint_t>(extendedCodes_[i])) {
            key.kind = ExtendedKeys[i].kind;
            return key;
        }
    }
    switch (code) {
    case KEY_UP: key.kind = HostKeyKind::Up; break;
    case KEY_DOWN: key.kind = HostKeyKind::Down; break;
    case KEY_LEFT: key.kind = HostKeyKind::Left; break;
    case KEY_RIGHT: key.kind = HostKeyKind::Right; break;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: key.kind = HostKeyKind::Home; break;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: key.kind = HostKeyKind::End; break;
    case KEY_PPAGE:
    case KEY_A3: key.kind = HostKeyKind::PageUp; break;
    case KEY_NPAGE:
    case KEY_C3: key.kind = HostKeyKind::PageDown; break;
    case KEY_IC: key.kind = HostKeyKind::Insert; break;
    case KEY_DC: key.kind = HostKeyKind::Delete; break;
    case KEY_BACKSPACE: key.kind = HostKeyKind::Backspace; break;
    case KEY_ENTER: key.kind = HostKeyKind::Enter; break;
    case KEY_BTAB: key.kind = HostKeyKind::BackTab; break;
    case KEY_SR: key.kind = HostKeyKind::ShiftUp; break;
    case KEY_SF: key.kind = HostKeyKind::ShiftDown; break;
    case KEY_SHOME: key.kind = HostKeyKind::ShiftHome; break;
    case KEY_SEND: key.kind = HostKeyKind::ShiftEnd; break;
    case KEY_SPREVIOUS: key.kind = HostKeyKind::ShiftPageUp; break;
    case KEY_SNEXT: key.kind = HostKeyKind::ShiftPageDown; break;
    default: key.kind = HostKeyKind::Other; break;
    }
    return key;
}

void Deliver(const PcKeys& keys) {
    for (size_t i = 0; i < keys.count; ++i) keyboard::Push(keys.keys[i].character, keys.keys[i].scan);
}

// The number of keys read.
int ReadKeys() {
    for (int n = 0; n < MaxKeysPerRead; ++n) {
        wint_t code = 0;
        const int kind = wget_wch(stdscr, &code);
        if (kind == ERR) {
            Deliver(scrollback::TakeIdle(decoder_));
            return n;
        }
        if (kind == KEY_CODE_YES) {
            if (code == KEY_RESIZE) {
                Resized();
                continue;
            }
            Deliver(scrollback::TakeKey(decoder_, FromCurses(code)));
        } else {
            Deliver(scrollback::TakeKey(decoder_, HostKey{HostKeyKind::Character, static_cast<char32_t>(code), 0}));
        }
    }
    return MaxKeysPerRead;
}

// Readable, yet nothing to read, again and again: end of file or EIO.
bool InputAtItsEnd() {
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
        emptyReads_ = 0;
        return false;
    }
    return ++emptyReads_ >= EmptyReadsAtEnd;
}

// Also while a child has the terminal: then only its hang-up is watched.
struct KeyboardSource : machine::HostSource {
    int Fd() override { return active_ && !inputGone_ ? STDIN_FILENO : -1; }
    short Events() override { return suspended_ ? 0 : POLLIN; }
    void OnReady(short revents) override {
        bool gone = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((revents & POLLIN) != 0 && !suspended_) {
            if (ReadKeys() > 0) emptyReads_ = 0;
            else if (InputAtItsEnd()) gone = true;
        }
        if (!gone) return;
        // The terminal went away: nothing can reach the user any more, and
        // a hang-up may never come (it went to a child's group, or is
        // ignored). End as on one.
        inputGone_ = true;
        EndForLostTerminal();
    }
};

void DrainPipe(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

struct ResizeSource : machine::HostSource {
    int Fd() override { return resizePipe_[0]; }
    short Events() override { return POLLIN; }
    void OnReady(short) override {
        DrainPipe(resizePipe_[0]);
        if (active_ && !suspended_) Resized();  // on resume otherwise
    }
};

// A deferred redraw is also due in the machine's own schedule, so it happens
// while the program is busy and does not sleep. It never wakes the host: a
// sleep ends for the drawing through BeforeSleep.
struct RefreshClock : machine::TimedDevice {
    Nanos NextEvent() override { return deferred_ ? NextFrameAfter(lastDraw_) + BusyDrawDelay : machine::Never; }
    void RunDue() override { Flush(false); }
    bool IsClockSource() const override { return true; }
    bool RunsLate() const override { return true; }
};

KeyboardSource keyboardSource_;
ResizeSource resizeSource_;
RefreshClock refreshClock_;

extern "C" void OnWindowChange(int) {
    const int savedErrno = errno;
    const char byte = 0;
    if (write(resizePipe_[1], &byte, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = savedErrno;
}

void CloseDescriptors() {
    for (int& fd : resizePipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool OpenDescriptors(std::string& error) {
    if (pipe2(resizePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool UsesUtf8() {
    const char* codeset = std::setlocale(LC_CTYPE, nullptr);
    return codeset != nullptr && (std::strstr(codeset, "UTF-8") != nullptr || std::strstr(codeset, "utf8") != nullptr);
}

}  // namespace

bool StartTerminal(std::string& error) {
    if (active_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return false;
    }
    if (!SaveUserTerminal(STDIN_FILENO, error)) return false;
    if (!OpenDescriptors(error)) return false;
    std::setlocale(LC_CTYPE, "");
    const char* term = std::getenv("TERM");
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        error = term == nullptr || *term == '\0' ? std::string("TERM is not set")
                                                  : std::string("unknown terminal type '") + term + "'";
        CloseDescriptors();
        RestoreUserTerminal();
        return false;
    }
    set_term(screen_);
    // A terminal that cannot place the cursor (dumb, a printing terminal)
    // would show a blank screen with an unreadable prompt.
    if (StringCapability("cup") == nullptr) {
        error = std::string("terminal type '") + (term != nullptr ? term : "") +
                "' cannot place the cursor; a full-screen terminal is needed";
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        CloseDescriptors();
        RestoreUserTerminal();
        return false;
    }
    raw();  // no ISIG, no IXON: Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q, Ctrl-\ are keys
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Keys are read by the machine's poll loop: an update need not look for
    // typeahead, which costs a poll() and a partial write every few lines.
    typeahead(-1);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(EscDelayMs);
    FindExtendedKeys();
    decoder_ = KeyDecoder{};
    // ALT comes as ESC and the key. Only where the locale is not UTF-8 may a
    // meta key set bit 7 instead; switching meta mode on elsewhere would make
    // some terminals send that in place of the ESC.
    if (!UsesUtf8() && tigetflag(const_cast<char*>("km")) > 0) {
        meta(stdscr, TRUE);
        decoder_.eightBitMeta = true;
    }
    StartColors();
    attributeLooks_ = {};
    BuildGlyphs();
    writer_ = screen_writer::Writer{};
    writer_.cellOf = CellOf;
    title::Start();
    BuildLeaveSequence();
    // Until curses has come back from endwin once, it writes out its buffer at
    // every cursor movement; after one round trip it writes a whole update (its
    // clearing, the too-small message) at once. The round trip is made before
    // anything is drawn.
    def_prog_mode();
    endwin();

    active_ = true;
    suspended_ = false;
    inputGone_ = false;
    emptyReads_ = 0;
    deferred_ = false;
    lastDraw_ = DrawnInTheLastFrame();
    SetScreenShown(true);
    InstallRestoreHandlers();
    struct sigaction winch {};
    winch.sa_handler = OnWindowChange;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &previousWinch_);
    if (!atExitRegistered_) {
        // A module that ends the process itself must not leave the terminal raw.
        std::atexit([] { StopTerminal(); });
        atExitRegistered_ = true;
    }

    machine::AddHostSource(&keyboardSource_);
    machine::AddHostSource(&resizeSource_);
    machine::AddTimedDevice(&refreshClock_);
    machine::SetBeforeSleep(BeforeSleep);
    console::SetBellHook(RingBell);
    console::SetScrollOffHook(scrollback::Add);
    Resized();
    // That drawing was of the page before the program has run: its own first
    // drawing (the start-up prompt) is not held to the next frame for it.
    lastDraw_ = DrawnInTheLastFrame();
    return true;
}

void StopTerminal() {
    if (!active_) return;
    machine::RemoveHostSource(&keyboardSource_);
    machine::RemoveHostSource(&resizeSource_);
    machine::RemoveTimedDevice(&refreshClock_);
    machine::SetBeforeSleep(nullptr);
    console::SetBellHook(nullptr);
    console::SetScrollOffHook(nullptr);
    scrollback::CloseView();
    if (!suspended_) {
        ParkWriter();
        endwin();
    }
    title::Stop();
    SetScreenShown(false);
    RestoreUserTerminal();
    sigaction(SIGWINCH, &previousWinch_, nullptr);
    RemoveRestoreHandlers();
    delscreen(screen_);
    screen_ = nullptr;
    CloseDescriptors();
    active_ = false;
    suspended_ = false;
    screen_writer::Forget(writer_);
}

void SuspendTerminal() {
    if (!active_ || suspended_) return;
    scrollback::CloseView();  // the child gets the live screen
    Flush(false);
    ParkWriter();
    def_prog_mode();
    endwin();
    title::Suspend();
    SetScreenShown(false);
    RestoreUserTerminal();
    suspended_ = true;
    deferred_ = false;
}

void ResumeTerminal() {
    if (!active_ || !suspended_) return;
    // A child that took the terminal's foreground and did not give it back
    // would stop us at the first write.
    const pid_t group = getpgrp();
    if (tcgetpgrp(STDIN_FILENO) != group) {
        sigset_t block, previous;
        sigemptyset(&block);
        sigaddset(&block, SIGTTOU);
        sigprocmask(SIG_BLOCK, &block, &previous);
        tcsetpgrp(STDIN_FILENO, group);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    suspended_ = false;
    reset_prog_mode();
    title::Resume();
    SetScreenShown(true);
    decoder_.escapePending = false;
    Resized();
}

void RingBell() {
    if (!active_ || suspended_) return;
    beep();
}

void RefreshScreen() { Flush(false); }

}  // namespace host
