#!/usr/bin/env python3
"""One markdown table of Tesmor's figures, with the machine they were taken on:
ZMODEM efficiency both ways against lrzsz at 57600 and at 2400 bit/s (beside
lrzsz's own sz to rz through the same paced line), idle CPU, keystroke and
display latency, resident memory and start-up time.

The measurements are those of startup_idle.py, terminal_figures.py and
zmodem_figures.py; this script only runs them and lays out what they return.
With the default sizes it takes about five minutes.

usage: table.py TESMOR [--fast-bytes N] [--slow-bytes N] [--idle SECONDS]
  --fast-bytes  size of each ZMODEM transfer at 57600 bit/s (default 256 KiB)
  --slow-bytes  size of each ZMODEM transfer at 2400 bit/s (default 16 KiB)
  --idle        seconds each idle figure is measured over (default 5)
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import sys

import startup_idle
import terminal_figures
import zmodem_figures

FAST_BPS, SLOW_BPS = 57600, 2400
STARTS = 5  # start-ups timed; one alone says little on a busy machine


def machine():
    """Date, CPUs, CPU model, kernel and load: where the figures were taken."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = ", ".join("%.2f" % value for value in os.getloadavg())
    return "%s; %d CPUs (nproc), %s; Linux %s; load average %s at the start" % (
        datetime.date.today().isoformat(), len(os.sched_getaffinity(0)), model, platform.release(), load)


def verdict(ok):
    return "ok" if ok else "**missed**"


def zmodem_rows(tesmor, size, bps, share_limit):
    """Rows for both directions at bps, and whether they are within their
    limits. share_limit is None where a small file's fixed start and end cost
    too much of it for a share of the line to be a limit: lrzsz beside it is
    the measure there."""
    rate = zmodem_figures.line_rate(bps)
    if shutil.which("sz") is None or shutil.which("rz") is None:
        return ["| ZMODEM at %d bit/s | not measured: lrzsz is not installed | | | |" % bps], True
    reference = size / zmodem_figures.run_reference(size, bps) / rate
    rows, ok = [], True
    limit = "CPU under %.0f %%" % zmodem_figures.CPU_LIMIT_PERCENT
    if share_limit is not None:
        limit = "at least %.0f %% of the line, %s" % (100 * share_limit, limit)
    for direction, peer in (("download", "from sz"), ("upload", "to rz")):
        elapsed, cpu = zmodem_figures.run_tesmor(tesmor, size, direction, bps)
        share, cpu_percent = size / elapsed / rate, 100.0 * cpu / elapsed
        fine = cpu_percent < zmodem_figures.CPU_LIMIT_PERCENT and (share_limit is None or share >= share_limit)
        ok = ok and fine
        rows.append("| ZMODEM %s %s, %d bit/s, %d KiB | %.1f %% of the line in %.1f s, CPU %.1f %% "
                    "| %.1f %% (Tesmor at %.2f of it) | %s | %s |"
                    % (direction, peer, bps, size // 1024, 100 * share, elapsed, cpu_percent, 100 * reference,
                       share / reference, limit, verdict(fine)))
    return rows, ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tesmor", metavar="TESMOR")
    parser.add_argument("--fast-bytes", type=int, default=256 << 10, metavar="N",
                        help="size of each ZMODEM transfer at 57600 bit/s (default 256 KiB)")
    parser.add_argument("--slow-bytes", type=int, default=16 << 10, metavar="N",
                        help="size of each ZMODEM transfer at 2400 bit/s (default 16 KiB)")
    parser.add_argument("--idle", type=float, default=5.0, metavar="SECONDS",
                        help="seconds each idle figure is measured over (default 5)")
    args = parser.parse_args()
    if not os.access(args.tesmor, os.X_OK) or args.fast_bytes < 1 or args.slow_bytes < 1 or args.idle <= 0:
        parser.error("TESMOR must be an executable, the sizes and the idle time positive")
    tesmor = os.path.abspath(args.tesmor)
    where = machine()

    starts = [startup_idle.measure(tesmor, args.idle)]
    starts += [startup_idle.measure(tesmor, 0.0) for _ in range(STARTS - 1)]
    # Latencies and the idle terminal only: the stream has its own figures in run.sh.
    terminal = terminal_figures.measure(tesmor, 0, args.idle)
    fast_rows, fast_ok = zmodem_rows(tesmor, args.fast_bytes, FAST_BPS, zmodem_figures.RATE_SHARE)
    slow_rows, slow_ok = zmodem_rows(tesmor, args.slow_bytes, SLOW_BPS, None)

    ready = startup_idle.ready_figures(tesmor)
    start_ms = [figures["start_ms"] for figures in starts]
    idle_prompt = starts[0]["idle_percent"]
    rss_mib = max(figures["rss_mib"] for figures in starts)
    idle_open = terminal["idle_percent"]
    to_line, to_screen = terminal["to_line"], terminal["to_screen"]
    rounds = len(to_line)

    checks = [
        ("Idle CPU at the start-up prompt", "%.2f %% over %.1f s" % (idle_prompt, starts[0]["idle_wall"]),
         "under %.0f %%" % startup_idle.IDLE_LIMIT_PERCENT, idle_prompt < startup_idle.IDLE_LIMIT_PERCENT),
        ("Idle CPU, terminal open at 57600 bit/s", "%.2f %% over %.1f s" % (idle_open, terminal["idle_wall"]),
         "under %.0f %%" % terminal_figures.IDLE_LIMIT_PERCENT, idle_open < terminal_figures.IDLE_LIMIT_PERCENT),
        ("Keystroke to line (worst, median of %d)" % rounds,
         "%.1f ms, %.1f ms" % (max(to_line), statistics.median(to_line)),
         "worst under %.0f ms" % terminal_figures.LATENCY_LIMIT_MS, max(to_line) < terminal_figures.LATENCY_LIMIT_MS),
        ("Line to screen (worst, median of %d)" % rounds,
         "%.1f ms, %.1f ms" % (max(to_screen), statistics.median(to_screen)),
         "worst under %.0f ms" % terminal_figures.LATENCY_LIMIT_MS,
         max(to_screen) < terminal_figures.LATENCY_LIMIT_MS),
        ("Resident memory (VmRSS at the prompt, most of %d)" % STARTS, "%.1f MiB" % rss_mib,
         "under %.0f MiB" % startup_idle.RSS_LIMIT_MIB, rss_mib < startup_idle.RSS_LIMIT_MIB),
        ("Start-up to the first prompt (median, worst of %d)" % STARTS,
         "%.1f ms, %.1f ms" % (statistics.median(start_ms), max(start_ms)),
         "median under %.0f ms" % startup_idle.START_LIMIT_MS,
         statistics.median(start_ms) < startup_idle.START_LIMIT_MS),
        ("With a Tesmor.CFG: Y answered at once, to \"Tesmor Terminal ready.\" (median of %d)"
         % startup_idle.READY_STARTS,
         "%.1f ms (%.1f ms from the start)" % (ready["at_once"]["answer_ms"], ready["at_once"]["start_ms"]),
         "at most %.0f ms" % startup_idle.READY_AIM_MS, ready["at_once"]["answer_ms"] <= startup_idle.READY_AIM_MS),
        ("With a Tesmor.CFG: Y answered %.1f s after the prompt, to ready (median of %d)"
         % (startup_idle.PERSON_PAUSE, startup_idle.READY_STARTS),
         "%.1f ms" % ready["person"]["answer_ms"],
         "at most %.0f ms" % startup_idle.READY_AIM_MS, ready["person"]["answer_ms"] <= startup_idle.READY_AIM_MS),
    ]

    print("Taken %s." % where)
    print()
    print("| Figure | Tesmor | lrzsz sz to rz | Limit | |")
    print("|---|---|---|---|---|")
    for row in fast_rows + slow_rows:
        print(row)
    for name, value, limit, ok in checks:
        print("| %s | %s | | %s | %s |" % (name, value, limit, verdict(ok)))
    return 0 if fast_ok and slow_ok and all(ok for _, _, _, ok in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
