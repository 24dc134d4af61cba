# Firebird helpers for the project's scripts (sourced, not run).
# The programs always attach as sysdba with the stored password.
FB_USER=SYSDBA
FB_PASSWORD=quillfern
source "$(dirname "${BASH_SOURCE[0]}")/process.sh"

# start_firebird_server PORT: starts a private Firebird server as a direct child of the calling shell.
# Sets FB_SERVER_PID. Waits until the port answers.
start_firebird_server() {
  local port=$1
  /usr/sbin/firebird -p "$port" &
  FB_SERVER_PID=$!
  # A loaded machine (a parallel build, other servers starting) can take several seconds.
  for _ in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    _running "$FB_SERVER_PID" || break
    sleep 0.05
  done
  echo "firebird server did not start on port $port" >&2
  return 1
}

stop_firebird_server() {
  if [ -n "${FB_SERVER_PID:-}" ]; then
    stop_child "$FB_SERVER_PID" 5
    FB_SERVER_PID=
  fi
}

# free_port: prints a TCP port of the loopback interface that nothing listens on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
}
