#!/usr/bin/env bash
# Builds Release with the benchmarks, runs them, times the translator end to end beside xmllint
# and yanglint, and the NETCONF device's get-config and edit-config beside the translator.  Writes every figure to build-perf/bench-results/ and prints summary.md.
#
#   scripts/bench.sh [--quick] [--no-callgrind] [--no-e2e] [--e2e-only]
#     --quick         shorter runs, library growth and profiles only 1,000 -> 10,000 rules, end to end
#                     only up to 10,000 rules
#     --no-callgrind  skip the instruction counts (callgrind takes several minutes)
#     --no-e2e        library benchmarks only
#     --e2e-only      end to end only (the translator beside the SAX floor, xmllint and yanglint)
# Environment: BENCH_BUILD_DIR (default build-perf), BENCH_RUNS (end-to-end rounds, default 10),
# BENCH_JOBS (callgrind runs at once, default half the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-$root/build-perf}
out=$build/bench-results
runs=${BENCH_RUNS:-10}
min_time=0.5
reps=3
profile_sizes=(1000 10000 100000)   # callgrind: instructions at each size, growth at each 10x step
growth_sizes=(1000 10000)           # timed growth: each of these against 10x its rules
share_sizes=(10000 100000)          # perf: the library's share of a walk's time
rounds=15
sizes=(1000 10000 100000 300000)
callgrind=1
e2e=1
lib=1
parallel=${BENCH_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
for arg in "$@"; do
  case $arg in
    --quick) min_time=0.1; reps=1; runs=3; rounds=5; sizes=(1000 10000); profile_sizes=(1000 10000)
             growth_sizes=(1000); share_sizes=(10000) ;;
    --no-callgrind) callgrind=0 ;;
    --no-e2e) e2e=0 ;;
    --e2e-only) lib=0 ;;
    *) echo "usage: scripts/bench.sh [--quick] [--no-callgrind] [--no-e2e] [--e2e-only]" >&2; exit 2 ;;
  esac
done

# GNU time (/usr/bin/time, package "time") measures the peak memory of the end-to-end runs; running
# as root, the script installs it when it is missing.
if [ "$e2e" = 1 ] && [ ! -x /usr/bin/time ] && [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y time >/dev/null 2>&1 || { apt-get update >/dev/null 2>&1 && apt-get install -y time >/dev/null 2>&1; } || true
fi
if [ "$e2e" = 1 ] && [ ! -x /usr/bin/time ]; then
  echo "bench.sh: /usr/bin/time is missing (Debian package \"time\"; run as root to have it installed)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DYMAP_BUILD_BENCH=ON -DYMAP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$out"
mkdir -p "$out"
echo "== machine" >&2
{ uname -srm; lscpu | grep -E 'Model name|^CPU\(s\)'; free -m | head -2; echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet HEAD 2>/dev/null || echo ' (with uncommitted changes)')"; echo "start $(date -u '+%F %T UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"; } |
  tee "$out/machine.txt" >&2

if [ "$lib" = 1 ]; then
# ---------------------------------------------------------------- library alone
for host in host null; do
  echo "== library benchmarks, $host host" >&2
  "$build/bench/ymap-bench-$host" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/lib-$host.json" --benchmark_out_format=json >&2
done

# The access-control engine (server/acm) on the generated policy: decisions, and the pruning of a
# get-config reply beside the reply itself.
if [ -x "$build/bench/ymap-bench-acm" ]; then
  echo "== access-control engine, 10,000 rules" >&2
  "$build/bench/ymap-bench-acm" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/acm.json" --benchmark_out_format=json >&2
fi

entries=(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm
         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm
         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm)
cases=(native_config_to_ietf ietf_edit_merge ietf_edit_replace ietf_edit_delete ietf_read_filter)

# ---------------------------------------------------------------- growth, sizes timed in pairs
# The benchmarks above time each size on its own, one after the other; this machine's processors
# change speed for spells of a fraction of a second and more, so each size may meet another speed.
# --growth times walks of both sizes in turn and takes the ratio per round (bench_walks.cpp); the
# largest step is also timed with the caches emptied before every walk (--cold).
echo "== library growth for 10x the rules, both sizes timed in turn (${growth_sizes[*]} -> 10x)" >&2
for rules in "${growth_sizes[@]}"; do
  modes=("")
  [ "$rules" = "${growth_sizes[-1]}" ] && modes+=(--cold)
  for mode in "${modes[@]}"; do
    for c in "${cases[@]}"; do
      for host in host null; do
        "$build/bench/ymap-bench-$host" $mode --growth "$c" "$rules" "$rounds" >>"$out/growth.jsonl" ||
          echo "   $c ($host, $rules rules${mode:+, $mode}): no growth figure" >&2
      done
    done
  done
done

# ---------------------------------------------------------------- instruction split
header=$root/manageability/yang/framework/mapping/ietf-nacm/include/yfw_map.h
profile_one() {   # case index, rules, host
  local c=${cases[$1]} rules=$2 host=$3 walks=2 info nodes
  local profile=$out/callgrind.$c.$rules.$host.out
  if info=$(valgrind --tool=callgrind --callgrind-out-file="$profile" --toggle-collect="${entries[$1]}" \
              "$build/bench/ymap-bench-$host" --profile "$c" "$rules" "$walks" 2>/dev/null); then
    nodes=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["nodes"])' "$info")
    python3 "$root/bench/callgrind_share.py" "$header" "$profile" "$nodes" "$walks" |
      python3 -c 'import json,sys; r=json.load(sys.stdin); r.update(case=sys.argv[1], rules=int(sys.argv[2]), host=sys.argv[3]); print(json.dumps(r))' \
        "$c" "$rules" "$host" >"$profile.json"
  else
    echo "   $c ($host, $rules rules): not profiled (the walk failed or is missing)" >&2
  fi
}
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  echo "== callgrind, ${profile_sizes[*]} rules, $parallel at once" >&2
  for rules in "${profile_sizes[@]}"; do
    for i in "${!cases[@]}"; do
      for host in host null; do
        while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
        profile_one "$i" "$rules" "$host" &
      done
    done
  done
  wait || true
  for rules in "${profile_sizes[@]}"; do
    for c in "${cases[@]}"; do
      for host in host null; do
        [ -f "$out/callgrind.$c.$rules.$host.out.json" ] && cat "$out/callgrind.$c.$rules.$host.out.json" >>"$out/callgrind.jsonl"
        rm -f "$out/callgrind.$c.$rules.$host.out.json"
      done
    done
  done
fi

# ---------------------------------------------------------------- time share, perf samples
# The library's share of a walk's time over the real host: perf samples with call chains, each
# charged to the innermost frame of the library or of the host (bench/perf_share.py).
if perf record -q -o "$out/perf.tmp" true >/dev/null 2>&1; then
  echo "== perf, the library's share of the time, ${share_sizes[*]} rules" >&2
  for rules in "${share_sizes[@]}"; do
    for i in "${!cases[@]}"; do
      walks=$(( 1500000 / rules > 2 ? 1500000 / rules : 2 ))   # about 2 s of walks
      data=$out/perf.share.data
      if perf record -q -e cpu-clock -F 999 --call-graph dwarf,16384 -o "$data" \
           "$build/bench/ymap-bench-host" --profile "${cases[$i]}" "$rules" "$walks" >/dev/null 2>&1; then
        perf script -F ip,sym,dso -i "$data" 2>/dev/null |
          python3 "$root/bench/perf_share.py" "${entries[$i]}" "$build/lib/libymap_ietf_nacm.so" "$(readlink -f "$build/lib/libymap_host.so")" |
          python3 -c 'import json,sys; r=json.load(sys.stdin); r.update(case=sys.argv[1], rules=int(sys.argv[2])); print(json.dumps(r))' \
            "${cases[$i]}" "$rules" >>"$out/perf-share.jsonl"
      fi
      rm -f "$data"
    done
  done
  rm -f "$out/perf.tmp"
fi

fi # library alone
# ---------------------------------------------------------------- end to end
if [ "$e2e" = 1 ]; then
  gen=$build/lib/ymap-nacm-gen
  tool=$build/lib/ymap-nacm
  yuma=/usr/share/yuma/modules/ietf
  ietf_modules="$yuma/ietf-netconf-acm@2018-02-14.yang $yuma/ietf-interfaces@2014-05-08.yang $yuma/ietf-system@2014-08-06.yang"
  native_module=$root/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg.yang
  files=$build/bench-files
  mkdir -p "$files"
  for n in "${sizes[@]}"; do
    "$gen" ietf --rules "$n" -o "$files/ietf-$n.xml"
    "$gen" native --rules "$n" -o "$files/native-$n.xml"
  done
  ls -l "$files" | tee "$out/files.txt" >&2

  for n in "${sizes[@]}"; do
    ietf=$files/ietf-$n.xml
    native=$files/native-$n.xml
    # The floor: libxml2's SAX2 parser over the file with the reader's options, callbacks empty.
    names=(sax-floor-ietf-file sax-floor-native-file xmllint-ietf-file xmllint-native-file)
    cmds=("$build/bench/ymap-sax-floor $ietf" "$build/bench/ymap-sax-floor $native" "xmllint --noout $ietf"
          "xmllint --noout $native")
    if command -v yanglint >/dev/null; then
      names+=(yanglint-ietf-file); cmds+=("yanglint -p $yuma -t config $ietf_modules $ietf")
      if [ -f "$native_module" ]; then
        names+=(yanglint-native-file); cmds+=("yanglint -p $root/yang -t config $native_module $native")
      fi
    fi
    if [ -x "$tool" ]; then
      names+=(to-native to-ietf)
      cmds+=("$tool to-native --kind edit $ietf" "$tool to-ietf $native")
    fi
    # Every command must succeed once before it is timed.
    args=()
    for i in "${!names[@]}"; do
      if ${cmds[$i]} >/dev/null 2>"$out/stderr.${names[$i]}.$n"; then
        args+=(-n "${names[$i]}" "${cmds[$i]}")
      else
        echo "   ${names[$i]} ($n rules) failed: $(head -c 300 "$out/stderr.${names[$i]}.$n")" >&2
      fi
    done
    # Alternating rounds: every command once per round, in turn, so that all meet the same spells of
    # the machine's speed; wall time and peak memory of every run (bench/rounds.py).
    echo "== end to end, $n rules, $runs rounds" >&2
    pairs=()
    for ((i = 1; i < ${#args[@]}; i += 3)); do pairs+=("${args[$i]}" "${args[$((i + 1))]}"); done
    python3 "$root/bench/rounds.py" --rounds "$runs" --warmup 1 --json "$out/e2e-$n.json" --memory "$out/memory.tsv" \
      --rules "$n" "${pairs[@]}"
  done

  # Instructions of whole translator runs on 10,000 and 100,000 rules (callgrind, run side by side):
  # their growth, unlike wall time, does not move with the machine's load.
  counted=(1000 10000)
  [ "${sizes[-1]}" -ge 100000 ] && counted=(10000 100000)
  if [ "$callgrind" = 1 ] && [ -x "$tool" ] && command -v valgrind >/dev/null; then
    echo "== callgrind, translator on ${counted[*]} rules" >&2
    pids=()
    for n in "${counted[@]}"; do
      valgrind --tool=callgrind --callgrind-out-file="$out/e2e.to-native.$n.out" --log-file="$out/e2e.to-native.$n.log" \
        $tool to-native --kind edit "$files/ietf-$n.xml" >/dev/null & pids+=($!)
      valgrind --tool=callgrind --callgrind-out-file="$out/e2e.to-ietf.$n.out" --log-file="$out/e2e.to-ietf.$n.log" \
        $tool to-ietf "$files/native-$n.xml" >/dev/null & pids+=($!)
    done
    wait "${pids[@]}" || true
    for name in to-native to-ietf; do
      for n in "${counted[@]}"; do
        echo "$name $n $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/e2e.$name.$n.log")" >>"$out/e2e-instructions.tsv"
      done
    done
    rm -f "$out"/e2e.*.out
  fi

  # Where the translator's time goes on the largest file: perf samples by object.
  n=${sizes[-1]}
  if [ -x "$tool" ] && perf record -q -o "$out/perf.tmp" true >/dev/null 2>&1; then
    for job in "to-native:to-native --kind edit $files/ietf-$n.xml" "to-ietf:to-ietf $files/native-$n.xml"; do
      name=${job%%:*}
      perf record -q -o "$out/perf.$name.data" $tool ${job#*:} >/dev/null 2>&1 || continue
      perf report -i "$out/perf.$name.data" --no-children --sort dso -g none 2>/dev/null |
        awk -v name="$name ($n rules)" '/^ +[0-9.]+%/ { share=$1; $1=""; sub(/^ +/, ""); print name "\t" $0 "\t" share }' |
        head -8 >>"$out/perf-dso.tsv"
    done
    rm -f "$out/perf.tmp"
  fi
fi

# The NETCONF device on the 10,000-rule configuration: get-config and a one-rule edit-config over SSH,
# beside the translator doing the same translations.
if [ "$e2e" = 1 ] && [ -x "$build/lib/ymap-nacmd" ] && [ -f "$build/bench-files/native-10000.xml" ]; then
  echo "== the NETCONF device, 10000 rules" >&2
  /usr/bin/python3 -W ignore::DeprecationWarning "$root/bench/device_bench.py" --server "$build/lib/ymap-nacmd" \
    --tool "$build/lib/ymap-nacm" --native "$build/bench-files/native-10000.xml" --runs "$runs" \
    --out "$out/device.json" || echo "   the device benchmark failed" >&2
fi

echo "end $(date -u '+%F %T UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/machine.txt" >&2
python3 "$root/bench/report.py" "$out" >"$out/summary.md"
cat "$out/summary.md"
