#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Needs a release build
# (scripts/setup.sh); the interface benchmarks use ui/dist.
#
#   bench/run.sh [shell|store|http|sync|ui|window]...     (all when none is named)
set -uo pipefail
cd "$(dirname "$0")/.."
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(shell store http sync ui window)
ninja -C build bench_store bench_http bench_sync bench_shell_app bench_shell_bare >/dev/null
for w in "${what[@]}"; do
  echo "===== $w"
  case "$w" in
    shell) bench/shell.sh ;;
    store) bench/store.sh build ;;
    http) build/bench/bench_http ;;
    sync) build/bench/bench_sync ;;
    window) bench/window.sh ;;
    ui) for b in bench/ui-*.mjs; do echo "--- $b"; node "$b"; done ;;
    *) echo "unknown benchmark group $w" >&2 ;;
  esac
done
