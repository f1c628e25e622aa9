#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the demo native
# backend laid out beside it. Without a display it runs under Xvfb and saves
# screenshots of the main window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

if [ -n "${DISPLAY:-}" ]; then
  exec build/app-run/tessellane-desktop
fi
exec bash scripts/with-display.sh bash scripts/run-on-virtual-display.sh
