#!/usr/bin/env bash
# Measures the figures Tesmor must reach, on a binary built beforehand:
#   bench/run.sh path/to/tesmor [IDLE_SECONDS]
# Prints each figure with its limit; the exit status is 1 when one misses it.
# TESMOR_STREAM_BYTES sets the size of the terminal's 57600 bit/s stream
# (default 1 MiB, about three minutes at line rate); TESMOR_ZMODEM_BYTES the
# size of each ZMODEM transfer against lrzsz (default 1 MiB: three transfers
# of about three minutes each).
# TESMOR_SIDE_BY_SIDE=1 adds bench/side_by_side.py: Tesmor beside picocom on
# the same workload, with the ratios (about six minutes).
#   bench/run.sh --table path/to/tesmor [table.py's options]
# prints instead one markdown table of the headline figures, with the machine
# (bench/table.py, about five minutes).
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --table ]; then
    shift
    exec python3 "$here/table.py" "$@"
fi
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path/to/tesmor [IDLE_SECONDS]" >&2
    exit 2
fi
status=0
python3 "$here/startup_idle.py" "$1" "${2:-5}" || status=1
python3 "$here/terminal_figures.py" "$1" "${TESMOR_STREAM_BYTES:-1048576}" "${2:-5}" || status=1
for ansi in classic bbs; do
    python3 "$here/terminal_figures.py" --art --ansi "$ansi" "$1" "${TESMOR_STREAM_BYTES:-1048576}" "${2:-5}" || status=1
done
python3 "$here/zmodem_figures.py" "$1" "${TESMOR_ZMODEM_BYTES:-1048576}" || status=1
if [ "${TESMOR_SIDE_BY_SIDE:-0}" = 1 ]; then
    python3 "$here/side_by_side.py" "$1" || status=1
fi
bench_dir="$(dirname "$1")/bench"
if [ -x "$bench_dir/uart_throughput" ]; then
    "$bench_dir/uart_throughput" 10 || status=1
fi
exit $status
