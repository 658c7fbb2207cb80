#!/usr/bin/env bash
# Prints the store's figures beside the same statements run through the
# sqlite3 shell on the same file, so that the cost of our layer shows as a
# ratio (ours / sqlite3).
#
#   bench/store.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to ./build (it must hold bench/bench_store); WORK_DIR
# to a fresh temporary directory, removed at the end. A WORK_DIR that
# already holds a prepared store is reused as it is.
#
# The sqlite3 figures are the shell's own ".timer" readings (1 ms steps),
# with the connection set up as the store sets up its own (temporary
# storage in memory) and JSON output to /dev/null. Opening has no shell
# timer reading: its figure is the wall time of the fastest of 30 whole
# sqlite3 processes running the same statements, printed beside the
# fastest of 30 that open nothing (process start-up dominates both).
set -euo pipefail

BUILD=${1:-build}
BENCH="$BUILD/bench/bench_store"
[[ -x "$BENCH" ]] || { echo "no $BENCH: build first (ninja -C $BUILD bench_store)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed (apt-get install sqlite3)" >&2; exit 1; }

if [[ -n "${2:-}" ]]; then
  WORK=$2
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi
DB="$WORK/tavelin.db"
# Smoke mode (bench/run.sh --smoke): bench_store writes a smaller store, and
# the shell's side runs each statement a few times on a 1 MB body.
huge=$((10 << 20)); times=30
if [[ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]]; then huge=$((1 << 20)); times=3; fi
if [[ ! -f "$WORK/ids" || ! -f "$DB" ]]; then
  echo "preparing the store in $WORK ..." >&2
  "$BENCH" prepare "$WORK"
fi
# shellcheck disable=SC1091
source "$WORK/ids"
echo "file: $(du -m "$DB" | cut -f1) MB" >&2

OURS=$("$BENCH" measure "$WORK")

# median of the numbers on standard input
median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "nan"; else print v[int((NR + 1) / 2)]}'; }

# Runs a shell script whose every iteration has K timed statements and
# prints the median, over iterations, of their summed real time in ms.
cli_ms() {
  local k=$1
  sqlite3 "$DB" | awk -v k="$k" '/^Run Time:/ {sum += $4 * 1000; n++; if (n % k == 0) {print sum; sum = 0}}' | median
}

REQUEST_COLUMNS="id, collection_id, workspace_id, name, method, url, headers, params, body, body_type, auth, pre_script, sort_order, created_at, updated_at"
LIST_REQUESTS="SELECT $REQUEST_COLUMNS FROM requests WHERE workspace_id = ?4 AND deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC;"
HISTORY_COLUMNS="id, request_id, workspace_id, method, url, request_headers, request_body, response_status, response_headers, response_body, response_size, duration, created_at"

header() { printf 'PRAGMA temp_store=MEMORY;\n.timer on\n.mode json\n.output /dev/null\n'; }

cli_list_requests() {
  { header; printf ".parameter set ?4 '%s'\n" "$WS_REQUESTS"
    for _ in $(seq 20); do echo "$LIST_REQUESTS"; done; } | cli_ms 1
}

cli_update_and_list() {
  { header; printf ".parameter set ?3 '%s'\n.parameter set ?4 '%s'\n" "$REQUEST_ID" "$WS_REQUESTS"
    for i in $(seq 20); do
      printf ".parameter set ?1 \"'shell edit %s'\"\n.parameter set ?2 %s\n" "$i" "$(date +%s%3N)"
      echo "UPDATE requests SET body = ?1, updated_at = ?2, sync_status = 'pending' WHERE id = ?3 AND deleted_at IS NULL;"
      echo "SELECT $REQUEST_COLUMNS FROM requests WHERE id = ?3 AND deleted_at IS NULL;"
      echo "$LIST_REQUESTS"
    done; } | cli_ms 3
}

cli_list_history() {
  { header; printf ".parameter set ?1 '%s'\n.parameter set ?2 50\n" "$WS_HISTORY"
    for _ in $(seq 10); do
      echo "SELECT $HISTORY_COLUMNS FROM request_history WHERE workspace_id = ?1 ORDER BY created_at DESC LIMIT ?2;"
    done; } | cli_ms 1
}

cli_add_history() {
  head -c "$huge" /dev/zero | tr '\0' 'b' > "$WORK/body.txt"
  { header
    printf ".parameter set ?2 NULL\n.parameter set ?3 '%s'\n.parameter set ?4 'GET'\n" "$WS_HISTORY"
    printf ".parameter set ?5 'https://api.example.test/huge'\n.parameter set ?6 '{}'\n.parameter set ?7 NULL\n"
    printf ".parameter set ?8 200\n.parameter set ?9 '{}'\n.parameter set ?11 %s\n.parameter set ?12 99\n" "$huge"
    printf ".parameter set ?10 \"CAST(readfile('%s') AS TEXT)\"\n" "$WORK/body.txt"
    for _ in $(seq 10); do
      printf ".parameter set ?1 lower(hex(randomblob(16)))\n.parameter set ?13 %s\n" "$(date +%s%3N)"
      echo "INSERT INTO request_history ($HISTORY_COLUMNS) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);"
    done
    echo ".timer off"
    echo "DELETE FROM request_history WHERE url = 'https://api.example.test/huge';"
    echo "VACUUM;"; } | cli_ms 1
  rm -f "$WORK/body.txt"
}

wall_ms() {  # wall time of one command, in ms
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) | awk '{printf "%.2f\n", $1 / 1000}'
}

"$BENCH" open-sql > "$WORK/open.sql"
# Process start-up is noisy on a shared machine: the fastest of 30 runs.
fastest() { sort -n | head -1; }
cli_open() { for _ in $(seq "$times"); do wall_ms sqlite3 -init /dev/null "$DB" ".read $WORK/open.sql"; done | fastest; }
cli_nothing() { for _ in $(seq "$times"); do wall_ms sqlite3 -init /dev/null :memory: "SELECT 1"; done | fastest; }

NOTHING=$(cli_nothing)
declare -A CLI
CLI["Database::New on the existing file"]=$(cli_open)
CLI["list_requests (5,000 requests)"]=$(cli_list_requests)
CLI["update_request + list_requests"]=$(cli_update_and_list)
CLI["list_history (50 entries of 1 MB)"]=$(cli_list_history)
CLI["add_history_entry (10 MB body)"]=$(cli_add_history)

declare -A TARGET=(
  ["Database::New on the existing file"]=100
  ["list_requests (5,000 requests)"]=50
  ["update_request + list_requests"]=60
  ["list_history (50 entries of 1 MB)"]=400
  ["add_history_entry (10 MB body)"]=100
)

printf '%-58s %10s %10s %10s %8s %8s\n' "measurement" "ours ms" "fastest" "sqlite3 ms" "ratio" "target"
while IFS=$'\t' read -r name med fastest runs; do
  cli=${CLI[$name]:-}
  if [[ -n "$cli" ]]; then
    ratio=$(awk -v a="$med" -v b="$cli" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
  else
    cli="-"
    ratio="-"
  fi
  printf '%-58s %10s %10s %10s %8s %8s\n' "$name" "$med" "$fastest" "$cli" "$ratio" "${TARGET[$name]:--}"
done <<< "$OURS"
echo "(sqlite3 for opening is a whole process; one that opens nothing takes $NOTHING ms)"
