"""What the bench scripts share: a program on an 80x25 pseudo-terminal of the
script's own, what it draws, what it costs the host (CPU, wake-ups, memory),
and the ANSI stream the far ends send."""
import fcntl
import os
import pty
import random
import re
import select
import signal
import struct
import termios
import time

ROWS, COLUMNS = 25, 80
TERMINAL_ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
WAIT_TIMEOUT = 10.0
END_GRACE = 2.0  # seconds a program has to leave after SIGTERM before SIGKILL


def spawn_in_pty(argv, cwd):
    """Starts argv on a new 80x25 pseudo-terminal; returns its pid and master fd."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            os.chdir(cwd)
            os.environ.update(TERMINAL_ENV)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    return pid, fd


def end_process(pid, fd=None):
    """SIGTERM, then SIGKILL after END_GRACE; reads the pty meanwhile so the
    program is never stuck writing its last screen."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    end = time.monotonic() + END_GRACE
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() >= end:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            break
        if fd is not None:
            drain(fd, 0.05)
        else:
            time.sleep(0.05)
    if fd is not None:
        os.close(fd)


def drain(fd, seconds):
    """Reads (and drops) whatever the program draws for this long."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; fields[0] here is field 3.
    return int(fields[11]) + int(fields[12])


def _tasks(pid):
    return os.listdir(f"/proc/{pid}/task")


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond where the
    kernel keeps schedstat (a clock tick is too coarse for idle figures)."""
    try:
        total = 0
        for task in _tasks(pid):
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        return cpu_ticks(pid) / os.sysconf("SC_CLK_TCK")


def _status_field(path, name):
    with open(path) as status:
        for line in status:
            if line.startswith(name):
                return int(line.split()[1])
    return 0


def resident_kib(pid):
    return _status_field(f"/proc/{pid}/status", "VmRSS:")


def private_dirty_kib(pid):
    """Memory the process alone has written: what it really costs the machine.
    A program file written moments ago counts here too until the kernel has
    written it back (its page-cache pages are dirty): os.sync() first."""
    return _status_field(f"/proc/{pid}/smaps_rollup", "Private_Dirty:")


def mappings_kib(pid):
    """Resident, private clean and private dirty KiB of each file the process
    maps (its anonymous mappings as [heap], [stack] or [anon]), largest first."""
    totals = {}
    name = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+$", fields[0]):
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anon]"
                totals.setdefault(name, [0, 0, 0])
            elif fields[0] in ("Rss:", "Private_Clean:", "Private_Dirty:"):
                totals[name][("Rss:", "Private_Clean:", "Private_Dirty:").index(fields[0])] += int(fields[1])
    return sorted(((n, *kib) for n, kib in totals.items() if kib[0] > 0), key=lambda row: -row[1])


def wake_ups(pid):
    """Voluntary context switches of all the process's threads: each is a
    sleep that something ended."""
    total = 0
    for task in _tasks(pid):
        try:
            total += _status_field(f"/proc/{pid}/task/{task}/status", "voluntary_ctxt_switches:")
        except OSError:
            pass  # a thread that ended meanwhile
    return total


_CONTROL = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[^\[()]|[\x00-\x1f]")


def visible_text(output):
    """What a terminal would show of output, less the escape sequences and
    controls: a text drawn in several pieces reads as one."""
    return _CONTROL.sub(b"", output)


class Screen:
    """Reads what a program draws, remembering when a wanted text showed up.
    Counts the bytes read, for the figure of what reaches the terminal."""

    KEEP = 1 << 16  # bytes kept for searching; enough for any one wait

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""
        self.bytes_read = 0

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return b""
        self.bytes_read += len(data)
        self.seen = (self.seen + data)[-self.KEEP:]
        return data

    def wait_for(self, text, timeout=WAIT_TIMEOUT):
        """Waits for text in what was drawn; returns the time it was read."""
        end = time.monotonic() + timeout
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{text!r} did not appear")
            self.read(left)
        at = time.monotonic()
        self.seen = self.seen[self.seen.index(text) + len(text):]
        return at

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(end - time.monotonic())
        self.seen = b""


def ansi_stream(size):
    """size bytes of words, line ends and ANSI colour and cursor sequences,
    the same every time; it never holds '@' nor any character of
    STREAM_END_MARK."""
    rnd = random.Random(1)
    words = [b"line", b"text", b"Tesmor", b"57600", b"data", b"stream", b"ANSI"]
    colours = [b"\x1b[0m", b"\x1b[1;33m", b"\x1b[44m", b"\x1b[37;40m", b"\x1b[K", b"\x1b[2A", b"\x1b[B"]
    parts = []
    left = size
    while left > 0:
        part = rnd.choice(words) + b" "
        roll = rnd.random()
        if roll < 0.15:
            part += rnd.choice(colours)
        elif roll < 0.25:
            part += b"\r\n"
        part = part[:left]
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


def ansi_art_stream(size):
    """size bytes of ANSI art, the same every time: code page 437 blocks and
    shades in bright and dark colours, moves right over blank stretches, a
    saved and restored cursor, CR LF after 79 columns. Like ansi_stream it
    never holds '@' nor any character of STREAM_END_MARK, nor a status request."""
    rnd = random.Random(1)
    glyphs = [b"\xdb", b"\xdc", b"\xdf", b"\xb0", b"\xb1", b"\xb2", b"\xfe", b" "]
    parts = []
    left, column = size, 0
    while left > 0:
        roll = rnd.random()
        if column >= 79:
            part, column = b"\x1b[0m\r\n", 0
        elif roll < 0.2:
            part = b"\x1b[%d;%d;%dm" % (rnd.choice((0, 1)), rnd.randint(30, 37), rnd.randint(40, 47))
        elif roll < 0.25:
            step = rnd.randint(1, 5)
            part, column = b"\x1b[%dC" % step, column + step
        elif roll < 0.27:
            part = b"\x1b[s\x1b[1;70H\x1b[1;97m" + rnd.choice(glyphs) + b"\x1b[u"
        else:
            part = rnd.choice(glyphs) * rnd.randint(1, 6)
            column += len(part)
        part = part[:left]
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


# A last line none of whose characters is in the stream, all different, so a
# program that draws only the cells that changed must still draw every one.
STREAM_END_MARK = b"=+*~%"
# A final letter closes a sequence the cut may have left open.
STREAM_TAIL = b"\x1b[0m\r\n"
