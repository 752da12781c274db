#!/usr/bin/env bash
# The house style lives in .clang-format.  Usage:
#   scripts/format.sh            rewrites the C++ files changed (see below) in place
#   scripts/format.sh --check    lists those that differ from the style and fails if any does
#   scripts/format.sh --all …    the same over every C++ file of the project
# "Changed" means: not yet committed, or changed since the upstream branch; on a branch level with its upstream
# (a fresh clone) it means the files of the last commit.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
check=0 all=0
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    --all) all=1 ;;
    *) echo "usage: scripts/format.sh [--check] [--all]" >&2; exit 2 ;;
  esac
done
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

is_cxx() { grep -E '\.(cpp|hpp|h)$' || true; }
if [ "$all" = 1 ]; then
  mapfile -t files < <(git ls-files | is_cxx)
else
  base=""
  if git rev-parse --verify -q '@{upstream}' >/dev/null 2>&1; then base=$(git merge-base HEAD '@{upstream}'); fi
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse -q --verify HEAD~1 2>/dev/null || true)
  fi
  mapfile -t files < <({ [ -n "$base" ] && git diff --name-only --diff-filter=d "$base"; \
                         git diff --name-only --diff-filter=d HEAD; \
                         git ls-files --others --exclude-standard; } | sort -u | is_cxx)
fi
[ "${#files[@]}" -eq 0 ] && exit 0
if [ "$check" = 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then bad+=("$f"); fi
done
if [ "${#bad[@]}" -gt 0 ]; then
  printf 'not in the house style (run scripts/format.sh): %s\n' "${bad[@]}" >&2
  exit 1
fi
exit 0
