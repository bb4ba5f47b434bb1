#!/usr/bin/env bash
# Runs run.sh on a terminal (through script) in a copy of the tree with fake build tools,
# data tool and trainer, and checks that it says one line per step before the trainer
# starts, and that a failing import still shows the data tool's own messages.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

tree="$tmp/tree"
mkdir -p "$tree/scripts" "$tree/build" "$tree/data" "$tmp/bin"
cp "$repo/run.sh" "$tree/"
touch "$tree/data/affects.tsv" "$tree/data/phrases.tsv"
printf '#!/bin/bash\nexit 0\n' >"$tree/scripts/install_packages.sh"
printf '#!/bin/bash\nexit 0\n' >"$tmp/bin/cmake"
printf '#!/bin/bash\necho "the trainer starts"\n' >"$tree/build/veska"
# The data tool draws its progress on standard error when that is a terminal.
cat >"$tree/build/veska-data" <<'FAKE'
#!/bin/bash
[ -t 2 ] && printf 'importing [###] 100%% (1/1)\n' >&2
if [ -n "${FAKE_IMPORT_FAILS:-}" ]; then echo "$2:3: a bad line" >&2; exit 1; fi
echo "Imported 1 phrase into somewhere"
FAKE
chmod +x "$tree/scripts/install_packages.sh" "$tmp/bin/cmake" "$tree/build/"*

failures=0
# Whether the import fails, then the lines expected from run.sh, in order.
check() {
  local fails="$1"
  shift
  local home="$tmp/home$fails"
  local out
  out="$(env -u VESKA_HOME -u VESKA_OWNER -u XDG_DATA_HOME HOME="$home" \
    FAKE_IMPORT_FAILS="$fails" PATH="$tmp/bin:$PATH" script -qec "$tree/run.sh" /dev/null |
    tr -d '\r')"
  local expected
  expected="$(printf '%s\n' "$@")"
  if [ "$out" != "$expected" ]; then
    echo "FAIL (import fails: '${fails:-no}'): run.sh said:"
    echo "$out"
    echo "expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}

data="$tmp/home/.local/share/veska"
check "" \
  "VESKA: checking the build tools (build-essential, cmake, libsqlite3-dev, nlohmann-json3-dev) ..." \
  "VESKA: checking the speech library (libespeak-ng-dev, espeak-ng-data) ..." \
  "VESKA: building (only what changed) in $tree/build ..." \
  "VESKA: creating the settings file $data/veska.conf with a new owner string ..." \
  "VESKA: importing the starter dictionary ..." \
  "VESKA: your data is in $data" \
  "the trainer starts"
data="$tmp/homeyes/.local/share/veska"
check yes \
  "VESKA: checking the build tools (build-essential, cmake, libsqlite3-dev, nlohmann-json3-dev) ..." \
  "VESKA: checking the speech library (libespeak-ng-dev, espeak-ng-data) ..." \
  "VESKA: building (only what changed) in $tree/build ..." \
  "VESKA: creating the settings file $data/veska.conf with a new owner string ..." \
  "VESKA: importing the starter dictionary ..." \
  "$tree/data/affects.tsv:3: a bad line" \
  "The starter dictionary could not be imported; starting with empty files." \
  "VESKA: your data is in $data" \
  "the trainer starts"

[ "$failures" -eq 0 ] && echo "run.sh steps: ok"
exit "$failures"
