#!/usr/bin/env bash
# Runs codex_history_bench of several builds side by side on one core: ROUNDS rounds (default 3)
# of the kept memory and the cold scan of both history trees, each benchmark in a process of its
# own and the builds alternated within a round, then RESCAN_ROUNDS rounds (default 1) of the
# rescans after one response. Each output line is the build's name and one benchmark line
# (repetitions and their median); a line before each round tells the time and the load.
#
#   bench/codex_history_compare.sh [-r ROUNDS] [-R RESCAN_ROUNDS] [-c CPU] NAME=BUILD_DIR...
#
# A build of another tree needs the benchmark's source in its bench/ folder (this file's
# codex_history_bench.cpp and ProcessCounters.h) and the target built:
#   cmake -S TREE -B TREE/build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORROWDIAL_BENCH=ON -DMORROWDIAL_TESTS=OFF
#   cmake --build TREE/build-bench --target codex_history_bench
set -euo pipefail

rounds=3
rescanRounds=1
cpu=$(( $(nproc) - 1 ))
while getopts r:R:c: option; do
  case $option in
    r) rounds=$OPTARG ;;
    R) rescanRounds=$OPTARG ;;
    c) cpu=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [-r ROUNDS] [-R RESCAN_ROUNDS] [-c CPU] NAME=BUILD_DIR..." >&2
  exit 2
fi
for build in "$@"; do
  if [[ ! -x ${build#*=}/bench/codex_history_bench ]]; then
    echo "no ${build#*=}/bench/codex_history_bench" >&2
    exit 1
  fi
done

run() { # name, build folder, filter
  taskset -c "$cpu" "$2/bench/codex_history_bench" --benchmark_filter="$3" 2>/dev/null \
    | grep '^BM_' | grep -v '_mean\|_stddev\|_cv' | sed "s|^|$1 |"
}
round() {
  echo "# round $1 $(date -u +%H:%M:%S) load $(cut -d' ' -f1-3 /proc/loadavg)"
}

for r in $(seq "$rounds"); do
  round "$r"
  for filter in BM_CodexKeptMemory/1000/ BM_CodexKeptMemory/100/ BM_CodexColdScanCpu/1000/ BM_CodexColdScanCpu/100/; do
    for build in "$@"; do
      run "${build%%=*}" "${build#*=}" "$filter"
    done
  done
done
for r in $(seq "$rescanRounds"); do
  round "rescans $r"
  for build in "$@"; do
    run "${build%%=*}" "${build#*=}" BM_CodexRescanAfterOneResponse
  done
done
