#!/usr/bin/env bash
# Runs a command inside a private D-Bus session on its own Xvfb display with
# the openbox window manager, then stops both by their own PIDs.
#   scripts/with-display.sh COMMAND [ARG...]
set -uo pipefail
exec dbus-run-session -- bash -c '
  for n in $(seq 90 140); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
  Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & X=$!
  for i in $(seq 100); do [ -S /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
  export DISPLAY=:$n NO_AT_BRIDGE=1
  openbox >/dev/null 2>&1 & W=$!
  for i in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  "$@"; rc=$?
  kill $W $X 2>/dev/null; wait $W $X 2>/dev/null
  exit $rc' with-display "$@"
