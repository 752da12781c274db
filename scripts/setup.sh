#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent), then configures and builds.
# Usage: scripts/setup.sh [--sanitize | --release]      (ZORVAN_JOBS=n: build jobs, default all cores;
#   ZORVAN_LINK_JOBS=n: links at once, at most one per 4 GB of memory, read when a build folder is configured;
#   ZORVAN_TARGETS="a b": build only these targets)
#   (default)   build/debug: Debug, warnings are errors, everything (libraries, program, tests, benchmarks)
#   --sanitize  build/asan: Debug with AddressSanitizer and UBSan, everything
#   --release   build/release: the optimised program only (`cmake --build build/release` builds the rest)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=debug
for arg in "$@"; do
  case "$arg" in
    --sanitize) preset=asan ;;
    --release) preset=release ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

mapfile -t wanted < <(grep -v '^\s*#' "$root/scripts/packages.txt" | grep -v '^\s*$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ccache hits from any clone: paths below the repository are hashed relative to it.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

build="$root/build/$preset"
configure=(-DZORVAN_PRESET="$preset")
targets=()
case "$preset" in
  release) configure+=(-DCMAKE_BUILD_TYPE=Release); targets=(--target zorvan) ;;
  *) configure+=(-DCMAKE_BUILD_TYPE=Debug) ;;
esac
if [ -n "${ZORVAN_TARGETS:-}" ]; then
  targets=()
  for t in $ZORVAN_TARGETS; do targets+=(--target "$t"); done
fi
if [ ! -f "$build/build.ninja" ]; then
  echo "setup: configuring $build"
  cmake -S "$root" -B "$build" -G Ninja "${configure[@]}"
fi
jobs=${ZORVAN_JOBS:-$(nproc)}
echo "setup: building $build${targets:+ (${targets[*]:1})} with $jobs jobs"
cmake --build "$build" -j "$jobs" "${targets[@]}"
echo "$build"
