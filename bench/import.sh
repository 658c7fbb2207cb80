#!/usr/bin/env bash
# The import benchmark: installs its inputs in bench/import (GitHub's REST
# API description and the two YAML parsers it compares; never in ui/),
# writes the JSON and YAML editions and prints the component figures, then
# times the whole path in the automation build's real window beside a bare
# WebKitGTK window, under a private session bus and Xvfb.
#
#   bench/import.sh          component figures and the import in the real window
#   bench/import.sh goals    the import's goals: storing, preview, desktop store
#   bench/import.sh tree BASE_BINARY
#                            the frames of each import, this build and BASE_BINARY
#                            (another automation build) taken in turns
#   bench/import.sh preview BASE_BINARY
#                            the previews of four documents (JSON, YAML, a
#                            78 MB JSON, a hand-written YAML), this build and
#                            BASE_BINARY taken in turns, beside the bare
#                            window's JSON.parse or js-yaml under Node in
#                            each round
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
[ -d "$root/bench/import/node_modules/@octokit/openapi" ] || (cd "$root/bench/import" && npm install --no-audit --no-fund --silent)
echo "--- components (Node)"
node "$root/bench/import/prepare.mjs"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
  "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null
ninja -C "$build" -j3 tavelin bench_window_bare bench_desktop_store | { grep -v "^\[" || true; }
if [ "${1:-}" = goals ]; then
  echo "--- the import goals in the real window"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 "$root/bench/import_goals.py" "$build/tavelin" "$build/bench/bench_window_bare" "$build/bench/bench_desktop_store"
fi
if [ "${1:-}" = tree ]; then
  echo "--- the frames of an import in the real window, this build and ${2:?give the automation build to compare with}"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 "$root/bench/import_tree.py" "$build/tavelin" "$2"
fi
if [ "${1:-}" = preview ]; then
  echo "--- the import previews in the real window, this build and ${2:?give the automation build to compare with}"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 "$root/bench/import_preview.py" "$build/tavelin" "$2" "$build/bench/bench_window_bare"
fi
echo "--- the real window"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  python3 "$root/bench/import_bench.py" "$build/tavelin" "$build/bench/bench_window_bare"
