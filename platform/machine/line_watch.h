// When the host clock looks at the line backends' descriptors while a stream
// runs. Line data is held to one look a frame; that look must come before the
// frame's drawing, so what arrived while the lines were held is drawn in the
// frame it is taken in, not a frame later.
#pragma once

#include "platform/machine/machine.h"

namespace machine::line_watch {

struct State {
    Nanos polled = -Frame;  // a sleep or a look last watched the line data
    bool held = false;      // the last sleep left the line data unwatched
    Nanos taken = -Frame;   // line data was last taken in
};

// Whether a sleep at `now` must first look at the line data without waiting,
// before the before-sleep hook draws: once a frame while device events come in
// batches, and at the first sleep of a frame after one that held the lines.
bool LooksFirst(const State& state, Nanos now, bool batching);

// The earliest the line data found by a look at `now` may have arrived.
Nanos HeldSince(const State& state, Nanos now);

// Whether a sleep at `now` until `due` leaves the line data unwatched: while
// device events come in batches, when it ends by the next frame anyway, or
// when line data came in this frame (a stream), the sleep then ending at the
// next frame: the frame is drawn, so what comes meanwhile could not be drawn
// sooner, and waking for it would only cost the host a wake.
bool Holds(const State& state, Nanos now, bool batching, Nanos due);

// A look, or a sleep that watches the line data, at `now`.
void Watched(State& state, Nanos now);

// Line data taken in at `now`.
void Taken(State& state, Nanos now);

// A sleep that leaves the line data unwatched until the next frame.
void Held(State& state);

}  // namespace machine::line_watch
