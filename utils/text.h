// Counted text with a fixed capacity, as the program's records hold it: a
// length and at most N characters. Storing a longer text keeps its first N
// characters. Characters are code page 437 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

template <size_t N>
class Text {
    static_assert(N >= 1 && N <= 255, "a counted text holds 1 to 255 characters");

public:
    static constexpr size_t Capacity = N;

    Text() = default;
    Text(std::string_view s) { Assign(s); }  // NOLINT: assignment from text is the point
    Text& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }

    void Assign(std::string_view s) {
        length_ = static_cast<uint8_t>(std::min(s.size(), N));
        std::copy_n(s.begin(), length_, chars_.begin());
    }

    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return std::string_view(chars_.data(), length_); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT
    // 1-based, as the records count positions.
    char At(size_t position) const { return chars_[position - 1]; }
    char back() const { return chars_[length_ - 1]; }
    void pop_back() {
        if (length_ > 0) --length_;
    }

    bool operator==(const Text& other) const { return view() == other.view(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    uint8_t length_ = 0;
    std::array<char, N> chars_{};
};

}  // namespace text

namespace flag {
// A flag holds 0 or 1; toggling turns 1 into 0 and anything else into 1.
inline uint8_t Toggle(uint8_t value) { return value == 1 ? 0 : 1; }
}  // namespace flag
