#!/usr/bin/env bash
# Runs every test but the desktop sessions (scripts/desktop-test.sh): unit tests,
# browser tests of the pages and integration
# tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec bash scripts/with-display.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" -LE desktop "$@"
