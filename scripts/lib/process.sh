# Process helpers for the project's scripts (sourced, not run).

# _running PID: the process exists and has not ended (a child that ended stays a zombie until reaped).
_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

# stop_child PID [SECONDS]: asks a child of the calling shell to end (TERM), kills it when it has not ended
# within SECONDS (5 by default), and reaps it. A server that hangs in its own shutdown never hangs the run.
stop_child() {
  local pid=$1 tenths=$(( ${2:-5} * 10 ))
  kill -TERM "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  for _ in $(seq 1 "$tenths"); do
    _running "$pid" || break
    sleep 0.1
  done
  if _running "$pid"; then
    echo "process $pid did not end after TERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
