#!/usr/bin/env bash
# Installs what the tests need, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and the release binary, and runs every test: unit tests,
# end-to-end tests in tmux and in kitty (under Xvfb), and bounded fuzzing.
set -euo pipefail
cd "$(dirname "$0")"
repo="$(pwd)"
jobs="$(nproc)"

scripts/install_packages.sh build-essential cmake clang libgtest-dev libgmock-dev \
  libbenchmark-dev libsqlite3-dev nlohmann-json3-dev tmux python3 locales cups cups-client kitty xvfb xdotool
# Speech: the espeak-ng library and its voices, which the speech tests use.
scripts/install_packages.sh libespeak-ng-dev espeak-ng-data
# The class database: libpq to build the class commands, and the server that their tests
# start privately (tests/support/postgres_server.h).
scripts/install_packages.sh libpq-dev postgresql pkg-config
# Hearing: PocketSphinx and its US English model, which the hearing tests use.
scripts/install_packages.sh libpocketsphinx-dev pocketsphinx-en-us
# The microphone: libpulse-simple to build it, and the PulseAudio server that its tests
# start privately with a source they feed (tests/support/pulse_server.h).
scripts/install_packages.sh libpulse-dev pulseaudio pulseaudio-utils
# Installing and packaging: the manual pages' renderer and the Debian package tools.
scripts/install_packages.sh groff-base man-db dpkg-dev file lintian

echo "== script tests"
tests/scripts/install_packages_test.sh
tests/scripts/run_steps_test.sh

echo "== unit tests (sanitizers)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVESKA_SANITIZE=ON -DVESKA_BENCH=OFF \
  -DVESKA_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== scheduler against the ts-fsrs package"
tests/learning/fsrs_oracle.sh build-test

echo "== optimizer against the FSRS reference optimizer"
tests/learning/fsrs_fit_oracle.sh build-test

echo "== release build (every target, as a packager builds it)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=ON -DVESKA_BENCH=ON -DVESKA_WERROR=ON \
  >/dev/null
cmake --build build -j"$jobs"

echo "== end-to-end tests (tmux; kitty on a virtual X display)"
for e2e in tests/e2e/*_e2e.py; do
  [ -e "$e2e" ] || continue
  echo "-- $e2e"
  python3 "$e2e" "$repo/build"
done

echo "== fuzzing (bounded)"
fuzz_seconds="${VESKA_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKA_SANITIZE=ON \
  -DVESKA_FUZZ=ON -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF -DVESKA_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
for fuzzer in build-fuzz/*_fuzz; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue  # not the corpus directories beside them
  name="$(basename "$fuzzer")"
  corpus="build-fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds=()  # inputs that once broke an invariant, run first every time
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  echo "-- $name for ${fuzz_seconds}s"
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" "${seeds[@]}" \
    >"build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; exit 1; }
done

echo "== all tests passed"
