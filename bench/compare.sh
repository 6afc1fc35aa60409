#!/usr/bin/env bash
# Tundrex side by side with mpv, VLC and the floors (the bare libmpv program, an empty Qt
# Widgets program), in one run on the same files, in alternating rounds (bench/compare.py), and
# the cost of remembering 32,766 clips against mpv's watch-later files (bench/compare_store_bench,
# its cases interleaved). bench/README.md says how to read the figures.
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build; configured and built as needed)
# Environment: COMPARE_ROUNDS (default 40), COMPARE_MARKDOWN (a file that receives the tables in
# Markdown), COMPARE_RESULTS (a file that receives every launch's times, JSON), COMPARE_BASELINE
# (another build folder, whose tundrex is launched in the same rounds: a change before and after).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=launch_setup.sh
source "$root/bench/launch_setup.sh"
rounds=${COMPARE_ROUNDS:-40}
count=32766
target=13.5

bash "$root/scripts/setup.sh" --bench
for tool in mpv ffmpeg python3 cmake Xvfb; do
    command -v "$tool" >/dev/null || { echo "compare: $tool is missing" >&2; exit 1; }
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tundrex floor_libmpv floor_qt_window floor_qt_player engine_options \
    compare_store_bench -j "$(nproc)" >/dev/null

# Readable by the user VLC runs as.
work=$(mktemp -d /tmp/tundrex-compare-XXXXXX)
chmod 755 "$work"
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/clips" "$work/one" "$work/full"
clip="$work/clips/Evening Walk.m4a"
make_tone_clip "$clip"
chmod 644 "$clip"
"$build/bench/engine_options" >"$work/engine-options"

# mpv's own save, once: start at the place, quit there. Its watch-later file's name and content
# are what the generated ones must match.
mkdir -p "$work/saved"
python3 - "$work" "$target" mpv --no-config --no-terminal --save-position-on-quit --ao=null \
    --vo=null --watch-later-directory="$work/saved" --start="$target" "$clip" <<'EOF'
import json, os, socket, subprocess, sys, time
work, target, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
sock = os.path.join(work, "save.sock")
process = subprocess.Popen(command + ["--input-ipc-server=" + sock], stdout=subprocess.DEVNULL)
connection = socket.socket(socket.AF_UNIX)
for _ in range(20000):
    try:
        connection.connect(sock)
        break
    except OSError:
        time.sleep(0.001)
connection.sendall(b'{"command":["observe_property",1,"time-pos"]}\n')
buffer = b""
while True:
    buffer += connection.recv(65536)
    *lines, buffer = buffer.split(b"\n")
    if any(json.loads(l).get("event") == "property-change" and
           isinstance(json.loads(l).get("data"), float) and json.loads(l)["data"] >= target
           for l in lines):
        break
connection.sendall(b'{"command":["quit"]}\n')
process.wait(timeout=20)
EOF
saved=$(ls "$work/saved")
[[ $(echo "$saved" | wc -l) == 1 ]] || { echo "compare: mpv saved no position" >&2; exit 1; }
start=$(sed -n 's/^start=//p' "$work/saved/$saved")
echo "mpv saved start=$start in $saved"

# The same place for Tundrex, with that one clip remembered and among 32,766 (the full stores of
# both players), each of those with its own speed, tracks and subtitle delay on both sides.
python3 "$root/bench/compare_generate.py" 1 "$work/one/paths" \
    "$work/one/data/Mirabont/Tundrex.dat" "$work/one/watch_later" "$clip" "$start"
python3 "$root/bench/compare_generate.py" --details "$work/full/data/Mirabont/Tundrex.details" \
    "$count" "$work/full/paths" \
    "$work/full/data/Mirabont/Tundrex.dat" "$work/full/watch_later" "$clip" "$start"
for state in one full; do
    [[ -f "$work/$state/watch_later/$saved" ]] ||
        { echo "compare: the generated watch-later names differ from mpv's" >&2; exit 1; }
    cp "$work/$state/data/Mirabont/Tundrex.dat" "$work/$state/tundrex.saved"
    cp "$work/$state/watch_later/$saved" "$work/$state/mpv.saved"
done

# One X server for every program that shows a window.
start_xvfb

vlc=()
skip=()
if ! command -v vlc >/dev/null; then
    skip+=(--skip-note "VLC: not run (not installed; scripts/setup.sh --bench installs it)")
elif ! id nobody >/dev/null 2>&1 || ! runuser -u nobody -- true 2>/dev/null; then
    skip+=(--skip-note "VLC: not run (it refuses root, and the user nobody cannot be used here)")
else
    mkdir -p "$work/vlc-home"
    chown nobody "$work/vlc-home"
    vlc=(--vlc-home "$work/vlc-home")
fi

echo "launching every subject once a round, $rounds rounds..."
python3 "$root/bench/compare.py" --rounds "$rounds" --target "$start" --work "$work" \
    --clip "$clip" --watch-later-name "$saved" --tundrex "$build/app/tundrex" \
    --floor-libmpv "$build/bench/floor_libmpv" --floor-qt "$build/bench/floor_qt_window" \
    --floor-qt-player "$build/bench/floor_qt_player" \
    --engine-options "$work/engine-options" --display "$display" "${vlc[@]}" "${skip[@]}" \
    --markdown "$work/launch.md" ${COMPARE_RESULTS:+--results "$COMPARE_RESULTS"} \
    ${COMPARE_BASELINE:+--baseline "$COMPARE_BASELINE/app/tundrex"}

# mpv's resume removed the clip's watch-later file; the lookups below need every one of them.
cp "$work/full/mpv.saved" "$work/full/watch_later/$saved"
store="$work/full/data/Mirabont/Tundrex.dat"
cp "$work/full/tundrex.saved" "$store"
disk_tundrex=$(du -sB1 "$store" | cut -f1)
disk_mpv=$(du -sB1 "$work/full/watch_later" | cut -f1)
filesystem=$(df -T "$work" | awk 'NR == 2 { print $2 }')

echo "timing saves and lookups, their repetitions interleaved..."
COMPARE_PATHS="$work/full/paths" COMPARE_DATA_HOME="$work/full/data" \
    COMPARE_WATCH_LATER="$work/full/watch_later" \
    "$build/bench/compare_store_bench" --benchmark_format=json --benchmark_min_time=0.05 \
    --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
    >"$work/store.json" 2>/dev/null

python3 - "$work/store.json" "$disk_tundrex" "$disk_mpv" "$filesystem" "$count" \
    "$work/launch.md" "${COMPARE_MARKDOWN:-}" <<'EOF'
import json, statistics, sys
store, disk_tundrex, disk_mpv, filesystem, count, launch_md, markdown = sys.argv[1:]
runs = {}
for b in json.load(open(store))["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit("compare: %s: %s" % (b["name"], b.get("error_message")))
    if b.get("run_type") == "iteration":
        scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        runs.setdefault(b["run_name"], []).append(b["real_time"] * scale)

def row(label, mine, theirs, same, flatters):
    ratios = [a / b for a, b in zip(runs[mine], runs[theirs])]
    q = statistics.quantiles(ratios, n=4, method="inclusive")
    def us(v):
        return "%.2f ms" % (v / 1000) if v >= 1000 else "%.2f µs" % v
    return "| %s | %s | %s | **%.3f** (%.3f–%.3f) | %s | %s |" % (
        label, us(statistics.median(runs[mine])), us(statistics.median(runs[theirs])),
        statistics.median(ratios), q[0], q[2], same, flatters)

lines = ["| Remembering 32,766 clips | Tundrex | mpv | Tundrex / mpv (IQR) | Both sides did | Flatters |",
         "|---|---:|---:|---:|---|---|",
         row("One save", "BM_TundrexSave", "BM_MpvSave",
             "what each really does: Tundrex appends one checksummed journal record and flushes "
             "it (durable, atomic); mpv truncates its file and writes it, no flush (neither "
             "durable nor atomic: a crash can leave it empty)", "mpv: it makes nothing durable"),
         row("One lookup by path", "BM_TundrexLookup", "BM_MpvLookup",
             "from the path to the place: Tundrex's key and a search of the loaded store; mpv's "
             "MD5 of the path, then opening and parsing its file", "Tundrex: its store is "
             "loaded at the start (the launch rows include that)"),
         "| Disk space (allocated, %s) | %s B | %s B | %.3f | 32,766 places: one store file / "
         "one file a clip | neither |" % (filesystem, format(int(disk_tundrex), ","),
                                         format(int(disk_mpv), ","),
                                         int(disk_tundrex) / int(disk_mpv))]
table = open(launch_md).read() + "\n" + "\n".join(lines) + "\n"
print()
print("\n".join(lines))
if markdown:
    open(markdown, "w").write(table)
EOF
