#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each for a bounded time:
#   scripts/fuzz.sh [seconds per target, default 60] [target...]   (default: every fuzz/*_fuzz.cpp)
# The build folder is $FUZZ_BUILD_DIR (default build-fuzz/ in the checkout); a
# folder already configured with TESS_FUZZ=ON is only brought up to date. Each
# target starts from its committed seeds in fuzz/corpus/<target>/ (never
# written), with fuzz/<target>.dict as tokens where there is one, and grows
# its corpus in <build>/fuzz-corpus/<target>/; what it
# finds (crash-*, leak-*, timeout-* inputs and the run's log) lands in
# <build>/fuzz-findings/<target>/. Replay a finding with
#   <build>/fuzz/<target> <build>/fuzz-findings/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
SECONDS_EACH="${1:-60}"
shift || true
BUILD="$(realpath -m "${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}")"
URL_DATA="$ROOT/../shared/testdata/wpt-url/urltestdata.json"

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  TARGETS=()
  for source in fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$source" .cpp)"); done
fi

if ! grep -q '^TESS_FUZZ:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DTESS_FUZZ=ON -DTESS_WITH_GTK=OFF -DTESS_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target "${TARGETS[@]}"

export ASAN_OPTIONS="external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer"

failed=()
for target in "${TARGETS[@]}"; do
  corpus="$BUILD/fuzz-corpus/$target"
  findings="$BUILD/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=("$ROOT/fuzz/corpus/$target")
  if [ "$target" = url_fuzz ] && [ -f "$URL_DATA" ] && command -v node >/dev/null; then
    # The shared URL test data as further seeds: each input, and each
    # "base NUL input" pair.
    extra="$BUILD/fuzz-seeds/url_fuzz"
    mkdir -p "$extra"
    node -e '
      const fs = require("fs"), path = require("path");
      const [data, out] = process.argv.slice(1);
      JSON.parse(fs.readFileSync(data, "utf8")).forEach((t, i) => {
        if (typeof t !== "object") return;
        const text = t.base == null ? t.input : t.base + "\0" + t.input;
        fs.writeFileSync(path.join(out, "seed-" + i), text);
      });' "$URL_DATA" "$extra"
    seeds+=("$extra")
  fi
  options=()
  [ -f "$ROOT/fuzz/$target.dict" ] && options+=(-dict="$ROOT/fuzz/$target.dict")
  log="$findings/run.log"
  # New inputs go to the first folder only: the grown corpus.
  if "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$findings/" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${SECONDS_EACH}s, corpus $(ls "$corpus" | wc -l) inputs, no finding"
  else
    echo "==== $target found a fault (log: $log)"
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED|RELOAD)' "$log" | tail -n 60
    ls "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-* 2>/dev/null || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets with findings: ${failed[*]}" >&2
  exit 1
fi
