#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test:
# unit and end-to-end tests, the unit tests again under ASan and UBSan, and a
# short run of each fuzz target.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$here/scripts/deps.sh"

echo "== build (warnings as errors)"
cmake -S "$here" -B "$here/build" -G Ninja -DTESMOR_WERROR=ON >/dev/null
cmake --build "$here/build" -j "$jobs"

echo "== sanitizer build (ASan + UBSan)"
cmake -S "$here" -B "$here/build-asan" -G Ninja -DTESMOR_WERROR=ON -DTESMOR_SANITIZE=ON \
  -DTESMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build-asan" -j "$jobs" --target tesmor_tests tesmor
echo "== unit tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" -L unit -j "$jobs" --output-on-failure

echo "== fuzz targets (short runs)"
cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESMOR_FUZZ=ON \
  -DTESMOR_BENCH=OFF >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs" --target all
for fuzzer in "$here"/build-fuzz/tests/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  echo "-- $(basename "$fuzzer")"
  runs=20000
  # A whole receive per run, port opening and all: fewer runs in the same time.
  [ "$(basename "$fuzzer")" = fuzz_zmodem_receive ] && runs=2000
  "$fuzzer" -runs=$runs -max_len=4096 -seed=1 2>&1 | tail -n 2
done

echo "== unit and end-to-end tests"
ctest --test-dir "$here/build" -j "$jobs" --output-on-failure
