#!/usr/bin/env bash
# Builds the game and runs it with the bundled demo songs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2
exec "$root/build/debug/zorvan/zorvan" "$@"
