#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine (run as root).
# Idempotent: a second run only checks what is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

SYSDBA_PASSWORD=quillfern

apt_packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtest-dev libgmock-dev
  firebird3.0-server firebird3.0-server-core firebird3.0-utils libfbclient2 firebird-dev
  libboost-dev zlib1g-dev libbrotli-dev nlohmann-json3-dev
  libcpp-httplib-dev libssl-dev  # an HTTP client for the tests and benchmarks; the servers use Boost.Beast
  libjpeg-dev
  libpango1.0-dev libcairo2-dev fonts-liberation
  cups-daemon cups-client cups libcups2-dev cups-core-drivers poppler-utils
  chromium
)
# The machine's Node.js ships its own npm; Debian's npm conflicts with it.
command -v npm >/dev/null || apt_packages+=(nodejs npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "firebird3.0-server shared/firebird/sysdba_password/first_install password $SYSDBA_PASSWORD" | debconf-set-selections
  echo "firebird3.0-server shared/firebird/enabled boolean false" | debconf-set-selections || true
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Firebird: let several processes (both servers embedded, plus a test server) share one database file.
conf=/etc/firebird/3.0/firebird.conf
if ! grep -qE '^\s*ServerMode\s*=\s*SuperClassic' "$conf"; then
  echo "setup: ServerMode = SuperClassic in $conf"
  sed -i -E 's/^\s*ServerMode\s*=.*$//' "$conf"
  echo "ServerMode = SuperClassic" >> "$conf"
fi

# The programs always log in as sysdba with the stored password; make the security database agree.
if ! pgrep -x firebird >/dev/null; then
  echo "create or alter user SYSDBA password '$SYSDBA_PASSWORD'; commit;" |
    isql-fb -q -user SYSDBA /var/lib/firebird/3.0/system/security3.fdb >/dev/null
fi

# Browser-side packages (htmx for the page, playwright-core for the browser tests).
for dir in web tests/browser; do
  if [ -f "$here/$dir/package.json" ]; then
    (cd "$here/$dir" && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; })
  fi
done
echo "setup: done"
