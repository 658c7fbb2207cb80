#!/usr/bin/env bash
# The window benchmark: the automation build of the program (build-e2e, as
# the end-to-end checks build it) and a bare WebKitGTK window, both driven
# through WebKitWebDriver under a private session bus and Xvfb.
#
#   bench/window.sh            (BENCH_RUNS=5 repeats each timed step)
#   bench/window.sh frame      every interaction within a frame (bench/frame_bench.py), two runs
#   bench/window.sh assistant [TAVELIN...]  streamed assistant answers beside a bare page (bench/assistant_bench.py),
#                              two runs; any other builds' program is run in turn with this build's
#   bench/window.sh palette [TAVELIN...]  the palette beside the bare menu (bench/palette_bench.py), this
#                              build and any other builds' program, alternated in the same minutes
#   bench/window.sh memory [TAVELIN...]  PSS after start and over 1,000 sends only (bench/memory_bench.py),
#                              one run; any other builds' program is started beside this build's
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j4 tavelin tavelin-cmd bench_window_bare | { grep -v "^\[" || true; }
script=window_bench.py
[ "${1:-}" = frame ] && script=frame_bench.py
[ "${1:-}" = assistant ] && script=assistant_bench.py
[ "${1:-}" = memory ] && script=memory_bench.py
if [ "${1:-}" = palette ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 "$root/bench/palette_bench.py" "$build/tavelin-cmd" "$build/bench/bench_window_bare" "$build/tavelin" "${@:2}"
fi
extra=()
[ "${1:-}" = memory ] && extra=("${@:2}")
[ "${1:-}" = assistant ] && extra=("${@:2}")
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  python3 "$root/bench/$script" "$build/tavelin" "$build/tavelin-cmd" "$build/bench/bench_window_bare" "${extra[@]}"
