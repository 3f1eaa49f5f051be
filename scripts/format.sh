#!/usr/bin/env bash
# Lays out the C and C++ sources as the repository's .clang-format says (Debian's clang-format).
#
#   scripts/format.sh            rewrites every tracked source that differs
#   scripts/format.sh --check    changes nothing; lists the sources that differ and fails (exit 1)
#
# Regions between "// clang-format off" and "// clang-format on" (the one-line-per-node tables) are
# left as written.  Exit status: 0 formatted (or nothing differs), 1 a source differs (--check),
# 2 bad usage or clang-format missing.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is missing (Debian package clang-format; scripts/install-deps.sh installs it)" >&2
  exit 2
fi

mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [ "$check" = 0 ]; then
  clang-format -i -- "${sources[@]}"
  exit 0
fi
differ=()
for f in "${sources[@]}"; do
  clang-format --dry-run --Werror -- "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "format.sh: ${#differ[@]} of ${#sources[@]} sources differ from .clang-format:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "fix with: bash scripts/format.sh" >&2
  exit 1
fi
echo "format.sh: all ${#sources[@]} sources as .clang-format lays them out" >&2
