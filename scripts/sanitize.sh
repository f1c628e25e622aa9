#!/usr/bin/env bash
# Builds the program with clang's sanitizers and runs its tests on them:
#   scripts/sanitize.sh asan   AddressSanitizer + UBSan (and the fuzz targets) in build-asan/:
#                              the unit tests, then the integration tests under Xvfb
#   scripts/sanitize.sh tsan   ThreadSanitizer, without GTK, in build-tsan/: the unit tests
# Every sanitizer report goes to a file in <build>/sanitizer-reports; the step
# fails when any is there afterwards, also one written by a program an
# integration test started and whose end the test did not look at.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
KIND="${1:?usage: scripts/sanitize.sh asan|tsan}"
JOBS="$(nproc)"
SYMBOLIZER=/usr/lib/llvm-14/bin/llvm-symbolizer

# -O1 with line tables only (the unit tests' own code at -O0): quick to
# build, readable stacks.
configure() {
  local dir="$1" start=$SECONDS; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DTESS_BENCHMARKS=OFF "$@" >/dev/null
  fi
  cmake --build "$dir" --parallel "$JOBS"
  echo "::: $(basename "$dir") built in $((SECONDS - start))s"
}

# Fails when the report folder holds anything, after printing it.
check_reports() {
  local reports="$1" what="$2"
  if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
      echo "==== sanitizer report $report ($what)"
      cat "$report"
    done
    echo "Sanitizer reports from $what: $(ls "$reports" | wc -l)" >&2
    return 1
  fi
  echo "No sanitizer report from $what."
}

# The unit tests, in one process per CPU (GoogleTest's shards): an
# instrumented process pays a moment to start and, checking for leaks, to
# end, which a process per test would pay some 180 times over.
unit_tests() {
  local binary="$1/tests/unit_tests" logs="$1/unit-shards" status=0 pids=() i
  rm -rf "$logs"; mkdir -p "$logs"
  for ((i = 0; i < JOBS; i++)); do
    GTEST_TOTAL_SHARDS=$JOBS GTEST_SHARD_INDEX=$i "$binary" >"$logs/$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      status=1
      echo "==== unit test shard $i of $JOBS failed:"
      cat "$logs/$i.log"
    fi
  done
  # The slowest few, to tell a slow machine from a test that waits.
  echo "Slowest unit tests:"
  grep -h '^\[       OK \]' "$logs"/*.log | sed -E 's/.*\] (.*) \(([0-9]+) ms\)/\2 ms  \1/' | sort -rn | head -n 5
  [ $status = 0 ] && echo "Unit tests passed in $JOBS shards."
  return $status
}

run_tests() {
  local reports="$1" what="$2" start=$SECONDS; shift 2
  rm -rf "$reports"; mkdir -p "$reports"
  local rc=0
  "$@" || rc=$?
  check_reports "$reports" "$what" || rc=1
  echo "::: $what ran in $((SECONDS - start))s"
  return $rc
}

bash scripts/deps.sh
status=0
case "$KIND" in
  asan)
    BUILD="$ROOT/build-asan"
    configure "$BUILD" -DTESS_SANITIZE=address,undefined -DTESS_FUZZ=ON
    REPORTS="$BUILD/sanitizer-reports"
    export UBSAN_OPTIONS="log_path=$REPORTS/ubsan:print_stacktrace=1:external_symbolizer_path=$SYMBOLIZER"
    common="log_path=$REPORTS/asan:external_symbolizer_path=$SYMBOLIZER:detect_stack_use_after_return=1:strict_init_order=1"
    # The unit tests free what they allocate: leaks count.
    export ASAN_OPTIONS="$common:detect_leaks=1"
    run_tests "$REPORTS" "unit tests" unit_tests "$BUILD" || status=1
    # GTK and WebKit keep what they allocate until the process ends: leaks
    # there say nothing about the program.
    export ASAN_OPTIONS="$common:detect_leaks=0"
    run_tests "$REPORTS" "integration tests" \
      ctest --test-dir "$BUILD" -L integration --output-on-failure --parallel "$((JOBS * 2))" || status=1
    ;;
  tsan)
    BUILD="$ROOT/build-tsan"
    configure "$BUILD" -DTESS_SANITIZE=thread -DTESS_WITH_GTK=OFF
    REPORTS="$BUILD/sanitizer-reports"
    export TSAN_OPTIONS="log_path=$REPORTS/tsan:external_symbolizer_path=$SYMBOLIZER"
    run_tests "$REPORTS" "unit tests" unit_tests "$BUILD" || status=1
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan" >&2
    exit 2
    ;;
esac
exit $status
