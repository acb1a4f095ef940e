#!/usr/bin/env python3
"""Tesmor beside picocom, tio and minicom: the same workload, the runs
interleaved, the figures side by side with the ratio Tesmor / each peer.

Each run gives one program a socat pty pair: the program opens one end at
57600 bit/s (or --bit-rate), this script is the far end on the other. The program itself runs
on an 80x25 pseudo-terminal of the script's own, so what it writes to its user
is read, counted and searched here. A run measures, in this order:
  keystroke to line   a typed 'k' until it is read at the far end;
  line to screen      an '@' sent from the far end until the program draws it;
  idle                CPU and voluntary context switches (wake-ups) of all the
                      program's threads over a quiet interval;
  the stream          an ANSI stream paced at the line rate (5760 characters/s)
                      whose last line is a mark the stream never holds: CPU,
                      bytes written to the terminal, the rate kept, and the
                      time from the mark's last byte on the line to the mark
                      on the screen;
  memory              VmRSS and private dirty memory (smaps_rollup) once the
                      stream is shown.
Each figure is the median over the repetitions, with the range. A shared
machine makes absolute figures noisy; the ratios of one run hold better.

CPU is read from /proc/PID/task/*/schedstat (the time each thread ran), so
short idle intervals are measured in nanoseconds, not clock ticks. A peer that
is not installed is left out with a line on standard error.

usage: side_by_side.py TESMOR [--bit-rate B] [--repetitions N] [--stream-bytes N]
                       [--idle-seconds S] [--rounds N] [--peers NAME,...] [--mappings]
                       [--before TESMOR]

--before runs another Tesmor binary (an earlier build) as one more peer, named
"before", so a change is measured against what it changes in the same run.
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import (STREAM_END_MARK, STREAM_TAIL, WAIT_TIMEOUT, Screen, ansi_stream, cpu_seconds,
                      end_process, mappings_kib, private_dirty_kib, resident_kib, spawn_in_pty, visible_text, wake_ups)

BIT_RATE = 57600  # --bit-rate
LINE_RATE = BIT_RATE / 10  # characters a second at 8N1
# The setup menu's key for each speed it offers.
SPEED_KEYS = {1200: b"a", 2400: b"b", 9600: b"c", 19200: b"d", 38400: b"e", 57600: b"f"}
RATE_SHARE = 0.95  # of the line rate, for a program to have kept it
# The far end writes the stream at fixed ticks, as a UART's FIFO or a USB
# adapter hands the host bytes in bursts; writing whenever the program has
# drawn would make the bursts as small as the program is quick.
PACE = 0.005  # seconds between the far end's writes during the stream
KEY = b"k"
MARK = b"@"
ROUND_GAP = 0.05  # seconds of quiet before each latency round
SETTLE = 0.5  # seconds for a program to finish drawing before a quiet interval
ESC = b"\x1b"


def tesmor_program(binary, name="Tesmor"):
    def start(device):
        return [binary, "--com1", f"tty:{device}"]

    def ready(fd, screen):
        # No configuration file; pick the speed in the setup menu and leave it.
        screen.wait_for(b"(Y,N)")
        os.write(fd, b"n")
        screen.wait_for(b"Modem Setup")
        os.write(fd, SPEED_KEYS[BIT_RATE])
        screen.wait_for(str(BIT_RATE).encode())
        os.write(fd, ESC)
        screen.wait_for(b"ready.")

    return name, start, ready


def picocom_program(binary):
    def start(device):
        return [binary, "-b", str(BIT_RATE), device]

    def ready(fd, screen):
        screen.wait_for(b"Terminal ready")

    return "picocom", start, ready


def tio_program(binary):
    def start(device):
        return [binary, "-b", str(BIT_RATE), device]

    def ready(fd, screen):
        screen.wait_for(b"Connected")

    return "tio", start, ready


def minicom_program(binary):
    def start(device):
        # No modem initialisation, no dialling directory, colour, line wrap on.
        return [binary, "-o", "-w", "-c", "on", "-D", device, "-b", str(BIT_RATE)]

    def ready(fd, screen):
        screen.wait_for(b"CTRL-A Z")

    return "minicom", start, ready


PEERS = {"picocom": picocom_program, "tio": tio_program, "minicom": minicom_program}


class PtyPair:
    """Two connected ptys from socat, reached through links in a folder."""

    def __init__(self, folder):
        self.device = os.path.join(folder, "device")
        far = os.path.join(folder, "far")
        self.socat = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.device}", f"pty,raw,echo=0,link={far}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.far = None
        end = time.monotonic() + WAIT_TIMEOUT
        while not (os.path.exists(self.device) and os.path.exists(far)):
            if time.monotonic() > end or self.socat.poll() is not None:
                self.close()
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.02)
        self.device = os.path.realpath(self.device)
        self.far = os.open(far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def drop_input(self):
        while True:
            try:
                if not os.read(self.far, 65536):
                    return
            except BlockingIOError:
                return

    def wait_for(self, byte, timeout=WAIT_TIMEOUT):
        """Waits for byte from the program; returns the time it was read."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{byte!r} did not reach the far end")
            ready, _, _ = select.select([self.far], [], [], left)
            if ready:
                try:
                    data = os.read(self.far, 65536)
                except BlockingIOError:
                    continue
                if byte in data:
                    return time.monotonic()

    def close(self):
        if self.far is not None:
            os.close(self.far)
            self.far = None
        self.socat.terminate()
        try:
            self.socat.wait(WAIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.socat.kill()
            self.socat.wait()


def latency_rounds(fd, screen, pair, rounds):
    to_line, to_screen = [], []
    for _ in range(rounds):
        screen.drain(ROUND_GAP)
        pair.drop_input()
        typed = time.monotonic()
        os.write(fd, KEY)
        arrived = pair.wait_for(KEY)
        sent = time.monotonic()
        os.write(pair.far, MARK)
        shown = screen.wait_for(MARK)
        to_line.append((arrived - typed) * 1000.0)
        to_screen.append((shown - sent) * 1000.0)
    return statistics.median(to_line), statistics.median(to_screen)


def idle(pid, screen, seconds):
    screen.drain(SETTLE)
    cpu, woken, started = cpu_seconds(pid), wake_ups(pid), time.monotonic()
    screen.drain(seconds)
    wall = time.monotonic() - started
    return (cpu_seconds(pid) - cpu) / wall * 100.0, (wake_ups(pid) - woken) / wall


def stream(pid, screen, pair, payload):
    """Sends payload paced at the line rate while reading what the program
    draws, until the end mark shows; returns the stream's figures."""
    screen.drain(SETTLE)
    cpu, drawn = cpu_seconds(pid), screen.bytes_read
    started = time.monotonic()
    deadline = started + len(payload) / LINE_RATE * 2 + WAIT_TIMEOUT
    sent, last_sent, shown = 0, None, None
    tick = started
    while shown is None:
        now = time.monotonic()
        if now > deadline:
            break
        if now >= tick and sent < len(payload):
            due = min(len(payload), int((now - started) * LINE_RATE) + 1)
            try:
                sent += os.write(pair.far, payload[sent:due])
            except BlockingIOError:
                pass  # the program is behind; the rate it keeps will say so
            if sent == len(payload):
                last_sent = time.monotonic()
            while tick <= now:
                tick += PACE
        wait = (tick if sent < len(payload) else deadline) - time.monotonic()
        ready, _, _ = select.select([screen.fd, pair.far], [], [], max(wait, 0))
        if pair.far in ready:
            pair.drop_input()
        if screen.fd in ready and screen.read(0) and last_sent is not None:
            if STREAM_END_MARK in visible_text(screen.seen[-4096:]):
                shown = time.monotonic()
    if shown is None:
        return None
    wall = shown - started
    return {
        "stream_cpu": (cpu_seconds(pid) - cpu) / wall * 100.0,
        "rate": len(payload) / wall,
        "end_to_screen": (shown - last_sent) * 1000.0,
        "terminal_bytes": (screen.bytes_read - drawn) / wall,
    }


def print_mappings(rows):
    print("Tesmor's memory by mapping once the stream is shown (KiB):", file=sys.stderr)
    print(f"{'mapping':32} {'resident':>9} {'private clean':>14} {'private dirty':>14}", file=sys.stderr)
    for name, resident, clean, dirty in rows:
        print(f"{name:32} {resident:9} {clean:14} {dirty:14}", file=sys.stderr)


def one_run(program, payload, options):
    """One program through the whole workload; returns its figures, or None
    (and says why) when it did not get through."""
    name, start, ready = program
    work = tempfile.mkdtemp(prefix="tesmor-side-by-side.")
    pair, pid, fd = None, None, None
    try:
        pair = PtyPair(work)
        pid, fd = spawn_in_pty(start(pair.device), work)
        screen = Screen(fd)
        ready(fd, screen)
        figures = {}
        figures["key_to_line"], figures["quiet_to_screen"] = latency_rounds(fd, screen, pair, options.rounds)
        figures["idle_cpu"], figures["idle_wake_ups"] = idle(pid, screen, options.idle_seconds)
        streamed = stream(pid, screen, pair, payload)
        if streamed is None:
            print(f"{name}: the stream's last line did not reach the screen", file=sys.stderr)
            return None
        figures.update(streamed)
        figures["resident"] = resident_kib(pid) / 1024.0
        figures["private_dirty"] = private_dirty_kib(pid) / 1024.0
        if options.mappings and name == "Tesmor":
            print_mappings(mappings_kib(pid))
        return figures
    except RuntimeError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return None
    finally:
        if pid is not None:
            end_process(pid, fd)
        if pair is not None:
            pair.close()
        shutil.rmtree(work, ignore_errors=True)


# key, label, format of a value, unit
FIGURES = [
    ("stream_cpu", "CPU while displaying the stream", "{:.2f}", "%"),
    ("idle_cpu", "idle CPU in the terminal", "{:.2f}", "%"),
    ("idle_wake_ups", "idle wake-ups per second", "{:.1f}", ""),
    ("key_to_line", "keystroke to line, median", "{:.2f}", " ms"),
    ("quiet_to_screen", "line to screen, quiet line", "{:.2f}", " ms"),
    ("end_to_screen", "line to screen at the end of the stream", "{:.1f}", " ms"),
    ("terminal_bytes", "bytes written to the user's terminal per second of stream", "{:.0f}", ""),
    ("resident", "resident memory", "{:.2f}", " MiB"),
    ("private_dirty", "private dirty memory", "{:.2f}", " MiB"),
    ("rate", "characters per second of stream shown", "{:.0f}", ""),
]


def summary(values, form, unit):
    if not values:
        return "—", None
    middle = statistics.median(values)
    text = form.format(middle) + unit
    if len(values) > 1:
        text += f" ({form.format(min(values))}..{form.format(max(values))})"
    return text, middle


def print_table(names, runs, repetitions):
    """names: the peers, then Tesmor last; a ratio column for each peer."""
    ours_name, peers = names[-1], names[:-1]
    print("| figure | " + " | ".join(names) + " | " + " | ".join(f"{ours_name} / {p}" for p in peers) + " |")
    print("|---" * (len(names) + len(peers) + 1) + "|")
    for key, label, form, unit in FIGURES:
        cells, middles = [], {}
        for name in names:
            text, middle = summary([r[key] for r in runs[name]], form, unit)
            cells.append(text)
            middles[name] = middle
        ours_mid = middles[ours_name]
        # A ratio to nothing says nothing: a peer's idle figures are often 0.
        ratios = [f"{ours_mid / middles[p]:.1f}" if middles[p] and ours_mid is not None else "—" for p in peers]
        print(f"| {label} | " + " | ".join(cells) + " | " + " | ".join(ratios) + " |")
    for name in names:
        kept = sum(1 for r in runs[name] if r["rate"] >= LINE_RATE * RATE_SHARE)
        print(f"{name}: {kept} of {repetitions} runs kept the line rate (at least {RATE_SHARE:.0%} of "
              f"{LINE_RATE:.0f} characters/s) and ended with the stream's last line on the screen")
    return all(len(runs[n]) == repetitions and
               all(r["rate"] >= LINE_RATE * RATE_SHARE for r in runs[n]) for n in names)


def main():
    global BIT_RATE, LINE_RATE
    parser = argparse.ArgumentParser(description="Tesmor beside picocom, tio and minicom on the same workload.")
    parser.add_argument("tesmor", help="path to the tesmor binary")
    parser.add_argument("--bit-rate", type=int, default=BIT_RATE, choices=sorted(SPEED_KEYS),
                        help="the line's speed (default 57600); the stream is paced at it")
    parser.add_argument("--repetitions", type=int, default=3, help="runs of each program (default 3)")
    parser.add_argument("--stream-bytes", type=int, default=256 * 1024,
                        help="size of the ANSI stream (default 256 KiB, 46 s at line rate)")
    parser.add_argument("--idle-seconds", type=float, default=5.0, help="quiet interval (default 5)")
    parser.add_argument("--rounds", type=int, default=20, help="latency rounds per run (default 20)")
    parser.add_argument("--peers", default="picocom,tio,minicom",
                        help="the peers to run beside Tesmor, comma-separated (default picocom,tio,minicom)")
    parser.add_argument("--mappings", action="store_true",
                        help="print Tesmor's resident and private memory by mapping after each of its runs")
    parser.add_argument("--before", help="an earlier Tesmor binary to run as one more peer, named \"before\"")
    options = parser.parse_args()
    BIT_RATE, LINE_RATE = options.bit_rate, options.bit_rate / 10
    if options.repetitions < 1 or options.stream_bytes < 1 or options.rounds < 1 or options.idle_seconds <= 0:
        parser.error("repetitions, stream bytes, rounds and idle seconds must be positive")
    tesmor = os.path.abspath(options.tesmor)
    if not os.access(tesmor, os.X_OK):
        parser.error(f"{options.tesmor} is not an executable")
    if shutil.which("socat") is None:
        print("socat is not installed (scripts/deps.sh installs it)", file=sys.stderr)
        return 2
    peers = []
    for name in filter(None, options.peers.split(",")):
        if name not in PEERS:
            parser.error(f"unknown peer {name!r} (known: {', '.join(PEERS)})")
        binary = shutil.which(name)
        if binary is None:
            print(f"{name} is not installed (scripts/deps.sh installs it); left out", file=sys.stderr)
            continue
        peers.append(PEERS[name](binary))
    if options.before is not None:
        before = os.path.abspath(options.before)
        if not os.access(before, os.X_OK):
            parser.error(f"{options.before} is not an executable")
        peers.append(tesmor_program(before, "before"))
    if not peers:
        print("no peer to measure beside", file=sys.stderr)
        return 2
    # SIGTERM ends the script as ^C does, through the clean-up of the run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    # A binary just built is dirty in the page cache, and would count as
    # private dirty memory until written back.
    os.sync()
    programs = peers + [tesmor_program(tesmor)]
    names = [p[0] for p in programs]
    payload = ansi_stream(options.stream_bytes) + STREAM_TAIL + STREAM_END_MARK
    runs = {name: [] for name in names}
    for repetition in range(options.repetitions):
        # Rotate who goes first, so a drift in the machine's load falls on all.
        shift = repetition % len(programs)
        order = programs[shift:] + programs[:shift]
        for program in order:
            figures = one_run(program, payload, options)
            if figures is not None:
                runs[program[0]].append(figures)
                print(f"run {repetition + 1} {program[0]}: stream CPU {figures['stream_cpu']:.2f}%, "
                      f"{figures['rate']:.0f} characters/s", file=sys.stderr)
    print(f"{options.stream_bytes} bytes of ANSI at {LINE_RATE:.0f} characters/s, {options.repetitions} "
          f"repetitions interleaved (median, range), {options.rounds} latency rounds and "
          f"{options.idle_seconds:g} s idle a run")
    return 0 if print_table(names, runs, options.repetitions) else 1


if __name__ == "__main__":
    sys.exit(main())
