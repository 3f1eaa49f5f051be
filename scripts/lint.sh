#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the library, the host framework, the tools
# and the benchmarks (the tests are left out: their oddities are deliberate inputs).
#
#   scripts/lint.sh [REGEX]      REGEX: only the translation units whose path matches (Python regex)
#
# Configures build-lint/ (RelWithDebInfo, tests and benchmarks on) for its compile_commands.json.  A
# bugprone-* finding fails the run (exit 1); functions above the cognitive-complexity threshold are
# listed as warnings and do not fail it.  Exit status 2: clang-tidy missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-lint
if ! command -v run-clang-tidy >/dev/null; then
  echo "lint.sh: clang-tidy is missing (Debian package clang-tidy; scripts/install-deps.sh installs it)" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYMAP_BUILD_TESTS=ON -DYMAP_BUILD_BENCH=ON >/dev/null
regex=${1:-"$root/(manageability|host|tools|server|bench)/"}
run-clang-tidy -quiet -p "$build" -j 8 "$regex"
