#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs clang-tidy
# (scripts/tidy.sh), and runs every test:
# unit and end-to-end tests, the unit tests and the fuzz replays again under
# ASan and UBSan, and a bounded run of each fuzz target (scripts/fuzz.sh: 60 s
# each when CI=true, a few seconds otherwise).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$here/scripts/deps.sh"

echo "== build (warnings as errors)"
cmake -S "$here" -B "$here/build" -G Ninja -DTESMOR_WERROR=ON >/dev/null
cmake --build "$here/build" -j "$jobs"

echo "== clang-tidy (program and platform; any warning fails)"
bash "$here/scripts/tidy.sh" "$here/build"

echo "== sanitizer build (ASan + UBSan)"
cmake -S "$here" -B "$here/build-asan" -G Ninja -DTESMOR_WERROR=ON -DTESMOR_SANITIZE=ON \
  -DTESMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build-asan" -j "$jobs" --target tesmor_tests tesmor fuzz_replays
echo "== unit tests and fuzz replays under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" -L "unit|fuzz" -j "$jobs" --output-on-failure

echo "== fuzz targets (bounded runs)"
cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESMOR_FUZZ=ON \
  -DTESMOR_BENCH=OFF >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs" --target all
bash "$here/scripts/fuzz.sh" "$here/build-fuzz"

echo "== unit and end-to-end tests"
ctest --test-dir "$here/build" -j "$jobs" --output-on-failure
