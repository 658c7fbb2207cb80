#!/usr/bin/env bash
# The desktop store through the first-run guide in the real window (the
# automation build under Xvfb and a private session bus): the click to
# "Import Complete", with stamps and the longest frame gap, beside `cat` of
# the store's folder in the same round.
#
#   bench/desktop_page.sh [OTHER_TAVELIN...]
#
# OTHER_TAVELIN: other automation builds' programs, timed in the same
# alternating rounds. STORE_MB (default 20) sets the store's size, ROUNDS
# (default 3) the rounds; STORE_TOOL (default bench_desktop_store) what
# writes the store, given STORE_MB as its size; STEPS=1 first prints the worker's steps one by one;
# GAPS=1 lists every frame gap over 50 ms after the answer's first read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j3 tavelin bench_desktop_store | { grep -v "^\[" || true; }
# Smoke mode (bench/run.sh --smoke): a small store, one round.
if [ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]; then STORE_MB=${STORE_MB:-2}; ROUNDS=${ROUNDS:-1}; fi
echo "load at start: $(uptime)"
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  python3 "$root/bench/desktop_page.py" "${STORE_TOOL:-$build/bench/bench_desktop_store}" "${STORE_MB:-20}" "${ROUNDS:-3}" "$build/tavelin" "$@"
echo "load at end: $(uptime)"
