// Test support for the setup screens: keys typed when the program waits, with
// a look at the screen in between.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "platform/devices/keyboard.h"
#include "platform/machine/machine.h"
#include "support/vm.h"

namespace setup_test {

// Background colours keep their low three bits, as the console does.
constexpr uint8_t Attr(int fg, int bg) { return static_cast<uint8_t>(((bg & 7) << 4) | fg); }

inline void PushEsc() { keyboard::Push(27, keyboard::scan::Esc); }

// Each step runs once the program waits for a key that nobody has typed yet.
class KeyScript {
public:
    KeyScript() {
        machine::SetIdleHandler([this] {
            if (steps_.empty()) return false;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return true;
        });
    }
    ~KeyScript() { machine::SetIdleHandler(nullptr); }
    KeyScript(const KeyScript&) = delete;
    KeyScript& operator=(const KeyScript&) = delete;

    KeyScript& Then(std::function<void()> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    KeyScript& Type(std::string text) {
        return Then([text] { keyboard::PushText(text); });
    }
    KeyScript& Esc() { return Then(PushEsc); }
    bool Done() const { return steps_.empty(); }

private:
    std::deque<std::function<void()>> steps_;
};

// The text of a screen row between two columns, inclusive.
inline std::string Cells(int y, int x1, int x2) { return support::RowText(y, x1, x2); }

}  // namespace setup_test
