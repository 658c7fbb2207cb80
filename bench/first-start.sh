#!/usr/bin/env bash
# Simultaneous first starts on a new data directory, as whole processes:
# each round starts N tavelin-cmd list_workspaces at once on a fresh
# directory and counts the seeded workspaces afterwards (sqlite3 shell).
# Prints how many rounds ended with exactly one "My Workspace" and how
# many starts failed, beside the time of one start alone.
#
#   bench/first-start.sh [ROUNDS [PROCESSES]]     (100 rounds of 4 by default)
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-100}
# Smoke mode (bench/run.sh --smoke): a few rounds.
[ "${TAVELIN_BENCH_SMOKE:-}" = 1 ] && rounds=${1:-3}
procs=${2:-4}
tool=build/tavelin-cmd
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

t0=$(date +%s.%N)
"$tool" --data-dir "$tmp/alone" list_workspaces >/dev/null
t1=$(date +%s.%N)

one=0; more=0; none=0; failed=0
start=$(date +%s.%N)
for r in $(seq 1 "$rounds"); do
  dir="$tmp/r$r"
  pids=()
  for p in $(seq 1 "$procs"); do
    "$tool" --data-dir "$dir" list_workspaces >"$tmp/out-$p" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=$((failed + 1))
  done
  n=$(sqlite3 "$dir/tavelin.db" "SELECT COUNT(*) FROM workspaces WHERE name = 'My Workspace'")
  case "$n" in
    1) one=$((one + 1)) ;;
    0) none=$((none + 1)) ;;
    *) more=$((more + 1)) ;;
  esac
  rm -rf "$dir"
done
end=$(date +%s.%N)
echo "first-start race: $rounds rounds of $procs simultaneous tavelin-cmd starts on a new data directory"
echo "  rounds with exactly one seeded workspace: $one; with more: $more; with none: $none"
echo "  failed starts: $failed of $((rounds * procs))"
awk -v a="$t0" -v b="$t1" -v s="$start" -v e="$end" -v r="$rounds" \
  'BEGIN { printf "  one start alone: %.0f ms; a round of simultaneous starts: %.0f ms on average\n", (b - a) * 1000, (e - s) * 1000 / r }'
