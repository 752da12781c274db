#!/usr/bin/env bash
# Builds the game's Debian package from the optimised build (build/release) and prints its path.
# Usage: scripts/package.sh      (ZORVAN_JOBS=n: build jobs, default all cores)
#   Install it with:  sudo apt install ./build/release/zorvan_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build's output goes to stderr: stdout is the package's path.
bash "$root/scripts/setup.sh" --release >&2
cd "$root/build/release"
cpack -G DEB >&2
ls -t "$root"/build/release/zorvan_*.deb | head -1
