#!/usr/bin/env bash
# Part of run.sh: starts the program on the virtual display, saves what the
# main window shows (the boot page, then the web app) and keeps running.
set -uo pipefail
cd "$(dirname "$0")/.."
shots="$PWD/build/screenshots"
mkdir -p "$shots"

TESSELLANE_DEMO_START_DELAY_MS=${TESSELLANE_DEMO_START_DELAY_MS:-12000} build/app-run/tessellane-desktop & app=$!
trap 'kill -TERM $app 2>/dev/null; wait $app 2>/dev/null' EXIT INT TERM

# Poll rather than `search --sync`, which gives up when a window it is
# looking at goes away meanwhile.
win=
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --name '^Tessellane$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "The main window did not appear." >&2
  exit 1
fi
# The boot page has painted once the window is no longer one flat colour.
for _ in $(seq 100); do
  import -window "$win" "$shots/main-window-boot.png" 2>/dev/null
  spread=$(convert "$shots/main-window-boot.png" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' && break
  sleep 0.2
done
sleep 1.5  # let the entrance animation and the background settle
import -window "$win" "$shots/main-window-boot.png"
echo "Screenshot of the main window (boot page): $shots/main-window-boot.png"

# The window leaves the boot page once the demo backend answers.
for _ in $(seq 300); do
  (exec 3<>/dev/tcp/127.0.0.1/4370) 2>/dev/null && break
  sleep 0.1
done
sleep 3
import -window "$win" "$shots/main-window-app.png"
echo "Screenshot of the main window (web app):   $shots/main-window-app.png"

echo "Tessellane is running on display $DISPLAY (pid $app). Press Ctrl+C to stop."
wait $app
