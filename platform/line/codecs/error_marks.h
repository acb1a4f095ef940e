// Line errors tied to the received byte they came with, for backends that
// learn of them (a host device's marking, a remote port's notices). Positions
// count every byte ever queued for the UART, so a mark outlives the queue's
// compaction: the next byte to queue is at taken + queued.
#pragma once

#include <cstdint>
#include <deque>

namespace line::detail {

class ErrorMarks {
public:
    // `bits` (LSR error bits) go with the byte at `position`; marks for one
    // byte add up.
    void Mark(uint64_t position, uint8_t bits) {
        if (bits == 0) return;
        if (!marks_.empty() && marks_.back().position == position) {
            marks_.back().bits |= bits;
            return;
        }
        marks_.push_back({position, bits});
    }
    // The bits of the byte at `position`, taken now. Marks of bytes before it
    // (dropped from the queue unread) go too. There are nearly never any:
    // then this costs the caller no frame.
    uint8_t Take(uint64_t position) { return marks_.empty() ? 0 : TakeMarked(position); }
    void Clear() { marks_.clear(); }
    bool empty() const { return marks_.empty(); }

private:
    [[gnu::noinline]] uint8_t TakeMarked(uint64_t position) {
        uint8_t bits = 0;
        while (!marks_.empty() && marks_.front().position <= position) {
            if (marks_.front().position == position) bits |= marks_.front().bits;
            marks_.pop_front();
        }
        return bits;
    }

    struct Mark_ {
        uint64_t position;
        uint8_t bits;
    };
    std::deque<Mark_> marks_;
};

}  // namespace line::detail
