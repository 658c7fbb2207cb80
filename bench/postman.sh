#!/usr/bin/env bash
# Figures of the Postman sources beside plain baselines on the same files:
# reading the storage folder with cat (what any extraction must at least
# do) and listing the scanned folders with find (the same walk without our
# checks).
#
#   bench/postman.sh [BUILD_DIR]
set -euo pipefail
BUILD=${1:-build}
BENCH="$BUILD/bench/bench_postman"
[[ -x "$BENCH" ]] || { echo "no $BENCH: build first (ninja -C $BUILD bench_postman)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }

echo "--- desktop data, 200 MB storage folder"
"$BENCH" prepare-store "$WORK/store"
sync
echo "baseline: cat of the folder $(seconds sh -c "cat '$WORK'/store/.config/Postman/Partitions/*/IndexedDB/*/*.ldb") s"
"$BENCH" extract "$WORK/store"
rm -rf "$WORK/store"

echo "--- desktop data, 100 MB of random bytes, one in four \"{\""
"$BENCH" prepare-braces "$WORK/braces"
echo "baseline: cat of the folder $(seconds sh -c "cat '$WORK'/braces/.config/Postman/Partitions/*/IndexedDB/*/*.log") s"
"$BENCH" extract "$WORK/braces"
rm -rf "$WORK/braces"

echo "--- export-file scan"
"$BENCH" prepare-scan "$WORK/scan"
echo "baseline: find over the three folders $(seconds find "$WORK/scan/Downloads" "$WORK/scan/Desktop" "$WORK/scan/Documents" -maxdepth 3 \( -iname '*.postman_collection.json' -o -iname '*.postman_environment.json' -o -iname '*.postman_export.json' \) -printf '%T@ %s %p\n') s"
"$BENCH" scan "$WORK/scan"
