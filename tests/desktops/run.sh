#!/usr/bin/env bash
# Runs the program's desktop test (session_test.py) in real headless desktop
# sessions of the shared desktop kit (../shared/desktops beside the project):
#   tests/desktops/run.sh [KIND...]     KIND: xfce gnome gnome-notray kde sway (default: all)
# Needs root (the kit's sessions use namespaces) and the kit's set-up (scripts/deps.sh runs it
# for Xfce and GNOME). Each session's results and screenshots go to build/desktop-tests/KIND/;
# a line per session tells how long it took. Fails when any check failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
KIT="${TESS_DESKTOP_KIT:-$ROOT/../shared/desktops}"
PROGRAM="$ROOT/build/app-run/tessellane-desktop"
[ $# -gt 0 ] || set -- xfce gnome gnome-notray kde sway
[ -x "$PROGRAM" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 1; }

# A session this machine cannot start is skipped (exit 77), said why: no
# kit beside the project, or its desktop not installed (scripts/deps.sh
# installs Xfce and GNOME; the kit's own set-up adds KDE Plasma and sway).
declare -A DESKTOP=([xfce]=xfwm4 [gnome]=gnome-shell [gnome-notray]=gnome-shell [kde]=plasmashell [sway]=sway)
for kind in "$@"; do
  if [ ! -x "$KIT/session.sh" ]; then
    echo "skipped: no desktop kit at $KIT"; exit 77
  elif ! command -v "${DESKTOP[$kind]:-none}" >/dev/null; then
    echo "skipped: the $kind session's desktop (${DESKTOP[$kind]:-unknown}) is not installed"; exit 77
  fi
done

status=0
for kind in "$@"; do
  out="$ROOT/build/desktop-tests/$kind"
  rm -rf "$out"
  install -d -o "${DESK_USER:-deskuser}" "$out"
  start=$SECONDS
  # The session's own limit stays far above the slowest run seen (about 90 s).
  "$KIT/session.sh" "$kind" --timeout 600 -- "$ROOT/tests/desktops/session_test.py" "$PROGRAM" "$out" \
    >"$out/session.log" 2>&1
  rc=$?
  took=$((SECONDS - start))
  grep -E '^(ok|FAIL|none|n/a) ' "$out/session.log" | sed "s/^/[$kind] /"
  echo "[$kind] session took ${took} s, exit status $rc"
  if [ $rc != 0 ]; then
    status=1
    tail -n 5 "$out/session.log" | sed "s/^/[$kind] /"
  fi
done
exit $status
