#!/usr/bin/env bash
# Sync figures of the real program (the automation build, driven through
# WebKitWebDriver under Xvfb) against the loopback test sync server, beside
# the same traffic sent without the program. Prints figures, asserts nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j4 tavelin | { grep -v "^\[" || true; }
test -x "$build/tavelin"
exec dbus-run-session -- xvfb-run -a python3 "$root/bench/sync_bench.py" "$build/tavelin"
