// The ANSI emulation: received text goes to the console at the cursor, escape
// sequences (ESC, an introducer, parameters, a final letter) are collected and
// carried out: cursor movement and positioning, erasing, colours. Nothing is
// ever sent back to the line.
//
// Two halves: Collect() only tokenises (it decides that a character is shown,
// swallowed, or completes a sequence of a kind with a parameter text), and
// AnsiExecute() only acts. AnsiWrite() joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace AnsiTerminal {

// A sequence's kind is the position of its final in Finals, named after the
// ECMA-48 control it stands for.
constexpr std::string_view Finals = "ABCDfHhJKlmnpRsu";
constexpr int KindCuu = 1;   // A  cursor up
constexpr int KindCud = 2;   // B  cursor down
constexpr int KindCuf = 3;   // C  cursor forward
constexpr int KindCub = 4;   // D  cursor back
constexpr int KindHvp = 5;   // f  position
constexpr int KindCup = 6;   // H  position
constexpr int KindSm = 7;    // h  set mode: nothing
constexpr int KindEd = 8;    // J  erase the window
constexpr int KindEl = 9;    // K  erase to end of line
constexpr int KindRm = 10;   // l  reset mode
constexpr int KindSgr = 11;  // m  colours
constexpr int KindDsr = 12;  // n  status request
constexpr int KindKeys = 13; // p  key reassignment
constexpr int KindCpr = 14;  // R  position report
constexpr int KindScp = 15;  // s  save cursor
constexpr int KindRcp = 16;  // u  restore cursor
// Consumed without effect: answering a status request would need the line.
constexpr std::string_view IgnoredFinals = "lpnRsu";

constexpr size_t EscapeBufferSize = 256;  // ESC, the introducer, the rest
constexpr size_t ParamRoom = 13;          // longer parameter texts drop the sequence
constexpr size_t ParamsRead = 10;         // AnsiExecute looks at this many

// The console's attribute when the emulation started; colour code 0 restores it.
extern uint8_t DefaultAttr;

enum class Verdict {
    Show,     // not in a sequence: display the character
    Swallow,  // collected, or a sequence consumed with no effect
    Execute,  // completes a sequence to carry out
};
struct Collected {
    Verdict verdict = Verdict::Show;
    int kind = 0;                 // with Execute: KindCuu .. KindRcp
    std::string_view params;      // with Execute: valid until the next Collect
};

// Module start-up: DefaultAttr from the console, collector idle.
void AnsiInit();
// Feed one received character: show it, collect it, or carry out the sequence
// it completes.
void AnsiWrite(uint8_t ch);
// Carry out one complete sequence. Kinds that do nothing are accepted.
void AnsiExecute(int kind, std::string_view params);

// The collector on its own.
Collected Collect(uint8_t ch);

}  // namespace AnsiTerminal
