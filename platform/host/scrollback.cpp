#include "platform/host/scrollback.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/host/cell_words.h"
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
constexpr size_t Columns = ScreenColumns;
constexpr uint8_t Blank = ' ';
constexpr uint8_t BlankAttribute = 0x07;  // light grey on black
constexpr uint8_t LabelAttribute = 0x30;      // black on cyan, unlike the status line
constexpr uint8_t MonoLabelAttribute = 0x70;  // reverse: a monochrome adapter has no cyan
constexpr const char* ReturnText = "Shift+End or any other key returns ";

// ---- The store ------------------------------------------------------------------
//
// A line is kept encoded: the run of cells at its end identical to its last
// cell (mostly blanks) once, as the cell and the column it starts at, and the
// cells before it as their characters and a list of attribute runs (length,
// attribute). Where the attribute changes so often that the runs would take
// more than the attributes themselves, the cells before the tail are kept as
// they are. Lines are packed one after another into blocks of BlockBytes,
// never split across two; an index by line number says where each one starts.
//
//   header: fill column, fill character, fill attribute, run count (or RawRuns)
//   then:   characters of the cells before the fill column, then the runs
//   or:     the cells before the fill column, character then attribute
constexpr size_t FillColumnAt = 0;
constexpr size_t FillCharacterAt = 1;
constexpr size_t FillAttributeAt = 2;
constexpr size_t RunCountAt = 3;
constexpr size_t HeaderBytes = 4;
constexpr size_t RunBytes = 2;  // length, attribute
constexpr uint8_t RawRuns = 0xFF;
constexpr size_t MostLineBytes = HeaderBytes + (Columns - 1) * CellBytes;
static_assert(Columns - 1 < RawRuns, "a column or a run count fits a byte, apart from RawRuns");

using Line = std::array<uint8_t, RowBytes>;
using Encoded = std::array<uint8_t, MostLineBytes>;

// An index entry is the number of the block a line is in (counted mod
// 2^BlockNumberBits) and the line's offset in it.
constexpr unsigned OffsetBits = 12;
constexpr size_t BlockBytes = size_t{1} << OffsetBits;
constexpr uint32_t OffsetMask = (uint32_t{1} << OffsetBits) - 1;
constexpr unsigned BlockNumberBits = 32 - OffsetBits;
constexpr uint32_t BlockNumberMask = (uint32_t{1} << BlockNumberBits) - 1;
// Even a full scrollback of the longest encodings is far fewer blocks than
// the numbers tell apart.
static_assert(static_cast<uint64_t>(MostLines) / (BlockBytes / MostLineBytes) + 2 < BlockNumberMask);
// The index grows this many entries at a time; the block ring from this many.
constexpr size_t IndexChunkLines = 256;
constexpr size_t FirstRingBlocks = 8;

using Block = std::unique_ptr<uint8_t[]>;
using Entry = uint32_t;

size_t capacity_ = DefaultLines;
// Line n (counted from the first ever added) has its entry at n % capacity_,
// in chunks of IndexChunkLines (the last one short when the capacity is not a
// multiple). The table of chunks is reserved whole with the first line, so
// it never moves.
std::vector<std::unique_ptr<Entry[]>> index_;
size_t held_ = 0;
uint64_t added_ = 0;  // lines ever added
// The blocks in use, oldest first, as a ring of blockCount_ from ringHead_
// (a power of two long); the newest is being filled, used_ bytes so far.
std::vector<Block> ring_;
size_t ringHead_ = 0;
size_t blockCount_ = 0;
uint32_t firstBlock_ = 0;  // the oldest block's number
size_t used_ = 0;
// The last block let go, kept for the next one needed: a scrollback that
// drops as many lines as it adds takes no new memory.
Block spare_;
Line decoded_{};

Entry& IndexAt(size_t slot) { return index_[slot / IndexChunkLines][slot % IndexChunkLines]; }

Block& BlockAt(size_t k) { return ring_[(ringHead_ + k) & (ring_.size() - 1)]; }

// A row's tail is found a word of cells at a time: a row scrolls off with
// every line of text that comes in.
using host::cell_words::Word;
using host::cell_words::WordBytes;
using host::cell_words::WordAt;
using host::cell_words::LastByte;
static_assert(RowBytes % WordBytes == 0 && WordBytes % CellBytes == 0);

// Where the run of cells at the row's end identical to its last cell starts.
size_t FillColumn(const uint8_t* cells) {
    std::array<uint8_t, WordBytes> repeated{};
    for (size_t at = 0; at < WordBytes; at += CellBytes) std::memcpy(&repeated[at], cells + RowBytes - CellBytes, CellBytes);
    const Word pattern = WordAt(repeated.data());
    for (size_t at = RowBytes; at > 0;) {
        at -= WordBytes;
        if (const Word difference = WordAt(cells + at) ^ pattern; difference != 0) {
            return (at + LastByte(difference)) / CellBytes + 1;
        }
    }
    return 0;
}

// One pass over the row; returns the bytes of its encoding.
size_t Encode(const uint8_t* cells, Encoded& out) {
    const uint8_t* last = cells + RowBytes - CellBytes;
    const size_t fill = FillColumn(cells);
    out[FillColumnAt] = static_cast<uint8_t>(fill);
    out[FillCharacterAt] = last[0];
    out[FillAttributeAt] = last[1];
    std::array<uint8_t, (Columns - 1) * RunBytes> runs{};
    size_t runBytes = 0;
    uint8_t* characters = out.data() + HeaderBytes;
    for (size_t x = 0; x < fill; ++x) {
        const uint8_t attribute = cells[x * CellBytes + 1];
        characters[x] = cells[x * CellBytes];
        if (runBytes > 0 && runs[runBytes - 1] == attribute) {
            ++runs[runBytes - RunBytes];
        } else {
            runs[runBytes] = 1;
            runs[runBytes + 1] = attribute;
            runBytes += RunBytes;
        }
    }
    if (runBytes > fill) {
        out[RunCountAt] = RawRuns;
        std::memcpy(out.data() + HeaderBytes, cells, fill * CellBytes);
        return HeaderBytes + fill * CellBytes;
    }
    out[RunCountAt] = static_cast<uint8_t>(runBytes / RunBytes);
    std::memcpy(characters + fill, runs.data(), runBytes);
    return HeaderBytes + fill + runBytes;
}

void Decode(const uint8_t* from, uint8_t* row) {
    const size_t fill = from[FillColumnAt];
    const uint8_t* body = from + HeaderBytes;
    if (from[RunCountAt] == RawRuns) {
        std::memcpy(row, body, fill * CellBytes);
    } else {
        const uint8_t* run = body + fill;
        size_t x = 0;
        for (size_t r = 0; r < from[RunCountAt]; ++r, run += RunBytes) {
            for (size_t end = x + run[0]; x < end; ++x) {
                row[x * CellBytes] = body[x];
                row[x * CellBytes + 1] = run[1];
            }
        }
    }
    for (size_t x = fill; x < Columns; ++x) {
        row[x * CellBytes] = from[FillCharacterAt];
        row[x * CellBytes + 1] = from[FillAttributeAt];
    }
}

const uint8_t* Stored(Entry entry) {
    const uint32_t k = ((entry >> OffsetBits) - firstBlock_) & BlockNumberMask;
    return BlockAt(k).get() + (entry & OffsetMask);
}

// A new block at the ring's end; the ring doubles when full (its pointers
// move, never the lines).
void StartBlock() {
    if (blockCount_ == ring_.size()) {
        std::vector<Block> bigger(std::max(FirstRingBlocks, ring_.size() * 2));
        for (size_t k = 0; k < blockCount_; ++k) bigger[k] = std::move(BlockAt(k));
        ring_.swap(bigger);
        ringHead_ = 0;
    }
    BlockAt(blockCount_) = spare_ ? std::move(spare_) : std::make_unique_for_overwrite<uint8_t[]>(BlockBytes);
    ++blockCount_;
    used_ = 0;
}

// Where the encoding goes: the newest block, or a new one when it has no room.
Entry Place(const Encoded& encoded, size_t bytes) {
    if (blockCount_ == 0 || used_ + bytes > BlockBytes) StartBlock();
    std::memcpy(BlockAt(blockCount_ - 1).get() + used_, encoded.data(), bytes);
    const uint32_t number = (firstBlock_ + static_cast<uint32_t>(blockCount_ - 1)) & BlockNumberMask;
    const Entry entry = (number << OffsetBits) | static_cast<uint32_t>(used_);
    used_ += bytes;
    return entry;
}

// Lets go of the blocks older than the one the oldest held line is in.
void DropBlocksBefore(Entry oldest) {
    const uint32_t number = oldest >> OffsetBits;
    while (firstBlock_ != number) {
        spare_ = std::move(BlockAt(0));
        ringHead_ = (ringHead_ + 1) & (ring_.size() - 1);
        --blockCount_;
        firstBlock_ = (firstBlock_ + 1) & BlockNumberMask;
    }
}

bool open_ = false;
uint64_t openedAt_ = 0;  // lines added when the view opened: the number of the live screen's top row
uint64_t top_ = 0;       // the line at the view's top row
std::array<uint8_t, ViewRows * RowBytes> live_{};  // the live screen's rows when the view opened
std::array<uint8_t, ScreenBytes> page_{};

uint64_t Oldest() { return added_ - static_cast<uint64_t>(Held()); }

// Line n decoded into row; false when it is not held.
bool Numbered(uint64_t n, uint8_t* row) {
    if (n < Oldest() || n >= added_) return false;
    Decode(Stored(IndexAt(static_cast<size_t>(n % capacity_))), row);
    return true;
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
        if (n < openedAt_) {
            if (!Numbered(n, to)) BlankRow(to, BlankAttribute);
        } else if (n - openedAt_ < static_cast<uint64_t>(ViewRows)) {
            std::memcpy(to, live_.data() + (n - openedAt_) * RowBytes, RowBytes);
        } else {
            BlankRow(to, BlankAttribute);
        }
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
    std::vector<std::unique_ptr<Entry[]>>().swap(index_);
    std::vector<Block>().swap(ring_);
    ringHead_ = 0;
    blockCount_ = 0;
    firstBlock_ = 0;
    used_ = 0;
    spare_.reset();
    held_ = 0;
    added_ = 0;
    open_ = false;
}

void Add(const uint8_t* cells) {
    if (capacity_ == 0) return;
    if (held_ < capacity_) {
        if (index_.capacity() == 0) index_.reserve((capacity_ + IndexChunkLines - 1) / IndexChunkLines);
        if (held_ == index_.size() * IndexChunkLines) {
            index_.push_back(std::make_unique_for_overwrite<Entry[]>(std::min(IndexChunkLines, capacity_ - held_)));
        }
        ++held_;
    }
    Encoded encoded;
    const size_t bytes = Encode(cells, encoded);
    // Full, the slot is the oldest line's, dropped here.
    IndexAt(static_cast<size_t>(added_ % capacity_)) = Place(encoded, bytes);
    ++added_;
    DropBlocksBefore(IndexAt(static_cast<size_t>(Oldest() % capacity_)));
}

int Held() { return static_cast<int>(held_); }

size_t BytesHeld() {
    const size_t blocks = (blockCount_ + (spare_ ? 1 : 0)) * BlockBytes;
    const size_t entries = std::min(capacity_, index_.size() * IndexChunkLines) * sizeof(Entry);
    const size_t tables = index_.capacity() * sizeof(index_[0]) + ring_.size() * sizeof(Block);
    return blocks + entries + tables;
}

const uint8_t* LineBack(int back) {
    if (back < 1 || back > Held()) return nullptr;
    return Numbered(added_ - static_cast<uint64_t>(back), decoded_.data()) ? decoded_.data() : nullptr;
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
