#!/usr/bin/env bash
# Runs scripts/install_packages.sh against fake id, dpkg-query, apt-get and sudo, and
# checks what it runs, says and returns for root, sudo users and users without sudo.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/bin"
for tool in bash grep; do ln -s "$(command -v "$tool")" "$tmp/bin/$tool"; done
cat >"$tmp/bin/id" <<'FAKE'
#!/bin/bash
echo "$FAKE_UID"
FAKE
cat >"$tmp/bin/dpkg-query" <<'FAKE'
#!/bin/bash
pkg="${!#}"
for installed in $FAKE_INSTALLED; do
  [ "$pkg" = "$installed" ] && { echo "install ok installed"; exit 0; }
done
exit 1
FAKE
cat >"$tmp/bin/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
cat >"$tmp/sudo" <<'FAKE'
#!/bin/bash
echo "sudo" >>"$FAKE_LOG"
exec "$@"
FAKE
chmod +x "$tmp/bin/"* "$tmp/sudo"

failures=0
# uid, installed packages, sudo available, expected status, expected in the output,
# expected in the log of what ran ("-": nothing ran).
check() {
  local uid="$1" installed="$2" with_sudo="$3" status="$4" said="$5" ran="$6"
  rm -f "$tmp/log" "$tmp/bin/sudo"
  touch "$tmp/log"
  [ "$with_sudo" = yes ] && ln -s "$tmp/sudo" "$tmp/bin/sudo"
  local out got=0
  out="$(FAKE_UID="$uid" FAKE_INSTALLED="$installed" FAKE_LOG="$tmp/log" PATH="$tmp/bin" \
    "$tmp/bin/bash" "$repo/scripts/install_packages.sh" cmake tmux 2>&1)" || got=$?
  local log
  log="$(tr '\n' ' ' <"$tmp/log")"
  local ok=yes
  [ "$got" = "$status" ] || ok=no
  [[ "$out" == *"$said"* ]] || ok=no
  if [ "$ran" = "-" ]; then [ -z "$log" ] || ok=no; else [[ "$log" == *"$ran"* ]] || ok=no; fi
  if [ "$ok" = no ]; then
    echo "FAIL uid=$uid installed='$installed' sudo=$with_sudo: status $got, said: $out; ran: $log"
    failures=$((failures + 1))
  fi
}

check 1000 "" no 2 "apt-get install cmake tmux" -
check 1000 "cmake" no 2 "These packages are missing: tmux" -
check 1000 "cmake tmux" no 0 "" -
check 0 "cmake" no 0 "installing tmux" "apt-get install -y -qq --no-install-recommends tmux"
check 1000 "" yes 0 "installing cmake tmux" "sudo apt-get install -y -qq --no-install-recommends cmake tmux"

[ "$failures" -eq 0 ] && echo "install_packages.sh: ok"
exit "$failures"
