#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test, then prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build_dir=${QUORVANE_BUILD_DIR:-build}
jobs=$(nproc)
started=$SECONDS
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_UNITY=${QUORVANE_UNITY:-ON} >/dev/null
configured=$SECONDS
cmake --build "$build_dir" --parallel "$jobs"
built=$SECONDS
status=0
# Twice as many test processors as cores: many tests spend much of their time waiting (on servers and
# databases, players, programs they start and kill), and the tests that keep more than one core busy ask for
# two processors (docs/building.md, "The test phase on two cores").
(cd "$build_dir" && ctest --output-on-failure --parallel "$((2 * jobs))" --timeout 300 "$@") || status=$?
tested=$SECONDS
echo "durations: configure $((configured - started)) s, build $((built - configured)) s, tests $((tested - built)) s" \
  "on $jobs cores"
exit "$status"
