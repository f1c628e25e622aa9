#!/usr/bin/env bash
# Runs a command inside a private D-Bus session on its own Xvfb display with
# the openbox window manager, then stops both by their own PIDs.
#   scripts/with-display.sh [--own-network] COMMAND [ARG...]
# Xvfb picks a free display number itself (-displayfd), so runs side by side
# never meet on one display; openbox counts as up once it has claimed the
# screen. Many displays starting at once now and then lose one of the two
# at start, or leave one hanging: both are then started again (what they
# said goes to the error output).
# --own-network runs it all in a network namespace of its own with only the
# loopback device (root only), so that the fixed ports a test listens on
# (4370, 5180) are its own: tests so isolated run side by side.
set -uo pipefail
if [ "${1:-}" = --own-network ]; then
  shift
  exec unshare --net -- bash -c 'ip link set lo up && exec bash "$0" "$@"' "$(realpath "$0")" "$@"
fi
exec dbus-run-session -- bash -c '
  said=$(mktemp -d); trap "rm -rf $said" EXIT
  # A start that has not come up in this many seconds never will: far
  # above the slowest seen on a loaded machine (a few seconds).
  limit=120
  # Starts Xvfb; sets X and n (its display number), or answers 1 when it
  # ended or hung at start.
  start_display() {
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$said/number" >"$said/xvfb" 2>&1 & X=$!
    n= ; local began=$SECONDS
    while [ -z "$n" ]; do
      kill -0 $X 2>/dev/null || { echo "with-display: Xvfb ended at start: $(cat "$said/xvfb")" >&2; return 1; }
      if [ $((SECONDS - began)) -gt $limit ]; then
        echo "with-display: Xvfb named no display in $limit s: $(cat "$said/xvfb")" >&2
        kill -9 $X; wait $X 2>/dev/null; return 1
      fi
      sleep 0.05
      n=$(head -n 1 "$said/number")
    done
  }
  # Starts openbox on DISPLAY; sets W, or answers 1 when it ended or hung
  # before it claimed the screen.
  start_window_manager() {
    openbox >"$said/openbox" 2>&1 & W=$!
    local began=$SECONDS
    until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      kill -0 $W 2>/dev/null || { echo "with-display: openbox ended at start: $(cat "$said/openbox")" >&2; return 1; }
      if [ $((SECONDS - began)) -gt $limit ]; then
        echo "with-display: openbox claimed no screen in $limit s: $(cat "$said/openbox")" >&2
        kill -9 $W; wait $W 2>/dev/null; return 1
      fi
      sleep 0.05
    done
  }
  # No accessibility bus: the tests read no accessible tree, and starting one
  # (a bus launcher, then a registry) on a loaded machine has held a new web
  # process for minutes.
  export NO_AT_BRIDGE=1 AT_SPI_BUS_ADDRESS=unix:path=/nonexistent/at-spi-bus
  up=
  for try in 1 2 3; do
    start_display || continue
    export DISPLAY=:$n
    start_window_manager && { up=1; break; }
    kill -9 $X 2>/dev/null; wait $X 2>/dev/null
  done
  [ -n "$up" ] || exit 1
  "$@"; rc=$?
  kill $W $X 2>/dev/null; wait $W $X 2>/dev/null
  exit $rc' with-display "$@"
