#!/usr/bin/env bash
# Builds the URL fuzz target with clang in $BUILD_DIR (default /work/build-fuzz)
# and runs it for a bounded time: scripts/fuzz-url.sh [seconds, default 60].
# Seeds come from the shared URL test data when it is present; findings are
# written to $BUILD_DIR/url-findings.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-/work/build-fuzz}"
DURATION="${1:-${FUZZ_SECONDS:-60}}"
DATA="${URL_TEST_DATA:-$ROOT/../shared/testdata/wpt-url/urltestdata.json}"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESS_FUZZ=ON -DTESS_WITH_GTK=OFF -DTESS_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target url_fuzz

CORPUS="$BUILD_DIR/url-corpus"
FINDINGS="$BUILD_DIR/url-findings"
mkdir -p "$CORPUS" "$FINDINGS"
if [ -f "$DATA" ] && command -v node >/dev/null; then
  # One seed per input, and per "base NUL input" pair; kept in the build folder only.
  node -e '
    const fs = require("fs"), path = require("path");
    const [data, out] = process.argv.slice(1);
    JSON.parse(fs.readFileSync(data, "utf8")).forEach((t, i) => {
      if (typeof t !== "object") return;
      const text = t.base == null ? t.input : t.base + "\0" + t.input;
      fs.writeFileSync(path.join(out, "seed-" + i), text);
    });' "$DATA" "$CORPUS"
fi

cd "$FINDINGS"
exec "$BUILD_DIR/fuzz/url_fuzz" -max_total_time="$DURATION" -max_len=1024 -timeout=10 \
  -print_final_stats=1 "$CORPUS"
