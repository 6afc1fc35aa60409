#!/usr/bin/env bash
# A start with places synced (the sync folder holding 4 computers' files of 32,766 clips each)
# against the same start without, in alternating rounds (bench/sync_start.py). bench/README.md
# says how to read the figures.
#
# Usage: bench/sync_start.sh [BUILD_DIR]   (default: build; configured and built as needed)
# Environment: COMPARE_ROUNDS (default 40), COMPARE_MARKDOWN (a file that receives the table).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=launch_setup.sh
source "$root/bench/launch_setup.sh"
rounds=${COMPARE_ROUNDS:-40}
target=13.5
for tool in ffmpeg python3 cmake Xvfb; do
    command -v "$tool" >/dev/null || { echo "sync_start: $tool is missing" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tundrex -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/tundrex-sync-start-XXXXXX)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/clips" "$work/full"
clip="$work/clips/Evening Walk.m4a"
make_tone_clip "$clip"
python3 "$root/bench/compare_generate.py" 32766 "$work/full/paths" \
    "$work/full/data/Mirabont/Tundrex.dat" "$work/full/watch_later" "$clip" "$target"
start_xvfb

python3 "$root/bench/sync_start.py" --tundrex "$build/app/tundrex" --work "$work" \
    --clip "$clip" --paths "$work/full/paths" --target "$target" --rounds "$rounds" \
    --display "$display" ${COMPARE_MARKDOWN:+--markdown "$COMPARE_MARKDOWN"}
