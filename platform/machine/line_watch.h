// When the host clock looks at the line backends' descriptors while a stream
// runs. Line data is held to one look a frame; that look must come before the
// frame's drawing, so what arrived while the lines were held is drawn in the
// frame it is taken in, not a frame later.
#pragma once

#include "platform/machine/machine.h"

namespace machine::line_watch {

// Line data that wakes the host at least this long after the data that last
// woke it is a burst of its own (a far end that writes now and then), not a
// stream: the lines are not held after it, and it may be drawn this soon
// after the last drawing rather than at the next frame.
constexpr Nanos QuietSpell = Frame / 2;

struct State {
    Nanos polled = -Frame;  // a sleep or a look last watched the line data
    bool held = false;      // the last sleep left the line data unwatched
    Nanos taken = -Frame;   // line data was last taken in
    Nanos woken = -Frame;   // line data last woke the host
    bool burst = false;     // what was last taken woke it a quiet spell after that
    bool stream = false;    // what was last taken woke it sooner than that
};

// Whether a sleep at `now` must first look at the line data without waiting,
// before the before-sleep hook draws: once a frame while device events come in
// batches, and at the first sleep of a frame after one that held the lines.
bool LooksFirst(const State& state, Nanos now, bool batching);

// The earliest the line data found by a look at `now` may have arrived.
Nanos HeldSince(const State& state, Nanos now);

// Whether a sleep at `now` until `due` leaves the line data unwatched: while
// device events come in batches, when it ends by the next frame anyway, or
// when a stream's line data came in this frame, the sleep then ending at the
// next frame: the frame is drawn, so what comes meanwhile could not be drawn
// sooner, and waking for it would only cost the host a wake. After a burst
// (or what a look found, which may have been one) the lines are watched, so
// that the next is drawn as it comes.
bool Holds(const State& state, Nanos now, bool batching, Nanos due);

// Whether line data taken after `drawn` (the last drawing) was a burst that
// may be drawn at `now` without waiting for the next frame.
bool BurstToDraw(const State& state, Nanos drawn, Nanos now);

// A look, or a sleep that watches the line data, at `now`.
void Watched(State& state, Nanos now);

// Line data taken in at `now`: `woke` when it woke the host, not found by a
// look (which means it kept coming while the lines were held).
void Taken(State& state, Nanos now, bool woke);

// A sleep that leaves the line data unwatched until the next frame.
void Held(State& state);

}  // namespace machine::line_watch
