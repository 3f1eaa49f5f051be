#!/usr/bin/env bash
# Sanitizer, thread-sanitizer and fuzzing runs (scripts/test.sh calls this after the normal build).
#   1. AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer, no recovery: the plug-in,
#      the host framework, the translator and every test, with ctest.
#   2. ThreadSanitizer: the concurrency test, and the device (ymap-nacmd) under the concurrent
#      sessions and the edit and lock tests of server/tests.
#   3. libFuzzer (clang): each fuzz target for a bounded time from its committed seed corpus.
#   4. (on request only) the plug-in's source coverage reached by the fuzz corpora.
# Options (environment):
#   YMAP_HARDENING_STEPS   a subset of "asan tsan fuzz coverage" (default "asan tsan fuzz")
#   YMAP_FUZZ_SECONDS      per fuzz target (default 15)
#   YMAP_FUZZ_PARALLEL, YMAP_FUZZ_WORK, YMAP_FUZZ_BUILD   see the fuzz step
# An unknown step name is an error (status 2).  Build directories: build-hard-asan, build-hard-tsan,
# build-hard-fuzz (build-hard-cov for coverage); each is configured with every option its step relies
# on, so a folder configured otherwise before is set right again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
steps=${YMAP_HARDENING_STEPS:-asan tsan fuzz}
fuzz_seconds=${YMAP_FUZZ_SECONDS:-15}
fuzz_targets=(fuzz_native_config fuzz_native_counters fuzz_ietf_to_native fuzz_xml)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# GCC's flow analysis reports false "may be used uninitialized" warnings in sanitizer builds (inside
# the standard library's regex and function code); -Werror stays on for every other warning.
gcc_sanitizer_flags=-Wno-maybe-uninitialized

section() { printf '\n==== %s\n' "$*"; }

has_step() { [[ " $steps " == *" $1 "* ]]; }

known_steps="asan tsan fuzz coverage"
for step in $steps; do
  if [[ " $known_steps " != *" $step "* ]]; then
    echo "hardening.sh: unknown step '$step' in YMAP_HARDENING_STEPS (known: $known_steps)" >&2
    exit 2
  fi
done
if [ -z "${steps//[[:space:]]/}" ]; then
  echo "hardening.sh: YMAP_HARDENING_STEPS names no step (known: $known_steps)" >&2
  exit 2
fi

if has_step asan; then
  section "AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer: every test"
  cmake -S "$root" -B "$root/build-hard-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYMAP_SANITIZE=address,undefined \
    -DYMAP_BUILD_TESTS=ON -DYMAP_BUILD_SERVER=ON -DYMAP_BUILD_FUZZ=OFF -DCMAKE_CXX_FLAGS="$gcc_sanitizer_flags"
  cmake --build "$root/build-hard-asan" -j "$jobs"
  ctest --test-dir "$root/build-hard-asan" --output-on-failure --no-tests=error -j "$jobs"
fi

if has_step tsan; then
  section "ThreadSanitizer: concurrency"
  cmake -S "$root" -B "$root/build-hard-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYMAP_SANITIZE=thread \
    -DYMAP_BUILD_TESTS=ON -DYMAP_BUILD_SERVER=ON -DYMAP_BUILD_FUZZ=OFF -DCMAKE_CXX_FLAGS="$gcc_sanitizer_flags"
  cmake --build "$root/build-hard-tsan" -j "$jobs" --target test_concurrency ymap-nacmd ymap_ietf_nacm ymap-nacm \
    ymap-nacm-gen
  "$root/build-hard-tsan/tests/test_concurrency"
  # The translator walking generated policies in slices on four threads, against one walk.
  tsan_dir=$(mktemp -d)
  for model in ietf native; do
    "$root/build-hard-tsan/lib/ymap-nacm-gen" "$model" --rules 3000 -o "$tsan_dir/$model.xml"
  done
  for run in "to-native ietf" "to-ietf native"; do
    read -r command model <<<"$run"
    "$root/build-hard-tsan/lib/ymap-nacm" "$command" --jobs 1 "$tsan_dir/$model.xml" >"$tsan_dir/one.out" 2>"$tsan_dir/one.err"
    YMAP_NACM_SLICE_ENTRIES=16 "$root/build-hard-tsan/lib/ymap-nacm" "$command" --jobs 4 "$tsan_dir/$model.xml" \
      >"$tsan_dir/sliced.out" 2>"$tsan_dir/sliced.err"
    cmp "$tsan_dir/one.out" "$tsan_dir/sliced.out" && cmp "$tsan_dir/one.err" "$tsan_dir/sliced.err"
  done
  rm -rf "$tsan_dir"
  # A report from the device goes to its standard error, which the tests refuse.
  (cd "$root/server/tests" && YMAP_NACMD="$root/build-hard-tsan/lib/ymap-nacmd" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -W ignore::DeprecationWarning -m unittest test_faults.Concurrency test_edit)
fi

# One fuzz target for the given time; new inputs go to the working corpus, the committed one is only
# read.  On a finding, prints the end of the log and the reproducer in base64 (the file itself stays
# in YMAP_FUZZ_WORK when that is given).
run_fuzz_target() {
  local target=$1 work=$2 dict=()
  mkdir -p "$work/$target"
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  if ! "$fuzz_build/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/$target-" "${dict[@]}" \
      "$work/$target" "$root/fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    for artifact in "$work/$target"-*; do
      [ -f "$artifact" ] && echo "finding: $artifact ($(base64 -w0 "$artifact"))"
    done
    echo "$target: finding (see above)" >&2
    return 1
  fi
  printf '%-22s %s\n' "$target" "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" | tail -n 1)"
}

if has_step fuzz; then
  # YMAP_FUZZ_WORK keeps the working corpora and logs (for long runs: fuzz/corpus-run); by default a
  # scratch directory.  YMAP_FUZZ_PARALLEL=1 runs the targets at the same time.
  fuzz_build=${YMAP_FUZZ_BUILD:-$root/build-hard-fuzz}
  section "libFuzzer: ${#fuzz_targets[@]} targets, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DYMAP_BUILD_FUZZ=ON -DYMAP_FUZZ_COVERAGE=OFF -DYMAP_BUILD_TESTS=OFF -DYMAP_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=
  cmake --build "$fuzz_build" -j "$jobs" --target "${fuzz_targets[@]}"
  if [ -n "${YMAP_FUZZ_WORK:-}" ]; then
    work=$YMAP_FUZZ_WORK
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  if [ "${YMAP_FUZZ_PARALLEL:-0}" = 1 ]; then
    pids=()
    for target in "${fuzz_targets[@]}"; do
      run_fuzz_target "$target" "$work" & pids+=($!)
    done
    failed=0
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [ "$failed" = 0 ] || exit 1
  else
    for target in "${fuzz_targets[@]}"; do
      run_fuzz_target "$target" "$work" || exit 1
    done
  fi
fi

if has_step coverage; then
  # Not run by default: the source coverage of the plug-in reached by the fuzz corpora (the committed
  # ones, and the working ones in YMAP_FUZZ_WORK when given), per file.
  cov_build=$root/build-hard-cov
  section "source coverage of the plug-in by the fuzz corpora"
  CC=clang CXX=clang++ cmake -S "$root" -B "$cov_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DYMAP_BUILD_FUZZ=ON -DYMAP_FUZZ_COVERAGE=ON -DYMAP_BUILD_TESTS=OFF -DYMAP_SANITIZE= -DCMAKE_CXX_FLAGS=
  cmake --build "$cov_build" -j "$jobs" --target "${fuzz_targets[@]}"
  profiles=$(mktemp -d)
  for target in "${fuzz_targets[@]}"; do
    corpora=("$root/fuzz/corpus/$target")
    [ -n "${YMAP_FUZZ_WORK:-}" ] && [ -d "$YMAP_FUZZ_WORK/$target" ] && corpora+=("$YMAP_FUZZ_WORK/$target")
    LLVM_PROFILE_FILE="$profiles/$target-%m.profraw" "$cov_build/fuzz/$target" -runs=0 "${corpora[@]}" \
      >"$profiles/$target.log" 2>&1
  done
  llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
  llvm-cov report "$cov_build/lib/libymap_ietf_nacm.so" -instr-profile="$profiles/all.profdata" \
    "$root/manageability/yang/framework/mapping/ietf-nacm"
  rm -rf "$profiles"
fi

section "hardening: all clean"
