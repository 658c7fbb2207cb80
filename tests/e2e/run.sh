#!/usr/bin/env bash
# Builds the automation build of the program (build-e2e, never the release
# build) and drives its real window under a private session bus and Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
# Both ways are spelt out: the cache would keep a prebuilt interface from an
# earlier run otherwise.
if [[ -n "${TAVELIN_UI_DIST:-}" ]]; then
  ui=(-DTAVELIN_BUILD_UI=OFF "-DTAVELIN_UI_DIST=$TAVELIN_UI_DIST" "-DTAVELIN_ICON=${TAVELIN_ICON:?set TAVELIN_ICON with TAVELIN_UI_DIST}")
else
  ui=(-DTAVELIN_BUILD_UI=ON "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON "${ui[@]}" >/dev/null
# A failed build ends the run; an older program left in the build folder
# must not be tested in its place.
ninja -C "$build" -j4 tavelin | { grep -v "^\[" || true; }
test -x "$build/tavelin"
exec dbus-run-session -- xvfb-run -a python3 "$root/tests/e2e/smoke_test.py" "$build/tavelin"
