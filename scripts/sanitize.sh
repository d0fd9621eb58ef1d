#!/usr/bin/env bash
# Builds every test program and the application with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole suite (the display tests under Xvfb); the first report ends the test that made it.
# Usage: scripts/sanitize.sh [ctest arguments], e.g. scripts/sanitize.sh -R SessionTimeStrip; scripts/sanitize.sh
# --build-only configures and builds without running anything.
# Sanitised compiles need about 3 GB each: the parallel jobs are capped by the memory free at the start as well
# as by the cores (QUORVANE_SANITIZE_JOBS caps them further). Separate from scripts/test.sh: it doubles the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

build_dir=${QUORVANE_SANITIZE_BUILD_DIR:-build-asan}
cores=$(nproc)
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
per_job_kb=$((3 * 1024 * 1024))
jobs=$((available_kb / per_job_kb))
((jobs > cores)) && jobs=$cores
if [[ -n ${QUORVANE_SANITIZE_JOBS:-} ]] && ((QUORVANE_SANITIZE_JOBS < jobs)); then jobs=$QUORVANE_SANITIZE_JOBS; fi
((jobs < 1)) && jobs=1

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
started=$SECONDS
# -O1 with line tables: reports name files and lines, and the compiles stay within the memory above (GCC
# collecting its garbage as often as it likes, for the same reason).
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_UNITY=ON \
  -DQUORVANE_BUILD_BENCHMARKS=OFF -DQUORVANE_LARGE_COMPILER_HEAP=OFF \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitizers" >/dev/null
configured=$SECONDS
echo "sanitize: building with $jobs jobs ($cores cores, $((available_kb / 1024 / 1024)) GB free)"
cmake --build "$build_dir" --parallel "$jobs"
built=$SECONDS
if [[ ${1:-} == --build-only ]]; then
  echo "durations: configure $((configured - started)) s, build $((built - configured)) s with $jobs jobs"
  exit 0
fi

# Suppressions name third-party libraries only; each entry says why.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:suppressions=$root/scripts/sanitize/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitize/ubsan.supp"
# A sanitised test runs two to five times slower and uses more memory: fewer at once than cores.
test_jobs=$(((jobs + 1) / 2))
((test_jobs < 1)) && test_jobs=1
status=0
# As in scripts/test.sh, ctest runs without a display of its own: the display tests start their own Xvfb, and a
# DISPLAY left to the offscreen tests would hand them an OpenGL context the offscreen platform then crashes on.
(cd "$build_dir" && env -u DISPLAY ctest --output-on-failure --parallel "$test_jobs" --timeout 900 "$@") || status=$?
tested=$SECONDS
echo "durations: configure $((configured - started)) s, build $((built - configured)) s, tests $((tested - built)) s" \
  "with $jobs build jobs and $test_jobs test jobs"
exit "$status"
