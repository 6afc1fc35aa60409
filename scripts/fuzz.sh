#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz and runs each of them on
# a copy of its seed corpus (new inputs never go into the repository), all at once.
#   scripts/fuzz.sh [seconds per target, default 20; 0 for no limit] [runs per target]
# Exits non-zero when a target finds anything (crash, broken invariant, sanitizer report,
# leak, timeout, memory limit) or cannot be built; the input that did it is kept under
# build-fuzz/artifacts/, and the target's log is printed.
# FUZZ_TARGETS="a_fuzz b_fuzz" runs only those; FUZZ_KEEP_LOGS=<dir> keeps every log there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
runs=${2:-}
build=$root/build-fuzz

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))"

if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
else
    targets=()
    for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tundrex-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$build/artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}

declare -A pids
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp -r "tests/fuzz/corpus/$target/." "$work/$target/"
    options=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1
             "-artifact_prefix=$artifacts/$target-")
    if [ "$seconds" != 0 ]; then options+=("-max_total_time=$seconds"); fi
    if [ -n "$runs" ]; then options+=("-runs=$runs"); fi
    if [ -f "tests/fuzz/$target.dict" ]; then options+=("-dict=tests/fuzz/$target.dict"); fi
    if [ -f "tests/fuzz/$target.options" ]; then
        read -r -a extra <"tests/fuzz/$target.options"
        options+=("${extra[@]}")
    fi
    "$build/$target" "${options[@]}" "$work/$target" >"$work/$target.log" 2>&1 &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        # The last status line: inputs run, coverage, features, exec/s.
        summary=$(grep -E '^#[0-9]+' "$work/$target.log" | tail -n 1 || true)
        executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
        speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
        echo "fuzz $target: ok, $executed inputs, $speed exec/s; $summary"
    else
        failed=1
        echo "fuzz $target: FINDING (log follows)"
        tail -n 80 "$work/$target.log"
    fi
    if [ -n "${FUZZ_KEEP_LOGS:-}" ]; then
        mkdir -p "$FUZZ_KEEP_LOGS"
        cp "$work/$target.log" "$FUZZ_KEEP_LOGS/"
    fi
done
exit $failed
