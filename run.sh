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
step "checking the speech recogniser (libpocketsphinx-dev, pocketsphinx-en-us) ..."
scripts/install_packages.sh libpocketsphinx-dev pocketsphinx-en-us ||
  echo "VESKA: PocketSphinx could not be installed; building without hearing." >&2
step "checking the microphone library (libpulse-dev) ..."
scripts/install_packages.sh libpulse-dev ||
  echo "VESKA: libpulse could not be installed; building without the microphone." >&2
step "checking the class database's client library (libpq-dev) ..."
scripts/install_packages.sh libpq-dev pkg-config ||
  echo "VESKA: libpq could not be installed; building without the class link." >&2

if [ -x build/veska ]; then
  step "building (only what changed) in $repo/build ..."
else
  step "building in $repo/build (the first build takes a while) ..."
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target veska veska-data >/dev/null 2>&1 ||
  cmake --build build -j"$(nproc)" --target veska veska-data

# The working directory, its settings and the starter dictionary: veska-data init says
# each step it takes. Status 1 (the starter data could not be imported) still starts the
# trainer, with empty files.
home="${VESKA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/veska}"
status=0
build/veska-data init --home "$home" || status=$?
[ "$status" -le 1 ] || exit "$status"

cd "$home"
export VESKA_HOME="$home"
exec "$repo/build/veska"
