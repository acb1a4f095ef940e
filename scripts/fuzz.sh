#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a bounded time, starting from
# its saved inputs in tests/fuzz/corpus/<target>/.
#   bash scripts/fuzz.sh BUILD_DIR
# Each target runs for TESMOR_FUZZ_SECONDS seconds: 60 by default when CI=true,
# 5 otherwise. Targets run side by side, one per core. A crash, a leak, a
# time-out or running out of memory fails the run, and the input that did it is
# copied into the target's corpus folder: commit it, and the replay test of the
# ordinary build keeps it as a regression test from then on.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: fuzz.sh BUILD_DIR}"
build="$(cd "$build" && pwd)"

if [ -n "${TESMOR_FUZZ_SECONDS:-}" ]; then
  seconds="$TESMOR_FUZZ_SECONDS"
elif [ "${CI:-}" = "true" ]; then
  seconds=60
else
  seconds=5
fi
jobs="${TESMOR_FUZZ_JOBS:-$(nproc)}"
corpora="$here/tests/fuzz/corpus"
work="$(mktemp -d "${TMPDIR:-/tmp}/tesmor-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT

fuzzers=()
for fuzzer in "$build"/tests/fuzz_*; do
  [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/tests (configure with -DTESMOR_FUZZ=ON)" >&2
  exit 2
fi

# One target: new inputs go to a scratch folder first (the saved corpus is only
# read), failures to its own artifact folder. Prints nothing but its verdict.
fuzz_one() {
  local fuzzer="$1" name
  name="$(basename "$fuzzer")"
  mkdir -p "$work/$name/new" "$work/$name/found"
  local seeds=()
  [ -d "$corpora/$name" ] && seeds+=("$corpora/$name")
  local status=0
  # -timeout: one input that runs this long counts as a hang.
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$name/found/" \
    "$work/$name/new" "${seeds[@]}" >"$work/$name/log" 2>&1 || status=$?
  local found=("$work/$name/found"/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    mkdir -p "$corpora/$name"
    for input in "${found[@]}"; do
      [ -e "$input" ] || continue
      cp "$input" "$corpora/$name/"
      echo "FAIL $name: kept tests/fuzz/corpus/$name/$(basename "$input")"
    done
    echo "FAIL $name (exit $status); its log:"
    tail -n 40 "$work/$name/log"
    return 1
  fi
  echo "ok   $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" |
    grep -o '[0-9]*$') runs in ${seconds}s"
}

echo "fuzzing ${#fuzzers[@]} targets for ${seconds}s each, $jobs at a time"
failed=0
running=0
for fuzzer in "${fuzzers[@]}"; do
  fuzz_one "$fuzzer" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
