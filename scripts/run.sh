#!/usr/bin/env bash
# Installs what is missing, builds Tesmor, and starts it; arguments go to tesmor.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target tesmor
exec "$here/build/tesmor" "$@"
