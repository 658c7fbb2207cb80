#!/usr/bin/env bash
# Builds the automation build of the program (build-e2e, never the release
# build) and drives its real window under a private session bus and Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
extra=()
if [[ -n "${TAVELIN_UI_DIST:-}" ]]; then
  extra+=(-DTAVELIN_BUILD_UI=OFF "-DTAVELIN_UI_DIST=$TAVELIN_UI_DIST" "-DTAVELIN_ICON=${TAVELIN_ICON:?set TAVELIN_ICON with TAVELIN_UI_DIST}")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON "${extra[@]}" >/dev/null
ninja -C "$build" -j4 tavelin | grep -v "^\[" || true
test -x "$build/tavelin"
exec dbus-run-session -- xvfb-run -a python3 "$root/tests/e2e/smoke_test.py" "$build/tavelin"
