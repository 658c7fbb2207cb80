#!/usr/bin/env bash
# The response viewer on large answers (bench/viewer_bench.py): the
# automation build (build-e2e) driven through WebKitWebDriver under a
# private session bus and Xvfb.
#
#   bench/viewer.sh            (BENCH_VIEWER_RUNS=2 tables)
#
# A window that leaves a script call unanswered for BENCH_VIEWER_HANG_S
# seconds (20) ends the run with the step it froze at, and exit status 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j3 tavelin tavelin-cmd | { grep -v "^\[" || true; }
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  python3 "$root/bench/viewer_bench.py" "$build/tavelin" "$build/tavelin-cmd"
