#!/usr/bin/env bash
# Sets up the machine, builds, creates the demo database (first run only) and runs the servers on it.
#   MesquorMobileWeb on http://<this machine>:8077   (waiters)
#   CaldrinWebMobile on http://<this machine>:8070   (managers' reports)
# The database opens with Firebird's embedded engine (no server needed); the demo printers are queues of a
# private CUPS daemon that write every ticket and bill as a PDF file under demo/run/printers/out/.
# Stop with Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh

build=${BUILD_DIR:-$here/build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

run=$here/demo/run
mkdir -p "$run"
chmod 755 "$here/demo" "$run"
database=$run/demo.fdb
if [ ! -f "$database" ] || [ "${1:-}" = "--fresh-database" ]; then
  rm -f "$database"
  bash db/create-db.sh --demo "$database"
  echo "demo: database created at $database"
fi

# Each program runs in a working folder of its own: the connection file and its pictures live there.
ordering_dir=$run/ordering
mkdir -p "$ordering_dir"
cp demo/ordering/*.jpg "$ordering_dir"/ 2>/dev/null || true
printf '%s\n' "$database" > "$ordering_dir/ConexaoFirebird.ini"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if declare -F stop_cupsd >/dev/null; then stop_cupsd; fi
}
trap cleanup EXIT INT TERM

if [ -f scripts/lib/cups.sh ]; then
  source scripts/lib/cups.sh
  start_demo_printers "$run/printers"
  echo "demo: printers write PDF files to $run/printers/out/"
fi

if [ -x "$build/ordering/MesquorMobileWeb" ]; then
  (cd "$ordering_dir" && exec "$build/ordering/MesquorMobileWeb") &
  pids+=($!)
  echo "demo: MesquorMobileWeb on http://$(hostname -I 2>/dev/null | awk '{print $1}'):8077 (and http://127.0.0.1:8077)"
fi
if [ -x "$build/reports/CaldrinWebMobile" ]; then
  # Its pictures are built in and written to temp/ there at start-up.
  reports_dir=$run/reports
  mkdir -p "$reports_dir"
  printf '%s\n' "$database" > "$reports_dir/ConexaoFirebird.ini"
  (cd "$reports_dir" && exec "$build/reports/CaldrinWebMobile") &
  pids+=($!)
  echo "demo: CaldrinWebMobile on http://$(hostname -I 2>/dev/null | awk '{print $1}'):8070 (and http://127.0.0.1:8070)"
fi
if ((${#pids[@]} == 0)); then
  echo "demo: database ready; no server program is built yet"
  exit 0
fi
wait
