#!/usr/bin/env bash
# How the window reads the answer of a large batch import, in the real
# window's engine (bench/store_answer.py): the automation build (build-e2e)
# under a private session bus and Xvfb.
#
#   bench/store_answer.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j3 tavelin | { grep -v "^\[" || true; }
rounds=5
[ "${TAVELIN_BENCH_SMOKE:-}" = 1 ] && rounds=1
echo "load at start: $(uptime)"
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$root/bench/store_answer.py" "$build/tavelin" "${1:-$rounds}"
echo "load at end: $(uptime)"
