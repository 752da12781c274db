#!/usr/bin/env bash
# Builds and runs the whole test suite headless: Xvfb with Mesa's software renderer, no sound device,
# a throw-away HOME and XDG folders.  Usage: scripts/test.sh [--sanitize] [ctest arguments…]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=debug
if [ "${1:-}" = "--sanitize" ]; then preset=asan; shift; fi
setup_args=()
[ "$preset" = asan ] && setup_args+=(--sanitize)
bash "$root/scripts/setup.sh" "${setup_args[@]}"
# The optimised program is what players run: a change that breaks its build fails here too.
if [ "$preset" = debug ]; then bash "$root/scripts/setup.sh" --release; fi

tmp=$(mktemp -d /tmp/zorvan-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true
export ZORVAN_NO_MESSAGE_BOX=1
# A lock guard held across a file write, SQLite, a join or a wait stops the program under test, with both places
# on stderr and in the log (Debug and sanitizer builds; the started game inherits it); "report" only reports.
export ZORVAN_BLOCKING_CHECK=${ZORVAN_BLOCKING_CHECK:-stop}
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export GTEST_COLOR=no
# ctest's closing line is read by CI; every test carries its own time-out.
cd "$root/build/$preset"
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
  # The failed tests' first assertion lines once more, last, where a reader of the log's tail sees them.
  echo "---- why the failed tests failed"
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; more = 0; kept = "" }
       /Failure$|^[^[].*: error: |==ERROR: |^stuck in / { if (n < 8) { kept = kept name ": " $0 "\n"; n++; more = 4 }; next }
       more > 0 { kept = kept name ": " $0 "\n"; more-- }
       /^Test Failed|^Test (Timeout|SEGFAULT|Exception|Child aborted)/ { printf "%s", kept }' \
    Testing/Temporary/LastTest.log | head -60
fi
exit "$status"
