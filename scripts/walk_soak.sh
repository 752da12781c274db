#!/usr/bin/env bash
# The nightly soak: the whole walk (zorvan/tests/walk/whole_walk.cpp: start, the title 40 s, menus, Iron Comet
# played to its end with no hits, the result, a minute at rest in song selection, the quit) run N times, each walk
# on its own Xvfb display with a fresh player, the game pinned to two cores, no sound device, core dumps on. A
# walk that crashed or hung keeps its folder: the game's log and standard error, its core and every thread's
# stack, the screen of a hang; a clean walk leaves one line in summary.txt. Too long for the suite.
# Usage: scripts/walk_soak.sh [--release | --sanitize] [--walks N] [--slots "13,14 11,12"] [output folder]
#   --release (default) build/release, the player's program; --sanitize build/asan (AddressSanitizer, UBSan)
#   --walks     how many walks (default 50)
#   --slots     the cores of each walk that runs at once, one pair a slot (default: the machine's last four
#               cores, two walks at once)
#   output      default build/<preset>/walk_soak/<date-time>
# Exit status 0 when every walk ended well.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=release
walks=50
n=$(nproc)
if [ "$n" -ge 4 ]; then slots="$((n - 2)),$((n - 1)) $((n - 4)),$((n - 3))"; else slots="0-$((n - 1))"; fi
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --release) preset=release ;;
    --sanitize) preset=asan ;;
    --walks) walks=$2; shift ;;
    --slots) slots=$2; shift ;;
    -*) echo "walk_soak.sh: unknown option $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
setup_args=()
[ "$preset" = asan ] && setup_args+=(--sanitize)
[ "$preset" = release ] && setup_args+=(--release)
ZORVAN_TARGETS="zorvan zorvan_whole_walk" bash "$root/scripts/setup.sh" "${setup_args[@]}"
build="$root/build/$preset"
driver="$build/zorvan/zorvan_whole_walk"
program="$build/zorvan/zorvan"
out=${out:-$build/walk_soak/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

pattern=$(cat /proc/sys/kernel/core_pattern)
case "$pattern" in
  "|"*) echo "walk_soak: cores go to '$pattern', not to the walk's folder (coredumpctl may hold them)" >&2 ;;
esac
export MESA_SHADER_CACHE_DISABLE=true
# Sanitizer reports end the game with their stacks on its standard error, which the walk keeps; a leak at the
# quit is not what the soak looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# One walk in its folder, pinned to `cores`, on display `display`; its outcome line in the folder.
walk() {
  local number=$1 cores=$2 display=$3 dir
  dir=$(printf '%s/walk-%03d' "$out" "$number")
  mkdir -p "$dir"
  (
    cd "$dir"
    ulimit -c unlimited
    # A display of the walk's own, ended with it whatever happens to the walk.
    taskset -c "$cores" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >xvfb.txt 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$display-lock")" = "$xvfb" ] && [ -S "/tmp/.X11-unix/X$display" ] && break
      sleep 0.2
    done
    DISPLAY=":$display" ZORVAN_WALK_DIR="$dir" timeout -k 30 1800 taskset -c "$cores" "$driver" >driver.txt 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  )
  [ -f "$dir/outcome.txt" ] || echo "unfinished driver (see driver.txt) walk 0" >"$dir/outcome.txt"
  local outcome core
  outcome=$(cat "$dir/outcome.txt")
  for core in "$dir"/core "$dir"/core.[0-9]* "$dir"/core.hang; do
    [ -f "$core" ] || continue
    # From the build's folder, where the debug information split beside the objects is found.
    (cd "$build" && gdb -batch -nx -ex 'info threads' -ex 'thread apply all bt' "$program" "$core" \
      >"$core.threads.txt" 2>&1) || true
    # The program the core belongs to, for a later look with gdb.
    [ -f "$dir/zorvan" ] || cp "$program" "$dir/zorvan"
  done
  echo "walk $(printf '%03d' "$number") cores $cores: $outcome" | tee -a "$out/summary.txt"
  if [[ "$outcome" == ok* ]] && ! ls "$dir"/core* >/dev/null 2>&1 && ! grep -qs "Sanitizer\|runtime error" \
    "$dir/player/stderr.txt"; then
    rm -rf "$dir"
  fi
}

echo "walk_soak: $walks walks of $program, slots: $slots; output $out"
started=$SECONDS
read -r -a slot_cores <<<"$slots"
declare -A running=()
next=1
while [ "$next" -le "$walks" ] || [ "${#running[@]}" -gt 0 ]; do
  for s in "${!slot_cores[@]}"; do
    if [ -n "${running[$s]:-}" ] && ! kill -0 "${running[$s]}" 2>/dev/null; then
      wait "${running[$s]}" || true
      unset "running[$s]"
    fi
    if [ -z "${running[$s]:-}" ] && [ "$next" -le "$walks" ]; then
      # A display number of the slot's own, from its first core: walks at once (of two soaks too) never race
      # for one.
      first=${slot_cores[$s]%%[,-]*}
      walk "$next" "${slot_cores[$s]}" "$((200 + first))" &
      running[$s]=$!
      next=$((next + 1))
    fi
  done
  sleep 2
done

total=$(grep -c '^walk ' "$out/summary.txt" || true)
ok=$(grep -c ': ok ' "$out/summary.txt" || true)
crashes=$(grep -c ': crash ' "$out/summary.txt" || true)
hangs=$(grep -c ': hang ' "$out/summary.txt" || true)
# A walk that lost its way (the game ran, but not where the walk led it) is the driver's failure, not the game's.
astray=$(grep -c ': astray ' "$out/summary.txt" || true)
cores=$(find "$out" -name 'core*' ! -name '*.txt' | wc -l)
times=$(sed -n 's/.* walk \([0-9]*\)$/\1/p' "$out/summary.txt" | sort -n)
shortest=$(head -1 <<<"$times")
longest=$(tail -1 <<<"$times")
median=$(awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }' <<<"$times")
{
  echo "walks $total, ok $ok, crashes $crashes, hangs $hangs, astray $astray," \
    "other $((total - ok - crashes - hangs - astray)), cores $cores"
  echo "a walk's seconds: shortest ${shortest:-0}, median ${median:-0}, longest ${longest:-0}; the soak $(((SECONDS - started) / 60)) min"
} | tee -a "$out/summary.txt"
[ "$ok" -eq "$walks" ]
