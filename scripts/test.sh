#!/usr/bin/env bash
# Builds everything and runs every test.  Installs what a fresh Debian machine lacks (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

# Every option the run relies on is given, so that a build folder configured otherwise before (tests
# off, a sanitizer, extra flags) cannot change what is built and run.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYMAP_BUILD_TESTS=ON -DYMAP_BUILD_SERVER=ON -DYMAP_BUILD_FUZZ=OFF \
  -DYMAP_SANITIZE= -DCMAKE_CXX_FLAGS=
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j "$jobs"

# Sanitizer, thread-sanitizer and fuzzing runs: part of every test run, so a missing script fails.
hardening=$root/scripts/hardening.sh
if [ ! -f "$hardening" ]; then
  echo "test.sh: $hardening is missing: the sanitizer and fuzzing runs cannot be made" >&2
  exit 1
fi
bash "$hardening"

# ---- Formatting: a separate step, after every test has run.  Fails when a C or C++ source differs
# from .clang-format, naming the sources and the command that fixes them (bash scripts/format.sh).
bash "$root/scripts/format.sh" --check
