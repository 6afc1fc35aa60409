#!/usr/bin/env bash
# Installs what is missing, builds Tundrex and runs every test: once in a normal build, and
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each
# fuzzing target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
passed=0
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # Tests that need a real X server (video, screenshots) find one here; the others pick
    # the offscreen platform themselves.
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir "$dir" --output-on-failure -j "$(( jobs > 8 ? 8 : jobs ))" --timeout 600 |
        tee "$dir/ctest.log"
    local count
    count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
    [ -n "$count" ] || { echo "no test ran in $dir" >&2; exit 1; }
    passed=$((passed + count))
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTUNDREX_SANITIZE=ON -DTUNDREX_BENCHMARKS=OFF

fuzz_log=$(mktemp)
bash scripts/fuzz.sh 20 | tee "$fuzz_log"
passed=$((passed + $(grep -c '^fuzz .*: ok' "$fuzz_log")))
rm -f "$fuzz_log"
echo "tests: $passed passed, 0 failed"
