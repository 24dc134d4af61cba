#!/usr/bin/env bash
# Runs every benchmark that is built in BUILD_DIR. Benchmarks print figures; they never fail the run.
# Usage: scripts/bench.sh BUILD_DIR   (the database benchmarks need FB_TEST_SERVER and FB_TEST_DIR, as in scripts/test.sh)
set -uo pipefail
build=${1:?usage: scripts/bench.sh BUILD_DIR}

bench() { # bench PATH [ARGS...]: runs the binary when it was built
  local bin=$build/$1
  shift
  [ -x "$bin" ] || return 0
  echo "== $(basename "$bin")"
  "$bin" "$@" || echo "$(basename "$bin"): did not complete"
}

bench bench/login/login_bench
bench bench/mainroad/mainroad_bench
bench bench/order/order_bench
bench bench/print/print_bench
bench bench/web/web_bench
bench bench/reports/reports_bench
bench bench/reports/reports_load_bench
