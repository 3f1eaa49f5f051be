#!/usr/bin/env bash
# Builds Release with the benchmarks, runs them, and times the translator end to end beside xmllint
# and yanglint.  Writes every figure to build-perf/bench-results/ and prints summary.md.
#
#   scripts/bench.sh [--quick] [--no-callgrind] [--no-e2e]
#     --quick         shorter runs, end to end only up to 10,000 rules
#     --no-callgrind  skip the instruction split (callgrind takes a few minutes)
#     --no-e2e        library benchmarks only
# Environment: BENCH_BUILD_DIR (default build-perf), BENCH_RUNS (hyperfine runs, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-$root/build-perf}
out=$build/bench-results
runs=${BENCH_RUNS:-10}
min_time=0.5
reps=3
profile_sizes=(1000 10000)
sizes=(1000 10000 100000)
callgrind=1
e2e=1
for arg in "$@"; do
  case $arg in
    --quick) min_time=0.1; reps=1; runs=3; sizes=(1000 10000); profile_sizes=(1000) ;;
    --no-callgrind) callgrind=0 ;;
    --no-e2e) e2e=0 ;;
    *) echo "usage: scripts/bench.sh [--quick] [--no-callgrind] [--no-e2e]" >&2; exit 2 ;;
  esac
done

if ! command -v hyperfine >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y hyperfine >/dev/null 2>&1 || true
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DYMAP_BUILD_BENCH=ON -DYMAP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$out"
mkdir -p "$out"
echo "== machine" >&2
{ uname -srm; lscpu | grep -E 'Model name|^CPU\(s\)'; free -m | head -2; } | tee "$out/machine.txt" >&2

# ---------------------------------------------------------------- library alone
for host in host null; do
  echo "== library benchmarks, $host host" >&2
  "$build/bench/ymap-bench-$host" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/lib-$host.json" --benchmark_out_format=json >&2
done

# ---------------------------------------------------------------- instruction split
header=$root/manageability/yang/framework/mapping/ietf-nacm/include/yfw_map.h
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  echo "== callgrind, ${profile_sizes[*]} rules" >&2
  entries=(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm
           ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm
           ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm)
  cases=(native_config_to_ietf ietf_edit_merge ietf_edit_replace ietf_edit_delete ietf_read_filter)
  walks=2
  for rules in "${profile_sizes[@]}"; do
    for i in "${!cases[@]}"; do
      for host in host null; do
        profile=$out/callgrind.${cases[$i]}.$rules.$host.out
        if info=$(valgrind --tool=callgrind --callgrind-out-file="$profile" --toggle-collect="${entries[$i]}" \
                    "$build/bench/ymap-bench-$host" --profile "${cases[$i]}" "$rules" "$walks" 2>/dev/null); then
          nodes=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["nodes"])' "$info")
          python3 "$root/bench/callgrind_share.py" "$header" "$profile" "$nodes" "$walks" |
            python3 -c 'import json,sys; r=json.load(sys.stdin); r.update(case=sys.argv[1], rules=int(sys.argv[2]), host=sys.argv[3]); print(json.dumps(r))' \
              "${cases[$i]}" "$rules" "$host" >>"$out/callgrind.jsonl"
        else
          echo "   ${cases[$i]} ($host, $rules rules): not profiled (the walk failed or is missing)" >&2
        fi
      done
    done
  done
fi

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
    names=(xmllint-ietf-file xmllint-native-file)
    cmds=("xmllint --noout $ietf" "xmllint --noout $native")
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
    echo "== end to end, $n rules" >&2
    if command -v hyperfine >/dev/null; then
      hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/e2e-$n.json" "${args[@]}" >&2
    else
      # Without hyperfine: /usr/bin/time over the same number of runs, written in hyperfine's form.
      : >"$out/wall.tmp"
      for ((i = 1; i < ${#args[@]}; i += 3)); do
        for ((r = 0; r < runs; r++)); do
          /usr/bin/time -f "%e" -o "$out/time.tmp" ${args[$((i + 1))]} >/dev/null 2>&1 || true
          echo "${args[$i]} $(tail -1 "$out/time.tmp")" >>"$out/wall.tmp"
        done
      done
      python3 - "$out/wall.tmp" >"$out/e2e-$n.json" <<'PY'
import json, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    runs.setdefault(name, []).append(float(seconds))
print(json.dumps({'results': [{'command': k, 'median': statistics.median(v), 'times': v} for k, v in runs.items()]}))
PY
      rm -f "$out/wall.tmp" "$out/time.tmp"
    fi
    # Peak memory: the median of three runs of each command.
    for ((i = 1; i < ${#args[@]}; i += 3)); do
      name=${args[$i]}
      cmd=${args[$((i + 1))]}
      for _ in 1 2 3; do
        /usr/bin/time -f "%M" -o "$out/rss.tmp" $cmd >/dev/null 2>&1 || true
        echo "$name $n $(tail -1 "$out/rss.tmp")" >>"$out/memory.tsv"
      done
    done
    rm -f "$out/rss.tmp"
  done

  # Instructions of whole translator runs on the two largest files (callgrind, run side by side):
  # their growth, unlike wall time, does not move with the machine's load.
  if [ "$callgrind" = 1 ] && [ -x "$tool" ] && command -v valgrind >/dev/null; then
    echo "== callgrind, translator on ${sizes[-2]} and ${sizes[-1]} rules" >&2
    pids=()
    for n in "${sizes[-2]}" "${sizes[-1]}"; do
      valgrind --tool=callgrind --callgrind-out-file="$out/e2e.to-native.$n.out" --log-file="$out/e2e.to-native.$n.log" \
        $tool to-native --kind edit "$files/ietf-$n.xml" >/dev/null & pids+=($!)
      valgrind --tool=callgrind --callgrind-out-file="$out/e2e.to-ietf.$n.out" --log-file="$out/e2e.to-ietf.$n.log" \
        $tool to-ietf "$files/native-$n.xml" >/dev/null & pids+=($!)
    done
    wait "${pids[@]}" || true
    for name in to-native to-ietf; do
      for n in "${sizes[-2]}" "${sizes[-1]}"; do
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

python3 "$root/bench/report.py" "$out" >"$out/summary.md"
cat "$out/summary.md"
