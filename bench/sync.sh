#!/usr/bin/env bash
# Sync figures of the real program (the automation build, driven through
# WebKitWebDriver under Xvfb) against a loopback sync server, beside the
# same traffic sent without the program; then the randomised three-device
# test at length (tests/sync/random_sync_test.py), counting the runs that
# converge. Prints figures, asserts nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j4 tavelin tavelin-cmd | { grep -v "^\[" || true; }
test -x "$build/tavelin"
dbus-run-session -- xvfb-run -a python3 "$root/bench/sync_bench.py" "$build/tavelin"
if [ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]; then runs=1 rounds=2; else runs=20 rounds=12; fi
echo "randomised devices: $runs runs of $rounds rounds"
python3 "$root/tests/sync/random_sync_test.py" "$build/tavelin-cmd" --runs "$runs" --rounds "$rounds" || true
