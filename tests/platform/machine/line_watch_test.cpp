#include "platform/machine/line_watch.h"

#include <gtest/gtest.h>

namespace {

using machine::Frame;
using machine::Millisecond;
using machine::Nanos;
namespace line_watch = machine::line_watch;

// The host's sleeps while a stream runs, replayed on made-up times: what each
// sleep did to the line data, then whether the next sleep looks at it before
// it draws.
struct Case {
    const char* name;
    bool heldLast;     // the last sleep left the line data unwatched
    Nanos sleptAt;     // when that sleep (or the look before it) watched last
    Nanos now;         // the next sleep
    bool batching;     // a device event already woke the host in now's frame
    bool looksFirst;
};

TEST(LineWatch, TheFirstSleepOfAFrameAfterAHoldLooksBeforeDrawing) {
    const Nanos frame = 10 * Frame;
    const Case cases[] = {
        // The stream's last data came during the hold, and nothing else woke
        // the host since: it is taken in before the drawing, not a frame later.
        {"held into a new frame, quiet since", true, frame - Frame + Millisecond, frame + Millisecond, false, true},
        {"held into a new frame, batching", true, frame - Frame + Millisecond, frame + Millisecond, true, true},
        {"still in the held frame", true, frame + Millisecond, frame + 5 * Millisecond, false, false},
        {"batching, not yet looked in this frame", false, frame - Millisecond, frame + Millisecond, true, true},
        {"batching, looked in this frame already", false, frame + Millisecond, frame + 2 * Millisecond, true, false},
        // A quiet line was watched by the sleep itself: no extra look.
        {"watched, quiet line", false, frame - Frame, frame + Millisecond, false, false},
    };
    for (const Case& c : cases) {
        line_watch::State state;
        line_watch::Watched(state, c.sleptAt);
        if (c.heldLast) line_watch::Held(state);
        EXPECT_EQ(line_watch::LooksFirst(state, c.now, c.batching), c.looksFirst) << c.name;
    }
}

TEST(LineWatch, ALookOnceAFrameThenHoldsUntilTheNextFrame) {
    line_watch::State state;
    const Nanos frame = 3 * Frame;
    line_watch::Watched(state, frame - Frame + 2 * Millisecond);
    line_watch::Held(state);
    const Nanos look = frame + Millisecond;
    ASSERT_TRUE(line_watch::LooksFirst(state, look, false));
    // What the look finds may have come any time since the lines were last watched.
    EXPECT_EQ(line_watch::HeldSince(state, look), frame - Frame + 2 * Millisecond);
    line_watch::Watched(state, look);
    line_watch::Held(state);
    EXPECT_FALSE(line_watch::LooksFirst(state, frame + 8 * Millisecond, true));
    EXPECT_TRUE(line_watch::LooksFirst(state, frame + Frame, false));
}

TEST(LineWatch, AStreamHoldsTheLinesToTheFrameEndAndAQuietLineIsWatched) {
    const Nanos frame = 7 * Frame;
    const Nanos now = frame + 2 * Millisecond;
    line_watch::State stream;
    line_watch::Taken(stream, frame, true);
    line_watch::Taken(stream, frame + Millisecond, true);  // woke the host again at once
    // The frame is drawn and nothing else is due: the next write is taken in
    // at the next frame's look, not by a wake of its own.
    EXPECT_TRUE(line_watch::Holds(stream, now, true, machine::Never));
    EXPECT_TRUE(line_watch::Holds(stream, now, true, frame + Frame));
    // Without a batch, the line wakes the host at once, as on a quiet line.
    EXPECT_FALSE(line_watch::Holds(stream, now, false, frame + Frame));

    line_watch::State quiet;
    line_watch::Taken(quiet, frame - Millisecond, true);  // the last data came a frame ago
    EXPECT_FALSE(line_watch::Holds(quiet, now, true, machine::Never));
    EXPECT_TRUE(line_watch::Holds(quiet, now, true, frame + Frame));  // woken by then anyway
}

// A far end that writes now and then (every 10 ms, say) is drawn write by
// write: each write woke the host a quiet spell after the last, the lines stay
// watched for the next, and the drawing need not wait for the next frame.
// Data that wakes it sooner than that is a stream, held and drawn once a
// frame; what a look found after a hold is watched for again, so that one
// write that came late does not hold every later one to the frame.
TEST(LineWatch, ABurstAfterAQuietSpellIsWatchedForAndDrawnAsItComes) {
    const Nanos frame = 9 * Frame;
    const Nanos at = frame + 10 * Millisecond;
    struct BurstCase {
        const char* name;
        Nanos wokeBefore;  // the data that last woke the host, before `at`
        bool woke;         // the data at `at` woke the host (else a look found it)
        bool held;
        bool drawnAtOnce;
    };
    for (const BurstCase& c : {
             BurstCase{"a wake a quiet spell after the last", 10 * Millisecond, true, false, true},
             BurstCase{"a wake soon after the last", line_watch::QuietSpell / 2, true, true, false},
             BurstCase{"found by a look", line_watch::QuietSpell / 2, false, false, false},
         }) {
        line_watch::State state;
        line_watch::Taken(state, at - c.wokeBefore, true);
        line_watch::Taken(state, at, c.woke);
        const Nanos now = at + Millisecond;
        EXPECT_EQ(line_watch::Holds(state, now, true, machine::Never), c.held) << c.name;
        const Nanos drawn = at - line_watch::QuietSpell;  // the last drawing
        EXPECT_EQ(line_watch::BurstToDraw(state, drawn, now), c.drawnAtOnce) << c.name;
    }
    // Drawn once: the next drawing waits for the next burst or the next frame.
    line_watch::State state;
    line_watch::Taken(state, at, true);
    EXPECT_FALSE(line_watch::BurstToDraw(state, at + Millisecond, at + Frame));
    // And not sooner than a quiet spell after the last drawing.
    EXPECT_FALSE(line_watch::BurstToDraw(state, at - Millisecond, at + Millisecond));
}

TEST(LineWatch, DataHeldLongerThanAFrameIsDatedFromThePreviousFrame) {
    line_watch::State state;
    line_watch::Watched(state, 0);
    line_watch::Held(state);
    const Nanos look = 5 * Frame + Millisecond;
    EXPECT_EQ(line_watch::HeldSince(state, look), 4 * Frame);
}

}  // namespace
