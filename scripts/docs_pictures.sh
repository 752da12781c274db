#!/usr/bin/env bash
# Takes the README's pictures again (docs/play.png, docs/song_selection.png) from the installed game: runs the
# package's test, which installs the package into a throw-away root and plays a demo song, with the pictures
# written into docs/. Commit them afterwards.  Usage: scripts/docs_pictures.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZORVAN_DOCS_PICTURES="$root/docs"
bash "$root/scripts/test.sh" -R '^zorvan_package_install$'
ls -l "$root/docs"/*.png
