#!/usr/bin/env python3
"""The ANSI-BBS emulation against pyte, a VT emulator, on random streams.

Streams are drawn from the part of ANSI where the two agree by definition:
cursor motion with clamping, CUP, EL, ED 0 and 1, ICH, DCH, ECH, IL, DL,
DECSTBM, CR, LF, BS, TAB and SGR colours. Both must end with the same
characters and cursor on an 80x24 area, and every cell that holds text must
have the PC attribute that pyte's colours and flags map to.

Where ANSI-BBS differs from a VT emulator by design, the generator keeps out:
- ED 2 homes the cursor on a BBS terminal; a VT leaves it.
- Text wraps at once at the right edge (as on DOS); a VT defers the wrap until
  the next character. Text runs never reach the last column.
- With a scroll region set, a VT stops CUU, CUD and line feeds at its margins
  even when the cursor is outside the region; ANSI-BBS stops them at the edges
  of the terminal area only, and a line feed below the region moves down. While
  a region is set the stream keeps the cursor inside it and moves it only with
  CUP, CR, LF, CUF and CUB.
- Erased, inserted and scrolled-in blanks take the current attribute on the PC;
  pyte leaves some of them in the default colours. Only cells with text are
  compared for colour.
- SGR 90-97 set bold in pyte, so a later 22 or 30-37 darkens them there; on
  the PC they are bright colours of their own. Blink (5) is not kept by pyte.
  256-colour and RGB codes are mapped to 16 colours here only. These stay out.
- pyte treats ESC 7/ESC 8 and ESC[s/ESC[u alike; ANSI-BBS keeps colours with
  ESC 7 only. Neither is drawn.

Usage: ansi_bbs_pyte.py PATH_TO_ansi_replay
"""
import random
import subprocess
import sys

try:
    import pyte
except ImportError:
    print("ansi_bbs_pyte: python3-pyte is missing (scripts/deps.sh installs it)", file=sys.stderr)
    sys.exit(1)

COLUMNS, ROWS = 80, 24
STREAMS = 400
OPS_PER_STREAM = 60
SEED = 1414

# pyte's colour names in PC colours; the default is light grey on black, what
# the emulation starts with.
PC_COLOUR = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1,
             "magenta": 5, "cyan": 3, "white": 7}
DEFAULT_FG, DEFAULT_BG = 7, 0
BRIGHT = 8
SGR_CODES = [0, 1, 22, 7, 27, 39, 49] + list(range(30, 38)) + list(range(40, 48))
TEXT = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#*+-=<>"


def expected_attr(char):
    fg = DEFAULT_FG if char.fg == "default" else PC_COLOUR[char.fg]
    bg = DEFAULT_BG if char.bg == "default" else PC_COLOUR[char.bg]
    if char.bold:
        fg |= BRIGHT
    if char.reverse:
        fg, bg = bg, fg % BRIGHT
    return fg | (bg << 4)


def csi(*params, final):
    return "\x1b[" + ";".join("" if p is None else str(p) for p in params) + final


def count(rng):
    return rng.choice([None, 0, 1, 2, 3, 5, 10, 40, 100, 300])


def make_stream(rng):
    """A stream built step by step beside a pyte screen, so that every step can
    be chosen to stay inside the agreed subset."""
    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.Stream(screen)
    out = []

    def emit(text):
        out.append(text)
        # Two faults of pyte 0.8 mended before every step. It keeps rows
        # sparse, and its DL leaves a row in place when the row that should move
        # up into it was never touched: every row is touched first. Its ICH
        # keeps a cell one column past the right edge, which a later DCH pulls
        # back in: such cells are dropped.
        for row in range(ROWS):
            line = screen.buffer[row]
            for column in [c for c in line if c >= COLUMNS]:
                del line[column]
        stream.feed(text)

    for _ in range(OPS_PER_STREAM):
        region = screen.margins
        x, y = screen.cursor.x, screen.cursor.y
        if region is not None:
            top, bottom = region.top, region.bottom
            op = rng.choice(["text", "text", "cup_in", "cr", "lf", "cuf", "cub", "il", "dl",
                             "el", "ich", "dch", "ech", "sgr", "unset"])
        else:
            op = rng.choice(["text", "text", "text", "cuu", "cud", "cuf", "cub", "cup", "cr",
                             "lf", "bs", "tab", "el", "ed", "ich", "dch", "ech", "il", "dl",
                             "sgr", "set"])
        if op == "text":
            room = COLUMNS - 1 - x  # never the last column: no wrap
            if room > 0:
                emit("".join(rng.choice(TEXT) for _ in range(rng.randint(1, min(room, 30)))))
        elif op == "cuu":
            emit(csi(count(rng), final="A"))
        elif op == "cud":
            emit(csi(count(rng), final="B"))
        elif op == "cuf":
            emit(csi(count(rng), final="C"))
        elif op == "cub":
            emit(csi(count(rng), final="D"))
        elif op == "cup":
            emit(csi(rng.choice([None, 0, 1, 5, 12, 24, 25, 99]),
                     rng.choice([None, 0, 1, 7, 40, 79, 80, 81, 200]), final="H"))
        elif op == "cup_in":
            emit(csi(rng.randint(top + 1, bottom + 1), rng.randint(1, COLUMNS), final="H"))
        elif op == "cr":
            emit("\r")
        elif op == "lf":
            emit("\n")
        elif op == "bs":
            emit("\b")
        elif op == "tab":
            emit("\t")
        elif op == "el":
            emit(csi(rng.choice([None, 0, 1, 2]), final="K"))
        elif op == "ed":
            emit(csi(rng.choice([None, 0, 1]), final="J"))
        elif op == "ich":
            emit(csi(count(rng), final="@"))
        elif op == "dch":
            emit(csi(count(rng), final="P"))
        elif op == "ech":
            emit(csi(count(rng), final="X"))
        elif op == "il":
            emit(csi(count(rng), final="L"))
        elif op == "dl":
            emit(csi(count(rng), final="M"))
        elif op == "sgr":
            emit(csi(*rng.sample(SGR_CODES, rng.randint(0, 3)), final="m"))
        elif op == "set":
            first = rng.randint(1, ROWS - 1)
            emit(csi(first, rng.randint(first + 1, ROWS), final="r"))
        elif op == "unset":
            emit(csi(final="r"))
            # pyte 0.8 reads ESC[r as a top of 0 and keeps its bottom margin, and
            # a reset would not home it: a VT drops the region and homes.
            screen.margins = None
            screen.cursor_position()
    return "".join(out), screen


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    rng = random.Random(SEED)
    cases = [make_stream(rng) for _ in range(STREAMS)]
    given = "".join(text.encode("ascii").hex() + "\n" for text, _ in cases)
    result = subprocess.run([sys.argv[1]], input=given.encode(), capture_output=True, check=True)
    lines = result.stdout.decode("latin-1").split("\n")
    per_case = 1 + 2 * ROWS
    failures = 0
    for n, (text, screen) in enumerate(cases):
        block = lines[n * per_case:(n + 1) * per_case]
        problems = []
        want_cursor = f"cursor {screen.cursor.x + 1} {screen.cursor.y + 1}"
        if block[0] != want_cursor:
            problems.append(f"{block[0]}, pyte has {want_cursor}")
        for row in range(ROWS):
            ours = block[1 + row]
            theirs = "".join(screen.buffer[row][col].data for col in range(COLUMNS))
            if ours != theirs:
                problems.append(f"row {row + 1}: {ours.rstrip()!r} / pyte {theirs.rstrip()!r}")
                continue
            attrs = block[1 + ROWS + row]
            for col in range(COLUMNS):
                char = screen.buffer[row][col]
                if char.data == " ":
                    continue
                ours_attr = int(attrs[2 * col:2 * col + 2], 16)
                if ours_attr != expected_attr(char):
                    problems.append(f"row {row + 1} column {col + 1}: attribute {ours_attr:02X}, "
                                    f"pyte {char.fg}/{char.bg} bold={char.bold} reverse={char.reverse}")
                    break
        if problems:
            failures += 1
            if failures <= 3:
                print(f"stream {n}: {text.encode('ascii')!r}")
                for p in problems[:5]:
                    print("   ", p)
    print(f"{STREAMS - failures} of {STREAMS} streams agree with pyte")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
