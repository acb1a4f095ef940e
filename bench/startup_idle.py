#!/usr/bin/env python3
"""Start-up to the first prompt, idle CPU at the prompt, and resident memory;
then start-up with a Tesmor.CFG to "Tesmor Terminal ready.".

Runs tesmor on a pseudo-terminal of 80x25 in an empty directory, reads what it
draws until the prompt "Load Config File (Y,N) " shows, then measures CPU time
from /proc/PID (per thread, to the nanosecond where the kernel keeps it) over
a quiet interval and VmRSS from /proc/PID/status.

With a Tesmor.CFG (the defaults) beside it, the prompt is answered Y, at once
and, as a person would, half a second after it shows: from the answer, and
from the start, to "Tesmor Terminal ready.".

usage: startup_idle.py TESMOR [IDLE_SECONDS]
"""
import os
import select
import shutil
import statistics
import sys
import tempfile
import time

from benchlib import Screen, cpu_seconds, drain, end_process, resident_kib, spawn_in_pty

PROMPT = b"(Y,N)"
PROMPT_TIMEOUT = 10.0

START_LIMIT_MS = 100.0
READY_AIM_MS = 50.0  # answered Y to "Tesmor Terminal ready."
READY_STARTS = 5
PERSON_PAUSE = 0.5  # seconds a person takes at least to answer the prompt
READY = b"Terminal ready."
CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "config", "fixtures",
                      "defaults.cfg")
IDLE_LIMIT_PERCENT = 1.0
RSS_LIMIT_MIB = 16.0


def measure(binary, idle_seconds=5.0):
    """Start-up to the prompt (ms), idle CPU at the prompt (%, and over how many
    seconds) and resident memory (MiB), as a dict."""
    work = tempfile.mkdtemp(prefix="tesmor-bench.")
    started = time.monotonic()
    pid, fd = spawn_in_pty([os.path.abspath(binary)], work)
    try:
        seen = b""
        while PROMPT not in seen:
            left = started + PROMPT_TIMEOUT - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                raise RuntimeError("the prompt did not appear")
            seen += os.read(fd, 65536)
        to_prompt_ms = (time.monotonic() - started) * 1000.0

        drain(fd, 0.5)  # let start-up settle
        rss_mib = resident_kib(pid) / 1024.0
        cpu_before = cpu_seconds(pid)
        wall_before = time.monotonic()
        drain(fd, idle_seconds)
        cpu = cpu_seconds(pid) - cpu_before
        wall = time.monotonic() - wall_before
    finally:
        end_process(pid, fd)
        shutil.rmtree(work, ignore_errors=True)
    return {"start_ms": to_prompt_ms, "idle_percent": cpu / max(wall, 1e-9) * 100.0, "idle_wall": wall,
            "rss_mib": rss_mib}


def measure_ready(binary, pause=0.0):
    """Start-up with a Tesmor.CFG, the prompt answered Y `pause` seconds after it
    showed: ms from the start to the prompt, from the answer and from the start
    to "Tesmor Terminal ready.", as a dict."""
    work = tempfile.mkdtemp(prefix="tesmor-bench-ready.")
    shutil.copy(CONFIG, os.path.join(work, "Tesmor.CFG"))
    started = time.monotonic()
    pid, fd = spawn_in_pty([os.path.abspath(binary)], work)
    try:
        screen = Screen(fd)
        prompt = screen.wait_for(PROMPT, PROMPT_TIMEOUT)
        if pause > 0:
            screen.drain(pause)
        answered = time.monotonic()
        os.write(fd, b"y")
        ready = screen.wait_for(READY, PROMPT_TIMEOUT)
    finally:
        end_process(pid, fd)
        shutil.rmtree(work, ignore_errors=True)
    return {"prompt_ms": (prompt - started) * 1000.0, "answer_ms": (ready - answered) * 1000.0,
            "start_ms": (ready - started) * 1000.0}


def ready_figures(binary, starts=READY_STARTS):
    """Medians over `starts` start-ups each way: answered at once ("at_once")
    and after PERSON_PAUSE ("person"), each a dict of measure_ready's figures."""
    runs = {"at_once": [], "person": []}
    for _ in range(starts):  # interleaved, so both see the same machine load
        runs["at_once"].append(measure_ready(binary))
        runs["person"].append(measure_ready(binary, PERSON_PAUSE))
    return {way: {key: statistics.median(run[key] for run in each) for key in each[0]}
            for way, each in runs.items()}


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    try:
        figures = measure(sys.argv[1], idle_seconds)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    to_prompt_ms, idle_percent = figures["start_ms"], figures["idle_percent"]
    wall, rss_mib = figures["idle_wall"], figures["rss_mib"]

    def verdict(ok):
        return "ok" if ok else "TOO HIGH"

    print(f"start to prompt   {to_prompt_ms:8.1f} ms   (limit {START_LIMIT_MS:.0f} ms)   "
          f"{verdict(to_prompt_ms < START_LIMIT_MS)}")
    print(f"idle CPU          {idle_percent:8.2f} %    (limit {IDLE_LIMIT_PERCENT:.0f} %, "
          f"over {wall:.1f} s)   {verdict(idle_percent < IDLE_LIMIT_PERCENT)}")
    print(f"resident memory   {rss_mib:8.1f} MiB  (limit {RSS_LIMIT_MIB:.0f} MiB)   "
          f"{verdict(rss_mib < RSS_LIMIT_MIB)}")
    try:
        ready = ready_figures(sys.argv[1])
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    at_once, person = ready["at_once"], ready["person"]
    print(f"Y at once, ready  {at_once['answer_ms']:8.1f} ms   (aim {READY_AIM_MS:.0f} ms; from the start "
          f"{at_once['start_ms']:.1f} ms, prompt at {at_once['prompt_ms']:.1f} ms; median of {READY_STARTS})   "
          f"{verdict(at_once['answer_ms'] <= READY_AIM_MS)}")
    print(f"Y after {PERSON_PAUSE:.1f} s, ready{person['answer_ms']:8.1f} ms   (aim {READY_AIM_MS:.0f} ms; "
          f"median of {READY_STARTS})   {verdict(person['answer_ms'] <= READY_AIM_MS)}")
    ok = to_prompt_ms < START_LIMIT_MS and idle_percent < IDLE_LIMIT_PERCENT and rss_mib < RSS_LIMIT_MIB
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
