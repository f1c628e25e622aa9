#!/usr/bin/env bash
# Runs every test: unit tests, browser tests of the pages, integration tests
# of the real program under Xvfb, and the program in real desktop sessions
# (tests/desktops: those desktops of ../shared/desktops this machine has;
# scripts/deps.sh installs Xfce and GNOME). Tests run side by side: every
# integration test file and every desktop session has its own display and
# network, and no test depends on the machine's speed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec ctest --test-dir build --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@"
