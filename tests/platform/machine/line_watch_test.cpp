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
    line_watch::Taken(stream, frame + Millisecond);
    // The frame is drawn and nothing else is due: the next write is taken in
    // at the next frame's look, not by a wake of its own.
    EXPECT_TRUE(line_watch::Holds(stream, now, true, machine::Never));
    EXPECT_TRUE(line_watch::Holds(stream, now, true, frame + Frame));
    // Without a batch, the line wakes the host at once, as on a quiet line.
    EXPECT_FALSE(line_watch::Holds(stream, now, false, frame + Frame));

    line_watch::State quiet;
    line_watch::Taken(quiet, frame - Millisecond);  // the last data came a frame ago
    EXPECT_FALSE(line_watch::Holds(quiet, now, true, machine::Never));
    EXPECT_TRUE(line_watch::Holds(quiet, now, true, frame + Frame));  // woken by then anyway
}

TEST(LineWatch, DataHeldLongerThanAFrameIsDatedFromThePreviousFrame) {
    line_watch::State state;
    line_watch::Watched(state, 0);
    line_watch::Held(state);
    const Nanos look = 5 * Frame + Millisecond;
    EXPECT_EQ(line_watch::HeldSince(state, look), 4 * Frame);
}

}  // namespace
