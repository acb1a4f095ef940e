// The scrollback: the rows that scrolled off the top of the terminal area, kept
// on the host as a terminal emulator keeps its own, and a view over them that
// the host shows in place of the PC's screen. The PC never knows: its keys
// never see the view's, and it runs on while the view is open.
//
// Lines are kept encoded (a line's blank tail once, its characters, its runs
// of one attribute), packed into blocks taken as lines arrive and reused as
// the oldest are dropped, so a scrollback nothing scrolled into costs nothing
// and a full one takes about what its lines say, not 160 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/keys.h"

namespace scrollback {

constexpr int DefaultLines = 10000;
constexpr int MostLines = 1000000;

// How many lines are kept; 0 turns the scrollback off. Forgets what it held.
void SetLines(int lines);

// A row that scrolled off the top of the terminal area (the console's
// scroll-off hook): ScreenColumns cells, character then attribute.
void Add(const uint8_t* cells);

int Held();            // lines held now
size_t BytesHeld();    // what the store takes: its blocks and its index
// A held line, 1 for the newest, as the screen showed it (ScreenColumns
// cells); nullptr past the oldest. It is decoded into a row of the module's
// own, valid until the next call into the module.
const uint8_t* LineBack(int back);

// ---- The view -------------------------------------------------------------------

// The view shows this many rows of lines, and below them a row of its own.
constexpr int ViewRows = 24;

enum class ViewMove { PageBack, LineBack, PageForward, LineForward, Oldest, Live };

bool ViewOpen();
// Opens the view where needed (a move back, from the live screen as it is now)
// and moves it; forward to the live screen, or Live, closes it.
void Move(ViewMove move);
void CloseView();
// How many lines the view's top row is above the live screen's.
int ViewLinesBack();
// What the view shows, a whole text page (rows of lines, then the view's own
// row). It stays as it is while lines arrive; only a move changes it.
const uint8_t* ViewPage();
// The view's own bottom row, its text.
std::string ViewLabel();

// One key from the user's terminal. A scrollback key moves the view and goes
// no further; any other key decodes as always, but while the view is open it
// only closes the view, except an ALT letter (ALT X, the command keys), which
// closes it and reaches the PC too.
host::PcKeys TakeKey(host::KeyDecoder& decoder, const host::HostKey& key);
// Nothing more to read for now (an ESC held back is ESC alone).
host::PcKeys TakeIdle(host::KeyDecoder& decoder);

}  // namespace scrollback
