# CUPS helpers for the project's scripts (sourced, not run).
# A private cupsd listens only on a unix socket inside its own folder; its queues write every job as a PDF file.
#
#   start_cupsd DIR [KEEP]          starts the daemon (KEEP=no: jobs are not kept after printing), exports CUPS_SERVER=DIR/run/cups.sock, waits until ready
#   stop_cupsd                      stops it
#   add_pdf_queue NAME DESCRIPTION  a queue that writes DIR/out/NAME.pdf (truncated by every job)
#   start_demo_printers DIR         daemon plus the queues of the demo database's printers
#   add_demo_queues                 those queues on a running daemon
#
# Every submitted document is also kept in DIR/spool as d<job id, 5 digits>-001 (PreserveJobFiles), so a test
# can read each job even when several jobs went to the same queue.
source "$(dirname "${BASH_SOURCE[0]}")/process.sh"

# Folders that user lp must traverse: the daemon's jobs run as lp.
_cups_open_path() {
  local d=$1
  while [ -n "$d" ] && [ "$d" != / ]; do
    chmod o+x "$d" 2>/dev/null || true
    d=$(dirname "$d")
  done
}

start_cupsd() {
  local dir keep=Yes max_jobs=0
  if [ "${2:-}" = no ]; then keep=No max_jobs=500; fi
  dir=$(mkdir -p "$1" && cd "$1" && pwd)
  mkdir -p "$dir"/etc/ppd "$dir"/spool/tmp "$dir"/run "$dir"/cache "$dir"/log "$dir"/out
  chmod 755 "$dir" "$dir"/etc "$dir"/run "$dir"/cache "$dir"/log
  chmod 777 "$dir"/out
  _cups_open_path "$dir"

  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
StateDir $dir/run
CacheDir $dir/cache
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/run/printcap
FileDevice Yes
SystemGroup root
EOF
  cat >"$dir/cupsd.conf" <<EOF
LogLevel info
Listen $dir/run/cups.sock
Browsing Off
WebInterface No
DefaultAuthType None
PreserveJobFiles $keep
MaxJobs $max_jobs
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  # The daemon looks for its printers.conf and PPDs under ServerRoot.
  cp "$dir/cupsd.conf" "$dir/etc/cupsd.conf"

  /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
  CUPSD_PID=$!
  CUPS_DIR=$dir
  export CUPS_SERVER=$dir/run/cups.sock CUPS_DIR
  local i
  for i in $(seq 1 200); do
    if [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]; then return 0; fi
    if ! kill -0 "$CUPSD_PID" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "cupsd did not start in $dir (see $dir/log/error_log)" >&2
  return 1
}

stop_cupsd() {
  if [ -n "${CUPSD_PID:-}" ]; then
    stop_child "$CUPSD_PID" 5
    CUPSD_PID=
  fi
}

# A PPD for an 80 mm roll whose only filter passes the PDF through.
_cups_write_ppd() {
  local ppd=$CUPS_DIR/etc/ppd/pdf80.ppd
  [ -f "$ppd" ] && return 0
  cat >"$ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDF80.PPD"
*Manufacturer: "Generic"
*Product: "(PDF file)"
*ModelName: "PDF file 80mm"
*ShortNickName: "PDF file 80mm"
*NickName: "PDF file 80mm"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll80
*PageSize Roll80/80 mm roll: "<</PageSize[227 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Roll80
*PageRegion Roll80/80 mm roll: "<</PageSize[227 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Roll80
*ImageableArea Roll80/80 mm roll: "0 0 227 842"
*DefaultPaperDimension: Roll80
*PaperDimension Roll80/80 mm roll: "227 842"
EOF
}

add_pdf_queue() {
  local name=$1 description=$2
  _cups_write_ppd
  local out
  out=$(lpadmin -p "$name" -D "$description" -E -v "file://$CUPS_DIR/out/$name.pdf" \
    -P "$CUPS_DIR/etc/ppd/pdf80.ppd" -o nopdfAutoRotate -o printer-error-policy=abort-job 2>&1) || {
    echo "$out" >&2
    return 1
  }
  # lpadmin warns that PPD files are deprecated; nothing else it says is expected.
  printf '%s\n' "$out" | grep -v 'drivers are deprecated' | grep . >&2 || true
}

# The demo database's printers: the production printers of IMPRESSORA and the cash desk's "CAIXA 1".
# Queue names cannot hold blanks, so a name's blanks become "_"; the name itself is the description.
start_demo_printers() {
  start_cupsd "$1" no || return 1
  add_demo_queues
}

# The demo printers' queues on a running daemon (also handy for tests that run the demo data); the cash
# desk's printer becomes the default destination.
add_demo_queues() {
  local here names name first=
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  names=$(
    {
      echo "CAIXA 1"
      if [ -f "$here/db/demo.sql" ]; then
        # CAMINHO_IMPRESSORA of each row of IMPRESSORA (its only text), IMPRESSORAPDV_CAIXA of each cash desk
        # (the second text of its row).
        grep -i '^insert into impressora' "$here/db/demo.sql" | awk -F"'" '{print $2}' || true
        grep -i '^insert into caixa' "$here/db/demo.sql" | awk -F"'" '{print $4}' || true
      fi
    } | awk 'NF && !seen[toupper($0)]++'
  )
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    add_pdf_queue "$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '_')" "$name"
    [ -n "$first" ] || first=$name
  done <<<"$names"
  lpadmin -d "$(printf '%s' "$first" | tr -c 'A-Za-z0-9_.-' '_')"
}
