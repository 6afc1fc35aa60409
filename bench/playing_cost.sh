#!/usr/bin/env bash
# What Tundrex costs while it plays, against the bare libmpv program, in alternating rounds
# (bench/playing_cost.py): CPU time per minute of audio on an X server of its own (Xvfb), and
# memory with 32,766 clips remembered against an empty store. bench/README.md says how to read it.
#
# Usage: bench/playing_cost.sh [BUILD_DIR]   (default: build; configured and built as needed)
# Environment: COMPARE_ROUNDS (default 40), PLAYING_SECONDS (playing measured a launch, default
# 10), COMPARE_MARKDOWN (a file that receives the table in Markdown), COMPARE_BASELINE (another
# build folder, whose tundrex is launched in the same rounds: a change before and after),
# PLAYING_BUS ("none", the default: no session bus, so no media controls; "private": a session
# bus of the script's own, on which Tundrex registers its media controls as on a desktop),
# PLAYING_SETTLE (seconds of playing before the measurement, default 2; with PLAYING_BUS=private
# 12 is the default: the media controls' cover search ends its thread 10 s after it looked, and a
# thread that ends while measured voids the launch).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=launch_setup.sh
source "$root/bench/launch_setup.sh"
for tool in ffmpeg python3 cmake Xvfb; do
    command -v "$tool" >/dev/null || { echo "playing_cost: $tool is missing" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tundrex floor_libmpv engine_options -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/tundrex-playing-XXXXXX)
xvfb=
bus=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    [[ -n $bus ]] && kill "$bus" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Never the user's own bus: the launches would show up in the desktop's media controls.
unset DBUS_SESSION_BUS_ADDRESS
case ${PLAYING_BUS:-none} in
none) ;;
private)
    command -v dbus-daemon >/dev/null || { echo "playing_cost: dbus-daemon is missing" >&2; exit 1; }
    { read -r DBUS_SESSION_BUS_ADDRESS; read -r bus; } < <(dbus-daemon --session --fork \
        --print-address=1 --print-pid=1 2>/dev/null)
    export DBUS_SESSION_BUS_ADDRESS
    ;;
*)
    echo "playing_cost: PLAYING_BUS is none or private" >&2
    exit 2
    ;;
esac
mkdir -p "$work/clips"
# A minute of AAC, as in bench/compare.sh; a launch plays less than that of it.
clip="$work/clips/Evening Walk.m4a"
make_tone_clip "$clip"
"$build/bench/engine_options" >"$work/engine-options"
# The data folders each launch starts from: 32,766 clips remembered (not the one played), none.
python3 "$root/bench/compare_generate.py" 32766 "$work/paths" \
    "$work/full/Mirabont/Tundrex.dat" "$work/watch_later"
python3 "$root/bench/compare_generate.py" 0 "$work/paths-empty" \
    "$work/empty/Mirabont/Tundrex.dat" "$work/watch_later-empty"

start_xvfb

settle=${PLAYING_SETTLE:-2}
[[ ${PLAYING_BUS:-none} == private ]] && settle=${PLAYING_SETTLE:-12}

python3 "$root/bench/playing_cost.py" --rounds "${COMPARE_ROUNDS:-40}" \
    --seconds "${PLAYING_SECONDS:-10}" --settle "$settle" --work "$work" --clip "$clip" \
    --tundrex "$build/app/tundrex" --floor-libmpv "$build/bench/floor_libmpv" \
    --engine-options "$work/engine-options" --display "$display" \
    ${COMPARE_MARKDOWN:+--markdown "$COMPARE_MARKDOWN"} \
    ${COMPARE_BASELINE:+--baseline "$COMPARE_BASELINE/app/tundrex"}
