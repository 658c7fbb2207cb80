#!/usr/bin/env bash
# Prints the start, memory and bridge figures of the shell serving a stub page
# (not the interface; bench/window.sh measures the program) beside a bare
# WebKitGTK window built from the same libraries. A benchmark, not a test: nothing is
# asserted. BENCH_RUNS sets the number of starts of each (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_BUILD:-$root/build}"
if [[ ! -f "$build/build.ninja" ]]; then
  echo "configure the release build first (build/); see the README" >&2
  exit 1
fi
ninja -C "$build" -j4 bench_shell_app bench_shell_bare >/dev/null
exec dbus-run-session -- xvfb-run -a python3 "$root/bench/shell_bench.py" "$build/bench" 2> >(grep -v -e dbus-daemon -e portal -e Gtk-WARNING -e pw.conf -e 'max threads' -e '^$' -e SpiRegistry >&2)
