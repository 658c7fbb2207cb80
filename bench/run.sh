#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Needs a release build
# (scripts/setup.sh); the interface benchmarks use ui/dist, the window ones
# the automation build (build-e2e, built here when it is missing).
#
#   bench/run.sh [GROUP...]            every group when none is named
#   bench/run.sh --smoke [GROUP...]    each group once, small and short
#   bench/run.sh --list                the groups
#
# --smoke sets TAVELIN_BENCH_SMOKE=1: every benchmark then runs each of its
# steps once on small inputs and prints its figures without meaning them.
# A group that fails, or runs past TAVELIN_BENCH_SMOKE_LIMIT seconds (300 by
# default), fails the run, so a benchmark that no longer works is noticed.
#
# A new benchmark: one line in `group` below, its name in `groups`.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
e2e="${TAVELIN_E2E_BUILD:-$root/build-e2e}"
# The builds the window groups compare with (import tree / preview): this
# build's own program unless another is named.
other="${TAVELIN_BENCH_OTHER:-$e2e/tavelin}"

groups=(shell store http bombs first-start sync postman body-index desktop-store store-import ui
        window window-frame window-assistant window-palette window-memory send viewer
        import import-goals import-tree import-preview desktop-page store-answer engine-store onboarding-goal)

group() {
  case "$1" in
    shell) bench/shell.sh ;;
    store) bench/store.sh build ;;
    http) build/bench/bench_http ;;
    bombs) build/bench/bench_bombs ;;
    first-start) bench/first-start.sh ;;
    sync) build/bench/bench_sync && bench/sync.sh ;;
    postman) bench/postman.sh build ;;
    body-index) build/bench/bench_body_index ;;
    desktop-store) bench/desktop_store.sh build ;;
    store-import) bench/store_import.sh build ;;
    ui) for b in bench/ui-*.mjs; do echo "--- $b"; node "$b" || return 1; done ;;
    window) bench/window.sh ;;
    window-frame) bench/window.sh frame ;;
    window-assistant) bench/window.sh assistant ;;
    window-palette) bench/window.sh palette ;;
    window-memory) bench/window.sh memory ;;
    send) dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
            python3 bench/send_bench.py "$e2e/tavelin-cmd" "$e2e/tavelin" ;;
    viewer) bench/viewer.sh ;;
    import) bench/import.sh ;;
    import-goals) bench/import.sh goals ;;
    import-tree) bench/import.sh tree "$other" ;;
    import-preview) bench/import.sh preview "$other" ;;
    desktop-page) bench/desktop_page.sh ;;
    store-answer) bench/store_answer.sh ;;
    engine-store) python3 bench/engine_store.py build ;;
    onboarding-goal) if [ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]; then spec=60x24 rounds=1; else spec=2100x840 rounds=${ROUNDS:-3}; fi
      STORE_TOOL="$PWD/bench/engine_store_home.sh" STORE_MB=$spec ROUNDS=$rounds bench/desktop_page.sh ;;
    *) echo "unknown benchmark group $1 (bench/run.sh --list)" >&2; return 2 ;;
  esac
}

# One group, as its own process so that a time limit ends all of it.
if [ "${1:-}" = --group ]; then
  group "$2"
  exit
fi
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${groups[@]}"
  exit 0
fi

smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
  export TAVELIN_BENCH_SMOKE=1
fi
what=("$@")
[ ${#what[@]} -gt 0 ] || what=("${groups[@]}")
limit="${TAVELIN_BENCH_SMOKE_LIMIT:-300}"

ninja -C build -j4 bench_store bench_http bench_bombs bench_sync bench_postman bench_shell_app bench_shell_bare \
  bench_body_index bench_desktop_store bench_store_import tavelin-cmd >/dev/null || { echo "the release build failed" >&2; exit 1; }
# The window groups share one automation build, built once here so that no
# group's time limit is spent compiling.
windowed=0
for w in "${what[@]}"; do
  case "$w" in sync|window*|send|viewer|import*|desktop-page|store-answer|onboarding-goal) windowed=1 ;; esac
done
if [ $windowed = 1 ]; then
  cmake -S "$root" -B "$e2e" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_AUTOMATION=ON -DTAVELIN_BUILD_UI=ON \
    "-DTAVELIN_UI_DIST=$root/ui/dist" "-DTAVELIN_ICON=$root/icons/32x32.png" >/dev/null &&
    ninja -C "$e2e" -j4 tavelin tavelin-cmd bench_window_bare bench_desktop_store | { grep -v "^\[" || true; } ||
    { echo "the automation build failed" >&2; exit 1; }
fi

[ $smoke = 0 ] || echo "smoke mode: small inputs and one round; the figures below mean nothing"
# A benchmark that nothing runs rots unseen: in a whole smoke run, every
# file here must be named by this script or by another file here (the
# interface's are run by their pattern, fuzz.sh by scripts/test.sh).
unnamed=()
if [ $smoke = 1 ] && [ $# -eq 0 ]; then
  for f in bench/*; do
    n=$(basename "$f")
    case "$n" in run.sh | smoke.* | fuzz.sh | ui-*.mjs | import | ui-collections) continue ;; esac
    others=()
    for o in bench/*; do [ -f "$o" ] && [ "$o" != "$f" ] && others+=("$o"); done
    grep -qF -e "${n%.*}" "${others[@]}" || unnamed+=("$n")
  done
  [ ${#unnamed[@]} = 0 ] || echo "===== not run by bench/run.sh (add a group): ${unnamed[*]}" >&2
fi
failed=()
started=$(date +%s)
for w in "${what[@]}"; do
  echo "===== $w"
  t0=$(date +%s)
  if [ $smoke = 1 ]; then
    # The whole process group of the benchmark (its window, display and
    # session bus included) is ended at the limit.
    timeout -k 20 "$limit" "$0" --group "$w"
  else
    "$0" --group "$w"
  fi
  rc=$?
  took=$(($(date +%s) - t0))
  if [ $rc = 124 ] || [ $rc = 137 ]; then
    echo "===== $w: HUNG, ended after ${limit} s" >&2
    failed+=("$w (hung)")
  elif [ $rc != 0 ]; then
    echo "===== $w: FAILED (exit $rc) after ${took} s" >&2
    failed+=("$w")
  else
    echo "===== $w: ${took} s"
  fi
done
echo "===== ${#what[@]} groups in $(($(date +%s) - started)) s"
if [ ${#failed[@]} -gt 0 ] || [ ${#unnamed[@]} -gt 0 ]; then
  [ ${#failed[@]} = 0 ] || echo "benchmark groups that failed: ${failed[*]}" >&2
  [ ${#unnamed[@]} = 0 ] || echo "benchmarks that no group runs: ${unnamed[*]}" >&2
  exit 1
fi
