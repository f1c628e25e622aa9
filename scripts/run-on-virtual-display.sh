#!/usr/bin/env bash
# Part of run.sh: starts the program on the virtual display, saves what the
# main window shows (the boot page, then the web app) and keeps running.
set -uo pipefail
cd "$(dirname "$0")/.."
shots="$PWD/build/screenshots"
mkdir -p "$shots"

TESSELLANE_DEMO_START_DELAY_MS=${TESSELLANE_DEMO_START_DELAY_MS:-8000} build/app-run/tessellane-desktop & app=$!
trap 'kill -TERM $app 2>/dev/null; wait $app 2>/dev/null' EXIT INT TERM

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessellane$' | head -n 1)
if [ -z "$win" ]; then
  echo "The main window did not appear." >&2
  exit 1
fi
sleep 3
import -window "$win" "$shots/main-window-boot.png"
echo "Screenshot of the main window (boot page): $shots/main-window-boot.png"

# The demo backend answers within a few seconds; the window then leaves the boot page.
sleep 9
import -window "$win" "$shots/main-window-app.png"
echo "Screenshot of the main window (web app):   $shots/main-window-app.png"

echo "Tessellane is running on display $DISPLAY (pid $app). Press Ctrl+C to stop."
wait $app
