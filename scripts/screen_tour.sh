#!/usr/bin/env bash
# Pictures of every screen for review: the screen tour (title, mode select, song selection, settings, play,
# result) run on a display of each size in both languages, headless as scripts/test.sh runs the tests.
# Usage: scripts/screen_tour.sh [output folder]   (default build/debug/screen_tour; one folder per run,
# e.g. en-1920x1080/play.png is the back buffer, play_window.png the display as the player sees it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/debug/screen_tour}
export ZORVAN_JOBS=${ZORVAN_JOBS:-3}
cmake --build "$root/build/debug" -j "$ZORVAN_JOBS" --target zorvan_app_screen_tour_test zorvan

tmp=$(mktemp -d /tmp/zorvan-tour.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true ZORVAN_NO_MESSAGE_BOX=1

# Two runs at a time: each is one program on its own display.
run_one() {
  local lang=$1 size=$2 locale dir
  case $lang in
    en) locale=en_US.UTF-8 ;;
    ja) locale=ja_JP.UTF-8 ;;
  esac
  dir="$out/$lang-$size"
  rm -rf "$dir"
  mkdir -p "$dir"
  if LANG=$locale LC_ALL= LC_MESSAGES= ZORVAN_TOUR_DIR="$dir" \
    timeout 900 xvfb-run -a -s "-screen 0 ${size}x24" \
    "$root/build/debug/zorvan/zorvan_app_screen_tour_test" >"$dir/run.log" 2>&1; then
    echo "== $lang $size: done"
  else
    echo "== $lang $size: failed, see $dir/run.log"
    return 1
  fi
}

status=0
pids=()
for size in 1024x576 1280x720 1920x1080 2560x1440; do
  for lang in en ja; do
    run_one "$lang" "$size" &
    pids+=($!)
    if [ "${#pids[@]}" -ge 2 ]; then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
  done
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
ls "$out"/*/
exit "$status"
