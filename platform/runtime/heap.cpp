// The program heap: one segment, blocks rounded to 8 bytes, handed out first-fit
// from a free list kept in address order and merged on every release, so that
// freeing and allocating the same sizes again (the serial rings at each port
// opening) reuses the same blocks and the top never creeps up.
#include <algorithm>
#include <vector>

#include "platform/runtime/internal.h"
#include "platform/runtime/runtime.h"

namespace runtime {
namespace {

struct FreeBlock {
    uint32_t offset;
    uint32_t size;
};

uint32_t top_ = 0;               // offset of HeapPtr
std::vector<FreeBlock> free_;    // below the top, address order, never adjacent

uint32_t Rounded(uint16_t size) {
    return (static_cast<uint32_t>(size) + HeapGranule - 1) / HeapGranule * HeapGranule;
}

machine::FarPtr At(uint32_t offset) {
    return machine::MakeFar(HeapSegment, static_cast<uint16_t>(offset));
}

}  // namespace

void ResetHeap() {
    top_ = 0;
    free_.clear();
}

machine::FarPtr GetMem(uint16_t size) {
    if (size == 0) return 0;
    const uint32_t need = Rounded(size);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size < need) continue;
        const uint32_t offset = it->offset;
        if (it->size == need) {
            free_.erase(it);
        } else {
            it->offset += need;
            it->size -= need;
        }
        return At(offset);
    }
    if (top_ + need > HeapSize) RunError(ErrorHeapOverflow);
    const uint32_t offset = top_;
    top_ += need;
    return At(offset);
}

void FreeMem(machine::FarPtr block, uint16_t size) {
    if (size == 0) return;
    const uint32_t length = Rounded(size);
    const uint32_t offset = machine::OffsetOf(block);
    if (machine::SegmentOf(block) != HeapSegment || offset % HeapGranule != 0 ||
        offset + length > top_) {
        RunError(ErrorInvalidPointer);
    }
    auto next = std::lower_bound(free_.begin(), free_.end(), offset,
                                 [](const FreeBlock& b, uint32_t at) { return b.offset < at; });
    // A block that overlaps one already free was freed twice (or never handed out whole).
    if (next != free_.end() && next->offset < offset + length) RunError(ErrorInvalidPointer);
    if (next != free_.begin()) {
        const auto previous = std::prev(next);
        if (previous->offset + previous->size > offset) RunError(ErrorInvalidPointer);
    }

    FreeBlock merged{offset, length};
    if (next != free_.end() && next->offset == offset + length) {
        merged.size += next->size;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        const auto previous = std::prev(next);
        if (previous->offset + previous->size == offset) {
            merged.offset = previous->offset;
            merged.size += previous->size;
            next = free_.erase(previous);
        }
    }
    if (merged.offset + merged.size == top_) {
        top_ = merged.offset;  // the top comes down over a free run at its edge
    } else {
        free_.insert(next, merged);
    }
}

machine::FarPtr HeapOrg() { return At(0); }
machine::FarPtr HeapPtr() { return At(top_); }
machine::FarPtr HeapEnd() { return At(HeapSize); }

uint32_t MemAvail() {
    uint32_t total = HeapSize - top_;
    for (const FreeBlock& b : free_) total += b.size;
    return total;
}

uint32_t MaxAvail() {
    uint32_t largest = HeapSize - top_;
    for (const FreeBlock& b : free_) largest = std::max(largest, b.size);
    return largest;
}

}  // namespace runtime
