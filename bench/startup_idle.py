#!/usr/bin/env python3
"""Start-up to the first prompt, idle CPU at the prompt, and resident memory.

Runs tesmor on a pseudo-terminal of 80x25 in an empty directory, reads what it
draws until the prompt "Load Config File (Y,N) " shows, then measures CPU time
from /proc/PID/stat over a quiet interval and VmRSS from /proc/PID/status.

usage: startup_idle.py TESMOR [IDLE_SECONDS]
"""
import os
import select
import shutil
import sys
import tempfile
import time

from benchlib import cpu_ticks, drain, end_process, resident_kib, spawn_in_pty

PROMPT = b"(Y,N)"
PROMPT_TIMEOUT = 10.0

START_LIMIT_MS = 100.0
IDLE_LIMIT_PERCENT = 1.0
RSS_LIMIT_MIB = 16.0


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    work = tempfile.mkdtemp(prefix="tesmor-bench.")
    started = time.monotonic()
    pid, fd = spawn_in_pty([binary], work)
    try:
        seen = b""
        while PROMPT not in seen:
            left = started + PROMPT_TIMEOUT - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                print("the prompt did not appear", file=sys.stderr)
                return 1
            seen += os.read(fd, 65536)
        to_prompt_ms = (time.monotonic() - started) * 1000.0

        drain(fd, 0.5)  # let start-up settle
        rss_mib = resident_kib(pid) / 1024.0
        ticks_before = cpu_ticks(pid)
        wall_before = time.monotonic()
        drain(fd, idle_seconds)
        ticks = cpu_ticks(pid) - ticks_before
        wall = time.monotonic() - wall_before
        idle_percent = ticks / os.sysconf("SC_CLK_TCK") / wall * 100.0
    finally:
        end_process(pid, fd)
        shutil.rmtree(work, ignore_errors=True)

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
