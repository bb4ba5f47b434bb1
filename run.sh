#!/usr/bin/env bash
# Builds the trainer, prepares its working directory and starts it, saying what it does
# before the screen opens (the first build takes a minute or more on a slow machine).
#   VESKA_HOME   working directory (default: ${XDG_DATA_HOME:-$HOME/.local/share}/veska)
#   VESKA_OWNER  owner string of the data files (default: the settings file veska.conf)
set -euo pipefail
cd "$(dirname "$0")"
repo="$(pwd)"

step() { echo "VESKA: $*"; }

step "checking the build tools (build-essential, cmake, libsqlite3-dev, nlohmann-json3-dev) ..."
scripts/install_packages.sh build-essential cmake libsqlite3-dev nlohmann-json3-dev
step "checking the speech library (libespeak-ng-dev, espeak-ng-data) ..."
scripts/install_packages.sh libespeak-ng-dev espeak-ng-data ||
  echo "VESKA: espeak-ng could not be installed; building without speech." >&2

if [ -x build/veska ]; then
  step "building (only what changed) in $repo/build ..."
else
  step "building in $repo/build (the first build takes a while) ..."
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target veska veska-data >/dev/null 2>&1 ||
  cmake --build build -j"$(nproc)" --target veska

home="${VESKA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/veska}"
mkdir -p "$home/DAT"

# The owner string is the key of the data files: generated once, readable by the owner only.
if [ -z "${VESKA_OWNER:-}" ] && [ ! -f "$home/veska.conf" ]; then
  step "creating the settings file $home/veska.conf with a new owner string ..."
  owner="$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom 2>/dev/null | head -c 12 || true)"
  (umask 077 && printf 'owner=%s\n' "$owner" >"$home/veska.conf")
fi

# First run: a working directory without phrase files gets the starter dictionary.
if [ ! -f "$home/DAT/PHRASE.DAT" ] && [ -x build/veska-data ] && [ -f data/phrases.tsv ]; then
  step "importing the starter dictionary ..."
  # Its messages are kept (off the terminal, the data tool draws no progress bar) and
  # shown only when the import fails, so that each step stays one line.
  if ! messages="$(cd "$home" && "$repo/build/veska-data" import "$repo/data/affects.tsv" \
    2>&1 >/dev/null && "$repo/build/veska-data" import "$repo/data/phrases.tsv" 2>&1 >/dev/null)"; then
    [ -z "$messages" ] || echo "$messages" >&2
    echo "The starter dictionary could not be imported; starting with empty files." >&2
  fi
fi

step "your data is in $home"
cd "$home"
export VESKA_HOME="$home"
exec "$repo/build/veska"
