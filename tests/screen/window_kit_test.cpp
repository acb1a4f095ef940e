/*
 * Checks the text windows of window_kit on an emulated PC by drawing through the console and then
 * reading back characters, attributes and the cursor. OpenWindow stores the screen and cursor,
 * draws the frame and narrows the console window to the inside; CloseWindow puts the stored screen
 * and cursor back and lifts the narrowing. That saved state and the console's window and colour
 * are global, so the fixture boots the machine before a test body runs. Expected frame characters
 * are box-drawing codes of code page 437.
 */
#include "screen/window_kit.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "support/vm.h"

namespace {

using namespace WindowKit;
using support::AttrAt;
using support::CharAt;
using support::RowText;

class WindowKitTest : public ::testing::Test {
protected:
    void SetUp() override { support::BootVirtualPc(); }
};

TEST_F(WindowKitTest, OpenDrawsFrameClearsInsideAndCloseRestores) {
    console::Write("terminal text");
    console::GotoXY(5, 3);
    // The arguments run foreground, background, style, then left, top, right and bottom of the
    // frame. A box of rows 10 to 12 leaves one row inside: row 11, columns 26 to 54.
    OpenWindow(15, 1, SingleFrame, 25, 10, 55, 12);
    EXPECT_EQ(SavedCursorX, 5);
    EXPECT_EQ(SavedCursorY, 3);
    EXPECT_EQ(CharAt(25, 10), 218);
    EXPECT_EQ(CharAt(55, 10), 191);
    EXPECT_EQ(CharAt(25, 12), 192);
    EXPECT_EQ(CharAt(55, 12), 217);
    EXPECT_EQ(CharAt(30, 10), 196);
    EXPECT_EQ(CharAt(25, 11), 179);
    // The background fills the high nibble and the foreground the low one: 1 * 16 + 15 = 0x1F.
    EXPECT_EQ(AttrAt(25, 10), 0x1F) << "white on blue";
    EXPECT_EQ(AttrAt(26, 11), 0x1F) << "inside cleared to the background";
    const console::Rect inside = console::CurrentWindow();
    EXPECT_EQ(inside.x1, 26);
    EXPECT_EQ(inside.y1, 11);
    EXPECT_EQ(inside.x2, 54);
    EXPECT_EQ(inside.y2, 11);

    console::Write("question");
    CloseWindow();
    EXPECT_EQ(RowText(1, 1, 13), "terminal text");
    EXPECT_EQ(CharAt(25, 10), ' ');
    EXPECT_EQ(console::WhereX(), 5);
    EXPECT_EQ(console::WhereY(), 3);
    // The right edge is back at column 80; with the narrowing left in force, later output would
    // stay confined to columns 26 to 54.
    EXPECT_EQ(console::CurrentWindow().x2, 80);

    // The save is not consumed: a second close puts the same screen back.
    console::GotoXY(1, 1);
    console::Write("scribble");
    CloseWindow();
    EXPECT_EQ(RowText(1, 1, 13), "terminal text");
}

TEST_F(WindowKitTest, CursorSavedInTheWindowInForceRestoredOnTheWholeScreen) {
    SetWindow(15, 0, Clear, 1, 1, 80, 24);
    // Cursor positions count from this window's corner, so (4, 2) below is screen column 14, row
    // 6.
    console::Window(11, 5, 70, 20);
    console::GotoXY(4, 2);
    OpenWindow(15, 1, SingleFrame, 2, 2, 78, 22);
    CloseWindow();
    // (4, 2) relative to (11, 5) was saved as (4, 2) and comes back on the whole screen.
    EXPECT_EQ(console::WhereX(), 4);
    EXPECT_EQ(console::WhereY(), 2);
}

TEST_F(WindowKitTest, StyleZeroDrawsNoFrameButTakesTheInside) {
    console::Write("abcdefghij");
    OpenWindow(15, 1, NoFrame, 1, 1, 10, 3);
    EXPECT_EQ(CharAt(1, 1), 'a') << "no frame: the corner is untouched";
    // The inside is inset by one cell on every side even without a frame, so columns 1 to 10 leave
    // 2 to 9.
    EXPECT_EQ(console::CurrentWindow().x1, 2);
    EXPECT_EQ(console::CurrentWindow().y1, 2);
    EXPECT_EQ(console::CurrentWindow().x2, 9);
}

TEST_F(WindowKitTest, MonochromeAdapterSavesAndRestoresSegmentB000) {
    // Boots a second time, replacing the colour machine that SetUp started.
    support::BootVirtualPc(/*monochrome=*/true);
    console::Write("mono");
    OpenWindow(15, 0, SingleFrame, 1, 1, 20, 5);
    EXPECT_EQ(SavedScreen[0], 'm');
    // A segment times 16 is its linear address, here the character byte of the top left cell,
    // where the frame's corner now stands.
    EXPECT_EQ(machine::Memory()[machine::MonoVideoSegment << 4], 218);
    CloseWindow();
    EXPECT_EQ(machine::Memory()[machine::MonoVideoSegment << 4], 'm');
}

TEST_F(WindowKitTest, WriteRepeatedZeroStillSetsColour) {
    console::TextBackground(1);
    WriteRepeated(static_cast<char>(196), 0, 14);
    // The mask drops the background bits set above: a count of 0 prints nothing and leaves the
    // cursor alone, yet the foreground still changes.
    EXPECT_EQ(console::TextAttr() & 0x0F, 14);
    EXPECT_EQ(console::WhereX(), 1);
    WriteRepeated(static_cast<char>(196), 3, 15);
    EXPECT_EQ(RowText(1, 1, 4), "\xC4\xC4\xC4 ");
}

TEST_F(WindowKitTest, DrawWindowKeepsOrClears) {
    console::Write("keep me");
    // Edges at 0 put the border just off the screen: the inside is columns 1 to 9 of rows 1 and 2,
    // so the text at (1, 1) lies within it.
    DrawWindow(14, 1, NoFrame, Keep, 0, 0, 10, 3);
    EXPECT_EQ(RowText(1, 1, 7), "keep me");
    EXPECT_EQ(console::WhereX(), 1) << "the cursor goes to the inside's top left";
    DrawWindow(14, 1, NoFrame, Clear, 0, 0, 10, 3);
    EXPECT_EQ(RowText(1, 1, 7), "       ");
}

TEST_F(WindowKitTest, FrameStylesAndOneOutsideTheTable) {
    struct Case {
        int style;
        uint8_t tl, tr, bl, br, h, v;
    };
    const Case cases[] = {
        {1, 201, 187, 200, 188, 205, 186},
        {2, 214, 183, 211, 189, 196, 186},
        {3, 213, 184, 212, 190, 205, 179},
        {4, 218, 191, 192, 217, 196, 179},
    };
    // Declared outside the loop because the unknown style at the end is checked against what style
    // 4, the last case, left here.
    char tl = 'x', tr = 'x', bl = 'x', br = 'x', h = 'x', v = 'x';
    for (const Case& c : cases) {
        FrameChars(c.style, tl, tr, bl, br, h, v);
        EXPECT_EQ(static_cast<uint8_t>(tl), c.tl) << c.style;
        EXPECT_EQ(static_cast<uint8_t>(tr), c.tr) << c.style;
        EXPECT_EQ(static_cast<uint8_t>(bl), c.bl) << c.style;
        EXPECT_EQ(static_cast<uint8_t>(br), c.br) << c.style;
        EXPECT_EQ(static_cast<uint8_t>(h), c.h) << c.style;
        EXPECT_EQ(static_cast<uint8_t>(v), c.v) << c.style;
    }
    FrameChars(7, tl, tr, bl, br, h, v);  // unknown style: left as they were
    EXPECT_EQ(static_cast<uint8_t>(tl), 218);
    EXPECT_EQ(static_cast<uint8_t>(v), 179);
}

// Corners bottom first, then the verticals, then the horizontals, one character
// at a time through the console: the cursor ends right of the last one.
TEST_F(WindowKitTest, DrawFrameOrderShowsInTheCursorAndInDegenerateBoxes) {
    DrawFrame(10, 5, 14, 8, SingleFrame);
    EXPECT_EQ(RowText(5, 10, 14), "\xDA\xC4\xC4\xC4\xBF");
    EXPECT_EQ(RowText(6, 10, 14), "\xB3   \xB3");
    EXPECT_EQ(RowText(8, 10, 14), "\xC0\xC4\xC4\xC4\xD9");
    EXPECT_EQ(console::WhereX(), 14);  // after the last horizontal, at (13, 8)
    EXPECT_EQ(console::WhereY(), 8);

    // Two columns wide: no horizontal sides, the verticals come last.
    DrawFrame(20, 5, 21, 8, 1);
    EXPECT_EQ(RowText(5, 20, 21), "\xC9\xBB");
    EXPECT_EQ(RowText(7, 20, 21), "\xBA\xBA");
    EXPECT_EQ(RowText(8, 20, 21), "\xC8\xBC");
    // Rows 6 and 7 hold the verticals; the last one lands at (21, 7), which leaves the cursor at
    // (22, 7).
    EXPECT_EQ(console::WhereX(), 22);
    EXPECT_EQ(console::WhereY(), 7);

    // One cell: each corner overwrites the one before, the top right is last.
    DrawFrame(30, 5, 30, 5, 2);
    EXPECT_EQ(CharAt(30, 5), 183);
    EXPECT_EQ(console::WhereX(), 31);
    EXPECT_EQ(console::WhereY(), 5);
}

TEST_F(WindowKitTest, CursorShapeThroughBios) {
    CursorOff();
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType), 0x0E00);
    CursorOn();
    EXPECT_EQ(machine::PeekW(machine::BiosDataSegment, machine::BdaCursorType), 0x0607);
}

}  // namespace
