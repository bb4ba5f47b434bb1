#!/usr/bin/env bash
# Compares the scheduler with the ts-fsrs package on generated review logs.
# Usage: tests/learning/fsrs_oracle.sh <build directory holding fsrs_replay>
# Installs Node.js and npm from Debian when node is missing, and ts-fsrs 5 into
# <build directory>/oracle. Only the tests need them; the program never does.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
repo="$(cd "$here/../.." && pwd)"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  "$repo/scripts/install_packages.sh" nodejs npm
fi
oracle="$build/oracle"
mkdir -p "$oracle"
if [ ! -f "$oracle/node_modules/ts-fsrs/package.json" ]; then
  (cd "$oracle" && { [ -f package.json ] || npm init -y >/dev/null; } &&
    npm install --no-audit --no-fund --silent ts-fsrs@5 >/dev/null)
fi
cp "$here/fsrs_oracle.mjs" "$oracle/"
node "$oracle/fsrs_oracle.mjs" "$build/fsrs_replay"
