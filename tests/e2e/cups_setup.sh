#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests.
#
#   cups_setup.sh start DIR   starts cupsd with its configuration, spool and socket in DIR,
#                             adds the raw queue "veska" whose backend copies each job
#                             to DIR/capture/job.out (each job replaces it) and makes it
#                             the default; prints the CUPS_SERVER value to use.
#   cups_setup.sh stop DIR    stops that cupsd by its pid.
#
# Exit status 3 with "skipped: ..." on stdout when the scheduler cannot be run here (not
# root, cupsd or lpadmin missing, cupsd does not come up).
set -euo pipefail
action="$1"
dir="$2"

skip() {
  echo "skipped: $*"
  exit 3
}

if [ "$action" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then
    pid="$(cat "$dir/cupsd.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
  exit 0
fi

[ "$(id -u)" = 0 ] || skip "a private cupsd needs root"
command -v cupsd >/dev/null || skip "cupsd is not installed"
command -v lpadmin >/dev/null || skip "lpadmin is not installed"

mkdir -p "$dir"/{etc,spool,spool/tmp,cache,state,log,capture,serverbin/backend}
chmod 0755 "$dir"
chmod 0777 "$dir/capture"
chmod 0710 "$dir/spool"
socket="$dir/cups.sock"
cat >"$dir/etc/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/etc/cups-files.conf" <<CONF
ServerBin $dir/serverbin
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
CONF

# The stock filters and helpers, plus one backend "capture" that stores the job's bytes
# as they arrive. Mode 0700 makes cupsd run it as root, so it may write anywhere in DIR.
for part in /usr/lib/cups/*; do
  [ "$(basename "$part")" = backend ] || ln -s "$part" "$dir/serverbin/"
done
cat >"$dir/serverbin/backend/capture" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Job capture"'
  exit 0
fi
out="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi || exit 1
mv "$out.part" "$out"
BACKEND
chmod 0700 "$dir/serverbin/backend/capture"

cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
export CUPS_SERVER="$socket"
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  "$0" stop "$dir"
  skip "cupsd did not start: $(tail -3 "$dir/log/error_log" 2>/dev/null || true)"
fi
# No model: a raw queue, the bytes reach the device unfiltered.
lpadmin -p veska -E -v "capture:$dir/capture/job.out" >"$dir/log/lpadmin.out" 2>&1 ||
  { "$0" stop "$dir"; skip "lpadmin refused the queue: $(cat "$dir/log/lpadmin.out")"; }
lpadmin -d veska >/dev/null 2>&1
echo "$socket"
