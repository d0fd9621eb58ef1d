#!/usr/bin/env bash
# Installs what is missing, configures, builds every benchmark program (bench/) and runs them.
# Usage: scripts/bench.sh [program ...] [-- Google Benchmark arguments]
#   scripts/bench.sh                                  builds and runs every benchmark
#   scripts/bench.sh lap_timing_bench gps_chain_bench runs those two
#   scripts/bench.sh -- --benchmark_min_time=0.01     every benchmark, each argument handed on (Debian 12's
#                                                     Google Benchmark 1.7 takes plain seconds: no "s")
# QUORVANE_BENCH_BUILD_ONLY=1 builds them without running any. The benchmarks are left out of the default
# build (and so of scripts/test.sh); they build in the same folder as the application and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build_dir=${QUORVANE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_UNITY=${QUORVANE_UNITY:-ON} \
  -DQUORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target benchmarks

programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
if [ "${1:-}" = "--" ]; then shift; fi
if [ ${#programs[@]} -eq 0 ]; then
  for program in bench/*_bench.cpp; do programs+=("$(basename "$program" .cpp)"); done
fi
if [ "${QUORVANE_BENCH_BUILD_ONLY:-0}" = 1 ]; then exit 0; fi

status=0
for program in "${programs[@]}"; do
  echo "bench: $program"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bin/$program" "$@" || {
    echo "bench: $program FAILED"
    status=1
  }
done
exit "$status"
