#!/usr/bin/env bash
# Runs a command inside a private D-Bus session on its own Xvfb display with
# the openbox window manager, then stops both by their own PIDs.
#   scripts/with-display.sh COMMAND [ARG...]
# Xvfb picks a free display number itself (-displayfd), so runs side by side
# never meet on one display; openbox counts as up once it has claimed the
# screen, however long a loaded machine takes to start it.
set -uo pipefail
exec dbus-run-session -- bash -c '
  numbers=$(mktemp); trap "rm -f $numbers" EXIT
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 & X=$!
  n=
  for i in $(seq 1200); do
    n=$(head -n 1 "$numbers"); [ -n "$n" ] && break
    kill -0 $X 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$n" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$n NO_AT_BRIDGE=1
  openbox >/dev/null 2>&1 & W=$!
  for i in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 $W 2>/dev/null || { echo "with-display: openbox ended at start" >&2; kill $X; exit 1; }
    sleep 0.05
  done
  "$@"; rc=$?
  kill $W $X 2>/dev/null; wait $W $X 2>/dev/null
  exit $rc' with-display "$@"
