#!/usr/bin/env bash
# Runs a command inside a private D-Bus session on its own Xvfb display with
# the openbox window manager, then stops both by their own PIDs.
#   scripts/with-display.sh [--own-network] COMMAND [ARG...]
# Each display takes a number no other display holds, in any network
# namespace (below), and says on -displayfd when it is up; openbox counts
# as up once it has claimed the screen. Many displays starting at once now
# and then lose one of the two at start, or leave one hanging: both are
# then started again (what they said goes to the error output).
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
  # ended or hung at start. The number is chosen here: left to choose
  # (-displayfd), Xvfb in a network namespace of its own always takes :0,
  # since its listening socket there is free, and displays of one number
  # share the file their keymap is compiled to and the socket path a client
  # falls back on. With -displayfd Xvfb keeps no lock file, so a number is
  # held by a lock of ours on /tmp/.tess-display-N.lock, which this shell
  # and the Xvfb hold while they run: it ends with them, however they end.
  start_display() {
    local number="$said/number.$try" log="$said/xvfb.$try" pick began shown
    [ -n "$lock" ] && exec {lock}>&-
    lock=
    for pick in $(seq 50); do
      n=$((100 + RANDOM % 900))
      [ -e /tmp/.X$n-lock ] && continue  # an X server of another kind
      exec {lock}>>/tmp/.tess-display-$n.lock 2>/dev/null || { lock=; continue; }
      flock -n $lock && break
      exec {lock}>&-; lock=
    done
    [ -n "$lock" ] || { echo "with-display: no free display number" >&2; return 1; }
    Xvfb :$n -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" >"$log" 2>&1 & X=$!
    began=$SECONDS shown=
    while [ -z "$shown" ]; do
      kill -0 $X 2>/dev/null || { echo "with-display: Xvfb ended at start on :$n: $(cat "$log")" >&2; return 1; }
      if [ $((SECONDS - began)) -gt $limit ]; then
        echo "with-display: Xvfb was not up in $limit s on :$n: $(cat "$log")" >&2
        kill -9 $X; wait $X 2>/dev/null; return 1
      fi
      sleep 0.05
      shown=$(head -n 1 "$number" 2>/dev/null)
    done
  }
  # Starts openbox on DISPLAY; sets W, or answers 1 when it ended or hung
  # before it claimed the screen.
  start_window_manager() {
    openbox >"$said/openbox" 2>&1 {lock}>&- & W=$!
    local began=$SECONDS
    until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      if ! kill -0 $W 2>/dev/null; then
        local xvfb=running; kill -0 $X 2>/dev/null || xvfb="ended: $(cat "$said/xvfb.$try")"
        echo "with-display: openbox ended at start on :$n: $(cat "$said/openbox"); Xvfb $xvfb" >&2
        return 1
      fi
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
  up= lock=
  for try in 1 2 3; do
    start_display || continue
    export DISPLAY=:$n
    start_window_manager && { up=1; break; }
    kill -9 $X 2>/dev/null; wait $X 2>/dev/null
  done
  [ -n "$up" ] || exit 1
  "$@" {lock}>&-; rc=$?
  kill $W $X 2>/dev/null; wait $W $X 2>/dev/null
  exit $rc' with-display "$@"
