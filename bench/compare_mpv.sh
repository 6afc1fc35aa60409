#!/usr/bin/env bash
# Tundrex side by side with the mpv command-line player (--save-position-on-quit, its own
# watch-later folder in a temporary place), in one run on the same files:
#   (a) time from launch to playing at the remembered place, with that one clip remembered and
#       with it among 32,766 remembered clips;
#   (b) the cost of remembering 32,766 clips: disk space, time of one save, time of one lookup.
# Both players run on the null audio and video outputs; Tundrex runs its real program with
# QT_QPA_PLATFORM=offscreen and its XDG folders in the temporary place. Both are watched the
# same way, through the engine's JSON IPC server (bench/compare_launch.py), launched in turn;
# the launch ratio is the median of the ratios of the launches made one after the other.
#
# Usage: bench/compare_mpv.sh [BUILD_DIR]   (default: build; configured and built as needed)
# Environment: COMPARE_RUNS (launches of each player per case, default 40), COMPARE_MARKDOWN (a
# file that receives the summary table in Markdown).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${COMPARE_RUNS:-40}
count=32766
target=13.5

for tool in mpv ffmpeg python3 cmake; do
    command -v "$tool" >/dev/null || { echo "compare_mpv: $tool is missing" >&2; exit 1; }
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tundrex compare_store_bench -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" >/dev/null
tundrex=$build/app/tundrex
bench=$build/bench/compare_store_bench

work=$(mktemp -d /tmp/tundrex-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clips" "$work/one" "$work/full"
clip="$work/clips/Evening Walk.ogg"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
    -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 -c:a libvorbis -q:a 2 "$clip"
launch() { python3 "$root/bench/compare_launch.py" "$@"; }

mpv_args=(--no-config --no-terminal --save-position-on-quit --ao=null --vo=null)

# mpv's first run: start at the place, quit there; it writes its watch-later file.
mkdir -p "$work/one/watch_later"
launch --socket "$work/mpv.sock" --target "$target" --quit-at-place -- \
    mpv "${mpv_args[@]}" --watch-later-directory="$work/one/watch_later" \
    --input-ipc-server="$work/mpv.sock" --start="$target" "$clip"
saved=$(ls "$work/one/watch_later")
[[ $(echo "$saved" | wc -l) == 1 ]] || { echo "compare_mpv: mpv saved no position" >&2; exit 1; }
cp "$work/one/watch_later/$saved" "$work/one/mpv.saved"
start=$(sed -n 's/^start=//p' "$work/one/mpv.saved")
echo "mpv saved start=$start in $saved"

# The same place for Tundrex: its store with the one record, and the full stores of both, in
# which the clip is one of the 32,766.
python3 "$root/bench/compare_generate.py" 1 "$work/one/paths" \
    "$work/one/data/Mirabont/Tundrex.dat" "$work/one/unused_watch_later" "$clip" "$start"
python3 "$root/bench/compare_generate.py" "$count" "$work/full/paths" \
    "$work/full/data/Mirabont/Tundrex.dat" "$work/full/watch_later" "$clip" "$start"
[[ -f "$work/full/watch_later/$saved" ]] ||
    { echo "compare_mpv: the generated watch-later names differ from mpv's" >&2; exit 1; }
cp "$work/one/data/Mirabont/Tundrex.dat" "$work/one/tundrex.saved"
cp "$work/full/data/Mirabont/Tundrex.dat" "$work/full/tundrex.saved"
cp "$work/full/watch_later/$saved" "$work/full/mpv.saved"

measure_mpv() { # folder runs
    launch --socket "$work/mpv.sock" --target "$start" --runs "$2" \
        --restore "$1/mpv.saved:$1/watch_later/$saved" -- \
        mpv "${mpv_args[@]}" --watch-later-directory="$1/watch_later" \
        --input-ipc-server="$work/mpv.sock" "$clip"
}
measure_tundrex() { # folder runs
    mkdir -p "$1/config"
    env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" \
        XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/run" \
        TUNDREX_MPV_OPTIONS="ao=null,vo=null,input-ipc-server=$work/tundrex.sock" \
        python3 "$root/bench/compare_launch.py" --socket "$work/tundrex.sock" --target "$start" \
        --runs "$2" --restore "$1/tundrex.saved:$1/data/Mirabont/Tundrex.dat" \
        --fresh-dir "$work/run" -- "$tundrex" "$clip"
}
# The two players take turns, one launch each, so that both see the same machine; each line of
# a .runs file is one launch.
alternate() { # folder
    : >"$1/mpv.runs"
    : >"$1/tundrex.runs"
    for ((i = 0; i < runs; i++)); do
        measure_mpv "$1" 1 >>"$1/mpv.runs"
        measure_tundrex "$1" 1 >>"$1/tundrex.runs"
    done
}
echo "launching the two players in turn, $runs times each per case..."
alternate "$work/one"
alternate "$work/full"
launch_mpv_one=$work/one/mpv.runs
launch_tundrex_one=$work/one/tundrex.runs
launch_mpv_full=$work/full/mpv.runs
launch_tundrex_full=$work/full/tundrex.runs
# mpv's resume removed the clip's watch-later file; the lookups below need every one of them.
cp "$work/full/mpv.saved" "$work/full/watch_later/$saved"

# Disk space of 32,766 remembered clips: the bytes of the files, and what they take on this
# file system (whole blocks, and for mpv the folder's own entries as well).
store="$work/full/data/Mirabont/Tundrex.dat"
disk_tundrex_bytes=$(stat -c %s "$store")
disk_tundrex_alloc=$(du -sB1 "$store" | cut -f1)
disk_mpv_bytes=$(find "$work/full/watch_later" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
disk_mpv_alloc=$(du -sB1 "$work/full/watch_later" | cut -f1)
disk_mpv_files=$(find "$work/full/watch_later" -type f | wc -l)
filesystem=$(df -T "$work" | awk 'NR == 2 { print $2 }')

echo "timing one save and one lookup..."
COMPARE_PATHS="$work/full/paths" COMPARE_DATA_HOME="$work/full/data" \
    COMPARE_WATCH_LATER="$work/full/watch_later" \
    "$bench" --benchmark_format=json --benchmark_min_time=1 >"$work/bench.json" 2>/dev/null

python3 - "$work/bench.json" "$launch_mpv_one" "$launch_tundrex_one" "$launch_mpv_full" \
    "$launch_tundrex_full" "$disk_tundrex_bytes" "$disk_tundrex_alloc" "$disk_mpv_bytes" \
    "$disk_mpv_alloc" "$disk_mpv_files" "$filesystem" "$runs" "${COMPARE_MARKDOWN:-}" <<'EOF'
import json
import statistics
import sys

(bench_file, mpv_one, tx_one, mpv_full, tx_full, tx_bytes, tx_alloc, mpv_bytes, mpv_alloc,
 mpv_files, filesystem, runs, markdown) = sys.argv[1:]
bench = {b["name"]: b for b in json.load(open(bench_file))["benchmarks"]}
for b in bench.values():
    if b.get("error_occurred"):
        sys.exit("compare_mpv: %s: %s" % (b["name"], b.get("error_message")))

def us(name):
    b = bench[name]
    scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale

def launches(path):
    runs = [json.loads(line) for line in open(path) if line.strip()]
    return {"all_ms": [r["all_ms"][0] for r in runs],
            "ipc_ms": [r["ipc_median_ms"] for r in runs]}

mpv_one, tx_one, mpv_full, tx_full = map(launches, (mpv_one, tx_one, mpv_full, tx_full))
for launch in (mpv_one, tx_one, mpv_full, tx_full):
    launch["median_ms"] = statistics.median(launch["all_ms"])
    launch["ipc_median_ms"] = statistics.median(launch["ipc_ms"])

def pairwise(tx, mpv):  # the median of the ratios of launches made one after the other
    return statistics.median(t / m for t, m in zip(tx["all_ms"], mpv["all_ms"]))

rows = [
    # (what, Tundrex, mpv, unit, ratio or None for Tundrex / mpv)
    ("Launch to playing at the remembered place, 1 clip remembered (median of %s)" % runs,
     tx_one["median_ms"], mpv_one["median_ms"], "ms", pairwise(tx_one, mpv_one)),
    ("Launch to playing at the remembered place, 32,766 clips remembered (median of %s)" % runs,
     tx_full["median_ms"], mpv_full["median_ms"], "ms", pairwise(tx_full, mpv_full)),
    ("Disk space for 32,766 clips, bytes written", int(tx_bytes), int(mpv_bytes), "bytes", None),
    ("Disk space for 32,766 clips, allocated on %s" % filesystem, int(tx_alloc), int(mpv_alloc),
     "bytes", None),
    ("Files for 32,766 clips", 1, int(mpv_files), "files", None),
    ("One save (Tundrex: one journal record, synced; mpv: one file, not synced)",
     us("BM_TundrexSave"), us("BM_MpvSave"), "us", None),
    ("One save, mpv with fsync as well", us("BM_TundrexSave"), us("BM_MpvSaveSynced"), "us", None),
    ("One lookup by path (key or MD5, then find or open and read)",
     us("BM_TundrexLookup"), us("BM_MpvLookup"), "us", None),
]
rows = [(what, tx, mpv, unit, tx / mpv if ratio is None else ratio)
        for what, tx, mpv, unit, ratio in rows]

def fmt(value, unit):
    if unit == "ms":
        return "%.1f ms" % value
    if unit == "us":
        return "%.2f ms" % (value / 1000) if value >= 1000 else "%.2f µs" % value
    if unit == "bytes":
        return "{:,} B".format(value)
    return "{:,}".format(value)

print()
print("%-88s %14s %14s %10s" % ("", "Tundrex", "mpv", "Tundrex/mpv"))
for what, tx, mpv, unit, ratio in rows:
    print("%-88s %14s %14s %10.3g" % (what, fmt(tx, unit), fmt(mpv, unit), ratio))
print("(the launch rows' ratio is the median of the ratios of launches made in turn)")
print()
print("Launch details (ms): Tundrex 1 clip %s; mpv 1 clip %s" % (tx_one["all_ms"], mpv_one["all_ms"]))
print("                     Tundrex full %s; mpv full %s" % (tx_full["all_ms"], mpv_full["all_ms"]))
print("Time to the engine's IPC server (median, ms): Tundrex %.1f / %.1f, mpv %.1f / %.1f" %
      (tx_one["ipc_median_ms"], tx_full["ipc_median_ms"], mpv_one["ipc_median_ms"],
       mpv_full["ipc_median_ms"]))
print("Tundrex alone: positionOf in the full store %.2f µs; load and sort of the full store %.1f ms"
      % (us("BM_TundrexPositionOf"), us("BM_TundrexLoadAndSort") / 1000))

lines = ["| | Tundrex | mpv | Tundrex / mpv |", "|---|---:|---:|---:|"]
short = ["Launch to playing at the remembered place (1 clip remembered)",
         "Launch to playing at the remembered place (32,766 remembered)",
         "Disk space for 32,766 clips (bytes written)",
         "Disk space for 32,766 clips (allocated, %s)" % filesystem,
         "Files for 32,766 clips",
         "One save (Tundrex: one journal record, synced; mpv: one file)",
         "One save (mpv with fsync)",
         "One lookup by path"]
for label, (what, tx, mpv, unit, ratio) in zip(short, rows):
    lines.append("| %s | %s | %s | %.3g |" % (label, fmt(tx, unit), fmt(mpv, unit), ratio))
table = "\n".join(lines) + "\n"
print()
print(table)
if markdown:
    open(markdown, "w").write(table)
EOF
