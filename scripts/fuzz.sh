#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each one for a
# bounded time from seeds the generator writes.
#
#   MORROWDIAL_FUZZ_SECONDS   seconds per target (default 20)
#   MORROWDIAL_FUZZ_RUNS      a fixed number of executions per target instead of a time
#   MORROWDIAL_FUZZ_BUILD_DIR build folder (default build-fuzz)
#   MORROWDIAL_FUZZ_TARGETS   space-separated target names (default: all)
#   MORROWDIAL_FUZZ_TMPDIR    folder for the files the targets write (default /dev/shm)
#   MORROWDIAL_FUZZ_PARALLEL  targets run at the same time (default 3)
#   MORROWDIAL_FUZZ_NICE      niceness of the fuzzers (default 19: they yield to everything else)
#   further arguments are passed to every fuzzer run (for example -jobs=4 -workers=4)
#
# The corpus grows in <build>/corpus/<target>; a crashing input is written to
# <build>/artifacts/<target>/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORROWDIAL_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${MORROWDIAL_FUZZ_SECONDS:-20}
parallel=${MORROWDIAL_FUZZ_PARALLEL:-3}
niceness=${MORROWDIAL_FUZZ_NICE:-19}
if [[ -n "${MORROWDIAL_FUZZ_RUNS:-}" ]]; then
  bound=(-runs="$MORROWDIAL_FUZZ_RUNS")
  bound_text="${MORROWDIAL_FUZZ_RUNS} runs"
else
  bound=(-max_total_time="$seconds")
  bound_text="${seconds} s"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORROWDIAL_FUZZ=ON -DMORROWDIAL_TESTS=OFF -DMORROWDIAL_BENCH=OFF >/dev/null
cmake --build "$build" --target morrowdial_fuzzers --parallel "$(nproc)"

"$build/fuzz/fuzz_seeds" "$build/corpus"

targets=${MORROWDIAL_FUZZ_TARGETS:-$(cd "$build/fuzz" && ls -1 *_fuzz | tr '\n' ' ')}
# The database and settings targets write a file per input: keep those in memory when possible.
if [[ -z "${MORROWDIAL_FUZZ_TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  MORROWDIAL_FUZZ_TMPDIR=/dev/shm
fi
export TMPDIR=${MORROWDIAL_FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
# Reports the oldest running target once it ends.
pids=()
names=()
finish_oldest() {
  local pid=${pids[0]} target=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$target.log" | tail -1 | awk '{print $2}')
    echo "fuzz: $target: ${runs:-?} runs (bound ${bound_text}), no finding"
  else
    echo "fuzz: $target FAILED (log $build/$target.log, inputs in $build/artifacts/$target/)"
    tail -n 40 "$build/$target.log"
    status=1
  fi
}
for target in $targets; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  # Up to $parallel targets run side by side; each writes its own log. A damaged database can
  # make SQLite itself spend seconds per statement under AddressSanitizer, hence the generous
  # timeout.
  dict=()
  if [[ -f "fuzz/$target.dict" ]]; then
    dict=(-dict="fuzz/$target.dict")
  fi
  nice -n "$niceness" "$build/fuzz/$target" "$build/corpus/$target" "${dict[@]}" \
    "${bound[@]}" -timeout=300 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" "$@" >"$build/$target.log" 2>&1 &
  pids+=("$!")
  names+=("$target")
  if (( ${#pids[@]} >= parallel )); then
    finish_oldest
  fi
done
while (( ${#pids[@]} > 0 )); do
  finish_oldest
done
exit "$status"
