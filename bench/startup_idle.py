#!/usr/bin/env python3
"""Start-up to the first prompt, idle CPU at the prompt, and resident memory.

Runs tesmor on a pseudo-terminal of 80x25 in an empty directory, reads what it
draws until the prompt "Load Config File (Y,N) " shows, then measures CPU time
from /proc/PID (per thread, to the nanosecond where the kernel keeps it) over
a quiet interval and VmRSS from /proc/PID/status.

usage: startup_idle.py TESMOR [IDLE_SECONDS]
"""
import os
import select
import shutil
import sys
import tempfile
import time

from benchlib import cpu_seconds, drain, end_process, resident_kib, spawn_in_pty

PROMPT = b"(Y,N)"
PROMPT_TIMEOUT = 10.0

START_LIMIT_MS = 100.0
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
    ok = to_prompt_ms < START_LIMIT_MS and idle_percent < IDLE_LIMIT_PERCENT and rss_mib < RSS_LIMIT_MIB
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
