#!/usr/bin/env bash
# The desktop tests: the program in real headless sessions of Xfce, GNOME (with and
# without a tray host), KDE Plasma and sway, through the shared desktop kit
# (../shared/desktops). Installs the kit's desktops once (as root), builds, and runs
# ctest's "desktop" label; `scripts/desktop-test.sh gnome xfce` runs only those sessions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash ../shared/desktops/setup.sh >/dev/null
bash scripts/build.sh
if [ $# -gt 0 ]; then
  regex=$(printf 'desktop_%s$|' "$@")
  exec ctest --test-dir build --output-on-failure -L desktop -R "${regex%|}"
fi
exec ctest --test-dir build --output-on-failure -L desktop
