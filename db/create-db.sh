#!/usr/bin/env bash
# Creates a back-office database for the two servers and loads the schema (and, with --demo, the demo data).
#
#   db/create-db.sh [--demo] [--force] TARGET
#
# TARGET is a path on this machine (opened with the embedded engine, no server needed) or a server location,
# host:path or host/port:path. The database gets page size 8192 and default character set WIN1252; the SQL
# files are UTF-8 and go to isql-fb as Windows-1252 bytes with no connection character set, so the texts are
# stored as the Windows programs of the shop store them. The first SQL error stops the load, removes the
# half-made database and ends with a non-zero status. An existing file is never overwritten unless --force
# is given. User SYSDBA; the password is $FB_PASSWORD, "quillfern" when unset.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: $(basename "$0") [--demo] [--force] TARGET" >&2; exit 2; }

demo=0 force=0 target=
while (($#)); do
  case $1 in
    --demo) demo=1 ;;
    --force) force=1 ;;
    -h|--help) usage ;;
    -*) echo "create-db: unknown option $1" >&2; usage ;;
    *) [ -z "$target" ] || usage; target=$1 ;;
  esac
  shift
done
[ -n "$target" ] || usage

password=${FB_PASSWORD:-quillfern}
isql=$(command -v isql-fb || command -v isql || true)
[ -n "$isql" ] || { echo "create-db: isql-fb not found (run scripts/setup.sh)" >&2; exit 1; }

# A bare path (absolute, or relative to the current folder) is a local file; anything with a colon is a
# server location.
local_file=
case $target in
  /*) local_file=$target ;;
  *:*) ;;
  *) local_file=$(pwd)/$target; target=$local_file ;;
esac

sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
credentials="USER $(sql_text SYSDBA) PASSWORD $(sql_text "$password")"

run_isql() { # run_isql FILE [OPTION...]: fails, showing isql's output, when isql fails or reports an error
  local file=$1 out status=0
  shift
  out=$("$isql" -q -b -m "$@" -i "$file" 2>&1) || status=$?
  if ((status != 0)) || grep -qE 'Statement failed|SQLSTATE|^Dynamic SQL Error' <<<"$out"; then
    printf '%s\n' "$out" >&2
    return 1
  fi
}

drop_database() { # removes what a failed or forced creation left
  if [ -n "$local_file" ]; then
    rm -f -- "$local_file"
  else
    printf 'CONNECT %s %s;\nDROP DATABASE;\n' "$(sql_text "$target")" "$credentials" >"$work/drop.sql"
    "$isql" -q -b -m -i "$work/drop.sql" >/dev/null 2>&1 || true
  fi
}

if [ -n "$local_file" ]; then
  if [ -e "$local_file" ] && ((!force)); then
    echo "create-db: $local_file exists (use --force to replace it)" >&2
    exit 1
  fi
  mkdir -p -- "$(dirname -- "$local_file")"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/create-db.XXXXXX")
created=0
cleanup() {
  local status=$?
  if ((status != 0 && created)); then drop_database; fi
  rm -rf -- "$work"
  exit $status
}
trap cleanup EXIT

# The files are converted first, so that a character that Windows-1252 lacks stops us before anything exists.
to_win1252() {
  iconv -f UTF-8 -t WINDOWS-1252 "$1" >"$2" || { echo "create-db: $1 is not convertible to Windows-1252" >&2; return 1; }
}
to_win1252 "$here/schema.sql" "$work/schema.sql"
if ((demo)); then to_win1252 "$here/demo.sql" "$work/demo.sql"; fi

if ((force)); then drop_database; fi

printf 'SET SQL DIALECT 3;\nCREATE DATABASE %s %s PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n' \
  "$(sql_text "$target")" "$credentials" >"$work/create.sql"
{
  printf 'CONNECT %s %s;\n' "$(sql_text "$target")" "$credentials"
  cat "$work/schema.sql"
  if ((demo)); then cat "$work/demo.sql"; fi
  printf '\nCOMMIT;\n'
} >"$work/load.sql"

# Only a database that this run created is removed after a failure.
run_isql "$work/create.sql" || { echo "create-db: cannot create $target" >&2; exit 1; }
created=1
# Without automatic DDL commits the schema goes in as one transaction (its own COMMIT ends it): much faster.
run_isql "$work/load.sql" -n || { echo "create-db: loading failed; $target removed" >&2; exit 1; }
