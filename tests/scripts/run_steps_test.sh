#!/usr/bin/env bash
# Runs run.sh on a terminal (through script) in a copy of the tree with fake build tools,
# data tool and trainer, and checks that it says one line per step before the trainer
# starts, that it leaves the working directory to veska-data init (whose lines and
# messages come through as they are), and that it starts the trainer when init could not
# import the starter data but not when init could not make the directory.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

tree="$tmp/tree"
mkdir -p "$tree/scripts" "$tree/build" "$tmp/bin"
cp "$repo/run.sh" "$tree/"
printf '#!/bin/bash\nexit 0\n' >"$tree/scripts/install_packages.sh"
printf '#!/bin/bash\nexit 0\n' >"$tmp/bin/cmake"
printf '#!/bin/bash\necho "the trainer starts in $(pwd) with VESKA_HOME=$VESKA_HOME"\n' \
  >"$tree/build/veska"
cat >"$tree/build/veska-data" <<'FAKE'
#!/bin/bash
[ "$1 $2" = "init --home" ] || { echo "unexpected: $*" >&2; exit 2; }
echo "VESKA: (init prepares $3)"
[ "$FAKE_INIT_STATUS" = 0 ] || echo "init: a problem" >&2
[ "$FAKE_INIT_STATUS" = 3 ] || mkdir -p "$3"
exit "$FAKE_INIT_STATUS"
FAKE
chmod +x "$tree/scripts/install_packages.sh" "$tmp/bin/cmake" "$tree/build/"*

failures=0
# The status of init and the one expected from run.sh, then the lines expected, in order.
check() {
  local init_status="$1" expected_status="$2"
  shift 2
  local out status=0
  out="$(env -u VESKA_HOME -u VESKA_OWNER -u XDG_DATA_HOME HOME="$tmp/home$init_status" \
    FAKE_INIT_STATUS="$init_status" PATH="$tmp/bin:$PATH" script -qec "$tree/run.sh" /dev/null |
    tr -d '\r')" || status=$?
  local expected
  expected="$(printf '%s\n' "$@")"
  if [ "$out" != "$expected" ] || [ "$status" != "$expected_status" ]; then
    echo "FAIL (init ends with $init_status): run.sh ended with $status and said:"
    echo "$out"
    echo "expected status $expected_status and:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}

steps=("VESKA: checking the build tools (build-essential, cmake, libsqlite3-dev, nlohmann-json3-dev) ..."
  "VESKA: checking the speech library (libespeak-ng-dev, espeak-ng-data) ..."
  "VESKA: checking the speech recogniser (libpocketsphinx-dev, pocketsphinx-en-us) ..."
  "VESKA: checking the microphone library (libpulse-dev) ..."
  "VESKA: checking the class database's client library (libpq-dev) ..."
  "VESKA: building (only what changed) in $tree/build ...")
data="$tmp/home0/.local/share/veska"
check 0 0 "${steps[@]}" "VESKA: (init prepares $data)" \
  "the trainer starts in $data with VESKA_HOME=$data"
data="$tmp/home1/.local/share/veska"
check 1 0 "${steps[@]}" "VESKA: (init prepares $data)" "init: a problem" \
  "the trainer starts in $data with VESKA_HOME=$data"
data="$tmp/home3/.local/share/veska"
check 3 3 "${steps[@]}" "VESKA: (init prepares $data)" "init: a problem"

[ "$failures" -eq 0 ] && echo "run.sh steps: ok"
exit "$failures"
