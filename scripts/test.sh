#!/usr/bin/env bash
# Sets up the machine, builds with sanitizers and runs every test: unit, database, printing, browser.
# Starts its own Firebird server and CUPS daemon on private addresses and stops them at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh

build=${BUILD_DIR:-$here/build/asan}
cmake -S . -B "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"

# Both sanitizers stay strict; libfbclient's own allocations held until exit are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d /tmp/mesquor-test.XXXXXX)
chmod 755 "$work"
source scripts/lib/firebird.sh
cleanup() {
  stop_firebird_server
  if declare -F stop_cupsd >/dev/null; then stop_cupsd; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A real Firebird server on a private port; suites create their own databases in $FB_TEST_DIR.
# A port taken between choosing it and the server's start: another one.
started=no
for _ in 1 2 3; do
  port=$(free_port)
  if start_firebird_server "$port"; then started=yes; break; fi
  stop_firebird_server
done
[ "$started" = yes ] || { echo "the private Firebird server did not start" >&2; exit 1; }
export FB_TEST_SERVER="127.0.0.1/$port"
export FB_TEST_DIR="$work/fb"
mkdir -p "$FB_TEST_DIR"
export PROJECT_DIR="$here" PROJECT_BUILD_DIR="$build"

# A private CUPS daemon whose queues write PDF files.
if [ -f scripts/lib/cups.sh ]; then
  source scripts/lib/cups.sh
  start_cupsd "$work/cups"
fi

status=0
ctest_log=$work/ctest.log node_log=$work/node.log
# Present even when no browser test runs, so that the closing line can count it.
: >"$node_log"
# While working on one part, CTEST_ARGS narrows the ctest run (say "-R faults") and BROWSER_TESTS the browser
# files (say "login.test.mjs", or "none"); RUN_BENCHMARKS=0 skips the benchmarks. Left unset, everything runs.
read -r -a ctest_args <<< "${CTEST_ARGS:-}"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "${ctest_args[@]}") 2>&1 | tee "$ctest_log" || status=1
# LeakSanitizer's own tracer, which suspends the threads to look for leaks at a program's end, now and then
# crashes (seen on a test whose threads used the Firebird client: "Tracer caught signal 11"); that is the
# checking tool failing, not a leak found nor a test failed. When every failure of the run is that crash, the
# failed tests run once more and their second run counts.
if [ "$status" != 0 ]; then
  failed_now=$(sed -nE 's/.* ([0-9]+) tests failed out of [0-9]+.*/\1/p' "$ctest_log" | tail -1)
  tracer_crashes=$(grep -c "LeakSanitizer has encountered a fatal error" "$ctest_log" || true)
  if [ -n "$failed_now" ] && [ "$failed_now" -gt 0 ] && [ "$tracer_crashes" -ge "$failed_now" ] &&
     ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$ctest_log"; then
    echo "ctest: $failed_now failure(s), each LeakSanitizer's tracer crashing at the program's end: running them once more"
    status=0
    (cd "$build" && ctest --rerun-failed --output-on-failure) 2>&1 | tee "$work/ctest-rerun.log" || status=1
    failed_again=$(sed -nE 's/.* ([0-9]+) tests failed out of [0-9]+.*/\1/p' "$work/ctest-rerun.log" | tail -1)
    sed -i -E "s/ ${failed_now} tests failed out of / ${failed_again:-$failed_now} tests failed out of /" "$ctest_log"
  fi
fi

browser_tests=${BROWSER_TESTS:-./*.test.mjs}
if [ -f tests/browser/package.json ] && [ "$browser_tests" != none ]; then
  (cd tests/browser && node --test --test-concurrency=1 $browser_tests) 2>&1 | tee "$node_log" || status=1
fi

# Benchmarks print figures from a release build (the sanitizers' figures say nothing of a shop's phones);
# they never fail the run.
if [ "${RUN_BENCHMARKS:-1}" = 1 ] && [ -x scripts/bench.sh ]; then
  release=${BENCH_BUILD_DIR:-$here/build/bench}
  if cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=ON -DBUILD_BENCHMARKS=ON >/dev/null &&
     cmake --build "$release" -j"$(nproc)" >/dev/null; then
    bash scripts/bench.sh "$release" || echo "benchmarks: failed to run (not a test failure)"
  else
    echo "benchmarks: the release build failed (not a test failure)"
  fi
fi

# One closing line for the whole run: ctest's and the browser runner's counts added up.
read -r c_total c_failed < <(sed -nE 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/p' "$ctest_log" | tail -1)
n_pass=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$node_log" 2>/dev/null | tail -1)
n_fail=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$node_log" 2>/dev/null | tail -1)
passed=$(( ${c_total:-0} - ${c_failed:-0} + ${n_pass:-0} ))
failed=$(( ${c_failed:-0} + ${n_fail:-0} ))
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then failed=1; fi
echo "tests: $passed passed, $failed failed"
exit $status
