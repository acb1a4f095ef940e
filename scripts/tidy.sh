#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program and the platform,
# using a build's compile_commands.json. Any warning fails. Usage:
#   scripts/tidy.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
jobs="$(nproc)"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; configure with cmake first" >&2
  exit 1
fi

# Sources of the program modules and the platform; tests and benchmarks are not linted.
folders="app|config|serial|screen|utils|zmodem|transfer|phonebook|platform"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Bounded: one clang-tidy per core, and a time limit in case one hangs.
# clang does not know all of GCC's link-time optimisation flags: they only tune code generation.
if timeout 600 run-clang-tidy -quiet -j "$jobs" -p "$build" -extra-arg=-Wno-ignored-optimization-argument \
     "^$here/($folders)/" \
     >"$log" 2>&1; then
  echo "clang-tidy: clean"
else
  # run-clang-tidy always asks for colour; the log may be read as plain text.
  sed 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -v -e '^clang-tidy' -e ' generated\.$' -e '^Suppressed [0-9]* warnings' \
      -e '^Use -header-filter=' -e '^Error while processing' >&2 || true
  echo "clang-tidy: findings above (or it did not finish)" >&2
  exit 1
fi
