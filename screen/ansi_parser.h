// The escape-sequence parser of the ANSI-BBS emulation: one state machine in
// the shape of ECMA-48 (ground, escape, CSI parameter, CSI intermediate, OSC
// string). It only says what a byte means; the emulation's actions decide what
// that does to the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace AnsiParser {

constexpr size_t MaxParams = 16;        // further parameters are dropped
constexpr uint16_t MaxParamValue = 9999;  // larger numbers are held at this

enum class State : uint8_t {
    Ground,           // text
    Escape,           // after ESC, with any intermediates
    CsiParam,         // after ESC [: parameters
    CsiIntermediate,  // after a CSI's intermediates, before its final
    OscString,        // after ESC ] (and DCS, SOS, PM, APC): swallowed up to BEL or ST
};

enum class ActionKind : uint8_t {
    None,         // consumed, nothing to do
    Print,        // show `byte`
    Execute,      // the control `byte`
    EscDispatch,  // ESC [intermediate] final
    CsiDispatch,  // ESC [ [marker] params [intermediate] final
};

// A dispatched sequence. Missing parameters are 0 (ESC[;5H is 0 and 5).
struct Sequence {
    std::array<uint16_t, MaxParams> params{};
    uint8_t count = 0;         // parameters given, at most MaxParams
    uint8_t marker = 0;        // private marker '<', '=', '>' or '?', or 0
    uint8_t intermediate = 0;  // the first intermediate byte, or 0
    uint8_t final = 0;
};

struct Action {
    ActionKind kind = ActionKind::None;
    uint8_t byte = 0;           // Print and Execute: the byte; dispatches: the final
    bool inSequence = false;    // Execute: the control came inside a sequence
};

struct Parser {
    State state = State::Ground;
    Sequence sequence;
    size_t index = 0;     // the parameter being read, counted past MaxParams
    bool ignore = false;  // malformed: the final ends it without a dispatch
};

void Reset(Parser& parser);
// One byte in; the sequence of a dispatch stays in parser.sequence until the
// next byte.
Action Feed(Parser& parser, uint8_t byte);

}  // namespace AnsiParser
