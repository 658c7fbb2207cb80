#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Needs a release build
# (scripts/setup.sh); the interface benchmarks use ui/dist.
#
#   bench/run.sh [shell|store|http|bombs|first-start|sync|postman|ui|window|viewer|import|import-goals|engine-store|onboarding-goal]...     (all when none is named)
set -uo pipefail
cd "$(dirname "$0")/.."
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(shell store http bombs first-start sync postman ui window viewer import import-goals engine-store onboarding-goal)
ninja -C build bench_store bench_http bench_bombs bench_sync bench_postman bench_shell_app bench_shell_bare tavelin-cmd >/dev/null
for w in "${what[@]}"; do
  echo "===== $w"
  case "$w" in
    shell) bench/shell.sh ;;
    store) bench/store.sh build ;;
    http) build/bench/bench_http ;;
    bombs) build/bench/bench_bombs ;;
    first-start) bench/first-start.sh ;;
    sync) build/bench/bench_sync; bench/sync.sh ;;
    postman) bench/postman.sh build ;;
    window) bench/window.sh ;;
    viewer) bench/viewer.sh ;;
    import) bench/import.sh ;;
    import-goals) bench/import.sh goals ;;
    engine-store) python3 bench/engine_store.py build ;;
    onboarding-goal) if [ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]; then spec=60x24 rounds=1; else spec=2100x840 rounds=${ROUNDS:-3}; fi
      STORE_TOOL="$PWD/bench/engine_store_home.sh" STORE_MB=$spec ROUNDS=$rounds bench/desktop_page.sh ;;
    ui) for b in bench/ui-*.mjs; do echo "--- $b"; node "$b"; done ;;
    *) echo "unknown benchmark group $w" >&2 ;;
  esac
done
