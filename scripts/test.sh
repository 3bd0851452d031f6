#!/usr/bin/env bash
# Builds Morrowdial with AddressSanitizer, UndefinedBehaviorSanitizer and warnings as errors,
# then runs every test through CTest with the services the tests need, and the tests of every part
# that starts a thread once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${MORROWDIAL_TEST_BUILD_DIR:-build-test}
# Let ccache reuse objects compiled in another clone of the repository.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMORROWDIAL_SANITIZE=ON -DMORROWDIAL_WERROR=ON -DMORROWDIAL_TESTS=ON -DMORROWDIAL_BENCH=ON
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
bash scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"

# Every part that starts a thread once more under ThreadSanitizer (cmake/ThreadSanitizer.cmake):
# the core library and the tests of its threads, in a build folder of their own, as it cannot
# share a build with AddressSanitizer. A report fails the run.
tsan_build=${MORROWDIAL_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORROWDIAL_TSAN=ON -DMORROWDIAL_WERROR=ON
cmake --build "$tsan_build" --parallel "$(nproc)"
bash scripts/with-test-services.sh \
  ctest --test-dir "$tsan_build" --output-on-failure --parallel "$(nproc)"

# Every fuzz target then runs briefly from the seeds the tests' fixture builders write, with a
# fixed random seed so that a run can be repeated: MORROWDIAL_FUZZ_SECONDS per target (default
# 10; 0 skips fuzzing), or MORROWDIAL_FUZZ_RUNS executions each. The long runs are in
# fuzz/README.md.
fuzz_seconds=${MORROWDIAL_FUZZ_SECONDS:-10}
if [[ "$fuzz_seconds" != 0 || -n "${MORROWDIAL_FUZZ_RUNS:-}" ]]; then
  # The fuzzers keep their own sanitizer options (leak detection on).
  ASAN_OPTIONS= UBSAN_OPTIONS= MORROWDIAL_FUZZ_SECONDS=$fuzz_seconds \
    MORROWDIAL_FUZZ_PARALLEL=${MORROWDIAL_FUZZ_PARALLEL:-$(nproc)} bash scripts/fuzz.sh -seed=1
fi
