#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs every test: the back-end's
# GoogleTest suites, the interface's unit tests, the interface in headless
# Chromium, and the real program under Xvfb; then every benchmark once in
# its smoke mode. Loopback servers and displays are started here and
# stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== Layers"
python3 scripts/check-layers.py

echo "== Back-end tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

if command -v clang++-14 >/dev/null; then
  echo "== Fuzz targets, 10 s each (bench/fuzz.sh runs them longer)"
  bench/fuzz.sh 10
fi

echo "== Interface unit tests"
(cd ui && npm test --silent)

if [ -f ui/e2e/run.mjs ]; then
  echo "== Interface in headless Chromium"
  (cd ui && npm run --silent test:e2e)
fi

if [ -x tests/e2e/run.sh ]; then
  echo "== The program under Xvfb"
  tests/e2e/run.sh
fi

echo "== Every benchmark once, small and short (bench/run.sh --smoke)"
bench/run.sh --smoke
echo "All tests passed."
