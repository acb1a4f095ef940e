#include "platform/host/scrollback.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/machine/machine.h"

namespace scrollback {
namespace {

using host::HostKey;
using host::HostKeyKind;
using host::PcKey;
using host::PcKeys;
using machine::ScreenBytes;
using machine::ScreenColumns;

constexpr int CellBytes = 2;
constexpr size_t RowBytes = static_cast<size_t>(ScreenColumns) * CellBytes;
using Line = std::array<uint8_t, RowBytes>;

// The ring grows a block of this many lines at a time, never past its
// capacity: nothing held is ever copied, and no outgrown buffer is left in
// the heap to stay resident.
constexpr size_t BlockLines = 256;
constexpr uint8_t Blank = ' ';
constexpr uint8_t BlankAttribute = 0x07;  // light grey on black
constexpr uint8_t LabelAttribute = 0x30;      // black on cyan, unlike the status line
constexpr uint8_t MonoLabelAttribute = 0x70;  // reverse: a monochrome adapter has no cyan
constexpr const char* ReturnText = "Shift+End or any other key returns ";

size_t capacity_ = DefaultLines;
// Line n (counted from the first ever added) at n % capacity_, in blocks of
// BlockLines (the last one short when the capacity is not a multiple). A
// block's pages become resident as lines are written into it.
std::vector<std::unique_ptr<Line[]>> blocks_;
size_t held_ = 0;
uint64_t added_ = 0;  // lines ever added

Line& At(size_t index) { return blocks_[index / BlockLines][index % BlockLines]; }

bool open_ = false;
uint64_t openedAt_ = 0;  // lines added when the view opened: the number of the live screen's top row
uint64_t top_ = 0;       // the line at the view's top row
std::array<uint8_t, ViewRows * RowBytes> live_{};  // the live screen's rows when the view opened
std::array<uint8_t, ScreenBytes> page_{};

uint64_t Oldest() { return added_ - static_cast<uint64_t>(Held()); }

const uint8_t* Numbered(uint64_t n) {
    if (n < Oldest() || n >= added_) return nullptr;
    return At(static_cast<size_t>(n % capacity_)).data();
}

void BlankRow(uint8_t* row, uint8_t attribute) {
    for (size_t at = 0; at < RowBytes; at += CellBytes) {
        row[at] = Blank;
        row[at + 1] = attribute;
    }
}

void TakeLiveScreen() {
    const uint8_t* page = machine::Memory() + (static_cast<uint32_t>(machine::VideoSegment()) << 4);
    std::memcpy(live_.data(), page, live_.size());
    openedAt_ = added_;
    top_ = added_;
}

void Compose() {
    for (int row = 0; row < ViewRows; ++row) {
        uint8_t* to = page_.data() + static_cast<size_t>(row) * RowBytes;
        const uint64_t n = top_ + static_cast<uint64_t>(row);
        const uint8_t* from = nullptr;
        if (n < openedAt_) from = Numbered(n);
        else if (n - openedAt_ < static_cast<uint64_t>(ViewRows)) from = live_.data() + (n - openedAt_) * RowBytes;
        if (from != nullptr) std::memcpy(to, from, RowBytes);
        else BlankRow(to, BlankAttribute);
    }
    uint8_t* label = page_.data() + static_cast<size_t>(ViewRows) * RowBytes;
    const bool monochrome = machine::VideoSegment() == machine::MonoVideoSegment;
    BlankRow(label, monochrome ? MonoLabelAttribute : LabelAttribute);
    const std::string text = ViewLabel();
    for (size_t i = 0; i < text.size() && i < static_cast<size_t>(ScreenColumns); ++i) {
        label[i * CellBytes] = static_cast<uint8_t>(text[i]);
    }
}

std::optional<ViewMove> MoveOf(HostKeyKind kind) {
    switch (kind) {
    case HostKeyKind::ShiftPageUp: return ViewMove::PageBack;
    case HostKeyKind::ShiftUp: return ViewMove::LineBack;
    case HostKeyKind::ShiftPageDown: return ViewMove::PageForward;
    case HostKeyKind::ShiftDown: return ViewMove::LineForward;
    case HostKeyKind::ShiftHome: return ViewMove::Oldest;
    case HostKeyKind::ShiftEnd: return ViewMove::Live;
    default: return std::nullopt;
    }
}

bool IsAltLetter(const PcKey& key) {
    if (key.character != 0) return false;
    return std::find(std::begin(keyboard::scan::AltLetter), std::end(keyboard::scan::AltLetter), key.scan) !=
           std::end(keyboard::scan::AltLetter);
}

// Keys that leave an open view: only the command keys go on to the PC.
PcKeys Leaving(const PcKeys& keys) {
    if (!open_ || keys.count == 0) return keys;
    CloseView();
    PcKeys kept;
    for (size_t i = 0; i < keys.count; ++i) {
        if (IsAltLetter(keys.keys[i])) kept.Add(keys.keys[i]);
    }
    return kept;
}

}  // namespace

void SetLines(int lines) {
    capacity_ = static_cast<size_t>(std::clamp(lines, 0, MostLines));
    std::vector<std::unique_ptr<Line[]>>().swap(blocks_);
    held_ = 0;
    added_ = 0;
    open_ = false;
}

void Add(const uint8_t* cells) {
    if (capacity_ == 0) return;
    if (held_ < capacity_) {
        if (held_ == blocks_.size() * BlockLines) {
            blocks_.push_back(std::make_unique_for_overwrite<Line[]>(std::min(BlockLines, capacity_ - held_)));
        }
        ++held_;
    }
    std::memcpy(At(static_cast<size_t>(added_ % capacity_)).data(), cells, RowBytes);
    ++added_;
}

int Held() { return static_cast<int>(held_); }

size_t BytesHeld() { return std::min(capacity_, blocks_.size() * BlockLines) * sizeof(Line); }

const uint8_t* LineBack(int back) {
    if (back < 1 || back > Held()) return nullptr;
    return Numbered(added_ - static_cast<uint64_t>(back));
}

bool ViewOpen() { return open_; }

void Move(ViewMove move) {
    if (capacity_ == 0) return;
    if (move == ViewMove::Live) {
        CloseView();
        return;
    }
    const bool back = move == ViewMove::PageBack || move == ViewMove::LineBack || move == ViewMove::Oldest;
    if (!open_) {
        if (!back || Held() == 0) return;
        TakeLiveScreen();
        open_ = true;
    }
    // More lines arrived than are kept: what the view stood on is gone, so it
    // starts again from the live screen as it is now.
    if (Oldest() > openedAt_) TakeLiveScreen();
    const uint64_t page = ViewRows;
    uint64_t target = top_;
    switch (move) {
    case ViewMove::PageBack: target = top_ > page ? top_ - page : 0; break;
    case ViewMove::LineBack: target = top_ > 0 ? top_ - 1 : 0; break;
    case ViewMove::PageForward: target = top_ + page; break;
    case ViewMove::LineForward: target = top_ + 1; break;
    case ViewMove::Oldest: target = 0; break;
    case ViewMove::Live: break;
    }
    top_ = std::clamp(target, Oldest(), openedAt_);
    if (top_ == openedAt_) {
        CloseView();
        return;
    }
    Compose();
}

void CloseView() { open_ = false; }

int ViewLinesBack() { return open_ ? static_cast<int>(openedAt_ - top_) : 0; }

const uint8_t* ViewPage() { return page_.data(); }

std::string ViewLabel() {
    const uint64_t before = openedAt_ > Oldest() ? openedAt_ - Oldest() : 0;
    std::string text = " Scrollback: " + std::to_string(ViewLinesBack()) + " of " + std::to_string(before) +
                       " lines back";
    const std::string right = ReturnText;
    const size_t room = static_cast<size_t>(ScreenColumns);
    if (text.size() + right.size() < room) text.append(room - text.size() - right.size(), ' ');
    else text += "  ";
    text += right;
    if (text.size() > room) text.resize(room);
    return text;
}

PcKeys TakeKey(host::KeyDecoder& decoder, const HostKey& key) {
    if (capacity_ > 0) {
        if (const std::optional<ViewMove> move = MoveOf(key.kind)) {
            const PcKeys before = Leaving(host::DecodeIdle(decoder));
            Move(*move);
            return before;
        }
    }
    return Leaving(host::DecodeKey(decoder, key));
}

PcKeys TakeIdle(host::KeyDecoder& decoder) { return Leaving(host::DecodeIdle(decoder)); }

}  // namespace scrollback
