#!/usr/bin/env bash
# What an exit costs Tundrex with 32,766 clips remembered against the clip alone: the time from
# SIGTERM to the end, in alternating rounds, and the bytes written to the data folder from launch
# to exit (bench/exit_cost.py). bench/README.md says how to read the figures.
#
# Usage: bench/exit_cost.sh [BUILD_DIR]   (default: build; configured and built as needed)
# Environment: COMPARE_ROUNDS (default 40), COMPARE_MARKDOWN (a file that receives the table),
# COMPARE_RESULTS (a file that receives every launch's figures, JSON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=launch_setup.sh
source "$root/bench/launch_setup.sh"
rounds=${COMPARE_ROUNDS:-40}
target=13.5
for tool in ffmpeg python3 cmake Xvfb strace; do
    command -v "$tool" >/dev/null || { echo "exit_cost: $tool is missing" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tundrex tundrex-positions -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/tundrex-exit-XXXXXX)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/clips" "$work/one" "$work/full"
clip="$work/clips/Evening Walk.m4a"
make_tone_clip "$clip"
python3 "$root/bench/compare_generate.py" 1 "$work/one/paths" \
    "$work/one/data/Mirabont/Tundrex.dat" "$work/one/watch_later" "$clip" "$target"
python3 "$root/bench/compare_generate.py" 32766 "$work/full/paths" \
    "$work/full/data/Mirabont/Tundrex.dat" "$work/full/watch_later" "$clip" "$target"

start_xvfb

python3 "$root/bench/exit_cost.py" --tundrex "$build/app/tundrex" \
    --positions "$build/positions/tundrex-positions" --work "$work" --clip "$clip" \
    --target "$target" --rounds "$rounds" --display "$display" \
    ${COMPARE_MARKDOWN:+--markdown "$COMPARE_MARKDOWN"} ${COMPARE_RESULTS:+--results "$COMPARE_RESULTS"}
