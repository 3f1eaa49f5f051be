#!/usr/bin/env bash
# Builds everything and runs every test.  Installs what a fresh Debian machine lacks (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYMAP_BUILD_TESTS=ON
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# Sanitizer, thread-sanitizer and fuzzing runs.
if [ -f "$root/scripts/hardening.sh" ]; then
  bash "$root/scripts/hardening.sh"
fi

# ---- Formatting: a separate step, after every test has run.  Fails when a C or C++ source differs
# from .clang-format, naming the sources and the command that fixes them (bash scripts/format.sh).
bash "$root/scripts/format.sh" --check
