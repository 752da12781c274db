#!/usr/bin/env bash
# Builds the chart-loader fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a bounded time
# over a corpus seeded with the loaders' test fixtures.
# Usage: fuzz/run.sh [seconds per target, default 60] [target …]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_zvn_loader fuzz_zscf_loader fuzz_chart_file fuzz_config_reader fuzz_score_db_record
                              fuzz_viewer_message fuzz_viewer_framing fuzz_box_def fuzz_set_def fuzz_song_cache
                              fuzz_song_cache_rebuild fuzz_key_config fuzz_folder_places
                              fuzz_effect_package fuzz_deflate64)

# libFuzzer with clang 16, the first clang that compiles our C++23; only this script needs it.
for p in clang-16 libclang-rt-16-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-16 libclang-rt-16-dev
    break
  fi
done

build="$root/build/fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d /tmp/zorvan-fuzz-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  # Seeds: every fixture chart, behind each selector byte the target reads first.
  i=0
  while IFS= read -r -d '' fixture; do
    for selector in 00 01 02 80 81; do
      { printf "\\x$selector"; cat "$fixture"; } >"$corpus/seed-$i-$selector"
    done
    i=$((i + 1))
  done < <(find "$root/zscformat/tests/data" "$root/zorvan_core/tests/data/config" "$root/fuzz/seeds" "$root/build/debug/assets/effects" -type f -print0 2>/dev/null)
  echo "== $target: ${seconds}s"
  # A crash reproducer lands in build/fuzz; the other targets still run, and the script fails at the end.
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=2 -rss_limit_mb=2048 \
    -artifact_prefix="$root/build/fuzz/$target-" -print_final_stats=1 >"$work/$target.log" 2>&1 || status=$?
  tail -n 20 "$work/$target.log"
  if [ "$status" -ne 0 ]; then
    echo "== $target FAILED (exit $status)"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} target(s) found a problem: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target ran clean"
