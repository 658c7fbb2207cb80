#!/usr/bin/env bash
# Installs Tavelin's desktop entry for the current user, so that the desktop
# lists the program and hands tavelin:// links to it.
#
#   scripts/install-desktop-entry.sh [PROGRAM]
#
# PROGRAM defaults to build/tavelin of this checkout. Safe to run again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/tavelin}")"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
entry="$apps/app.tavelin.desktop"

mkdir -p "$apps"
# Exec takes the program's absolute path, quoted as desktop entries quote.
quoted="\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\\\&/g')\""
sed -e "s|^Exec=.*|Exec=$quoted %u|" "$root/packaging/app.tavelin.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"

for size in 128x128 32x32; do
  icon="$root/icons/$size.png"
  if [[ -f "$icon" ]]; then
    mkdir -p "$data/icons/hicolor/$size/apps"
    cp "$icon" "$data/icons/hicolor/$size/apps/app.tavelin.desktop.png"
  fi
done

if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps" || true; fi
if command -v xdg-mime >/dev/null; then xdg-mime default app.tavelin.desktop x-scheme-handler/tavelin || true; fi
echo "Installed $entry"
