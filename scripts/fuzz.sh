#!/usr/bin/env bash
# Builds the libFuzzer targets of the logger-file import, the track catalogue and the camera and sound file readers with clang (address and
# undefined-behaviour sanitizers) and runs each for a bounded time. Usage: scripts/fuzz.sh [seconds per
# target, default 60] [target ...]. Findings are written to build-fuzz/findings/; corpora are kept in
# build-fuzz/corpus/.
# import_detectors_fuzz grows one input in eight to megabytes (empty-line padding, very wide rows), past
# the length cap below, so memory kept per line or per cell trips its -malloc_limit_mb or -rss_limit_mb.
set -euo pipefail

seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

packages=(clang libclang-rt-14-dev cmake ninja-build libzip-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(import_detectors_fuzz import_csv_fuzz import_channels_fuzz import_gpx_fuzz race_chrono_archive_fuzz
  track_catalog_fuzz export_request_fuzz mp4_box_fuzz gpmf_fuzz wav_head_fuzz); fi

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=()
  if [ -d "$root/fuzz/seeds" ]; then seeds=("$root/fuzz/seeds"); fi
  limits=(-rss_limit_mb=2048)
  # The camera and sound file readers never allocate beyond what their input holds.
  if [ "$target" = mp4_box_fuzz ] || [ "$target" = gpmf_fuzz ] || [ "$target" = wav_head_fuzz ]; then limits=(-rss_limit_mb=512); fi
  # Its grown inputs (megabytes of empty lines or one very wide row) must parse in far less than this.
  if [ "$target" = import_detectors_fuzz ]; then limits+=(-malloc_limit_mb=512); fi
  # A 64 KiB message must never make the export models reserve more than a small multiple of itself.
  if [ "$target" = export_request_fuzz ]; then limits+=(-malloc_limit_mb=256); fi
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
      "${limits[@]}" -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$target.log"; then
    echo "fuzz: $target FAILED; see $build/$target.log and $findings/"
    tail -40 "$build/$target.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/$target.log" | sed "s/^/fuzz: $target /"
  fi
done
exit $status
