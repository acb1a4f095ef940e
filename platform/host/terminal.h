// The host terminal: shows the virtual PC's text page in the user's terminal
// (code page 437 glyphs, the 16 colours, blink, the cursor and its shape) and
// feeds the user's keys to the PC keyboard; puts the user's terminal back on
// every way out, signals included.
//
// The renderer draws only changed cells, at most about every 16 ms while the
// program runs, and always before the machine sleeps. It reads video memory
// directly and never adds an instruction boundary.
#pragma once

#include <string>

namespace host {

// Takes the user's terminal over and wires it to the booted machine (call it
// after the machine's reset: the reset forgets host sources and devices). On
// failure returns false with a one-line reason and leaves the terminal as it
// was.
bool StartTerminal(std::string& error);

// Gives the user's terminal back exactly as it was found. Safe to call twice.
void StopTerminal();

// While the DOS shell or an external program runs: the terminal is the
// child's, keys are not read, and the screen is drawn afresh on resume.
void SuspendTerminal();
void ResumeTerminal();

// Rings the terminal's bell (nothing while a child has the terminal).
void RingBell();

// Draws whatever changed on the text page now.
void RefreshScreen();

}  // namespace host
