#!/usr/bin/env bash
# The batch import command alone (`store_import`: the argument text parsed,
# the batch read, one transaction, the answer), step by step, beside the
# same rows inserted in one transaction by the sqlite3 shell (`.import`
# into a temporary table, then INSERT ... SELECT) and by a plain Python
# client (executemany of the command's own INSERT statements), each into a
# copy of the same empty store: component figures of the store's part of
# an import.
#
#   bench/store_import.sh [BUILD_DIR] [COLLECTIONS] [REQUESTS_PER_COLLECTION]
#
# BUILD_DIR defaults to ./build; the batch to 14,708 collections of 20
# requests, the size of the desktop-store benchmark's. ROUNDS (default 3)
# repeats the whole, alternating.
set -euo pipefail
BUILD=${1:-build}
COLLECTIONS=${2:-14708}
PER=${3:-20}
# Smoke mode (bench/run.sh --smoke): a small batch, one round.
if [[ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]]; then
  COLLECTIONS=${2:-200}
  PER=${3:-5}
  ROUNDS=${ROUNDS:-1}
fi
ninja -C "$BUILD" -j3 bench_store_import | { grep -v -e "^\[" -e "^ninja: " || true; }
BENCH="$BUILD/bench/bench_store_import"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
echo "load at start: $(uptime)"

ms() { date +%s%N; }
shell_round() {
  cp "$WORK/empty.db" "$WORK/shell.db"
  local start end
  start=$(ms)
  sqlite3 -init /dev/null "$WORK/shell.db" <<SQL >/dev/null
PRAGMA foreign_keys=ON;
PRAGMA temp_store=MEMORY;
BEGIN;
.import --csv --schema temp $WORK/collections.csv c
.import --csv --schema temp $WORK/requests.csv r
INSERT INTO collections (id, workspace_id, name, parent_id, headers, auth, variables, sort_order, created_at, updated_at) SELECT id, workspace_id, name, NULLIF(parent_id, ''), headers, auth, variables, sort_order, created_at, updated_at FROM temp.c;
INSERT INTO requests (id, collection_id, workspace_id, name, method, url, headers, params, body, body_type, auth, pre_script, sort_order, created_at, updated_at) SELECT * FROM temp.r;
COMMIT;
SQL
  end=$(ms)
  echo "sqlite3 shell: .import + INSERT ... SELECT, one transaction (whole process)	$(((end - start) / 1000000))"
  echo "  rows: $(sqlite3 "$WORK/shell.db" 'SELECT (SELECT COUNT(*) FROM collections) || " collections, " || (SELECT COUNT(*) FROM requests) || " requests"')"
}
python_round() {
  cp "$WORK/empty.db" "$WORK/py.db"
  python3 - "$WORK" <<'PY'
import csv, sqlite3, sys, time
work = sys.argv[1]
inserts = [s.strip() for s in open(f"{work}/insert.sql").read().split(";") if s.strip()]
def rows(name, null_cols):
    with open(f"{work}/{name}", newline="") as f:
        r = csv.reader(f)
        head = next(r)
        nulls = [head.index(c) for c in null_cols]
        out = []
        for row in r:
            for i in nulls:
                if row[i] == "": row[i] = None
            out.append(row)
        return out
cols, reqs = rows("collections.csv", ["parent_id"]), rows("requests.csv", [])
conn = sqlite3.connect(f"{work}/py.db", isolation_level=None)
conn.execute("PRAGMA foreign_keys=ON"); conn.execute("PRAGMA temp_store=MEMORY")
t = time.perf_counter()
conn.execute("BEGIN")
conn.executemany(inserts[0], cols)
conn.executemany(inserts[1], reqs)
conn.execute("COMMIT")
print(f"Python sqlite3: executemany of the same INSERTs, one transaction\t{(time.perf_counter() - t) * 1000:.0f}")
PY
}

for r in $(seq "${ROUNDS:-3}"); do
  echo "round $r"
  "$BENCH" "$WORK" "$COLLECTIONS" "$PER" | sed 's/^/  ours: /'
  shell_round | sed 's/^/  /'
  python_round | sed 's/^/  /'
done
echo "load at end: $(uptime)"
