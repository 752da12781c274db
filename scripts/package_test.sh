#!/usr/bin/env bash
# The package as a player gets it: builds the Debian package from a build folder, installs it with dpkg into a
# throw-away root, checks its files, its desktop entry, metadata and command line, plays a demo song with the
# installed program (the driver, under the caller's display), removes the package and checks that nothing of it
# is left.  Usage: scripts/package_test.sh BUILD_FOLDER DRIVER      (ZORVAN_DOCS_PICTURES: see the driver)
set -euo pipefail
build=$(cd "$1" && pwd)
driver=$2
tmp=$(mktemp -d /tmp/zorvan-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack -G DEB -B "$tmp/out" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(ls "$tmp"/out/zorvan_*.deb)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl2 libavcodec libsqlite3 fonts-noto-cjk; do
  [[ "$depends" == *"$lib"* ]] || fail "the dependencies lack $lib"
done

# A root of its own with an empty package database: dpkg installs and removes there as it would in /.
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null)
"${dpkg[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
for f in usr/bin/zorvan usr/share/zorvan/Demo/box.def usr/share/applications/org.zorvan.Zorvan.desktop \
         usr/share/metainfo/org.zorvan.Zorvan.metainfo.xml usr/share/icons/hicolor/256x256/apps/org.zorvan.Zorvan.png \
         usr/share/icons/hicolor/16x16/apps/org.zorvan.Zorvan.png usr/share/doc/zorvan/README.md; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
desktop-file-validate "$root/usr/share/applications/org.zorvan.Zorvan.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zorvan.Zorvan.metainfo.xml" >/dev/null

# The desktop entry's command, as a launcher runs it: found on the PATH.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.zorvan.Zorvan.desktop")
command=${exec_line%% *}
[ -x "$root/usr/bin/$command" ] || fail "the desktop entry runs $command, which the package does not hold"
version=$(PATH="$root/usr/bin:$PATH" "$command" --version)
[[ "$version" == "Zorvan "[0-9]* ]] || fail "--version printed '$version'"
[ "$version" = "Zorvan $(dpkg-deb -f "$deb" Version)" ] || fail "--version '$version' is not the package's"
PATH="$root/usr/bin:$PATH" "$command" --help | grep -q '^Usage: zorvan' || fail "--help printed no usage"

ZORVAN_INSTALLED_ROOT="$root" "$driver"

# Removed (and purged), the package leaves nothing of its own; the player's folder (home/player) stays.
"${dpkg[@]}" -P zorvan >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -P failed"; }
left=$(cd "$root" && find . \( -path ./var/lib/dpkg -o -path ./home \) -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "files left after removal: $left"
[ -f "$root/home/player/data/Zorvan4/RecordDB.sqlite3" ] || fail "the player's records went with the package"
echo "package_test: installed, played, removed"
