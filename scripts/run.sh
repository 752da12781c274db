#!/usr/bin/env bash
# Builds the optimised game (build/release; the first build takes a few minutes and shows its progress) and
# runs it from there, passing on every argument.  Usage: scripts/run.sh [program arguments…]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build's output goes to stderr: stdout stays the program's.
bash "$root/scripts/setup.sh" --release >&2
exec "$root/build/release/zorvan/zorvan" "$@"
