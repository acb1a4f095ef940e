// A first-in first-out queue of bytes kept contiguous, so the waiting run can be
// handed to write() in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace line::detail {

class ByteQueue {
public:
    bool empty() const { return head_ == bytes_.size(); }
    size_t size() const { return bytes_.size() - head_; }

    void Push(uint8_t byte) { bytes_.push_back(byte); }
    void Push(const uint8_t* data, size_t count) { bytes_.insert(bytes_.end(), data, data + count); }
    // 0 from an empty queue, so a caller that did not look first reads no memory
    // that is not there.
    uint8_t Pop() {
        if (empty()) return 0;
        const uint8_t byte = bytes_[head_++];
        Reclaim();
        return byte;
    }

    const uint8_t* Data() const { return bytes_.data() + head_; }
    // Removes the first `count` bytes (at most size()).
    void Drop(size_t count) {
        head_ += count < size() ? count : size();
        Reclaim();
    }
    void Clear() {
        bytes_.clear();
        head_ = 0;
    }

private:
    // Consumed bytes are reclaimed in bulk, not one erase per byte.
    static constexpr size_t CompactAt = 4096;
    void Reclaim() {
        if (head_ == bytes_.size()) Clear();
        else if (head_ >= CompactAt && head_ * 2 >= bytes_.size()) Compact();
    }
    // Out of line: a Pop, taken for every byte received, then needs no frame.
    [[gnu::noinline]] void Compact() {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

}  // namespace line::detail
