#!/usr/bin/env bash
# Installs what is missing, builds Tundrex and runs it, with an optional clip to play.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target tundrex
exec "$here/build/app/tundrex" "$@"
