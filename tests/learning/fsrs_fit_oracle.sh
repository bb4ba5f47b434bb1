#!/usr/bin/env bash
# Compares the optimizer with the reference optimizer of the FSRS project on the logs of
# simulated learners.
# Usage: tests/learning/fsrs_fit_oracle.sh <build directory holding fsrs_fit_logs>
# Installs Node.js and npm from Debian when node is missing, and the npm package
# @open-spaced-repetition/binding (the fsrs-rs optimizer; it needs Node.js 20 or later)
# into <build directory>/fit-oracle. Only the tests need them; the program never does.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
repo="$(cd "$here/../.." && pwd)"
version=0.5.0

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  "$repo/scripts/install_packages.sh" nodejs npm
fi
oracle="$build/fit-oracle"
package="$oracle/node_modules/@open-spaced-repetition/binding/package.json"
mkdir -p "$oracle"
if [ ! -f "$package" ] || ! grep -q "\"version\": \"$version\"" "$package"; then
  (cd "$oracle" && { [ -f package.json ] || npm init -y >/dev/null; } &&
    npm install --no-audit --no-fund --silent "@open-spaced-repetition/binding@$version" >/dev/null)
fi
cp "$here/fsrs_fit_oracle.mjs" "$oracle/"
node "$oracle/fsrs_fit_oracle.mjs" "$build/fsrs_fit_logs"
